// The wide builds' own orders of rounding: which products are fused, which
// loop stage rounds which way, and where the two wide builds agree bit for
// bit.
#include "BiquadReference.h"
#include "VectorTestBuilds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace hvvl
{
namespace
{

using test::BuildTables;

// Draws in double and then narrows, so the float and double versions of one seed hold the same
// numbers up to rounding. Callers use a different seed for each operand, which keeps a swapped
// argument from going unnoticed.
template <typename T>
std::vector<T> signal (std::size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<T> v (n);
    for (auto& x : v)
        x = static_cast<T> (dist (rng));
    return v;
}

// The wide builds: all of them, or those this processor runs.
std::vector<BuildTables> wideBuilds (bool runnableOnly)
{
    // Passing false suits the parameter list, where the fixture skips what cannot run. Passing
    // true is for the tests that call two builds directly without that fixture, and so must not be
    // handed one the processor lacks.
    std::vector<BuildTables> builds;
    for (const auto& b : test::allBuilds())
        if (! b.exact() && (b.available || ! runnableOnly))
            builds.push_back (b);
    return builds;
}

// Elements below this index go through the full-width loop.
std::size_t fullWidthEnd (const BuildTables& build, std::size_t n, bool isDouble)
{
    // Elements per full vector: 16 floats or 8 doubles for avx512, 8 floats or 4 doubles for avx2.
    // With n = 29 floats the full-width loop therefore ends at 16 or at 24, and with 29 doubles at
    // 24 or at 28.
    const std::size_t width = (build.name == "avx512" ? 16 : 8) / (isDouble ? 2 : 1);
    return n / width * width;
}

class WideBasicKernels : public test::PerBuild
{
};

// The first product, 0.3 · a, is rounded by itself. The second goes into the sum unrounded, and
// the total is rounded once. Swapping the two roles gives nearly the same number but other bits.
// The same formula is expected at every index, so the tail loops have to keep this order too.
TEST_P (WideBasicKernels, MixRoundsTheFirstProductAndFusesTheSecond)
{
    for (std::size_t n : { 1u, 3u, 4u, 13u, 29u, 100u })
    {
        const auto a = signal<float> (n, 1), b = signal<float> (n, 2);
        std::vector<float> out (n);
        GetParam().basic->mixFloat (a.data(), b.data(), out.data(), n, 0.3f, 0.7f);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_TRUE (test::sameBits (out[i], std::fma (0.7f, b[i], 0.3f * a[i]))) << n << " " << i;
        const auto ad = signal<double> (n, 3), bd = signal<double> (n, 4);
        std::vector<double> outd (n);
        GetParam().basic->mixDouble (ad.data(), bd.data(), outd.data(), n, 0.3, 0.7);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_TRUE (test::sameBits (outd[i], std::fma (0.7, bd[i], 0.3 * ad[i]))) << n << " " << i;
    }
}

// Blends from a + b to c + d with weight g, then applies the gain. The weight is computed from the
// index with a single rounding and not by repeated adding, so no error builds up along the array.
// At i = 10 with start 0.1 and step 0.013, g is 0.23: 0.77 of the old pair and 0.23 of the new.
template <typename T>
T crossfadeReference (const T* a, const T* b, const T* c, const T* d, std::size_t i, T start, T step, T gain,
                      bool fullWidth)
{
    const T g = std::fma (static_cast<T> (i), step, start);
    const T oldPair = a[i] + b[i], newPair = c[i] + d[i];
    const T rest = T (1) - g;
    // Both forms give the same sum but round a different product first. The full-width loop rounds
    // the old pair's share and fuses the new one, and the tail does the reverse.
    const T r = fullWidth ? std::fma (g, newPair, rest * oldPair) : std::fma (oldPair, rest, g * newPair);
    return gain * r;
}

TEST_P (WideBasicKernels, CrossfadeRoundingFollowsTheLoopStage)
{
    for (std::size_t n : { 1u, 5u, 13u, 29u, 31u, 67u })
    {
        const auto a = signal<float> (n, 5), b = signal<float> (n, 6), c = signal<float> (n, 7), d = signal<float> (n, 8);
        std::vector<float> out (n);
        GetParam().basic->rampCrossfade4Float (a.data(), b.data(), c.data(), d.data(), out.data(), n, 0.1f, 0.013f, 1.7f);
        // The index where the expected rounding order changes. At n = 5 it is 0 for floats in both
        // wide builds, so the whole array follows the tail's order.
        const std::size_t full = fullWidthEnd (GetParam(), n, false);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_TRUE (test::sameBits (out[i], crossfadeReference (a.data(), b.data(), c.data(), d.data(), i, 0.1f, 0.013f, 1.7f,
                                                                     i < full)))
                << n << " " << i;
        const auto ad = signal<double> (n, 9), bd = signal<double> (n, 10), cd = signal<double> (n, 11),
                   dd = signal<double> (n, 12);
        std::vector<double> outd (n);
        GetParam().basic->rampCrossfade4Double (ad.data(), bd.data(), cd.data(), dd.data(), outd.data(), n, 0.1, 0.013,
                                                1.7);
        // Worked out again for double, since a vector holds half as many elements: at n = 5 this
        // is 4 on avx2 and 0 on avx512.
        const std::size_t fullD = fullWidthEnd (GetParam(), n, true);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_TRUE (test::sameBits (outd[i], crossfadeReference (ad.data(), bd.data(), cd.data(), dd.data(), i, 0.1, 0.013,
                                                                      1.7, i < fullD)))
                << n << " " << i;
    }
}

TEST_P (WideBasicKernels, HalfRateBlocksEqualTheGeneralFormula)
{
    const auto src = signal<float> (200, 13);
    for (float position : { 0.0f, 2.5f, 3.0f, 90.5f })
    {
        std::vector<float> out (150);
        GetParam().basic->readInterpolatedFloat (src.data(), src.size(), out.data(), out.size(), position, 0.5f);
        for (std::size_t j = 0; j < out.size(); ++j)
        {
            // The read position is position + j / 2, rounded once and held at the last sample.
            // Holding k at 198 keeps k + 1 inside the 200 samples, and a position of 199 would
            // then give f = 1 and return the last sample itself. The farthest read here is 90.5 +
            // 74.5 = 165, so the limits do not come into play with these inputs.
            float p = std::min (std::fma (static_cast<float> (j), 0.5f, position), 199.0f);
            const std::size_t k = std::min<std::size_t> (static_cast<std::size_t> (p), 198);
            // With half steps f is either 0 or 0.5. Position 2.5 at j = 0 gives k = 2 and the mean
            // of samples 2 and 3.
            const float f = p - static_cast<float> (k);
            ASSERT_TRUE (test::sameBits (out[j], std::fma (f, src[k + 1], (1.0f - f) * src[k]))) << position << " " << j;
        }
    }
}

// Takes the wide builds even where they cannot run, so that they are reported as skipped.
INSTANTIATE_TEST_SUITE_P (Builds, WideBasicKernels, testing::ValuesIn (wideBuilds (false)), test::buildName);

// The two wide builds give the same bits where their stages agree.
TEST (WideBuildsAgree, MixIsBitIdentical)
{
    const auto builds = wideBuilds (true);
    if (builds.size() < 2)
        GTEST_SKIP() << "this processor runs fewer than two wide builds";
    // The sizes leave different remainders, so the tail loops of both builds are compared along
    // with the full vectors.
    for (std::size_t n : { 7u, 13u, 29u, 1000u })
    {
        const auto a = signal<float> (n, 20), b = signal<float> (n, 21);
        std::vector<float> x (n), y (n);
        builds[0].basic->mixFloat (a.data(), b.data(), x.data(), n, -0.4f, 1.3f);
        builds[1].basic->mixFloat (a.data(), b.data(), y.data(), n, -0.4f, 1.3f);
        EXPECT_EQ (0, std::memcmp (x.data(), y.data(), n * sizeof (float))) << n;
    }
}

// Split-complex operands of nTerms terms over n elements.
struct MacCase
{
    // The terms hold raw pointers into these arrays, four per term: real and imaginary part of the
    // first factor, then of the second. The arrays must stay alive and keep their size while the
    // terms are used. A copied MacCase would still point into the arrays of the one it was copied
    // from.
    std::vector<std::vector<float>> arrays;
    std::vector<ComplexMacTerm> terms;
    std::vector<float> initRe, initIm;
    MacCase (std::size_t nTerms, std::size_t n) : initRe (signal<float> (n, 90)), initIm (signal<float> (n, 91))
    {
        for (std::size_t i = 0; i < 4 * nTerms; ++i)
            arrays.push_back (signal<float> (n, 100 + static_cast<unsigned> (i)));
        for (std::size_t t = 0; t < nTerms; ++t)
            terms.push_back ({ arrays[4 * t].data(), arrays[4 * t + 1].data(), arrays[4 * t + 2].data(),
                               arrays[4 * t + 3].data() });
    }
    // Without a start value the kernel gets a null pointer, and the expected sums then contain the
    // products alone. The element count is taken from re, so im must be at least as long.
    void run (const BuildTables& build, bool withInit, std::vector<float>& re, std::vector<float>& im) const
    {
        const SplitComplexPtrs init { initRe.data(), initIm.data() };
        build.complexMac->complexMultiplyAccumulate (terms.data(), terms.size(), withInit ? &init : nullptr, re.data(),
                                                     im.data(), re.size());
    }
};

TEST_P (WideBasicKernels, ComplexMacSingleAndQuadFollowTheirFusedOrder)
{
    // 29 = 16 + 8 + 4 + 1, so full vectors, narrower steps and a single element all take part.
    const std::size_t n = 29;
    {
        const MacCase c (1, n);
        std::vector<float> re (n), im (n);
        c.run (GetParam(), true, re, im);
        const auto& a = c.arrays;
        for (std::size_t i = 0; i < n; ++i)
        {
            // The start value takes the product of the real parts first and then loses the product
            // of the imaginary parts, with one rounding per step. The imaginary result likewise
            // adds a.im · b.re before a.re · b.im.
            ASSERT_TRUE (test::sameBits (re[i], std::fma (-a[1][i], a[3][i], std::fma (a[0][i], a[2][i], c.initRe[i])))) << i;
            ASSERT_TRUE (test::sameBits (im[i], std::fma (a[0][i], a[3][i], std::fma (a[1][i], a[2][i], c.initIm[i])))) << i;
        }
    }
    {
        const MacCase c (4, n);
        std::vector<float> re (n), im (n);
        c.run (GetParam(), false, re, im);
        for (std::size_t i = 0; i < n; ++i)
        {
            auto ar = [&] (int t)
            {
                return c.arrays[4 * t][i];
            };
            auto ai = [&] (int t)
            {
                return c.arrays[4 * t + 1][i];
            };
            auto br = [&] (int t)
            {
                return c.arrays[4 * t + 2][i];
            };
            auto bi = [&] (int t)
            {
                return c.arrays[4 * t + 3][i];
            };
            // The four products of imaginary parts are gathered first, beginning with term 1, and
            // subtracted as one sum. Were every product 1, r would go 1, 2, 3, then −4 at the
            // negating step, and the real products would bring it back to 0.
            float r = ai (1) * bi (1);
            r = std::fma (ai (0), bi (0), r);
            r = std::fma (ai (2), bi (2), r);
            // Negating both inputs yields minus the whole sum in a single rounding, as changing a
            // sign is exact.
            r = std::fma (-ai (3), bi (3), -r);
            for (int t : { 1, 0, 2, 3 })
                r = std::fma (ar (t), br (t), r);
            // The imaginary part has no subtraction: term 0 starts the sum with its rounded a.im ·
            // b.re, and every later product is fused in, term by term.
            float q = ai (0) * br (0);
            q = std::fma (ar (0), bi (0), q);
            for (int t : { 1, 2, 3 })
                q = std::fma (ar (t), bi (t), std::fma (ai (t), br (t), q));
            ASSERT_TRUE (test::sameBits (re[i], r)) << i;
            ASSERT_TRUE (test::sameBits (im[i], q)) << i;
        }
    }
}

// Only a pair added onto a start value rounds differently in the two builds.
TEST (WideBuildsAgree, ComplexMacWhereTheDivisionIsTheSame)
{
    const auto builds = wideBuilds (true);
    if (builds.size() < 2)
        GTEST_SKIP() << "this processor runs fewer than two wide builds";
    struct Case
    {
        std::size_t terms;
        bool init;
    };
    // Two and three terms are compared only without a start value, while one, four, five and eight
    // are compared both ways.
    for (const Case c : { Case { 1, true }, Case { 1, false }, Case { 4, true }, Case { 4, false }, Case { 5, true }, Case { 5, false },
                          Case { 8, true }, Case { 8, false }, Case { 2, false }, Case { 3, false } })
    {
        // 37 = 32 + 4 + 1, which leaves a remainder after the full vectors of either build.
        const std::size_t n = 37;
        const MacCase mac (c.terms, n);
        std::vector<float> re0 (n), im0 (n), re1 (n), im1 (n);
        mac.run (builds[0], c.init, re0, im0);
        mac.run (builds[1], c.init, re1, im1);
        EXPECT_EQ (0, std::memcmp (re0.data(), re1.data(), n * sizeof (float))) << c.terms << " " << c.init;
        EXPECT_EQ (0, std::memcmp (im0.data(), im1.data(), n * sizeof (float))) << c.terms << " " << c.init;
    }
}

// ---- filters and responses ----------------------------------------------------

// A real cascade of random stable sections with zeroed states.
struct RealBank
{
    // Copying a bank gives the copy its own coefficients and states. That lets two builds start
    // from equal banks without sharing memory.
    std::vector<BiquadCoeffs> coeffs;
    std::vector<BiquadState> states;
    std::size_t stride;
    RealBank (std::size_t sections, std::size_t channels, unsigned seed) : stride (sections)
    {
        std::mt19937 rng (seed);
        for (std::size_t s = 0; s < sections; ++s)
            coeffs.push_back (test::randomSection (rng, true));
        // Room for stride states per channel, with stride equal to the section count, so the
        // channels lie back to back without gaps.
        states.assign (channels * stride, BiquadState {});
    }
    // The context points into this bank's vectors, so the bank has to outlive it, and it must be
    // taken from the bank that is meant to be run: one taken before a copy still refers to the
    // original.
    FilterBankContext context() { return { coeffs.data(), states.data(), nullptr, coeffs.size(), stride }; }
};

std::vector<std::vector<float>> channelNoise (std::size_t channels, std::size_t n, unsigned seed)
{
    std::vector<std::vector<float>> out;
    for (std::size_t c = 0; c < channels; ++c)
        out.push_back (signal<float> (n, seed + static_cast<unsigned> (c)));
    return out;
}

// The pointers stay valid only while the channel vectors live and keep their size. In the calls
// below the returned list is a temporary that lasts until the end of the full call expression,
// which is long enough for the kernel but not for keeping its address.
std::vector<float*> pointers (std::vector<std::vector<float>>& channels)
{
    std::vector<float*> p;
    for (auto& ch : channels)
        p.push_back (ch.data());
    return p;
}

// Where the two wide builds cut a cascade alike, they give the same bits.
TEST (WideBuildsAgree, RealCascadeWhereTheGroupingIsTheSame)
{
    const auto builds = wideBuilds (true);
    if (builds.size() < 2)
        GTEST_SKIP() << "this processor runs fewer than two wide builds";
    struct Case
    {
        std::size_t sections, samples;
        int ramp;
    };
    // Static: the same grouping. Ramped: an even count groups alike; three
    // sections within one chunk of 128 samples agree while the states hold.
    for (const Case c : { Case { 5, 300, 0 }, Case { 3, 300, 0 }, Case { 4, 300, 1 }, Case { 3, 128, 1 } })
    {
        // Both builds filter in place, so each gets its own copy of the bank and of the noise, all
        // made before the first run.
        RealBank a (c.sections, 3, 30), b = a;
        auto x = channelNoise (3, c.samples, 31), y = x;
        const FilterBankContext ca = a.context(), cb = b.context();
        builds[0].biquad->biquadCascadeFloat (&ca, pointers (x).data(), 3, c.samples, c.ramp);
        builds[1].biquad->biquadCascadeFloat (&cb, pointers (y).data(), 3, c.samples, c.ramp);
        EXPECT_EQ (x, y) << c.sections << " sections, ramp " << c.ramp;
        // The final states are compared as well: a difference that has not yet reached the rounded
        // float output would still show here.
        EXPECT_EQ (0, std::memcmp (a.states.data(), b.states.data(), a.states.size() * sizeof (BiquadState)));
    }
}

TEST (WideBuildsAgree, ComplexCascadeOnBothPaths)
{
    const auto builds = wideBuilds (true);
    if (builds.size() < 2)
        GTEST_SKIP() << "this processor runs fewer than two wide builds";
    std::mt19937 rng (40);
    std::uniform_real_distribution<double> u (-0.2, 0.2);
    std::vector<ComplexBiquadCoeffs> records (5);
    for (std::size_t r = 0; r < records.size(); ++r)
    {
        // Fills 30 doubles in a row starting at a1re, so this relies on the record beginning with
        // that many adjacent doubles. The first 15 lie within ±0.2 and the other 15 within ±2e-6.
        double* v = &records[r].a1re;
        const bool complex = r % 2 == 0;
        for (int j = 0; j < 30; ++j)
            v[j] = (j < 15 ? 1.0 : 1e-5) * u (rng);
        // The fixed values are written after the random fill, which therefore cannot undo them.
        records[r].g = 0.7;
        // Records 0, 2 and 4 keep their imaginary parts, while 1 and 3 have them cleared, so one
        // cascade mixes complex and purely real sections.
        if (! complex)
        {
            for (double* im : { &records[r].a1im, &records[r].a2im, &records[r].b1im, &records[r].b2im, &records[r].c1im,
                                &records[r].c2im, &records[r].da1im, &records[r].da2im, &records[r].db1im, &records[r].db2im,
                                &records[r].dc1im, &records[r].dc2im })
                *im = 0.0;
        }
    }
    for (int ramp : { 0, 1 })
    {
        // Fresh zero states for each ramp setting, five per channel for three channels. Both
        // contexts read the same records, but each build has its own states.
        std::vector<ComplexBiquadState> sa (3 * records.size(), ComplexBiquadState {}), sb = sa;
        const FilterBankContext ca { records.data(), sa.data(), nullptr, records.size(), records.size() };
        const FilterBankContext cb { records.data(), sb.data(), nullptr, records.size(), records.size() };
        auto x = channelNoise (3, 300, 41), y = x;
        builds[0].biquad->complexBiquadCascadeFloat (&ca, pointers (x).data(), 3, 300, ramp);
        builds[1].biquad->complexBiquadCascadeFloat (&cb, pointers (y).data(), 3, 300, ramp);
        EXPECT_EQ (x, y) << "ramp " << ramp;
        EXPECT_EQ (0, std::memcmp (sa.data(), sb.data(), sa.size() * sizeof (ComplexBiquadState))) << "ramp " << ramp;
    }
}

TEST (WideBuildsAgree, ShapesAndAnalogResponses)
{
    const auto builds = wideBuilds (true);
    if (builds.size() < 2)
        GTEST_SKIP() << "this processor runs fewer than two wide builds";
    std::vector<float> f;
    // Geometric spacing from 15 to 15 · 1500 = 22500, with the middle point near 581. The 61
    // points split into 48 + 8 + 4 + 1, so the narrower steps run as well.
    for (int i = 0; i < 61; ++i)
        f.push_back (15.0f * std::pow (1500.0f, static_cast<float> (i) / 60.0f));
    const std::size_t n = f.size();
    for (std::int32_t type = 0; type <= 10; ++type)
    {
        const ShapeSpec spec { type, 1.7f, 900.0f, 1.6f, 1.3f };
        // The split arrays start from noise, so the factor is applied to a different value at each
        // point. The second build's arrays are copied before either build changes anything.
        std::vector<float> g0 (n, 1.0f), g1 = g0, r0 = signal<float> (n, 50), i0 = signal<float> (n, 51), r1 = r0, i1 = i0;
        builds[0].shape->shapeMagnitudeSquared (&spec, f.data(), g0.data(), n);
        builds[1].shape->shapeMagnitudeSquared (&spec, f.data(), g1.data(), n);
        builds[0].shape->shapeMagnitudeSplit (&spec, f.data(), r0.data(), i0.data(), n);
        builds[1].shape->shapeMagnitudeSplit (&spec, f.data(), r1.data(), i1.data(), n);
        EXPECT_EQ (g0, g1) << "type " << type;
        EXPECT_EQ (r0, r1) << "type " << type;
        EXPECT_EQ (i0, i1) << "type " << type;
    }
    // Denominator first, then numerator: (0.5 + 0.1s) / (1 + 0.3s + 0.02s²), then (2 + s²) / (2 +
    // s + s²), then 1 / (1 + s).
    const AnalogSection sections[3] = { { 1.0, 0.3, 0.02, 0.5, 0.1, 0.0 }, { 2.0, 1.0, 1.0, 2.0, 0.0, 1.0 }, { 1.0, 1.0, 0.0, 1.0, 0.0, 0.0 } };
    std::vector<float> r0 = signal<float> (n, 52), i0 = signal<float> (n, 53), r1 = r0, i1 = i0;
    builds[0].biquad->sectionComplexResponse (sections, 3, f.data(), r0.data(), i0.data(), n);
    builds[1].biquad->sectionComplexResponse (sections, 3, f.data(), r1.data(), i1.data(), n);
    // Runs on the output of the complex response above, so a difference from either kernel ends up
    // in the final comparison.
    builds[0].biquad->sectionPhaseResponse (sections, 3, f.data(), r0.data(), i0.data(), n);
    builds[1].biquad->sectionPhaseResponse (sections, 3, f.data(), r1.data(), i1.data(), n);
    EXPECT_EQ (r0, r1);
    EXPECT_EQ (i0, i1);
}

// Values that the wide builds' formulas give exactly.
TEST_P (WideBasicKernels, ResponseExactPoints)
{
    const BiquadIsaTable& bq = *GetParam().biquad;
    // 1 / (1 − 0.5/z) is 1 / 0.5 = 2 at x = 1 and 1 / 1.5 at x = −1. Both values are real, so the
    // two parts of the start value 1 + 1j are scaled alike.
    const DigitalSection onePole { -0.5, 0.0, 1.0, 0.0, 0.0 };
    float x[2] = { 1.0f, -1.0f }, y[2] = { 0.0f, 0.0f }, re[2] = { 1.0f, 1.0f }, im[2] = { 1.0f, 1.0f };
    bq.biquadCascadeResponse (&onePole, 1, x, y, re, im, 2);
    EXPECT_EQ (re[0], 2.0f);
    EXPECT_EQ (im[0], 2.0f);
    EXPECT_EQ (re[1], 0.6666667f);
    EXPECT_EQ (im[1], 0.6666667f);

    const AnalogSection lowPass { 1.0, 1.0, 0.0, 1.0, 0.0, 0.0 }; // 1/(1 + s)
    // At w = 1 the response is 1 / (1 + j) = 0.5 − 0.5j. Divided by its length, about 0.7071, it
    // becomes 0.7071 − 0.7071j, the phase result expected below.
    float w = 1.0f, r = 1.0f, i = 0.0f;
    bq.sectionComplexResponse (&lowPass, 1, &w, &r, &i, 1);
    EXPECT_EQ (r, 0.5f);
    EXPECT_EQ (i, -0.5f);
    // The previous call multiplied into these, so they go back to 1 + 0j before the next kernel.
    r = 1.0f;
    i = 0.0f;
    bq.sectionPhaseResponse (&lowPass, 1, &w, &r, &i, 1);
    EXPECT_EQ (r, 0.70710677f);
    EXPECT_EQ (i, -0.70710677f);

    const ShapeIsaTable& sh = *GetParam().shape;
    // Starting from 1 makes the returned value the shape's own squared gain. The spec is taken by
    // value so that braces can be passed and its address still handed on.
    auto gainAt = [&] (ShapeSpec spec, float f)
    {
        float g = 1.0f;
        sh.shapeMagnitudeSquared (&spec, &f, &g, 1);
        return g;
    };
    const ShapeSpec butterworth { ShapeType::ButterworthLowPass, 2.0f, 1.0f, 1.0f, 1.0f };
    // The squared gain here is one half, so the split form scales both parts by the real factor
    // √0.5 and leaves their signs alone.
    float f = 1.0f, sr = 1.0f, si = -1.0f;
    sh.shapeMagnitudeSplit (&butterworth, &f, &sr, &si, 1);
    EXPECT_EQ (sr, 0.70710677f);
    EXPECT_EQ (si, -0.70710677f);
    const ShapeSpec bandPass { ShapeType::BandPass, 1.0f, 1000.0f, 2.0f, 2.0f };
    // The peak of 4 lies at the spec's frequency of 1000. One octave below and one above, the
    // value has halved to 2, which also checks that the curve is symmetric in octaves.
    EXPECT_EQ (gainAt (bandPass, 1000.0f), 4.0f);
    EXPECT_EQ (gainAt (bandPass, 500.0f), 2.0f);
    EXPECT_EQ (gainAt (bandPass, 2000.0f), 2.0f);
    EXPECT_EQ (gainAt ({ ShapeType::HighShelf, 1.0f, 1.0f, 2.0f, 1.0f }, 1.0f), 0.5f);
    EXPECT_EQ (gainAt ({ ShapeType::SlopeLowPass, 1.0f, 1.0f, 1.0f, 1.0f }, 1.0f), 0.5f);
}

// Every loop stage computes a frequency alike: 29 equal frequencies pass
// through the 16-, 8- and 4-wide steps and the single tail.
TEST_P (WideBasicKernels, ShapeStagesAgree)
{
    for (std::int32_t type = 0; type <= 10; ++type)
    {
        const ShapeSpec spec { type, 1.3f, 700.0f, 1.5f, 2.0f };
        // Covers zero, half the spec's frequency, that frequency itself and a point far above it.
        for (float freq : { 0.0f, 350.0f, 700.0f, 5000.0f })
        {
            // The start values are equal along each array too, so any difference between elements
            // can only come from the loop stage that handled them.
            std::vector<float> f (29, freq), g (29, 1.0f), re (29, 1.0f), im (29, 2.0f);
            GetParam().shape->shapeMagnitudeSquared (&spec, f.data(), g.data(), f.size());
            GetParam().shape->shapeMagnitudeSplit (&spec, f.data(), re.data(), im.data(), f.size());
            // Element 0 is the yardstick, and it is handled by the widest step. Comparing bits
            // also treats an infinity or an identical NaN as agreement, so this checks consistency
            // between stages and not the values themselves.
            for (std::size_t i = 1; i < f.size(); ++i)
            {
                ASSERT_TRUE (test::sameBits (g[i], g[0]) && test::sameBits (re[i], re[0]) && test::sameBits (im[i], im[0]))
                    << "type " << type << " f " << freq << " i " << i;
            }
        }
    }
}

} // namespace
} // namespace hvvl
