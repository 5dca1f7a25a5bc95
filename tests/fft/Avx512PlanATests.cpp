// Plan A of the AVX-512 build (powers of two from 512 points), through its
// own entries.

#include "tests/fft/Avx512PlanTestSupport.h"

namespace
{
using hvfft::avx512::WideBlockRealFftPlan;

// n counts real samples; zeroPadFactor says how many times shorter the data is than the transform.
struct PlanACase
{
    int n, zeroPadFactor;
};

class Avx512PlanA : public ::testing::TestWithParam<PlanACase>
{
protected:
    // Runs before each parameter's test, ahead of any plan being built.
    void SetUp() override { AVX512_PLANS_REQUIRE_CPU(); }
};

TEST_P (Avx512PlanA, MatchesReferenceForwardAndInverse)
{
    const auto [n, factor] = GetParam();
    // Stops the case here if the size is not served, since building and checking a plan would then
    // mean nothing.
    ASSERT_TRUE (hvfft::avx512::wideBlockPlanServes (n, factor));
    WideBlockRealFftPlan built;
    hvfft::avx512::buildWideBlockRealFftPlan (built, n, factor);
    WideBlockRealFftPlan plan;
    // The checks run on a moved plan whose source is already released. Had the move left a table
    // or buffer with the source, the transforms would work on freed memory.
    hvfft::avx512::moveWideBlockRealFftPlan (plan, built);
    hvfft::avx512::releaseWideBlockRealFftPlan (built);
    EXPECT_EQ (plan.complexPlan.firstFactor, hvfft::avx512::wideBlockFirstFactor (n));
    // The n reals are packed into n/2 complex points, so the factors must multiply to that: for n
    // = 4096, 64 * 32 = 2048.
    EXPECT_EQ (plan.complexPlan.firstFactor * plan.complexPlan.secondFactor, n / 2);
    avx512plans::checkPlan (plan, n, factor, hvfft::avx512::wideBlockForwardExec,
                            hvfft::avx512::wideBlockInverseExec);
    hvfft::avx512::releaseWideBlockRealFftPlan (plan);
}

// Every size from 512 to 2^19 with every zero-pad factor up to 16: each
// first pass (d = 16 or general, both families) meets each padding, and the
// factored twiddles of the largest sizes meet them too.
std::vector<PlanACase> planAAccuracyCases()
{
    std::vector<PlanACase> cases;
    // Sizes 2^9 to 2^19 are 11, times 5 factors, which makes 55 cases.
    for (int n = 512; n <= (1 << 19); n *= 2)
        for (int factor : { 1, 2, 4, 8, 16 })
            cases.push_back ({ n, factor });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (
    Sizes, Avx512PlanA, ::testing::ValuesIn (planAAccuracyCases()),
    [] (const auto& info)
    {
        // Gives names such as 512_pad1. GoogleTest accepts only letters, digits and underscores
        // here and needs each name to be unique, so both values go in.
        return std::to_string (info.param.n) + "_pad" + std::to_string (info.param.zeroPadFactor);
    });

// The expected split for one size: d is the first factor, m the second, with d * m = n/2, and late
// tells which stage applies the cross twiddles.
struct PlanAChoice
{
    int n, d, m;
    bool late;
};

// The cross twiddles go to the second stage (late) unless m is an even
// power of two of at least 64; the first pass, last pass and fused slots
// follow the family, d = 16 and the padding.
TEST (Avx512PlanAChoice, FamilyAndCodeletsPerSize)
{
    AVX512_PLANS_REQUIRE_CPU();
    using namespace hvfft::avx512;
    // Examples of the rule: m = 64 and 1024 are 2^6 and 2^10, so early; 32, 128 and 8192 have odd
    // powers, so late; 16 is 2^4 but below 64, so late. Note that d does not grow steadily with n.
    const PlanAChoice choices[] = { { 512, 16, 16, true }, { 1024, 16, 32, true }, { 2048, 16, 64, false }, { 4096, 64, 32, true }, { 8192, 64, 64, false }, { 16384, 64, 128, true }, { 32768, 16, 1024, false }, { 65536, 64, 512, true }, { 131072, 128, 512, true }, { 262144, 16, 8192, true }, { 524288, 128, 2048, true } };
    for (const auto& c : choices)
        for (int factor : { 1, 2 })
        {
            SCOPED_TRACE (std::to_string (c.n) + " pad " + std::to_string (factor));
            WideBlockRealFftPlan plan;
            ASSERT_TRUE (buildWideBlockRealFftPlan (plan, c.n, factor));
            const WideTwoFactorPlan& cp = plan.complexPlan;
            EXPECT_EQ (cp.firstFactor, c.d);
            EXPECT_EQ (cp.secondFactor, c.m);
            EXPECT_EQ (cp.columnPadding, 1);
            EXPECT_EQ (cp.lateCrossTwiddles, c.late);
            // Exactly one of the two twiddle tables is filled, the one that the family's stages
            // read.
            EXPECT_EQ (cp.crossTwiddlesLate.size > 0, c.late);
            EXPECT_EQ (cp.crossTwiddlesEarly.size > 0, ! c.late);
            // Counted in packed complex points: n = 8192 with factor 2 gives 4096 / 2 = 2048.
            EXPECT_EQ (plan.dataLength, c.n / 2 / factor);
            const bool d16 = c.d == 16, padded = factor > 1;
            if (c.late)
            {
                EXPECT_EQ (cp.firstStage, d16 ? &wideFirstStage16 : &wideFirstStage);
                // Among late plans the second stage and last pass follow m, while the first stage
                // and first pass follow d. Padding changes the first pass only.
                EXPECT_EQ (cp.secondStage, c.m == 16 ? &wideSecondStage16 : c.m == 32 ? &wideSecondStage32
                                                                                      : &wideSecondStage);
                EXPECT_EQ (cp.wholeTransform, c.m == 16 ? &wideWholeTransform256 : nullptr);
                EXPECT_EQ (plan.forwardFirstPass, padded ? (d16 ? &wideForwardPassPadded16 : &wideForwardPassPadded)
                                                         : (d16 ? &wideForwardPass16 : &wideForwardPass));
                EXPECT_EQ (plan.forwardFirstPassWindowed,
                           padded ? (d16 ? &wideForwardPassPadded16Windowed : &wideForwardPassPaddedWindowed)
                                  : (d16 ? &wideForwardPass16Windowed : &wideForwardPassWindowed));
                EXPECT_EQ (plan.inverseLastPass, c.m == 16 ? &wideInversePass16 : c.m == 32 ? &wideInversePass32
                                                                                            : &wideInversePass);
                EXPECT_EQ (plan.inverseLastPassWindowed, c.m == 16   ? &wideInversePass16Windowed
                                                         : c.m == 32 ? &wideInversePass32Windowed
                                                                     : &wideInversePassWindowed);
            }
            else
            {
                EXPECT_EQ (cp.firstStage, d16 ? &wideFirstStagePreTwiddled16 : &wideFirstStagePreTwiddled);
                // Pre-twiddled plans have one second stage and one last pass whatever m is; only
                // the first stage and first pass have members for d = 16.
                EXPECT_EQ (cp.secondStage, &wideSecondStagePreTwiddled);
                EXPECT_EQ (cp.wholeTransform, nullptr);
                EXPECT_EQ (plan.forwardFirstPass,
                           padded ? (d16 ? &wideForwardPreTwiddledPassPadded16 : &wideForwardPreTwiddledPassPadded)
                                  : (d16 ? &wideForwardPreTwiddledPass16 : &wideForwardPreTwiddledPass));
                EXPECT_EQ (plan.forwardFirstPassWindowed,
                           padded ? (d16 ? &wideForwardPreTwiddledPassPadded16Windowed : &wideForwardPreTwiddledPassPaddedWindowed)
                                  : (d16 ? &wideForwardPreTwiddledPass16Windowed : &wideForwardPreTwiddledPassWindowed));
                EXPECT_EQ (plan.inverseLastPass, &wideInversePreTwiddledPass);
                EXPECT_EQ (plan.inverseLastPassWindowed, &wideInversePreTwiddledPassWindowed);
            }
            // The fused codelets take full input only, so 512 points padded by 2 goes back to the
            // pass road.
            const bool fused = c.n == 512 && factor == 1;
            EXPECT_EQ (plan.fusedForward, fused ? &wideBlockFusedForward512 : nullptr);
            EXPECT_EQ (plan.fusedInverse, fused ? &wideBlockFusedInverse512 : nullptr);
            // Only the zero-phase set-up fills its slot, and only for these plans.
            EXPECT_EQ (plan.fusedZeroPhaseInverse, nullptr);
            // The lookup names the codelet without storing it, which is why the slot above is
            // still null for a plan that qualifies.
            EXPECT_EQ (wideZeroPhaseCodelet (plan), fused ? &zeroPhaseIfft512 : nullptr);
            EXPECT_EQ (plan.halfSpectrum.size, uint64_t (c.n + 16));
            // The plan is declared anew for each factor and has no scope owner here, so it must be
            // released before the next round.
            releaseWideBlockRealFftPlan (plan);
        }
}

TEST (Avx512PlanAChoice, DataLengthZeroTakesTheFullInputPasses)
{
    AVX512_PLANS_REQUIRE_CPU();
    // A zero-pad factor above n/2 leaves no data length to pad to.
    hvfft::avx512::WideBlockRealFftPlan plan;
    ASSERT_TRUE (hvfft::avx512::buildWideBlockRealFftPlan (plan, 1024, 1024));
    // Integer division: 1024 / 2 / 1024 is 512 / 1024 = 0. The build still succeeds, and the pass
    // chosen is the one for unpadded input although the factor is above 1.
    EXPECT_EQ (plan.dataLength, 0);
    EXPECT_EQ (plan.forwardFirstPass, &hvfft::avx512::wideForwardPass16);
    hvfft::avx512::releaseWideBlockRealFftPlan (plan);
}

TEST (Avx512PlanAMove, MovingTakesTheBuffersAndOntoItselfChangesNothing)
{
    AVX512_PLANS_REQUIRE_CPU();
    using namespace hvfft::avx512;
    WideBlockRealFftPlan built;
    // A size with late cross twiddles, so that crossTwiddlesLate really holds a buffer and the
    // null checks after the move have something to prove.
    ASSERT_TRUE (buildWideBlockRealFftPlan (built, 131072, 1));
    const float* spectrum = built.halfSpectrum.data;
    const auto* cross = built.complexPlan.crossTwiddlesLate.data;
    // Moving a plan onto itself must neither free nor empty its buffers, so the addresses noted
    // above have to stay.
    moveWideBlockRealFftPlan (built, built);
    EXPECT_EQ (built.halfSpectrum.data, spectrum);
    EXPECT_EQ (built.complexPlan.crossTwiddlesLate.data, cross);
    WideBlockRealFftPlan plan;
    moveWideBlockRealFftPlan (plan, built);
    EXPECT_EQ (plan.halfSpectrum.data, spectrum);
    EXPECT_EQ (plan.complexPlan.crossTwiddlesLate.data, cross);
    // The source gives up its pointers, so that releasing both plans at the end frees each buffer
    // once.
    EXPECT_EQ (built.halfSpectrum.data, nullptr);
    EXPECT_EQ (built.complexPlan.crossTwiddlesLate.data, nullptr);
    // Members held by value must come across too, not only the buffers.
    EXPECT_EQ (plan.laneTwiddles[0], 1.0f);
    EXPECT_EQ (plan.size, 131072);
    releaseWideBlockRealFftPlan (built);
    releaseWideBlockRealFftPlan (plan);
}

TEST (Avx512PlanARouting, FirstFactorsAndServedSizes)
{
    // Compiled for AVX-512 like the rest of the build.
    AVX512_PLANS_REQUIRE_CPU();
    using hvfft::avx512::wideBlockFirstFactor;
    EXPECT_EQ (wideBlockFirstFactor (512), 16);
    EXPECT_EQ (wideBlockFirstFactor (2048), 16);
    EXPECT_EQ (wideBlockFirstFactor (4096), 64);
    // The first factor falls back to 16 here and again at 2^20, so a simple threshold on n cannot
    // replace the choice.
    EXPECT_EQ (wideBlockFirstFactor (32768), 16);
    EXPECT_EQ (wideBlockFirstFactor (65536), 64);
    EXPECT_EQ (wideBlockFirstFactor (131072), 128);
    EXPECT_EQ (wideBlockFirstFactor (524288), 128);
    EXPECT_EQ (wideBlockFirstFactor (1 << 20), 16);
    // Only asks whether the size is served and builds nothing, so it can go up to 2^26 cheaply.
    for (int n = 512; n <= (1 << 26); n *= 2)
        EXPECT_TRUE (hvfft::avx512::wideBlockPlanServes (n, 1)) << n;
    // 256 is a power of two below the smallest size; 768 is large enough but is 3 * 256, so each
    // line tests one condition alone.
    EXPECT_FALSE (hvfft::avx512::wideBlockPlanServes (256, 1));
    EXPECT_FALSE (hvfft::avx512::wideBlockPlanServes (768, 1));
}
} // namespace
