// The AVX2 build's large-size plans, reached directly through their entries:
// the two-factor complex plan and the large real-FFT plan against the
// double-precision reference, forward and inverse, windowed and zero-padded.

#include "FftReference.h"

#include "fft/FftBuildWide.h"
#include "fft/FftIsaSelect.h"
#include "fft/isa/avx2/LargeFftPlans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace fftref;
namespace a2 = hvfft::avx2;

#define REQUIRE_AVX2()                                           \
    do                                                           \
    {                                                            \
        if (! hvfft::cpuHasAvx2())                               \
            GTEST_SKIP() << "avx2 is not supported by this CPU"; \
    } while (0)

double tolerance (int n)
{
    return 1e-6 * std::log2 (double (n));
}

// A built real plan that releases itself.
struct RealPlan
{
    a2::LargeRealFftPlan plan;
    RealPlan (int n, int zeroPad)
    {
        a2::LargeRealFftPlan temp;
        a2::buildLargeRealFftPlan (&temp, n, zeroPad);
        std::memset (static_cast<void*> (&plan), 0, sizeof (plan));
        a2::moveLargeRealFftPlan (&plan, &temp);
        a2::releaseLargeRealFftPlan (&temp);
    }
    ~RealPlan() { a2::releaseLargeRealFftPlan (&plan); }
};

struct ComplexPlan
{
    a2::LargeTwoFactorPlan plan;
    explicit ComplexPlan (int m) { a2::buildLargeTwoFactorPlan (&plan, m, 0); }
    ~ComplexPlan() { a2::releaseLargeTwoFactorTables (&plan); }
};

TEST (Avx2LargeUnitRoot, MatchesTheDoublePrecisionRoot)
{
    float c, s;
    a2::unitRoot (0, 64, &c, &s);
    EXPECT_EQ (c, 1.0f);
    EXPECT_EQ (s, 0.0f);
    EXPECT_TRUE (std::signbit (s));
    double worst = 0;
    for (int L : { 8, 64, 1000, 4096, 65536, 1 << 20 })
        for (int j = 0; j < L; j += (L > 4096 ? 7 : 1))
        {
            a2::unitRoot (j, L, &c, &s);
            const double ang = -2.0 * M_PI * double (j) / double (L);
            worst = std::max (worst, std::fabs (c - std::cos (ang)));
            worst = std::max (worst, std::fabs (s - std::sin (ang)));
        }
    // x = -2j/L is rounded to single precision first: up to pi half-ulps of 2.
    EXPECT_LT (worst, 4e-7);
}

struct Factors
{
    int m, d, s, p, flag;
};

TEST (Avx2LargeTwoFactorPlan, FactorChoicePerSize)
{
    REQUIRE_AVX2();
    const Factors table[] = { { 64, 8, 8, 0, 1 }, { 128, 16, 8, 1, 1 }, { 256, 8, 32, 0, 1 }, { 512, 64, 8, 1, 1 }, { 1024, 64, 16, 1, 1 }, { 2048, 64, 32, 1, 1 }, { 4096, 64, 64, 1, 0 }, { 8192, 64, 128, 1, 1 }, { 16384, 128, 128, 1, 1 }, { 32768, 128, 256, 1, 0 }, { 65536, 128, 512, 1, 1 }, { 262144, 8, 32768, 0, 1 }, { 524288, 16, 32768, 1, 1 }, { 131072, 128, 1024, 1, 0 } };
    for (const auto& f : table)
    {
        ComplexPlan cp (f.m);
        EXPECT_EQ (cp.plan.firstFactor, f.d) << f.m;
        EXPECT_EQ (cp.plan.secondFactor, f.s) << f.m;
        EXPECT_EQ (cp.plan.rowPadding, f.p) << f.m;
        EXPECT_EQ (cp.plan.twiddleFlags, f.flag) << f.m;
    }
    // Fixed first and second passes where the factors allow them.
    EXPECT_EQ (ComplexPlan (64).plan.firstPass, a2::twoFactorFirstPass8);
    EXPECT_EQ (ComplexPlan (128).plan.firstPass, a2::twoFactorFirstPass16);
    EXPECT_EQ (ComplexPlan (1024).plan.secondPass, a2::twoFactorSecondPass16);
    EXPECT_EQ (ComplexPlan (2048).plan.secondPass, a2::twoFactorSecondPass32);
    EXPECT_EQ (ComplexPlan (4096).plan.firstPass, a2::twoFactorFirstPassColumnTwiddled);
    EXPECT_EQ (ComplexPlan (8192).plan.secondPass, a2::twoFactorSecondPass);
    EXPECT_EQ (RealPlan (128, 1).plan.forwardFirstPass, a2::largeFirstPass8);
    EXPECT_EQ (RealPlan (256, 2).plan.forwardFirstPass, a2::largeFirstPass16Padded);
    EXPECT_EQ (RealPlan (4096, 1).plan.inverseLastPass, a2::rowTwiddledLastPass32);
    EXPECT_EQ (RealPlan (8192, 1).plan.inverseLastPass, a2::columnTwiddledLastPass);

    ComplexPlan cp (8192);
    EXPECT_EQ (cp.plan.intermediate.size, 1160u);
    EXPECT_EQ (cp.plan.firstFactorTwiddles.size, 64u);
    EXPECT_EQ (cp.plan.secondFactorTwiddles.size, 124u);
}

class Avx2LargeComplex : public ::testing::TestWithParam<int>
{
};

TEST_P (Avx2LargeComplex, TwoPassesGiveTheDftForwardAndInverse)
{
    REQUIRE_AVX2();
    const int m = GetParam();
    ComplexPlan cp (m);
    const auto re = randomSignal (m, 11 + m), im = randomSignal (m, 12 + m);
    std::vector<cd> x (m);
    for (int j = 0; j < m; ++j)
        x[j] = cd (re[j], im[j]);
    std::vector<float> outRe (m), outIm (m);
    cp.plan.firstPass (&cp.plan, re.data(), im.data());
    cp.plan.secondPass (&cp.plan, outRe.data(), outIm.data());
    EXPECT_LT (relRms (outRe, outIm, fft (x, -1)), tolerance (m)) << m;
    // Exchanged real and imaginary parts on both sides give the inverse.
    cp.plan.firstPass (&cp.plan, im.data(), re.data());
    cp.plan.secondPass (&cp.plan, outIm.data(), outRe.data());
    EXPECT_LT (relRms (outRe, outIm, fft (x, +1)), tolerance (m)) << m;
}

INSTANTIATE_TEST_SUITE_P (Sizes, Avx2LargeComplex,
                          ::testing::Values (64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768,
                                             65536, 131072, 262144));

std::vector<float> windowOf (int n)
{
    std::vector<float> w (n);
    for (int j = 0; j < n; ++j)
        w[j] = float (0.5 - 0.5 * std::cos (2.0 * M_PI * (j + 0.5) / n));
    return w;
}

class Avx2LargeReal : public ::testing::TestWithParam<int>
{
};

TEST_P (Avx2LargeReal, ForwardMatchesTheReference)
{
    REQUIRE_AVX2();
    const int n = GetParam(), N = n / 2;
    RealPlan rp (n, 1);
    const auto x = randomSignal (n, 3 + n);
    std::vector<float> re (N + 1, 7.0f), im (N + 1, 7.0f);
    a2::executeLargeRealForward (&rp.plan, x.data(), re.data(), im.data(), nullptr);
    EXPECT_LT (relRms (re, im, realForward (x)), tolerance (n)) << n;
    EXPECT_EQ (im[0], 0.0f);
    EXPECT_EQ (im[N], 0.0f);
    EXPECT_FALSE (std::signbit (im[0]));
    EXPECT_FALSE (std::signbit (im[N]));

    const auto w = windowOf (n);
    std::vector<float> xw (n);
    for (int j = 0; j < n; ++j)
        xw[j] = x[j] * w[j];
    a2::executeLargeRealForward (&rp.plan, x.data(), re.data(), im.data(), w.data());
    EXPECT_LT (relRms (re, im, realForward (xw)), tolerance (n)) << n;
}

TEST_P (Avx2LargeReal, InverseMatchesTheReferenceAndIgnoresTheEdgeImaginaries)
{
    REQUIRE_AVX2();
    const int n = GetParam(), N = n / 2;
    RealPlan rp (n, 1);
    auto re = randomSignal (N + 1, 5 + n), im = randomSignal (N + 1, 6 + n);
    const auto ref = realInverse (re, im);
    std::vector<float> out (n);
    a2::executeLargeRealInverse (&rp.plan, re.data(), im.data(), out.data(), nullptr);
    EXPECT_LT (relRms (out, ref), tolerance (n)) << n;

    im[0] = 123.0f;
    im[N] = -55.0f;
    std::vector<float> again (n);
    a2::executeLargeRealInverse (&rp.plan, re.data(), im.data(), again.data(), nullptr);
    EXPECT_EQ (out, again);

    const auto w = windowOf (n);
    std::vector<double> refw (n);
    for (int j = 0; j < n; ++j)
        refw[j] = ref[j] * w[j];
    a2::executeLargeRealInverse (&rp.plan, re.data(), im.data(), out.data(), w.data());
    EXPECT_LT (relRms (out, refw), tolerance (n)) << n;
}

TEST_P (Avx2LargeReal, RoundTripGivesNTimesTheInput)
{
    REQUIRE_AVX2();
    const int n = GetParam(), N = n / 2;
    RealPlan rp (n, 1);
    const auto x = randomSignal (n, 9 + n);
    std::vector<float> re (N + 1), im (N + 1), out (n);
    a2::executeLargeRealForward (&rp.plan, x.data(), re.data(), im.data(), nullptr);
    a2::executeLargeRealInverse (&rp.plan, re.data(), im.data(), out.data(), nullptr);
    std::vector<double> scaled (n);
    for (int j = 0; j < n; ++j)
        scaled[j] = double (n) * x[j];
    EXPECT_LT (relRms (out, scaled), tolerance (n)) << n;
}

TEST_P (Avx2LargeReal, ImpulseGivesAFlatSpectrum)
{
    REQUIRE_AVX2();
    const int n = GetParam(), N = n / 2;
    RealPlan rp (n, 1);
    std::vector<float> x (n, 0.0f), re (N + 1), im (N + 1);
    x[0] = 1.0f;
    a2::executeLargeRealForward (&rp.plan, x.data(), re.data(), im.data(), nullptr);
    for (int k = 0; k <= N; ++k)
    {
        ASSERT_NEAR (re[k], 1.0f, 1e-6f) << k;
        ASSERT_NEAR (im[k], 0.0f, 1e-6f) << k;
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, Avx2LargeReal,
                          ::testing::Values (128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768,
                                             65536, 131072, 262144));

struct Padding
{
    int n, factor;
};

class Avx2LargeRealPadded : public ::testing::TestWithParam<Padding>
{
};

// Input and window beyond the data points hold NaN that the plan must never
// read, also when the data end inside a group of 8 pairs.
TEST_P (Avx2LargeRealPadded, ForwardTreatsTheTailAsZero)
{
    REQUIRE_AVX2();
    const auto [n, factor] = GetParam();
    const int N = n / 2;
    RealPlan rp (n, factor);
    const int dataPoints = N / factor;
    EXPECT_EQ (rp.plan.dataPoints, dataPoints);
    auto x = randomSignal (n, 21 + n + factor);
    auto w = windowOf (n);
    std::vector<float> clean (n, 0.0f);
    for (int j = 0; j < n; ++j)
    {
        if (j < 2 * dataPoints)
            clean[j] = x[j];
        else
            x[j] = w[j] = std::nanf ("");
    }
    std::vector<float> re (N + 1), im (N + 1);
    a2::executeLargeRealForward (&rp.plan, x.data(), re.data(), im.data(), nullptr);
    EXPECT_LT (relRms (re, im, realForward (clean)), tolerance (n)) << n << " / " << factor;

    std::vector<float> cleanW (n);
    for (int j = 0; j < 2 * dataPoints; ++j)
        cleanW[j] = clean[j] * w[j];
    a2::executeLargeRealForward (&rp.plan, x.data(), re.data(), im.data(), w.data());
    EXPECT_LT (relRms (re, im, realForward (cleanW)), tolerance (n)) << n << " / " << factor;
}

INSTANTIATE_TEST_SUITE_P (Factors, Avx2LargeRealPadded,
                          ::testing::Values (Padding { 128, 2 }, Padding { 128, 16 }, Padding { 256, 4 },
                                             Padding { 256, 32 }, Padding { 512, 2 }, Padding { 1024, 3 },
                                             Padding { 2048, 2 }, Padding { 4096, 16 }, Padding { 8192, 4 },
                                             Padding { 16384, 5 }, Padding { 65536, 2 }));

TEST (Avx2LargeRealPlan, BuildLeavesZeroScratchAndSplitTables)
{
    REQUIRE_AVX2();
    RealPlan rp (4096, 1);
    ASSERT_EQ (rp.plan.scratch.size, 2u * 2048 + 16);
    for (uint64_t i = 0; i < rp.plan.scratch.size; ++i)
        ASSERT_EQ (rp.plan.scratch.data[i], 0.0f);
    EXPECT_EQ (rp.plan.splitCos.data[0], 0.5f);
    EXPECT_EQ (rp.plan.splitCos.size, 1024u);
    EXPECT_EQ (rp.plan.splitCoarse.size, 0u);
    EXPECT_EQ (reinterpret_cast<uintptr_t> (rp.plan.scratch.data) % 64, 0u);

    RealPlan big (262144, 1);
    for (int k = 1; k <= 8; ++k)
    {
        EXPECT_NEAR (big.plan.fineTwiddles[2][k - 1], std::cos (2 * M_PI * k / 262144), 1e-7);
        EXPECT_NEAR (big.plan.fineTwiddles[3][k - 1], -std::sin (2 * M_PI * k / 262144), 1e-7);
    }
    RealPlan mid (131072, 1);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (mid.plan.fineTwiddles[2][k], 0.0f);
}

TEST (Avx2LargeRealPlan, MovesHandOverBuffersAndSelfMoveKeepsThem)
{
    REQUIRE_AVX2();
    RealPlan a (1024, 1), b (2048, 1);
    const float* scratchA = a.plan.scratch.data;
    a2::moveLargeRealFftPlan (&a.plan, &a.plan);
    EXPECT_EQ (a.plan.scratch.data, scratchA);
    a2::moveLargeRealFftPlan (&b.plan, &a.plan);
    EXPECT_EQ (b.plan.scratch.data, scratchA);
    EXPECT_EQ (b.plan.size, 1024);
    EXPECT_EQ (a.plan.scratch.data, nullptr);
    EXPECT_EQ (a.plan.complexPlan.intermediate.data, nullptr);

    const auto x = randomSignal (1024, 77);
    std::vector<float> re (513), im (513);
    a2::executeLargeRealForward (&b.plan, x.data(), re.data(), im.data(), nullptr);
    EXPECT_LT (relRms (re, im, realForward (x)), tolerance (1024));
}

// Through the build's table: every size from 128 points, with every zero-pad
// factor the library accepts, runs the large plan and matches the reference.
TEST (Avx2LargeRealPlan, TheBuildTableServesLargeSizesWithIt)
{
    REQUIRE_AVX2();
    const hvfft::FftIsaTable* table = hvfft::avx2::getFftTable();
    for (int n = 128; n <= 65536; n *= 2)
        for (int factor : { 1, 2, 4, 8, 16 })
        {
            hvfft::RealFftPlanRef ref {};
            table->createRealFftPlan (&ref, n, factor);
            ASSERT_NE (ref.plan, nullptr) << n;
            EXPECT_EQ (ref.plan->kind, 3) << n;
            EXPECT_EQ (ref.forward, a2::largeRealFftForward) << n;
            EXPECT_EQ (ref.inverse, a2::largeRealFftInverse) << n;
            const int N = n / 2, dataSamples = n / factor;
            auto x = randomSignal (n, 40u + n + factor);
            std::vector<float> padded (n, 0.0f);
            for (int j = 0; j < n; ++j)
            {
                if (j < dataSamples)
                    padded[j] = x[j];
                else
                    x[j] = std::nanf (""); // never read
            }
            std::vector<float> re (N + 1), im (N + 1), out (n);
            ref.forward (ref.plan, x.data(), re.data(), im.data(), nullptr);
            EXPECT_LT (relRms (re, im, realForward (padded)), tolerance (n)) << n << " / " << factor;
            ref.inverse (ref.plan, re.data(), im.data(), out.data(), nullptr);
            std::vector<double> scaled (n);
            for (int j = 0; j < n; ++j)
                scaled[j] = double (n) * padded[j];
            EXPECT_LT (relRms (out, scaled), tolerance (n)) << n << " / " << factor;
            table->destroyRealFftPlan (ref.plan);
        }
}

} // namespace
