/*
 * Checks a seeded generator of sparse, signed impulses: its integer draws, its amplitude and
 * density curves, and the timing, sign and size of what it emits. A test seeds a state with
 * startVelvetNoise, gives it a frame with updateVelvetFrameState and then steps it once per
 * sample. Each frame holds one impulse, which goes to one of two outputs in turn. The recorded and
 * repeated runs depend on the order of the random draws, so that order is under test too.
 */
#include "reverb/engine/VelvetNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace hvk;

namespace
{
struct Impulse
{
    int index;
    float value;
    int parity;
};

// Runs the generator at a constant density and amplitude, updating the frame
// after every impulse as the render does.
std::vector<Impulse> run (std::uint32_t seed, double rate, float density, float amplitude, int samples,
                          VelvetNoiseState* finalState = nullptr)
{
    VelvetNoiseState s;
    startVelvetNoise (s, seed, rate);
    updateVelvetFrameState (s, density, amplitude);
    std::vector<Impulse> out;
    for (int i = 0; i < samples; ++i)
    {
        const VelvetImpulse q = stepVelvetNoiseState (s);
        if (q.impulse)
        {
            // The impulse is taken from whichever output is non-zero, and a non-zero q0 means
            // parity 0. At zero amplitude both outputs are zero, so the entry gets parity 1 and
            // its parity says nothing.
            out.push_back ({ i, q.q0 != 0.0f ? q.q0 : q.q1, q.q0 != 0.0f ? 0 : 1 });
            updateVelvetFrameState (s, density, amplitude);
        }
    }
    if (finalState)
        *finalState = s;
    return out;
}
} // namespace

TEST (DrawUniformInt, BoundsAndConsumption)
{
    std::mt19937 a (42), b (42);
    EXPECT_EQ (drawUniformInt (a, 0), 0u);
    b();
    EXPECT_EQ (a(), b()); // n = 0 consumed exactly one output

    std::mt19937 g (7);
    int counts[10] = {};
    const int draws = 200000;
    for (int i = 0; i < draws; ++i)
    {
        const std::uint32_t v = drawUniformInt (g, 9);
        ASSERT_LE (v, 9u);
        ++counts[v];
    }
    // Each of the ten values is expected 20000 times. The tolerance is five times sqrt(20000),
    // about 707, so normal scatter passes and a biased draw does not.
    for (int c : counts)
        EXPECT_NEAR (c, draws / 10, 5 * std::sqrt (draws / 10.0));

    int ones = 0;
    for (int i = 0; i < draws; ++i)
        ones += (int) drawUniformInt (g, 1);
    EXPECT_NEAR (ones, draws / 2, 5 * std::sqrt (draws / 4.0));

    for (std::uint32_t n : { 1000000000u, 0x7fffffffu, 3u })
        for (int i = 0; i < 1000; ++i)
            EXPECT_LE (drawUniformInt (g, n), n);
}

TEST (DrawUniformInt, SmallRangeUsesTheHighBits)
{
    // For n = 1 no output is ever rejected: the result is the top bit.
    std::mt19937 g (99), ref (99);
    // Both engines have to stay in step: an extra draw inside drawUniformInt would shift g against
    // ref and upset the comparisons after it.
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ (drawUniformInt (g, 1), (std::uint32_t) ref() >> 31);
}

TEST (AmplitudePolynomial, EndPointsAndDecibelShape)
{
    // A pure decibel law would still give -60 dB, or 0.001, at this end; the curve has to reach
    // exact silence instead.
    EXPECT_EQ (amplitudePolynomial (0.0f), 0.0f);
    EXPECT_NEAR (amplitudePolynomial (1.0f), 1.0f, 2e-3f);
    // The law spans 60 dB: x = 0.5 is expected at -30 dB and x = 0.9 at -6 dB, each within 1.5 dB.
    for (float x : { 0.5f, 0.7f, 0.9f })
        EXPECT_NEAR (20.0f * std::log10 (amplitudePolynomial (x)), 60.0f * (x - 1.0f), 1.5f) << x;
    float prev = 0.0f;
    for (float x = 0.01f; x <= 1.0f; x += 0.01f)
    {
        const float p = amplitudePolynomial (x);
        EXPECT_GT (p, prev) << x;
        prev = p;
    }
}

TEST (VelvetNoise, OneImpulsePerFrameWithAlternatingParity)
{
    const double rate = 48000.0;
    const float density = 2000.0f; // frames of 24 samples
    const auto impulses = run (1234, rate, density, 0.5f, 48000);
    EXPECT_NEAR ((double) impulses.size(), 2000.0, 2.0);
    // Here 24 / 3 = 8, and sqrt(8) * 0.5 * sqrt(2) is about 2. The size grows with the root of the
    // frame length, which keeps the mean power independent of density. The comparison below is
    // exact, so these constants and the order of the factors matter.
    const float magnitude = std::sqrt (0.33333334f * 24.0f) * 0.5f * 1.4142135f;
    for (std::size_t k = 0; k < impulses.size(); ++k)
    {
        EXPECT_EQ (std::fabs (impulses[k].value), magnitude);
        if (k > 0)
        {
            EXPECT_NE (impulses[k].parity, impulses[k - 1].parity) << k;
        }
        // The k-th impulse falls in the k-th frame.
        EXPECT_GE (impulses[k].index, (int) (k * 24)) << k;
        EXPECT_LT (impulses[k].index, (int) ((k + 1) * 24)) << k;
    }
}

TEST (VelvetNoise, SignRunsPerParityAreLimited)
{
    for (std::uint32_t seed : { 1u, 77u, 4000000000u })
    {
        const auto impulses = run (seed, 48000.0, 3000.0f, 1.0f, 200000);
        // Runs are counted per parity because the two outputs take turns. The array hides the
        // helper run() from here on, so the impulses have to be generated before it.
        int run[2] = { 0, 0 };
        // Zero marks a parity that has had no impulse yet. With amplitude 1 real values are
        // non-zero, so the first one starts a run of 1.
        float last[2] = { 0.0f, 0.0f };
        int positives = 0;
        for (const auto& imp : impulses)
        {
            const int p = imp.parity;
            run[p] = (last[p] != 0.0f && (imp.value > 0) == (last[p] > 0)) ? run[p] + 1 : 1;
            last[p] = imp.value;
            EXPECT_LE (run[p], 6);
            positives += imp.value > 0;
        }
        EXPECT_NEAR (positives, (double) impulses.size() / 2, 5 * std::sqrt ((double) impulses.size() / 4.0));
    }
}

TEST (VelvetNoise, SameSeedSameNoiseOtherSeedOtherNoise)
{
    const auto a = run (555, 44100.0, 7000.0f, 0.8f, 20000);
    const auto b = run (555, 44100.0, 7000.0f, 0.8f, 20000);
    const auto c = run (556, 44100.0, 7000.0f, 0.8f, 20000);
    ASSERT_EQ (a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (a[i].index, b[i].index);
        EXPECT_EQ (a[i].value, b[i].value);
    }
    // A difference in size already settles the question, and it keeps the loop from indexing c
    // past its end.
    bool differ = a.size() != c.size();
    for (std::size_t i = 0; ! differ && i < a.size(); ++i)
        differ = a[i].index != c[i].index || a[i].value != c[i].value;
    EXPECT_TRUE (differ);
}

TEST (VelvetNoise, FirstFrameBoundaryLengthensTheGap)
{
    // lastGap starts at -1: the first offset drawn at a frame boundary is
    // always one more than the raw draw, so never 0.
    for (std::uint32_t seed = 0; seed < 200; ++seed)
    {
        VelvetNoiseState s;
        startVelvetNoise (s, seed, 48000.0);
        updateVelvetFrameState (s, 1000.0f, 1.0f);
        // Frames are 48 samples long. The loop stops one sample short of the boundary, and the
        // single step after it crosses into the next frame, where a new offset is drawn.
        while (s.framePosition + 1.0f < s.frameLength)
            stepVelvetNoiseState (s);
        stepVelvetNoiseState (s);
        ASSERT_NE (s.lastGap, -1);
        EXPECT_GE (s.impulseOffset, 1) << seed;
        // The gap runs from the last impulse to the coming one: the samples already passed plus
        // the offset into the new frame.
        EXPECT_EQ (s.lastGap, s.samplesSinceImpulse + s.impulseOffset) << seed;
    }
}

TEST (VelvetNoise, ShortFramesPutTheImpulseAtTheFrameStart)
{
    // Frames of 1.5 samples: (frameLength - 1) * jitter < 1, so m = 0 and every
    // impulse falls at offset 0 without the gap rule.
    VelvetNoiseState s;
    startVelvetNoise (s, 3, 18000.0);
    updateVelvetFrameState (s, 12000.0f, 1.0f);
    EXPECT_FLOAT_EQ (s.frameLength, 1.5f);
    for (int i = 0; i < 1000; ++i)
    {
        if (stepVelvetNoiseState (s).impulse)
            updateVelvetFrameState (s, 12000.0f, 1.0f);
        EXPECT_EQ (s.impulseOffset, 0);
    }

    // Frames of two samples with jitter 1: m = 1, offsets 0 or 1.
    startVelvetNoise (s, 3, 24000.0);
    updateVelvetFrameState (s, 12000.0f, 1.0f);
    for (int i = 0; i < 1000; ++i)
    {
        if (stepVelvetNoiseState (s).impulse)
            updateVelvetFrameState (s, 12000.0f, 1.0f);
        EXPECT_LE (s.impulseOffset, 1);
    }
}

TEST (VelvetNoise, LowRatesKeepFramesOfAtLeastOneSample)
{
    // 8 kHz is below the highest density: frames are clamped to one sample,
    // offsets stay at 0 and every sample carries an impulse.
    VelvetNoiseState s;
    startVelvetNoise (s, 11, 8000.0);
    updateVelvetFrameState (s, 12000.0f, 1.0f);
    EXPECT_GE (s.frameLength, 1.0f);
    int impulses = 0;
    for (int i = 0; i < 4000; ++i)
    {
        const VelvetImpulse q = stepVelvetNoiseState (s);
        impulses += q.impulse;
        EXPECT_GE (s.impulseOffset, 0);
        if (q.impulse)
            updateVelvetFrameState (s, 12000.0f, 1.0f);
    }
    EXPECT_EQ (impulses, 4000);
}

TEST (VelvetNoise, ZeroAmplitudeGivesSilentImpulses)
{
    // The impulse flag does not depend on the amplitude, so run() still collects entries and the
    // timing goes on through silence.
    const auto impulses = run (9, 48000.0, 12000.0f, 0.0f, 2000);
    EXPECT_FALSE (impulses.empty());
    for (const auto& imp : impulses)
        EXPECT_EQ (imp.value, 0.0f);
}

TEST (VelvetNoise, DensityMapping)
{
    EXPECT_FLOAT_EQ (velvetDensity (0.0f), 5.0f);
    EXPECT_FLOAT_EQ (velvetDensity (1.0f), 12000.0f);
    // The control is cubed: 0.5^3 is 1/8 of the span of 11995, which gives 5 + 1499.375 =
    // 1504.375.
    EXPECT_NEAR (velvetDensity (0.5f), 5.0f + 11995.0f / 8.0f, 1e-2f);
}

// The noise a seed gives is part of what a saved preset sounds like: the
// first impulses of three seeds, as recorded (density 2000 at 48 kHz, full
// amplitude). A change to the generator or to the order of its draws shows here.
TEST (VelvetNoise, SeedsGiveTheRecordedImpulses)
{
    struct Recorded
    {
        std::uint32_t seed;
        std::vector<Impulse> first;
    };
    // Each entry is index, value, parity. Frames are 24 samples, so entry k lies between 24k and
    // 24k + 23: for seed 1, entry 3 is at 74, inside 72 to 95. The size is sqrt(24 / 3) * sqrt(2),
    // which is 4 up to float rounding.
    const Recorded recorded[] = {
        { 1u, { { 7, 3.99999976f, 0 }, { 25, -3.99999976f, 1 }, { 53, 3.99999976f, 0 }, { 74, -3.99999976f, 1 }, { 98, -3.99999976f, 0 }, { 123, -3.99999976f, 1 }, { 150, 3.99999976f, 0 }, { 176, -3.99999976f, 1 }, { 197, 3.99999976f, 0 }, { 225, -3.99999976f, 1 } } },
        { 7u, { { 1, 3.99999976f, 1 }, { 30, -3.99999976f, 0 }, { 64, 3.99999976f, 1 }, { 79, 3.99999976f, 0 }, { 101, 3.99999976f, 1 }, { 125, 3.99999976f, 0 }, { 145, -3.99999976f, 1 }, { 175, -3.99999976f, 0 }, { 192, 3.99999976f, 1 }, { 227, 3.99999976f, 0 } } },
        { 12345u, { { 15, -3.99999976f, 0 }, { 27, -3.99999976f, 1 }, { 49, -3.99999976f, 0 }, { 86, 3.99999976f, 1 }, { 104, 3.99999976f, 0 }, { 136, 3.99999976f, 1 }, { 151, 3.99999976f, 0 }, { 183, 3.99999976f, 1 }, { 197, 3.99999976f, 0 }, { 219, -3.99999976f, 1 } } },
    };
    for (const auto& r : recorded)
    {
        const auto impulses = run (r.seed, 48000.0, 2000.0f, 1.0f, 24 * 12);
        ASSERT_GE (impulses.size(), r.first.size()) << r.seed;
        for (size_t i = 0; i < r.first.size(); ++i)
        {
            EXPECT_EQ (impulses[i].index, r.first[i].index) << r.seed << " #" << i;
            EXPECT_EQ (impulses[i].parity, r.first[i].parity) << r.seed << " #" << i;
            EXPECT_NEAR (impulses[i].value, r.first[i].value, 1e-6f) << r.seed << " #" << i;
        }
    }
}
