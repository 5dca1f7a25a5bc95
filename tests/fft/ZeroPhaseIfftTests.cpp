// Zero-phase inverse FFT of every build.

#include "FftBuildsUnderTest.h"
#include "FftReference.h"

#include "fft/FftBuildSse2.h"
#include "fft/FftBuildWide.h"
#include "fft/isa/avx2/LargeFftPlans.h"
#include "fft/isa/avx512/BlockPlanRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace fftref;

struct ZeroPhase
{
    const hvfft::FftIsaTable* table;
    hvfft::ZeroPhaseIfftPlanRef ref {};
    explicit ZeroPhase (int n, const fftbuilds::Build& build = fftbuilds::all()[0])
        : table (build.table())
    {
        table->createZeroPhaseIfftPlan (&ref, n);
    }
    ~ZeroPhase() { table->destroyZeroPhaseIfftPlan (ref.plan); }
    ZeroPhase (const ZeroPhase&) = delete;
    ZeroPhase& operator= (const ZeroPhase&) = delete;
};

class ZeroPhaseSize : public ::testing::TestWithParam<std::tuple<fftbuilds::Build, int>>
{
protected:
    void SetUp() override { FFT_REQUIRE_BUILD (std::get<0> (GetParam())); }
};

TEST_P (ZeroPhaseSize, MatchesInverseOfRealSpectrum)
{
    const int n = std::get<1> (GetParam());
    ZeroPhase plan (n, std::get<0> (GetParam()));
    ASSERT_NE (plan.ref.plan, nullptr);
    EXPECT_EQ (plan.ref.planWord, 16u);
    const auto x = randomSignal (size_t (n / 2 + 1), 90u + unsigned (n));
    const std::vector<float> zeros (size_t (n / 2 + 1), 0.0f);
    std::vector<float> y (size_t (n), 99.0f);
    plan.ref.exec (plan.ref.plan, x.data(), y.data());
    const auto ref = realInverse (x, zeros);
    EXPECT_LT (relRms (y, ref), 4e-8 * std::log2 (double (n)));
    // The output is symmetric, y[n - j] = y[j], to rounding.
    for (int j = 1; j < n / 2; ++j)
        ASSERT_NEAR (y[size_t (n - j)], y[size_t (j)], 1e-5 * std::sqrt (double (n)));
}

// The input is only read, exactly n outputs are written, and arrays offset
// by one float give the same bits.
TEST_P (ZeroPhaseSize, LeavesTheInputAndTheArraysAroundTheOutputAlone)
{
    const int n = std::get<1> (GetParam());
    const size_t count = static_cast<size_t> (n);
    ZeroPhase plan (n, std::get<0> (GetParam()));
    ASSERT_NE (plan.ref.plan, nullptr);
    const auto x = randomSignal (count / 2 + 1, 7u);
    std::vector<float> input (count / 2 + 2), output (count + 3, 77.0f);
    std::copy (x.begin(), x.end(), input.begin() + 1);
    const std::vector<float> inputBefore = input;
    plan.ref.exec (plan.ref.plan, input.data() + 1, output.data() + 1);
    EXPECT_EQ (0, std::memcmp (input.data(), inputBefore.data(), input.size() * 4));
    EXPECT_EQ (output[0], 77.0f);
    EXPECT_EQ (output[count + 1], 77.0f);
    EXPECT_EQ (output[count + 2], 77.0f);
    std::vector<float> y (count);
    plan.ref.exec (plan.ref.plan, x.data(), y.data());
    EXPECT_EQ (0, std::memcmp (y.data(), output.data() + 1, count * 4));
}

INSTANTIATE_TEST_SUITE_P (
    PowersOfTwo, ZeroPhaseSize,
    ::testing::Combine (::testing::ValuesIn (fftbuilds::all()),
                        ::testing::Values (16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 65536)),
    [] (const auto& info)
    {
        return std::string (std::get<0> (info.param).name) + "_" + std::to_string (std::get<1> (info.param));
    });

TEST (ZeroPhaseIfft, SingleBins)
{
    ZeroPhase plan (16);
    std::vector<float> x (9, 0.0f), y (16);
    x[1] = 1.0f;
    plan.ref.exec (plan.ref.plan, x.data(), y.data());
    for (int j = 0; j < 16; ++j)
        EXPECT_NEAR (y[size_t (j)], 2.0 * std::cos (2 * M_PI * j / 16), 1e-6);
    for (int n : { 16, 256, 2048 })
    {
        ZeroPhase p (n);
        const size_t count = static_cast<size_t> (n);
        std::vector<float> X (count / 2 + 1, 0.0f), Y (count);
        X[0] = 1.0f;
        p.ref.exec (p.ref.plan, X.data(), Y.data());
        for (int j = 0; j < n; ++j)
            ASSERT_NEAR (Y[size_t (j)], 1.0f, 1e-6) << n << " " << j;
        X[0] = 0.0f;
        X[size_t (n / 2)] = 1.0f;
        p.ref.exec (p.ref.plan, X.data(), Y.data());
        for (int j = 0; j < n; ++j)
            ASSERT_NEAR (Y[size_t (j)], (j % 2) ? -1.0f : 1.0f, 1e-6) << n << " " << j;
    }
}

TEST (ZeroPhaseIfft, LevelsOverA128PointBase)
{
    ZeroPhase plan (1024);
    EXPECT_EQ (plan.ref.plan->levels.levelCount, 3u);
    EXPECT_EQ (plan.ref.plan->baseLength, 128);
    EXPECT_EQ (plan.ref.plan->levels.levels[0].size, 1024);
    EXPECT_EQ (plan.ref.plan->levels.levels[2].size, 256);
    ZeroPhase small (128);
    EXPECT_EQ (small.ref.plan->levels.levelCount, 0u);
    EXPECT_EQ (small.ref.exec, &hvfft::sse2::zeroPhaseBase128);
    ZeroPhase tiny (16);
    EXPECT_EQ (tiny.ref.plan->kind, 2);
}

TEST (ZeroPhaseIfft, UnsupportedSizesGiveNullPlans)
{
    for (int n : { 0, 8, 12, 24, 48, 1000, -64, 1 << 28 })
    {
        hvfft::ZeroPhaseIfftPlanRef ref {};
        hvfft::sse2::createZeroPhaseIfftPlan (&ref, n);
        EXPECT_EQ (ref.plan, nullptr) << n;
        EXPECT_EQ (ref.exec, nullptr) << n;
    }
    hvfft::sse2::destroyZeroPhaseIfftPlan (nullptr);
}
} // namespace

namespace
{
struct WideZeroPhase
{
    fftbuilds::Build build;
    hvfft::ZeroPhaseIfftEntry fixed16, levelExec, blockBase128, blockBase512;
};

std::vector<WideZeroPhase> wideZeroPhase()
{
    const auto w = fftbuilds::wide();
    return { { w[0], hvfft::avx2::zeroPhaseIfft16, hvfft::avx2::zeroPhaseIfftExec, hvfft::avx2::zeroPhaseLargePlanBase, hvfft::avx2::zeroPhaseLargePlanBase },
             { w[1], hvfft::avx512::zeroPhaseIfft16, hvfft::avx512::zeroPhaseIfftExec, hvfft::avx512::zeroPhaseNarrowBlockBase, hvfft::avx512::zeroPhaseWideBlockBase } };
}

class WideZeroPhasePlan : public ::testing::TestWithParam<WideZeroPhase>
{
protected:
    void SetUp() override { FFT_REQUIRE_BUILD (GetParam().build); }
};

// Sizes from 1024 up halve down to a base of 512; each level's odd bins go
// through a real FFT of a quarter of its size.
TEST_P (WideZeroPhasePlan, LevelsOverA512PointBase)
{
    const WideZeroPhase& b = GetParam();
    const struct
    {
        int n;
        uint64_t levels;
    } cases[] = { { 1024, 1 }, { 2048, 2 }, { 65536, 7 } };
    for (const auto& c : cases)
    {
        ZeroPhase plan (c.n, b.build);
        ASSERT_NE (plan.ref.plan, nullptr);
        const hvfft::ZeroPhaseIfftPlan& p = *plan.ref.plan;
        EXPECT_EQ (p.size, c.n);
        EXPECT_EQ (p.baseLength, 512);
        EXPECT_EQ (p.kind, 0);
        EXPECT_EQ (p.exec, b.levelExec);
        EXPECT_EQ (p.baseExec, b.blockBase512);
        ASSERT_EQ (p.levels.levelCount, c.levels) << c.n;
        for (uint64_t i = 0; i < c.levels; ++i)
        {
            const hvfft::ZeroPhaseIfftLevel& level = p.levels.levels[i];
            EXPECT_EQ (level.size, c.n >> i);
            EXPECT_EQ (level.oddFft.n, level.size / 4);
            EXPECT_EQ (level.cosTable.size, uint64_t (level.size / 8 + 1));
        }
        EXPECT_EQ (p.levels.oddSamples.size, uint64_t (c.n / 4));
        EXPECT_EQ (p.levels.evenSamples.size, uint64_t (c.n / 4 + 1));
    }
    const struct
    {
        int n, kind;
        hvfft::ZeroPhaseIfftEntry exec;
    } bases[] = { { 16, 2, b.fixed16 }, { 128, 0, b.blockBase128 }, { 512, 0, b.blockBase512 } };
    for (const auto& c : bases)
    {
        ZeroPhase plan (c.n, b.build);
        ASSERT_NE (plan.ref.plan, nullptr);
        EXPECT_EQ (plan.ref.plan->levels.levelCount, 0u);
        EXPECT_EQ (plan.ref.plan->baseExec, nullptr);
        EXPECT_EQ (plan.ref.plan->kind, c.kind);
        EXPECT_EQ (plan.ref.exec, c.exec) << c.n;
    }
}

// With levels the top level writes both halves from the same registers.
TEST_P (WideZeroPhasePlan, OutputIsEvenBitForBit)
{
    for (int n : { 1024, 2048, 16384 })
    {
        ZeroPhase plan (n, GetParam().build);
        const auto x = randomSignal (size_t (n / 2 + 1), 31u + unsigned (n));
        std::vector<float> y (static_cast<size_t> (n));
        plan.ref.exec (plan.ref.plan, x.data(), y.data());
        for (int j = 1; j < n; ++j)
            ASSERT_EQ (std::memcmp (&y[size_t (n - j)], &y[size_t (j)], 4), 0) << n << " " << j;
    }
}

TEST_P (WideZeroPhasePlan, SingleBins)
{
    for (int n : { 64, 512, 2048 })
    {
        ZeroPhase plan (n, GetParam().build);
        const size_t count = static_cast<size_t> (n);
        std::vector<float> x (count / 2 + 1, 0.0f), y (count);
        x[0] = 0.5f;
        plan.ref.exec (plan.ref.plan, x.data(), y.data());
        for (size_t j = 0; j < count; ++j)
            ASSERT_EQ (y[j], 0.5f) << n << " " << j;
        x[0] = 0.0f;
        x[count / 2] = 1.0f;
        plan.ref.exec (plan.ref.plan, x.data(), y.data());
        for (size_t j = 0; j < count; ++j)
            ASSERT_EQ (y[j], (j % 2) ? -1.0f : 1.0f) << n << " " << j;
        x[count / 2] = 0.0f;
        for (int k : { 1, 3, n / 8 + 1, n / 2 - 1 })
        {
            x[size_t (k)] = 1.0f;
            plan.ref.exec (plan.ref.plan, x.data(), y.data());
            for (int j = 0; j < n; ++j)
                ASSERT_NEAR (y[size_t (j)], 2.0 * std::cos (2 * M_PI * double ((int64_t (j) * k) % n) / n),
                             2e-7 * std::log2 (double (n)))
                    << n << " " << k << " " << j;
            x[size_t (k)] = 0.0f;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (WideBuilds, WideZeroPhasePlan, ::testing::ValuesIn (wideZeroPhase()),
                          [] (const auto& info)
                          {
                              return std::string (info.param.build.name);
                          });
} // namespace

namespace
{
// One wide build's block-plan base: the plan set-up, the base entry and the
// sub-plan's zero-phase codelet slot.
template <class Sub, class Codelet>
struct BlockPlanBase
{
    bool (*setup) (hvfft::ZeroPhaseIfftPlan*, int32_t, int32_t);
    void (*destroy) (hvfft::ZeroPhaseIfftPlan*);
    hvfft::ZeroPhaseIfftEntry base;
    Codelet Sub::*slot;
};

template <class Codelet>
struct FusedBaseCase
{
    int n, baseLimit, base;
    Codelet codelet; // null where the base has none
};

// The base runs the sub-plan's own codelet, alone and under levels: clearing
// it leaves the output unchanged, bit for bit; the output matches the
// reference, with levels it is even bit for bit, and the spectrum is only
// read.
template <class Sub, class Codelet>
void checkFusedBase (const BlockPlanBase<Sub, Codelet>& b, const FusedBaseCase<Codelet>& c)
{
    SCOPED_TRACE (std::to_string (c.n) + " over " + std::to_string (c.base));
    alignas (64) hvfft::ZeroPhaseIfftPlan plan;
    ASSERT_TRUE (b.setup (&plan, c.n, c.baseLimit));
    EXPECT_EQ (plan.baseLength, c.base);
    EXPECT_EQ (plan.kind, 0);
    const bool levels = c.n > c.base;
    EXPECT_EQ (levels ? plan.baseExec : plan.exec, b.base);
    auto* sub = static_cast<Sub*> (plan.base.largePlan);
    ASSERT_NE (sub, nullptr);
    EXPECT_EQ (sub->*b.slot, c.codelet);

    const size_t count = size_t (c.n);
    const auto x = randomSignal (count / 2 + 1, 51u + unsigned (c.n + c.base));
    const auto input = x;
    std::vector<float> fused (count), stages (count);
    plan.exec (&plan, x.data(), fused.data());
    EXPECT_EQ (0, std::memcmp (x.data(), input.data(), x.size() * 4));
    sub->*b.slot = nullptr;
    plan.exec (&plan, x.data(), stages.data());
    sub->*b.slot = c.codelet;
    EXPECT_EQ (0, std::memcmp (fused.data(), stages.data(), count * 4));

    const std::vector<float> zeros (count / 2 + 1, 0.0f);
    EXPECT_LT (relRms (fused, realInverse (x, zeros)), 4e-8 * std::log2 (double (c.n)));
    if (levels)
    {
        for (size_t j = 1; j < count; ++j)
            ASSERT_EQ (0, std::memcmp (&fused[count - j], &fused[j], 4)) << j;
    }
    b.destroy (&plan);
}

// The AVX2 bases of 128, 256 and 512 points run the large plan's own
// zero-phase codelet (a lower base limit gives levels over the smaller
// bases).
TEST (Avx2ZeroPhaseBase, FusedCodeletIsTheThreeStageRoadBitForBit)
{
    FFT_REQUIRE_BUILD (fftbuilds::wide()[0]);
    namespace a2 = hvfft::avx2;
    const BlockPlanBase<a2::LargeRealFftPlan, a2::LargeZeroPhaseWhole> build { a2::setupZeroPhaseIfftPlan,
                                                                               a2::destroyZeroPhaseIfftPlanBody,
                                                                               a2::zeroPhaseLargePlanBase,
                                                                               &a2::LargeRealFftPlan::zeroPhaseWhole };
    const FusedBaseCase<a2::LargeZeroPhaseWhole> cases[] = { { 128, 1024, 128, a2::zeroPhaseIfft128 }, { 256, 1024, 256, a2::zeroPhaseIfft256 }, { 512, 1024, 512, a2::zeroPhaseIfft512 }, { 1024, 256, 128, a2::zeroPhaseIfft128 }, { 1024, 512, 256, a2::zeroPhaseIfft256 }, { 2048, 1024, 512, a2::zeroPhaseIfft512 } };
    for (const auto& c : cases)
        checkFusedBase (build, c);
}

// The AVX-512 base of 512 points runs plan A's own zero-phase codelet; a
// plan A base of any other size (a higher base limit) has none.
TEST (Avx512ZeroPhaseBase, FusedCodeletIsTheThreeStageRoadBitForBit)
{
    FFT_REQUIRE_BUILD (fftbuilds::wide()[1]);
    namespace ab = hvfft::avx512;
    const BlockPlanBase<ab::WideBlockRealFftPlan, ab::WideZeroPhaseCodelet> build { ab::setupZeroPhaseIfftPlan,
                                                                                    ab::destroyZeroPhaseIfftPlanBody,
                                                                                    ab::zeroPhaseWideBlockBase,
                                                                                    &ab::WideBlockRealFftPlan::fusedZeroPhaseInverse };
    const FusedBaseCase<ab::WideZeroPhaseCodelet> cases[] = { { 512, 1024, 512, ab::zeroPhaseIfft512 }, { 1024, 1024, 512, ab::zeroPhaseIfft512 }, { 2048, 1024, 512, ab::zeroPhaseIfft512 }, { 16384, 1024, 512, ab::zeroPhaseIfft512 }, { 1024, 2048, 1024, nullptr }, { 4096, 2048, 1024, nullptr } };
    for (const auto& c : cases)
        checkFusedBase (build, c);
}
} // namespace
