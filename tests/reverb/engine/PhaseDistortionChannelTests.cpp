#include "reverb/engine/EffectScratch.h"
#include "reverb/engine/ModulationSeed.h"
#include "reverb/engine/PhaseDistortionChannel.h"
#include "SignalTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
struct PhaseDistortion : ::testing::Test
{
    void SetUp() override { hvk::setModulationSeedOverride (42); }
    void TearDown() override { hvk::clearModulationSeedOverride(); }
    void stereoAgainstEachChannelAlone (bool shared);
};
} // namespace

TEST_F (PhaseDistortion, AmountZeroIsBitExact)
{
    hvk::PhaseDistortionChannel p;
    p.prepare (256, 48000.0);
    p.setParameters (0.0f, 200.0f, 5000.0f);
    auto x = testutil::gaussianNoise (256, 1, 0.3f), y = x;
    p.process (y.data(), 256);
    EXPECT_EQ (x, y);
}

TEST_F (PhaseDistortion, KeepsPowerAndScramblesTheMiddleBand)
{
    hvk::PhaseDistortionChannel p;
    p.prepare (256, 48000.0);
    p.setParameters (1.0f, 20.0f, 20000.0f);
    EXPECT_EQ (p.dryWeight, 0.0f);
    EXPECT_EQ (p.decorrelator.tapSpacing, 32);
    const auto x = testutil::gaussianNoise (48000, 2, 0.3f);
    auto y = x;
    for (size_t b = 0; b + 256 <= y.size(); b += 256)
        p.process (y.data() + b, 256);
    const size_t skip = 4800;
    const double in = testutil::rms (x.data() + skip, x.size() - skip);
    const double out = testutil::rms (y.data() + skip, y.size() - skip);
    EXPECT_NEAR (out / in, 1.0, 0.12); // crossover overlaps lose a little power
    // Little of the input is left in place at any small lag.
    double best = 0;
    for (int lag = 0; lag < 8; ++lag)
    {
        double c = 0;
        for (size_t i = skip; i < x.size(); ++i)
            c += (double) y[i] * x[i - (size_t) lag];
        best = std::max (best, std::fabs (c) / ((double) (x.size() - skip) * in * out));
    }
    EXPECT_LT (best, 0.5);
}

TEST_F (PhaseDistortion, OuterBandsPassUnscrambled)
{
    // A 60 Hz tone lies below a 2-4 kHz band: it leaves at its own level and shape.
    hvk::PhaseDistortionChannel p;
    p.prepare (128, 48000.0);
    p.setParameters (1.0f, 2000.0f, 4000.0f);
    std::vector<float> y (48000);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = (float) std::sin (2 * M_PI * 60.0 / 48000 * (double) i);
    for (size_t b = 0; b + 128 <= y.size(); b += 128)
        p.process (y.data() + b, 128);
    EXPECT_NEAR (testutil::rms (y.data() + 24000, 24000), std::sqrt (0.5), 0.01);
    const double spur = std::abs (testutil::dftBin (std::vector<float> (y.begin() + 24000, y.end()), 24000 * 3000.0 / 48000));
    const double tone = std::abs (testutil::dftBin (std::vector<float> (y.begin() + 24000, y.end()), 24000 * 60.0 / 48000));
    EXPECT_LT (spur / tone, 1e-3);
}

// Both channels at once give the bits of each alone: through band and amount
// changes (the filters glide), uneven blocks, silence in both channels and
// in one (the banks' shortcuts are each channel's own). With arrays of their
// own, and with the one set of work arrays an engine's slots share.
TEST_F (PhaseDistortion, StereoGivesTheBitsOfEachChannelAlone)
{
    for (const bool shared : { false, true })
    {
        SCOPED_TRACE (shared ? "shared work arrays" : "arrays of their own");
        stereoAgainstEachChannelAlone (shared);
    }
}

void PhaseDistortion::stereoAgainstEachChannelAlone (bool shared)
{
    hvk::EffectScratch scratch;
    ASSERT_TRUE (scratch.prepare (512));
    hvk::setModulationSeedOverride (42);
    hvk::PhaseDistortionChannel together[2];
    hvk::setModulationSeedOverride (42);
    hvk::PhaseDistortionChannel alone[2];
    for (auto* pair : { &together, &alone })
        for (auto& p : *pair)
        {
            p.prepare (512, 48000.0, shared ? &scratch : nullptr);
            p.setParameters (0.6f, 200.0f, 8000.0f);
        }
    std::vector<float> x[2] = { testutil::gaussianNoise (48000, 5u, 0.3f), testutil::gaussianNoise (48000, 6u, 0.3f) };
    std::fill (x[0].begin() + 20000, x[0].begin() + 30000, 0.0f);
    std::fill (x[1].begin() + 25000, x[1].begin() + 40000, 0.0f);
    std::vector<float> y[2] = { x[0], x[1] }, z[2] = { x[0], x[1] };
    const int blocks[] = { 512, 7, 300, 64, 1, 511, 33 };
    std::size_t pos = 0;
    for (int b = 0; pos < x[0].size(); ++b)
    {
        const int n = (int) std::min<std::size_t> ((std::size_t) blocks[b % 7], x[0].size() - pos);
        if (b % 11 == 5) // new band edges and amount
            for (auto* pair : { &together, &alone })
                for (auto& p : *pair)
                    p.setParameters (b % 2 == 0 ? 0.3f : 0.9f, 150.0f + (float) b, 6000.0f - 10.0f * (float) b);
        hvk::PhaseDistortionChannel::processStereo (together, y[0].data() + pos, y[1].data() + pos, n);
        for (int c = 0; c < 2; ++c)
            alone[c].process (z[c].data() + pos, n);
        pos += (std::size_t) n;
    }
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < x[c].size(); ++i)
            ASSERT_EQ (y[c][i], z[c][i]) << c << " " << i;
}

// A channel given a channel whose bands may already be designed for its edges
// gives the bits of one that designs its own: the design is taken only where
// the edges (and the rate) agree, and a repeat of its own edges restarts the
// glide as a new design of them does.
TEST_F (PhaseDistortion, BandsTakenFromALikeChannelGiveTheBitsOfTheirOwnDesign)
{
    hvk::setModulationSeedOverride (42);
    hvk::PhaseDistortionChannel own;
    hvk::setModulationSeedOverride (42);
    hvk::PhaseDistortionChannel taking;
    hvk::PhaseDistortionChannel like, otherRate;
    for (auto* p : { &own, &taking, &like })
        p->prepare (64, 48000.0);
    otherRate.prepare (64, 44100.0);
    // (low edge, high edge, what the like channel was set to: the same, other edges, nothing)
    struct Step
    {
        float low, high;
        int likeSet;
    };
    const Step steps[] = { { 200.0f, 8000.0f, 0 }, { 200.0f, 8000.0f, 0 }, { 300.0f, 8000.0f, 1 }, { 300.0f, 8000.0f, 2 }, { 250.0f, 6000.0f, 0 }, { 250.0f, 6000.0f, 1 }, { 400.0f, 7000.0f, 2 }, { 400.0f, 7000.0f, 0 } };
    auto x = testutil::gaussianNoise (64 * 40, 9u, 0.3f), y = x;
    for (int b = 0; b < 40; ++b)
    {
        if (b % 2 == 0 || b == 5) // a step every other block, and one in the middle of a glide
        {
            const Step& st = steps[(std::size_t) (b / 2) % std::size (steps)];
            if (st.likeSet == 0)
                like.setParameters (0.5f, st.low, st.high);
            else if (st.likeSet == 1)
                like.setParameters (0.5f, st.low + 50.0f, st.high);
            otherRate.setParameters (0.5f, st.low, st.high);
            own.setParameters (0.7f, st.low, st.high);
            taking.setParameters (0.7f, st.low, st.high, b % 3 == 1 ? &otherRate : &like);
        }
        own.process (x.data() + 64 * b, 64);
        taking.process (y.data() + 64 * b, 64);
    }
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (x[i], y[i]) << i;
}
