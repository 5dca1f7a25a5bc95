/*
 * Sweeps the fast decibel conversions against the exact logarithm and power, and pins their
 * results for out-of-range input.
 */
#include "reverb/engine/EffectLevelMath.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (EffectLevelMath, FastLevelAndGainTrackExactForms)
{
    for (float x = 1e-6f; x < 1e6f; x *= 1.37f)
        ASSERT_NEAR (hvk::fastLevelDb (x), 20.0 * std::log10 (x), 0.01) << x;
    EXPECT_EQ (hvk::fastLevelDb (0.0f), -1000.0f);
    EXPECT_EQ (hvk::fastLevelDb (-2.0f), -1000.0f);
    EXPECT_EQ (hvk::fastLevelDb (std::nanf ("")), -1000.0f);
    // Gains here run from 1e-5 to nearly 1000, so the error is bounded as a ratio.
    for (float db = -100.0f; db <= 60.0f; db += 0.73f)
        ASSERT_NEAR (hvk::fastDbToGain (db) / std::pow (10.0, db / 20.0), 1.0, 2e-4) << db;
    EXPECT_NEAR (hvk::fastDbToGain (20.0f), 10.0f, 2e-3f);
    EXPECT_EQ (hvk::fastDbToGain (-2000.0f), 0.0f);
}
