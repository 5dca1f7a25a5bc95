// The wide builds' twiddle evaluation against a scalar reference of its
// formula (bit for bit), against double precision, and in the tables built
// from it.

#include "FftBuildsUnderTest.h"
#include "FftReference.h"
#include "HalfTurnReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using fftref::halfTurnReference;
using fftref::sameBits;

using SinCos = void (*) (float, float*, float*);

// The evaluation and the plan builder of one build side by side, so that the function and the
// tables are checked for the same instruction set.
struct SinCosBuild
{
    fftbuilds::Build build;
    SinCos halfTurn;
    bool (*buildMixedRadix) (hvfft::MixedRadixPlan*, int32_t, int32_t, int32_t, int32_t);
    void (*freeMixedRadix) (hvfft::MixedRadixPlan*);
};

// The pairing goes by position: w[0] has to be the AVX2 build and w[1] the AVX-512 one, or a test
// would run under the wrong build's requirement.
std::vector<SinCosBuild> sinCosBuilds()
{
    const auto w = fftbuilds::wide();
    return { { w[0], hvfft::avx2::halfTurnSinCos, hvfft::avx2::buildMixedRadixPlan, hvfft::avx2::freeRealFftPlan },
             { w[1], hvfft::avx512::halfTurnSinCos, hvfft::avx512::buildMixedRadixPlan, hvfft::avx512::freeRealFftPlan } };
}

class HalfTurn : public ::testing::TestWithParam<SinCosBuild>
{
protected:
    // The tests call the build's functions through bare pointers, so the requirement is stated
    // before any test body runs.
    void SetUp() override { FFT_REQUIRE_BUILD (GetParam().build); }
};

// Comparing bits tells -0 from +0, which == would not. NaNs may differ in their payload, so two of
// them count as equal. A failed ASSERT leaves only this helper, and the calling loop goes on to
// its next angle.
void expectLikeReference (SinCos f, float t)
{
    float c, s, rc, rs;
    f (t, &c, &s);
    halfTurnReference (t, &rc, &rs);
    ASSERT_TRUE (sameBits (c, rc) || (std::isnan (c) && std::isnan (rc))) << t << ": " << c << " vs " << rc;
    ASSERT_TRUE (sameBits (s, rs) || (std::isnan (s) && std::isnan (rs))) << t << ": " << s << " vs " << rs;
}

TEST_P (HalfTurn, EqualsTheScalarFormulaBitForBit)
{
    const SinCos f = GetParam().halfTurn;
    // Every angle of the tables up to 4096 points, as the builders form them.
    for (int d = 1; d <= 4096; d *= 2)
        for (int q = 0; q < d; ++q)
            expectLikeReference (f, float (q) * -2.0f / float (d));
    // A fixed seed repeats the same angles on every run. The wide range makes the eighth-turn
    // count large, up to 400000, where the table angles stay within one turn.
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> turns (-2.0f, 2.0f), wide (-1.0e5f, 1.0e5f);
    for (int i = 0; i < 20000; ++i)
    {
        expectLikeReference (f, turns (rng));
        expectLikeReference (f, wide (rng));
    }
    // The cut to zero is a strict comparison, so 1.0e7 still goes through the formula and 1.5e7
    // does not.
    for (float t : { 0.0f, -0.0f, 0.25f, -0.75f, 1.0e7f, -1.0e7f, 1.5e7f, -3.0e9f, INFINITY, -INFINITY, NAN })
        expectLikeReference (f, t);
}

TEST_P (HalfTurn, IsAccurateAndExactOnTheAxes)
{
    const SinCos f = GetParam().halfTurn;
    for (int q = 0; q < 8192; ++q)
    {
        // This is -q/4096, which a float holds exactly, so the difference below is the error of
        // the evaluation alone.
        const float t = float (q) * -2.0f / 8192.0f;
        float c, s;
        f (t, &c, &s);
        // 7e-8 is a little more than one float step just below 1, which is 2^-24 or about 6e-8.
        ASSERT_NEAR (c, std::cos (M_PI * double (t)), 7e-8) << q;
        ASSERT_NEAR (s, std::sin (M_PI * double (t)), 7e-8) << q;
    }
    // The signs of the zeros are part of the expectation. At t = -1 the count is -4 and w is +0,
    // and negating that sine gives -0; at t = -1.5 it is the cosine that ends as -0.
    const struct
    {
        float t, c, s;
    } axes[] = { { -0.0f, 1.0f, -0.0f }, { -0.25f, 0.70710677f, -0.70710677f }, { -0.5f, 0.0f, -1.0f }, { -1.0f, -1.0f, -0.0f }, { -1.5f, -0.0f, 1.0f } };
    for (const auto& a : axes)
    {
        float c, s;
        f (a.t, &c, &s);
        EXPECT_TRUE (sameBits (c, a.c)) << a.t << " " << c;
        EXPECT_TRUE (sameBits (s, a.s)) << a.t << " " << s;
    }
}

TEST_P (HalfTurn, MixedRadixTablesComeFromIt)
{
    const SinCosBuild& b = GetParam();
    for (int n : { 64, 256, 2048 })
    {
        hvfft::MixedRadixPlan p {};
        ASSERT_TRUE (b.buildMixedRadix (&p, n, 0, 0, 1));
        const int m = n / 4;
        // Runs through the table in storage order: by pass, then j, then k. Pass 0 and k = 0 are
        // skipped because they have no entries.
        size_t at = 0;
        for (uint64_t i = 1; i < p.forwardPasses.count; ++i)
        {
            const hvfft::FftPass& pass = p.forwardPasses.passes[i];
            for (int j = 0; j < pass.subSize; ++j)
                for (int k = 1; k < pass.radix; ++k, ++at)
                {
                    float c, s;
                    // The exponent is reduced as an integer before the conversion, which keeps t
                    // above -2. An unreduced angle could round differently and miss the bits.
                    halfTurnReference (float ((k * j * pass.groupCount) % m) * -2.0f / float (m), &c, &s);
                    ASSERT_TRUE (sameBits (p.forwardTwiddles.data[at].re, c)) << n << " " << at;
                    ASSERT_TRUE (sameBits (p.forwardTwiddles.data[at].im, s)) << n << " " << at;
                }
        }
        // Equal counts show that no entry of the table went unchecked.
        EXPECT_EQ (at, p.forwardTwiddles.size);
        for (int g = 0; g < std::max (1, n / 32); ++g)
            for (int j = 1; j <= 3; ++j)
                for (int l = 0; l < 4; ++l)
                {
                    float c, s;
                    // Block 3g + j - 1 holds four neighbouring points, one a lane. With n = 64, g
                    // = 1, j = 3 and l = 2 the exponent is 3 * 6 = 18, so t = -0.5625, found in
                    // block 5, lane 2.
                    halfTurnReference (float ((j * (4 * g + l)) % n) * -2.0f / float (n), &c, &s);
                    ASSERT_TRUE (sameBits (p.postTwiddles.data[3 * g + j - 1].re[l], c));
                    ASSERT_TRUE (sameBits (p.postTwiddles.data[3 * g + j - 1].im[l], s));
                }
        b.freeMixedRadix (&p);
    }
}

// The level tables run eight or sixteen angles at a time and the rest one
// by one; every entry is 2 cos and 2 sin of t = -2j/m all the same.
TEST_P (HalfTurn, ZeroPhaseLevelTablesComeFromIt)
{
    const hvfft::FftIsaTable* table = GetParam().build.table();
    hvfft::ZeroPhaseIfftPlanRef ref {};
    table->createZeroPhaseIfftPlan (&ref, 32768);
    ASSERT_NE (ref.plan, nullptr);
    const hvfft::ZeroPhaseLevelSet& set = ref.plan->levels;
    ASSERT_EQ (set.levelCount, 6u);
    for (uint64_t i = 0; i < set.levelCount; ++i)
    {
        const hvfft::ZeroPhaseIfftLevel& level = set.levels[i];
        // The end is inclusive: j = size / 8 is t = -0.25, an eighth of a turn, so a level has
        // size / 8 + 1 entries to check.
        for (int j = 0; j <= level.size / 8; ++j)
        {
            float c, s;
            halfTurnReference (float (j) * -2.0f / float (level.size), &c, &s);
            // Doubling a float of this size is exact, so the comparison can still be made on bits.
            ASSERT_TRUE (sameBits (level.cosTable.data[j], 2.0f * c)) << level.size << " " << j;
            ASSERT_TRUE (sameBits (level.sinTable.data[j], 2.0f * s)) << level.size << " " << j;
        }
    }
    table->destroyZeroPhaseIfftPlan (ref.plan);
}

INSTANTIATE_TEST_SUITE_P (WideBuilds, HalfTurn, ::testing::ValuesIn (sinCosBuilds()),
                          [] (const auto& info)
                          {
                              // Becomes the suffix of the test name, which googletest needs to be
                              // non-empty and unique.
                              return std::string (info.param.build.name);
                          });
} // namespace
