/*
 * Runs the half-band resampling of each build in test::allBuilds() over many channels at once and
 * compares the results, bit for bit, with a scalar reference worked out here. The scalar all-pass
 * branch serves both directions: upsampling calls it directly, and downSample joins its two
 * outputs. A Channel owns one lane's signals and filter memories, so copying the channels gives
 * the reference the same starting point. The test goes up and down in one call first, then runs
 * the down path alone on the oversampled signal that the first part left in os, so the two parts
 * cannot be swapped.
 */
#include "VectorTestBuilds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace hvvl
{
namespace
{

class HalfbandLanes : public test::PerBuild
{
};

// Entries 0 to 2 belong to branch 0 and entries 3 to 5 to branch 1. The tested functions get this
// same array, so both sides work from identical doubles.
constexpr double coefficients[6] = { 0.0602973909571244, 0.412590720361056, 0.772715653742923,
                                     0.215971444560929, 0.604358626465836, 0.923886138653291 };

// One branch of three first-order all-pass sections, sample by sample:
// out = a·x + s, then s = x − a·out.
double branch (double* state, int b, double x)
{
    for (int s = 0; s < 3; ++s)
    {
        // Only the coefficient index uses b; state is indexed by s alone. A caller working branch
        // 1 must therefore pass state + 3 itself, or it would advance the memories of branch 0.
        const double a = coefficients[3 * b + s];
        const double y = a * x + state[s];
        // Needs the section's input, so x may take the output only afterwards. With a = 0.5, x = 1
        // and a zero memory, y is 0.5 and the new memory is 1 - 0.5 * 0.5 = 0.75.
        state[s] = x - a * y;
        x = y;
    }
    return x;
}

// A channel's pair (even, odd) down: branch 0 on the odd sample, branch 1 on the even.
float downSample (double* state, float even, float odd)
{
    const double b0 = branch (state, 0, (double) odd);
    const double b1 = branch (state + 3, 1, (double) even);
    // The branches are summed and halved in double and rounded to float once; rounding each branch
    // first could change the last bit, which the comparison would catch.
    return (float) (0.5 * (b0 + b1));
}

struct Channel
{
    // in and out hold one float per sample and os two: sample k has its pair at 2k and 2k + 1.
    std::vector<float> in, os, out;
    std::vector<double> up, down; // [branch][section]
};

// Every count of lanes (whole vectors, several side by side, and what is
// left at each width; more than one pass of lanes), cut into calls of
// several lengths: each lane gives the bits of its channel worked alone,
// sample by sample, and its memories carry over from call to call.
TEST_P (HalfbandLanes, EveryLaneGivesItsChannelAloneBitForBit)
{
    // The generator is seeded inside the test, so each build gets the same inputs and a failure
    // can be repeated.
    std::mt19937 rng (25);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    std::uniform_real_distribution<double> memory (-0.5, 0.5);
    // Not a multiple of 7, 33 or 64, so those cuts end in a shorter call: cut 64 gives calls of
    // 64, 64 and 22 samples.
    constexpr std::size_t n = 150;
    for (std::size_t lanes : { 1u, 2u, 3u, 4u, 5u, 8u, 13u, 16u, 17u, 33u })
        for (std::size_t cut : { 1u, 7u, 33u, 64u })
            for (const bool inPlace : { false, true })
            {
                SCOPED_TRACE (testing::Message() << lanes << " lanes, cut " << cut << (inPlace ? ", in place" : ""));
                std::vector<Channel> ch (lanes), ref;
                for (auto& c : ch)
                {
                    c.in.resize (n);
                    for (auto& x : c.in)
                        x = sample (rng);
                    c.os.assign (2 * n, 0.0f);
                    c.out.assign (n, 0.0f);
                    c.up.resize (6);
                    c.down.resize (6);
                    for (auto& m : c.up)
                        m = memory (rng);
                    for (auto& m : c.down)
                        m = memory (rng);
                }
                // Copied once inputs and memories are drawn and before the tested call changes
                // them. The copy owns its vectors, so the in-place runs cannot disturb the
                // reference.
                ref = ch;
                // Up then down through the matching pair.
                for (auto& c : ref)
                    for (std::size_t k = 0; k < n; ++k)
                    {
                        const double x = (double) c.in[k];
                        // Stored as float before downSample reads it back, so the down path starts
                        // from the rounded os values and not from the branch's doubles.
                        c.os[2 * k] = (float) branch (c.up.data(), 0, x);
                        c.os[2 * k + 1] = (float) branch (c.up.data() + 3, 1, x);
                        c.out[k] = downSample (c.down.data(), c.os[2 * k], c.os[2 * k + 1]);
                    }
                std::vector<double*> up (lanes), down (lanes);
                std::vector<const float*> in (lanes);
                std::vector<float*> os (lanes), out (lanes);
                for (std::size_t from = 0; from < n; from += cut)
                {
                    for (std::size_t l = 0; l < lanes; ++l)
                    {
                        // The memory pointers stay the same for each call, which is how state
                        // carries over from one cut to the next. Only the signal pointers advance,
                        // os by two floats per sample.
                        up[l] = ch[l].up.data();
                        down[l] = ch[l].down.data();
                        in[l] = ch[l].in.data() + from;
                        os[l] = ch[l].os.data() + 2 * from;
                        out[l] = (inPlace ? ch[l].in.data() : ch[l].out.data()) + from;
                    }
                    GetParam().basic->halfbandUpDownLanes (coefficients, up.data(), down.data(), in.data(), os.data(),
                                                           out.data(), lanes, std::min (cut, n - from));
                }
                for (std::size_t l = 0; l < lanes; ++l)
                {
                    // In place, the output has replaced the input, so it is read from in.
                    const auto& got = inPlace ? ch[l].in : ch[l].out;
                    for (std::size_t i = 0; i < 2 * n; ++i)
                        ASSERT_TRUE (test::sameBits (ch[l].os[i], ref[l].os[i])) << "lane " << l << ", os " << i;
                    for (std::size_t k = 0; k < n; ++k)
                        ASSERT_TRUE (test::sameBits (got[k], ref[l].out[k])) << "lane " << l << ", out " << k;
                    for (std::size_t i = 0; i < 6; ++i)
                    {
                        EXPECT_TRUE (test::sameBits (ch[l].up[i], ref[l].up[i])) << "lane " << l << ", up " << i;
                        EXPECT_TRUE (test::sameBits (ch[l].down[i], ref[l].down[i])) << "lane " << l << ", down " << i;
                    }
                }

                // Down alone, from the oversampled signal, as after the curve.
                for (std::size_t l = 0; l < lanes; ++l)
                    for (auto& m : ch[l].down)
                        m = memory (rng);
                // Only the down memories are new; os still holds the upsampled signal just checked
                // against the reference. After an in-place run in no longer holds the input, but
                // this part reads only os.
                ref = ch;
                for (auto& c : ref)
                    for (std::size_t k = 0; k < n; ++k)
                        c.out[k] = downSample (c.down.data(), c.os[2 * k], c.os[2 * k + 1]);
                for (std::size_t from = 0; from < n; from += cut)
                {
                    std::vector<const float*> osIn (lanes);
                    for (std::size_t l = 0; l < lanes; ++l)
                    {
                        down[l] = ch[l].down.data();
                        osIn[l] = ch[l].os.data() + 2 * from;
                        out[l] = ch[l].out.data() + from;
                    }
                    GetParam().basic->halfbandDownLanes (coefficients, down.data(), osIn.data(), out.data(), lanes,
                                                         std::min (cut, n - from));
                }
                for (std::size_t l = 0; l < lanes; ++l)
                {
                    for (std::size_t k = 0; k < n; ++k)
                        ASSERT_TRUE (test::sameBits (ch[l].out[k], ref[l].out[k])) << "lane " << l << ", down " << k;
                    for (std::size_t i = 0; i < 6; ++i)
                        EXPECT_TRUE (test::sameBits (ch[l].down[i], ref[l].down[i])) << "lane " << l << ", down " << i;
                }
            }
}

INSTANTIATE_TEST_SUITE_P (Builds, HalfbandLanes, testing::ValuesIn (test::allBuilds()), test::buildName);

} // namespace
} // namespace hvvl
