/*
 * Converts ranges, mouse modifiers and angles into what the controls need, without any state of
 * its own. normalisedTicks puts a range's ticks on the 0..1 scale that nearestTick can then
 * search, and drawRadialLine takes both ends of its stroke from pointOnCircle.
 */
#include "framework/gui/ControlHelpers.h"

#include <cmath>

namespace hvk
{
std::vector<TickEntry> normalisedTicks (const ParameterRange& range)
{
    std::vector<TickEntry> ticks;
    ticks.reserve (range.ticks.size());

    for (const auto& t : range.ticks)
        ticks.push_back ({ range.convertTo0to1 (t.value), t.level });

    return ticks;
}

float nearestTick (const std::vector<TickEntry>& ticks, float value)
{
    // Starting from the value itself makes an empty list return it unchanged. For ticks 0.25 and
    // 0.75 the value 0.5 is equally far from both, and the strict comparison below keeps 0.25.
    float best = value, distance = 1e10f;

    for (const auto& t : ticks)
    {
        const float d = std::abs (t.position - value);

        if (d < distance)
        {
            distance = d;
            best = t.position;
        }
    }

    return best;
}

bool isResetGesture (const juce::MouseEvent& e)
{
    return e.mods.isAltDown() || (e.mods.isRightButtonDown() && e.mods.isCtrlDown());
}

bool isFineModifier (const juce::ModifierKeys& m)
{
    return m.isCtrlDown() || m.isCommandDown();
}

bool isShiftHeld()
{
    return juce::ModifierKeys::currentModifiers.isShiftDown();
}

double clampedDefault (const ParameterRange& range)
{
    // The ends may come in descending order, while jlimit needs the lower first: 10 to -10 with
    // default 20 gives 10.
    const float lo = juce::jmin (range.minimum, range.maximum), hi = juce::jmax (range.minimum, range.maximum);
    return (double) juce::jlimit (lo, hi, range.defaultValue);
}

bool rangeSpansZero (const ParameterRange& range)
{
    return juce::jmin (range.minimum, range.maximum) <= 0.0f && 0.0f <= juce::jmax (range.minimum, range.maximum);
}

juce::String popupValueText (const ParameterRange& range, float value)
{
    if (const auto* special = range.findSpecialValue (value))
        return special->name;

    const juce::String text = range.valueToText (value);

    // If 0.12345 is shown as 0.12, reading it back misses by 0.00345, more than the tolerance, so
    // the longer text is used.
    if (std::abs (range.textToValue (text) - value) > 1e-5f)
        return range.valueToTextWithSpecialNames (value);

    return text;
}

juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle)
{
    // Screen y grows downwards, hence the minus: angle 0 lies straight above the centre, a quarter
    // turn to its right.
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

void drawRadialLine (juce::Graphics& g, juce::Point<float> centre, float angle, float r1, float r2, float thickness)
{
    g.drawLine (juce::Line<float> (pointOnCircle (centre, r1, angle), pointOnCircle (centre, r2, angle)), thickness);
}

juce::String commandKeyName()
{
#if JUCE_MAC
    return "Cmd";
#else
    return "Ctrl";
#endif
}
} // namespace hvk
