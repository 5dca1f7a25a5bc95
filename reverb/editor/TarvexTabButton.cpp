/*
 * Draws a tab whose rectangle, colours and font are worked out afresh on each paint from the
 * current size and button state. paint picks an inset from the mouse state, has tabArea turn it
 * into a rectangle, fills that, then draws the upper-case text in the font from getTextFont. The
 * text orientation steers both the font height and the drawing transform.
 */
#include "reverb/editor/TarvexTabButton.h"

#include "framework/gui/ColourIds.h"
#include "framework/gui/DrawnIcons.h"
#include "framework/gui/FontOptions.h"
#include "framework/gui/PluginComponent.h"

namespace hvk
{
TarvexTabButton::TarvexTabButton (const juce::String& name) : juce::TextButton (name)
{
    setSize (600, 400);
}

void TarvexTabButton::setTextOrientation (int orientation)
{
    if (orientation == textOrientation)
        return;

    textOrientation = orientation;
    repaint();
}

juce::Rectangle<float> TarvexTabButton::tabArea (float inset) const
{
    float x = 0.0f, y = 0.0f, w = (float) getWidth(), h = (float) getHeight();

    // A selected tab skips the insets, so it keeps the full bounds even while pressed or hovered.
    if (! getToggleState())
    {
        if (insetLeft)
        {
            x += inset;
            w -= inset;
        }
        if (insetTop)
        {
            y += inset;
            h -= inset;
        }
        if (insetRight)
            w -= inset;
        if (insetBottom)
            h -= inset;
    }

    return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
}

void TarvexTabButton::paint (juce::Graphics& g)
{
    const bool on = getToggleState();
    const float inset = isDown() ? 2.0f : (isOver() ? 1.0f : 1.5f);
    const auto r = tabArea (inset);

    const bool left = isConnectedOnLeft(), right = isConnectedOnRight();
    const bool top = isConnectedOnTop(), bottom = isConnectedOnBottom();
    juce::Path path;
    // A corner is rounded only when neither edge meeting there is connected: connected on the left
    // alone, the tab has square corners on the left and round ones on the right.
    path.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), 6.0f, 6.0f,
                              ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
    g.setColour (findSchemeColour (this, on ? colourid::backgroundtop : colourid::backgroundmiddle, {}));
    g.fillPath (path);

    auto textColour = findSchemeColour (this, colourid::textmain, {});
    if (! on)
        textColour = textColour.withAlpha ((juce::uint8) 0xb2);

    if (textOrientation != 0 && textOrientation != 1)
        return;

    g.setColour (textColour);
    g.setFont (getTextFont());
    const auto text = getButtonText().toUpperCase();
    const auto area = r.translated (textOffset.x, textOffset.y);

    if (textOrientation == 0)
    {
        g.drawText (text, area, juce::Justification::centred, false);
        return;
    }

    juce::Graphics::ScopedSaveState state (g);
    // A quarter turn clockwise about the top-right corner: x' = W - y, y' = x.
    g.addTransform (juce::AffineTransform (0.0f, -1.0f, (float) getWidth(), 1.0f, 0.0f, 0.0f));
    // Width and height are swapped because the turn swaps them back. In this space textOffset.x
    // moves the text down the screen and textOffset.y moves it left.
    g.drawText (text, juce::Rectangle<float> (area.getX(), area.getY(), area.getHeight(), area.getWidth()),
                juce::Justification::centred, false);
}
juce::Font TarvexTabButton::getTextFont() const
{
    const float t = textOrientation == 0 ? (float) getHeight() : (float) getWidth();
    // A depth of 24 gives a font height of 14; the lower limit keeps the height above zero when
    // the button has no size.
    const float height = juce::jlimit (0.1f, 10000.0f, t * 14.0f / 24.0f);
    return FontOptions (juce::Font::getDefaultSansSerifFontName(), "Regular", height).withKerningFactor (0.03f);
}
} // namespace hvk
