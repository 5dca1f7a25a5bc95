/*
 * Paints a label's text cut from the front when it is too wide: paint asks elideLeft for the
 * string to show and whether it was cut, then aligns and draws it. Both work with the one font
 * fetched from the look-and-feel, so measured and drawn widths agree. While the text is being
 * edited, paint leaves the text to the editor that editorShown has set up.
 */
#include "framework/gui/LabelLeftEllipses.h"

#include "framework/gui/FontOptions.h"
#include "framework/gui/KeyboardFocus.h"

namespace hvk
{
juce::String LabelLeftEllipses::elideLeft (const juce::String& text, const juce::Font& font, float available, bool& shortened)
{
    shortened = false;

    if (singleLineWidth (font, text) <= available)
        return text;

    const float dots = singleLineWidth (font, "..");
    const auto fits = [&] (int n)
    {
        return singleLineWidth (font, text.substring (n)) + dots + 0.5f <= available;
    };

    // The longest tail that fits, found by halving: a tail's width only
    // shrinks as it loses characters, and measuring every tail in turn took
    // time growing with the square of the text's length.
    int lo = 1, hi = text.length();

    // The search starts at 1 because the whole text is known not to fit; ending at the length
    // means that no tail fits. For six characters where the tail from 3 fits but the one from 2
    // does not, mid goes 3, 2 and lo ends at 3.
    while (lo < hi)
    {
        const int mid = lo + (hi - lo) / 2;

        if (fits (mid))
            hi = mid;
        else
            lo = mid + 1;
    }

    if (lo < text.length())
    {
        shortened = true;
        return ".." + text.substring (lo);
    }

    // Not even the last character fits beside the dots, so the whole text goes back, reported as
    // not shortened.
    return text;
}

void LabelLeftEllipses::paint (juce::Graphics& g)
{
    auto& lf = getLookAndFeel();
    g.fillAll (findColour (juce::Label::backgroundColourId));

    if (! isBeingEdited())
    {
        const float alpha = isEnabled() ? 1.0f : 0.5f;
        const juce::Font font = lf.getLabelFont (*this);
        g.setFont (font);
        g.setColour (findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));

        const auto area = getBorderSize().subtractedFrom (getLocalBounds());
        bool shortened = false;
        const juce::String shown = elideLeft (getText(), font, (float) area.getWidth(), shortened);

        juce::GlyphArrangement glyphs;
        // A cut text is set against the right edge, whatever the label's own justification, to
        // keep its end in place.
        glyphs.addFittedText (font, shown, (float) area.getX(), (float) area.getY(), (float) area.getWidth(), (float) area.getHeight(),
                              shortened ? juce::Justification::right : getJustificationType(), 1, getMinimumHorizontalScale());
        glyphs.draw (g);
        g.setColour (findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (isEnabled())
    {
        g.setColour (findColour (juce::Label::outlineColourId));
    }

    g.drawRect (getLocalBounds());
}
void LabelLeftEllipses::editorShown (juce::TextEditor* editor)
{
    if (editor != nullptr)
    {
        editor->setBorder ({});
        editor->setIndents (editor->getLeftIndent(), 0);
        editor->setJustification (getJustificationType());
        takeKeyboardFocusSoon (*editor);
    }
    juce::Label::editorShown (editor);
}
} // namespace hvk
