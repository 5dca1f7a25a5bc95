/*
 * Checks the kernel that runs many recursive allpass lines side by side against a scalar reference
 * that runs one line at a time. Samples, deltas and outputs are interleaved by lane, and each lane
 * carries its last three outputs from call to call. The reference fills the expected output first,
 * because the kernel then updates the shared history in place.
 */
#include "VectorTestBuilds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace hvvl
{
namespace
{

class ThiranLanes : public test::PerBuild
{
};

// One line alone, sample by sample, as a delay line works it out.
void referenceLine (const std::vector<float>& taps, const std::vector<double>& deltas, std::size_t lanes,
                    std::size_t lane, std::size_t n, double history[3], std::vector<double>& out)
{
    double& y1 = history[0];
    double& y2 = history[1];
    double& y3 = history[2];
    for (std::size_t k = 0; k < n; ++k)
    {
        // The products below are formed in a fixed order, as the comparison is bit for bit and
        // regrouping them could change the last bit. At d = 4, d4 is 0, so c1 to c3 vanish and the
        // output is simply s(0).
        const double d = deltas[k * lanes + lane];
        const double d4 = d - 4.0, d3 = d - 3.0, d2 = d - 2.0;
        const double p1 = d + 1.0, p2 = d + 2.0, p3 = d + 3.0;
        const double c1 = -4.0 * d4 / p1;
        const double c2 = 6.0 * d4 * d3 / (p1 * p2);
        const double c3 = -4.0 * d4 * d3 * d2 / (p1 * p2 * p3);
        auto s = [&] (std::size_t j)
        {
            // Each lane has four taps in a row within a sample. With 3 lanes, sample 2 of lane 1
            // starts at 4 · (2 · 3 + 1) = 28.
            return (double) taps[4 * (k * lanes + lane) + j];
        };
        const double y = s (0) + c1 * (s (1) - y1) + c2 * (s (2) - y2) + c3 * (s (3) - y3);
        // Oldest first, or y1 would be overwritten before it moved on.
        y3 = y2;
        y2 = y1;
        y1 = y;
        out[k * lanes + lane] = y;
    }
}

// Every count of lanes (whole vectors, several interleaved, and what is left
// at each width), cut into calls of several lengths: each lane gives the bits
// of its line alone, and its memory carries over between calls.
TEST_P (ThiranLanes, EveryLaneGivesItsLineAloneBitForBit)
{
    std::mt19937 rng (41);
    std::uniform_real_distribution<double> signal (-1.0, 1.0);
    // The fractions a delay line hands over: δ = 4 − f with f in (−0.618, 0.382].
    std::uniform_real_distribution<double> delta (3.618034, 4.618034);
    for (std::size_t lanes : { 1u, 2u, 3u, 4u, 5u, 8u, 13u, 16u, 17u, 33u, 40u })
        for (std::size_t cut : { 1u, 7u, 64u })
        {
            constexpr std::size_t n = 150;
            std::vector<float> taps (4 * n * lanes);
            std::vector<double> deltas (n * lanes);
            for (auto& t : taps)
                t = (float) signal (rng);
            // The fraction passes through float before it is taken from 4, so the deltas carry a
            // float fraction's rounding.
            for (auto& d : deltas)
                d = 4.0 - (double) (float) (4.0 - delta (rng));
            std::vector<double> history (3 * lanes);
            for (auto& h : history)
                h = signal (rng);

            std::vector<double> expected (n * lanes);
            for (std::size_t l = 0; l < lanes; ++l)
            {
                // History is stored by age, one row of lanes each: the latest output first, the
                // third latest last.
                double h[3] = { history[l], history[lanes + l], history[2 * lanes + l] };
                referenceLine (taps, deltas, lanes, l, n, h, expected);
            }

            std::vector<double> out (n * lanes, 99.0);
            // The last call takes what is left: 150 samples cut by 64 run as 64, 64 and 22.
            for (std::size_t from = 0; from < n; from += cut)
                GetParam().basic->thiranAllpassLanesDouble (taps.data() + 4 * from * lanes, deltas.data() + from * lanes,
                                                            history.data(), out.data() + from * lanes, lanes,
                                                            std::min (cut, n - from));
            for (std::size_t i = 0; i < n * lanes; ++i)
                ASSERT_TRUE (test::sameBits (out[i], expected[i])) << lanes << " lanes, cut " << cut << ", at " << i;
            for (std::size_t l = 0; l < lanes; ++l)
            {
                EXPECT_TRUE (test::sameBits (history[l], expected[(n - 1) * lanes + l]));
                EXPECT_TRUE (test::sameBits (history[lanes + l], expected[(n - 2) * lanes + l]));
                EXPECT_TRUE (test::sameBits (history[2 * lanes + l], expected[(n - 3) * lanes + l]));
            }
        }
}

INSTANTIATE_TEST_SUITE_P (Builds, ThiranLanes, testing::ValuesIn (test::allBuilds()), test::buildName);

} // namespace
} // namespace hvvl
