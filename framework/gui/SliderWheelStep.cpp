/*
 * Takes a wheel step along the slider's length and converts it back to a value, so a skewed slider
 * still moves evenly.
 */
#include "framework/gui/SliderWheelStep.h"

namespace hvk
{
void applyWheelStep (juce::Slider& slider, double amount, bool reversed, bool fine)
{
    const double v = slider.getValue();
    const double p = juce::jlimit (0.0, 1.0, slider.valueToProportionOfLength (v) + amount * 0.15);
    double delta = slider.proportionOfLengthToValue (p) - v;

    if (reversed)
        delta = -delta;

    // On a linear 0..100 slider at 40, an amount of 1 gives a delta of 15, or 0.75 when fine.
    if (fine)
        delta *= 0.05;

    if (delta != 0.0)
        slider.setValue (slider.snapValue (v + delta, juce::Slider::notDragging), juce::sendNotificationSync);
}
} // namespace hvk
