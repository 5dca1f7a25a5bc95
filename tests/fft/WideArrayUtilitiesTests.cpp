// Array utilities of the wide builds: what sets them apart from SSE2 (their
// own special-value rules, position independence, agreement of the two wide
// builds). The shared expectations run with every build in
// ArrayUtilitiesTests.cpp.

#include "FftBuildsUnderTest.h"
#include "FftReference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using fftbuilds::Build;
using fftref::sameBits;
// Checks the wide builds' polar and sine/cosine array functions mostly by exact bits: whole arrays
// against single-element calls, special inputs against fixed results, and one wide build against
// the other. The WideArrays suite stores the build's table in t during SetUp, and its tests call
// through it. mixedValues supplies repeatable inputs that contain zeros, infinities and NaN. The
// comparison between builds is a plain test because it needs two tables at once.
constexpr float kInf = std::numeric_limits<float>::infinity();

class WideArrays : public ::testing::TestWithParam<Build>
{
protected:
    void SetUp() override
    {
        // The build check comes before the table is fetched, and t stays null until then.
        FFT_REQUIRE_BUILD (GetParam());
        t = GetParam().table();
    }
    const hvfft::FftIsaTable* t = nullptr;
};

// Random values with zeros, infinities and NaN mixed in.
std::vector<float> mixedValues (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-50.0f, 50.0f);
    const float specials[] = { 0.0f, -0.0f, kInf, -kInf, std::nanf (""), 1e-30f, -1e30f };
    std::vector<float> v (n);
    // About one value in five is a special one, so 29 elements hold around six and 1001 around
    // 200.
    for (auto& x : v)
        x = (rng() % 5 == 0) ? specials[rng() % 7] : d (rng);
    return v;
}

TEST_P (WideArrays, ElementResultsDoNotDependOnPositionOrCount)
{
    const size_t n = 29; // one step of 8, 8, 8, then 4 and one left over
    const auto re = mixedValues (n, 1), im = mixedValues (n, 2);
    for (int fast : { 0, 1 })
    {
        std::vector<float> mag (n), ph (n), mag1 (n), ph1 (n);
        t->cartesianToPolar (re.data(), im.data(), mag.data(), ph.data(), n, fast);
        // A count of 1 sends every element through the leftover path, while the call above handles
        // most of them in full vectors. Equal bits mean both paths compute alike.
        for (size_t i = 0; i < n; ++i)
            t->cartesianToPolar (&re[i], &im[i], &mag1[i], &ph1[i], 1, fast);
        EXPECT_TRUE (sameBits (mag, mag1)) << fast;
        EXPECT_TRUE (sameBits (ph, ph1)) << fast;
    }
    std::vector<float> c (n), s (n), c1 (n), s1 (n), x (n), y (n), x1 (n), y1 (n);
    t->sinCosArray (re.data(), c.data(), s.data(), n);
    // The first input is im, so negative, infinite and NaN values reach that argument as well.
    t->polarToCartesian (im.data(), re.data(), x.data(), y.data(), n);
    for (size_t i = 0; i < n; ++i)
    {
        t->sinCosArray (&re[i], &c1[i], &s1[i], 1);
        t->polarToCartesian (&im[i], &re[i], &x1[i], &y1[i], 1);
    }
    EXPECT_TRUE (sameBits (c, c1));
    EXPECT_TRUE (sameBits (s, s1));
    EXPECT_TRUE (sameBits (x, x1));
    EXPECT_TRUE (sameBits (y, y1));
}

TEST_P (WideArrays, SpecialValuesOfBothPolarPaths)
{
    auto phase = [&] (float re, float im, int fast)
    {
        float m = 0, p = 0;
        t->cartesianToPolar (&re, &im, &m, &p, 1, fast);
        return p;
    };
    // Careful: NaN in either part gives the positive quiet NaN.
    EXPECT_EQ (std::bit_cast<uint32_t> (phase (std::nanf (""), 1.0f, 0)), 0x7FC00000u);
    // The sign of the incoming NaN must be dropped: 0x7FC00000 has its sign bit clear.
    EXPECT_EQ (std::bit_cast<uint32_t> (phase (1.0f, -std::nanf (""), 0)), 0x7FC00000u);
    // With both parts infinite the result is the diagonal of the quadrant, here 3/4 pi and on the
    // next line -1/4 pi.
    EXPECT_EQ (phase (-kInf, kInf, 0), 2.3561945f);
    EXPECT_EQ (phase (kInf, -kInf, 0), -0.7853982f);
    EXPECT_EQ (phase (-0.0f, 0.0f, 0), 3.1415927f);
    // Fast: a NaN real part never wins the larger-magnitude test, so the
    // ratio is taken against |im|; a NaN imaginary part stays NaN.
    EXPECT_NEAR (phase (std::nanf (""), 1.0f, 1), 0.7853982f, 1e-6);
    EXPECT_TRUE (std::isnan (phase (1.0f, std::nanf (""), 1)));
    // The fast path ignores the sign of a zero real part and gives 0 where the careful one gives
    // pi.
    EXPECT_EQ (phase (-0.0f, 0.0f, 1), 0.0f);
    // Equality treats -0 and 0 as the same, so the sign is tested separately; it follows the
    // imaginary part.
    EXPECT_FALSE (std::signbit (phase (-0.0f, 0.0f, 1)));
    EXPECT_TRUE (std::signbit (phase (0.0f, -0.0f, 1)));
    // This is the float nearest pi / 2 and lies about 4.37e-8 above it, so the cosine is a tiny
    // negative number. A coarse range reduction would lose it.
    float c = 0, s = 0, x = 1.5707964f;
    t->sinCosArray (&x, &c, &s, 1);
    EXPECT_NEAR (c, -4.37e-8f, 1e-9f);
    EXPECT_EQ (s, 1.0f);
}

TEST (WideArrayBuilds, Avx2AndAvx512GiveTheSameBits)
{
    if (! hvfft::cpuHasAvx512())
        GTEST_SKIP() << "avx512 is not supported by this CPU";
    // Index 0 is the AVX2 build and index 1 the AVX-512 build.
    const auto* a = fftbuilds::wide()[0].table();
    const auto* b = fftbuilds::wide()[1].table();
    // 1001 is 125 * 8 + 1 and also 62 * 16 + 9, so steps of 8 or 16 both leave a remainder.
    const size_t n = 1001;
    const auto re = mixedValues (n, 7), im = mixedValues (n, 8);
    for (int fast : { 0, 1 })
    {
        std::vector<float> m1 (n), p1 (n), m2 (n), p2 (n);
        a->cartesianToPolar (re.data(), im.data(), m1.data(), p1.data(), n, fast);
        b->cartesianToPolar (re.data(), im.data(), m2.data(), p2.data(), n, fast);
        EXPECT_TRUE (sameBits (m1, m2));
        EXPECT_TRUE (sameBits (p1, p2));
    }
    std::vector<float> c1 (n), s1 (n), c2 (n), s2 (n);
    a->sinCosArray (re.data(), c1.data(), s1.data(), n);
    b->sinCosArray (re.data(), c2.data(), s2.data(), n);
    EXPECT_TRUE (sameBits (c1, c2));
    EXPECT_TRUE (sameBits (s1, s2));
    // The sine and cosine buffers are reused for the results; they were already compared above.
    a->polarToCartesian (im.data(), re.data(), c1.data(), s1.data(), n);
    b->polarToCartesian (im.data(), re.data(), c2.data(), s2.data(), n);
    EXPECT_TRUE (sameBits (c1, c2));
    EXPECT_TRUE (sameBits (s1, s2));
}

// Uses wide() and not all(), because the special-value rules tested here are not those of SSE2.
INSTANTIATE_TEST_SUITE_P (Builds, WideArrays, ::testing::ValuesIn (fftbuilds::wide()),
                          [] (const auto& info)
                          {
                              return fftbuilds::nameOf (info.param);
                          });

} // namespace
