// Split-complex FFT of every build against the double-precision reference.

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

struct ComplexPlan
{
    const hvfft::FftIsaTable* table;
    // Value-initialised so that plan and both entries start out null, which lets tests detect a
    // refused size.
    hvfft::ComplexFftPlanRef ref {};
    explicit ComplexPlan (int n, const fftbuilds::Build& build = fftbuilds::all()[0])
        : table (build.table())
    {
        table->createComplexFftPlan (&ref, n);
    }
    ~ComplexPlan() { table->destroyComplexFftPlan (ref.plan); }
    // Copying is disabled because two objects holding the same plan would both destroy it.
    ComplexPlan (const ComplexPlan&) = delete;
    ComplexPlan& operator= (const ComplexPlan&) = delete;
};

// Root of the summed squared error over the summed squared reference, so one figure covers the
// whole spectrum and does not depend on signal level. Both float vectors need at least ref.size()
// elements, and the reference must not be all zero, since its energy is the divisor.
double relError (const std::vector<float>& re, const std::vector<float>& im, const std::vector<cd>& ref)
{
    double err = 0, mag = 0;
    for (size_t k = 0; k < ref.size(); ++k)
    {
        err += std::norm (cd (re[k], im[k]) - ref[k]);
        mag += std::norm (ref[k]);
    }
    return std::sqrt (err / mag);
}

class ComplexFftSize : public ::testing::TestWithParam<std::tuple<fftbuilds::Build, int>>
{
protected:
    // Skipping in SetUp keeps the test body from running, so no kernel of an unsupported
    // instruction set is executed.
    void SetUp() override { FFT_REQUIRE_BUILD (std::get<0> (GetParam())); }
    const fftbuilds::Build& build() const { return std::get<0> (GetParam()); }
};

TEST_P (ComplexFftSize, ForwardAndInverseMatchReference)
{
    const int n = std::get<1> (GetParam());
    const size_t count = static_cast<size_t> (n);
    ComplexPlan plan (n, build());
    ASSERT_NE (plan.ref.plan, nullptr);
    // Real and imaginary parts use different seeds, so an exchange of the two cannot go unnoticed;
    // the seeds also vary with n.
    const auto re = randomSignal (count, 50u + unsigned (n)), im = randomSignal (count, 51u + unsigned (n));
    std::vector<cd> x (count);
    for (size_t i = 0; i < count; ++i)
        x[i] = cd (re[i], im[i]);
    std::vector<float> outRe (count), outIm (count);
    // The allowance grows with the number of radix-2 levels, as rounding error builds up per
    // level: 1.6e-7 at 16 points and 6.4e-7 at 65536.
    const double tol = 4e-8 * std::log2 (double (n));
    plan.ref.forward (plan.ref.plan, re.data(), im.data(), outRe.data(), outIm.data());
    EXPECT_LT (relError (outRe, outIm, fft (x, -1)), tol);
    // The inverse gets the original signal rather than the forward output, so its errors are
    // judged separately. It is compared with the +1 sign sum and no division by n.
    plan.ref.inverse (plan.ref.plan, re.data(), im.data(), outRe.data(), outIm.data());
    EXPECT_LT (relError (outRe, outIm, fft (x, +1)), tol);
}

TEST_P (ComplexFftSize, InPlaceUnalignedAndRepeatedGiveTheSameBits)
{
    const int n = std::get<1> (GetParam());
    const size_t count = static_cast<size_t> (n);
    ComplexPlan plan (n, build());
    const auto re = randomSignal (count, 60u), im = randomSignal (count, 61u);
    std::vector<float> outRe (count), outIm (count);
    plan.ref.forward (plan.ref.plan, re.data(), im.data(), outRe.data(), outIm.data());

    // One extra element lets the data start one float, four bytes, past the vector's beginning,
    // which breaks any wider vector alignment. Using the same pointers for input and output tests
    // in-place operation in the same call.
    std::vector<float> bufRe (count + 1), bufIm (count + 1);
    std::copy (re.begin(), re.end(), bufRe.begin() + 1);
    std::copy (im.begin(), im.end(), bufIm.begin() + 1);
    plan.ref.forward (plan.ref.plan, bufRe.data() + 1, bufIm.data() + 1, bufRe.data() + 1, bufIm.data() + 1);
    EXPECT_EQ (0, std::memcmp (outRe.data(), bufRe.data() + 1, count * 4));
    EXPECT_EQ (0, std::memcmp (outIm.data(), bufIm.data() + 1, count * 4));

    // A second run on the same plan must agree with the first, so nothing left in the plan's
    // scratch by earlier calls may affect the result.
    std::vector<float> againRe (count), againIm (count);
    plan.ref.forward (plan.ref.plan, re.data(), im.data(), againRe.data(), againIm.data());
    EXPECT_EQ (outRe, againRe);
    EXPECT_EQ (outIm, againIm);
}

TEST_P (ComplexFftSize, ImpulseAndRoundTrip)
{
    const int n = std::get<1> (GetParam());
    const size_t count = static_cast<size_t> (n);
    ComplexPlan plan (n, build());
    std::vector<float> re (count, 0.0f), im (count, 0.0f), outRe (count), outIm (count);
    // An impulse at index 0 meets the factor 1 in each output bin, so both directions must give
    // exactly 1 + 0i. No tolerance is needed, since the other inputs are zero.
    re[0] = 1.0f;
    for (auto entry : { plan.ref.forward, plan.ref.inverse })
    {
        entry (plan.ref.plan, re.data(), im.data(), outRe.data(), outIm.data());
        for (size_t k = 0; k < count; ++k)
        {
            ASSERT_EQ (outRe[k], 1.0f) << k;
            ASSERT_EQ (outIm[k], 0.0f) << k;
        }
    }
    const auto xr = randomSignal (count, 70u), xi = randomSignal (count, 71u);
    plan.ref.forward (plan.ref.plan, xr.data(), xi.data(), outRe.data(), outIm.data());
    // The inverse works in place on the forward output. Neither direction scales, so the round
    // trip returns n times the signal and the comparison divides by n.
    plan.ref.inverse (plan.ref.plan, outRe.data(), outIm.data(), outRe.data(), outIm.data());
    for (size_t i = 0; i < count; ++i)
    {
        ASSERT_NEAR (outRe[i] / n, xr[i], 2e-6) << i;
        ASSERT_NEAR (outIm[i] / n, xi[i], 2e-6) << i;
    }
}

// The inverse is the forward transform with real and imaginary parts
// exchanged on both sides, bit for bit, on every route.
TEST_P (ComplexFftSize, InverseIsTheForwardWithPartsExchanged)
{
    const int n = std::get<1> (GetParam());
    const size_t count = static_cast<size_t> (n);
    ComplexPlan plan (n, build());
    const auto re = randomSignal (count, 80u), im = randomSignal (count, 81u);
    std::vector<float> invRe (count), invIm (count), fwdRe (count), fwdIm (count);
    plan.ref.inverse (plan.ref.plan, re.data(), im.data(), invRe.data(), invIm.data());
    // Exchanging the parts of z gives i * conj(z), and conjugating on both sides reverses the sign
    // of the transform's exponent. Inputs and outputs are both passed exchanged here, so fwdRe and
    // fwdIm line up directly with the inverse's results.
    plan.ref.forward (plan.ref.plan, im.data(), re.data(), fwdIm.data(), fwdRe.data());
    EXPECT_EQ (0, std::memcmp (invRe.data(), fwdRe.data(), count * 4));
    EXPECT_EQ (0, std::memcmp (invIm.data(), fwdIm.data(), count * 4));
}

std::vector<int> complexSizes()
{
    // Thirteen powers of two, 2^4 to 2^16; combined with the three builds they make 39 instances
    // of each test.
    std::vector<int> sizes;
    for (int n = 16; n <= 65536; n *= 2)
        sizes.push_back (n);
    return sizes;
}

INSTANTIATE_TEST_SUITE_P (PowersOfTwo, ComplexFftSize,
                          ::testing::Combine (::testing::ValuesIn (fftbuilds::all()),
                                              ::testing::ValuesIn (complexSizes())),
                          [] (const auto& info)
                          {
                              // Names such as sse2_1024 keep each instance unique and use only
                              // characters GoogleTest accepts in a test name.
                              return std::string (std::get<0> (info.param).name) + "_" + std::to_string (std::get<1> (info.param));
                          });

TEST (ComplexFftPlan, FactorsAndKernelsPerSize)
{
    // These are the SSE2 build's plans, since ComplexPlan defaults to the first build. In each row
    // B * m equals n; for example 8 * 512 = 4096. The larger factor is not simply growing with n
    // alone: B returns to 4 from 8192 points.
    const struct
    {
        int n, B, m, padded;
        bool fused, firstPassTwiddles;
    } cases[] = { { 64, 4, 16, 0, true, false }, { 128, 4, 32, 0, true, false }, { 256, 8, 32, 1, true, false }, { 512, 16, 32, 1, false, false }, { 1024, 8, 128, 1, false, false }, { 4096, 8, 512, 1, false, false }, { 8192, 4, 2048, 0, false, false }, { 16384, 4, 4096, 0, false, true } };
    for (const auto& c : cases)
    {
        ComplexPlan plan (c.n);
        ASSERT_NE (plan.ref.plan, nullptr);
        const hvfft::TwoFactorPlan& t = plan.ref.plan->generalPlan;
        EXPECT_EQ (t.firstFactor, c.B) << c.n;
        EXPECT_EQ (t.secondFactor, c.m) << c.n;
        EXPECT_EQ (t.padded, c.padded) << c.n;
        EXPECT_EQ (t.fusedKernel != nullptr, c.fused) << c.n;
        EXPECT_EQ (t.firstPassTwiddles.size > 0, c.firstPassTwiddles) << c.n;
        // Exactly one of the two twiddle tables is filled. Of these sizes, 16384 is the one that
        // applies its twiddles in the first pass.
        EXPECT_EQ (t.secondPassTwiddles.size > 0, ! c.firstPassTwiddles) << c.n;
    }
    // The two smallest sizes run without the general two-factor plan, so its scratch is never
    // allocated.
    for (int n : { 16, 32 })
    {
        ComplexPlan plan (n);
        EXPECT_EQ (plan.ref.plan->generalPlan.scratch.data, nullptr);
    }
}

TEST (ComplexFftPlan, PaddedScratchColumnsKeepTheirSparePairUntouched)
{
    // 256 points is a padded size with B = 8 and m = 32, so the fixed stride of 3 below belongs to
    // this size: 8 / 4 = 2 vectors of data plus 1 spare.
    ComplexPlan plan (256);
    const auto re = randomSignal (256, 1u), im = randomSignal (256, 2u);
    std::vector<float> outRe (256), outIm (256);
    plan.ref.forward (plan.ref.plan, re.data(), im.data(), outRe.data(), outIm.data());
    const hvfft::TwoFactorPlan& t = plan.ref.plan->generalPlan;
    for (int j2 = 0; j2 < t.secondFactor; ++j2)
        for (int l = 0; l < 4; ++l)
        {
            // Element 2 of each group of three is the spare; for j2 = 5 that is index 17. It must
            // still read zero after the transform, so a column write that runs too far shows up
            // here.
            EXPECT_EQ (t.scratch.data[j2 * 3 + 2].re[l], 0.0f);
            EXPECT_EQ (t.scratch.data[j2 * 3 + 2].im[l], 0.0f);
        }
}

TEST (ComplexFftPlan, UnsupportedSizesGiveNullPlans)
{
    // Covers sizes below 16, sizes that are not powers of two, zero and a negative. 1 << 29 is a
    // power of two, so it is refused for its magnitude alone.
    for (int n : { 0, 8, 12, 24, 100, -32, 1 << 29 })
    {
        hvfft::ComplexFftPlanRef ref {};
        hvfft::sse2::createComplexFftPlan (&ref, n);
        EXPECT_EQ (ref.plan, nullptr) << n;
        EXPECT_EQ (ref.forward, nullptr) << n;
    }
    // Destroying null must be harmless, because ComplexPlan's destructor passes on whatever
    // creation left in ref.
    hvfft::sse2::destroyComplexFftPlan (nullptr);
}
} // namespace

namespace
{
// The route each wide build takes per size: the fixed kernels up to 64
// points, then the build's two-factor plan, with its factors.
TEST (ComplexFftPlan, Avx2RoutesPerSize)
{
    // Index 0 of wide() is AVX2 and index 1 is AVX-512, because wide() drops SSE2 from the front
    // of all(). Reordering that list would silently change which build is tested.
    const fftbuilds::Build build = fftbuilds::wide()[0];
    FFT_REQUIRE_BUILD (build);
    namespace a2 = hvfft::avx2;
    const struct
    {
        int n;
        hvfft::ComplexFftEntry forward, inverse;
    } fixed[] = { { 16, a2::complexFft16Forward, a2::complexFft16Inverse },
                  { 32, a2::complexFft32Forward, a2::complexFft32Inverse },
                  { 64, a2::complexFft64Forward, a2::complexFft64Inverse } };
    for (const auto& c : fixed)
    {
        ComplexPlan plan (c.n, build);
        ASSERT_NE (plan.ref.plan, nullptr);
        EXPECT_EQ (plan.ref.forward, c.forward) << c.n;
        EXPECT_EQ (plan.ref.inverse, c.inverse) << c.n;
        EXPECT_EQ (plan.ref.plan->wideBlockPlan, nullptr);
        EXPECT_EQ (plan.ref.plan->narrowBlockPlan, nullptr);
    }
    // Goes two doublings past the sizes compared with the reference, so the choice of route is
    // pinned there too.
    for (int n = 128; n <= 262144; n *= 2)
    {
        ComplexPlan plan (n, build);
        ASSERT_NE (plan.ref.plan, nullptr);
        EXPECT_EQ (plan.ref.forward, a2::largeTwoFactorForward) << n;
        EXPECT_EQ (plan.ref.inverse, a2::largeTwoFactorInverse) << n;
        EXPECT_EQ (plan.ref.plan->wideBlockPlan, nullptr) << n;
        ASSERT_NE (plan.ref.plan->narrowBlockPlan, nullptr) << n;
        // The cast relies on the entry checks above: the entry points tell which plan type
        // narrowBlockPlan refers to.
        const auto* large = static_cast<const a2::LargeTwoFactorPlan*> (plan.ref.plan->narrowBlockPlan);
        EXPECT_EQ (large->firstFactor * large->secondFactor, n);
        if (n < 512)
        {
            // Both factors are multiples of eight, the number of floats in an AVX2 register. The
            // product check together with this admits 8 * 16 for 128 points.
            EXPECT_EQ (large->firstFactor % 8, 0) << n;
            EXPECT_EQ (large->secondFactor % 8, 0) << n;
        }
        else
        {
            // From 512 points the single-codelet kind: one whole transform.
            EXPECT_EQ (large->firstFactor, 1) << n;
            EXPECT_NE (large->wholeTransform, nullptr) << n;
        }
    }
}

TEST (ComplexFftPlan, Avx512RoutesPerSize)
{
    const fftbuilds::Build build = fftbuilds::wide()[1];
    FFT_REQUIRE_BUILD (build);
    namespace a5 = hvfft::avx512;
    for (int n : { 16, 32, 64 })
    {
        ComplexPlan plan (n, build);
        EXPECT_EQ (plan.ref.plan->wideBlockPlan, nullptr);
        EXPECT_EQ (plan.ref.plan->narrowBlockPlan, nullptr);
    }
    // The temporary plan is destroyed at the end of this statement; only its entry address is
    // compared, never called.
    EXPECT_EQ (ComplexPlan (64, build).ref.forward, a5::complexFft64Forward);
    // The factors multiply to n but follow no monotone rule: the first one is 64 at 8192, falls
    // back to 16 at 16384 and is 128 at 65536. A change in the plan selection therefore has to
    // update the rows one by one.
    const struct
    {
        int n, firstFactor, secondFactor;
    } routes[] = { { 128, 8, 16 }, { 256, 16, 16 }, { 512, 16, 32 }, { 1024, 16, 64 }, { 2048, 64, 32 }, { 4096, 64, 64 }, { 8192, 64, 128 }, { 16384, 16, 1024 }, { 32768, 64, 512 }, { 65536, 128, 512 }, { 131072, 16, 8192 }, { 262144, 128, 2048 } };
    for (const auto& r : routes)
    {
        ComplexPlan plan (r.n, build);
        ASSERT_NE (plan.ref.plan, nullptr) << r.n;
        // 128 points is the one size here with a factor below 16, the number of floats in an
        // AVX-512 register, and it takes the narrow plan.
        const bool narrow = r.n == 128;
        EXPECT_EQ (plan.ref.forward, narrow ? a5::narrowTwoFactorForward : a5::wideTwoFactorForward) << r.n;
        EXPECT_EQ (plan.ref.inverse, narrow ? a5::narrowTwoFactorInverse : a5::wideTwoFactorInverse) << r.n;
        if (narrow)
        {
            EXPECT_EQ (plan.ref.plan->wideBlockPlan, nullptr);
            ASSERT_NE (plan.ref.plan->narrowBlockPlan, nullptr);
            const auto* p = static_cast<const a5::NarrowTwoFactorPlan*> (plan.ref.plan->narrowBlockPlan);
            EXPECT_EQ (p->firstFactor, r.firstFactor);
            EXPECT_EQ (p->secondFactor, r.secondFactor);
            EXPECT_TRUE (p->lateCrossTwiddles);
            EXPECT_EQ (p->wholeTransform, a5::narrowWholeTransform128);
            EXPECT_EQ (p->firstStage, a5::narrowFirstStage);
            EXPECT_EQ (p->secondStage, a5::narrowSecondStage16);
        }
        else
        {
            // One of the two block plans is set and the other stays null, so the non-null pointer
            // agrees with the entry points chosen.
            EXPECT_EQ (plan.ref.plan->narrowBlockPlan, nullptr) << r.n;
            ASSERT_NE (plan.ref.plan->wideBlockPlan, nullptr) << r.n;
            const auto* p = static_cast<const a5::WideTwoFactorPlan*> (plan.ref.plan->wideBlockPlan);
            EXPECT_EQ (p->firstFactor, r.firstFactor) << r.n;
            EXPECT_EQ (p->secondFactor, r.secondFactor) << r.n;
        }
    }
}

class WideComplexFftBuild : public ::testing::TestWithParam<fftbuilds::Build>
{
protected:
    void SetUp() override { FFT_REQUIRE_BUILD (GetParam()); }
};

TEST_P (WideComplexFftBuild, RefusesSizesOutsideItsDomain)
{
    const hvfft::FftIsaTable* table = GetParam().table();
    // 48, 96, 192 and 1536 are multiples of 16 with a factor of three, so a mere divisibility test
    // would let them through.
    for (int n : { 0, 8, 12, 24, 48, 96, 192, 1536, -64, 1 << 29 })
    {
        hvfft::ComplexFftPlanRef ref {};
        table->createComplexFftPlan (&ref, n);
        EXPECT_EQ (ref.plan, nullptr) << n;
        EXPECT_EQ (ref.forward, nullptr) << n;
        EXPECT_EQ (ref.inverse, nullptr) << n;
    }
    table->destroyComplexFftPlan (nullptr);
}

INSTANTIATE_TEST_SUITE_P (WideBuilds, WideComplexFftBuild, ::testing::ValuesIn (fftbuilds::wide()),
                          [] (const auto& info)
                          {
                              return std::string (info.param.name);
                          });
} // namespace
