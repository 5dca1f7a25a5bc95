// Real FFT of every build against double-precision references.

#include "FftBuildsUnderTest.h"
#include "FftReference.h"

#include "fft/FftBuildSse2.h"
#include "fft/FftBuildWide.h"

#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace fftref;

using fftbuilds::Build;
using fftref::sameBits;

// Runs the real FFT entries that each build's table hands out and checks them against
// double-precision references, exact spectra and one another. Most tests create a RealTestPlan,
// which fills its entries through a build's table, calls them on seeded random or hand-made
// signals and destroys the plan at the end of scope. The suites vary the build and size, the build
// alone, the zero-padding factor, or the sizes with entries of their own. Neither direction
// scales, so a forward and an inverse transform together give n times the input. One test bypasses
// the table and fills a plan record by hand.
const Build kSse2 = fftbuilds::all()[0];

// Owns one plan: the destructor returns it to the table that created it. Copying is deleted
// because two owners would destroy the same plan twice.
struct RealTestPlan
{
    const hvfft::FftIsaTable* table;
    hvfft::RealFftPlanRef ref {};
    RealTestPlan (int n, int zeroPad = 1, const Build& build = kSse2) : table (build.table())
    {
        table->createRealFftPlan (&ref, n, zeroPad);
    }
    // After a refused request ref.plan is null, and it is passed on all the same;
    // UnsupportedRequestsGiveNullPlans makes that call too.
    ~RealTestPlan() { table->destroyRealFftPlan (ref.plan); }
    RealTestPlan (const RealTestPlan&) = delete;
    RealTestPlan& operator= (const RealTestPlan&) = delete;
    // Calls through the entry that creation stored in ref. After a refused request that pointer is
    // null, so a plan must exist first. It reads real samples, writes bins 0 to n / 2 into re and
    // im, and a null w means no window.
    void forward (const float* in, float* re, float* im, const float* w = nullptr)
    {
        ref.forward (ref.plan, in, re, im, w);
    }
    // Takes n / 2 + 1 bins and writes n unscaled samples. The window, if given, multiplies the
    // output here, not the input.
    void inverse (const float* re, const float* im, float* out, const float* w = nullptr)
    {
        ref.inverse (ref.plan, re, im, out, w);
    }
};

// Rounding error grows with the number of passes; this FFT stays near
// 1e-8 per doubling, so allow three times that per log2(n).
double tolerance (int n)
{
    // For n = 16 this gives 4 * 3e-8 = 1.2e-7, and for n = 65536 it gives 16 * 3e-8 = 4.8e-7.
    return 3.0e-8 * std::log2 (double (n));
}

std::vector<int> allSizes()
{
    // Yields 13 lengths, 2^4 to 2^16. It starts at 16 because a length of 8 is refused.
    std::vector<int> sizes;
    for (int n = 16; n <= 65536; n *= 2)
        sizes.push_back (n);
    return sizes;
}

// Tests the reference itself: the fast double-precision transform has to agree with the direct sum
// before it can judge anything else.
TEST (FftReference, RadixTwoMatchesNaiveDft)
{
    for (size_t n = 2; n <= 64; n *= 2)
    {
        std::vector<cd> x (n);
        // Seeding with n gives each length its own signal and makes a failure repeatable.
        std::mt19937 rng { static_cast<unsigned> (n) };
        std::uniform_real_distribution<double> d (-1, 1);
        for (auto& v : x)
            v = cd (d (rng), d (rng));
        for (int sign : { -1, 1 })
        {
            // Sign -1 is the forward exponent and +1 the inverse one; neither result is divided by
            // n.
            const auto a = fft (x, sign), b = naiveDft (x, sign);
            for (size_t k = 0; k < n; ++k)
                EXPECT_NEAR (std::abs (a[k] - b[k]), 0.0, 1e-12) << n << " " << k;
        }
    }
}

struct SizeCase
{
    Build build;
    int n;
};

// Pairs every build with every length, so each build contributes 13 cases.
std::vector<SizeCase> allBuildsAndSizes()
{
    std::vector<SizeCase> cases;
    for (const auto& b : fftbuilds::all())
        for (int n : allSizes())
            cases.push_back ({ b, n });
    return cases;
}

// Gives names such as avx2_1024. GoogleTest needs them unique within the suite and made of
// letters, digits and underscores.
std::string caseName (const ::testing::TestParamInfo<SizeCase>& info)
{
    return std::string (info.param.build.name) + "_" + std::to_string (info.param.n);
}

class RealFftSize : public ::testing::TestWithParam<SizeCase>
{
protected:
    // The build check runs before each body, so the tests of this suite need none of their own.
    void SetUp() override { FFT_REQUIRE_BUILD (GetParam().build); }
    const Build& build() const { return GetParam().build; }
};

TEST_P (RealFftSize, ForwardMatchesReference)
{
    const int n = GetParam().n;
    RealTestPlan plan (n, 1, build());
    // Stops here if creation was refused, since the calls below would go through a null entry.
    ASSERT_NE (plan.ref.plan, nullptr);
    const auto x = randomSignal (n, 1234u + n);
    // The filler 99 makes a bin that the transform leaves unwritten show up as a large error.
    std::vector<float> re (n / 2 + 1, 99.0f), im (n / 2 + 1, 99.0f);
    plan.forward (x.data(), re.data(), im.data());
    const auto ref = realForward (x);
    EXPECT_LT (relRms (re, im, ref), tolerance (n));
    // The RMS figure spreads one bad bin over all of them: with 32769 bins its share shrinks by a
    // factor of about 181. The largest single error, relative to the largest bin, is therefore
    // checked as well.
    double maxErr = 0, maxMag = 0;
    for (int k = 0; k <= n / 2; ++k)
    {
        maxErr = std::max (maxErr, std::abs (cd (re[k], im[k]) - ref[k]));
        maxMag = std::max (maxMag, std::abs (ref[k]));
    }
    EXPECT_LT (maxErr / maxMag, 1e-6);
    // A real input has purely real bins at 0 and n / 2, and the plan must store zero there, not a
    // rounding residue. The comparison also accepts -0.
    EXPECT_EQ (im[0], 0.0f);
    EXPECT_EQ (im[n / 2], 0.0f);
}

TEST_P (RealFftSize, InverseMatchesReference)
{
    const int n = GetParam().n;
    RealTestPlan plan (n, 1, build());
    ASSERT_NE (plan.ref.plan, nullptr);
    // The random imaginary parts at bins 0 and n / 2 are not zero, so realInverse has to treat
    // them the way the plan does.
    auto re = randomSignal (n / 2 + 1, 77u + n), im = randomSignal (n / 2 + 1, 78u + n);
    std::vector<float> out (n, 99.0f);
    plan.inverse (re.data(), im.data(), out.data());
    EXPECT_LT (relRms (out, realInverse (re, im)), tolerance (n));
}

TEST_P (RealFftSize, RoundTripGivesNTimesInput)
{
    const int n = GetParam().n;
    RealTestPlan plan (n, 1, build());
    const auto x = randomSignal (n, 5u + n);
    std::vector<float> re (n / 2 + 1), im (n / 2 + 1), y (n);
    plan.forward (x.data(), re.data(), im.data());
    plan.inverse (re.data(), im.data(), y.data());
    // The expected values are scaled in double so that the reference adds no single-precision
    // rounding of its own.
    std::vector<double> expected (x.begin(), x.end());
    for (auto& v : expected)
        v *= n;
    // Two transforms run one after the other, so their error allowances add up.
    EXPECT_LT (relRms (y, expected), 2 * tolerance (n));
}

// These inputs have results that single precision holds exactly, so the checks use equality and
// allow no rounding error.
TEST_P (RealFftSize, ImpulseAndConstantAreExact)
{
    const int n = GetParam().n;
    RealTestPlan plan (n, 1, build());
    std::vector<float> x (n, 0.0f), re (n / 2 + 1), im (n / 2 + 1);
    // With only x[0] set, each bin is that sample times 1, so the whole spectrum is 1 + 0i.
    x[0] = 1.0f;
    plan.forward (x.data(), re.data(), im.data());
    for (int k = 0; k <= n / 2; ++k)
    {
        ASSERT_EQ (re[k], 1.0f) << k;
        ASSERT_EQ (im[k], 0.0f) << k;
    }
    std::fill (x.begin(), x.end(), 1.0f);
    plan.forward (x.data(), re.data(), im.data());
    // Bin 0 is the plain sum of n ones. At most 65536, it is far below 2^24, up to which a float
    // holds every integer.
    EXPECT_EQ (re[0], float (n));
    // In the other bins the ones must cancel completely, Nyquist included.
    for (int k = 1; k <= n / 2; ++k)
    {
        ASSERT_EQ (re[k], 0.0f) << k;
        ASSERT_EQ (im[k], 0.0f) << k;
    }
    // DC alone comes back as a constant, Nyquist alone as +1, -1, ...
    std::vector<float> y (n);
    std::fill (re.begin(), re.end(), 0.0f);
    std::fill (im.begin(), im.end(), 0.0f);
    re[0] = 1.0f;
    plan.inverse (re.data(), im.data(), y.data());
    for (int t = 0; t < n; ++t)
        ASSERT_EQ (y[t], 1.0f) << t;
    // Bin 0 is cleared so that the Nyquist bin stands alone. Both of these bins count once in the
    // inverse, whereas a bin between them also brings its mirror image and counts twice.
    re[0] = 0.0f;
    re[n / 2] = 1.0f;
    plan.inverse (re.data(), im.data(), y.data());
    for (int t = 0; t < n; ++t)
        ASSERT_EQ (y[t], (t % 2) ? -1.0f : 1.0f) << t;
}

// The input is cos(pi * t), so its n terms add up with equal sign at bin n / 2 and cancel in pairs
// at bin 0.
TEST_P (RealFftSize, AlternatingSignIsPureNyquist)
{
    const int n = GetParam().n;
    RealTestPlan plan (n, 1, build());
    std::vector<float> x (n), re (n / 2 + 1), im (n / 2 + 1);
    for (int t = 0; t < n; ++t)
        x[t] = (t % 2) ? -1.0f : 1.0f;
    plan.forward (x.data(), re.data(), im.data());
    EXPECT_EQ (re[n / 2], float (n));
    EXPECT_EQ (re[0], 0.0f);
    EXPECT_EQ (im[0], 0.0f);
}

TEST_P (RealFftSize, InverseIgnoresImaginaryPartsOfDcAndNyquist)
{
    const int n = GetParam().n;
    RealTestPlan plan (n, 1, build());
    auto re = randomSignal (n / 2 + 1, 3u), im = randomSignal (n / 2 + 1, 4u);
    std::vector<float> a (n), b (n);
    plan.inverse (re.data(), im.data(), a.data());
    // Only these two values differ between the two inverse calls, so any use of them would change
    // the output bits.
    im[0] = 1234.5f;
    im[n / 2] = -777.0f;
    plan.inverse (re.data(), im.data(), b.data());
    EXPECT_TRUE (sameBits (a, b));
}

TEST_P (RealFftSize, WindowEqualsPremultipliedInputAndOutput)
{
    const int n = GetParam().n;
    RealTestPlan plan (n, 1, build());
    const auto x = randomSignal (n, 11u), w = randomSignal (n, 12u);
    // The products are rounded to float before the transform sees them. Equal bits thus require
    // the windowed entry to round x * w before its first addition; a fused multiply-add there
    // would change the last bits.
    std::vector<float> xw (n);
    for (int t = 0; t < n; ++t)
        xw[t] = x[t] * w[t];
    std::vector<float> re1 (n / 2 + 1), im1 (n / 2 + 1), re2 (n / 2 + 1), im2 (n / 2 + 1);
    plan.forward (x.data(), re1.data(), im1.data(), w.data());
    plan.forward (xw.data(), re2.data(), im2.data());
    EXPECT_TRUE (sameBits (re1, re2));
    EXPECT_TRUE (sameBits (im1, im2));

    std::vector<float> y1 (n), y2 (n);
    // Both inverse calls read the same spectrum, so a difference can only come from how the window
    // is applied. It has to be one final multiplication per sample.
    plan.inverse (re1.data(), im1.data(), y1.data(), w.data());
    plan.inverse (re1.data(), im1.data(), y2.data());
    for (int t = 0; t < n; ++t)
        y2[t] *= w[t];
    EXPECT_TRUE (sameBits (y1, y2));
}

TEST_P (RealFftSize, UnalignedArraysGiveTheSameBits)
{
    const int n = GetParam().n;
    RealTestPlan plan (n, 1, build());
    const auto x = randomSignal (n, 21u);
    std::vector<float> re (n / 2 + 1), im (n / 2 + 1), y (n);
    plan.forward (x.data(), re.data(), im.data());
    plan.inverse (re.data(), im.data(), y.data());

    // One spare element at the front shifts every array by 4 bytes from where the allocator placed
    // it, off any 16-byte boundary it had.
    std::vector<float> xs (n + 1), res (n / 2 + 2), ims (n / 2 + 2), ys (n + 1);
    std::copy (x.begin(), x.end(), xs.begin() + 1);
    plan.forward (xs.data() + 1, res.data() + 1, ims.data() + 1);
    plan.inverse (res.data() + 1, ims.data() + 1, ys.data() + 1);
    // Element 0 was not part of the transform, so it is dropped before the comparison.
    EXPECT_TRUE (sameBits (re, std::vector<float> (res.begin() + 1, res.end())));
    EXPECT_TRUE (sameBits (im, std::vector<float> (ims.begin() + 1, ims.end())));
    EXPECT_TRUE (sameBits (y, std::vector<float> (ys.begin() + 1, ys.end())));
}

INSTANTIATE_TEST_SUITE_P (PowersOfTwo, RealFftSize, ::testing::ValuesIn (allBuildsAndSizes()),
                          caseName);

// Takes the build alone as its parameter; each body chooses its own lengths.
class RealFftBuild : public ::testing::TestWithParam<Build>
{
protected:
    void SetUp() override { FFT_REQUIRE_BUILD (GetParam()); }
};

// A plan owns scratch memory that its transforms share, so a result must not depend on what ran
// before it.
TEST_P (RealFftBuild, RepeatedTransformsAreIdentical)
{
    for (int n : { 32, 64, 1024, 8192 })
    {
        RealTestPlan plan (n, 1, GetParam());
        const auto x = randomSignal (n, 8u), other = randomSignal (n, 9u);
        std::vector<float> re1 (n / 2 + 1), im1 (n / 2 + 1), re2 (n / 2 + 1), im2 (n / 2 + 1);
        plan.forward (x.data(), re1.data(), im1.data());
        // Puts another signal through the plan and leaves its spectrum in re2 and im2. The next
        // call must overwrite both and be unaffected by the scratch contents.
        plan.forward (other.data(), re2.data(), im2.data());
        plan.forward (x.data(), re2.data(), im2.data());
        EXPECT_TRUE (sameBits (re1, re2)) << n;
        EXPECT_TRUE (sameBits (im1, im2)) << n;
    }
}

TEST_P (RealFftBuild, WritesNothingOutsideItsOutputsAndScratch)
{
    for (int n : { 16, 32, 64, 256, 1024, 4096 })
    {
        RealTestPlan plan (n, 1, GetParam());
        const size_t count = static_cast<size_t> (n);
        const float guard = 12345.0f;
        const auto x = randomSignal (count, 14u);
        // Adds one guard on each side of the n / 2 + 1 bins. For n = 16 that is 11 elements: bins
        // at 1 to 9, guards at 0 and 10.
        std::vector<float> re (count / 2 + 3, guard), im (count / 2 + 3, guard);
        plan.forward (x.data(), re.data() + 1, im.data() + 1);
        EXPECT_EQ (re.front(), guard);
        EXPECT_EQ (im.front(), guard);
        EXPECT_EQ (re.back(), guard);
        EXPECT_EQ (im.back(), guard);

        std::vector<float> y (count + 2, guard);
        // The scratch is reached through mixedRadix, which goes with kind 1. In the SSE2 build
        // length 16 is kind 2 and takes the plain call below.
        if (plan.ref.plan->kind == 1)
        {
            // The inverse only uses the first half of the scratch.
            float* second = plan.ref.plan->mixedRadix.scratch.data + n;
            // The forward call may have written here, so the guards go in directly before the
            // inverse. The second half starts n floats into the scratch and is n floats long.
            std::fill (second, second + n, guard);
            plan.inverse (re.data() + 1, im.data() + 1, y.data() + 1);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (second[i], guard) << n;
        }
        else
            plan.inverse (re.data() + 1, im.data() + 1, y.data() + 1);
        EXPECT_EQ (y.front(), guard);
        EXPECT_EQ (y.back(), guard);
    }
}

// A bin strictly between 0 and n / 2 stands for itself and its conjugate mirror. A real 1
// therefore gives 2 cos and an imaginary 1 gives -2 sin. For k = 64 and t = 1 the angle is a
// quarter turn, so the values are 0 and -2.
TEST_P (RealFftBuild, SingleBinsInvertToCosinesAndSines)
{
    const int n = 256;
    RealTestPlan plan (n, 1, GetParam());
    std::vector<float> re (n / 2 + 1, 0.0f), im (n / 2 + 1, 0.0f), y (n);
    for (int k : { 1, 5, 64, 127 })
    {
        std::fill (re.begin(), re.end(), 0.0f);
        std::fill (im.begin(), im.end(), 0.0f);
        re[k] = 1.0f;
        plan.inverse (re.data(), im.data(), y.data());
        for (int t = 0; t < n; ++t)
            ASSERT_NEAR (y[t], 2.0 * std::cos (2 * M_PI * k * t / n), 2e-6) << k << " " << t;
        // Clears the real part so that only the sine term is left in the second call.
        re[k] = 0.0f;
        im[k] = 1.0f;
        plan.inverse (re.data(), im.data(), y.data());
        for (int t = 0; t < n; ++t)
            ASSERT_NEAR (y[t], -2.0 * std::sin (2 * M_PI * k * t / n), 2e-6) << k << " " << t;
    }
}

// ------------------------------------------------------------ zero padding

struct ZeroPadCase
{
    // n is the full transform length, and only the first n / factor samples hold data: { 1024, 16
    // } means 64 samples followed by 960 zeros.
    int n;
    int factor;
};

class RealFftZeroPad : public ::testing::TestWithParam<std::tuple<Build, ZeroPadCase>>
{
protected:
    void SetUp() override { FFT_REQUIRE_BUILD (std::get<0> (GetParam())); }
};

TEST_P (RealFftZeroPad, EqualsTransformOfExplicitlyPaddedInput)
{
    const auto [n, factor] = std::get<1> (GetParam());
    RealTestPlan plan (n, factor, std::get<0> (GetParam()));
    ASSERT_NE (plan.ref.plan, nullptr);
    auto x = randomSignal (n, 31u), w = randomSignal (n, 32u);
    auto padded = x;
    // Everything from n / factor on is NaN in both the input and the window. A single read would
    // spread NaN into the spectrum, and the less-than checks below fail on NaN. For n = 64 and
    // factor 16 that leaves samples 0 to 3 valid.
    for (int t = n / factor; t < n; ++t)
    {
        padded[t] = 0.0f;
        x[t] = std::nanf (""); // never read
        w[t] = std::nanf ("");
    }
    std::vector<float> re (n / 2 + 1), im (n / 2 + 1);
    plan.forward (x.data(), re.data(), im.data());
    EXPECT_LT (relRms (re, im, realForward (padded)), tolerance (n));

    std::vector<float> windowed (n, 0.0f);
    // Stops at n / factor because w holds NaN beyond it; the rest of windowed stays zero.
    for (int t = 0; t < n / factor; ++t)
        windowed[t] = padded[t] * w[t];
    plan.forward (x.data(), re.data(), im.data(), w.data());
    EXPECT_LT (relRms (re, im, realForward (windowed)), tolerance (n));

    // The inverse always gives all n samples.
    std::vector<float> y (n);
    plan.inverse (re.data(), im.data(), y.data());
    // The spectrum is that of the windowed call, so the tail has to come back as near zero as the
    // data comes back near its own values. Dividing by n undoes the missing scaling.
    for (int t = 0; t < n; ++t)
        ASSERT_NEAR (y[t] / n, windowed[t], 1e-5) << t;
}

INSTANTIATE_TEST_SUITE_P (
    Factors, RealFftZeroPad,
    ::testing::Combine (
        ::testing::ValuesIn (fftbuilds::all()),
        ::testing::Values (ZeroPadCase { 32, 2 }, ZeroPadCase { 32, 4 }, ZeroPadCase { 64, 2 },
                           ZeroPadCase { 64, 4 }, ZeroPadCase { 64, 8 }, ZeroPadCase { 64, 16 },
                           ZeroPadCase { 128, 8 }, ZeroPadCase { 1024, 2 }, ZeroPadCase { 1024, 16 },
                           ZeroPadCase { 2048, 8 }, ZeroPadCase { 2048, 4 }, ZeroPadCase { 8192, 16 })),
    [] (const auto& info)
    {
        // Produces names such as avx2_64_by_16.
        const ZeroPadCase c = std::get<1> (info.param);
        return std::string (std::get<0> (info.param).name) + "_" + std::to_string (c.n) + "_by_" + std::to_string (c.factor);
    });

// ------------------------------------------------------------ specialised sizes

class RealFftSpecialised : public ::testing::TestWithParam<int>
{
};

// These lengths get SSE2 entries of their own. They must match the general entries bit for bit, so
// choosing one or the other has no effect on results.
TEST_P (RealFftSpecialised, BitIdenticalToGeneralPath)
{
    const int n = GetParam();
    RealTestPlan plan (n);
    // Kind 1 means the mixedRadix part is in use, which lets the general functions run on this
    // same plan.
    ASSERT_EQ (plan.ref.plan->kind, 1);
    // Without these two checks the test could end up comparing the general path with itself.
    ASSERT_NE (plan.ref.forward, &hvfft::sse2::mixedRadixForward);
    ASSERT_NE (plan.ref.inverse, &hvfft::sse2::mixedRadixInverse);
    const auto x = randomSignal (n, 41u), w = randomSignal (n, 42u);
    // The cast gives both list elements one type, which the loop needs to deduce the list. The
    // first round has no window, the second has one.
    for (const float* window : { static_cast<const float*> (nullptr), w.data() })
    {
        std::vector<float> re1 (n / 2 + 1), im1 (n / 2 + 1), re2 (n / 2 + 1), im2 (n / 2 + 1);
        plan.forward (x.data(), re1.data(), im1.data(), window);
        hvfft::sse2::mixedRadixForward (plan.ref.plan, x.data(), re2.data(), im2.data(), window);
        EXPECT_TRUE (sameBits (re1, re2));
        EXPECT_TRUE (sameBits (im1, im2));
        std::vector<float> y1 (n), y2 (n);
        plan.inverse (re1.data(), im1.data(), y1.data(), window);
        // Both inverses start from re1 and im1, so a forward mismatch cannot show up here as an
        // inverse one.
        hvfft::sse2::mixedRadixInverse (plan.ref.plan, re1.data(), im1.data(), y2.data(), window);
        EXPECT_TRUE (sameBits (y1, y2));
    }
}

// The entries for single lengths serve unpadded plans only; with a factor of 2 the same lengths
// fall back to the general pair.
TEST_P (RealFftSpecialised, ZeroPaddedPlanUsesGeneralEntries)
{
    const int n = GetParam();
    RealTestPlan plan (n, 2);
    EXPECT_EQ (plan.ref.forward, &hvfft::sse2::mixedRadixForward);
    EXPECT_EQ (plan.ref.inverse, &hvfft::sse2::mixedRadixInverse);
}

// The neighbours are left out: 16 is another kind of plan and 1024 gets the general entry, as
// KindsAndPlanWord checks.
INSTANTIATE_TEST_SUITE_P (Sizes, RealFftSpecialised, ::testing::Values (32, 64, 128, 256, 512), hvk::test::PrintedName());

// ------------------------------------------------------------ refused requests

TEST_P (RealFftBuild, UnsupportedRequestsGiveNullPlans)
{
    // The refusals cover lengths below 16 or not a power of two, lengths of 2^27 and 2^30, and
    // factors that are zero, negative or not a power of two. They also cover factors too large for
    // the length: 32 takes a factor of 4 but not 8, and 16 takes no padding.
    const struct
    {
        int n, factor;
    } cases[] = { { 0, 1 }, { 8, 1 }, { -16, 1 }, { 12, 1 }, { 17, 1 }, { 31, 1 }, { 48, 1 }, { 96, 1 }, { 16, 2 }, { 32, 0 }, { 32, -1 }, { 32, 3 }, { 64, 5 }, { 64, 32 }, { 32, 8 }, { 32, 16 }, { 1 << 30, 1 }, { 1 << 27, 1 } };
    for (const auto& c : cases)
    {
        // Starts from non-null and non-zero leftovers, so the nulls checked below prove that a
        // refusal clears the record. The pointer value 1 is only compared here.
        hvfft::RealFftPlanRef ref { reinterpret_cast<hvfft::RealFftPlan*> (1), nullptr, nullptr, 7 };
        GetParam().table()->createRealFftPlan (&ref, c.n, c.factor);
        EXPECT_EQ (ref.plan, nullptr) << c.n << " " << c.factor;
        EXPECT_EQ (ref.forward, nullptr);
        EXPECT_EQ (ref.inverse, nullptr);
        EXPECT_EQ (ref.planWord, 0u);
    }
    GetParam().table()->destroyRealFftPlan (nullptr);
}

// The general plan's first pass leaves out the rows a zero-padded input
// holds no data in, one member per radix and count of rows with data. The
// plan asks for radix 16 only from a factor of 8 on, so radix 16 with 16, 8
// or 4 rows of data and radix 8 with one row are never chosen: they are asked
// for here, in every build, plain and windowed, against the double-precision
// DFT of the padded input, and the inverse of that plan takes the spectrum
// back.
struct GeneralPlanEntries
{
    bool (*build) (hvfft::MixedRadixPlan*, int32_t, int32_t, int32_t, int32_t);
    void (*release) (hvfft::MixedRadixPlan*);
    hvfft::RealFftForwardEntry forward;
    hvfft::RealFftInverseEntry inverse;
};

// Chooses the functions by build name; any name other than the two wide ones gets the SSE2 set, so
// a further build needs its own branch.
GeneralPlanEntries generalPlanEntries (const Build& build)
{
    const std::string name = build.name;
    if (name == "avx2")
        return { hvfft::avx2::buildMixedRadixPlan, hvfft::avx2::freeRealFftPlan, hvfft::avx2::mixedRadixForward,
                 hvfft::avx2::mixedRadixInverse };
    if (name == "avx512")
        return { hvfft::avx512::buildMixedRadixPlan, hvfft::avx512::freeRealFftPlan, hvfft::avx512::mixedRadixForward,
                 hvfft::avx512::mixedRadixInverse };
    return { hvfft::sse2::buildMixedRadixPlan, hvfft::sse2::freeRealFftPlan, hvfft::sse2::mixedRadixForward,
             hvfft::sse2::mixedRadixInverse };
}

TEST_P (RealFftBuild, FirstPassesForEveryCountOfRowsWithData)
{
    FFT_REQUIRE_BUILD (GetParam());
    const GeneralPlanEntries e = generalPlanEntries (GetParam());
    // Rows with data are the first radix divided by the factor: radix 16 with factors 1, 2 and 4
    // gives 16, 8 and 4. A forced radix of 0 leaves the choice to the builder, which takes 8 for
    // these lengths, and factor 8 then leaves one row.
    const struct
    {
        int n, forcedRadix, factor;
    } cases[] = { { 1024, 16, 1 }, { 1024, 16, 2 }, { 1024, 16, 4 }, { 2048, 16, 4 }, { 512, 0, 8 }, { 8192, 0, 8 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.n) + " points, radix " + std::to_string (c.forcedRadix) + ", factor "
                      + std::to_string (c.factor));
        hvfft::RealFftPlan plan;
        // This plan lives on the stack and does not come from a table, so it is cleared first. The
        // builder receives only the mixedRadix part, which is why n and zeroPadFactor are set by
        // hand for the entries.
        std::memset (static_cast<void*> (&plan), 0, sizeof (plan));
        plan.n = c.n;
        plan.zeroPadFactor = c.factor;
        ASSERT_TRUE (e.build (&plan.mixedRadix, c.n, c.forcedRadix, 0, c.factor));
        // Confirms that the intended first pass was built; otherwise the accuracy checks would
        // pass without exercising it.
        const int first = plan.mixedRadix.forwardPasses.passes[0].radix;
        EXPECT_EQ (first, c.forcedRadix != 0 ? c.forcedRadix : 8) << "the first pass asked for";

        const size_t n = size_t (c.n), half = n / 2 + 1, data = n / size_t (c.factor);
        const auto x = randomSignal (n, 61u + unsigned (c.n + c.factor)), w = randomSignal (n, 62u + unsigned (c.n));
        std::vector<float> padded (n, 0.0f), paddedW (n, 0.0f);
        // Only the first n / factor samples are copied, 512 of 2048 for factor 4. The reference
        // sees the same zeros the plan skips.
        for (size_t t = 0; t < data; ++t)
        {
            padded[t] = x[t];
            paddedW[t] = x[t] * w[t];
        }
        std::vector<float> re (half), im (half), y (n);
        e.forward (&plan, padded.data(), re.data(), im.data(), nullptr);
        EXPECT_LT (relRms (re, im, realForward (padded)), 1e-6 * std::log2 (double (n)));
        e.inverse (&plan, re.data(), im.data(), y.data(), nullptr);
        std::vector<double> scaled (n);
        for (size_t t = 0; t < n; ++t)
            scaled[t] = double (n) * padded[t];
        EXPECT_LT (relRms (y, scaled), 1e-6 * std::log2 (double (n)));
        e.forward (&plan, padded.data(), re.data(), im.data(), w.data());
        EXPECT_LT (relRms (re, im, realForward (paddedW)), 1e-6 * std::log2 (double (n))) << "windowed";
        // Frees only what the builder allocated; the plan itself is a local variable.
        e.release (&plan.mixedRadix);
    }
}

INSTANTIATE_TEST_SUITE_P (Builds, RealFftBuild, ::testing::ValuesIn (fftbuilds::all()),
                          [] (const auto& info)
                          {
                              return fftbuilds::nameOf (info.param);
                          });

TEST (RealFftPlan, KindsAndPlanWord)
{
    RealTestPlan p16 (16);
    EXPECT_EQ (p16.ref.plan->kind, 2);
    EXPECT_EQ (p16.ref.forward, &hvfft::sse2::realFft16Forward);
    EXPECT_EQ (p16.ref.planWord, 16u);
    RealTestPlan p1024 (1024);
    EXPECT_EQ (p1024.ref.plan->kind, 1);
    EXPECT_EQ (p1024.ref.forward, &hvfft::sse2::mixedRadixForward);
    // Both lengths give 16, so planWord is not the transform length. A refused request leaves it
    // at 0.
    EXPECT_EQ (p1024.ref.planWord, 16u);
    hvfft::sse2::destroyRealFftPlan (nullptr);
}

} // namespace
