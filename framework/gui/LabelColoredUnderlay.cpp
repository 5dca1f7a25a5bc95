/*
 * Draws a label with an optional rounded patch fitted to its text rather than to its bounds, and
 * forwards mouse presses to a callback. The patch is painted first so that the text lies on top.
 */
#include "framework/gui/LabelColoredUnderlay.h"

#include "framework/gui/FontOptions.h"

namespace hvk
{
void LabelColoredUnderlay::setUnderlayColour (juce::Colour colour)
{
    if (colour != underlayColour)
    {
        underlayColour = colour;
        repaint();
    }
}

// Follows the label's justification to find the text, then adds a sixth of the height on each
// side: text 60 wide in a label 18 high gives a patch 66 wide that starts 3 to the left.
juce::Rectangle<float> LabelColoredUnderlay::getUnderlayArea() const
{
    const juce::Font font = const_cast<LabelColoredUnderlay*> (this)->getLookAndFeel().getLabelFont (*const_cast<LabelColoredUnderlay*> (this));
    const float textWidth = singleLineWidth (font, getText());

    const auto area = getBorderSize().subtractedFrom (getLocalBounds()).toFloat();
    const float h = (float) getHeight();
    const auto j = getJustificationType();
    float x = area.getX(), y = area.getY();

    if (j.testFlags (juce::Justification::horizontallyCentred))
        x += (area.getWidth() - textWidth) / 2.0f;
    else if (j.testFlags (juce::Justification::right))
        x += area.getWidth() - textWidth;

    if (j.testFlags (juce::Justification::verticallyCentred))
        y += (area.getHeight() - h) / 2.0f;
    else if (j.testFlags (juce::Justification::bottom))
        y += area.getHeight() - h;

    return { x - h / 6.0f, y, juce::jmax (0.0f, textWidth + h / 3.0f), juce::jmax (0.0f, h) };
}

void LabelColoredUnderlay::paint (juce::Graphics& g)
{
    if (underlayColour.getAlpha() != 0)
    {
        g.setColour (underlayColour);
        g.fillRoundedRectangle (getUnderlayArea(), (float) getHeight() / 3.0f);
    }

    getLookAndFeel().drawLabel (g, *this);
}

void LabelColoredUnderlay::mouseDown (const juce::MouseEvent&)
{
    // A disabled label ignores the press, as does one without a callback.
    if (onClick && isEnabled())
        onClick();
}
} // namespace hvk
