// Plan B of the AVX-512 build (128 and 256 points), through its own entries.

#include "tests/fft/Avx512PlanTestSupport.h"
#include "tests/fft/Avx512TwiddleReference.h"
#include "tests/fft/PassRoad.h"

#include "fft/FftBuildWide.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>
#include <tuple>
#include <utility>
#include <string>

namespace
{
using hvfft::avx512::NarrowBlockRealFftPlan;

// Checks the 128- and 256-point AVX-512 plans in two ways: against a double-precision reference
// within a tolerance, and bit for bit between routes that must agree. The bit checks cover the
// twiddle tables, the stages against the whole transform, the fused codelets against the separate
// passes, and the twiddle evaluation. BuiltPlan owns one plan for a scope. Tests that need another
// route copy its record, empty some slots and run on the same buffers, so the copy must not
// outlive or release them. Each test first skips on a CPU without AVX-512.
struct PlanBCase
{
    // Only the first n / zeroPadFactor samples carry data; checkPlan fills the rest with NaN, so
    // reading them spoils the result.
    int n, zeroPadFactor;
};

class Avx512PlanB : public ::testing::TestWithParam<PlanBCase>
{
protected:
    // A skip raised in SetUp also keeps googletest from running the test body, so no case reaches
    // the plan code on an unsupported CPU.
    void SetUp() override { AVX512_PLANS_REQUIRE_CPU(); }
};

TEST_P (Avx512PlanB, MatchesReferenceForwardAndInverse)
{
    const auto [n, factor] = GetParam();
    NarrowBlockRealFftPlan built;
    hvfft::avx512::buildNarrowBlockRealFftPlan (built, n, factor);
    // Run from a moved record, as the set-up does.
    NarrowBlockRealFftPlan plan;
    hvfft::avx512::moveNarrowBlockRealFftPlan (plan, built);
    // Released before the moved plan runs: the move must have handed the buffers over, or the
    // checks below would run on freed memory.
    hvfft::avx512::releaseNarrowBlockRealFftPlan (built);
    EXPECT_EQ (built.halfSpectrum.data, nullptr);
    EXPECT_EQ (plan.size, n);
    // Counts packed points, two samples each, rounded down. For n = 128 and factor 3 it is 64 / 3
    // = 21 points, or 42 samples, the same 128 / 3 = 42 at which checkPlan starts its NaNs.
    EXPECT_EQ (plan.dataLength, n / 2 / factor);
    avx512plans::checkPlan (plan, n, factor, hvfft::avx512::narrowBlockForwardExec,
                            hvfft::avx512::narrowBlockInverseExec);
    // The EXPECT checks above do not return on failure, so a failed comparison still gets here and
    // the buffers are freed.
    hvfft::avx512::releaseNarrowBlockRealFftPlan (plan);
}

INSTANTIATE_TEST_SUITE_P (Sizes, Avx512PlanB,
                          ::testing::Values (PlanBCase { 128, 1 }, PlanBCase { 128, 2 }, PlanBCase { 128, 4 }, PlanBCase { 128, 8 },
                                             PlanBCase { 128, 16 }, PlanBCase { 128, 3 }, PlanBCase { 256, 1 }, PlanBCase { 256, 2 },
                                             PlanBCase { 256, 4 }, PlanBCase { 256, 8 }, PlanBCase { 256, 16 }),
                          [] (const auto& info)
                          {
                              // Gives names such as 128_pad3. Googletest needs them unique and
                              // free of punctuation, so a new case must differ in size or factor.
                              return std::to_string (info.param.n) + "_pad" + std::to_string (info.param.zeroPadFactor);
                          });

// Uses signals whose spectra are known exactly, so a failure here points at the plan without
// relying on the reference FFT.
TEST (Avx512PlanBSignals, ImpulseAndAlternatingSignal)
{
    AVX512_PLANS_REQUIRE_CPU();
    for (int n : { 128, 256 })
    {
        NarrowBlockRealFftPlan plan;
        // One plan serves all the transforms of a size, so data left in its buffers by one call
        // must not show in the next.
        hvfft::avx512::buildNarrowBlockRealFftPlan (plan, n, 1);
        std::vector<float> x (n, 0.0f), re (n / 2 + 1), im (n / 2 + 1);
        x[0] = 1.0f;
        hvfft::avx512::narrowBlockForwardExec (&plan, x.data(), re.data(), im.data(), nullptr);
        for (int k = 0; k <= n / 2; ++k)
        {
            // With only x[0] set, the sum for each bin has the single term x[0] * W^0 = 1.
            EXPECT_NEAR (re[k], 1.0f, 1e-6f) << k;
            EXPECT_NEAR (im[k], 0.0f, 1e-6f) << k;
        }
        for (int t = 0; t < n; ++t)
            x[t] = (t & 1) ? -1.0f : 1.0f;
        hvfft::avx512::narrowBlockForwardExec (&plan, x.data(), re.data(), im.data(), nullptr);
        for (int k = 0; k <= n / 2; ++k)
        {
            // At k = n / 2 the twiddle alternates in step with the signal, so all n terms are 1
            // and the bin is n, 128 for the smaller size. In the other bins the terms cancel.
            EXPECT_NEAR (re[k], k == n / 2 ? float (n) : 0.0f, 1e-4f) << k;
            EXPECT_NEAR (im[k], 0.0f, 1e-4f) << k;
        }
        // Forward then inverse gives n times the input.
        auto y = fftref::randomSignal (n, 5u);
        std::vector<float> back (n);
        hvfft::avx512::narrowBlockForwardExec (&plan, y.data(), re.data(), im.data(), nullptr);
        hvfft::avx512::narrowBlockInverseExec (&plan, re.data(), im.data(), back.data(), nullptr);
        // The bound grows with n because the unscaled result does: for n = 128 it is 2e-5 * 128 =
        // 2.56e-3.
        for (int t = 0; t < n; ++t)
            EXPECT_NEAR (back[t], float (n) * y[t], 2e-5f * n) << t;
        hvfft::avx512::releaseNarrowBlockRealFftPlan (plan);
    }
}

namespace ab = hvfft::avx512;
using avx512plans::referenceTwiddle;

// Comparing the bits tells -0 from +0, which == treats as equal, and lets a NaN match an identical
// NaN.
uint32_t bitsOf (float v)
{
    return std::bit_cast<uint32_t> (v);
}

// A record built, moved and the source released, as the set-up does.
struct BuiltPlan
{
    // The owning record. Tests may copy it to change its slots, but only this one is released.
    NarrowBlockRealFftPlan plan;
    BuiltPlan (int n, int zeroPadFactor)
    {
        NarrowBlockRealFftPlan built;
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE (ab::buildNarrowBlockRealFftPlan (built, n, zeroPadFactor));
        ab::moveNarrowBlockRealFftPlan (plan, built);
        ab::releaseNarrowBlockRealFftPlan (built);
    }
    // Also runs when an ASSERT leaves the test early, so tests using this struct need no release
    // of their own.
    ~BuiltPlan() { ab::releaseNarrowBlockRealFftPlan (plan); }
};

// Lane `lane` of 8-lane block `block` of a table holds w.
void expectLane (const hvfft::AlignedVector<float>& table, int64_t block, int lane,
                 avx512plans::Twiddle w, const char* what)
{
    // A block is 16 floats. The bound is checked before the reads, and a failure leaves only this
    // helper, so the caller goes on to the next lane.
    ASSERT_LE (uint64_t (block + 1) * 16, table.size) << what;
    // Real parts fill the first 8 floats of a block and imaginary parts the next 8: block 2, lane
    // 3 is read at floats 35 and 43.
    EXPECT_EQ (bitsOf (table.data[block * 16 + lane]), bitsOf (w.re)) << what << " block " << block << " lane " << lane;
    EXPECT_EQ (bitsOf (table.data[block * 16 + 8 + lane]), bitsOf (w.im)) << what << " block " << block << " lane " << lane;
}

// A radix-4 stage section of length L from block `first` on: block 3k + g - 1
// holds W_L^(gk) in every lane.
void expectStageSection (const hvfft::AlignedVector<float>& table, int64_t first, int L,
                         const char* what)
{
    // Power g = 0 is left out since its twiddle is 1, so a section takes 3 * L / 4 blocks: 6 for L
    // = 8, 12 for L = 16, 48 for L = 64. With L = 8, k = 1 and g = 3 land in block 5, which holds
    // W_8^3.
    for (int k = 0; k < L / 4; ++k)
        for (int g = 1; g <= 3; ++g)
            for (int lane = 0; lane < 8; ++lane)
                expectLane (table, first + 3 * k + g - 1, lane, referenceTwiddle (g * k, L), what);
}

void expectZeroBlocks (const hvfft::AlignedVector<float>& table, int64_t first, int64_t count,
                       const char* what)
{
    // An exact size, not a bound: the zero blocks must be the last of the table. With first = 0
    // the whole table must be zero.
    ASSERT_EQ (table.size, uint64_t (first + count) * 16) << what;
    for (int64_t i = first * 16; i < (first + count) * 16; ++i)
        EXPECT_EQ (bitsOf (table.data[i]), 0u) << what << " float " << i;
}

TEST (Avx512PlanBTables, HoldTheDesignedTwiddlesBitForBit)
{
    AVX512_PLANS_REQUIRE_CPU();
    for (int n : { 128, 256 })
    {
        // Factor 1, so the tables are those of a plan that reads its full input.
        BuiltPlan built (n, 1);
        const auto& plan = built.plan;
        const auto& c = plan.complexPlan;
        // The real transform runs as N complex points split into 8 rows by m columns: n = 128
        // gives N = 64 and m = 8, n = 256 gives N = 128 and m = 16.
        const int N = n / 2, m = N / 8;
        // Fatal, because the table layouts below are worked out from these two factors.
        ASSERT_EQ (c.firstFactor, 8);
        ASSERT_EQ (c.secondFactor, m);
        EXPECT_EQ (c.columnPadding, 1);
        // Late cross twiddles mean that crossTwiddlesLate is filled and crossTwiddlesEarly stays
        // empty; both are checked below.
        EXPECT_TRUE (c.lateCrossTwiddles);

        expectStageSection (c.firstFactorTwiddles, 0, 8, "first factor");
        // The zero blocks start right after the 3 * 8 / 4 = 6 blocks of the stage section, which
        // makes 10 blocks or 160 floats in all.
        expectZeroBlocks (c.firstFactorTwiddles, 6, 4, "first factor");
        // The 8 columns of n = 128 need no stage table; the 16 of n = 256 take
        // a 4-point pass, then W_16.
        if (m == 16)
            expectStageSection (c.secondFactorTwiddles, 0, 16, "second factor");
        // With m = 8 there is no section before them, so the table is just the four zero blocks.
        expectZeroBlocks (c.secondFactorTwiddles, m == 16 ? 12 : 0, 4, "second factor");

        const std::vector<uint32_t> order8 { 0, 1, 2, 3, 4, 5, 6, 7 };
        // Entry i is 4 * (i % 4) + i / 4, the two base-4 digits swapped: i = 6 gives 4 * 2 + 1 =
        // 9.
        const std::vector<uint32_t> order16 { 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15 };
        const auto& order = m == 8 ? order8 : order16;
        // The size must match first, since std::equal reads as many entries as the expected order
        // has.
        ASSERT_EQ (c.rowOrder.size, order.size());
        EXPECT_TRUE (std::equal (order.begin(), order.end(), c.rowOrder.data));
        ASSERT_EQ (c.crossTwiddlesLate.size, uint64_t (m) * 16);
        // Cross twiddles are stored in row order, not in natural order, so the exponent goes
        // through order[j]. For n = 256, block j = 1 belongs to row 4, and its lane 3 holds
        // W_128^12.
        for (int j = 0; j < m; ++j)
            for (int lane = 0; lane < 8; ++lane)
                expectLane (c.crossTwiddlesLate, j, lane, referenceTwiddle (int64_t (order[j]) * lane, N), "cross");
        EXPECT_EQ (c.crossTwiddlesEarly.size, 0u);

        ASSERT_EQ (plan.inverseTwiddleRe.size, uint64_t (n / 4));
        for (int k = 0; k < n / 4; ++k)
        {
            const auto w = referenceTwiddle (k, n);
            EXPECT_EQ (bitsOf (plan.inverseTwiddleRe.data[k]), bitsOf (w.re)) << k;
            EXPECT_EQ (bitsOf (plan.inverseTwiddleIm.data[k]), bitsOf (w.im)) << k;
            // The forward table is the inverse one with a factor of one half folded in. Halving
            // these floats is exact, so the bits can be compared.
            EXPECT_EQ (bitsOf (plan.forwardTwiddleRe.data[k]), bitsOf (0.5f * w.re)) << k;
            EXPECT_EQ (bitsOf (plan.forwardTwiddleIm.data[k]), bitsOf (0.5f * w.im)) << k;
        }
        EXPECT_EQ (c.workBuffer.size, uint64_t (2 * m) * 16);
        // The scratch has 8 blocks more than the work buffer: 24 against 16 for n = 128. It must
        // be all +0 after the build.
        expectZeroBlocks (c.scratch, 0, 2 * m + 8, "scratch");
        // Room for N complex values and 16 floats more, 144 floats for n = 128. Fatal, because the
        // scan below reads that many.
        ASSERT_EQ (plan.halfSpectrum.size, uint64_t (2 * N + 16));
        EXPECT_TRUE (std::all_of (plan.halfSpectrum.data, plan.halfSpectrum.data + 2 * N + 16,
                                  [] (float v)
                                  {
                                      return bitsOf (v) == 0u;
                                  }));
    }
}

// 64 columns with an even number of 4-point digits: the cross twiddles move
// to the first stage, and the second factor starts with a radix of 16.
TEST (Avx512PlanBTables, EarlyFamilyTables)
{
    AVX512_PLANS_REQUIRE_CPU();
    ab::NarrowTwoFactorPlan plan;
    // Calls the two-factor builder directly for 512 complex points with a first factor of 8, which
    // leaves 64 columns. The real plans tested in this file do not take this table family.
    ASSERT_TRUE (ab::buildNarrowTwoFactorPlan (plan, 512, 8, 1, 16, 1));
    EXPECT_EQ (plan.crossTwiddlesLate.size, 0u);
    ASSERT_EQ (plan.crossTwiddlesEarly.size, 64u * 16);
    // Block g * 8 + r covers columns 8 * g to 8 * g + 7 for row r, and the exponent is row times
    // column. For g = 2, r = 3 and lane 5 that is block 19 with W_512^(3 * 21) = W_512^63.
    for (int g = 0; g < 8; ++g)
        for (int r = 0; r < 8; ++r)
            for (int lane = 0; lane < 8; ++lane)
                expectLane (plan.crossTwiddlesEarly, g * 8 + r, lane, referenceTwiddle (r * (8 * g + lane), 512), "early cross");
    // Steps through the columns by 4 and moves on by one after 16 entries: i = 1 gives 4, i = 16
    // gives 1 and i = 17 gives 5.
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ (plan.rowOrder.data[i], 4 * (i % 16) + i / 16) << i;
    expectStageSection (plan.secondFactorTwiddles, 0, 64, "second factor");
    expectZeroBlocks (plan.secondFactorTwiddles, 48, 4, "second factor");
    // A bare two-factor record has no owner here like BuiltPlan, so its tables are released by
    // hand.
    ab::releaseTwoFactorTablesB (plan);
}

TEST (Avx512PlanBCodelets, ChosenBySizeAndPadding)
{
    AVX512_PLANS_REQUIRE_CPU();
    const struct
    {
        int n, zeroPadFactor;
        // The two flags are separate: factor 100 leaves 64 / 100 = 0 packed points, so it gets
        // neither the padded passes nor the fused codelets, which need factor 1.
        bool fused, padded;
    } cases[] = { { 128, 1, true, false }, { 256, 1, true, false }, { 128, 2, false, true }, { 256, 16, false, true },
                  // No packed point carries data: read as full input.
                  { 128, 100, false, false } };
    for (const auto& t : cases)
    {
        BuiltPlan built (t.n, t.zeroPadFactor);
        const auto& plan = built.plan;
        // The size alone picks the second stage, the whole transform and the last passes, as it
        // sets 8 or 16 columns.
        const bool small = t.n == 128;
        SCOPED_TRACE (std::to_string (t.n) + "/" + std::to_string (t.zeroPadFactor));
        EXPECT_EQ (plan.complexPlan.firstStage, &ab::narrowFirstStage);
        EXPECT_EQ (plan.complexPlan.secondStage, small ? &ab::narrowSecondStage8 : &ab::narrowSecondStage16);
        EXPECT_EQ (plan.complexPlan.wholeTransform, small ? &ab::narrowWholeTransform64 : &ab::narrowWholeTransform128);
        // Padding changes only how the forward input is read, so it selects among the first passes
        // and leaves the inverse last pass alone.
        EXPECT_EQ (plan.forwardFirstPass, t.padded ? &ab::narrowForwardPassPadded : &ab::narrowForwardPass);
        EXPECT_EQ (plan.forwardFirstPassWindowed, t.padded ? &ab::narrowForwardPassPaddedWindowed : &ab::narrowForwardPassWindowed);
        EXPECT_EQ (plan.inverseLastPass, small ? &ab::narrowInversePass8 : &ab::narrowInversePass16);
        EXPECT_EQ (plan.inverseLastPassWindowed, small ? &ab::narrowInversePass8Windowed : &ab::narrowInversePass16Windowed);
        // The fused slots are null in a plan with any padding factor but 1; the execs then run the
        // separate passes.
        EXPECT_EQ (plan.fusedForward, ! t.fused ? nullptr : small ? &ab::narrowBlockFusedForward128
                                                                  : &ab::narrowBlockFusedForward256);
        EXPECT_EQ (plan.fusedInverse, ! t.fused ? nullptr : small ? &ab::narrowBlockFusedInverse128
                                                                  : &ab::narrowBlockFusedInverse256);
        // Moving a record onto itself changes nothing.
        const NarrowBlockRealFftPlan before = plan;
        // Here source and target are one object. A move that copied and then cleared its source
        // would wipe the plan's own buffers.
        ab::moveNarrowBlockRealFftPlan (built.plan, built.plan);
        EXPECT_EQ (plan.halfSpectrum.data, before.halfSpectrum.data);
        EXPECT_EQ (plan.complexPlan.scratch.data, before.complexPlan.scratch.data);
        EXPECT_EQ (plan.forwardFirstPass, before.forwardFirstPass);
        EXPECT_EQ (plan.dataLength, before.dataLength);
    }
}

// The whole 64- and 128-point transforms are the two stages in one routine:
// the same bits, also in place; the first stage keeps off the padding blocks
// and the second leaves the scratch as it found it.
TEST (Avx512PlanBComplex, WholeTransformIsTheTwoStagesBitForBit)
{
    AVX512_PLANS_REQUIRE_CPU();
    for (int N : { 64, 128 })
    {
        BuiltPlan built (2 * N, 1);
        auto& c = built.plan.complexPlan;
        const auto re = fftref::randomSignal (N, 21u + N), im = fftref::randomSignal (N, 22u + N);
        // The extra float lets the whole transform write one float off the start of its arrays, so
        // its outputs need not be aligned.
        std::vector<float> wholeRe (N + 1), wholeIm (N + 1), stagedRe (N), stagedIm (N);
        c.wholeTransform (&c, re.data(), im.data(), wholeRe.data() + 1, wholeIm.data() + 1);

        const float sentinel = -1234.5f;
        // Filled after the whole transform has run, so whatever differs from the sentinel
        // afterwards was written by the first stage.
        std::fill (c.scratch.data, c.scratch.data + c.scratch.size, sentinel);
        c.firstStage (&c, re.data(), im.data());
        // Each column owns two blocks and the odd one is padding: for N = 64 these are blocks 1, 3
        // and so on up to 15.
        for (int col = 0; col < N / 8; ++col)
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ (c.scratch.data[(2 * col + 1) * 16 + i], sentinel) << "padding block of column " << col;
        // Snapshot between the stages, to show that the second stage only reads the scratch.
        // Callers can then run it again on the same data.
        const std::vector<float> scratch (c.scratch.data, c.scratch.data + c.scratch.size);
        c.secondStage (&c, stagedRe.data(), stagedIm.data());
        EXPECT_TRUE (std::equal (scratch.begin(), scratch.end(), c.scratch.data));

        auto inPlaceRe = re, inPlaceIm = im;
        // Input and output are the same arrays, so the routine must have loaded a value before it
        // stores over it.
        c.wholeTransform (&c, inPlaceRe.data(), inPlaceIm.data(), inPlaceRe.data(), inPlaceIm.data());
        for (int k = 0; k < N; ++k)
        {
            EXPECT_EQ (bitsOf (wholeRe[k + 1]), bitsOf (stagedRe[k])) << N << " " << k;
            EXPECT_EQ (bitsOf (wholeIm[k + 1]), bitsOf (stagedIm[k])) << N << " " << k;
            EXPECT_EQ (bitsOf (inPlaceRe[k]), bitsOf (stagedRe[k])) << N << " " << k;
            EXPECT_EQ (bitsOf (inPlaceIm[k]), bitsOf (stagedIm[k])) << N << " " << k;
        }
        std::vector<fftref::cd> x (N);
        for (int k = 0; k < N; ++k)
            x[k] = { re[k], im[k] };
        // The bit checks show only that the routes agree; this one shows that the shared result is
        // the forward transform.
        EXPECT_LT (fftref::relRms (stagedRe, stagedIm, fftref::fft (x, -1)), avx512plans::tolerance (N));
    }
}

// With the fused slots emptied the execs take the pass road; both roads
// give the same bits, with and without window, forward and inverse.
TEST (Avx512PlanBFused, FusedCodeletsAreThePassRoadBitForBit)
{
    AVX512_PLANS_REQUIRE_CPU();
    for (int n : { 128, 256 })
        for (bool windowed : { false, true })
        {
            BuiltPlan built (n, 1);
            NarrowBlockRealFftPlan road = built.plan; // shares the buffers; not released
            // Without this check a plan with no fused codelet would be compared with itself and
            // pass.
            ASSERT_NE (road.fusedForward, nullptr);
            road.fusedForward = nullptr;
            road.fusedInverse = nullptr;
            // One float more than needed, so that signal and window can start one float in, off
            // their natural alignment.
            const auto x = fftref::randomSignal (n + 1, 31u + n), w = fftref::randomSignal (n + 1, 32u + n);
            const float* window = windowed ? w.data() + 1 : nullptr;
            std::vector<float> fusedRe (n / 2 + 2), fusedIm (n / 2 + 2), roadRe (n / 2 + 2), roadIm (n / 2 + 2);
            ab::narrowBlockForwardExec (&built.plan, x.data() + 1, fusedRe.data() + 1, fusedIm.data() + 1, window);
            ab::narrowBlockForwardExec (&road, x.data() + 1, roadRe.data() + 1, roadIm.data() + 1, window);
            for (int k = 1; k <= n / 2 + 1; ++k)
            {
                EXPECT_EQ (bitsOf (fusedRe[k]), bitsOf (roadRe[k])) << n << " bin " << k - 1;
                EXPECT_EQ (bitsOf (fusedIm[k]), bitsOf (roadIm[k])) << n << " bin " << k - 1;
            }
            std::vector<float> fusedOut (n + 1), roadOut (n + 1);
            // Both inverses read the same spectrum, so a difference in the output can come only
            // from the inverse.
            ab::narrowBlockInverseExec (&built.plan, roadRe.data() + 1, roadIm.data() + 1, fusedOut.data() + 1, window);
            ab::narrowBlockInverseExec (&road, roadRe.data() + 1, roadIm.data() + 1, roadOut.data() + 1, window);
            for (int t = 1; t <= n; ++t)
                EXPECT_EQ (bitsOf (fusedOut[t]), bitsOf (roadOut[t])) << n << " sample " << t - 1;
        }
}

// On the pass road a window of ones changes no bit: the windowed passes
// multiply before they pack (forward) and after they unpack (inverse).
TEST (Avx512PlanBPasses, WindowOfOnesGivesTheUnwindowedBits)
{
    AVX512_PLANS_REQUIRE_CPU();
    // Factor 1 takes the plain first passes; factors 2 and 4 take the padded ones.
    for (const auto& [n, factor] : { std::pair { 128, 1 }, std::pair { 256, 1 }, std::pair { 128, 2 }, std::pair { 256, 4 } })
    {
        BuiltPlan built (n, factor);
        NarrowBlockRealFftPlan road = built.plan; // shares the buffers; not released
        // The fused slots must be empty, or the execs for factor 1 would use the fused codelets
        // and leave the passes untested.
        road.fusedForward = nullptr;
        road.fusedInverse = nullptr;
        const auto x = fftref::randomSignal (n, 51u + n);
        const std::vector<float> ones (n, 1.0f);
        std::vector<float> re (n / 2 + 1), im (n / 2 + 1), reW (n / 2 + 1), imW (n / 2 + 1);
        ab::narrowBlockForwardExec (&road, x.data(), re.data(), im.data(), nullptr);
        ab::narrowBlockForwardExec (&road, x.data(), reW.data(), imW.data(), ones.data());
        // The length is in bytes, 4 for each float; comparing memory also tells -0 from +0.
        EXPECT_EQ (0, std::memcmp (re.data(), reW.data(), re.size() * 4)) << n << "/" << factor;
        EXPECT_EQ (0, std::memcmp (im.data(), imW.data(), im.size() * 4)) << n << "/" << factor;
        std::vector<float> out (n), outW (n);
        ab::narrowBlockInverseExec (&road, re.data(), im.data(), out.data(), nullptr);
        ab::narrowBlockInverseExec (&road, re.data(), im.data(), outW.data(), ones.data());
        EXPECT_EQ (0, std::memcmp (out.data(), outW.data(), out.size() * 4)) << n << "/" << factor;
    }
}

// Every first- and last-pass member gives the bits of the road it takes the
// place of: the complex first stage on the split input, the second stage
// interleaved.
TEST (Avx512PlanBPasses, FirstAndLastPassesAreTheComplexStagesOnSplitArrays)
{
    AVX512_PLANS_REQUIRE_CPU();
    // Collects the address of each pass that ran, so the check at the end fails if a change of
    // plan choice leaves one out.
    std::set<const void*> ran;
    for (const auto& [n, factor] : { std::pair { 128, 1 }, { 256, 1 }, { 128, 2 }, { 256, 4 }, { 256, 16 } })
    {
        SCOPED_TRACE (std::to_string (n) + "/" + std::to_string (factor));
        BuiltPlan built (n, factor);
        NarrowBlockRealFftPlan& p = built.plan;
        auto& c = p.complexPlan;
        const int N = n / 2;
        auto x = fftref::randomSignal (size_t (n), 90u + unsigned (n + factor));
        auto w = fftref::randomSignal (size_t (n), 91u + unsigned (n + factor));
        // NaN past the carried samples exposes a pass that reads too far. For n = 256 and factor
        // 16, dataLength is 8, so the NaNs start at sample 16.
        std::fill (x.begin() + 2 * p.dataLength, x.end(), std::nanf (""));
        std::fill (w.begin() + 2 * p.dataLength, w.end(), std::nanf (""));
        std::vector<float> roadRe ((size_t) N), roadIm ((size_t) N), re ((size_t) N), im ((size_t) N);
        for (const float* window : { (const float*) nullptr, (const float*) w.data() })
        {
            const auto split = passroad::splitPackedInput (x, window, p.dataLength, N);
            // The expected result comes first: the complex first stage on the split input, then
            // the second stage. Both first-pass variants must leave the second stage the same data
            // in the scratch.
            c.firstStage (&c, split.re.data(), split.im.data());
            c.secondStage (&c, roadRe.data(), roadIm.data());
            if (window != nullptr)
                p.forwardFirstPassWindowed (&p, x.data(), window);
            else
                p.forwardFirstPass (&p, x.data());
            // The second stage is the same on both sides, so a difference comes from the first
            // pass.
            c.secondStage (&c, re.data(), im.data());
            EXPECT_TRUE (std::memcmp (re.data(), roadRe.data(), re.size() * 4) == 0
                         && std::memcmp (im.data(), roadIm.data(), im.size() * 4) == 0)
                << (window != nullptr ? "windowed" : "plain") << " first pass";
            ran.insert (window != nullptr ? (const void*) p.forwardFirstPassWindowed : (const void*) p.forwardFirstPass);
        }
        const auto zr = fftref::randomSignal (size_t (N), 92u + unsigned (n));
        const auto zi = fftref::randomSignal (size_t (N), 93u + unsigned (n));
        const auto window = fftref::randomSignal (size_t (n), 94u + unsigned (n));
        for (const float* wnd : { (const float*) nullptr, window.data() })
        {
            // Real and imaginary parts go in swapped. A forward transform of swapped input gives
            // the unscaled inverse, also swapped, so roadRe holds the imaginary parts and the
            // interleaving has to swap them back.
            c.firstStage (&c, zi.data(), zr.data());
            c.secondStage (&c, roadRe.data(), roadIm.data());
            const auto road = passroad::interleaveSwapped (roadRe, roadIm, wnd);
            std::vector<float> out ((size_t) n);
            // The first stage runs again so that the last pass starts from fresh scratch data,
            // whatever the second stage did to it.
            c.firstStage (&c, zi.data(), zr.data());
            if (wnd != nullptr)
                p.inverseLastPassWindowed (&p, out.data(), wnd);
            else
                p.inverseLastPass (&p, out.data());
            EXPECT_EQ (0, std::memcmp (out.data(), road.data(), out.size() * 4))
                << (wnd != nullptr ? "windowed" : "plain") << " last pass";
            ran.insert (wnd != nullptr ? (const void*) p.inverseLastPassWindowed : (const void*) p.inverseLastPass);
        }
    }
    // Every first- and last-pass member of the build met its road.
    for (const void* member :
         { (const void*) ab::narrowForwardPass, (const void*) ab::narrowForwardPassWindowed,
           (const void*) ab::narrowForwardPassPadded, (const void*) ab::narrowForwardPassPaddedWindowed,
           (const void*) ab::narrowInversePass8, (const void*) ab::narrowInversePass8Windowed,
           (const void*) ab::narrowInversePass16, (const void*) ab::narrowInversePass16Windowed })
        EXPECT_EQ (ran.count (member), 1u);
}

// The zero-phase kind's 128- and 256-point bases run plan B's own codelet:
// the fused inverse of the spectrum with zero imaginary parts, bit for bit,
// and the inverse real DFT of it to single precision; the spectrum is only
// read.
TEST (Avx512PlanBZeroPhase, BaseCodeletIsTheInverseWithZeroImaginaryParts)
{
    AVX512_PLANS_REQUIRE_CPU();
    const struct
    {
        int n;
        ab::NarrowZeroPhaseCodelet codelet;
    } cases[] = { { 128, ab::zeroPhaseIfft128 }, { 256, ab::zeroPhaseIfft256 } };
    for (const auto& c : cases)
    {
        // Cleared first, so the null check below does not read an indeterminate pointer.
        hvfft::ZeroPhaseIfftPlanRef ref {};
        ab::createZeroPhaseIfftPlan (&ref, c.n);
        ASSERT_NE (ref.plan, nullptr);
        EXPECT_EQ (ref.plan->kind, 0);
        EXPECT_EQ (ref.exec, ab::zeroPhaseNarrowBlockBase) << c.n;
        // largePlan carries no plan type, so the cast relies on the set-up having stored plan B's
        // record there for these sizes.
        auto* sub = static_cast<NarrowBlockRealFftPlan*> (ref.plan->base.largePlan);
        ASSERT_NE (sub, nullptr);
        EXPECT_EQ (sub->fusedZeroPhaseInverse, c.codelet) << c.n;

        const auto x = fftref::randomSignal (c.n / 2 + 2, 41u + c.n);
        const auto input = x;
        // One guard float on each side of the n results, set to 7. The comparison below covers the
        // whole arrays, guards included.
        std::vector<float> fused (c.n + 2, 7.0f), general (c.n + 2, 7.0f);
        ref.exec (ref.plan, x.data() + 1, fused.data() + 1);
        EXPECT_EQ (x, input);
        // With the slot empty the same exec takes the general route, which gives the bits that the
        // codelet must match.
        sub->fusedZeroPhaseInverse = nullptr;
        ref.exec (ref.plan, x.data() + 1, general.data() + 1);
        EXPECT_EQ (0, std::memcmp (fused.data(), general.data(), fused.size() * 4)) << c.n;

        const std::vector<float> spectrum (x.begin() + 1, x.end()), zeros (c.n / 2 + 1, 0.0f);
        const std::vector<float> y (fused.begin() + 1, fused.end() - 1);
        EXPECT_LT (fftref::relRms (y, fftref::realInverse (spectrum, zeros)), avx512plans::tolerance (c.n));
        ab::destroyZeroPhaseIfftPlan (ref.plan);
    }
    // Only a whole, unpadded plan has the codelet.
    for (const auto& [n, factor, codelet] : { std::tuple { 128, 1, &ab::zeroPhaseIfft128 }, std::tuple { 256, 1, &ab::zeroPhaseIfft256 }, std::tuple { 256, 2, (decltype (&ab::zeroPhaseIfft256)) nullptr } })
    {
        BuiltPlan built (n, factor);
        // The builder leaves the slot null; narrowZeroPhaseCodelet only names the codelet that
        // fits. The slot is filled in a plan made by createZeroPhaseIfftPlan, as checked above.
        EXPECT_EQ (built.plan.fusedZeroPhaseInverse, nullptr);
        EXPECT_EQ (ab::narrowZeroPhaseCodelet (built.plan), codelet) << n << "/" << factor;
    }
}

// The evaluation is the library's half-turn formula at the single-precision
// angle, bit for bit, and within about one rounding of the exact twiddle of
// that angle.
TEST (Avx512Twiddles, EvaluationIsTheHalfTurnFormula)
{
    // Compiled for AVX-512 like the rest of the build.
    AVX512_PLANS_REQUIRE_CPU();
    // k runs from -3 to one and a half turns, so negative and wrapped indices are covered. Small
    // lengths are stepped by 1, since 64 / 97 is 0; large ones get about 150 samples.
    for (int64_t a : { 8, 16, 64, 128, 256, 1000, 65536, 1 << 20, 1 << 25 })
        for (int64_t k = -3; k < 3 * a / 2; k += std::max<int64_t> (1, a / 97))
        {
            float c, s;
            hvfft::avx512::evaluateTwiddle (k, a, &c, &s);
            const auto w = avx512plans::referenceTwiddle (k, a);
            EXPECT_EQ (std::bit_cast<uint32_t> (c), std::bit_cast<uint32_t> (w.re)) << k << "/" << a;
            EXPECT_EQ (std::bit_cast<uint32_t> (s), std::bit_cast<uint32_t> (w.im)) << k << "/" << a;
            // The angle itself is rounded to single precision in half turns.
            const float t = float (((k % a) + a) % a) * -2.0f / float (a);
            // The exact value is taken at the rounded angle t, so the rounding of t does not count
            // as error. For k = 16 and a = 64, t is -0.5, whose cosine is 0 and sine -1.
            EXPECT_NEAR (c, std::cos (M_PI * double (t)), 1.2e-7) << k << "/" << a;
            EXPECT_NEAR (s, std::sin (M_PI * double (t)), 1.2e-7) << k << "/" << a;
        }
    float c, s;
    hvfft::avx512::evaluateTwiddle (0, 64, &c, &s);
    EXPECT_EQ (c, 1.0f);
    // 0 * -2 gives -0 and the sine keeps that sign. Since == takes both zeros as equal, signbit is
    // needed as well.
    EXPECT_TRUE (s == 0.0f && std::signbit (s));
    hvfft::avx512::evaluateTwiddle (16, 64, &c, &s);
    // Exact equality holds because the angle is in half turns: -0.5 is exact in a float, while a
    // rounded pi / 2 would leave a small remainder.
    EXPECT_EQ (c, 0.0f);
    EXPECT_EQ (s, -1.0f);
    hvfft::avx512::evaluateTwiddle (32, 64, &c, &s);
    EXPECT_EQ (c, -1.0f);
    EXPECT_EQ (s, 0.0f);
}
} // namespace
