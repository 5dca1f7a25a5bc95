#include "reverb/engine/ThiranDelayLine.h"
#include "SignalTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

TEST (ThiranDelayLine, FastSineTracksSine)
{
    for (float x = -10.0f; x <= 10.0f; x += 0.001f)
        ASSERT_NEAR (hvk::fastSine (x), std::sin (x), 0.0025) << x; // a cheap LFO shape
}

TEST (ThiranDelayLine, FastSineIsContinuousWhereItsArgumentWraps)
{
    // The reduced argument jumps from +pi to -pi at odd multiples of pi: no
    // step there beyond the slope of the sine itself.
    const float h = 1.0e-4f;
    for (int k = -3; k <= 3; k += 2)
    {
        const float at = (float) k * 3.14159265f;
        for (float x = at - 0.01f; x < at + 0.01f; x += h)
            ASSERT_LT (std::abs (hvk::fastSine (x + h) - hvk::fastSine (x)), 2.0f * h) << x;
    }
    EXPECT_NEAR (hvk::fastSine (3.14159265f), 0.0f, 1.0e-6f);
    EXPECT_NEAR (hvk::fastSine (-3.14159265f), 0.0f, 1.0e-6f);
}

TEST (ThiranDelayLine, IntegerDelayIsPure)
{
    for (float d : { 3.0f, 5.0f, 17.0f, 40.0f })
    {
        hvk::ThiranDelayLine line;
        line.setDelay (20.0f, 30.0f);
        std::vector<float> out;
        for (int i = 0; i < 64; ++i)
            out.push_back (line.processSample (i == 0 ? 1.0f : 0.0f, d));
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ (out[(size_t) i], i == (int) d ? 1.0f : 0.0f) << d << " " << i;
    }
}

TEST (ThiranDelayLine, FractionalDelayAtLowFrequencies)
{
    // A slow sine comes out shifted by the requested delay.
    const double f = 0.005;
    for (float d : { 3.3f, 4.5f, 7.25f, 10.618f, 12.9f })
    {
        hvk::ThiranDelayLine line;
        line.setDelay (8.0f, 8.0f);
        double err = 0;
        for (int i = 0; i < 3000; ++i)
        {
            const float y = line.processSample ((float) std::sin (2 * M_PI * f * i), d);
            if (i > 1000)
                err = std::max (err, std::fabs (y - std::sin (2 * M_PI * f * ((float) i - d))));
        }
        EXPECT_LT (err, 2e-3) << d;
    }
}

TEST (ThiranDelayLine, ShortDelaysAreClampedToWrittenSamples)
{
    // At low rates the chorus can ask for less than the interpolator reaches;
    // the line then behaves as at its shortest safe delay.
    hvk::ThiranDelayLine a, b;
    a.setDelay (2.0f, 2.0f);
    b.setDelay (2.0f, 2.0f);
    ASSERT_EQ (a.getRingSize(), 32);
    for (int i = 0; i < 200; ++i)
    {
        const float x = (float) std::sin (0.37 * i) + (i == 5 ? 3.0f : 0.0f);
        ASSERT_EQ (a.processSample (x, 0.4f), b.processSample (x, hvk::ThiranDelayLine::minimumDelay));
    }
    // Causal: an impulse shows nothing before it arrives, and the response of
    // a ring-sized wrap never reappears.
    hvk::ThiranDelayLine c;
    c.setDelay (2.0f, 2.0f);
    std::vector<float> y;
    for (int i = 0; i < 96; ++i)
        y.push_back (c.processSample (i == 10 ? 1.0f : 0.0f, 0.3f));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (y[(size_t) i], 0.0f);
    double late = 0;
    for (int i = 60; i < 96; ++i)
        late = std::max (late, (double) std::fabs (y[(size_t) i]));
    EXPECT_LT (late, 1e-3);
}

// Two lines side by side give each line's own bits: delays swept in opposite
// directions past both clamps, in blocks shorter and longer than a working
// chunk, rings of different sizes.
TEST (ThiranDelayLine, PairGivesTheBitsOfEachLine)
{
    const auto input = testutil::noise (6000, 9u, 1.0f);
    for (int block : { 1, 63, 64, 200, 1024 })
    {
        hvk::ThiranDelayLine pair[2], single[2];
        for (auto* lines : { pair, single })
        {
            lines[0].setDelay (168.0f, 165.6f);
            lines[1].setDelay (40.0f, 30.0f);
        }
        std::vector<float> x[2] = { input, std::vector<float> (input.rbegin(), input.rend()) };
        std::vector<float> d[2] = { std::vector<float> (input.size()), std::vector<float> (input.size()) };
        for (std::size_t i = 0; i < input.size(); ++i)
        {
            const float m = 400.0f * std::sin (0.003f * (float) i);
            d[0][i] = 168.0f + m + 0.37f;
            d[1][i] = 40.0f - 0.2f * m;
        }
        std::vector<float> y[2] = { x[0], x[1] };
        for (std::size_t start = 0; start < input.size(); start += (std::size_t) block)
        {
            const int n = (int) std::min ((std::size_t) block, input.size() - start);
            hvk::ThiranDelayLine::processPair (pair[0], pair[1], y[0].data() + start, y[1].data() + start,
                                               d[0].data() + start, d[1].data() + start, n);
        }
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < input.size(); ++i)
                ASSERT_EQ (y[c][i], single[c].processSample (x[c][i], d[c][i])) << "block " << block << " line " << c << " at " << i;
    }
}

// Lines of several ring sizes side by side in lanes, more than one call's
// worth of them, with delays that sweep past both clamps: each line gives
// the bits it gives alone, and keeps its memory from call to call.
TEST (ThiranDelayLine, LanesGiveTheBitsOfEachLine)
{
    constexpr int count = 19;
    const auto input = testutil::noise (3000, 11u, 1.0f);
    for (int block : { 1, 31, 33, 256 })
    {
        hvk::ThiranDelayLine lanes[count], single[count];
        std::vector<float> x[count], d[count], y[count];
        for (int l = 0; l < count; ++l)
        {
            const float base = 4.0f + 9.5f * (float) l;
            lanes[l].setDelay (base, 0.5f * base);
            single[l].setDelay (base, 0.5f * base);
            x[l].resize (input.size());
            d[l].resize (input.size());
            for (std::size_t i = 0; i < input.size(); ++i)
            {
                x[l][i] = input[(i + 97 * (std::size_t) l) % input.size()];
                d[l][i] = base + 1.7f * base * std::sin (0.004f * (float) i + (float) l);
            }
            y[l] = std::vector<float> (input.size(), 0.0f);
        }
        hvk::ThiranDelayLine* lines[count];
        const float* in[count];
        float* out[count];
        const float* delays[count];
        for (std::size_t start = 0; start < input.size(); start += (std::size_t) block)
        {
            const int n = (int) std::min ((std::size_t) block, input.size() - start);
            for (int l = 0; l < count; ++l)
            {
                lines[l] = &lanes[l];
                in[l] = x[l].data() + start;
                out[l] = y[l].data() + start;
                delays[l] = d[l].data() + start;
            }
            hvk::ThiranDelayLine::processLanes (lines, in, out, delays, count, n);
        }
        for (int l = 0; l < count; ++l)
            for (std::size_t i = 0; i < input.size(); ++i)
                ASSERT_EQ (y[l][i], single[l].processSample (x[l][i], d[l][i])) << "block " << block << " line " << l << " at " << i;
    }
}
