/*
 * Runs the sample kernels (sanitising, mixing, crossfading, interpolated reading and FIR or sparse
 * tap sums) on repeatable noise and hand-picked values, and compares them with plain scalar code.
 * The parameterised tests call through the function table of the build given by the test
 * parameter, so one body serves each build in the list. References come in two kinds: sums in
 * double, checked within a tolerance, and single-precision code that copies a build's rounding,
 * checked exactly. Block lengths, cuts and a guard element after the output probe the leftover
 * samples that do not fill a vector. The last two tests use the free functions, which take no
 * table.
 */
#include "VectorTestBuilds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace hvvl
{
namespace
{

using test::BuildTables;

// The draw is made in double for both sample types, so with the default scale a float signal is
// the narrowed double signal of the same seed. MixAgainstReference draws both types from equal
// seeds.
template <typename T>
std::vector<T> randomSignal (std::size_t n, unsigned seed, T scale = 1)
{
    // The generator is local, so a signal depends on its arguments alone and not on which tests
    // ran before.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<T> v (n);
    for (auto& x : v)
        x = static_cast<T> (dist (rng) * scale);
    return v;
}

// Zero is the answer for anything that is not a normal finite number; the rest is clipped to
// ±limit. With a limit of 1000, −1e30 gives −1000 but −infinity gives 0.
template <typename T>
T referenceSanitize (T v, T limit)
{
    const T magnitude = std::fabs (v);
    // The test is a negated "in range" and not "out of range", because a NaN fails both
    // comparisons and so falls into the zero branch. Both zeros and the denormals fail the first
    // comparison, so −0 comes out as +0.
    if (! (magnitude >= std::numeric_limits<T>::min() && magnitude <= std::numeric_limits<T>::max()))
        return T (0);
    // Only normal finite values arrive here, so the argument order of min and max cannot matter
    // for NaN.
    return std::min (std::max (v, -limit), limit);
}

// Each TEST_P below runs once for each build in the instantiation, with that build's tables as its
// parameter.
class BasicKernels : public test::PerBuild
{
protected:
    const BasicIsaTable& table() const { return *GetParam().basic; }
};

// Values that each hit one rule of the sanitiser, repeated past a vector group.
template <typename T>
std::vector<T> specialValues()
{
    using L = std::numeric_limits<T>;
    // The list has 19 entries. It includes both sides of the smallest normal number, the exact
    // limits ±1000 that must pass unchanged, and the largest finite values, which clip where the
    // infinities turn to zero.
    return { T (-0.0), L::denorm_min(), -L::denorm_min(), L::min(), -L::min(), L::infinity(), -L::infinity(),
             L::quiet_NaN(), -L::quiet_NaN(), T (1500), T (-1500), T (-1e30), T (1000), T (-1000), T (0.5),
             T (-999.5), L::max(), L::lowest(), T (1e-3) };
}

TEST_P (BasicKernels, SanitizeFloatAgainstReference)
{
    for (std::size_t n : test::kernelSizes())
    {
        auto src = randomSignal<float> (n, 1, 3000.0f);
        const auto specials = specialValues<float>();
        // Every third sample is replaced, so specials sit next to noise of up to 3000 in size.
        // Index 0 gets −0, index 3 the smallest denormal, and index 57 starts the list again. A
        // step of 3 shares no factor with a power-of-two vector width, so the specials move
        // through the lanes.
        for (std::size_t i = 0; i < n; i += 3)
            src[i] = specials[(i / 3) % specials.size()];
        std::vector<float> dst (n + 1, 7.0f);
        table().sanitizeClipFloat (src.data(), dst.data(), n, 1000.0f);
        // The comparison is by bit pattern since == takes −0 for +0, and the sign of a zero is
        // part of the rule.
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_TRUE (test::sameBits (dst[i], referenceSanitize (src[i], 1000.0f))) << "n " << n << " i " << i << " in " << src[i];
        EXPECT_EQ (dst[n], 7.0f); // nothing written past n
    }
}

TEST_P (BasicKernels, SanitizeDoubleAgainstReference)
{
    for (std::size_t n : test::kernelSizes())
    {
        auto src = randomSignal<double> (n, 2, 3000.0);
        const auto specials = specialValues<double>();
        // Here every second sample is a special, so the list of 19 wraps at index 38.
        for (std::size_t i = 0; i < n; i += 2)
            src[i] = specials[(i / 2) % specials.size()];
        std::vector<double> dst (n + 1, 7.0);
        table().sanitizeClipDouble (src.data(), dst.data(), n, 1000.0);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_TRUE (test::sameBits (dst[i], referenceSanitize (src[i], 1000.0))) << "n " << n << " i " << i << " in " << src[i];
        EXPECT_EQ (dst[n], 7.0);
    }
}

TEST_P (BasicKernels, SanitizeEdgeValues)
{
    struct Case
    {
        float in, out;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The expected results are written out and do not come from referenceSanitize, so a mistake in
    // that reference would show here. 2^-126 is the smallest normal float and must survive
    // untouched, while the denormal before it becomes 0.
    const Case cases[] = { { -0.0f, 0.0f }, { std::numeric_limits<float>::denorm_min(), 0.0f }, { std::ldexp (1.0f, -126), std::ldexp (1.0f, -126) }, { inf, 0.0f }, { -inf, 0.0f }, { std::nanf (""), 0.0f }, { 1500.0f, 1000.0f }, { -1e30f, -1000.0f } };
    for (const Case& c : cases)
    {
        float v = c.in;
        table().sanitizeClipFloat (&v, &v, 1, 1000.0f);
        EXPECT_TRUE (test::sameBits (v, c.out)) << c.in << " gave " << v;
    }
}

TEST_P (BasicKernels, SanitizeInPlaceMatchesElementByElement)
{
    std::vector<float> values = { -0.0f, 2e3f, std::nanf (""), 0.25f, -5e3f, 1e-40f, 999.0f };
    std::vector<float> expected (values.size());
    // The expected values must be taken before the in-place call below, which overwrites the
    // inputs. Calls of one element cannot fill a vector, so this compares the handling of
    // leftovers with that of a longer run.
    for (std::size_t i = 0; i < values.size(); ++i)
        table().sanitizeClipFloat (&values[i], &expected[i], 1, 1000.0f);
    table().sanitizeClipFloat (values.data(), values.data(), values.size(), 1000.0f);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE (test::sameBits (values[i], expected[i])) << i;
}

TEST_P (BasicKernels, MixAgainstReference)
{
    for (std::size_t n : test::kernelSizes())
    {
        const auto a = randomSignal<float> (n, 3), b = randomSignal<float> (n, 4);
        const auto ad = randomSignal<double> (n, 3), bd = randomSignal<double> (n, 4);
        std::vector<float> out (n);
        std::vector<double> outD (n);
        table().mixFloat (a.data(), b.data(), out.data(), n, 0.3f, -1.7f);
        table().mixDouble (ad.data(), bd.data(), outD.data(), n, 0.3, -1.7);
        for (std::size_t i = 0; i < n; ++i)
        {
            // The gains are widened from float because that is what the kernel received: 0.3f is
            // about 1.2e-8 larger than 0.3, and using 0.3 would add that error to the reference.
            const double ref = double (a[i]) * double (0.3f) + double (b[i]) * double (-1.7f);
            // The tolerance grows with the two terms, since a fixed one would be too strict for
            // large samples or too loose for small ones. The factor 2 covers the gain of −1.7.
            ASSERT_NEAR (out[i], ref, 4e-7 * (std::fabs (a[i]) + 2 * std::fabs (b[i]))) << n << " " << i;
            ASSERT_NEAR (outD[i], ad[i] * 0.3 + bd[i] * -1.7, 1e-15) << n << " " << i;
        }
    }
}

TEST_P (BasicKernels, MixInPlaceAndUnitGains)
{
    auto a = randomSignal<float> (17, 5);
    auto b = randomSignal<float> (17, 6);
    // A copy is kept because the second mix writes its output over a.
    const auto original = a;
    std::vector<float> out (17);
    // With gains 1 and 0 the product with b is a zero, so the sum must equal a exactly and not
    // just closely.
    table().mixFloat (a.data(), b.data(), out.data(), 17, 1.0f, 0.0f);
    for (std::size_t i = 0; i < 17; ++i)
        EXPECT_EQ (out[i], a[i]);
    table().mixFloat (a.data(), b.data(), a.data(), 17, 0.5f, 0.5f);
    for (std::size_t i = 0; i < 17; ++i)
        EXPECT_FLOAT_EQ (a[i], 0.5f * original[i] + 0.5f * b[i]);
}

TEST_P (BasicKernels, RampCrossfadeAgainstReference)
{
    for (std::size_t n : test::kernelSizes())
    {
        const auto a = randomSignal<float> (n, 7), b = randomSignal<float> (n, 8);
        const auto c = randomSignal<float> (n, 9), d = randomSignal<float> (n, 10);
        // Start and step are sums of powers of two, so the ramp itself has no rounding: at i = 100
        // it is 0.125 + 100/1024 = 0.22265625. What error remains comes from the samples, the
        // weights and the gain.
        const float start = 0.125f, step = 1.0f / 1024.0f, gain = 0.8f;
        std::vector<float> out (n);
        table().rampCrossfade4Float (a.data(), b.data(), c.data(), d.data(), out.data(), n, start, step, gain);
        // The double inputs are the float inputs widened, so one reference serves both slots and
        // only the tolerances differ.
        std::vector<double> ad (a.begin(), a.end()), bd (b.begin(), b.end()), cd (c.begin(), c.end()),
            dd (d.begin(), d.end()), outD (n);
        table().rampCrossfade4Double (ad.data(), bd.data(), cd.data(), dd.data(), outD.data(), n, start, step, gain);
        for (std::size_t i = 0; i < n; ++i)
        {
            // The ramp value weighs c + d, and one minus it weighs a + b. It is worked out from i
            // and not by repeated addition, so the reference gathers no error along the block.
            const double g = double (i) * step + start;
            const double ref = ((cd[i] + dd[i]) * g + (1 - g) * (ad[i] + bd[i])) * gain;
            ASSERT_NEAR (out[i], ref, 2e-6) << n << " " << i;
            ASSERT_NEAR (outD[i], ref, 1e-14) << n << " " << i;
        }
    }
}

TEST_P (BasicKernels, RampCrossfadeEnds)
{
    const std::size_t n = 1024;
    const auto a = randomSignal<float> (n, 11), b = randomSignal<float> (n, 12);
    const auto c = randomSignal<float> (n, 13), d = randomSignal<float> (n, 14);
    std::vector<float> out (n);
    // Over 1024 samples with a step of 1/1024 the ramp runs from 0 to 1023/1024. At 0 the pair c,
    // d drops out and the result is exact; at 512 the weight is exactly one half.
    table().rampCrossfade4Float (a.data(), b.data(), c.data(), d.data(), out.data(), n, 0.0f, 1.0f / 1024, 2.0f);
    EXPECT_EQ (out[0], (a[0] + b[0]) * 2.0f);
    EXPECT_FLOAT_EQ (out[512], ((c[512] + d[512]) * 0.5f + 0.5f * (a[512] + b[512])) * 2.0f);
}

// The read position: the SSE2 build rounds the product, the wide builds fuse it.
float readPosition (std::size_t k, float position, float rate, bool fused)
{
    // The two forms can differ in the last bit. Near a whole number that can select another source
    // sample, so the references have to use the form of the build under test.
    return fused ? std::fma (static_cast<float> (k), rate, position) : static_cast<float> (k) * rate + position;
}

// The general rule with t formed in single precision, the rest in double.
double referenceRead (const std::vector<float>& src, std::size_t k, float position, float rate, bool fused)
{
    float t = readPosition (k, position, rate, fused);
    // Positions past the end are held at the last sample. With 50 samples and position 60, t
    // becomes 49, i is cut to 48 and f is 1, which yields src[49] without reading src[50]. The
    // source needs at least two samples, or size() − 2 would wrap.
    t = std::min (t, static_cast<float> (src.size() - 1));
    std::size_t i = static_cast<std::size_t> (t);
    i = std::min (i, src.size() - 2);
    const double f = double (t) - double (i);
    return f * src[i + 1] + (1 - f) * src[i];
}

// The general rule exactly as specified, in single precision; the wide
// builds round (1 − f)·src[i] and fuse f·src[i + 1].
float singleRead (const std::vector<float>& src, std::size_t k, float position, float rate, bool fused)
{
    float t = readPosition (k, position, rate, fused);
    t = std::min (t, static_cast<float> (src.size() - 1));
    std::uint32_t i = static_cast<std::uint32_t> (static_cast<std::int32_t> (t));
    i = std::min (i, static_cast<std::uint32_t> (src.size() - 2));
    // The subtraction is exact, because i is the whole part of t, or one less at the very end.
    // Rounding therefore enters only through t and the blend below.
    const float f = t - static_cast<float> (static_cast<std::int32_t> (i));
    if (fused)
        return std::fma (f, src[i + 1], (1.0f - f) * src[i]);
    return f * src[i + 1] + (1.0f - f) * src[i];
}

TEST_P (BasicKernels, InterpolatedReadAgainstReference)
{
    struct Case
    {
        std::size_t srcLen, dstLen;
        float position, rate;
    };
    // The rows cover whole, half and uneven positions. With 64 samples from position 3 at rate 1,
    // output 60 reaches the last sample and later ones repeat it. A start of 60 in 50 samples
    // gives src[49] throughout, and a length of 0 must leave the guard alone.
    const Case cases[] = {
        { 3, 5, 0.0f, 1.0f },
        { 64, 100, 3.0f, 1.0f },
        { 64, 40, 2.5f, 0.5f },
        { 64, 40, 3.0f, 0.5f },
        { 100, 17, 1.25f, 0.5f },
        { 100, 1024, 0.0f, 0.37f },
        { 1024, 17, 7.5f, 3.3f },
        { 33, 200, 0.0f, 0.5f },
        { 9000000, 64, 2.5f, 0.5f },
        { 50, 0, 1.0f, 1.0f },
        { 50, 4, 60.0f, 1.0f },
        { 16, 3, 0.1f, 2.0f },
        // Sources shorter than a vector's window of samples, and slow rates
        // whose lanes share source samples.
        { 10, 40, 0.25f, 0.2f },
        { 6, 40, 0.5f, 0.13f },
        { 300, 200, 1.5f, 0.9f },
        { 300, 100, 0.0f, 1.7f },
    };
    for (const Case& c : cases)
    {
        const auto src = randomSignal<float> (c.srcLen, 15);
        std::vector<float> dst (c.dstLen + 1, 99.0f);
        table().readInterpolatedFloat (src.data(), c.srcLen, dst.data(), c.dstLen, c.position, c.rate);
        const bool fused = ! GetParam().exact();
        for (std::size_t k = 0; k < c.dstLen; ++k)
        {
            // The check in double guards singleRead as well: if reference and kernel shared a
            // wrong rule in single precision, the exact comparison below would still pass.
            ASSERT_NEAR (dst[k], referenceRead (src, k, c.position, c.rate, fused), 2e-7)
                << "srcLen " << c.srcLen << " position " << c.position << " rate " << c.rate << " k " << k;
            // Every build follows its own order of rounding to the bit.
            ASSERT_EQ (dst[k], singleRead (src, k, c.position, c.rate, fused)) << "k " << k;
        }
        EXPECT_EQ (dst[c.dstLen], 99.0f);
    }
}

TEST_P (BasicKernels, InterpolatedReadExactCases)
{
    const std::vector<float> src = { 1.0f, 3.0f, 5.0f, 11.0f, -2.0f, 8.0f, 4.0f, 6.0f, 0.5f, 7.0f };
    float out[5];
    // Only the first three samples are offered, so outputs 3 and 4 must repeat 5. An 11 there
    // would mean a read beyond the given length.
    table().readInterpolatedFloat (src.data(), 3, out, 5, 0.0f, 1.0f);
    const float expectCopy[5] = { 1.0f, 3.0f, 5.0f, 5.0f, 5.0f };
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (out[k], expectCopy[k]) << k;

    float half[12];
    table().readInterpolatedFloat (src.data(), src.size(), half, 12, 2.5f, 0.5f);
    EXPECT_EQ (half[0], (5.0f + 11.0f) / 2); // odd half position: first output by the general rule
    for (int k = 1; k < 12; ++k)
    {
        // The position is 2.5 + k/2, so odd k falls on a sample and even k halfway. k = 1 gives
        // src[3] = 11, k = 2 averages 11 and −2 to 4.5, and k = 11 gives src[8] = 0.5.
        const int s = 3 + (k - 1) / 2;
        const float expected = (k % 2) ? src[s] : 0.5f * src[s + 1] + 0.5f * src[s];
        EXPECT_EQ (half[k], expected) << k;
    }

    float one;
    table().readInterpolatedFloat (src.data(), src.size(), &one, 1, 1.75f, 1.0f);
    EXPECT_EQ (one, 0.75f * 5.0f + 0.25f * 3.0f);
}

// A symmetric FIR against direct convolution in double (the float sum's
// rounding), and with the bits of one output at a time, whatever the cut.
TEST_P (BasicKernels, SymmetricFirAgainstDirectConvolution)
{
    for (const std::size_t half : { 1u, 5u, 24u })
    {
        // The filter has 2 · half + 1 taps, of which only the first half and the centre are
        // stored; c[half] is the centre.
        const auto c = randomSignal<float> (half + 1, 7u + (unsigned) half);
        const std::size_t n = 301;
        // Output i reads line[i] to line[i + 2 · half], hence the extra 2 · half samples after the
        // n starting points.
        const auto line = randomSignal<float> (n + 2 * half, 11u);
        std::vector<float> one (n);
        // The bits to match come from the first build in the list, one output per call. The
        // comparison therefore ties the other builds to the first, besides tying a long call to
        // short ones.
        for (std::size_t i = 0; i < n; ++i)
            test::allBuilds().front().basic->symmetricFirFloat (line.data() + i, c.data(), half, &one[i], 1);
        // Cutting the block moves the point where full vectors end. With pieces of 17 the last one
        // holds 12 samples, and 301 is the whole block at once.
        for (std::size_t cut : { 1u, 3u, 8u, 17u, 301u })
        {
            std::vector<float> out (n);
            for (std::size_t start = 0; start < n; start += cut)
                table().symmetricFirFloat (line.data() + start, c.data(), half, out.data() + start, std::min (cut, n - start));
            for (std::size_t i = 0; i < n; ++i)
            {
                double exact = 0.0, size = 0.0;
                for (std::size_t t = 0; t <= 2 * half; ++t)
                {
                    // Indices past the centre fold back: for half = 5, tap 7 uses c[3].
                    const double tap = c[t <= half ? t : 2 * half - t];
                    exact += tap * line[i + 2 * half - t];
                    // The sum of magnitudes sets the tolerance, because terms that cancel leave a
                    // small result that still carries the rounding of the large ones.
                    size += std::fabs (tap * line[i + 2 * half - t]);
                }
                ASSERT_NEAR (out[i], exact, 4e-7 * size) << half << " " << i;
                ASSERT_TRUE (test::sameBits (out[i], one[i])) << half << " " << cut << " " << i;
            }
        }
    }
}

// Every output against the same sum taken one tap at a time in list order,
// across the ring's end, for tap lists of both signs and any cut of the block.
TEST_P (BasicKernels, SparseTapSumTakesTheTapsInListOrder)
{
    // The size is a power of two, so masking wraps in both directions: −17 & 255 is 239, and 318 &
    // 255 is 62.
    constexpr std::int32_t size = 256, mask = size - 1;
    const auto ring = randomSignal<float> (size, 31u);
    struct Taps
    {
        std::vector<std::int32_t> positive, negative;
    };
    // One list has both signs, two have one sign only, and the last is empty, where the kernel
    // must still replace the fill of 99 with zeros.
    const Taps lists[] = { { { 0, -17, -40, -95, -130 }, { -3, -64, -200 } }, { {}, { -1, -2, -250 } }, { { -5 }, {} }, { {}, {} } };
    for (const auto& taps : lists)
        for (std::int32_t start : { 0, 5, 200, 250, 255 })
            for (std::size_t cut : { 1u, 3u, 4u, 8u, 17u, 64u })
            {
                constexpr std::size_t n = 64;
                std::vector<float> out (n, 99.0f);
                // The start goes in unmasked and may pass the end of the ring, up to 255 + 63
                // here, so wrapping is left to the kernel. Starts 250 and 255 cross the end within
                // the first few outputs.
                for (std::size_t from = 0; from < n; from += cut)
                    table().sparseTapSumFloat (ring.data(), mask, start + (std::int32_t) from, taps.positive.data(),
                                               taps.positive.size(), taps.negative.data(), taps.negative.size(),
                                               out.data() + from, std::min (cut, n - from));
                for (std::size_t i = 0; i < n; ++i)
                {
                    // Positive taps come first, then negative ones. Float addition is not
                    // associative, so another order could change the last bit and fail the
                    // comparison.
                    float sum = 0.0f;
                    for (const std::int32_t p : taps.positive)
                        sum += ring[(std::size_t) ((start + (std::int32_t) i + p) & mask)];
                    for (const std::int32_t q : taps.negative)
                        sum -= ring[(std::size_t) ((start + (std::int32_t) i + q) & mask)];
                    ASSERT_TRUE (test::sameBits (out[i], sum)) << start << " " << cut << " " << i;
                }
            }
}

// Without this the TEST_P bodies above would have no parameter to run with.
INSTANTIATE_TEST_SUITE_P (Builds, BasicKernels, testing::ValuesIn (test::allBuilds()), test::buildName);

// ---- public entries -----------------------------------------------------------

TEST (BasicEntries, CrossfadeEndsGiveTheInputs)
{
    // Seventeen samples are one more than a multiple of 4, 8 or 16, so such vector widths leave a
    // sample over. At fade 0 and 1 the other input must add nothing at all.
    const auto a = randomSignal<float> (17, 21), b = randomSignal<float> (17, 22);
    std::vector<float> out (17);
    crossfadeFloat (a.data(), b.data(), out.data(), 17, 0.0f);
    for (std::size_t i = 0; i < 17; ++i)
        EXPECT_EQ (out[i], a[i]);
    crossfadeFloat (a.data(), b.data(), out.data(), 17, 1.0f);
    for (std::size_t i = 0; i < 17; ++i)
        EXPECT_EQ (out[i], b[i]);
}

TEST (BasicEntries, EntriesReachTheChosenBuild)
{
    float in[5] = { 2000.0f, -0.5f, std::nanf (""), 3.0f, -1e9f };
    sanitizeClipFloat (in, in, 5, 1000.0f);
    const float expected[5] = { 1000.0f, -0.5f, 0.0f, 3.0f, -1000.0f };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (in[i], expected[i]);
    // 1e300 is finite and so clips to the limit, while −1e-310 lies below the smallest normal
    // double and becomes zero.
    double d[3] = { 1e300, -1e-310, 5.0 };
    sanitizeClipDouble (d, d, 3, 1000.0);
    EXPECT_EQ (d[0], 1000.0);
    EXPECT_EQ (d[1], 0.0);
    EXPECT_EQ (d[2], 5.0);

    float a[4] = { 1, 1, 1, 1 }, b[4] = { 2, 2, 2, 2 }, c[4] = { 3, 3, 3, 3 }, dd[4] = { 4, 4, 4, 4 }, out[4];
    // Each expected value is exact in float. The mix is 1 · 2 + 2 · 3 = 8; the ramp is 0 at output
    // 0, giving 1 + 2, and 1 at output 2, giving 3 + 4. The read at 0.5 averages 0 and 2, and the
    // one at 3.5 is held at the last sample, 6.
    mixFloat (a, b, out, 4, 2.0f, 3.0f);
    EXPECT_EQ (out[3], 8.0f);
    rampCrossfade4Float (a, b, c, dd, out, 4, 0.0f, 0.5f, 1.0f);
    EXPECT_EQ (out[0], 3.0f);
    EXPECT_EQ (out[2], 7.0f);
    const float src[4] = { 0, 2, 4, 6 };
    readInterpolatedFloat (src, 4, out, 4, 0.5f, 1.0f);
    EXPECT_EQ (out[0], 1.0f);
    EXPECT_EQ (out[3], 6.0f);
}

} // namespace
} // namespace hvvl
