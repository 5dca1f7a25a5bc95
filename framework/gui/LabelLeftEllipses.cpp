#include "framework/gui/LabelLeftEllipses.h"

namespace hvk
{
namespace
{
float lineWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
} // namespace

juce::String LabelLeftEllipses::elideLeft (const juce::String& text, const juce::Font& font, float available, bool& shortened)
{
    shortened = false;

    if (lineWidth (font, text) <= available)
        return text;

    const float dots = lineWidth (font, "..");

    for (int n = 1; n < text.length(); ++n)
    {
        const juce::String tail = text.substring (n);

        if (lineWidth (font, tail) + dots + 0.5f <= available)
        {
            shortened = true;
            return ".." + tail;
        }
    }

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
} // namespace hvk
