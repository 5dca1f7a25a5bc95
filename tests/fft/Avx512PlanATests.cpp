// Plan A of the AVX-512 build (powers of two from 512 points), through its
// own entries.

#include "tests/fft/Avx512PlanTestSupport.h"

namespace
{
using hvfft::avx512::WideBlockRealFftPlan;

struct Case
{
    int n, zeroPadFactor;
};

class Avx512PlanA : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override { AVX512_PLANS_REQUIRE_CPU(); }
};

TEST_P (Avx512PlanA, MatchesReferenceForwardAndInverse)
{
    const auto [n, factor] = GetParam();
    ASSERT_TRUE (hvfft::avx512::wideBlockPlanServes (n, factor));
    WideBlockRealFftPlan built;
    hvfft::avx512::buildWideBlockRealFftPlan (built, n, factor);
    WideBlockRealFftPlan plan;
    hvfft::avx512::moveWideBlockRealFftPlan (plan, built);
    hvfft::avx512::releaseWideBlockRealFftPlan (built);
    EXPECT_EQ (plan.complexPlan.firstFactor, hvfft::avx512::wideBlockFirstFactor (n));
    EXPECT_EQ (plan.complexPlan.firstFactor * plan.complexPlan.secondFactor, n / 2);
    avx512plans::checkPlan (plan, n, factor, hvfft::avx512::wideBlockForwardExec,
                            hvfft::avx512::wideBlockInverseExec);
    hvfft::avx512::releaseWideBlockRealFftPlan (plan);
}

// Every first factor (16, 64, 128) and both parities of log2 m.
INSTANTIATE_TEST_SUITE_P (
    Sizes, Avx512PlanA,
    ::testing::Values (Case { 512, 1 }, Case { 1024, 1 }, Case { 2048, 1 }, Case { 4096, 1 }, Case { 8192, 1 },
                       Case { 16384, 1 }, Case { 32768, 1 }, Case { 65536, 1 }, Case { 131072, 1 },
                       Case { 512, 16 }, Case { 1024, 2 },
                       Case { 2048, 8 }, Case { 8192, 16 }, Case { 65536, 4 }),
    [] (const auto& info)
    {
        return std::to_string (info.param.n) + "_pad" + std::to_string (info.param.zeroPadFactor);
    });

TEST (Avx512PlanARouting, FirstFactorsAndServedSizes)
{
    // Compiled for AVX-512 like the rest of the build.
    AVX512_PLANS_REQUIRE_CPU();
    using hvfft::avx512::wideBlockFirstFactor;
    EXPECT_EQ (wideBlockFirstFactor (512), 16);
    EXPECT_EQ (wideBlockFirstFactor (2048), 16);
    EXPECT_EQ (wideBlockFirstFactor (4096), 64);
    EXPECT_EQ (wideBlockFirstFactor (32768), 16);
    EXPECT_EQ (wideBlockFirstFactor (65536), 64);
    EXPECT_EQ (wideBlockFirstFactor (131072), 128);
    EXPECT_EQ (wideBlockFirstFactor (524288), 128);
    EXPECT_EQ (wideBlockFirstFactor (1 << 20), 16);
    for (int n = 512; n <= (1 << 26); n *= 2)
        EXPECT_TRUE (hvfft::avx512::wideBlockPlanServes (n, 1)) << n;
    EXPECT_FALSE (hvfft::avx512::wideBlockPlanServes (256, 1));
    EXPECT_FALSE (hvfft::avx512::wideBlockPlanServes (768, 1));
}
} // namespace
