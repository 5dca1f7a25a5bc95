/*
 * Draws and operates a two-value slider as a scroll bar whose values lie between 0 and 1.
 * updateGeometry() turns the size and both values into areas laid side by side; paint() draws from
 * them and mouseDown() hit-tests them, so both refresh them first. A press stores its target in
 * grabTarget and its position in dragAnchor, mouseDrag() applies movement to that target, and
 * mouseUp() clears it. Wheel scrolling skips the areas and borrows grabTarget while it notifies
 * listeners.
 */
#include "framework/gui/GrabRangeSlider.h"

#include <cmath>

namespace hvk
{
namespace
{
// The right and bottom edges are excluded, so a point on the border of two adjoining areas belongs
// to the right-hand one.
bool inside (const juce::Rectangle<float>& r, float x, float y)
{
    return x >= r.getX() && y >= r.getY() && x < r.getRight() && y < r.getBottom();
}

// A handle: one end a half circle (two quarter cubics), the other square.
juce::Path handleShape (float left, float right, float top, float height, bool roundLeft)
{
    // Control points sit k * q from the corner of the box around the curve: for height 20, q is 10
    // and they lie about 4.48 away. The width must be at least q, or the curve overruns the square
    // end.
    constexpr float k = 0.44808495f;
    const float q = height / 2.0f, bottom = top + height;
    juce::Path p;

    if (roundLeft)
    {
        p.startNewSubPath (right, top);
        p.lineTo (left + q, top);
        p.cubicTo (left + k * q, top, left, top + q - k * q, left, top + q);
        p.cubicTo (left, top + q + k * q, left + k * q, bottom, left + q, bottom);
        p.lineTo (right, bottom);
    }
    else
    {
        p.startNewSubPath (left, top);
        p.lineTo (right - q, top);
        p.cubicTo (right - k * q, top, right, top + q - k * q, right, top + q);
        p.cubicTo (right, top + q + k * q, right - k * q, bottom, right - q, bottom);
        p.lineTo (left, bottom);
    }

    p.closeSubPath();
    return p;
}
} // namespace

GrabRangeSlider::GrabRangeSlider (const juce::String& name) : juce::Slider (name)
{
    setSize (600, 400);
    // The two-value style comes before setMinAndMaxValues(), which JUCE expects only on sliders
    // with two or three values. The zero interval in the range keeps the values continuous.
    setSliderStyle (juce::Slider::TwoValueHorizontal);
    setNormalisableRange ({ 0.0, 1.0, 0.0 });
    minimumSpan = 0.1f;
    setMinAndMaxValues (0.25, 0.75, juce::dontSendNotification);
}

void GrabRangeSlider::updateGeometry()
{
    const float W = (float) getWidth(), S = (float) getHeight();
    crossSize = S;
    const float w = 0.8f * S;
    // The handles stay 2 * S apart, left edge to left edge, even at the minimum span, so the bar
    // remains grabbable. Only the rest of the width represents value: with W = 600 and S = 20, w
    // is 16 and trackLength is 544.
    trackLength = W - 2.0f * S - w;
    // Value per pixel, zero when the component is too narrow to have a track; dragging then
    // changes nothing and k avoids a division by zero.
    pixelScale = trackLength > 0.0f ? (1.0f - minimumSpan) / trackLength : 0.0f;
    const float k = pixelScale > 0.0f ? 1.0f / pixelScale : 0.0f;
    const float a = (float) getMinValue(), b = (float) getMaxValue();
    // With the sizes above and a minimum span of 0.1, k is about 604.4, so values 0.25 and 0.75
    // give startX 151 and endX 433. A maximum of 1 puts endX at W - w, flush with the right edge.
    const float startX = a * k, endX = 2.0f * S + (b - minimumSpan) * k;

    minHandleArea = { startX, 0.0f, w, S };
    maxHandleArea = { endX, 0.0f, w, S };
    rangeArea = { startX + w, 0.0f, juce::jmax (0.0f, endX - (startX + w)), S };
    lowerTrackArea = { 0.0f, 0.0f, juce::jmax (0.0f, startX), S };
    upperTrackArea = { endX + w, 0.0f, juce::jmax (0.0f, W - (endX + w)), S };
}

void GrabRangeSlider::paint (juce::Graphics& g)
{
    // resized() does nothing, so the areas are brought up to date here.
    updateGeometry();
    const float W = (float) getWidth(), H = (float) getHeight(), S = crossSize, w = 0.8f * S;

    // Insetting by r on all sides leaves a rail 1.1 pixels high in the vertical middle, whatever
    // the height.
    const float r = (H - 1.1f) / 2.0f;
    g.setColour (railColour);
    g.fillRoundedRectangle (r, r, juce::jmax (0.0f, W - 2.0f * r), juce::jmax (0.0f, H - 2.0f * r), 0.55f);

    const float startX = minHandleArea.getX(), endX = maxHandleArea.getX();
    const float t = 1.25f, h = S - 3.0f;

    g.setColour (grabTarget == grabStart ? handleSelectedColour : handleColour);
    g.fillPath (handleShape (startX + 0.75f, startX + w - 0.375f, t, h, true));

    // The 0.375 insets here and on the handles leave a 0.75 pixel gap on both sides of the bar.
    g.setColour (grabTarget == grabWindow ? handleSelectedColour : handleColour);
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (startX + w + 0.375f, 2.25f, juce::jmax (startX + w + 0.375f, endX - 0.375f),
                                                            2.25f + juce::jmax (0.0f, S - 5.0f)));

    g.setColour (grabTarget == grabEnd ? handleSelectedColour : handleColour);
    g.fillPath (handleShape (endX + 0.375f, endX + w - 0.75f, t, h, false));
}

void GrabRangeSlider::mouseDown (const juce::MouseEvent& e)
{
    updateGeometry();
    grabTarget = grabNothing;
    dragAnchor = e.getPosition();
    const float x = (float) e.x, y = (float) e.y;
    const double a = getMinValue(), b = getMaxValue(), d = b - a;

    if (inside (minHandleArea, x, y))
        grabTarget = grabStart;
    else if (inside (maxHandleArea, x, y))
        grabTarget = grabEnd;
    else if (inside (rangeArea, x, y))
        grabTarget = grabWindow;
    else if (inside (lowerTrackArea, x, y))
    {
        grabTarget = pageDown;
        // Paging moves by 0.8 of the window and keeps its width d, so a fifth of the old view
        // stays visible unless the end cuts the move short. A window of 0.5 to 0.7 pages down to
        // 0.34 to 0.54; 0.25 to 0.75 stops at 0 to 0.5.
        const double a2 = juce::jmax (0.0, a - 0.8 * d);
        setMinAndMaxValues (a2, a2 + d, juce::sendNotificationAsync);
    }
    else if (inside (upperTrackArea, x, y))
    {
        grabTarget = pageUp;
        const double b2 = juce::jmin (1.0, b + 0.8 * d);
        setMinAndMaxValues (b2 - d, b2, juce::sendNotificationAsync);
    }

    repaint();
}

void GrabRangeSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    const int dx = e.x - dragAnchor.x;

    if (dx == 0)
        return;

    // dx counts from the previous drag event, because dragAnchor moves along at the end. Ctrl can
    // therefore be pressed or released in mid-drag without a jump; it only slows the movement from
    // there on.
    const double delta = dx * pixelScale * (e.mods.isCtrlDown() ? 0.1 : 1.0);
    const double a = getMinValue(), b = getMaxValue(), d = b - a, span = minimumSpan;

    switch (grabTarget)
    {
        case grabStart:
            // The start stops at 0 and at minimumSpan below the end: with an end of 0.75 and a
            // span of 0.1 it goes no higher than 0.65. The final false keeps the other value from
            // being pushed along.
            setMinValue (a + delta < 0.0 ? 0.0 : juce::jmin (b - span, a + delta), juce::sendNotificationAsync, false);
            break;
        case grabEnd:
            setMaxValue (b + delta < a + span ? a + span : juce::jmin (1.0, b + delta), juce::sendNotificationAsync, false);
            break;
        case grabWindow:
            // At either end the whole window is placed against the limit, so moving it never
            // changes its width.
            if (a + delta < 0.0)
                setMinAndMaxValues (0.0, d, juce::sendNotificationAsync);
            else if (b + delta > 1.0)
                setMinAndMaxValues (1.0 - d, 1.0, juce::sendNotificationAsync);
            else
                setMinAndMaxValues (a + delta, b + delta, juce::sendNotificationAsync);
            break;
        default: break;
    }

    dragAnchor = e.getPosition();
}

void GrabRangeSlider::mouseUp (const juce::MouseEvent&)
{
    if (grabTarget != grabNothing)
    {
        stoppedDragging();
        grabTarget = grabNothing;
        repaint();
    }
}

void GrabRangeSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // An event carrying the same time as the last one is ignored, so a movement delivered twice
    // scrolls once.
    if (e.eventTime == lastWheelTime)
        return;

    lastWheelTime = e.eventTime;

    if (getMaximum() <= getMinimum() || e.mods.isAnyMouseButtonDown())
        return;

    const double amount = 0.15 * (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY);
    const double a = getMinValue(), b = getMaxValue();
    const double pa = valueToProportionOfLength (a) + amount;
    // Any part of the move that would take the start below 0 is added back to the end, then any
    // overshoot past 1 is taken off the start. A window of 0.25 to 0.75 with amount 0.4 gives pa
    // 0.65 and pb 1.15, hence start 0.5 and a step of 0.25.
    const double pb = valueToProportionOfLength (b) + amount - juce::jmin (pa, 0.0);
    const double start = juce::jmax (pa, 0.0) - (pb > 1.0 ? pb - 1.0 : 0.0);
    double step = proportionOfLengthToValue (start) - a;

    // With an interval set, a smaller step could snap back to the old value, so it is raised to
    // one full interval.
    if (step != 0.0 && std::abs (step) < getInterval())
        step = step < 0.0 ? -getInterval() : getInterval();

    if (step == 0.0)
        return;

    const int saved = grabTarget;
    // Listeners can read wheelStep as the cause of the change. The notifications must be
    // synchronous, since the saved target is restored right after them.
    grabTarget = wheelStep;

    // The leading value moves first. Without nudging, a start moved first would be held at the old
    // end: 0.25 to 0.3 stepped by 0.25 would get a start of 0.3 instead of 0.5.
    if (step > 0.0)
    {
        setMaxValue (snapValue (b + step, juce::Slider::notDragging), juce::sendNotificationSync, false);
        setMinValue (snapValue (a + step, juce::Slider::notDragging), juce::sendNotificationSync, false);
    }
    else
    {
        setMinValue (snapValue (a + step, juce::Slider::notDragging), juce::sendNotificationSync, false);
        setMaxValue (snapValue (b + step, juce::Slider::notDragging), juce::sendNotificationSync, false);
    }

    grabTarget = saved;
}
} // namespace hvk
