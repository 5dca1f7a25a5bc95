// The AVX2 build's large-size plans, reached directly through their entries:
// the two-factor complex plan and the large real-FFT plan against the
// double-precision reference, forward and inverse, windowed and zero-padded;
// the codelet choice per size and zero-pad factor; and, where two roads
// compute the same operations (whole codelets and the pass road, fixed-size
// and general codelets), the same bits from both.

#include "FftReference.h"
#include "HalfTurnReference.h"
#include "PassRoad.h"

#include "fft/FftBuildWide.h"
#include "fft/FftIsaSelect.h"
#include "fft/isa/avx2/LargeFftPlans.h"

#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

#include <ostream>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace fftref;
using namespace passroad;
namespace a2 = hvfft::avx2;

// GTEST_SKIP returns from the function it stands in, so this must sit directly in a test body and
// come before the first plan or entry of the AVX2 build is touched. The do/while wrapper makes the
// macro behave as one statement.
#define REQUIRE_AVX2()                                           \
    do                                                           \
    {                                                            \
        if (! hvfft::cpuHasAvx2())                               \
            GTEST_SKIP() << "avx2 is not supported by this CPU"; \
    } while (0)

// The allowed relative error grows with the number of radix-2 levels: 128 points allow 7e-6,
// 262144 points allow 1.8e-5.
double tolerance (int n)
{
    return 1e-6 * std::log2 (double (n));
}

// A built real plan that releases itself.
struct LargeRealPlan
{
    a2::LargeRealFftPlan plan;
    // Builds into a temporary and moves the result over, so each test that uses this wrapper also
    // runs on a plan that has been moved once.
    LargeRealPlan (int n, int zeroPad)
    {
        a2::LargeRealFftPlan temp;
        a2::buildLargeRealFftPlan (&temp, n, zeroPad);
        // The move gets a destination whose pointers are all null, whatever the member held
        // before. Without this, stale bytes could be taken for buffers.
        std::memset (static_cast<void*> (&plan), 0, sizeof (plan));
        a2::moveLargeRealFftPlan (&plan, &temp);
        // After the move the source no longer holds the buffers, so this release leaves those of
        // the new plan alone.
        a2::releaseLargeRealFftPlan (&temp);
    }
    ~LargeRealPlan() { a2::releaseLargeRealFftPlan (&plan); }
};

// Builds straight into the member, unlike the real wrapper. The tables stay alive until the
// wrapper dies, so a temporary such as LargeComplexPlan (64).plan may be read only within its own
// full expression.
struct LargeComplexPlan
{
    a2::LargeTwoFactorPlan plan;
    // With singleCodelet 0 the plan is a two-factor one with a first and a second pass; with 1 it
    // has first factor 1, a null firstPass, and runs through wholeTransform alone.
    explicit LargeComplexPlan (int m, uint8_t singleCodelet = 0) { a2::buildLargeTwoFactorPlan (&plan, m, singleCodelet); }
    ~LargeComplexPlan() { a2::releaseLargeTwoFactorTables (&plan); }
};

// Compares the single-precision root with the double-precision cosine and sine and keeps only the
// largest error over all lengths, so a failure reports the size of the worst deviation and not
// where it occurred.
TEST (Avx2LargeUnitRoot, MatchesTheDoublePrecisionRoot)
{
    REQUIRE_AVX2();
    float c, s;
    a2::unitRoot (0, 64, &c, &s);
    EXPECT_EQ (c, 1.0f);
    EXPECT_EQ (s, 0.0f);
    // The angle at j = 0 is a negative zero, and the sine has to carry that sign. EXPECT_EQ above
    // cannot tell since -0.0f equals 0.0f.
    EXPECT_TRUE (std::signbit (s));
    double worst = 0;
    // Lengths up to 4096 are checked at every index. Longer ones go in steps of 7, which is odd
    // and so still reaches both even and odd indices of the power-of-two lengths.
    for (int L : { 8, 64, 1000, 4096, 65536, 1 << 20 })
        for (int j = 0; j < L; j += (L > 4096 ? 7 : 1))
        {
            a2::unitRoot (j, L, &c, &s);
            // The sign is that of the forward transform: j = 16 of L = 64 gives -pi/2, so the root
            // is (0, -1).
            const double ang = -2.0 * M_PI * double (j) / double (L);
            worst = std::max (worst, std::fabs (c - std::cos (ang)));
            worst = std::max (worst, std::fabs (s - std::sin (ang)));
        }
    // x = -2j/L is rounded to single precision first: up to pi half-ulps of 2.
    EXPECT_LT (worst, 4e-7);
}

// Compares the bytes, so +0 and -0 differ and two NaNs of the same pattern are equal; the ==
// operator decides both cases the other way.
bool sameFloat (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// The root is the half-turn formula at t = (-2 (j mod L)) / L, both steps
// rounded to single precision.
bool isReferenceRoot (float c, float s, int64_t j, int64_t L)
{
    float rc, rs;
    // The remainder is taken in integers before anything is rounded, so an index from a later turn
    // gives the same t. For L = 64 both j = 16 and j = 80 give 16 * -2 / 64 = -0.5.
    halfTurnReference (float (j % L) * -2.0f / float (L), &rc, &rs);
    return sameFloat (c, rc) && sameFloat (s, rs);
}

// Runs j over two full turns, so the reduction modulo L is tested as well as the formula itself.
TEST (Avx2LargeUnitRoot, IsTheHalfTurnFormulaBitForBit)
{
    REQUIRE_AVX2();
    // The lengths 3 and 1000 are not powers of two, so there the division by L really rounds.
    // Above 4096 the step L / 4093 keeps the work near 8200 indices per length: 65536 is walked in
    // steps of 16.
    for (int64_t L : { int64_t (3), int64_t (8), int64_t (64), int64_t (1000), int64_t (4096), int64_t (65536),
                       int64_t (1) << 20, int64_t (1) << 26 })
        for (int64_t j = 0; j < 2 * L; j += (L > 4096 ? L / 4093 : 1))
        {
            float c, s;
            a2::unitRoot (j, L, &c, &s);
            ASSERT_TRUE (isReferenceRoot (c, s, j, L)) << j << " / " << L;
        }
}

// The tables of both plan kinds hold those roots: the single-codelet stage
// tables (a small stage, the large stage's lane blocks and scalar pairs) and
// the inter-pass twiddles of a column-twiddled two-pass plan.
TEST (Avx2LargeUnitRoot, PlanTablesHoldTheRoots)
{
    REQUIRE_AVX2();
    // 8192 points are blocks of 8 followed by five radix-4 stages, 8 * 4^5. The first four keep
    // whole twiddle blocks and the last, of span 2048, splits its twiddles into lane blocks and
    // scalars, so this one size shows both table layouts.
    LargeComplexPlan single (8192, 1);
    // A radix-4 butterfly needs twiddles for branches 1 to 3 only, as branch 0 multiplies by one;
    // hence the index r - 1. Each block holds eight cosines and then the eight matching sines.
    for (int r = 1; r <= 3; ++r)
        for (int t = 0; t < 8; ++t)
        {
            // Stage 0: span 8, radix 4, period 32; the large stage: period 8192.
            const hvfft::Block64& small = single.plan.stageBlockTwiddles.data[r - 1];
            EXPECT_TRUE (isReferenceRoot (small.v[t], small.v[8 + t], r * t, 32)) << r << " " << t;
            const hvfft::Block64& lane = single.plan.stageLaneTwiddles.data[r - 1];
            EXPECT_TRUE (isReferenceRoot (lane.v[t], lane.v[8 + t], r * t, 8192)) << r << " " << t;
        }
    // The span of 2048 is 256 groups of eight, with three scalars per group. For g = 1 and r = 2
    // the entry is 4 and the root 16 / 8192. Multiplied by lane t, the angles add up to r (8 g +
    // t) / 8192, the twiddle of that point.
    for (int g = 0; g < 256; ++g)
        for (int r = 1; r <= 3; ++r)
            ASSERT_TRUE (isReferenceRoot (single.plan.stageCosines.data[3 * g + r - 1],
                                          single.plan.stageSines.data[3 * g + r - 1], 8 * r * g, 8192))
                << g << " " << r;

    LargeComplexPlan columnTwiddled (4096, 0);
    // The table read below exists in this layout only for a plan whose twiddles belong to the
    // first pass, which flag 0 marks. The assertion stops the test before it indexes anything
    // else.
    ASSERT_EQ (columnTwiddled.plan.twiddleFlags, 0);
    const int d = columnTwiddled.plan.firstFactor, s = columnTwiddled.plan.secondFactor;
    // Blocks are ordered by group of eight second-factor indices, then by first-factor index. With
    // d = 64, the entry for g = 1, j = 2 is block 66, and its lane t = 3 holds the root 2 * 11 =
    // 22 of 4096.
    for (int g = 0; g < s / 8; ++g)
        for (int j = 0; j < d; ++j)
            for (int t = 0; t < 8; ++t)
            {
                const hvfft::Block64& b = columnTwiddled.plan.firstPassTwiddles.data[g * d + j];
                ASSERT_TRUE (isReferenceRoot (b.v[t], b.v[8 + t], int64_t (j) * (8 * g + t), 4096))
                    << g << " " << j << " " << t;
            }
}

struct Factors
{
    // The complex size, then the expected firstFactor, secondFactor, rowPadding and twiddleFlags.
    // In each row of the table d * s equals m.
    int m, d, s, p, flag;
};

TEST (Avx2LargeTwoFactorPlan, FactorChoicePerSize)
{
    REQUIRE_AVX2();
    // The factors do not simply grow with the size: 512 takes 64 x 8, yet 262144 takes 8 x 32768.
    // Rows with first factor 8 have no row padding and the others do. Flag 0 occurs at 4096, 32768
    // and 131072, where the first pass applies the twiddles by column.
    const Factors table[] = { { 64, 8, 8, 0, 1 }, { 128, 16, 8, 1, 1 }, { 256, 8, 32, 0, 1 }, { 512, 64, 8, 1, 1 }, { 1024, 64, 16, 1, 1 }, { 2048, 64, 32, 1, 1 }, { 4096, 64, 64, 1, 0 }, { 8192, 64, 128, 1, 1 }, { 16384, 128, 128, 1, 1 }, { 32768, 128, 256, 1, 0 }, { 65536, 128, 512, 1, 1 }, { 262144, 8, 32768, 0, 1 }, { 524288, 16, 32768, 1, 1 }, { 131072, 128, 1024, 1, 0 } };
    for (const auto& f : table)
    {
        LargeComplexPlan cp (f.m);
        EXPECT_EQ (cp.plan.firstFactor, f.d) << f.m;
        EXPECT_EQ (cp.plan.secondFactor, f.s) << f.m;
        EXPECT_EQ (cp.plan.rowPadding, f.p) << f.m;
        EXPECT_EQ (cp.plan.twiddleFlags, f.flag) << f.m;
    }
    // Fixed first and second passes where the factors allow them.
    EXPECT_EQ (LargeComplexPlan (64).plan.firstPass, a2::twoFactorFirstPass8);
    EXPECT_EQ (LargeComplexPlan (128).plan.firstPass, a2::twoFactorFirstPass16);
    EXPECT_EQ (LargeComplexPlan (1024).plan.secondPass, a2::twoFactorSecondPass16);
    EXPECT_EQ (LargeComplexPlan (2048).plan.secondPass, a2::twoFactorSecondPass32);
    EXPECT_EQ (LargeComplexPlan (4096).plan.firstPass, a2::twoFactorFirstPassColumnTwiddled);
    EXPECT_EQ (LargeComplexPlan (8192).plan.secondPass, a2::twoFactorSecondPass);
    // A real plan of n points runs on a complex plan of n / 2, so the choice follows the factors
    // of the half size: 128 real points use 64 = 8 x 8, and 4096 real points use 2048 = 64 x 32,
    // which explains the last pass for 32. Factor 2 at 256 points leaves 64 of 128 pairs as data,
    // hence the padded member.
    EXPECT_EQ (LargeRealPlan (128, 1).plan.forwardFirstPass, a2::largeFirstPass8);
    EXPECT_EQ (LargeRealPlan (256, 2).plan.forwardFirstPass, a2::largeFirstPass16Padded);
    EXPECT_EQ (LargeRealPlan (4096, 1).plan.inverseLastPass, a2::rowTwiddledLastPass32);
    EXPECT_EQ (LargeRealPlan (8192, 1).plan.inverseLastPass, a2::columnTwiddledLastPass);

    LargeComplexPlan cp (8192);
    // A block stores eight complex values, so 8192 points alone would take 1024 blocks; the buffer
    // is 136 blocks larger than that.
    EXPECT_EQ (cp.plan.intermediate.size, 1160u);
    EXPECT_EQ (cp.plan.firstFactorTwiddles.size, 64u);
    EXPECT_EQ (cp.plan.secondFactorTwiddles.size, 124u);
}

class Avx2LargeComplex : public ::testing::TestWithParam<int>
{
};

// Runs the two passes by hand instead of through a real plan, so a failure here points at the
// complex transform and not at the packing or splitting around it.
TEST_P (Avx2LargeComplex, TwoPassesGiveTheDftForwardAndInverse)
{
    REQUIRE_AVX2();
    const int m = GetParam();
    LargeComplexPlan cp (m);
    // The seeds depend on the size and differ between the two arrays, which keeps the data
    // repeatable while the real and imaginary parts stay unrelated.
    const auto re = randomSignal (m, 11 + m), im = randomSignal (m, 12 + m);
    std::vector<cd> x (m);
    for (int j = 0; j < m; ++j)
        x[j] = cd (re[j], im[j]);
    std::vector<float> outRe (m), outIm (m);
    // The first pass has no output argument: it leaves its result inside the plan, where the
    // second pass picks it up. The two must run in this order with no other transform on the same
    // plan in between, and one plan cannot serve two threads at once.
    cp.plan.firstPass (&cp.plan, re.data(), im.data());
    cp.plan.secondPass (&cp.plan, outRe.data(), outIm.data());
    EXPECT_LT (relRms (outRe, outIm, fft (x, -1)), tolerance (m)) << m;
    // Exchanged real and imaginary parts on both sides give the inverse.
    cp.plan.firstPass (&cp.plan, im.data(), re.data());
    // Exchanging the parts turns z into i * conj (z). The forward transform of such data is i
    // times the conjugate of the inverse, and writing the outputs exchanged undoes that factor and
    // the conjugate. No separate inverse pass is needed.
    cp.plan.secondPass (&cp.plan, outIm.data(), outRe.data());
    EXPECT_LT (relRms (outRe, outIm, fft (x, +1)), tolerance (m)) << m;
}

INSTANTIATE_TEST_SUITE_P (Sizes, Avx2LargeComplex,
                          ::testing::Values (64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768,
                                             65536, 131072, 262144),
                          hvk::test::PrintedName());

// The half-sample offset makes the window symmetric and nowhere zero. For n = 4 it is 0.146,
// 0.854, 0.854, 0.146. A sample that is dropped therefore always shows in the windowed result.
std::vector<float> windowOf (int n)
{
    std::vector<float> w (n);
    for (int j = 0; j < n; ++j)
        w[j] = float (0.5 - 0.5 * std::cos (2.0 * M_PI * (j + 0.5) / n));
    return w;
}

// Random input with data in its first 2 (N / factor) samples: past them the
// input and the window hold NaN that a plan must never read; clean and
// cleanW are the zero-padded input without and with the window.
struct PaddedInput
{
    std::vector<float> x, w, clean, cleanW;
    // All four arrays start at the full length n: x and w are complete before the body spoils
    // their tails, and the clean arrays are already zero there.
    PaddedInput (int n, int factor, uint32_t seed)
        : x (randomSignal (n, seed)), w (windowOf (n)), clean (n, 0.0f), cleanW (n, 0.0f)
    {
        // The count is rounded down in pairs, since the plan packs two real samples into one
        // complex point. For n = 1024 and factor 3 this is 2 * 170 = 340, where n / factor would
        // give 341 and split a pair.
        const int dataSamples = 2 * ((n / 2) / factor);
        // The clean copies are taken before the tail is overwritten. A NaN that is read by mistake
        // spreads through the butterfly sums into the spectrum, so one stray load is enough to
        // spoil a comparison with the reference.
        for (int j = 0; j < n; ++j)
        {
            if (j < dataSamples)
            {
                clean[j] = x[j];
                cleanW[j] = x[j] * w[j];
            }
            else
                x[j] = w[j] = std::nanf ("");
        }
    }
};

class Avx2LargeReal : public ::testing::TestWithParam<int>
{
};

// Covers the unpadded forward transform, first without and then with a window, on the same plan.
// The second run thus also starts with whatever the first left in the plan's buffers.
TEST_P (Avx2LargeReal, ForwardMatchesTheReference)
{
    REQUIRE_AVX2();
    const int n = GetParam(), N = n / 2;
    LargeRealPlan rp (n, 1);
    const auto x = randomSignal (n, 3 + n);
    // The outputs start at 7, so a bin that the transform fails to write stands out as a wrong
    // value instead of passing for a small one.
    std::vector<float> re (N + 1, 7.0f), im (N + 1, 7.0f);
    a2::executeLargeRealForward (&rp.plan, x.data(), re.data(), im.data(), nullptr);
    EXPECT_LT (relRms (re, im, realForward (x)), tolerance (n)) << n;
    // The bins 0 and N of a real signal have no imaginary part, and the plan must write exactly
    // zero there, not a rounding remainder. The sign checks below add that it is positive zero,
    // which EXPECT_EQ cannot distinguish from the negative one.
    EXPECT_EQ (im[0], 0.0f);
    EXPECT_EQ (im[N], 0.0f);
    EXPECT_FALSE (std::signbit (im[0]));
    EXPECT_FALSE (std::signbit (im[N]));

    const auto w = windowOf (n);
    // The reference has no window argument, so it receives the product of signal and window, while
    // the plan gets both arrays and multiplies on its own.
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
    LargeRealPlan rp (n, 1);
    auto re = randomSignal (N + 1, 5 + n), im = randomSignal (N + 1, 6 + n);
    const auto ref = realInverse (re, im);
    std::vector<float> out (n);
    a2::executeLargeRealInverse (&rp.plan, re.data(), im.data(), out.data(), nullptr);
    EXPECT_LT (relRms (out, ref), tolerance (n)) << n;

    // Only these two entries change between the runs, so the equality below shows that they have
    // no influence at all, which a tolerance could hide.
    im[0] = 123.0f;
    im[N] = -55.0f;
    std::vector<float> again (n);
    a2::executeLargeRealInverse (&rp.plan, re.data(), im.data(), again.data(), nullptr);
    EXPECT_EQ (out, again);

    const auto w = windowOf (n);
    // On the inverse the window applies to the output samples, so the reference is multiplied
    // after its transform and not before.
    std::vector<double> refw (n);
    for (int j = 0; j < n; ++j)
        refw[j] = ref[j] * w[j];
    // The imaginary array still holds 123 and -55 at its edges while the reference comes from the
    // earlier values, so the windowed inverse is tested for ignoring them too.
    a2::executeLargeRealInverse (&rp.plan, re.data(), im.data(), out.data(), w.data());
    EXPECT_LT (relRms (out, refw), tolerance (n)) << n;
}

TEST_P (Avx2LargeReal, RoundTripGivesNTimesTheInput)
{
    REQUIRE_AVX2();
    const int n = GetParam(), N = n / 2;
    LargeRealPlan rp (n, 1);
    const auto x = randomSignal (n, 9 + n);
    std::vector<float> re (N + 1), im (N + 1), out (n);
    a2::executeLargeRealForward (&rp.plan, x.data(), re.data(), im.data(), nullptr);
    a2::executeLargeRealInverse (&rp.plan, re.data(), im.data(), out.data(), nullptr);
    std::vector<double> scaled (n);
    // Neither direction divides by the length. An impulse of 1 at n = 128 becomes 1 in every bin,
    // and the inverse sums these to 128 at sample 0.
    for (int j = 0; j < n; ++j)
        scaled[j] = double (n) * x[j];
    EXPECT_LT (relRms (out, scaled), tolerance (n)) << n;
}

TEST_P (Avx2LargeReal, ImpulseGivesAFlatSpectrum)
{
    REQUIRE_AVX2();
    const int n = GetParam(), N = n / 2;
    LargeRealPlan rp (n, 1);
    std::vector<float> x (n, 0.0f), re (N + 1), im (N + 1);
    // An impulse at sample 0 meets only the root 1, so each bin is exactly 1 + 0i. The expected
    // values are known without a reference, and a wrong bin is named by its index.
    x[0] = 1.0f;
    a2::executeLargeRealForward (&rp.plan, x.data(), re.data(), im.data(), nullptr);
    for (int k = 0; k <= N; ++k)
    {
        // The limit is absolute and applies to each bin, so a single bad bin cannot vanish in an
        // average over the spectrum. ASSERT stops at the first one, which avoids up to 131073
        // messages.
        ASSERT_NEAR (re[k], 1.0f, 1e-6f) << k;
        ASSERT_NEAR (im[k], 0.0f, 1e-6f) << k;
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, Avx2LargeReal,
                          ::testing::Values (128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768,
                                             65536, 131072, 262144),
                          hvk::test::PrintedName());

struct Padding
{
    int n, factor;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo (const Padding& p, std::ostream* os) { *os << p.n << " points, factor " << p.factor; }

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
    LargeRealPlan rp (n, factor);
    // dataPoints counts complex pairs and not samples: 1024 points with factor 3 give 512 / 3 =
    // 170. The input below is cut by the same rounding, so plan and test agree on where the tail
    // begins.
    EXPECT_EQ (rp.plan.dataPoints, N / factor);
    const PaddedInput input (n, factor, 21 + n + factor);
    std::vector<float> re (N + 1), im (N + 1);
    a2::executeLargeRealForward (&rp.plan, input.x.data(), re.data(), im.data(), nullptr);
    EXPECT_LT (relRms (re, im, realForward (input.clean)), tolerance (n)) << n << " / " << factor;
    a2::executeLargeRealForward (&rp.plan, input.x.data(), re.data(), im.data(), input.w.data());
    EXPECT_LT (relRms (re, im, realForward (input.cleanW)), tolerance (n)) << n << " / " << factor;
}

// The cases end their data in different places relative to a group of eight pairs: 512 / 3 = 170
// leaves 2 over, 8192 / 5 = 1638 leaves 6 over, and 128 points with factor 16 have just 4 pairs,
// less than one group.
INSTANTIATE_TEST_SUITE_P (Factors, Avx2LargeRealPadded,
                          ::testing::Values (Padding { 128, 2 }, Padding { 128, 16 }, Padding { 256, 4 },
                                             Padding { 256, 32 }, Padding { 512, 2 }, Padding { 1024, 3 },
                                             Padding { 2048, 2 }, Padding { 4096, 16 }, Padding { 8192, 4 },
                                             Padding { 16384, 5 }, Padding { 65536, 2 }),
                          hvk::test::PrintedName());

TEST (Avx2LargeRealPlan, BuildLeavesZeroScratchAndSplitTables)
{
    REQUIRE_AVX2();
    LargeRealPlan rp (4096, 1);
    // The size is n + 16 floats, so 4112 here.
    ASSERT_EQ (rp.plan.scratch.size, 2u * 2048 + 16);
    for (uint64_t i = 0; i < rp.plan.scratch.size; ++i)
        ASSERT_EQ (rp.plan.scratch.data[i], 0.0f);
    // The half that the split step needs is already folded into this table, so its first entry is
    // 0.5 and not cos (0) = 1.
    EXPECT_EQ (rp.plan.splitCos.data[0], 0.5f);
    EXPECT_EQ (rp.plan.splitCos.size, 1024u);
    EXPECT_EQ (rp.plan.splitCoarse.size, 0u);
    // The buffer must start on a 64-byte boundary, which is one twiddle block of 16 floats.
    EXPECT_EQ (reinterpret_cast<uintptr_t> (rp.plan.scratch.data) % 64, 0u);

    LargeRealPlan big (262144, 1);
    // The entry for step k sits at k - 1, since k = 0 would be the trivial root. The first slot
    // therefore holds the angle 2 pi / 262144.
    for (int k = 1; k <= 8; ++k)
    {
        EXPECT_NEAR (big.plan.fineTwiddles[2][k - 1], std::cos (2 * M_PI * k / 262144), 1e-7);
        EXPECT_NEAR (big.plan.fineTwiddles[3][k - 1], -std::sin (2 * M_PI * k / 262144), 1e-7);
    }
    // At half the size the same row stays zero, which shows that the builder fills it for the
    // larger plan and not for this one.
    LargeRealPlan mid (131072, 1);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (mid.plan.fineTwiddles[2][k], 0.0f);
}

TEST (Avx2LargeRealPlan, MovesHandOverBuffersAndSelfMoveKeepsThem)
{
    REQUIRE_AVX2();
    LargeRealPlan a (1024, 1), b (2048, 1);
    const float* scratchA = a.plan.scratch.data;
    // A move that clears its source after copying would wipe the plan when both are the same, and
    // the destructor would then have nothing to free.
    a2::moveLargeRealFftPlan (&a.plan, &a.plan);
    EXPECT_EQ (a.plan.scratch.data, scratchA);
    // The destination already owns buffers for 2048 points and must end up with those of the
    // source. The source pointers have to become null, as both wrappers release their plan at the
    // end of the test.
    a2::moveLargeRealFftPlan (&b.plan, &a.plan);
    EXPECT_EQ (b.plan.scratch.data, scratchA);
    EXPECT_EQ (b.plan.size, 1024);
    EXPECT_EQ (a.plan.scratch.data, nullptr);
    EXPECT_EQ (a.plan.complexPlan.intermediate.data, nullptr);

    const auto x = randomSignal (1024, 77);
    std::vector<float> re (513), im (513);
    // Comparing pointers is not enough: the moved plan must still compute. Running it catches a
    // field that the move forgot or one that still refers to the source.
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
            // The reference starts out empty, so a create call that does nothing is caught by the
            // null check and not by a jump through a stale pointer.
            hvfft::RealFftPlanRef ref {};
            table->createRealFftPlan (&ref, n, factor);
            ASSERT_NE (ref.plan, nullptr) << n;
            // The kind and the two entry points together show that the table picked the large
            // plan. A correct spectrum alone would not, since another plan could give it as well.
            EXPECT_EQ (ref.plan->kind, 3) << n;
            EXPECT_EQ (ref.forward, a2::largeRealFftForward) << n;
            EXPECT_EQ (ref.inverse, a2::largeRealFftInverse) << n;
            // With these power-of-two factors n / factor is even and equals twice the number of
            // data pairs, so no rounding to pairs is needed here.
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
            // The inverse has no notion of padding: it returns all n samples, n times the padded
            // input, so the tail is compared with zeros.
            ref.inverse (ref.plan, re.data(), im.data(), out.data(), nullptr);
            std::vector<double> scaled (n);
            for (int j = 0; j < n; ++j)
                scaled[j] = double (n) * padded[j];
            EXPECT_LT (relRms (out, scaled), tolerance (n)) << n << " / " << factor;
            // The plan came from the table and goes back through it, once per size and factor. The
            // only assertion that leaves the loop early is the one for a null plan, so nothing is
            // held at that point.
            table->destroyRealFftPlan (ref.plan);
        }
}

// Single-precision transforms of these sizes stay well inside this.
constexpr double kTolerance = 1e-6;

// ---- single-codelet complex kind ------------------------------------------------

struct SingleCodeletCase
{
    int m;
    // The expected number of twiddle blocks over the small stages.
    uint64_t blockTwiddles;
};

void PrintTo (const SingleCodeletCase& c, std::ostream* os) { *os << c.m << " points"; }

class Avx2SingleCodelet : public ::testing::TestWithParam<SingleCodeletCase>
{
};

TEST_P (Avx2SingleCodelet, GivesTheDftForwardAndInverse)
{
    REQUIRE_AVX2();
    const auto [m, blockTwiddles] = GetParam();
    LargeComplexPlan cp (m, 1);
    EXPECT_EQ (cp.plan.firstFactor, 1);
    EXPECT_EQ (cp.plan.secondFactor, m);
    EXPECT_EQ (cp.plan.firstPass, nullptr);
    // One entry per block of eight input points, as the first step of the codelet works on whole
    // blocks.
    EXPECT_EQ (cp.plan.blockOrder.size, uint64_t (m / 8));
    EXPECT_EQ (cp.plan.stageBlockTwiddles.size, blockTwiddles);
    const int log2m = int (std::log2 (m));
    // The array starts at 512 = 2^9, so 512 takes entry 0 and 8192 = 2^13 takes entry 4. The
    // comparison comes first and keeps the index inside the array for larger sizes, which run the
    // general executor.
    EXPECT_EQ (cp.plan.wholeTransform, log2m <= 13 ? a2::powerOfTwoCodelets[log2m - 9] : a2::singleCodeletFft);

    const auto re = randomSignal (m, 31 + m), im = randomSignal (m, 32 + m);
    std::vector<cd> x (m);
    for (int j = 0; j < m; ++j)
        x[j] = cd (re[j], im[j]);
    std::vector<float> outRe (m), outIm (m);
    // One call replaces the two passes: input and output are both arguments, and the null
    // firstPass is never needed.
    cp.plan.wholeTransform (&cp.plan, re.data(), im.data(), outRe.data(), outIm.data());
    EXPECT_LT (relRms (outRe, outIm, fft (x, -1)), kTolerance) << m;
    cp.plan.wholeTransform (&cp.plan, im.data(), re.data(), outIm.data(), outRe.data());
    EXPECT_LT (relRms (outRe, outIm, fft (x, +1)), kTolerance) << m;
}

// The counts follow from the stages. 512 is 8 * 4^3, giving 3 * (1 + 4 + 16) = 63 blocks. 1024
// adds a radix-2 stage of span 512 with 64 blocks, hence 127. From 8192 on the radix-4 stages of
// span 2048 and above use scalars, so 255 remains, plus span / 8 blocks when a radix-2 stage ends
// the list: 16384 gives 255 + 1024 = 1279.
INSTANTIATE_TEST_SUITE_P (Sizes, Avx2SingleCodelet,
                          ::testing::Values (SingleCodeletCase { 512, 63 }, SingleCodeletCase { 1024, 127 },
                                             SingleCodeletCase { 2048, 255 }, SingleCodeletCase { 4096, 511 },
                                             SingleCodeletCase { 8192, 255 }, SingleCodeletCase { 16384, 1279 },
                                             SingleCodeletCase { 32768, 255 }, SingleCodeletCase { 65536, 4351 },
                                             SingleCodeletCase { 262144, 16639 }),
                          hvk::test::PrintedName());

class Avx2FixedSizeCodelet : public ::testing::TestWithParam<int>
{
};

// The fixed-size codelets run the general executor's operations in its order.
TEST_P (Avx2FixedSizeCodelet, EqualsTheGeneralExecutor)
{
    REQUIRE_AVX2();
    const int m = GetParam();
    LargeComplexPlan cp (m, 1);
    const auto re = randomSignal (m, 41 + m), im = randomSignal (m, 42 + m);
    std::vector<float> fixedRe (m), fixedIm (m), generalRe (m), generalIm (m);
    cp.plan.wholeTransform (&cp.plan, re.data(), im.data(), fixedRe.data(), fixedIm.data());
    // Both runs share one plan and its tables, so a difference can only come from the arithmetic.
    // Float addition is not associative, so equal bits mean equal order of operations, and
    // reordering a sum in one version requires the same change in the other.
    a2::singleCodeletFft (&cp.plan, re.data(), im.data(), generalRe.data(), generalIm.data());
    EXPECT_TRUE (sameBits (fixedRe, generalRe)) << m;
    EXPECT_TRUE (sameBits (fixedIm, generalIm)) << m;
}

// These are the five sizes for which the plan takes a fixed-size codelet. Any larger one would
// compare the general executor with itself.
INSTANTIATE_TEST_SUITE_P (Sizes, Avx2FixedSizeCodelet, ::testing::Values (512, 1024, 2048, 4096, 8192), hvk::test::PrintedName());

TEST (Avx2SingleCodeletTables, OffsetsFollowTheStageList)
{
    REQUIRE_AVX2();
    // 8192: four small stages, then one large one of span 2048.
    EXPECT_EQ (a2::blockTwiddleOffset (8192, 8, 4), 255u);
    // The scalar table is empty before the first large stage. That stage then adds three scalars
    // for each of its 2048 / 8 = 256 groups, which gives the 768 below.
    EXPECT_EQ (a2::scalarTwiddleOffset (8192, 8, 4), 0u);
    EXPECT_EQ (a2::scalarTwiddleOffset (8192, 8, 5), 768u);
    // 16384 ends with a small radix-2 stage of span 8192.
    EXPECT_EQ (a2::blockTwiddleOffset (16384, 8, 5), 255u);
    // The closing radix-2 stage has one branch with a twiddle, so it adds 8192 / 8 = 1024 blocks
    // to the 255 before it.
    EXPECT_EQ (a2::blockTwiddleOffset (16384, 8, 6), 1279u);
    EXPECT_EQ (a2::blockTwiddleOffset (16384, 8, 0), 0u);
    LargeComplexPlan cp (16384, 1);
    // The only large stage is radix 4 and needs one lane block for each of its three twiddled
    // branches; the radix-2 stage adds none.
    EXPECT_EQ (cp.plan.stageLaneTwiddles.size, 3u);
    EXPECT_EQ (cp.plan.stageCosines.size, 768u);
    // The order is a permutation of the blocks.
    std::vector<int> seen (2048, 0);
    // There are 2048 entries for 2048 blocks, so a count of one everywhere rules out both repeats
    // and gaps. A repeated entry would leave some other block of eight points out of the
    // transform.
    for (int c = 0; c < 2048; ++c)
        ++seen[cp.plan.blockOrder.data[c]];
    for (int c = 0; c < 2048; ++c)
        ASSERT_EQ (seen[c], 1) << c;
}

// ---- whole two-factor codelets ---------------------------------------------------

class Avx2TwoFactorWhole : public ::testing::TestWithParam<int>
{
};

// The codelet computes both passes in one call and has to agree with them to the last bit, so that
// callers may switch between the two freely.
TEST_P (Avx2TwoFactorWhole, EqualsTheTwoPassesAlsoInPlace)
{
    REQUIRE_AVX2();
    const int m = GetParam();
    LargeComplexPlan cp (m, 0);
    ASSERT_NE (cp.plan.wholeTransform, nullptr) << m;
    const auto re = randomSignal (m, 51 + m), im = randomSignal (m, 52 + m);
    std::vector<float> passRe (m), passIm (m), wholeRe (m), wholeIm (m);
    cp.plan.firstPass (&cp.plan, re.data(), im.data());
    cp.plan.secondPass (&cp.plan, passRe.data(), passIm.data());
    cp.plan.wholeTransform (&cp.plan, re.data(), im.data(), wholeRe.data(), wholeIm.data());
    EXPECT_TRUE (sameBits (passRe, wholeRe)) << m;
    EXPECT_TRUE (sameBits (passIm, wholeIm)) << m;
    // The in-place run destroys its input, so it works on copies. It passes only if the codelet
    // loads each value before a store reaches that place.
    auto inRe = re, inIm = im;
    cp.plan.wholeTransform (&cp.plan, inRe.data(), inIm.data(), inRe.data(), inIm.data());
    EXPECT_TRUE (sameBits (passRe, inRe)) << m;
    EXPECT_TRUE (sameBits (passIm, inIm)) << m;
}

// The three sizes are the factor pairs 8 x 8, 16 x 8 and 8 x 32, each with a codelet of its own.
INSTANTIATE_TEST_SUITE_P (Sizes, Avx2TwoFactorWhole, ::testing::Values (64, 128, 256), hvk::test::PrintedName());

// ---- whole real codelets against the pass road ------------------------------------

// Runs the plan's transforms with its whole entries cleared: the pass road.
struct PassRoad
{
    // Held by reference, so the change is visible to the entry points called on the same plan; the
    // plan has to outlive this object.
    a2::LargeRealFftPlan& plan;
    a2::LargeWholeForward forward;
    a2::LargeWholeInverse inverse;
    // The initialisers save both entries before the body clears them. A null entry makes the
    // execute functions fall back to the separate passes.
    explicit PassRoad (a2::LargeRealFftPlan& p) : plan (p), forward (p.wholeForward), inverse (p.wholeInverse)
    {
        plan.wholeForward = nullptr;
        plan.wholeInverse = nullptr;
    }
    // Puts the entries back at the end of the scope, also when an assertion returns early, so the
    // next round of a loop runs the whole codelets again.
    ~PassRoad()
    {
        plan.wholeForward = forward;
        plan.wholeInverse = inverse;
    }
};

class Avx2WholeRealSmall : public ::testing::TestWithParam<int>
{
};

// Both directions run twice on one plan, first with the installed whole codelets and then with
// them cleared. The plan's tables are the same in both runs, so only the road differs.
TEST_P (Avx2WholeRealSmall, EqualsThePassRoadWithAndWithoutWindow)
{
    REQUIRE_AVX2();
    const int n = GetParam(), N = n / 2;
    LargeRealPlan rp (n, 1);
    ASSERT_NE (rp.plan.wholeForward, nullptr) << n;
    ASSERT_NE (rp.plan.wholeInverse, nullptr) << n;
    const auto x = randomSignal (n, 61 + n), w = windowOf (n);
    // The inverse gets a random spectrum of its own and not the forward result, so an error in one
    // direction cannot cancel or hide one in the other.
    const auto specRe = randomSignal (N + 1, 62 + n), specIm = randomSignal (N + 1, 63 + n);
    for (const float* window : { static_cast<const float*> (nullptr), w.data() })
    {
        std::vector<float> wholeRe (N + 1), wholeIm (N + 1), passRe (N + 1), passIm (N + 1);
        std::vector<float> wholeOut (n), passOut (n);
        a2::executeLargeRealForward (&rp.plan, x.data(), wholeRe.data(), wholeIm.data(), window);
        a2::executeLargeRealInverse (&rp.plan, specRe.data(), specIm.data(), wholeOut.data(), window);
        {
            // The inner scope limits how long the entries stay cleared. Without it the windowed
            // round would compare the pass road with itself.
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
    // The buffer holds n + 2 floats, just enough for two outputs of N + 1. With n = 128 the real
    // parts cover samples 0 to 64 and the imaginary parts start at 65, so the outputs overwrite
    // the whole input and the codelet must have read a sample before writing there.
    a2::executeLargeRealForward (&rp.plan, spectrum.data(), spectrum.data(), spectrum.data() + N + 1, nullptr);
    EXPECT_TRUE (sameBits (std::vector<float> (spectrum.begin(), spectrum.begin() + N + 1), re)) << n;
    EXPECT_TRUE (sameBits (std::vector<float> (spectrum.begin() + N + 1, spectrum.end()), im)) << n;
}

INSTANTIATE_TEST_SUITE_P (Sizes, Avx2WholeRealSmall, ::testing::Values (128, 256, 512), hvk::test::PrintedName());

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
    // Up to 512 points the whole codelets exist for unpadded plans only, and padding sends both
    // directions to the passes. From 1024 on padding changes just the forward entry: factors 2 and
    // 4 have their own codelets and the others share the general one. The inverse has no whole
    // codelet from 8192 to 65536 and takes the general one from 131072.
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
        LargeRealPlan rp (c.n, c.factor);
        // Comparing the function pointers checks the choice itself. A wrong codelet could still
        // give a correct spectrum and pass the accuracy tests.
        EXPECT_EQ (rp.plan.wholeForward, c.forward) << c.n << " / " << c.factor;
        EXPECT_EQ (rp.plan.wholeInverse, c.inverse) << c.n << " / " << c.factor;
        EXPECT_EQ (rp.plan.zeroPhaseWhole, nullptr) << c.n;
        // These are the rows of 1024 points and more with a whole inverse installed. The buffer
        // behind the two passes must be large enough for them as well.
        if (c.inverse == a2::singleCodeletRealInverse || c.n == 1024 || c.n == 2048 || c.n == 4096)
        {
            // A block is 16 floats, so this asks for room for n floats plus one spare block: 1024
            // points need at least 65 blocks.
            EXPECT_GE (rp.plan.complexPlan.intermediate.size * 16, uint64_t (c.n + 16)) << c.n;
        }
    }
    // Below 1024 points the single-codelet tables are not built; from there
    // they are added to the two-pass plan, whose passes stay.
    EXPECT_EQ (LargeRealPlan (512, 1).plan.complexPlan.stageBlockTwiddles.size, 0u);
    LargeRealPlan p8192 (8192, 1);
    EXPECT_EQ (p8192.plan.complexPlan.stageBlockTwiddles.size, 511u);
    // The whole inverse is null at this size, so the passes are still in use and must survive the
    // addition of the single-codelet tables.
    EXPECT_EQ (p8192.plan.complexPlan.firstPass, a2::twoFactorFirstPassColumnTwiddled);
    EXPECT_EQ (p8192.plan.inverseLastPass, a2::columnTwiddledLastPass);
    // The counts are those of the complex half size: 16384 real points use the 255 blocks of 8192
    // complex ones, and 32768 use the 1279 of 16384.
    EXPECT_EQ (LargeRealPlan (16384, 1).plan.complexPlan.stageBlockTwiddles.size, 255u);
    EXPECT_EQ (LargeRealPlan (32768, 1).plan.complexPlan.stageBlockTwiddles.size, 1279u);
    EXPECT_EQ (LargeRealPlan (65536, 1).plan.complexPlan.stageBlockTwiddles.size, 255u);
    // The half size 256 = 8 x 32 asks for the first pass of 8, and the 128 data pairs out of 256
    // select its padded form.
    EXPECT_EQ (LargeRealPlan (512, 2).plan.forwardFirstPass, a2::largeFirstPass8Padded);
    EXPECT_EQ (LargeRealPlan (512, 2).plan.forwardFirstPassWindowed, a2::largeFirstPass8PaddedWindowed);
}

// ---- the zero-phase inverse of the large real plan -------------------------------------

// Spectra for the zero-phase inverse: random, and sparse with signed zeros,
// whose signs the bit comparisons also check.
std::vector<std::vector<float>> zeroPhaseSpectra (int N)
{
    std::vector<float> sparse (N + 1);
    // Even bins get a negative zero and odd ones a positive zero, so a codelet that adds the terms
    // in another order or negates a zero gives different sign bits.
    for (int k = 0; k <= N; ++k)
        sparse[k] = k % 2 == 0 ? -0.0f : 0.0f;
    // Both nonzero values sit on odd bins, as N / 2 is even for the sizes used here. Bins 0 and N
    // keep their negative zeros, so the special handling of the edges sees signed zeros too.
    sparse[1] = 1.0f;
    sparse[N / 2 + 1] = -0.5f;
    return { randomSignal (N + 1, 111 + N), sparse };
}

// Only a whole, unpadded plan of 128, 256 or 512 points has a zero-phase
// codelet; the builder never installs it.
TEST (Avx2LargeZeroPhase, CodeletForTheThreeSmallPlansOnly)
{
    REQUIRE_AVX2();
    const struct
    {
        int n, factor;
        a2::LargeZeroPhaseWhole codelet;
    } table[] = { { 128, 1, a2::zeroPhaseIfft128 }, { 256, 1, a2::zeroPhaseIfft256 }, { 512, 1, a2::zeroPhaseIfft512 }, { 128, 2, nullptr }, { 256, 4, nullptr }, { 512, 2, nullptr }, { 1024, 1, nullptr }, { 4096, 1, nullptr } };
    for (const auto& c : table)
    {
        LargeRealPlan rp (c.n, c.factor);
        EXPECT_EQ (rp.plan.zeroPhaseWhole, nullptr) << c.n << " / " << c.factor;
        // The lookup only returns a codelet and leaves the plan as it is. A caller has to store it
        // in zeroPhaseWhole before the zero-phase inverse uses it. Padding rules it out even at
        // the three small sizes.
        EXPECT_EQ (a2::largeZeroPhaseCodelet (rp.plan), c.codelet) << c.n << " / " << c.factor;
    }
}

// Without a codelet the zero-phase inverse is the pass road of the inverse
// on a zero imaginary array, bit for bit; with one, the codelet gives those
// bits too. Both match the reference and leave the spectrum alone.
TEST (Avx2LargeZeroPhase, CodeletAndStagesAreTheInverseOfZeroImaginaryParts)
{
    REQUIRE_AVX2();
    for (int n : { 128, 256, 512, 1024, 4096, 8192 })
    {
        const int N = n / 2;
        LargeRealPlan rp (n, 1);
        const a2::LargeZeroPhaseWhole codelet = a2::largeZeroPhaseCodelet (rp.plan);
        // These are positive zeros. The sign matters, because the results are compared bit for bit
        // and a negative zero could change the sign of a zero sum.
        const std::vector<float> zeros (N + 1, 0.0f);
        for (const auto& x : zeroPhaseSpectra (N))
        {
            const auto input = x;
            std::vector<float> general (n), stages (n), fused (n);
            {
                // At 128 to 4096 points the plan has a whole inverse, so it has to be cleared for
                // the expected output to come from the separate passes.
                PassRoad road (rp.plan);
                a2::executeLargeRealInverse (&rp.plan, x.data(), zeros.data(), general.data(), nullptr);
            }
            // The builder leaves zeroPhaseWhole null, so this call takes the stages even at the
            // sizes that have a codelet.
            a2::largeRealFftZeroPhaseInverse (&rp.plan, x.data(), stages.data());
            EXPECT_TRUE (sameBits (stages, general)) << n;
            EXPECT_LT (relRms (stages, realInverse (x, zeros)), kTolerance) << n;
            if (codelet != nullptr)
            {
                rp.plan.zeroPhaseWhole = codelet;
                a2::largeRealFftZeroPhaseInverse (&rp.plan, x.data(), fused.data());
                // Cleared again for the next spectrum, whose first call must run the stages and
                // not the codelet.
                rp.plan.zeroPhaseWhole = nullptr;
                EXPECT_TRUE (sameBits (fused, general)) << n;
            }
            // The spectrum is an input only. The bit comparison would also notice a zero that came
            // back with its sign changed.
            EXPECT_TRUE (sameBits (x, input)) << n;
        }
    }
}

// ---- size-specific codelets against the general whole codelets -----------------------

struct SizeSpecific
{
    int n;
    bool inverse;
};

void PrintTo (const SizeSpecific& c, std::ostream* os) { *os << c.n << (c.inverse ? " inverse" : " forward"); }

class Avx2SizeSpecific : public ::testing::TestWithParam<SizeSpecific>
{
};

// Each case tests one direction, since the forward and inverse codelets are installed for
// different sets of sizes.
TEST_P (Avx2SizeSpecific, EqualsTheGeneralWholeCodelet)
{
    REQUIRE_AVX2();
    const auto [n, inverse] = GetParam();
    const int N = n / 2;
    LargeRealPlan rp (n, 1);
    const auto w = windowOf (n);
    for (const float* window : { static_cast<const float*> (nullptr), w.data() })
    {
        if (! inverse)
        {
            const auto x = randomSignal (n, 71 + n);
            std::vector<float> re (N + 1), im (N + 1), generalRe (N + 1), generalIm (N + 1);
            // The entry is called directly and not through the execute function, so a null entry
            // would crash instead of quietly taking the pass road. The listed sizes all have one
            // for their direction.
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

// The inverse stops at 4096 because larger plans have either no whole inverse or the general one
// itself, which leaves nothing to compare.
INSTANTIATE_TEST_SUITE_P (Sizes, Avx2SizeSpecific,
                          ::testing::Values (SizeSpecific { 1024, false }, SizeSpecific { 2048, false },
                                             SizeSpecific { 4096, false }, SizeSpecific { 8192, false },
                                             SizeSpecific { 16384, false }, SizeSpecific { 1024, true },
                                             SizeSpecific { 2048, true }, SizeSpecific { 4096, true }),
                          hvk::test::PrintedName());

// ---- accuracy of every road against the reference -------------------------------------

struct Accuracy
{
    int n, factor;
};

void PrintTo (const Accuracy& a, std::ostream* os) { *os << a.n << " points, factor " << a.factor; }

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
    const int N = n / 2;
    LargeRealPlan rp (n, factor);
    const PaddedInput input (n, factor, 81 + n + factor);
    std::vector<float> re (N + 1), im (N + 1);
    // The NaN tail is handed to the plan while the reference gets zeros, so the match shows both
    // that the tail is skipped and that it counts as zero.
    a2::executeLargeRealForward (&rp.plan, input.x.data(), re.data(), im.data(), nullptr);
    EXPECT_LT (relRms (re, im, realForward (input.clean)), kTolerance) << n << " / " << factor;
    EXPECT_EQ (im[0], 0.0f);
    EXPECT_EQ (im[N], 0.0f);
    a2::executeLargeRealForward (&rp.plan, input.x.data(), re.data(), im.data(), input.w.data());
    EXPECT_LT (relRms (re, im, realForward (input.cleanW)), kTolerance) << n << " / " << factor;

    auto specRe = randomSignal (N + 1, 82 + n), specIm = randomSignal (N + 1, 83 + n);
    specIm[0] = 5.0f; // never read
    specIm[N] = -3.0f;
    // Computed after the two edge values are set, so plan and reference are given the same
    // spectrum.
    const auto ref = realInverse (specRe, specIm);
    std::vector<float> out (n);
    a2::executeLargeRealInverse (&rp.plan, specRe.data(), specIm.data(), out.data(), nullptr);
    EXPECT_LT (relRms (out, ref), kTolerance) << n << " / " << factor;
    // The window of the padded input holds NaN past the data and cannot be used here: the inverse
    // writes all n samples, so its window needs all n values.
    const auto wFull = windowOf (n);
    std::vector<double> refW (n);
    for (int j = 0; j < n; ++j)
        refW[j] = ref[j] * wFull[j];
    a2::executeLargeRealInverse (&rp.plan, specRe.data(), specIm.data(), out.data(), wFull.data());
    EXPECT_LT (relRms (out, refW), kTolerance) << n << " / " << factor;

    // The spectrum arrays hold the windowed result at this point, so the plain forward is repeated
    // before the round trip.
    a2::executeLargeRealForward (&rp.plan, input.x.data(), re.data(), im.data(), nullptr);
    a2::executeLargeRealInverse (&rp.plan, re.data(), im.data(), out.data(), nullptr);
    std::vector<double> scaled (n);
    for (int j = 0; j < n; ++j)
        scaled[j] = double (n) * input.clean[j];
    EXPECT_LT (relRms (out, scaled), kTolerance) << n << " / " << factor;
}

// Every size with the program's factor 1; the factors that pick the other
// forward codelets (2, 4, 3 and from 5 on, with data ending inside a group of
// eight points or below one group) where their code paths differ by size.
std::vector<Accuracy> accuracyCases()
{
    std::vector<Accuracy> cases;
    // Thirteen sizes, from 128 to 524288 points, so each power of two in this range is tested
    // unpadded.
    for (int n = 128; n <= (1 << 19); n *= 2)
        cases.push_back ({ n, 1 });
    // The factor n / 2 is the largest one and leaves a single pair of samples as data. Factor 16
    // at 128 points leaves four pairs, still less than a group.
    for (int n : { 128, 256, 512 })
        for (int factor : { 2, 3, 16, n / 2 })
            cases.push_back ({ n, factor });
    // Factor 12 at 1024 points gives 512 / 12 = 42 pairs, which is five groups and two over, while
    // factor 64 gives eight pairs, exactly one group.
    for (int n : { 1024, 2048, 4096, 8192, 16384, 32768, 65536 })
        for (int factor : { 2, 3, 4, 5, 12, 64 })
            cases.push_back ({ n, factor });
    // The largest sizes take just one factor for each padded forward codelet, which keeps the slow
    // double-precision reference runs few.
    for (int n : { 131072, 262144, 1 << 19 })
        for (int factor : { 2, 3, 4 })
            cases.push_back ({ n, factor });
    // One data pair at a size that runs the single-codelet road; the small sizes above reach this
    // extreme on the passes.
    cases.push_back ({ 2048, 1024 });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (SizesAndFactors, Avx2LargeAccuracy, ::testing::ValuesIn (accuracyCases()), hvk::test::PrintedName());

// Every zero-pad factor the plan accepts, 1 to n/2, at the sizes where each
// whole forward codelet and the padded first passes are chosen: the data end
// at every position relative to the groups of eight points.
TEST (Avx2LargeAccuracy, EveryZeroPadFactorUpTo2048Points)
{
    REQUIRE_AVX2();
    for (int n = 128; n <= 2048; n *= 2)
    {
        const int N = n / 2;
        // A new plan is built for each factor, since the padding is fixed at build time. Over the
        // five sizes this makes 64 + 128 + 256 + 512 + 1024 = 1984 plans.
        for (int factor = 1; factor <= N; ++factor)
        {
            LargeRealPlan rp (n, factor);
            const PaddedInput input (n, factor, 101 + n + factor);
            std::vector<float> re (N + 1), im (N + 1), out (n);
            a2::executeLargeRealForward (&rp.plan, input.x.data(), re.data(), im.data(), input.w.data());
            ASSERT_LT (relRms (re, im, realForward (input.cleanW)), kTolerance) << n << " / " << factor;
            // The plain run comes second on purpose: its spectrum stays in the arrays and feeds
            // the inverse below, which is compared with the input without a window.
            a2::executeLargeRealForward (&rp.plan, input.x.data(), re.data(), im.data(), nullptr);
            ASSERT_LT (relRms (re, im, realForward (input.clean)), kTolerance) << n << " / " << factor;
            ASSERT_EQ (im[0], 0.0f);
            ASSERT_EQ (im[N], 0.0f);
            a2::executeLargeRealInverse (&rp.plan, re.data(), im.data(), out.data(), nullptr);
            std::vector<double> scaled (n);
            for (int j = 0; j < n; ++j)
                scaled[j] = double (n) * input.clean[j];
            ASSERT_LT (relRms (out, scaled), kTolerance) << n << " / " << factor;
        }
    }
}

// Caller arrays at any float alignment give the same bits, and nothing
// around them is written.
TEST (Avx2LargeRealPlan, AnyAlignmentGivesTheSameBitsAndWritesOnlyTheArrays)
{
    REQUIRE_AVX2();
    for (int n : { 128, 256, 512, 1024, 4096, 16384, 32768 })
    {
        const int N = n / 2;
        LargeRealPlan rp (n, 1);
        const auto x = randomSignal (n, 91 + n);
        std::vector<float> re (N + 1), im (N + 1), out (n);
        a2::executeLargeRealForward (&rp.plan, x.data(), re.data(), im.data(), nullptr);
        a2::executeLargeRealInverse (&rp.plan, re.data(), im.data(), out.data(), nullptr);
        // The offsets are 1, 4 and 7 floats. Starting at 1 also ensures that there is an element
        // in front of each array for the sentinel check.
        for (int offset = 1; offset < 8; offset += 3)
        {
            // Each array at `offset` floats into a buffer with a sentinel before and after it.
            const float sentinel = 12345.0f;
            // The buffers leave room on both sides: with offset 7 the real and imaginary arrays
            // end at index N + 7 of N + 10, and the signal ends at n + 6 of n + 9, so the sentinel
            // after each array still exists.
            std::vector<float> in (n + 9, sentinel), sre (N + 10, sentinel), sim (N + 10, sentinel),
                sout (n + 9, sentinel);
            std::copy (x.begin(), x.end(), in.begin() + offset);
            a2::executeLargeRealForward (&rp.plan, in.data() + offset, sre.data() + offset, sim.data() + offset,
                                         nullptr);
            // The inverse reads the shifted spectrum. That spectrum has to equal the first one bit
            // for bit, so the output can be compared with the first output in the same way.
            a2::executeLargeRealInverse (&rp.plan, sre.data() + offset, sim.data() + offset, sout.data() + offset,
                                         nullptr);
            EXPECT_TRUE (sameBits (std::vector<float> (sre.begin() + offset, sre.begin() + offset + N + 1), re)) << n;
            EXPECT_TRUE (sameBits (std::vector<float> (sim.begin() + offset, sim.begin() + offset + N + 1), im)) << n;
            EXPECT_TRUE (sameBits (std::vector<float> (sout.begin() + offset, sout.begin() + offset + n), out)) << n;
            // Only the direct neighbours are checked. They are the first places that a vector
            // store reaching over the edge of an array would hit.
            EXPECT_EQ (sre[offset - 1], sentinel) << n;
            EXPECT_EQ (sre[offset + N + 1], sentinel) << n;
            EXPECT_EQ (sim[offset - 1], sentinel) << n;
            EXPECT_EQ (sim[offset + N + 1], sentinel) << n;
            EXPECT_EQ (sout[offset - 1], sentinel) << n;
            EXPECT_EQ (sout[offset + n], sentinel) << n;
        }
    }
}

// ---- pass members the plans' codelet choice passes by ----------------------------

// The whole codelets take the sizes first, so a plan's own first and last
// passes run only on the pass road, and the general, windowed and padded
// members only where a plan takes them. Here every plan runs its pass road
// with the members it took, with windows of ones on their windowed twins,
// and with the general row-twiddled members in place of the specialised
// ones: the bits are the same every way.
struct RoadOutput
{
    std::vector<float> re, im, out;
    // Equality means equal bits in all three arrays, so the sign of a zero counts.
    bool operator== (const RoadOutput& o) const { return sameBits (re, o.re) && sameBits (im, o.im) && sameBits (out, o.out); }
};

// Clears the whole entries and does not restore them, unlike the PassRoad guard, so a plan given
// to this function stays on the pass road afterwards. The inverse runs on the spectrum just
// computed, which carries any difference in the forward pass into the output too.
RoadOutput runPassRoad (a2::LargeRealFftPlan& plan, const std::vector<float>& x, const float* window)
{
    plan.wholeForward = nullptr;
    plan.wholeInverse = nullptr;
    const int n = plan.size;
    RoadOutput r { std::vector<float> ((size_t) n / 2 + 1), std::vector<float> ((size_t) n / 2 + 1),
                   std::vector<float> ((size_t) n) };
    a2::executeLargeRealForward (&plan, x.data(), r.re.data(), r.im.data(), window);
    a2::executeLargeRealInverse (&plan, r.re.data(), r.im.data(), r.out.data(), window);
    return r;
}

TEST (Avx2LargePassMembers, SpecialisedGeneralWindowedAndPlainAgree)
{
    REQUIRE_AVX2();
    // Collects the addresses of the members that plans chose by themselves. The check after the
    // loop reads it, so a change in the choice that leaves a member untested makes the test fail.
    std::set<const void*> ran;
    for (int n = 128; n <= 262144; n *= 2)
        for (int factor : { 1, 2 })
        {
            SCOPED_TRACE (std::to_string (n) + " points, factor " + std::to_string (factor));
            LargeRealPlan built (n, factor);
            a2::LargeRealFftPlan& p = built.plan;
            const auto x = randomSignal (n, 90u + (unsigned) n + (unsigned) factor);
            // Multiplying by 1 is exact in floating point, so the windowed members must give the
            // very bits of the plain ones.
            const std::vector<float> ones ((size_t) n, 1.0f);
            // The result with the plan's own members is the standard for the three runs that
            // follow. For factor 2 the input holds ordinary data past the data points, which each
            // variant has to ignore alike.
            const RoadOutput taken = runPassRoad (p, x, nullptr);
            EXPECT_TRUE (runPassRoad (p, x, ones.data()) == taken) << "a window of ones";
            for (const void* member : { (const void*) p.forwardFirstPass, (const void*) p.forwardFirstPassWindowed,
                                        (const void*) p.inverseLastPass, (const void*) p.inverseLastPassWindowed })
                ran.insert (member);
            // The general members below belong to the layout in which the twiddles are applied by
            // row. A plan with another flag keeps its twiddles elsewhere and cannot run them.
            if (p.complexPlan.twiddleFlags != 1)
                continue;
            // The replacement must match the padding of the plan. The unpadded member would read
            // the samples past the data and give a different spectrum.
            const bool padded = p.dataPoints < n / 2;
            p.forwardFirstPass = padded ? a2::largeFirstPassPadded : a2::largeFirstPass;
            p.forwardFirstPassWindowed = padded ? a2::largeFirstPassPaddedWindowed : a2::largeFirstPassWindowed;
            p.inverseLastPass = a2::rowTwiddledLastPass;
            p.inverseLastPassWindowed = a2::rowTwiddledLastPassWindowed;
            EXPECT_TRUE (runPassRoad (p, x, nullptr) == taken) << "the general members";
            EXPECT_TRUE (runPassRoad (p, x, ones.data()) == taken) << "the general members, a window of ones";
        }
    // The members no plan's codelet choice reaches all ran.
    for (const void* member : { (const void*) a2::largeFirstPass8, (const void*) a2::largeFirstPass8Windowed,
                                (const void*) a2::largeFirstPass16, (const void*) a2::largeFirstPass16Windowed,
                                (const void*) a2::largeFirstPass8Padded, (const void*) a2::largeFirstPass8PaddedWindowed,
                                (const void*) a2::rowTwiddledLastPass16, (const void*) a2::rowTwiddledLastPass16Windowed,
                                (const void*) a2::columnTwiddledFirstPass, (const void*) a2::columnTwiddledFirstPassWindowed,
                                (const void*) a2::columnTwiddledFirstPassPadded,
                                (const void*) a2::columnTwiddledFirstPassPaddedWindowed })
        EXPECT_EQ (ran.count (member), 1u);
}

// Every first- and last-pass member a plan of its kind may take gives the
// bits of the road it takes the place of.
TEST (Avx2LargePassMembers, FirstAndLastPassesAreTheComplexPassesOnSplitArrays)
{
    REQUIRE_AVX2();
    using First = a2::LargeForwardFirstPass;
    using FirstWindowed = a2::LargeForwardFirstPassWindowed;
    // Gathers each member that was compared with its road, both those the plans took and the
    // general ones, for the check at the end.
    std::set<const void*> ran;
    for (int n = 128; n <= 262144; n *= 2)
        for (int factor : { 1, 2, 16 })
        {
            SCOPED_TRACE (std::to_string (n) + " points, factor " + std::to_string (factor));
            LargeRealPlan built (n, factor);
            a2::LargeRealFftPlan& p = built.plan;
            a2::LargeTwoFactorPlan& cp = p.complexPlan;
            const int N = n / 2;
            // Compares the data pairs with the half size, so it is true for factors 2 and 16 and
            // false for 1. It selects which general members are allowed.
            const bool padded = p.dataPoints < N;
            const bool rowTwiddled = cp.twiddleFlags == 1;
            auto x = randomSignal (n, 70u + (unsigned) n + (unsigned) factor);
            // The window is random and not a smooth curve, so a value applied to the wrong sample
            // does not pass as a similar neighbour.
            auto w = randomSignal (n, 71u + (unsigned) n + (unsigned) factor);
            // Past the data nothing may be read.
            for (int t = 2 * p.dataPoints; t < n; ++t)
                x[(size_t) t] = w[(size_t) t] = std::nanf ("");

            // Starts with the pair the plan chose. Plans twiddled by row get the general pair as
            // well, which covers the general members at sizes where the choice prefers a fixed
            // one.
            std::vector<std::pair<First, FirstWindowed>> firsts { { p.forwardFirstPass, p.forwardFirstPassWindowed } };
            if (rowTwiddled)
                firsts.push_back ({ padded ? a2::largeFirstPassPadded : a2::largeFirstPass,
                                    padded ? a2::largeFirstPassPaddedWindowed : a2::largeFirstPassWindowed });
            std::vector<float> roadRe ((size_t) N), roadIm ((size_t) N), re ((size_t) N), im ((size_t) N);
            for (const float* window : { (const float*) nullptr, (const float*) w.data() })
            {
                // The road does the work in separate steps: windowing and splitting first, then
                // the complex passes on two arrays of N values. A first-pass member does all that
                // while loading the interleaved input, and must arrive at the same bits.
                const SplitInput split = splitPackedInput (x, window, p.dataPoints, N);
                cp.firstPass (&cp, split.re.data(), split.im.data());
                cp.secondPass (&cp, roadRe.data(), roadIm.data());
                for (const auto& [plain, windowed] : firsts)
                {
                    if (window != nullptr)
                        windowed (&p, x.data(), window);
                    else
                        plain (&p, x.data());
                    // Each first pass overwrites the intermediate data in the plan, so the second
                    // pass has to run after each one. It is the same second pass as on the road,
                    // which leaves the first pass as the only possible source of a difference.
                    cp.secondPass (&cp, re.data(), im.data());
                    EXPECT_TRUE (sameBits (re, roadRe) && sameBits (im, roadIm))
                        << (window != nullptr ? "windowed" : "plain") << " first pass";
                    ran.insert (window != nullptr ? (const void*) windowed : (const void*) plain);
                }
            }

            std::vector<std::pair<a2::LargeInverseLastPass, a2::LargeInverseLastPass>> lasts {
                { p.inverseLastPass, p.inverseLastPassWindowed }
            };
            if (rowTwiddled)
                lasts.push_back ({ a2::rowTwiddledLastPass, a2::rowTwiddledLastPassWindowed });
            // The inverse last passes get random complex data and not a real spectrum, as just the
            // final complex pass is tested and not the split before it.
            const auto zr = randomSignal ((size_t) N, 72u + (unsigned) n), zi = randomSignal ((size_t) N, 73u + (unsigned) n);
            const auto window = randomSignal (n, 74u + (unsigned) n);
            for (const float* wnd : { (const float*) nullptr, window.data() })
            {
                // The imaginary part goes in first: exchanged arrays turn the forward passes into
                // the inverse.
                cp.firstPass (&cp, zi.data(), zr.data());
                cp.secondPass (&cp, roadRe.data(), roadIm.data());
                // Swaps the parts back while interleaving them into n samples and applies the
                // window, which is what a last-pass member does in its own stores.
                const auto road = interleaveSwapped (roadRe, roadIm, wnd);
                for (const auto& [plain, windowed] : lasts)
                {
                    std::vector<float> out ((size_t) n);
                    // Repeated for each member, so that all of them start from the same
                    // intermediate data even if a last pass writes into that buffer.
                    cp.firstPass (&cp, zi.data(), zr.data());
                    (wnd != nullptr ? windowed : plain) (&p, out.data(), wnd);
                    EXPECT_TRUE (sameBits (out, road)) << (wnd != nullptr ? "windowed" : "plain") << " last pass";
                    ran.insert ((const void*) (wnd != nullptr ? windowed : plain));
                }
            }
        }
    // Every first- and last-pass member of the build met its road.
    for (const void* member :
         { (const void*) a2::largeFirstPass, (const void*) a2::largeFirstPassWindowed, (const void*) a2::largeFirstPassPadded,
           (const void*) a2::largeFirstPassPaddedWindowed, (const void*) a2::largeFirstPass8,
           (const void*) a2::largeFirstPass8Windowed, (const void*) a2::largeFirstPass8Padded,
           (const void*) a2::largeFirstPass8PaddedWindowed, (const void*) a2::largeFirstPass16,
           (const void*) a2::largeFirstPass16Windowed, (const void*) a2::largeFirstPass16Padded,
           (const void*) a2::largeFirstPass16PaddedWindowed, (const void*) a2::columnTwiddledFirstPass,
           (const void*) a2::columnTwiddledFirstPassWindowed, (const void*) a2::columnTwiddledFirstPassPadded,
           (const void*) a2::columnTwiddledFirstPassPaddedWindowed, (const void*) a2::rowTwiddledLastPass,
           (const void*) a2::rowTwiddledLastPassWindowed, (const void*) a2::rowTwiddledLastPass16,
           (const void*) a2::rowTwiddledLastPass16Windowed, (const void*) a2::rowTwiddledLastPass32,
           (const void*) a2::rowTwiddledLastPass32Windowed, (const void*) a2::columnTwiddledLastPass,
           (const void*) a2::columnTwiddledLastPassWindowed })
        EXPECT_EQ (ran.count (member), 1u);
}

} // namespace
