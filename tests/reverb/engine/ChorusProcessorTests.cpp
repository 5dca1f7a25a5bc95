#include "reverb/engine/ChorusProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace
{
// Delay (ms) of a 100 Hz sine through the chorus, per 10 ms window, measured by
// the phase of the window's correlation with the input.
struct DelayTrace
{
    std::vector<double> left, right;
};

DelayTrace traceDelay (double rate, float depth, float lfoHz, double seconds)
{
    hvk::ChorusProcessor chorus;
    chorus.setParameters (lfoHz, depth);
    chorus.prepare (480, 2, rate);
    chorus.setParameters (lfoHz, depth);
    chorus.bandSplit.setBands (0, true, 10.0f, 20000.0f);
    chorus.bandSplit.clear();
    const double f = rate / std::round (rate / 100.0); // a whole number of samples per period
    const int block = 480, total = (int) (seconds * rate) / block * block;
    const auto length = (std::size_t) total;
    std::vector<float> in (length), l (length), r (length);
    for (std::size_t i = 0; i < length; ++i)
        in[i] = l[i] = r[i] = (float) std::sin (2 * M_PI * f * (double) i / rate);
    for (int p = 0; p + block <= total; p += block)
    {
        const hvk::ChannelSpan spans[2] = { { l.data() + p, block }, { r.data() + p, block } };
        chorus.process (spans);
    }
    DelayTrace t;
    const int win = (int) std::round (rate / f); // one period
    for (int p = (int) rate; p + win <= total; p += win)
    {
        auto phaseOf = [&] (const std::vector<float>& y)
        {
            double c = 0, s = 0;
            for (int i = p; i < p + win; ++i)
            {
                c += y[(std::size_t) i] * std::cos (2 * M_PI * f * i / rate);
                s += y[(std::size_t) i] * std::sin (2 * M_PI * f * i / rate);
            }
            return std::atan2 (-c, s); // phase lag: 0 for the undelayed input sine
        };
        t.left.push_back (phaseOf (l) / (2 * M_PI * f) * 1000.0);
        t.right.push_back (phaseOf (r) / (2 * M_PI * f) * 1000.0);
    }
    return t;
}
// Difference of two measured delays, unwrapped into one 10 ms period.
double relative (double d, double base)
{
    return std::remainder (d - base, 10.0);
}
} // namespace

TEST (ChorusProcessor, DelaySweepsBetweenItsLimits)
{
    // The band split's own phase at 100 Hz is measured with depth 0 (3.5 ms).
    const auto still = traceDelay (48000.0, 0.0f, 0.5f, 3.0);
    const double base = still.left.back();
    for (double d : still.left)
        EXPECT_NEAR (relative (d, base), 0.0, 0.02);

    const auto swept = traceDelay (48000.0, 1.0f, 0.5f, 4.0);
    double lo = 1e9, hi = -1e9;
    for (size_t i = 0; i < swept.left.size(); ++i)
    {
        const double dl = 3.5 + relative (swept.left[i], base), dr = 3.5 + relative (swept.right[i], base);
        lo = std::min (lo, dl);
        hi = std::max (hi, dl);
        // The two channels move in opposite directions around 3.5 ms.
        EXPECT_NEAR (dl + dr, 7.0, 0.1);
    }
    EXPECT_NEAR (lo, 0.1, 0.15);
    EXPECT_NEAR (hi, 6.9, 0.15);
}

TEST (ChorusProcessor, LowRatesNeverGoBelowTheInterpolatorReach)
{
    // At 11025 Hz 0.1 ms is about 1.1 samples: the line holds at its shortest safe delay.
    const auto swept = traceDelay (11025.0, 1.0f, 0.5f, 4.0);
    const auto still = traceDelay (11025.0, 0.0f, 0.5f, 2.0);
    const double base = still.left.back();
    double lo = 1e9;
    for (double d : swept.left)
        lo = std::min (lo, 3.5 + relative (d, base));
    EXPECT_GT (lo, hvk::ThiranDelayLine::minimumDelay / 11.025 - 0.05);
}

TEST (ChorusProcessor, PrepareSizesAndRamp)
{
    hvk::ChorusProcessor chorus;
    chorus.prepare (512, 2, 48000.0);
    EXPECT_EQ (chorus.depthRampLength, 2400.0f);
    EXPECT_EQ (chorus.left.getRingSize(), 512);
    chorus.setParameters (2.0f, 0.8f);
    std::vector<float> l (3000, 0.0f), r (3000, 0.0f);
    const hvk::ChannelSpan spans[2] = { { l.data(), 3000 }, { r.data(), 3000 } };
    chorus.process (spans);
    // The depth glide ends inside the block, exactly on its target.
    EXPECT_EQ (chorus.depthCurrent, 0.8f);
    EXPECT_NEAR (chorus.amplitude, 0.8f * 3.4f * 48.0f, 1e-3);
}

TEST (ChorusProcessor, ASineComesThroughWithoutATickOncePerCycle)
{
    // A sine at w obeys y[n] = 2 cos(w) y[n-1] - y[n-2]. The moving delay bends
    // that by about 1e-4 and the interpolator's hand-over between integer taps
    // by about 2e-3; a jump of the delay by 2 samples (the LFO not meeting
    // itself where its argument wraps) breaks it by 3e-2 at one sample.
    const double rate = 48000.0, f = 500.0, w = 2 * M_PI * f / rate;
    const size_t block = 480, total = 100 * block, from = (size_t) (0.2 * rate);
    for (const float lfoHz : { 3.0f, 11.0f })
    {
        hvk::ChorusProcessor chorus;
        chorus.setParameters (lfoHz, 0.5f);
        chorus.prepare ((int) block, 2, rate);
        chorus.bandSplit.setBands (0, true, 10.0f, 20000.0f);
        chorus.bandSplit.clear();
        std::vector<float> l (total), r (total);
        for (size_t i = 0; i < total; ++i)
            l[i] = r[i] = (float) (0.5 * std::sin (w * (double) i));
        for (size_t p = 0; p < total; p += block)
        {
            const hvk::ChannelSpan spans[2] = { { l.data() + p, (int) block }, { r.data() + p, (int) block } };
            chorus.process (spans);
        }
        for (const auto* y : { &l, &r })
        {
            double worst = 0.0;
            for (size_t i = from; i < total; ++i)
                worst = std::max (worst, std::abs ((*y)[i] - 2 * std::cos (w) * (*y)[i - 1] + (*y)[i - 2]));
            EXPECT_LT (worst, 5e-3) << lfoHz << " Hz";
        }
    }
}

// The block size leaves no trace: one sample at a time (the modulation and
// the lines' taps one by one) gives the bits of long and uneven blocks (the
// same worked four at a time), through depth and rate changes that glide.
TEST (ChorusProcessor, BlocksGiveTheBitsOfOneSampleAtATime)
{
    std::vector<float> x[2] = { std::vector<float> (30000), std::vector<float> (30000) };
    for (std::size_t i = 0; i < x[0].size(); ++i)
    {
        x[0][i] = (float) std::sin (0.0131 * (double) i) * 0.7f;
        x[1][i] = (float) std::sin (0.0273 * (double) i + 1.0) * 0.5f;
    }
    auto run = [&] (std::initializer_list<int> blocks)
    {
        hvk::ChorusProcessor chorus;
        chorus.prepare (512, 2, 48000.0);
        chorus.setParameters (1.5f, 0.5f);
        std::vector<float> y[2] = { x[0], x[1] };
        std::size_t pos = 0;
        for (int b = 0; pos < y[0].size(); ++b)
        {
            // A block ends where the parameters change.
            const std::size_t end = pos < 12000 ? 12000 : y[0].size();
            const int n = (int) std::min<std::size_t> ((std::size_t) * (blocks.begin() + b % (int) blocks.size()), end - pos);
            if (pos == 12000)
                chorus.setParameters (4.0f, 0.9f);
            const hvk::ChannelSpan spans[2] = { { y[0].data() + pos, n }, { y[1].data() + pos, n } };
            chorus.process (spans);
            pos += (std::size_t) n;
        }
        return std::vector<std::vector<float>> { y[0], y[1] };
    };
    const auto one = run ({ 1 });
    for (const auto& blocks : { std::initializer_list<int> { 512 }, std::initializer_list<int> { 37, 300, 5, 512, 64 } })
    {
        const auto y = run (blocks);
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < x[0].size(); ++i)
                ASSERT_EQ (y[(std::size_t) c][i], one[(std::size_t) c][i]) << c << " at " << i;
    }
}
