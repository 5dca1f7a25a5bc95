/*
 * Turns drags and wheel turns into slider values and draws the dial with its ticks, value arc and
 * handle. mouseDown records an anchor and a starting value, and each mouseDrag adds its step to
 * that running value, then sends it through snapValue to setValue. The base class ends the drag in
 * mouseUp. Wheel turns skip the running value and work from the slider's current one. Hovering
 * changes only the handle's size.
 */
#include "framework/gui/HvKnob.h"

#include "framework/gui/ColourIds.h"
#include "framework/gui/FontOptions.h"
#include "framework/gui/PluginComponent.h"

#include <cmath>

namespace hvk
{
hvKnob::hvKnob (const juce::String& name)
    : hvSliderBase (name, true), titleText (name)
{
    setSize (600, 400);
    // The knob listens to its own label, so a subclass gets typed text just by overriding
    // labelTextChanged.
    valueLabel.addListener (this);
}

hvKnob::~hvKnob()
{
    valueLabel.removeListener (this);
}

float hvKnob::angleForPosition (double position) const
{
    const double start = getMinimum(), end = getMaximum();
    // An empty range would divide by zero, so it counts as position 0, the start of the sweep.
    const double p = end != start ? (position - start) / (end - start) : 0.0;
    return (float) p * knobSweep - knobHalfSweep;
}

void hvKnob::setHover (bool shouldHover)
{
    // mouseMove and dragStep call this on each event, so a repaint is asked for only when the
    // state changes.
    if (hover != shouldHover)
    {
        hover = shouldHover;
        repaint();
    }
}

void hvKnob::mouseDown (const juce::MouseEvent& e)
{
    dragAnchor = e.getPosition();
    dragging = true;
    // The running value stays unsnapped. With Shift held, small steps still add up here until the
    // next tick is the nearest, although the slider itself has not moved.
    dragValue = (float) getValue();
}

bool hvKnob::dragStep (const juce::MouseEvent& e, float direction, bool cmdIsFine)
{
    setHover (true);
    const auto pos = e.getPosition();
    // Screen y grows downwards, so right and up both count as positive. A move of 5 right and 3 up
    // gives 5 - (-3) = 8, a step of 0.032, or 0.0032 in fine mode. Equal moves right and down
    // cancel out.
    const int delta = (pos.x - dragAnchor.x) - (pos.y - dragAnchor.y);
    dragAnchor = pos;

    if (delta == 0)
        return false;

    float step = (float) delta * 0.004f * direction;
    const bool fine = cmdIsFine ? isFineModifier (e.mods) : e.mods.isCtrlDown();

    if (fine)
        step *= 0.1f;

    dragValue += step;
    return true;
}

void hvKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || ! dragging)
        return;

    if (dragStep (e, 1.0f, true))
    {
        const auto mode = isFineModifier (e.mods) ? juce::Slider::velocityDrag : juce::Slider::absoluteDrag;
        setValue (snapValue (dragValue, mode), juce::sendNotification);
    }
}

void hvKnob::mouseEnter (const juce::MouseEvent&)
{
    setHover (true);
}

void hvKnob::mouseMove (const juce::MouseEvent&)
{
    setHover (true);
}

void hvKnob::mouseExit (const juce::MouseEvent&)
{
    setHover (false);
}

double hvKnob::wheelDelta (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel, bool cmdIsFine)
{
    // This comes first, so an event is marked as taken even if the next test drops it.
    if (! takeWheelEvent (e))
        return 0.0;

    // Sideways turns are ignored, and so are turns with a button held, which would disturb a drag.
    if (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) || e.mods.isAnyMouseButtonDown())
        return 0.0;

    const double v = getValue();
    // The limit applies before the difference is taken, so a turn past an end yields only what is
    // left. On a linear 0..1 slider, 0.5 with deltaY 0.2 gives 0.03, while 0.95 with deltaY 1
    // gives 0.05.
    const double p = juce::jlimit (0.0, 1.0, valueToProportionOfLength (v) + wheel.deltaY * 0.15);
    double delta = proportionOfLengthToValue (p) - v;

    if (wheel.isReversed)
        delta = -delta;

    if (cmdIsFine ? isFineModifier (e.mods) : e.mods.isCtrlDown())
        delta *= 0.05;

    return delta;
}

void hvKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled())
        return;

    const double delta = wheelDelta (e, wheel, true);

    // An ignored event must not get this far: with Shift held, snapping alone could move the value
    // to a tick.
    if (delta != 0.0)
        setValue (snapValue (getValue() + delta, juce::Slider::notDragging), juce::sendNotificationSync);
}

juce::String hvKnob::popupTitle() const { return titleText + " " + unitText; }

void hvKnob::resized()
{
    juce::Slider::resized();
    placeValueLabel();
}

void hvKnob::paint (juce::Graphics& g)
{
    const bool enabled = isEnabled();
    const juce::Colour text = findSchemeColour (this, colourid::textmain, {}).withAlpha ((juce::uint8) (enabled ? 255 : 128));
    valueLabel.setColour (juce::Label::textColourId, text);

    // A title takes a strip at the top and pushes the dial and the unit text down by 9.
    const float lo = titleText.isNotEmpty() ? 9.0f : 0.0f;
    const juce::Point<float> centre ((float) getWidth() / 2.0f, 20.0f + lo);
    const float r = 13.5f;
    const float valueAngle = angleForPosition (getValue());
    const float originAngle = angleForPosition (arcOrigin);
    const juce::Colour rail = findSchemeColour (this, colourid::backgroundbottom, {});

    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, r, r, 0.0f, -knobHalfSweep, knobHalfSweep, true);
    g.setColour (rail);
    g.strokePath (arc, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // The small margin at both ends keeps end ticks that rounding has put just outside 0..1. Level
    // 0 ticks are longer and thicker, and levels above 1 are not drawn.
    for (const auto& t : ticks)
        if (t.level <= 1 && std::isfinite (t.position) && t.position >= -0.0001f && t.position <= 1.0001f)
            drawRadialLine (g, centre, t.position * knobSweep - knobHalfSweep, 12.5f, t.level == 0 ? 17.1f : 16.5f,
                            t.level == 0 ? 1.25f : 0.75f);

    juce::Path value;
    // The arc needs its smaller angle first, as the value may lie on either side of the origin.
    // Origin 0.5 and value 0.25 fill the stretch from 0.25 to 0.5.
    value.addCentredArc (centre.x, centre.y, r, r, 0.0f, juce::jmin (originAngle, valueAngle), juce::jmax (originAngle, valueAngle), true);
    g.setColour (findSchemeColour (this, enabled ? colourid::selectionmain : colourid::selectiondisabled, {}));
    g.strokePath (value, juce::PathStrokeType (2.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));

    g.setColour (text);
    g.setFont (makeSmallFont());
    g.drawText (unitText, juce::Rectangle<float> (0.0f, lo, (float) getWidth(), 38.0f), juce::Justification::centred, false);

    if (titleText.isNotEmpty())
        g.drawText (titleText, juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) juce::jmin (getHeight(), 12)),
                    juce::Justification::centred, false);

    if (enabled)
    {
        const float d = hover ? 7.0f : 6.0f;
        g.setColour (findSchemeColour (this, colourid::handle, {}));
        g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (pointOnCircle (centre, r, valueAngle)));
    }
}
juce::Rectangle<int> hvKnob::dialUnitArea (float top) const
{
    // A 40 x 50 knob gives h 34 and, with top 0, a square from x 3 to 37. Its height then drops by
    // 1 to 33, which lifts the centred text slightly.
    const float h = (float) juce::jmin (getWidth(), getHeight()) - 6.0f;
    if (! (h > 24.0f))
        return {};
    auto square = juce::Rectangle<float> ((float) getWidth() / 2.0f - h / 2.0f, top, h, h).getSmallestIntegerContainer();
    square.setHeight (square.getHeight() - (h > 36.0f ? 2 : 1));
    return square;
}
} // namespace hvk
