/*
 * Checks a three-band split that works on channel spans: splitOuterBands puts the low and high
 * bands into buffers, and recombine sums the bands back into the span. A split that processes
 * audio is prepared first, then given its delay and edges with setBands, then called with this
 * pair once per block. The tests cover the flat sum, the delay on the outer bands, exact silence
 * after a sound, and the reuse of another split's filter design.
 */
#include "reverb/engine/EffectBandSplit.h"
#include "SignalTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Runs a sine through split + recombine with no effect between and returns
// the output/input rms ratio after settling.
double passThroughGain (hvk::EffectBandSplit& split, double f, int block)
{
    std::vector<float> l ((std::size_t) block), r ((std::size_t) block);
    double inSum = 0, outSum = 0;
    int t = 0;
    for (int b = 0; b < 96000 / block; ++b)
    {
        for (std::size_t i = 0; i < l.size(); ++i, ++t)
            l[i] = r[i] = (float) std::sin (2 * M_PI * f * t);
        const hvk::ChannelSpan spans[2] = { { l.data(), block }, { r.data(), block } };
        // The spans point into l and r, which are overwritten in place, so the input level has to
        // be measured first.
        const double in = testutil::rms (l.data(), l.size());
        split.splitOuterBands (spans, 2);
        split.recombine (spans, 2);
        // Counts only blocks that end past sample 48000, which gives the filters one second at
        // 48000 Hz to settle.
        if (t > 48000)
        {
            inSum += in * in;
            // Both channels get the same input, so the product of their levels matches in * in
            // when both come through. A silent channel would pull it to 0.
            outSum += testutil::rms (r.data(), r.size()) * testutil::rms (l.data(), l.size());
        }
    }
    return std::sqrt (outSum / inSum);
}
} // namespace

TEST (EffectBandSplit, BandsSumFlatWithoutEffect)
{
    // Includes equal edges and a low edge above the high one; the sum has to stay flat for those
    // too.
    const float edges[][2] = { { 100.0f, 1000.0f }, { 20.0f, 20000.0f }, { 800.0f, 800.0f }, { 5000.0f, 300.0f } };
    for (const auto& e : edges)
    {
        hvk::EffectBandSplit split;
        split.prepare (256, 48000.0);
        split.setBands (0, false, e[0], e[1]);
        split.clear();
        for (double f : { 30.0 / 48000, 300.0 / 48000, 900.0 / 48000, 4000.0 / 48000, 15000.0 / 48000 })
            EXPECT_NEAR (passThroughGain (split, f, 256), 1.0, 2e-3) << e[0] << "-" << e[1] << " at " << f * 48000;
    }
}

TEST (EffectBandSplit, OuterBandsAreDelayedInputAfterPreroll)
{
    hvk::EffectBandSplit split, reference;
    split.prepare (64, 48000.0);
    reference.prepare (64, 48000.0);
    // split delays by 25 samples itself, while reference has no delay and is fed an input shifted
    // by hand. Their outer bands must therefore agree.
    split.setBands (25, true, 200.0f, 4000.0f);
    reference.setBands (0, true, 200.0f, 4000.0f);
    split.clear();
    reference.clear();
    // The input mixes tones at about 382 Hz and 14.5 kHz; the second lies above the 4000 Hz edge
    // and so feeds the high band.
    std::vector<float> x (64 * 20);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin (0.05 * (double) i) + 0.3f * (float) std::sin (1.9 * (double) i);
    std::vector<float> delayed (x.size(), 0.0f);
    // Sample 25 receives x[0], and the samples before it stay 0. The shifted copy is made before
    // the loop, ahead of any processing of x.
    for (size_t i = 25; i < x.size(); ++i)
        delayed[i] = x[i - 25];
    for (size_t b = 0; b < x.size() / 64; ++b)
    {
        const hvk::ChannelSpan a { x.data() + b * 64, 64 };
        const hvk::ChannelSpan d { delayed.data() + b * 64, 64 };
        split.splitOuterBands (&a, 1);
        reference.splitOuterBands (&d, 1);
        for (int i = 0; i < 64; ++i)
        {
            // During the first 25 samples the delay line has nothing to give yet, and the output
            // must be exactly 0, not just close to it.
            if (b == 0 && i < 25)
            {
                EXPECT_EQ (split.buffers[0].data[i], 0.0f);
                EXPECT_EQ (split.buffers[2].data[i], 0.0f);
            }
            EXPECT_NEAR (split.buffers[0].data[i], reference.buffers[0].data[i], 1e-6);
            EXPECT_NEAR (split.buffers[2].data[i], reference.buffers[2].data[i], 1e-6);
        }
    }
    // A mono block leaves channel 1's delay line alone.
    EXPECT_EQ (split.delayB.writePos, 0);
    EXPECT_EQ (split.delayB.preroll, 25);
}

TEST (EffectBandSplit, UnchangedEdgesOnlyChangeTheDelay)
{
    hvk::EffectBandSplit split;
    split.prepare (64, 48000.0);
    split.setBands (25, false, 300.0f, 3000.0f);
    EXPECT_EQ (split.delayA.length, 25);
    // The edges equal those of the last call, so the filters can stay, but the new delay must
    // still reach the lines of both channels. Returning early on equal edges before setting the
    // delay would break this.
    split.setBands (7, false, 300.0f, 3000.0f);
    EXPECT_EQ (split.delay, 7);
    EXPECT_EQ (split.delayA.length, 7);
    EXPECT_EQ (split.delayB.length, 7);
    EXPECT_EQ (split.lowHz, 300.0f);
}

// After a sound, silence through the split comes out as exact zeros within a
// second, with every filter memory at zero: nothing rings on at 1e-18.
TEST (EffectBandSplit, SilenceAfterSoundReachesExactZeros)
{
    const float edges[][2] = { { 200.0f, 8000.0f }, { 20.0f, 20000.0f }, { 5000.0f, 300.0f } };
    for (const auto& e : edges)
    {
        hvk::EffectBandSplit split;
        split.prepare (64, 48000.0);
        split.setBands (25, false, e[0], e[1]);
        // 4800 samples of noise last 0.1 s in a run of 3 s. The limit of 48000 counts from the
        // start, so the output has about 0.9 s to die out.
        const auto x = testutil::noise (4800, 3u, 0.5f);
        std::vector<float> l (64), r (64);
        int lastNonZero = -1;
        for (int b = 0; b < 3 * 48000 / 64; ++b)
        {
            for (int i = 0; i < 64; ++i)
            {
                const size_t k = (size_t) (b * 64 + i);
                l[(size_t) i] = k < x.size() ? x[k] : 0.0f;
                r[(size_t) i] = k < x.size() ? -x[k] : 0.0f;
            }
            const hvk::ChannelSpan spans[2] = { { l.data(), 64 }, { r.data(), 64 } };
            split.splitOuterBands (spans, 2);
            split.recombine (spans, 2);
            // recombine has written its output back to l and r. Comparing with 0 directly catches
            // even values far too small to hear.
            for (int i = 0; i < 64; ++i)
                if (l[(size_t) i] != 0.0f || r[(size_t) i] != 0.0f)
                    lastNonZero = b * 64 + i;
        }
        EXPECT_LT (lastNonZero, 48000) << e[0] << "-" << e[1];
        // Zero output could still hide a filter memory that has not decayed, so the three banks
        // are asked directly, for two channels.
        EXPECT_TRUE (split.lowBand.isAtRest (2) && split.midBand.isAtRest (2) && split.highBand.isAtRest (2));
    }
}

// A split given a split that may hold the design for its edges gives the bits
// of one that designs its own: taken only from a split designed for the same
// edges at the same rate.
TEST (EffectBandSplit, ADesignTakenFromALikeSplitGivesTheSameBits)
{
    hvk::EffectBandSplit own, taking, like, otherRate, undesigned;
    // own designs its filters itself, and taking may use a donor. like processes no audio and only
    // holds a design to take.
    for (auto* s : { &own, &taking, &like })
        s->prepare (64, 48000.0);
    otherRate.prepare (64, 44100.0);
    // The rate equals that of taking, so a test of the rate alone would accept this donor.
    undesigned.sampleRate = 48000.0; // its edges' banks were never designed
    // The last column of steps is an index here: 0 is like, 1 is otherRate, 2 is undesigned.
    const hvk::EffectBandSplit* donors[] = { &like, &otherRate, &undesigned };
    // low, high, the like split's low edge, the split to take from
    const float steps[][4] = { { 300.0f, 3000.0f, 300.0f, 0 }, { 300.0f, 4000.0f, 200.0f, 0 }, { 300.0f, 4000.0f, 300.0f, 0 }, { 100.0f, 1000.0f, 100.0f, 2 }, { 500.0f, 2000.0f, 500.0f, 1 }, { 600.0f, 2000.0f, 600.0f, 0 } };
    auto xl = testutil::noise (64 * 40, 11), xr = testutil::noise (64 * 40, 12);
    auto yl = xl, yr = xr;
    for (int b = 0; b < 40; ++b)
    {
        if (b % 3 == 0)
        {
            // The edges change every 3 blocks, so the six steps run twice and begin a third time.
            // In the second step like has a low edge of 200 where 300 is wanted, so its design
            // does not fit. In the fifth the edges agree, but the donor is set for 44100 Hz.
            const auto& st = steps[(std::size_t) (b / 3) % std::size (steps)];
            like.setBands (0, false, st[2], st[1]);
            otherRate.setBands (0, false, st[0], st[1]);
            own.setBands (25, false, st[0], st[1]);
            // Comes after the calls on like and otherRate, because the donor must already hold its
            // design for this step.
            taking.setBands (25, false, st[0], st[1], donors[(int) st[3]]);
        }
        const hvk::ChannelSpan a[2] = { { xl.data() + 64 * b, 64 }, { xr.data() + 64 * b, 64 } };
        const hvk::ChannelSpan c[2] = { { yl.data() + 64 * b, 64 }, { yr.data() + 64 * b, 64 } };
        own.splitOuterBands (a, 2);
        own.recombine (a, 2);
        taking.splitOuterBands (c, 2);
        taking.recombine (c, 2);
    }
    // Both pairs began as copies of the same noise and were processed in place. Equality is exact,
    // so a design for the wrong edges or rate at any step would show up here.
    for (std::size_t i = 0; i < xl.size(); ++i)
    {
        ASSERT_EQ (xl[i], yl[i]) << i;
        ASSERT_EQ (xr[i], yr[i]) << i;
    }
}
