// The one dB <-> gain conversion that the saturation, the width shelves, the
// processor's levels and detector and the editor's meters share.
#include "reverb/engine/FastLevelMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

struct Case
{
    float in;
    double expected;
    double tolerance;
};
} // namespace

TEST (FastLevelMath, GainToDecibelsTracksTheExactForm)
{
    for (float v = 1e-6f; v < 1e6f; v *= 1.37f)
        ASSERT_NEAR (hvk::fastGainToDb (v), 20.0 * std::log10 (v), 0.01) << v;

    const Case cases[] = {
        // Meter values: within a ten-thousandth of a dB.
        { 1.0f, 0.0, 1e-4 },
        { 0.5f, -6.0206, 1e-4 },
        { 0.25f, -12.0412, 1e-4 },
        { 0.1f, -20.0, 1e-4 },
        { 0.7071f, 20.0 * std::log10 (0.7071), 1e-4 },
        { 0.001f, -60.0, 1e-4 },
        { 3.0f, 20.0 * std::log10 (3.0), 1e-4 },
        { 1.0e-5f, -100.0, 1e-4 },
        // Nothing to measure: the floor, exactly.
        { 0.0f, -1000.0, 0.0 },
        { -0.5f, -1000.0, 0.0 },
        { -2.0f, -1000.0, 0.0 },
        { notANumber, -1000.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (hvk::fastGainToDb (c.in), c.expected, c.tolerance) << c.in;
}

TEST (FastLevelMath, DecibelsToGainTracksTheExactForm)
{
    for (float dB = -100.0f; dB <= 60.0f; dB += 0.37f)
        ASSERT_NEAR (hvk::fastDbToGain (dB) / std::pow (10.0, dB / 20.0), 1.0, 2e-4) << dB;

    const Case cases[] = {
        { 0.0f, 1.0, 0.0 },
        { 20.0f, 10.0, 2e-3 },
        // Below the smallest normal float, and NaN: silence.
        { -2000.0f, 0.0, 0.0 },
        { notANumber, 0.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (hvk::fastDbToGain (c.in), c.expected, c.tolerance) << c.in;
}
