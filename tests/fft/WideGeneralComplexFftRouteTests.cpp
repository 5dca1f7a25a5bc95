// The wide builds' general split-complex route (first factor 4): its record
// and tables, its transforms against the double-precision reference, and the
// sizes it cannot serve.

#include "FftBuildsUnderTest.h"
#include "FftReference.h"
#include "HalfTurnReference.h"

#include "fft/FftBuildWide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace fftref;

// One wide build's route, reached directly: the plug-in's sizes never take it.
struct GeneralRoute
{
    fftbuilds::Build build;
    int rowPad;
    bool (*setup) (hvfft::ComplexFftPlan*, int32_t);
    hvfft::ComplexFftPlan* (*moveToHeap) (hvfft::ComplexFftPlan*);
    void (*destroy) (hvfft::ComplexFftPlan*);
    void (*release) (hvfft::TwoFactorPlan*);
    bool (*buildTables) (hvfft::TwoFactorPlan*, int32_t, int32_t, int32_t, int32_t, int32_t);
    hvfft::ComplexFftEntry forward, inverse;
    hvfft::TwoFactorFirstPassKernel stage1;
    hvfft::TwoFactorSecondPassKernel stage2[3]; // second factor 4, 8, 16
    hvfft::TwoFactorFusedKernel whole[3];
};

std::vector<GeneralRoute> routes()
{
    namespace a2 = hvfft::avx2;
    namespace a5 = hvfft::avx512;
    const auto builds = fftbuilds::wide();
    return { { builds[0], 0, a2::setupGeneralComplexFftRoute, a2::moveComplexFftPlanToHeap, a2::destroyComplexFftPlan, a2::freeComplexFftPlan, a2::buildTwoFactorPlan, a2::generalTwoFactorForward, a2::generalTwoFactorInverse, a2::generalStage1First4, { a2::generalStage2Size4, a2::generalStage2Size8, a2::generalStage2Size16 }, { a2::generalWhole4x4, a2::generalWhole4x8, a2::generalWhole4x16 } },
             { builds[1], 1, a5::setupGeneralComplexFftRoute, a5::moveComplexFftPlanToHeap, a5::destroyComplexFftPlan, a5::freeComplexFftPlan, a5::buildTwoFactorPlan, a5::generalTwoFactorForward, a5::generalTwoFactorInverse, a5::generalStage1First4, { a5::generalStage2Size4, a5::generalStage2Size8, a5::generalStage2Size16 }, { a5::generalWhole4x4, a5::generalWhole4x8, a5::generalWhole4x16 } } };
}

void PrintTo (const GeneralRoute& r, std::ostream* os)
{
    *os << r.build.name;
}

// The route's plan for n in a heap block, as the create operation would hand it out.
struct RoutePlan
{
    const GeneralRoute& route;
    hvfft::ComplexFftPlan* plan = nullptr;
    RoutePlan (const GeneralRoute& r, int n) : route (r)
    {
        hvfft::ComplexFftPlan local;
        std::memset (static_cast<void*> (&local), 0, sizeof (local));
        local.n = n;
        if (route.setup (&local, n) && local.forward != nullptr)
            plan = route.moveToHeap (&local);
        route.release (&local.generalPlan);
    }
    ~RoutePlan() { route.destroy (plan); }
    RoutePlan (const RoutePlan&) = delete;
    RoutePlan& operator= (const RoutePlan&) = delete;
};

class GeneralComplexFftRoute : public ::testing::TestWithParam<GeneralRoute>
{
protected:
    void SetUp() override { FFT_REQUIRE_BUILD (GetParam().build); }
};

int slotOf (int m)
{
    return m == 4 ? 0 : m == 8 ? 1
                               : 2;
}

// 4 x 4, 4 x 8 and 4 x 16: the first factor 4 with the build's row pad,
// per-lane inter-factor twiddles, the fused pair and the stage pair.
TEST_P (GeneralComplexFftRoute, RecordPerSize)
{
    const GeneralRoute& r = GetParam();
    for (int n : { 16, 32, 64 })
    {
        const int m = n / 4;
        RoutePlan p (r, n);
        ASSERT_NE (p.plan, nullptr) << n;
        EXPECT_EQ (p.plan->n, n);
        EXPECT_EQ (p.plan->forward, r.forward) << n;
        EXPECT_EQ (p.plan->inverse, r.inverse) << n;
        EXPECT_EQ (p.plan->wideBlockPlan, nullptr) << n;
        EXPECT_EQ (p.plan->narrowBlockPlan, nullptr) << n;
        const hvfft::TwoFactorPlan& t = p.plan->generalPlan;
        EXPECT_EQ (t.firstFactor, 4) << n;
        EXPECT_EQ (t.secondFactor, m) << n;
        EXPECT_EQ (t.padded, r.rowPad) << n;
        EXPECT_EQ (t.firstPassKernel, r.stage1) << n;
        EXPECT_EQ (t.secondPassKernel, r.stage2[slotOf (m)]) << n;
        EXPECT_EQ (t.fusedKernel, r.whole[slotOf (m)]) << n;
        EXPECT_EQ (t.secondPassTwiddles.size, uint64_t (m)) << n;
        EXPECT_EQ (t.firstPassTwiddles.size, 0u) << n;
    }
}

// Forward and inverse against the reference, through the fused transform
// and through the stage pair, which give the same bits; the inverse is the
// forward with real and imaginary parts exchanged on both sides, bit for bit;
// in place gives the same bits.
TEST_P (GeneralComplexFftRoute, TransformsMatchTheReference)
{
    const GeneralRoute& r = GetParam();
    for (int n : { 16, 32, 64 })
    {
        const size_t count = size_t (n);
        RoutePlan p (r, n);
        ASSERT_NE (p.plan, nullptr) << n;
        const auto re = randomSignal (count, 90u + unsigned (n)), im = randomSignal (count, 91u + unsigned (n));
        std::vector<cd> x (count);
        for (size_t i = 0; i < count; ++i)
            x[i] = cd (re[i], im[i]);
        const double tol = 4e-8 * std::log2 (double (n));

        std::vector<float> fusedRe (count), fusedIm (count), stagedRe (count), stagedIm (count);
        p.plan->forward (p.plan, re.data(), im.data(), fusedRe.data(), fusedIm.data());
        EXPECT_LT (relRms (fusedRe, fusedIm, fft (x, -1)), tol) << n;

        auto* fused = p.plan->generalPlan.fusedKernel;
        p.plan->generalPlan.fusedKernel = nullptr;
        p.plan->forward (p.plan, re.data(), im.data(), stagedRe.data(), stagedIm.data());
        p.plan->generalPlan.fusedKernel = fused;
        EXPECT_EQ (fusedRe, stagedRe) << n;
        EXPECT_EQ (fusedIm, stagedIm) << n;

        std::vector<float> invRe (count), invIm (count), swapRe (count), swapIm (count);
        p.plan->inverse (p.plan, re.data(), im.data(), invRe.data(), invIm.data());
        EXPECT_LT (relRms (invRe, invIm, fft (x, +1)), tol) << n;
        p.plan->forward (p.plan, im.data(), re.data(), swapIm.data(), swapRe.data());
        EXPECT_EQ (0, std::memcmp (invRe.data(), swapRe.data(), count * 4)) << n;
        EXPECT_EQ (0, std::memcmp (invIm.data(), swapIm.data(), count * 4)) << n;

        std::vector<float> bufRe (re), bufIm (im);
        p.plan->forward (p.plan, bufRe.data(), bufIm.data(), bufRe.data(), bufIm.data());
        EXPECT_EQ (bufRe, fusedRe) << n;
        EXPECT_EQ (bufIm, fusedIm) << n;
    }
}

// Every size the route rules send here: the powers of two below 16 through
// the create operation, and sizes 4 x m does not cover or whose second
// factor has no stage when the route is reached directly. None gets entries
// or keeps a table.
TEST_P (GeneralComplexFftRoute, SizesWithoutStagesGetNoPlan)
{
    const GeneralRoute& r = GetParam();
    for (int n : { 1, 2, 4, 8 })
    {
        hvfft::ComplexFftPlanRef ref {};
        r.build.table()->createComplexFftPlan (&ref, n);
        EXPECT_EQ (ref.plan, nullptr) << n;
        EXPECT_EQ (ref.forward, nullptr) << n;
        EXPECT_EQ (ref.inverse, nullptr) << n;
    }
    for (int n : { 4, 8, 12, 18, 34, 48, 96, 128, 256 })
    {
        hvfft::ComplexFftPlan local;
        std::memset (static_cast<void*> (&local), 0, sizeof (local));
        ASSERT_TRUE (r.setup (&local, n)) << n;
        EXPECT_EQ (local.forward, nullptr) << n;
        EXPECT_EQ (local.inverse, nullptr) << n;
        EXPECT_EQ (local.generalPlan.work.data, nullptr) << n;
        EXPECT_EQ (local.generalPlan.secondPassOrder.data, nullptr) << n;
    }
}

// The column taken at each row position for m = leaf x 4^s: the leaf digit
// scaled by the number of leaves, the base-4 digits above it reversed.
std::vector<uint32_t> digitReversal (int m, int leaf)
{
    std::vector<uint32_t> order (static_cast<size_t> (m));
    const int leaves = m / leaf;
    int digits = 0;
    while ((1 << (2 * digits)) < leaves)
        ++digits;
    for (int i = 0; i < m; ++i)
    {
        int high = i / leaf, reversed = 0;
        for (int d = 0; d < digits; ++d, high /= 4)
            reversed = reversed * 4 + high % 4;
        order[size_t (i)] = uint32_t ((i % leaf) * leaves + reversed);
    }
    return order;
}

struct TablesCase
{
    int n, rowPad, flags;
    uint64_t secondStageBlocks, workBlocks;
    int leaf;
};

// The tables the builder makes, checked against their definitions: the
// radix-4 stage blocks, the order, the inter-factor twiddles (the bits of the
// half-turn formula) and the sizes of scratch and work.
TEST_P (GeneralComplexFftRoute, BuilderTables)
{
    const GeneralRoute& r = GetParam();
    const TablesCase cases[] = {
        { 16, 0, 256, 4, 12, 4 },
        { 32, 1, 256, 4, 24, 8 },
        { 64, 0, 256, 16, 24, 4 },
        { 96, 0, 1, 4, 32, 8 },
        { 96, 1, 256, 4, 56, 8 },
        { 128, 1, 1, 28, 72, 8 },
        { 256, 0, 1, 52, 72, 16 },
        { 2048, 1, 256, 508, 1032, 8 },
        { 4096, 0, 1, 1012, 1032, 16 },
    };
    for (const auto& c : cases)
    {
        const int m = c.n / 4;
        hvfft::TwoFactorPlan t {};
        ASSERT_TRUE (r.buildTables (&t, c.n, 4, c.rowPad, 16, c.flags)) << c.n;
        EXPECT_EQ (t.firstFactor, 4);
        EXPECT_EQ (t.secondFactor, m);
        EXPECT_EQ (t.padded, c.rowPad);

        // First factor 4: one stage of three blocks w_4^0, all (1, -0), then four zero blocks.
        ASSERT_EQ (t.firstStageTwiddles.size, 7u) << c.n;
        for (int b = 0; b < 7; ++b)
            for (int l = 0; l < 4; ++l)
            {
                EXPECT_EQ (t.firstStageTwiddles.data[b].re[l], b < 3 ? 1.0f : 0.0f);
                EXPECT_EQ (t.firstStageTwiddles.data[b].im[l], 0.0f);
                EXPECT_EQ (std::signbit (t.firstStageTwiddles.data[b].im[l]), b < 3);
            }
        ASSERT_EQ (t.secondStageTwiddles.size, c.secondStageBlocks) << c.n;
        uint64_t block = 0;
        for (int s = 4 * c.leaf; s <= m; s *= 4)
            for (int k = 0; k < s / 4; ++k)
                for (int j = 1; j <= 3; ++j, ++block)
                {
                    float cr, ci;
                    halfTurnReference (float ((j * k) % s) * -2.0f / float (s), &cr, &ci);
                    for (int l = 0; l < 4; ++l)
                    {
                        ASSERT_EQ (t.secondStageTwiddles.data[block].re[l], cr) << c.n << " " << s;
                        ASSERT_EQ (t.secondStageTwiddles.data[block].im[l], ci) << c.n << " " << s;
                    }
                }
        EXPECT_EQ (block + 4, c.secondStageBlocks);

        ASSERT_EQ (t.secondPassOrder.size, uint64_t (m));
        const std::vector<uint32_t> order (t.secondPassOrder.data, t.secondPassOrder.data + m);
        if (c.n != 96) // 24 = 8 x 3 is no leaf times a power of 4
        {
            EXPECT_EQ (order, digitReversal (m, c.leaf)) << c.n;
        }

        const bool perLane = (c.flags & 256) != 0;
        EXPECT_EQ (t.secondPassTwiddles.size, perLane ? uint64_t (m) : 0u) << c.n;
        EXPECT_EQ (t.firstPassTwiddles.size, perLane ? 0u : uint64_t (m)) << c.n;
        for (int j = 0; j < m; ++j)
            for (int l = 0; l < 4; ++l)
            {
                // Per lane: block j is the row position, lane l the first-factor
                // frequency. Per column: block j is 4 i + k1, lane l column 4 i + l.
                const int64_t e = perLane ? int64_t (order[size_t (j)]) * l
                                          : int64_t (j % 4) * (4 * (j / 4) + l);
                const hvfft::Block32& b = perLane ? t.secondPassTwiddles.data[j] : t.firstPassTwiddles.data[j];
                float cr, ci;
                halfTurnReference (float (e % c.n) * -2.0f / float (c.n), &cr, &ci);
                ASSERT_EQ (b.re[l], cr) << c.n << " " << j << " " << l;
                ASSERT_EQ (b.im[l], ci) << c.n << " " << j << " " << l;
            }

        EXPECT_EQ (t.scratch.size, uint64_t (2 * std::max (4, m))) << c.n;
        EXPECT_EQ (t.work.size, c.workBlocks) << c.n;
        r.release (&t);
        EXPECT_EQ (t.work.data, nullptr);
        r.release (&t); // safe on an empty record
    }
}

INSTANTIATE_TEST_SUITE_P (WideBuilds, GeneralComplexFftRoute, ::testing::ValuesIn (routes()),
                          [] (const auto& info)
                          {
                              return std::string (info.param.build.name);
                          });
} // namespace
