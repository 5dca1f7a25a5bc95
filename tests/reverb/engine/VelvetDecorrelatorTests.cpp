#include "reverb/engine/ModulationSeed.h"
#include "reverb/engine/SilenceShortcuts.h"
#include "reverb/engine/VelvetDecorrelator.h"
#include "SignalTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace
{
struct FixedSeeds : ::testing::Test
{
    void SetUp() override { hvk::setModulationSeedOverride (1234); }
    void TearDown() override { hvk::clearModulationSeedOverride(); }
};
} // namespace

TEST_F (FixedSeeds, DecorrelatorTapsOnePerInterval)
{
    hvk::VelvetDecorrelator d;
    d.extraRingLength = 512;
    d.glideRate = 0.0f;
    d.setTaps (15, 32);
    EXPECT_EQ (d.positiveTaps.size() + d.negativeTaps.size(), 15u);
    EXPECT_GE (d.ringSize, 15 * 32 + 512);
    std::vector<int> seen (15, 0);
    for (auto* list : { &d.positiveTaps, &d.negativeTaps })
        for (int p : *list)
        {
            ASSERT_LE (p, 0);
            const int interval = -p / 32;
            ASSERT_LT (interval, 15);
            ++seen[(size_t) interval];
        }
    for (int s : seen)
        EXPECT_EQ (s, 1);

    // Without gliding it is a fixed FIR of signed taps scaled by 1/sqrt(15).
    std::vector<float> x (600, 0.0f);
    x[0] = 1.0f;
    d.process (x.data(), (int) x.size());
    const float g = 1.0f / std::sqrt (15.0f);
    for (int p : d.positiveTaps)
        EXPECT_FLOAT_EQ (x[(size_t) -p], g);
    for (int q : d.negativeTaps)
        EXPECT_FLOAT_EQ (x[(size_t) -q], -g);
    int nonzero = 0;
    for (float v : x)
        nonzero += v != 0.0f;
    EXPECT_EQ (nonzero, 15);
}

TEST_F (FixedSeeds, DecorrelatorKeepsPowerWhileTapsGlide)
{
    for (float rate : { 0.0f, 0.001f, 0.05f })
    {
        hvk::VelvetDecorrelator d;
        d.extraRingLength = 256;
        d.glideRate = rate;
        d.setTaps (15, 32);
        std::mt19937 gen (7);
        std::normal_distribution<float> noise;
        double inPow = 0, outPow = 0;
        for (int block = 0; block < 400; ++block)
        {
            std::vector<float> x (256);
            for (auto& v : x)
                v = noise (gen);
            inPow += testutil::rms (x.data(), x.size());
            d.process (x.data(), 256);
            if (block > 2)
                outPow += testutil::rms (x.data(), x.size());
        }
        EXPECT_NEAR (outPow / (inPow * 397.0 / 400.0), 1.0, 0.03) << rate;
        // While taps glide, one of them is held apart as the gliding pair.
        EXPECT_EQ (d.positiveTaps.size() + d.negativeTaps.size(), rate > 0.0f ? 14u : 15u);
    }
}

// Blocks of any length (across the ring's end, through many tap moves,
// glides slow and fast) give the bits of one sample at a time: the taps
// summed side by side and the gliding pair four samples at a time change no
// product or sum.
TEST_F (FixedSeeds, BlocksGiveTheBitsOfOneSampleAtATime)
{
    const auto x = testutil::noise (20000, 31u, 0.5f);
    for (float rate : { 0.0f, 0.0028f, 0.028f, 0.2f })
    {
        hvk::setModulationSeedOverride (77);
        hvk::VelvetDecorrelator blocks;
        hvk::setModulationSeedOverride (77);
        hvk::VelvetDecorrelator single;
        for (auto* d : { &blocks, &single })
        {
            d->extraRingLength = 256;
            d->glideRate = rate;
            d->setTaps (15, 32);
        }
        std::vector<float> a = x, b = x;
        const int sizes[] = { 256, 7, 100, 1, 255, 64, 33, 4, 5 };
        for (int p = 0, k = 0; p < (int) a.size(); ++k)
        {
            const int n = std::min (sizes[k % 9], (int) a.size() - p);
            blocks.process (a.data() + p, n);
            p += n;
        }
        for (auto& v : b)
            single.process (&v, 1);
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ (std::memcmp (&a[i], &b[i], sizeof (float)), 0) << "rate " << rate << " at " << i;
    }
}

TEST_F (FixedSeeds, RandomIntStaysInRangeAndSeedsRepeat)
{
    hvk::setModulationSeedOverride (99);
    hvk::VelvetDecorrelator a;
    hvk::setModulationSeedOverride (99);
    hvk::VelvetDecorrelator b;
    int lo = 100, hi = -100;
    for (int i = 0; i < 10000; ++i)
    {
        const int v = a.randomInt (-3, 4);
        ASSERT_EQ (v, b.randomInt (-3, 4));
        lo = std::min (lo, v);
        hi = std::max (hi, v);
    }
    EXPECT_EQ (lo, -3);
    EXPECT_EQ (hi, 4);
    EXPECT_EQ (a.randomInt (5, 5), 5);
    EXPECT_EQ (hvk::toMinStdSeed (0), 1u);
    EXPECT_EQ (hvk::toMinStdSeed (2147483647u), 1u);
}

// The draws are the minimal standard generator's (std::minstd_rand: 48271 x
// mod 2^31 - 1), mapped by rejection to the range: the sequence a seed gives
// never changes.
TEST_F (FixedSeeds, RandomIntFollowsTheMinimalStandardGenerator)
{
    hvk::VelvetDecorrelator d;
    std::minstd_rand reference (d.generator);
    const int ranges[][2] = { { 0, 1 }, { -3, 4 }, { 0, 999 }, { 0, 2147483645 }, { 7, 7 } };
    for (int i = 0; i < 20000; ++i)
    {
        const auto& r = ranges[i % 5];
        const std::uint64_t range = (std::uint64_t) ((std::int64_t) r[1] - r[0]) + 1u;
        std::int64_t expected = r[0];
        if (range > 1)
        {
            const std::uint64_t limit = 2147483646u - 2147483646u % range;
            std::uint64_t x;
            do
                x = (std::uint64_t) reference() - 1u;
            while (x >= limit);
            expected = r[0] + (std::int64_t) (x % range);
        }
        ASSERT_EQ (d.randomInt (r[0], r[1]), expected) << i;
    }
    std::minstd_rand next (d.generator);
    EXPECT_EQ (next(), reference());
}

namespace
{
// One sample at a time, every tap read where it stands at that sample.
void referenceProcess (hvk::VelvetDecorrelator& d, float* s, int n)
{
    int32_t w = d.writeIndex;
    for (int k = 0; k < n; ++k)
    {
        d.ring[(size_t) w] = s[k];
        w = (w + 1) & d.ringMask;
    }
    w = d.writeIndex;
    const float* r = d.ring.data();
    for (int k = 0; k < n; ++k)
    {
        float sum = 0.0f;
        for (const int32_t p : d.positiveTaps)
            sum += r[(w + p) & d.ringMask];
        for (const int32_t q : d.negativeTaps)
            sum -= r[(w + q) & d.ringMask];
        if (d.glideRate > 0.0f && d.incomingPosition <= 0)
        {
            const float g = d.glideProgress;
            sum += d.incomingSign * std::sqrt (g) * r[(w + d.incomingPosition) & d.ringMask]
                   + d.outgoingSign * std::sqrt (1.0f - g) * r[(w + d.outgoingPosition) & d.ringMask];
            d.glideProgress = g + d.glideRate;
            if (d.glideProgress > 1.0f)
                d.startNextTapMove();
        }
        w = (w + 1) & d.ringMask;
        s[k] = sum * d.outputGain;
    }
    d.writeIndex = w;
}
} // namespace

// The block's sums, taken tap by tap between moves of the gliding tap, give
// the bits of taking every sample on its own, through many moves and ring wraps.
TEST_F (FixedSeeds, BlockSumsGiveTheBitsOfOneSampleAtATime)
{
    for (float glideRate : { 0.0f, 0.0004f, 0.003f, 0.07f, 0.6f })
    {
        hvk::setModulationSeedOverride (31);
        hvk::VelvetDecorrelator a;
        hvk::setModulationSeedOverride (31);
        hvk::VelvetDecorrelator b;
        for (auto* d : { &a, &b })
        {
            d->glideRate = glideRate;
            d->extraRingLength = 700;
            d->setTaps (15, 32);
        }
        const auto x = testutil::noise (48000, 9u, 0.5f);
        std::vector<float> ya (x), yb (x);
        const int sizes[] = { 1, 64, 7, 700, 33, 512, 2 };
        for (size_t start = 0, i = 0; start < x.size(); ++i)
        {
            const int n = (int) std::min<size_t> ((size_t) sizes[i % 7], x.size() - start);
            a.process (ya.data() + start, n);
            referenceProcess (b, yb.data() + start, n);
            start += (size_t) n;
        }
        for (size_t k = 0; k < x.size(); ++k)
            ASSERT_EQ (std::memcmp (&ya[k], &yb[k], sizeof (float)), 0) << glideRate << " at " << k;
        EXPECT_EQ (a.generator, b.generator);
        EXPECT_EQ (a.glideProgress, b.glideProgress);
    }
}

// Silence skipped (whole glides at once, parts of one from their sums) moves
// the gliding tap exactly as working the zeros through does: every tap move
// with its draws, the glide's progress, and the bits of the sound after it.
TEST_F (FixedSeeds, SkippedSilenceMovesTheTapsAsWorkingItThrough)
{
    for (float glideRate : { 0.0004f, 0.003f, 0.05f, 0.07f, 0.6f, 1.5f })
    {
        hvk::setModulationSeedOverride (77);
        hvk::VelvetDecorrelator worked;
        hvk::setModulationSeedOverride (77);
        hvk::VelvetDecorrelator skipped;
        for (auto* d : { &worked, &skipped })
        {
            d->glideRate = glideRate;
            d->extraRingLength = 512;
            d->setTaps (15, 32);
        }
        // Sound, a long silence in blocks of uneven sizes, sound again.
        const auto noise = testutil::noise (3000, 4u, 0.5f);
        std::vector<float> x (noise.begin(), noise.begin() + 1000);
        x.resize (1000 + 40000, 0.0f);
        x.insert (x.end(), noise.begin() + 1000, noise.end());
        std::vector<float> yw (x), ys (x);
        const int sizes[] = { 64, 7, 1, 500, 19, 256, 3, 1000, 33 };
        for (size_t start = 0, i = 0; start < x.size(); ++i)
        {
            const int n = (int) std::min<size_t> ((size_t) sizes[i % 9], x.size() - start);
            hvk::setSilenceShortcutsEnabled (false);
            worked.process (yw.data() + start, n);
            hvk::setSilenceShortcutsEnabled (true);
            skipped.process (ys.data() + start, n);
            start += (size_t) n;
            ASSERT_EQ (worked.glideProgress, skipped.glideProgress) << glideRate << " after " << start;
            ASSERT_EQ (worked.generator, skipped.generator) << glideRate << " after " << start;
        }
        for (size_t k = 0; k < x.size(); ++k)
            ASSERT_EQ (std::memcmp (&yw[k], &ys[k], sizeof (float)), 0) << glideRate << " at " << k;
        EXPECT_EQ (worked.positiveTaps, skipped.positiveTaps);
        EXPECT_EQ (worked.negativeTaps, skipped.negativeTaps);
        EXPECT_EQ (worked.incomingPosition, skipped.incomingPosition);
    }
}
