// Polar conversion, sine/cosine and interleaving of every build.

#include "FftBuildsUnderTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
// The table of the build under test, set by the fixture.
const hvfft::FftIsaTable* b = nullptr;

// Runs the polar, sine/cosine and interleaving functions of each build that fftbuilds::all()
// returns, and checks them against constants or double-precision library results. SetUp points the
// file-wide b at the table of the current build before the test body runs, and the tests reach the
// functions through b alone. Array lengths are mostly chosen to leave elements over after the
// four-lane steps, so one call covers both the vector loop and the tail.
class ArrayUtilities : public ::testing::TestWithParam<fftbuilds::Build>
{
protected:
    void SetUp() override
    {
        FFT_REQUIRE_BUILD (GetParam());
        b = GetParam().table();
    }
};
constexpr float kInf = std::numeric_limits<float>::infinity();

bool signBit (float v) { return std::signbit (v); }

struct PolarCase
{
    // A NaN phase means that the result must be NaN.
    float re, im, phase;
};

// Every case is run at each position of an 8-element array, so both the
// four-lane loop and the element tail see it.
void expectPhases (const std::vector<PolarCase>& cases, int fast)
{
    for (const auto& c : cases)
        for (size_t pos = 0; pos < 7; ++pos)
        {
            // Seven elements make one four-lane step and a tail of three, so pos 0 to 3 tests the
            // first and 4 to 6 the second. The neighbours stay at 1 + 1i, and only ph[pos] is
            // checked.
            std::vector<float> re (7, 1.0f), im (7, 1.0f), mag (7), ph (7);
            re[pos] = c.re;
            im[pos] = c.im;
            b->cartesianToPolar (re.data(), im.data(), mag.data(), ph.data(), 7, fast);
            if (std::isnan (c.phase))
                EXPECT_TRUE (std::isnan (ph[pos])) << c.re << "," << c.im;
            else
            {
                EXPECT_FLOAT_EQ (ph[pos], c.phase) << c.re << "," << c.im << " at " << pos;
                // EXPECT_FLOAT_EQ takes -0 and +0 as equal, so the sign needs its own check.
                EXPECT_EQ (signBit (ph[pos]), signBit (c.phase)) << c.re << "," << c.im;
            }
        }
}

TEST_P (ArrayUtilities, FastPolarEdgeValues)
{
    // Fast mode departs from std::atan2 in three of these cases: (-0, +0) gives 0 instead of pi,
    // (-0, -0) gives -0 instead of -pi, and (inf, inf) gives NaN instead of pi/4.
    expectPhases ({ { 1, 1, 0.785398126f },
                    { -1, 0, 3.14159274f },
                    { -1, -0.0f, -3.14159274f },
                    { 0, 1, 1.57079637f },
                    { 0, 0, 0.0f },
                    { -0.0f, 0, 0.0f },
                    { -0.0f, -0.0f, -0.0f },
                    { kInf, 1, 0.0f },
                    { -kInf, 1, 3.14159274f },
                    { 1, kInf, 1.57079637f },
                    { kInf, kInf, std::nanf ("") } },
                  1);
}

TEST_P (ArrayUtilities, CarefulPolarFollowsStandardAtan2)
{
    expectPhases ({ { -1, 0, 3.1415927f },
                    { -1, -0.0f, -3.1415927f },
                    { 0, -0.0f, -0.0f },
                    { -kInf, kInf, 2.3561945f },
                    { kInf, -kInf, -0.7853982f },
                    { 0, 2, 1.5707964f },
                    { -0.0f, -3, -1.5707964f },
                    { -kInf, 2, 3.1415927f },
                    { 3, kInf, 1.5707964f },
                    { std::nanf (""), 1, std::nanf ("") },
                    { 1, std::nanf (""), std::nanf ("") } },
                  0);
    float re = 0, im = 2, mag = 0, ph = 0;
    b->cartesianToPolar (&re, &im, &mag, &ph, 1, 0);
    EXPECT_EQ (mag, 2.0f);
}

TEST_P (ArrayUtilities, PolarMatchesLibraryAtan2OnRandomValues)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> d (-100.0f, 100.0f);
    // 1003 = 4 · 250 + 3, which leaves a tail of three.
    const size_t n = 1003;
    std::vector<float> re (n), im (n), mag (n), ph (n), magC (n), phC (n);
    for (size_t i = 0; i < n; ++i)
    {
        re[i] = d (rng);
        im[i] = d (rng);
    }
    b->cartesianToPolar (re.data(), im.data(), mag.data(), ph.data(), n, 1);
    b->cartesianToPolar (re.data(), im.data(), magC.data(), phC.data(), n, 0);
    for (size_t i = 0; i < n; ++i)
    {
        const double ref = std::atan2 (double (im[i]), double (re[i]));
        ASSERT_NEAR (ph[i], ref, 1e-6) << i;
        ASSERT_NEAR (phC[i], ref, 1e-6) << i;
        // Magnitudes reach about 141, where neighbouring floats lie 1.5e-5 apart, so this bound is
        // wider than the one for phases.
        ASSERT_NEAR (mag[i], std::hypot (double (re[i]), double (im[i])), 1e-4) << i;
    }
    float r = 3, i = -4, m = 0, p = 0;
    b->cartesianToPolar (&r, &i, &m, &p, 1, 1);
    EXPECT_EQ (m, 5.0f);
}

TEST_P (ArrayUtilities, SinCosAgreesWithReferenceUpToLargeAngles)
{
    std::vector<float> x = { -1.0f, 0.0f, 1e-3f, 0.5f, 3.0f, -7.25f, 100.0f, 12345.678f, 100000.0f,
                             -54321.5f, 1.5707964f };
    std::vector<float> c (x.size()), s (x.size());
    b->sinCosArray (x.data(), c.data(), s.data(), x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        // The reference widens the stored float, not the decimal literal: near 100000 floats are
        // 0.0078 apart, so a literal's rounding alone could exceed the tolerance.
        EXPECT_NEAR (c[i], std::cos (double (x[i])), 2e-7) << x[i];
        EXPECT_NEAR (s[i], std::sin (double (x[i])), 2e-7) << x[i];
    }
    EXPECT_FLOAT_EQ (c[0], 0.540302277f);
    EXPECT_FLOAT_EQ (s[0], -0.841470957f);
}

TEST_P (ArrayUtilities, PolarToCartesianSpecialPhases)
{
    std::vector<float> mag = { 2, 2, 2, 2, 2 }, ph = { 0.0f, 1.57079637f, -0.0f, 0.0f, -0.0f };
    std::vector<float> re (5), im (5);
    b->polarToCartesian (mag.data(), ph.data(), re.data(), im.data(), 5);
    EXPECT_EQ (re[0], 2.0f);
    EXPECT_EQ (im[0], 0.0f);
    // The float 1.57079637 lies about 4.4e-8 above pi/2, so its cosine is slightly negative.
    // Doubled by the magnitude it is about -8.7e-8, and the tolerance of 1e-8 rejects a plain 0.
    EXPECT_NEAR (re[1], -4.4e-8 * 2, 1e-8);
    EXPECT_EQ (im[1], 2.0f);
    EXPECT_TRUE (signBit (im[2])); // -0 phase in the four-lane loop
    EXPECT_TRUE (signBit (im[4])); // and in the tail
    EXPECT_FALSE (signBit (im[3]));
}

TEST_P (ArrayUtilities, CountsOfZeroAndOddTailsTouchOnlyTheirElements)
{
    for (size_t count : { 0u, 1u, 3u, 5u, 7u })
    {
        // No cosine can be 9, so an element past count that still holds 9 was not overwritten.
        std::vector<float> x (8, 0.25f), c (8, 9.0f), s (8, 9.0f);
        b->sinCosArray (x.data(), c.data(), s.data(), count);
        for (size_t i = 0; i < 8; ++i)
        {
            if (i < count)
                EXPECT_NEAR (c[i], std::cos (0.25), 1e-7);
            else
                EXPECT_EQ (c[i], 9.0f);
        }
    }
}

TEST_P (ArrayUtilities, InterleaveRoundTripIsExact)
{
    for (size_t n : { 0u, 1u, 3u, 4u, 7u, 33u })
    {
        // The extra last element is a guard: interleaving n pairs must leave inter[2 * n] at 5.
        // With n = 0 it is the whole buffer.
        std::vector<float> re (n), im (n), inter (2 * n + 1, 5.0f), re2 (n), im2 (n);
        for (size_t i = 0; i < n; ++i)
        {
            // Real parts are positive and imaginary parts are not, so swapped outputs would show.
            // These small halves and integers are exact in float, which allows comparison by
            // equality.
            re[i] = float (i) + 0.5f;
            im[i] = -float (i);
        }
        b->interleaveComplex (re.data(), im.data(), inter.data(), n);
        for (size_t i = 0; i < n; ++i)
        {
            ASSERT_EQ (inter[2 * i], re[i]);
            ASSERT_EQ (inter[2 * i + 1], im[i]);
        }
        EXPECT_EQ (inter[2 * n], 5.0f);
        b->deinterleaveComplex (inter.data(), re2.data(), im2.data(), n);
        EXPECT_EQ (re, re2);
        EXPECT_EQ (im, im2);
    }
}
INSTANTIATE_TEST_SUITE_P (Builds, ArrayUtilities, ::testing::ValuesIn (fftbuilds::all()),
                          [] (const auto& info)
                          {
                              return fftbuilds::nameOf (info.param);
                          });
} // namespace
