// What the wide builds do differently from SSE2: the plan choice by size and
// the register codelets for 16, 32 and 64 points. Their accuracy against the
// reference runs with every build in RealFftTests.cpp.

#include "FftBuildsUnderTest.h"
#include "FftReference.h"

#include "fft/FftBuildWide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using namespace fftref;
using fftbuilds::Build;

struct Codelets
{
    hvfft::RealFftForwardEntry forward;
    hvfft::RealFftInverseEntry inverse;
    hvfft::RealFftForwardEntry windowed;
};

// The codelets of one wide build for n = 16, 32, 64.
template <int N>
Codelets codeletsOf (const char* build)
{
    const bool avx2 = std::strcmp (build, "avx2") == 0;
    if constexpr (N == 16)
        return avx2 ? Codelets { hvfft::avx2::realFft16Forward, hvfft::avx2::realFft16Inverse,
                                 hvfft::avx2::realFft16ForwardWindowed }
                    : Codelets { hvfft::avx512::realFft16Forward, hvfft::avx512::realFft16Inverse,
                                 hvfft::avx512::realFft16ForwardWindowed };
    else if constexpr (N == 32)
        return avx2 ? Codelets { hvfft::avx2::realFft32Forward, hvfft::avx2::realFft32Inverse,
                                 hvfft::avx2::realFft32ForwardWindowed }
                    : Codelets { hvfft::avx512::realFft32Forward, hvfft::avx512::realFft32Inverse,
                                 hvfft::avx512::realFft32ForwardWindowed };
    else
        return avx2 ? Codelets { hvfft::avx2::realFft64Forward, hvfft::avx2::realFft64Inverse,
                                 hvfft::avx2::realFft64ForwardWindowed }
                    : Codelets { hvfft::avx512::realFft64Forward, hvfft::avx512::realFft64Inverse,
                                 hvfft::avx512::realFft64ForwardWindowed };
}

Codelets codeletsOf (const char* build, int n)
{
    return n == 16 ? codeletsOf<16> (build) : n == 32 ? codeletsOf<32> (build)
                                                      : codeletsOf<64> (build);
}

struct WidePlan
{
    const hvfft::FftIsaTable* table;
    hvfft::RealFftPlanRef ref {};
    WidePlan (const Build& b, int n, int zeroPad) : table (b.table())
    {
        table->createRealFftPlan (&ref, n, zeroPad);
    }
    ~WidePlan() { table->destroyRealFftPlan (ref.plan); }
    WidePlan (const WidePlan&) = delete;
    WidePlan& operator= (const WidePlan&) = delete;
};

bool sameBits (const float* a, const float* b, size_t n)
{
    return std::memcmp (a, b, n * sizeof (float)) == 0;
}

class WideBuild : public ::testing::TestWithParam<Build>
{
protected:
    void SetUp() override { FFT_REQUIRE_BUILD (GetParam()); }
};

TEST_P (WideBuild, CodeletSizesGetTheirCodeletsAndNoPlanData)
{
    for (int n : { 16, 32, 64 })
    {
        WidePlan plan (GetParam(), n, 1);
        ASSERT_NE (plan.ref.plan, nullptr) << n;
        const Codelets c = codeletsOf (GetParam().name, n);
        EXPECT_EQ (plan.ref.plan->kind, 2) << n;
        EXPECT_EQ (plan.ref.forward, c.forward) << n;
        EXPECT_EQ (plan.ref.inverse, c.inverse) << n;
        EXPECT_EQ (plan.ref.planWord, 16u);
        EXPECT_EQ (plan.ref.plan->mixedRadix.scratch.data, nullptr) << n;
    }
}

struct GeneralEntries
{
    hvfft::RealFftForwardEntry forward;
    hvfft::RealFftInverseEntry inverse;
};

GeneralEntries generalEntries (const char* build, int n)
{
    const bool avx2 = std::strcmp (build, "avx2") == 0;
    switch (n)
    {
        case 128:
            return avx2 ? GeneralEntries { hvfft::avx2::realFft128Forward, hvfft::avx2::realFft128Inverse }
                        : GeneralEntries { hvfft::avx512::realFft128Forward,
                                           hvfft::avx512::realFft128Inverse };
        case 256:
            return avx2 ? GeneralEntries { hvfft::avx2::realFft256Forward, hvfft::avx2::realFft256Inverse }
                        : GeneralEntries { hvfft::avx512::realFft256Forward,
                                           hvfft::avx512::realFft256Inverse };
        case 512:
            return avx2 ? GeneralEntries { hvfft::avx2::realFft512Forward, hvfft::avx2::realFft512Inverse }
                        : GeneralEntries { hvfft::avx512::realFft512Forward,
                                           hvfft::avx512::realFft512Inverse };
        default:
            return avx2 ? GeneralEntries { hvfft::avx2::mixedRadixForward, hvfft::avx2::mixedRadixInverse }
                        : GeneralEntries { hvfft::avx512::mixedRadixForward,
                                           hvfft::avx512::mixedRadixInverse };
    }
}

// Zero padding and the sizes the large-size plans will take are served by
// the general plan for now, with its fixed schedules for 128 to 512.
TEST_P (WideBuild, OtherSizesRunTheGeneralPlan)
{
    const auto* table = GetParam().table();
    const struct
    {
        int n, factor;
    } cases[] = { { 32, 2 }, { 64, 2 }, { 64, 8 }, { 128, 1 }, { 256, 1 }, { 512, 1 }, { 512, 2 }, { 4096, 1 }, { 65536, 1 } };
    for (const auto& c : cases)
    {
        // Both wide builds have their own large plans from 128 points
        // (Avx512PlanSetupTests, Avx2LargeRealFftTests).
        if (c.n >= 128)
            continue;
        const GeneralEntries e = generalEntries (GetParam().name, c.factor == 1 ? c.n : 0);
        hvfft::RealFftPlanRef ref {};
        table->createRealFftPlan (&ref, c.n, c.factor);
        ASSERT_NE (ref.plan, nullptr) << c.n;
        EXPECT_EQ (ref.plan->kind, 1) << c.n;
        EXPECT_EQ (ref.forward, e.forward) << c.n << " " << c.factor;
        EXPECT_EQ (ref.inverse, e.inverse) << c.n << " " << c.factor;
        EXPECT_EQ (ref.planWord, 16u);
        table->destroyRealFftPlan (ref.plan);
    }
}

TEST_P (WideBuild, FixedSchedulesGiveTheGeneralPathsBits)
{
    // Both builds send these sizes to their large plans, so nothing reaches
    // the fixed schedules through the table: the general plan is built here
    // by hand, in each build.
    const bool avx2 = std::strcmp (GetParam().name, "avx2") == 0;
    const GeneralEntries general = generalEntries (GetParam().name, 0);
    for (int n : { 128, 256, 512 })
    {
        const GeneralEntries fixed = generalEntries (GetParam().name, n);
        hvfft::RealFftPlan block;
        std::memset (static_cast<void*> (&block), 0, sizeof (block));
        block.n = n;
        block.zeroPadFactor = 1;
        ASSERT_TRUE (avx2 ? hvfft::avx2::buildMixedRadixPlan (&block.mixedRadix, n, 0, 0, 1)
                          : hvfft::avx512::buildMixedRadixPlan (&block.mixedRadix, n, 0, 0, 1));
        const size_t count = size_t (n), half = count / 2 + 1;
        const auto x = randomSignal (count, 41u), w = randomSignal (count, 42u);
        for (const float* window : { static_cast<const float*> (nullptr), w.data() })
        {
            std::vector<float> re1 (half), im1 (half), re2 (half), im2 (half), y1 (count), y2 (count);
            fixed.forward (&block, x.data(), re1.data(), im1.data(), window);
            general.forward (&block, x.data(), re2.data(), im2.data(), window);
            EXPECT_TRUE (sameBits (re1.data(), re2.data(), half)) << n;
            EXPECT_TRUE (sameBits (im1.data(), im2.data(), half)) << n;
            fixed.inverse (&block, re1.data(), im1.data(), y1.data(), window);
            general.inverse (&block, re1.data(), im1.data(), y2.data(), window);
            EXPECT_TRUE (sameBits (y1.data(), y2.data(), count)) << n;
        }
        if (avx2)
            hvfft::avx2::freeRealFftPlan (&block.mixedRadix);
        else
            hvfft::avx512::freeRealFftPlan (&block.mixedRadix);
    }
}

TEST_P (WideBuild, CodeletsIgnoreThePlanAndAlignment)
{
    for (int n : { 16, 32, 64 })
    {
        const Codelets c = codeletsOf (GetParam().name, n);
        const size_t count = size_t (n), half = count / 2 + 1;
        const auto x = randomSignal (count, 90u + unsigned (n));
        // Every array one float past a 64-byte boundary.
        alignas (64) float inBuf[65], reBuf[34], imBuf[34], outBuf[65];
        float *in = inBuf + 1, *re = reBuf + 1, *im = imBuf + 1, *out = outBuf + 1;
        std::copy (x.begin(), x.end(), in);
        c.forward (nullptr, in, re, im, nullptr);
        const auto ref = realForward (x);
        EXPECT_LT (relRms (std::vector<float> (re, re + half), std::vector<float> (im, im + half), ref),
                   1e-7 * std::log2 (double (n)))
            << n;
        c.inverse (nullptr, re, im, out, nullptr);
        std::vector<double> expected (x.begin(), x.end());
        for (auto& v : expected)
            v *= n;
        EXPECT_LT (relRms (std::vector<float> (out, out + count), expected),
                   1e-7 * std::log2 (double (n)))
            << n;
    }
}

TEST_P (WideBuild, InverseIgnoresNanInDcAndNyquistImaginaryParts)
{
    for (int n : { 16, 32, 64 })
    {
        const Codelets c = codeletsOf (GetParam().name, n);
        auto re = randomSignal (size_t (n / 2 + 1), 5u), im = randomSignal (size_t (n / 2 + 1), 6u);
        std::vector<float> a (static_cast<size_t> (n)), b (static_cast<size_t> (n));
        im[0] = 0.0f;
        im[size_t (n / 2)] = 0.0f;
        c.inverse (nullptr, re.data(), im.data(), a.data(), nullptr);
        im[0] = std::nanf ("");
        im[size_t (n / 2)] = -std::numeric_limits<float>::infinity();
        c.inverse (nullptr, re.data(), im.data(), b.data(), nullptr);
        EXPECT_TRUE (sameBits (a.data(), b.data(), size_t (n))) << n;
    }
}

TEST_P (WideBuild, WindowedForwardEntryAndInverseWindowStepAfterStores)
{
    for (int n : { 16, 32, 64 })
    {
        const Codelets c = codeletsOf (GetParam().name, n);
        const size_t count = size_t (n), half = count / 2 + 1;
        const auto x = randomSignal (count, 7u), w = randomSignal (count, 8u);
        std::vector<float> re1 (half), im1 (half), re2 (half), im2 (half);
        c.forward (nullptr, x.data(), re1.data(), im1.data(), w.data());
        c.windowed (nullptr, x.data(), re2.data(), im2.data(), w.data());
        EXPECT_TRUE (sameBits (re1.data(), re2.data(), half)) << n;
        EXPECT_TRUE (sameBits (im1.data(), im2.data(), half)) << n;

        // A window that is the output itself squares the transform, and a
        // window overlapping the output is read as the step goes.
        std::vector<float> y (count), squared (count), shifted (count + 8);
        c.inverse (nullptr, re1.data(), im1.data(), y.data(), nullptr);
        c.inverse (nullptr, re1.data(), im1.data(), squared.data(), squared.data());
        for (size_t j = 0; j < count; ++j)
            ASSERT_EQ (squared[j], y[j] * y[j]) << n << " " << j;
        std::fill (shifted.begin(), shifted.end(), 2.0f);
        c.inverse (nullptr, re1.data(), im1.data(), shifted.data() + 1, shifted.data());
        float previous = 2.0f;
        for (size_t j = 0; j < count; ++j)
        {
            previous = y[j] * previous;
            ASSERT_EQ (shifted[j + 1], previous) << n << " " << j;
        }
    }
}

TEST (WideBuilds, Avx2AndAvx512CodeletsGiveTheSameBits)
{
    if (! hvfft::cpuHasAvx512())
        GTEST_SKIP() << "avx512 is not supported by this CPU";
    for (int n : { 16, 32, 64 })
    {
        const Codelets a = codeletsOf ("avx2", n), b = codeletsOf ("avx512", n);
        const size_t count = size_t (n), half = count / 2 + 1;
        const auto x = randomSignal (count, 100u), w = randomSignal (count, 101u);
        for (const float* window : { static_cast<const float*> (nullptr), w.data() })
        {
            std::vector<float> re1 (half), im1 (half), re2 (half), im2 (half), y1 (count), y2 (count);
            a.forward (nullptr, x.data(), re1.data(), im1.data(), window);
            b.forward (nullptr, x.data(), re2.data(), im2.data(), window);
            EXPECT_TRUE (sameBits (re1.data(), re2.data(), half)) << n;
            EXPECT_TRUE (sameBits (im1.data(), im2.data(), half)) << n;
            a.inverse (nullptr, re1.data(), im1.data(), y1.data(), window);
            b.inverse (nullptr, re1.data(), im1.data(), y2.data(), window);
            EXPECT_TRUE (sameBits (y1.data(), y2.data(), count)) << n;
        }
    }
}

// The AVX-512 64-point forward chooses its register width by processor
// class; both widths give the AVX2 codelet's results to the last bits.
TEST (WideBuilds, Avx512SixtyFourPointForwardInBothRegisterWidths)
{
    if (! hvfft::cpuHasAvx512())
        GTEST_SKIP() << "avx512 is not supported by this CPU";
    const auto x = randomSignal (64, 300u), w = randomSignal (64, 301u);
    std::vector<float> reA (33), imA (33);
    hvfft::avx2::realFft64Forward (nullptr, x.data(), reA.data(), imA.data(), nullptr);
    const int32_t saved = hvfft::avx512::cpuVendorClass;
    for (int32_t cls : { 0, 1, 2 })
    {
        hvfft::avx512::cpuVendorClass = cls;
        std::vector<float> re (33), im (33);
        hvfft::avx512::realFft64Forward (nullptr, x.data(), re.data(), im.data(), nullptr);
        if (cls == 1)
        {
            EXPECT_TRUE (sameBits (re.data(), reA.data(), 33));
            EXPECT_TRUE (sameBits (im.data(), imA.data(), 33));
        }
        double scale = 0;
        for (size_t k = 0; k < 33; ++k)
            scale = std::max (scale, std::abs (double (reA[k])) + std::abs (double (imA[k])));
        for (size_t k = 0; k < 33; ++k)
        {
            ASSERT_NEAR (re[k], reA[k], 4 * scale * 0x1p-24) << cls << " " << k;
            ASSERT_NEAR (im[k], imA[k], 4 * scale * 0x1p-24) << cls << " " << k;
        }
        EXPECT_EQ (im[0], 0.0f);
        EXPECT_EQ (im[32], 0.0f);
        // The windowed form is the transform of the products.
        std::vector<float> xw (64), re1 (33), im1 (33), re2 (33), im2 (33);
        for (size_t j = 0; j < 64; ++j)
            xw[j] = x[j] * w[j];
        hvfft::avx512::realFft64Forward (nullptr, x.data(), re1.data(), im1.data(), w.data());
        hvfft::avx512::realFft64ForwardCore (xw.data(), re2.data(), im2.data());
        EXPECT_TRUE (sameBits (re1.data(), re2.data(), 33)) << cls;
        EXPECT_TRUE (sameBits (im1.data(), im2.data(), 33)) << cls;
    }
    // Back to "not probed": the next call probes again and settles on a class.
    hvfft::avx512::cpuVendorClass = -1;
    std::vector<float> re (33), im (33);
    hvfft::avx512::realFft64ForwardCore (x.data(), re.data(), im.data());
    EXPECT_GE (hvfft::avx512::cpuVendorClass, 0);
    EXPECT_LE (hvfft::avx512::cpuVendorClass, 2);
    if (saved >= 0)
    {
        EXPECT_EQ (hvfft::avx512::cpuVendorClass, saved);
    }
}

INSTANTIATE_TEST_SUITE_P (Builds, WideBuild, ::testing::ValuesIn (fftbuilds::wide()),
                          [] (const auto& info)
                          {
                              return fftbuilds::nameOf (info.param);
                          });

} // namespace
