/*
 * Generates the signal at three sample rates and checks its length, peak level and silent
 * stretches, then generates it twice at one rate and compares the bytes.
 */
#include "tools/testsignal/TestSignal.h"

#include <gtest/gtest.h>

using hvk::render::makeTestSignal;

TEST (TestSignal, StereoPeaksAtMinusSixDecibelsWithSilenceBetweenEvents)
{
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto s = makeTestSignal (sampleRate);
        ASSERT_EQ (s.getNumChannels(), 2);
        EXPECT_EQ (s.getNumSamples(), (int) std::lround (6.0 * sampleRate));
        for (int c = 0; c < 2; ++c)
        {
            // 0.5 is -6.02 dBFS; the tolerance admits roughly -6.4 to -5.7 dBFS.
            EXPECT_NEAR (s.getMagnitude (c, 0, s.getNumSamples()), 0.5f, 0.02f) << sampleRate;
            // Silence before the click and after the chord's decay.
            EXPECT_EQ (s.getMagnitude (c, 0, (int) (0.09 * sampleRate)), 0.0f);
            // The window runs from 5.41 s to 5.91 s, inside the 6 s buffer.
            EXPECT_EQ (s.getMagnitude (c, (int) (5.41 * sampleRate), (int) (0.5 * sampleRate)), 0.0f);
            // Room between the noise bursts for a tail.
            EXPECT_EQ (s.getMagnitude (c, (int) (2.0 * sampleRate), (int) (0.9 * sampleRate)), 0.0f);
        }
    }
}

TEST (TestSignal, SameSamplesEveryTime)
{
    const auto a = makeTestSignal (48000.0), b = makeTestSignal (48000.0);
    // Compared as bits, so even 0.0 against -0.0 would fail.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()), 0);
}
