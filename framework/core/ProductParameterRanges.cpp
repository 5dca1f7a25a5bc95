/*
 * Turns reverb times into text and maps pole counts to and from a 0 to 1 position. Times below the
 * threshold are left to the power-curve base class. The two pole conversions are inverses apart
 * from snapping and limiting, so their constants must change together.
 */
#include "framework/core/ProductParameterRanges.h"

#include "framework/core/ValueText.h"

#include <algorithm>
#include <cmath>

namespace hvk::pr
{
namespace
{
// Number and unit test this same threshold, so a figure in seconds is never paired with "ms".
constexpr float secondsFrom = 999.5f;
}

juce::String ParameterRangeReverbTimeMs::valueToText (float value) const
{
    if (value >= secondsFrom)
        return formatSignificant (value * 0.001, significantDigits, false, true);

    return ParameterRangePower::valueToText (value);
}

juce::String ParameterRangeReverbTimeMs::getUnit (float value) const
{
    return value >= secondsFrom ? "s" : "ms";
}

float ParameterRangeTarvexCutFilterPoles::convertTo0to1 (float value) const
{
    if (maximum == minimum)
        return 0.0f;

    // Inverse of the cubic below (Cardano), not limited.
    const float a = std::cbrt (value + std::sqrt (value * value + 0.8f));
    return 0.10772173f / a * (17.235477f * a * a - 16.0f) * 0.22683468f;
}

float ParameterRangeTarvexCutFilterPoles::convertFrom0to1 (float normalised) const
{
    const float b = normalised * 4.4084969f; // makes 1 map to exactly 10 poles
    float y = (0.078125f * b * b + 0.75f) * b;
    const float nearest = std::round (y);

    if (std::abs (y - nearest) <= 0.001f)
        y = nearest;

    // The bounds are sorted first because std::clamp needs low <= high, and a range may run
    // downwards.
    return std::clamp (y, std::min (minimum, maximum), std::max (minimum, maximum));
}
} // namespace hvk::pr
