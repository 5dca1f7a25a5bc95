// The AVX2 large plan's whole-transform codelets: the single-codelet complex
// kind, the whole codelets of the small two-factor plans and the whole real
// codelets. Where two roads compute the same operations they must give the
// same bits; every road is checked against the double-precision reference.

#include "FftReference.h"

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

// GTEST_SKIP returns from the function it stands in, so this has to be a macro placed directly in
// the test body. Inside a helper function it would leave just the helper, and the test would go on
// to run AVX2 code. Each test uses it before building a plan.
#define REQUIRE_AVX2()                                           \
    do                                                           \
    {                                                            \
        if (! hvfft::cpuHasAvx2())                               \
            GTEST_SKIP() << "avx2 is not supported by this CPU"; \
    } while (0)

// Single-precision transforms of these sizes stay well inside this.
constexpr double kTolerance = 1e-6;

struct ComplexPlan
{
    a2::LargeTwoFactorPlan plan;
    // A singleCodelet of 1 asks for the kind with factors 1 and m and no first pass; 0 gives the
    // two-factor kind that runs as two passes.
    ComplexPlan (int m, uint8_t singleCodelet) { a2::buildLargeTwoFactorPlan (&plan, m, singleCodelet); }
    ~ComplexPlan() { a2::releaseLargeTwoFactorTables (&plan); }
};

struct RealPlan
{
    a2::LargeRealFftPlan plan;
    RealPlan (int n, int zeroPad)
    {
        // The plan is built in a temporary and then moved, so each real-plan test also checks that
        // a moved plan works after its source has been released. If the move left a table shared
        // between the two, the release of temp would take it away from plan.
        a2::LargeRealFftPlan temp;
        a2::buildLargeRealFftPlan (&temp, n, zeroPad);
        // The member starts uninitialized, so it is zeroed to give the move a destination with
        // defined contents. The cast to void* tells the compiler that the raw byte fill is
        // intended.
        std::memset (static_cast<void*> (&plan), 0, sizeof (plan));
        a2::moveLargeRealFftPlan (&plan, &temp);
        a2::releaseLargeRealFftPlan (&temp);
    }
    ~RealPlan() { a2::releaseLargeRealFftPlan (&plan); }
};

// A Hann window sampled at half-integer positions, which makes it symmetric and keeps the end
// points above zero. For n = 4 the values are about 0.146, 0.854, 0.854, 0.146.
std::vector<float> windowOf (int n)
{
    std::vector<float> w (n);
    for (int j = 0; j < n; ++j)
        w[j] = float (0.5 - 0.5 * std::cos (2.0 * M_PI * (j + 0.5) / n));
    return w;
}

// Compares the stored bytes, not the values: +0 and -0 count as different, and NaNs with the same
// bits count as equal. The size test comes first so that memcmp cannot run past the shorter
// vector.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// ---- single-codelet complex kind ------------------------------------------------

struct SingleCodeletCase
{
    int m;
    // Expected entry count of the whole block twiddle table. The counts fit three entries per
    // block of eight points in a small radix-4 stage: 512 points are 64 blocks, and 3 * (1 + 4 +
    // 16) = 63. A closing radix-2 stage adds one per block of its span, so 1024 gives 63 + 64 =
    // 127. Large stages add nothing here, which is why 8192 falls back to 255.
    uint64_t blockTwiddles;
};

class Avx2SingleCodelet : public ::testing::TestWithParam<SingleCodeletCase>
{
};

TEST_P (Avx2SingleCodelet, GivesTheDftForwardAndInverse)
{
    REQUIRE_AVX2();
    const auto [m, blockTwiddles] = GetParam();
    ComplexPlan cp (m, 1);
    EXPECT_EQ (cp.plan.firstFactor, 1);
    EXPECT_EQ (cp.plan.secondFactor, m);
    EXPECT_EQ (cp.plan.firstPass, nullptr);
    EXPECT_EQ (cp.plan.blockOrder.size, uint64_t (m / 8));
    EXPECT_EQ (cp.plan.stageBlockTwiddles.size, blockTwiddles);
    const int log2m = int (std::log2 (m));
    // The fixed-size codelets cover 2^9 to 2^13, so 512 takes index 0 and 8192 index 4. From 16384
    // on the general executor is expected.
    EXPECT_EQ (cp.plan.wholeTransform, log2m <= 13 ? a2::powerOfTwoCodelets[log2m - 9] : a2::singleCodeletFft);

    const auto re = randomSignal (m, 31 + m), im = randomSignal (m, 32 + m);
    std::vector<cd> x (m);
    for (int j = 0; j < m; ++j)
        x[j] = cd (re[j], im[j]);
    std::vector<float> outRe (m), outIm (m);
    cp.plan.wholeTransform (&cp.plan, re.data(), im.data(), outRe.data(), outIm.data());
    EXPECT_LT (relRms (outRe, outIm, fft (x, -1)), kTolerance) << m;
    // The inverse comes from the same forward codelet with real and imaginary parts swapped on
    // both sides. Swapping turns x into i * conj(x), whose forward transform is i * conj(inverse
    // of x), and swapping the outputs undoes that. No scaling by 1/m takes place. Both output
    // arrays are passed swapped too, so outRe and outIm again hold the parts their names say.
    cp.plan.wholeTransform (&cp.plan, im.data(), re.data(), outIm.data(), outRe.data());
    EXPECT_LT (relRms (outRe, outIm, fft (x, +1)), kTolerance) << m;
}

INSTANTIATE_TEST_SUITE_P (Sizes, Avx2SingleCodelet,
                          ::testing::Values (SingleCodeletCase { 512, 63 }, SingleCodeletCase { 1024, 127 },
                                             SingleCodeletCase { 2048, 255 }, SingleCodeletCase { 4096, 511 },
                                             SingleCodeletCase { 8192, 255 }, SingleCodeletCase { 16384, 1279 },
                                             SingleCodeletCase { 32768, 255 }, SingleCodeletCase { 65536, 4351 },
                                             SingleCodeletCase { 262144, 16639 }));

class Avx2FixedSizeCodelet : public ::testing::TestWithParam<int>
{
};

// The fixed-size codelets run the general executor's operations in its order.
TEST_P (Avx2FixedSizeCodelet, EqualsTheGeneralExecutor)
{
    REQUIRE_AVX2();
    const int m = GetParam();
    ComplexPlan cp (m, 1);
    const auto re = randomSignal (m, 41 + m), im = randomSignal (m, 42 + m);
    std::vector<float> fixedRe (m), fixedIm (m), generalRe (m), generalIm (m);
    cp.plan.wholeTransform (&cp.plan, re.data(), im.data(), fixedRe.data(), fixedIm.data());
    // Calls the general executor on the same plan, so both runs read the same tables and a
    // difference can come only from the order or kind of the arithmetic.
    a2::singleCodeletFft (&cp.plan, re.data(), im.data(), generalRe.data(), generalIm.data());
    EXPECT_TRUE (sameBits (fixedRe, generalRe)) << m;
    EXPECT_TRUE (sameBits (fixedIm, generalIm)) << m;
}

INSTANTIATE_TEST_SUITE_P (Sizes, Avx2FixedSizeCodelet, ::testing::Values (512, 1024, 2048, 4096, 8192));

TEST (Avx2SingleCodeletTables, OffsetsFollowTheStageList)
{
    REQUIRE_AVX2();
    // 8192: four small stages, then one large one of span 2048.
    EXPECT_EQ (a2::blockTwiddleOffset (8192, 8, 4), 255u);
    // An offset counts the entries that earlier stages take, with the stage index as last
    // argument. The four small stages use no scalar twiddles, so the large stage at index 4 starts
    // at 0. It takes three for each of its 2048 / 8 = 256 blocks, which puts the next offset at
    // 768.
    EXPECT_EQ (a2::scalarTwiddleOffset (8192, 8, 4), 0u);
    EXPECT_EQ (a2::scalarTwiddleOffset (8192, 8, 5), 768u);
    // 16384 ends with a small radix-2 stage of span 8192.
    EXPECT_EQ (a2::blockTwiddleOffset (16384, 8, 5), 255u);
    // The closing stage adds one entry for each of its 8192 / 8 = 1024 blocks, so 255 + 1024 =
    // 1279. This is also the table size expected for 16384 in the size list above.
    EXPECT_EQ (a2::blockTwiddleOffset (16384, 8, 6), 1279u);
    EXPECT_EQ (a2::blockTwiddleOffset (16384, 8, 0), 0u);
    ComplexPlan cp (16384, 1);
    EXPECT_EQ (cp.plan.stageLaneTwiddles.size, 3u);
    EXPECT_EQ (cp.plan.stageCosines.size, 768u);
    // The order is a permutation of the blocks.
    std::vector<int> seen (2048, 0);
    // 16384 points make 2048 blocks of eight. With 2048 increments, a count of one everywhere
    // means that no block is repeated or left out.
    for (int c = 0; c < 2048; ++c)
        ++seen[cp.plan.blockOrder.data[c]];
    for (int c = 0; c < 2048; ++c)
        ASSERT_EQ (seen[c], 1) << c;
}

// ---- whole two-factor codelets ---------------------------------------------------

class Avx2TwoFactorWhole : public ::testing::TestWithParam<int>
{
};

TEST_P (Avx2TwoFactorWhole, EqualsTheTwoPassesAlsoInPlace)
{
    REQUIRE_AVX2();
    const int m = GetParam();
    ComplexPlan cp (m, 0);
    // This is an assertion, not an expectation, because the pointer is called below and a null
    // entry would crash the run.
    ASSERT_NE (cp.plan.wholeTransform, nullptr) << m;
    const auto re = randomSignal (m, 51 + m), im = randomSignal (m, 52 + m);
    std::vector<float> passRe (m), passIm (m), wholeRe (m), wholeIm (m);
    // The first pass gets no output arrays: what it computes reaches the second pass through the
    // plan. The two calls therefore belong together, with no other transform on the same plan
    // between them.
    cp.plan.firstPass (&cp.plan, re.data(), im.data());
    cp.plan.secondPass (&cp.plan, passRe.data(), passIm.data());
    cp.plan.wholeTransform (&cp.plan, re.data(), im.data(), wholeRe.data(), wholeIm.data());
    EXPECT_TRUE (sameBits (passRe, wholeRe)) << m;
    EXPECT_TRUE (sameBits (passIm, wholeIm)) << m;
    auto inRe = re, inIm = im;
    // Here the outputs are the inputs, so a codelet that stored a result before loading all the
    // points that depend on the old value would differ from passRe and passIm.
    cp.plan.wholeTransform (&cp.plan, inRe.data(), inIm.data(), inRe.data(), inIm.data());
    EXPECT_TRUE (sameBits (passRe, inRe)) << m;
    EXPECT_TRUE (sameBits (passIm, inIm)) << m;
}

INSTANTIATE_TEST_SUITE_P (Sizes, Avx2TwoFactorWhole, ::testing::Values (64, 128, 256));

// ---- whole real codelets against the pass road ------------------------------------

// Runs the plan's transforms with its whole entries cleared: the pass road.
struct PassRoad
{
    // Held by reference, so the guard changes the caller's plan and must not outlive it.
    a2::LargeRealFftPlan& plan;
    a2::LargeWholeForward forward;
    a2::LargeWholeInverse inverse;
    // The initializers save both entries before the body clears them; the destructor needs the
    // saved values to put the plan back.
    explicit PassRoad (a2::LargeRealFftPlan& p) : plan (p), forward (p.wholeForward), inverse (p.wholeInverse)
    {
        plan.wholeForward = nullptr;
        plan.wholeInverse = nullptr;
    }
    ~PassRoad()
    {
        plan.wholeForward = forward;
        plan.wholeInverse = inverse;
    }
};

class Avx2WholeRealSmall : public ::testing::TestWithParam<int>
{
};

TEST_P (Avx2WholeRealSmall, EqualsThePassRoadWithAndWithoutWindow)
{
    REQUIRE_AVX2();
    // A real transform of n points has N + 1 = n / 2 + 1 distinct bins, which sets the length of
    // each spectrum array below.
    const int n = GetParam(), N = n / 2;
    RealPlan rp (n, 1);
    ASSERT_NE (rp.plan.wholeForward, nullptr) << n;
    ASSERT_NE (rp.plan.wholeInverse, nullptr) << n;
    const auto x = randomSignal (n, 61 + n), w = windowOf (n);
    const auto specRe = randomSignal (N + 1, 62 + n), specIm = randomSignal (N + 1, 63 + n);
    for (const float* window : { static_cast<const float*> (nullptr), w.data() })
    {
        std::vector<float> wholeRe (N + 1), wholeIm (N + 1), passRe (N + 1), passIm (N + 1);
        std::vector<float> wholeOut (n), passOut (n);
        a2::executeLargeRealForward (&rp.plan, x.data(), wholeRe.data(), wholeIm.data(), window);
        a2::executeLargeRealInverse (&rp.plan, specRe.data(), specIm.data(), wholeOut.data(), window);
        {
            // The inner scope ends the guard before the next turn of the loop. If it lived on, the
            // windowed turn would run the pass road twice and compare it with itself.
            PassRoad road (rp.plan);
            a2::executeLargeRealForward (&rp.plan, x.data(), passRe.data(), passIm.data(), window);
            a2::executeLargeRealInverse (&rp.plan, specRe.data(), specIm.data(), passOut.data(), window);
        }
        EXPECT_TRUE (sameBits (wholeRe, passRe)) << n;
        EXPECT_TRUE (sameBits (wholeIm, passIm)) << n;
        EXPECT_TRUE (sameBits (wholeOut, passOut)) << n;
    }
    // In place: the output arrays may be the input arrays.
    std::vector<float> spectrum (n + 2);
    std::copy (x.begin(), x.end(), spectrum.begin());
    std::vector<float> re (N + 1), im (N + 1);
    a2::executeLargeRealForward (&rp.plan, x.data(), re.data(), im.data(), nullptr);
    // The n + 2 floats hold both halves of the spectrum, real parts first. For n = 128 the real
    // parts fill 0 to 64 and the imaginary parts 65 to 129, so both outputs overlap the 128 input
    // samples.
    a2::executeLargeRealForward (&rp.plan, spectrum.data(), spectrum.data(), spectrum.data() + N + 1, nullptr);
    EXPECT_TRUE (sameBits (std::vector<float> (spectrum.begin(), spectrum.begin() + N + 1), re)) << n;
    EXPECT_TRUE (sameBits (std::vector<float> (spectrum.begin() + N + 1, spectrum.end()), im)) << n;
}

INSTANTIATE_TEST_SUITE_P (Sizes, Avx2WholeRealSmall, ::testing::Values (128, 256, 512));

// ---- the codelet choice of the large real plan -------------------------------------

struct Choice
{
    int n, factor;
    a2::LargeWholeForward forward; // null: the pass road
    a2::LargeWholeInverse inverse;
};

TEST (Avx2LargePlanChoice, FollowsTheSizeAndZeroPadFactor)
{
    REQUIRE_AVX2();
    // At 512, padding clears both whole entries. From 1024 on it changes the forward entry alone:
    // factors 2 and 4 have their own codelets and the other padded rows share the general one. The
    // inverse is null from 8192 to 65536, where the pass road runs, and returns as the general
    // codelet at 131072.
    const Choice table[] = {
        { 128, 1, a2::wholeRealFft8x8Forward, a2::wholeRealFft8x8Inverse },
        { 256, 1, a2::wholeRealFft16x8Forward, a2::wholeRealFft16x8Inverse },
        { 512, 1, a2::wholeRealFft8x32Forward, a2::wholeRealFft8x32Inverse },
        { 512, 2, nullptr, nullptr },
        { 1024, 1, a2::realFft1024Forward, a2::realFft1024Inverse },
        { 1024, 3, a2::singleCodeletRealForwardPaddedGeneral, a2::realFft1024Inverse },
        { 2048, 1, a2::realFft2048Forward, a2::realFft2048Inverse },
        { 2048, 2, a2::singleCodeletRealForwardPadded2, a2::realFft2048Inverse },
        { 4096, 1, a2::realFft4096Forward, a2::realFft4096Inverse },
        { 4096, 4, a2::singleCodeletRealForwardPadded4, a2::realFft4096Inverse },
        { 8192, 1, a2::realFft8192Forward, nullptr },
        { 8192, 5, a2::singleCodeletRealForwardPaddedGeneral, nullptr },
        { 16384, 1, a2::realFft16384Forward, nullptr },
        { 16384, 2, a2::singleCodeletRealForwardPadded2, nullptr },
        { 32768, 1, a2::singleCodeletRealForward, nullptr },
        { 65536, 1, a2::singleCodeletRealForward, nullptr },
        { 65536, 8, a2::singleCodeletRealForwardPaddedGeneral, nullptr },
        { 131072, 1, a2::singleCodeletRealForward, a2::singleCodeletRealInverse },
        { 262144, 4, a2::singleCodeletRealForwardPadded4, a2::singleCodeletRealInverse },
    };
    for (const auto& c : table)
    {
        RealPlan rp (c.n, c.factor);
        EXPECT_EQ (rp.plan.wholeForward, c.forward) << c.n << " / " << c.factor;
        EXPECT_EQ (rp.plan.wholeInverse, c.inverse) << c.n << " / " << c.factor;
        EXPECT_EQ (rp.plan.zeroPhaseWhole, nullptr) << c.n;
        // Picks the rows from 1024 points on that have a whole inverse and requires a large enough
        // intermediate buffer. For n = 1024 the size must be at least 65, since 65 * 16 = 1040 = n
        // + 16.
        if (c.inverse == a2::singleCodeletRealInverse || c.n == 1024 || c.n == 2048 || c.n == 4096)
            EXPECT_GE (rp.plan.complexPlan.intermediate.size * 16, uint64_t (c.n + 16)) << c.n;
    }
    // Below 1024 points the single-codelet tables are not built; from there
    // they are added to the two-pass plan, whose passes stay.
    EXPECT_EQ (RealPlan (512, 1).plan.complexPlan.stageBlockTwiddles.size, 0u);
    RealPlan p8192 (8192, 1);
    // The complex plan inside a real plan has half the points, so 8192 real points give the 511
    // entries listed for 4096 complex ones.
    EXPECT_EQ (p8192.plan.complexPlan.stageBlockTwiddles.size, 511u);
    EXPECT_EQ (p8192.plan.complexPlan.firstPass, a2::twoFactorFirstPassColumnTwiddled);
    EXPECT_EQ (p8192.plan.inverseLastPass, a2::columnTwiddledLastPass);
    // The temporary plan lives until the end of the statement, so its size is read before its
    // tables are released. The halving holds here as well: 16384 matches the complex size 8192,
    // with 255 entries.
    EXPECT_EQ (RealPlan (16384, 1).plan.complexPlan.stageBlockTwiddles.size, 255u);
    EXPECT_EQ (RealPlan (32768, 1).plan.complexPlan.stageBlockTwiddles.size, 1279u);
    EXPECT_EQ (RealPlan (65536, 1).plan.complexPlan.stageBlockTwiddles.size, 255u);
    // With padding, 512 has no whole codelet, so these first passes are the ones that run and must
    // be the padded forms.
    EXPECT_EQ (RealPlan (512, 2).plan.forwardFirstPass, a2::largeFirstPass8Padded);
    EXPECT_EQ (RealPlan (512, 2).plan.forwardFirstPassWindowed, a2::largeFirstPass8PaddedWindowed);
}

// ---- size-specific codelets against the general whole codelets -----------------------

struct SizeSpecific
{
    int n;
    bool inverse;
};

class Avx2SizeSpecific : public ::testing::TestWithParam<SizeSpecific>
{
};

TEST_P (Avx2SizeSpecific, EqualsTheGeneralWholeCodelet)
{
    REQUIRE_AVX2();
    const auto [n, inverse] = GetParam();
    const int N = n / 2;
    // Factor 1 is needed because the general forward codelet used for comparison is the one
    // without padding.
    RealPlan rp (n, 1);
    const auto w = windowOf (n);
    for (const float* window : { static_cast<const float*> (nullptr), w.data() })
    {
        if (! inverse)
        {
            const auto x = randomSignal (n, 71 + n);
            std::vector<float> re (N + 1), im (N + 1), generalRe (N + 1), generalIm (N + 1);
            // The entries are called directly, not through the execute functions, so that each
            // side is certain to run the codelet meant for it.
            rp.plan.wholeForward (&rp.plan, x.data(), re.data(), im.data(), window);
            a2::singleCodeletRealForward (&rp.plan, x.data(), generalRe.data(), generalIm.data(), window);
            EXPECT_TRUE (sameBits (re, generalRe)) << n;
            EXPECT_TRUE (sameBits (im, generalIm)) << n;
        }
        else
        {
            const auto re = randomSignal (N + 1, 72 + n), im = randomSignal (N + 1, 73 + n);
            std::vector<float> out (n), general (n);
            rp.plan.wholeInverse (&rp.plan, re.data(), im.data(), out.data(), window);
            a2::singleCodeletRealInverse (&rp.plan, re.data(), im.data(), general.data(), window);
            EXPECT_TRUE (sameBits (out, general)) << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, Avx2SizeSpecific,
                          ::testing::Values (SizeSpecific { 1024, false }, SizeSpecific { 2048, false },
                                             SizeSpecific { 4096, false }, SizeSpecific { 8192, false },
                                             SizeSpecific { 16384, false }, SizeSpecific { 1024, true },
                                             SizeSpecific { 2048, true }, SizeSpecific { 4096, true }));

// ---- accuracy of every road against the reference -------------------------------------

struct Accuracy
{
    int n, factor;
};

class Avx2LargeAccuracy : public ::testing::TestWithParam<Accuracy>
{
};

// Forward with and without window on zero-padded input whose tail (and the
// window's) holds NaN that must never be read; inverse of a random spectrum
// and round trip, with and without window.
TEST_P (Avx2LargeAccuracy, ForwardAndInverseMatchTheReference)
{
    REQUIRE_AVX2();
    const auto [n, factor] = GetParam();
    // The division rounds down before the doubling, so the count of data samples is even. For n =
    // 1024 and factor 3, N is 512, 512 / 3 gives 170, and 340 samples carry data.
    const int N = n / 2, dataSamples = 2 * (N / factor);
    RealPlan rp (n, factor);
    auto x = randomSignal (n, 81 + n + factor);
    auto w = windowOf (n);
    std::vector<float> clean (n, 0.0f), cleanW (n, 0.0f);
    for (int j = 0; j < n; ++j)
    {
        // The reference gets zeros in the tail while the plan gets NaN. One tail value taken into
        // a sum would make the result NaN, and comparisons with NaN are false, so the checks would
        // fail.
        if (j < dataSamples)
        {
            clean[j] = x[j];
            cleanW[j] = x[j] * w[j];
        }
        else
            x[j] = w[j] = std::nanf ("");
    }
    std::vector<float> re (N + 1), im (N + 1);
    a2::executeLargeRealForward (&rp.plan, x.data(), re.data(), im.data(), nullptr);
    EXPECT_LT (relRms (re, im, realForward (clean)), kTolerance) << n << " / " << factor;
    // Bins 0 and N of a real signal weigh the samples by +1 and -1 alone, so their imaginary parts
    // are expected to be exactly zero, not just within the tolerance.
    EXPECT_EQ (im[0], 0.0f);
    EXPECT_EQ (im[N], 0.0f);
    a2::executeLargeRealForward (&rp.plan, x.data(), re.data(), im.data(), w.data());
    EXPECT_LT (relRms (re, im, realForward (cleanW)), kTolerance) << n << " / " << factor;

    auto specRe = randomSignal (N + 1, 82 + n), specIm = randomSignal (N + 1, 83 + n);
    specIm[0] = 5.0f; // never read
    specIm[N] = -3.0f;
    const auto ref = realInverse (specRe, specIm);
    std::vector<float> out (n);
    a2::executeLargeRealInverse (&rp.plan, specRe.data(), specIm.data(), out.data(), nullptr);
    EXPECT_LT (relRms (out, ref), kTolerance) << n << " / " << factor;
    // A fresh window is needed because w now ends in NaN. The inverse fills all n output samples
    // whatever the padding factor, so it uses the window over its full length.
    const auto wFull = windowOf (n);
    std::vector<double> refW (n);
    // For the inverse the window multiplies the time-domain output, so the expected values are the
    // unwindowed reference times the window.
    for (int j = 0; j < n; ++j)
        refW[j] = ref[j] * wFull[j];
    a2::executeLargeRealInverse (&rp.plan, specRe.data(), specIm.data(), out.data(), wFull.data());
    EXPECT_LT (relRms (out, refW), kTolerance) << n << " / " << factor;

    // The forward transform is run again without a window, since re and im still hold the windowed
    // spectrum.
    a2::executeLargeRealForward (&rp.plan, x.data(), re.data(), im.data(), nullptr);
    a2::executeLargeRealInverse (&rp.plan, re.data(), im.data(), out.data(), nullptr);
    std::vector<double> scaled (n);
    // Neither direction scales, so a round trip multiplies by n: a sample of 0.5 at n = 128 comes
    // back as 64. The padded tail has to come back as zeros within the tolerance.
    for (int j = 0; j < n; ++j)
        scaled[j] = double (n) * clean[j];
    EXPECT_LT (relRms (out, scaled), kTolerance) << n << " / " << factor;
}

// Every size with the program's factor 1; the factors that pick the other
// forward codelets (2, 4, 3 and from 5 on, with data ending inside a group of
// eight points or below one group) where their code paths differ by size.
std::vector<Accuracy> accuracyCases()
{
    std::vector<Accuracy> cases;
    for (int n = 128; n <= (1 << 19); n *= 2)
        cases.push_back ({ n, 1 });
    // The factor n / 2 leaves N / factor = 1, so just two samples hold data. Factor 3 at n = 128
    // gives 42 samples, which is five groups of eight and two more.
    for (int n : { 128, 256, 512 })
        for (int factor : { 2, 3, 16, n / 2 })
            cases.push_back ({ n, factor });
    // At n = 1024, factor 12 leaves 84 samples, ending halfway through a group of eight, while
    // factor 64 leaves 16, exactly two groups.
    for (int n : { 1024, 2048, 4096, 8192, 16384, 32768, 65536 })
        for (int factor : { 2, 3, 4, 5, 12, 64 })
            cases.push_back ({ n, factor });
    for (int n : { 131072, 262144, 1 << 19 })
        for (int factor : { 2, 3, 4 })
            cases.push_back ({ n, factor });
    // Two data samples at a size that has single-codelet tables: less than one group of eight,
    // which the factors in the loop above do not reach.
    cases.push_back ({ 2048, 1024 });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (SizesAndFactors, Avx2LargeAccuracy, ::testing::ValuesIn (accuracyCases()));

} // namespace
