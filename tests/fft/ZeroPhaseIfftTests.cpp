// Zero-phase inverse FFT of every build.

#include "FftBuildsUnderTest.h"
#include "FftReference.h"

#include "fft/FftBuildSse2.h"

#include <gtest/gtest.h>

#include <cmath>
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

INSTANTIATE_TEST_SUITE_P (
    PowersOfTwo, ZeroPhaseSize,
    ::testing::Combine (::testing::ValuesIn (fftbuilds::all()),
                        ::testing::Values (16, 32, 64, 128, 256, 512, 1024, 4096, 65536)),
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
    EXPECT_EQ (plan.ref.plan->levelCount, 3u);
    EXPECT_EQ (plan.ref.plan->baseLength, 128);
    EXPECT_EQ (plan.ref.plan->levels[0].levelSize, 1024);
    EXPECT_EQ (plan.ref.plan->levels[2].levelSize, 256);
    ZeroPhase small (128);
    EXPECT_EQ (small.ref.plan->levelCount, 0u);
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
