// Plan B of the AVX-512 build (128 and 256 points), through its own entries.

#include "tests/fft/Avx512PlanTestSupport.h"
#include "tests/fft/Avx512TwiddleReference.h"

#include <bit>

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

// The evaluation holds the designed single-precision formula bit for bit,
// and that formula is within about one rounding of the exact twiddle of its
// single-precision angle.
TEST (Avx512Twiddles, EvaluationIsTheDesignedFormula)
{
    // Compiled for AVX-512 like the rest of the build.
    AVX512_PLANS_REQUIRE_CPU();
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
            EXPECT_NEAR (c, std::cos (M_PI * double (t)), 1.2e-7) << k << "/" << a;
            EXPECT_NEAR (s, std::sin (M_PI * double (t)), 1.2e-7) << k << "/" << a;
        }
    float c, s;
    hvfft::avx512::evaluateTwiddle (0, 64, &c, &s);
    EXPECT_EQ (c, 1.0f);
    EXPECT_TRUE (s == 0.0f && std::signbit (s));
    hvfft::avx512::evaluateTwiddle (16, 64, &c, &s);
    EXPECT_EQ (c, 0.0f);
    EXPECT_EQ (s, -1.0f);
    hvfft::avx512::evaluateTwiddle (32, 64, &c, &s);
    EXPECT_EQ (c, -1.0f);
    EXPECT_EQ (s, 0.0f);
}
} // namespace
