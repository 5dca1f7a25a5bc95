// Plan B of the AVX-512 build (128 and 256 points), through its own entries.

#include "tests/fft/Avx512PlanTestSupport.h"

namespace
{
using hvfft::avx512::NarrowBlockRealFftPlan;

struct Case
{
    int n, zeroPadFactor;
};

class Avx512PlanB : public ::testing::TestWithParam<Case>
{
protected:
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
    hvfft::avx512::releaseNarrowBlockRealFftPlan (built);
    EXPECT_EQ (built.halfSpectrum.data, nullptr);
    EXPECT_EQ (plan.size, n);
    EXPECT_EQ (plan.dataLength, n / 2 / factor);
    avx512plans::checkPlan (plan, n, factor, hvfft::avx512::narrowBlockForwardExec,
                            hvfft::avx512::narrowBlockInverseExec);
    hvfft::avx512::releaseNarrowBlockRealFftPlan (plan);
}

INSTANTIATE_TEST_SUITE_P (Sizes, Avx512PlanB,
                          ::testing::Values (Case { 128, 1 }, Case { 256, 1 }, Case { 128, 2 }, Case { 128, 16 },
                                             Case { 256, 4 }, Case { 256, 8 }),
                          [] (const auto& info)
                          {
                              return std::to_string (info.param.n) + "_pad" + std::to_string (info.param.zeroPadFactor);
                          });

TEST (Avx512PlanBSignals, ImpulseAndAlternatingSignal)
{
    AVX512_PLANS_REQUIRE_CPU();
    for (int n : { 128, 256 })
    {
        NarrowBlockRealFftPlan plan;
        hvfft::avx512::buildNarrowBlockRealFftPlan (plan, n, 1);
        std::vector<float> x (n, 0.0f), re (n / 2 + 1), im (n / 2 + 1);
        x[0] = 1.0f;
        hvfft::avx512::narrowBlockForwardExec (&plan, x.data(), re.data(), im.data(), nullptr);
        for (int k = 0; k <= n / 2; ++k)
        {
            EXPECT_NEAR (re[k], 1.0f, 1e-6f) << k;
            EXPECT_NEAR (im[k], 0.0f, 1e-6f) << k;
        }
        for (int t = 0; t < n; ++t)
            x[t] = (t & 1) ? -1.0f : 1.0f;
        hvfft::avx512::narrowBlockForwardExec (&plan, x.data(), re.data(), im.data(), nullptr);
        for (int k = 0; k <= n / 2; ++k)
        {
            EXPECT_NEAR (re[k], k == n / 2 ? float (n) : 0.0f, 1e-4f) << k;
            EXPECT_NEAR (im[k], 0.0f, 1e-4f) << k;
        }
        // Forward then inverse gives n times the input.
        auto y = fftref::randomSignal (n, 5u);
        std::vector<float> back (n);
        hvfft::avx512::narrowBlockForwardExec (&plan, y.data(), re.data(), im.data(), nullptr);
        hvfft::avx512::narrowBlockInverseExec (&plan, re.data(), im.data(), back.data(), nullptr);
        for (int t = 0; t < n; ++t)
            EXPECT_NEAR (back[t], float (n) * y[t], 2e-5f * n) << t;
        hvfft::avx512::releaseNarrowBlockRealFftPlan (plan);
    }
}

TEST (Avx512Twiddles, MatchDoublePrecisionAndAxesAreExact)
{
    // Compiled for AVX-512 like the rest of the build.
    AVX512_PLANS_REQUIRE_CPU();
    for (int64_t a : { 8, 16, 128, 1000, 65536, 1 << 25 })
        for (int64_t k = -3; k < 3 * a / 2; k += std::max<int64_t> (1, a / 97))
        {
            float c, s;
            hvfft::avx512::evaluateTwiddle (k, a, &c, &s);
            const double t = -2.0 * M_PI * double (((k % a) + a) % a) / double (a);
            // The angle is formed in single precision: exact for powers of two
            // up to 2^24, otherwise rounded by up to pi * 1.2e-7.
            const double tol = (a & (a - 1)) == 0 && a <= (1 << 24) ? 1e-7 : 5e-7;
            EXPECT_NEAR (c, std::cos (t), tol) << k << "/" << a;
            EXPECT_NEAR (s, std::sin (t), tol) << k << "/" << a;
        }
    float c, s;
    hvfft::avx512::evaluateTwiddle (16, 64, &c, &s);
    EXPECT_EQ (c, 0.0f);
    EXPECT_EQ (s, -1.0f);
    hvfft::avx512::evaluateTwiddle (32, 64, &c, &s);
    EXPECT_EQ (c, -1.0f);
    EXPECT_EQ (s, 0.0f);
}
} // namespace
