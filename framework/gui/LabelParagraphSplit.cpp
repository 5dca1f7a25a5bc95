/*
 * Keeps one child label per paragraph in step with the parent's text, size, font and colours. Text
 * changes and resizes both lead to layoutParagraphs, which splits the text, matches the number of
 * children to the pieces and stacks them downwards. The parent's own paint is empty, so what shows
 * is drawn by the children.
 */
#include "framework/gui/LabelParagraphSplit.h"

#include <cmath>

namespace hvk
{
// "a\n\nb" gives "a" from 0 to 1, goes on at 3 and gives "b" up to the end. With three line feeds
// in a row the third stays at the front of the next piece.
juce::StringArray LabelParagraphSplit::splitParagraphs (const juce::String& text)
{
    juce::StringArray pieces;
    int start = 0;

    while (start <= text.length())
    {
        int end = text.indexOf (start, "\n\n");

        if (end < 0)
            end = text.length();

        const juce::String piece = text.substring (start, end);

        if (piece.isNotEmpty())
            pieces.add (piece);

        start = end + 2;
    }

    return pieces;
}

void LabelParagraphSplit::textWasChanged()
{
    layoutParagraphs();
}

void LabelParagraphSplit::resized()
{
    // This override takes the place of the base class's resizing, so an open editor must be fitted
    // here.
    if (auto* editor = getCurrentTextEditor())
        editor->setBounds (getLocalBounds());

    layoutParagraphs();
}

void LabelParagraphSplit::colourChanged()
{
    for (auto& label : paragraphLabels)
        label->setColour (juce::Label::textColourId, findColour (juce::Label::textColourId));
}

void LabelParagraphSplit::layoutParagraphs()
{
    const juce::StringArray pieces = splitParagraphs (getText());

    // Surplus labels go from the back; destroying a child also takes it out of its parent.
    while ((int) paragraphLabels.size() > pieces.size())
        paragraphLabels.pop_back();

    while ((int) paragraphLabels.size() < pieces.size())
        paragraphLabels.push_back (std::make_unique<juce::Label> (juce::String(), juce::String()));

    const juce::Colour textColour = findColour (juce::Label::textColourId);
    const auto border = getLookAndFeel().getLabelBorderSize (*this);
    const float availableWidth = (float) (getWidth() - border.getLeft() - border.getRight());
    const float availableHeight = (float) (getHeight() - border.getTop() - border.getBottom());
    const juce::Font font = getFont();
    float y = 0.0f;

    for (int i = 0; i < pieces.size(); ++i)
    {
        auto& label = *paragraphLabels[(size_t) i];

        if (label.getText() != pieces[i])
            label.setText (pieces[i], juce::dontSendNotification);

        if (label.findColour (juce::Label::textColourId) != textColour)
            label.setColour (juce::Label::textColourId, textColour);

        if (label.getFont() != font)
            label.setFont (font);

        if (label.getJustificationType() != getJustificationType())
            label.setJustificationType (getJustificationType());

        // The text is laid out here only to learn its height, with the same font, justification
        // and scale limit as the child gets.
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, pieces[i], (float) border.getLeft(), (float) border.getTop(), availableWidth, availableHeight,
                              getJustificationType(), juce::jmax (1, (int) (availableHeight / font.getHeight())),
                              getMinimumHorizontalScale());
        const auto box = glyphs.getBoundingBox (0, -1, false);

        label.setBounds (0, (int) y, getWidth(), (int) std::ceil (box.getBottom()) + 4);
        addAndMakeVisible (label);
        // The next paragraph starts one text height plus the spacing further down: a box 30 high
        // with a font of 15 and spacing 0.5 moves y by 37.
        y += std::trunc (box.getHeight() + font.getHeight() * paragraphSpacing);
    }
}
} // namespace hvk
