/*
 * Checks a gain smoother that moves linearly to its target over two milliseconds and scales
 * buffers in place. Most tests feed it buffers of ones, so the output is the gain curve itself.
 */
#include "reverb/processor/GainRamp.h"

#include <gtest/gtest.h>

#include <cmath>

using hvk::GainRamp;

namespace
{
juce::AudioBuffer<float> ones (int channels, int n)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, n);
    return b;
}
} // namespace

TEST (GainRamp, LengthIsTwoMillisecondsTruncated)
{
    GainRamp r;
    r.reset (44100.0);
    EXPECT_EQ (r.length, 88.0f);
    r.reset (48000.0);
    EXPECT_EQ (r.length, 96.0f);
    r.reset (100.0); // never below one sample
    EXPECT_EQ (r.length, 1.0f);
}

TEST (GainRamp, RampsLinearlyThenHoldsTheTargetExactly)
{
    GainRamp r;
    r.reset (44100.0);
    r.setTarget (0.0f);
    auto b = ones (2, 128);
    r.process (b);
    for (int i = 0; i < 88; ++i)
    {
        // A fresh ramp starts from gain 1 and the first sample already carries one step: sample 0
        // is 87/88 and sample 87 reaches 0.
        const float expected = 1.0f - static_cast<float> (i + 1) / 88.0f;
        EXPECT_NEAR (b.getSample (0, i), expected, 1e-5f) << i;
        EXPECT_EQ (b.getSample (0, i), b.getSample (1, i));
    }
    for (int i = 88; i < 128; ++i)
        EXPECT_EQ (b.getSample (1, i), 0.0f) << i;
    EXPECT_EQ (r.current, 0.0f);
}

TEST (GainRamp, ChangeDuringRampStartsFromTheGainReached)
{
    GainRamp r;
    r.reset (48000.0);
    r.setTarget (0.0f);
    auto b = ones (1, 48);
    r.process (b);
    const float reached = r.current;
    EXPECT_NEAR (reached, 0.5f, 1e-5f);
    r.setTarget (1.0f);
    auto c = ones (1, 96);
    r.process (c);
    // The new ramp spreads the remaining 0.5 over a full 96 samples instead of using up the 48
    // left from the old one.
    EXPECT_NEAR (c.getSample (0, 0), reached + 0.5f / 96.0f, 1e-5f);
    EXPECT_NEAR (c.getSample (0, 95), 1.0f, 1e-6f);
    // Setting the same target again leaves a finished ramp alone.
    r.setTarget (1.0f);
    EXPECT_EQ (r.remaining, 0.0f);
}

TEST (GainRamp, SteadyGainKeepsAClearBufferClear)
{
    GainRamp r;
    r.target = 0.5f;
    r.reset (44100.0);
    juce::AudioBuffer<float> b (2, 64);
    b.clear();
    r.process (b);
    // Fetching a write pointer from a JUCE buffer drops its cleared flag, so the steady path has
    // to avoid that here.
    EXPECT_TRUE (b.hasBeenCleared());
}
