#include "LogCoshReference.h"
#include "VectorTestBuilds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace hvvl
{
namespace
{

using testutil::closedFormLogCoshIntegral;

// Both signs over the whole range: the series edge at 1e-4 and the
// asymptote's edge at 18.6 with their neighbours, zero, and a dense sweep.
std::vector<double> domain()
{
    std::vector<double> x { 0.0, -0.0, 1e-4, std::nextafter (1e-4, 0.0), 18.6, std::nextafter (18.6, 0.0), 1e6, -1e6,
                            0.5 * std::log (1.0 + std::sqrt (2.0)) };
    for (double v = 1e-9; v < 60.0; v *= 1.0011)
    {
        x.push_back (v);
        x.push_back (-v * 0.77);
    }
    return x;
}

class SpecialFunctions : public test::PerBuild
{
};

// Absolute error against the long-double closed form, relative to the size
// of the terms it sums (½x² + ½): what the saturation's divided differences
// need, as ln cosh's integral is found as a difference of such terms.
TEST_P (SpecialFunctions, LogCoshIntegralHasDoubleRounding)
{
    const auto x = domain();
    std::vector<double> y (x.size());
    GetParam().basic->logCoshIntegralDouble (x.data(), y.data(), x.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const long double a = std::fabs ((long double) x[i]);
        // From 18.6 on the asymptote is the function (the tail it drops is below 1e-16 of it).
        const long double exact = a >= 18.6L ? a * a / 2 - 0.693147180559945309417232121458176568L * a
                                                   + 0.411233516712056609118103791601418279L
                                             : closedFormLogCoshIntegral (a);
        const long double signedExact = x[i] < 0 ? -exact : exact;
        const double scale = 0.5 * x[i] * x[i] + 0.5;
        worst = std::max (worst, (double) std::fabs ((long double) y[i] - signedExact) / scale);
        ASSERT_TRUE (std::isfinite (y[i])) << x[i];
    }
    EXPECT_LT (worst, 4e-16);
    // Odd: a negative value gives the negated integral.
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] > 0)
        {
            double neg = -x[i], out = 0;
            GetParam().basic->logCoshIntegralDouble (&neg, &out, 1);
            ASSERT_TRUE (test::sameBits (out, -y[i])) << x[i];
        }
}

// Every build, every cut of the array (each loop stage) and in place give
// the bits of the SSE2 build's one value at a time.
TEST_P (SpecialFunctions, LogCoshIntegralBitsDoNotDependOnBuildOrCut)
{
    const auto x = domain();
    const auto& sse2 = *test::allBuilds().front().basic;
    std::vector<double> one (x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        sse2.logCoshIntegralDouble (&x[i], &one[i], 1);
    for (std::size_t cut : { 1u, 2u, 3u, 4u, 7u, 8u, 13u, 16u, 100u })
    {
        std::vector<double> y = x;
        for (std::size_t start = 0; start < y.size(); start += cut)
            GetParam().basic->logCoshIntegralDouble (y.data() + start, y.data() + start, std::min (cut, y.size() - start));
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE (test::sameBits (y[i], one[i])) << cut << " " << x[i];
    }
}

// Soft knees of both sides, an asymmetric pair and hard clips (reciprocal 0).
std::vector<SoftKneeCurve> curves()
{
    std::vector<SoftKneeCurve> out;
    const double knees[][4] = { { 0.35, 0.18, 0.65, 0.82 }, { 0.5, 0.5, 0.5, 0.5 }, { 0.9, 0.05, 0.1, 1.2 }, { 0.7, 0.6, 0.0, 0.0 } };
    for (const auto& k : knees)
    {
        const double t = k[0], tn = k[1], c = k[2], cn = k[3];
        out.push_back ({ t, tn, c > 0 ? 1.0 / c : 0.0, cn > 0 ? 1.0 / cn : 0.0, c * c * c, cn * cn * cn, t * t * t / 6.0,
                         tn * tn * tn / 6.0 });
    }
    return out;
}

// Values through both knees and deep into them, the knee points and their
// neighbours, in an order where lanes mix the three pieces.
std::vector<double> curveInputs (const SoftKneeCurve& k)
{
    std::vector<double> x { 0.0, k.t, -k.tn, std::nextafter (k.t, 9.0), std::nextafter (-k.tn, -9.0), 40.0, -40.0 };
    for (double v = -8.0; v < 8.0; v += 0.00731)
        x.push_back (v);
    for (std::size_t i = 0; i + 3 < x.size(); i += 5)
        std::swap (x[i], x[i + 3]);
    return x;
}

// The curve's second antiderivative against its closed form in long double,
// to the rounding of the terms it sums.
TEST_P (SpecialFunctions, SoftKneeSecondIntegralAgainstLongDouble)
{
    for (const auto& k : curves())
    {
        const auto x = curveInputs (k);
        std::vector<double> y (x.size());
        GetParam().basic->softKneeSecondIntegralDouble (&k, x.data(), y.data(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const long double v = x[i];
            long double exact = v * v * v / 6;
            if (x[i] > k.t)
                exact = (long double) k.c3 * closedFormLogCoshIntegral ((v - k.t) * (long double) k.invC) + (v - k.t) * v * k.t / 2
                        + (long double) k.tCube6;
            else if (x[i] < -k.tn)
                exact = (-v - k.tn) * v * k.tn / 2 - (long double) k.cn3 * closedFormLogCoshIntegral ((-v - k.tn) * (long double) k.invCn)
                        - (long double) k.tnCube6;
            const double scale = 1.0 + std::fabs (x[i] * x[i] * x[i]);
            ASSERT_LT ((double) std::fabs ((long double) y[i] - exact), 2e-15 * scale) << k.t << " " << x[i];
        }
    }
}

// Every build and every cut give the SSE2 build's bits one value at a time.
TEST_P (SpecialFunctions, SoftKneeSecondIntegralBitsDoNotDependOnBuildOrCut)
{
    const auto& sse2 = *test::allBuilds().front().basic;
    for (const auto& k : curves())
    {
        const auto x = curveInputs (k);
        std::vector<double> one (x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            sse2.softKneeSecondIntegralDouble (&k, &x[i], &one[i], 1);
        for (std::size_t cut : { 1u, 3u, 4u, 8u, 15u, 256u })
        {
            std::vector<double> y = x;
            for (std::size_t start = 0; start < y.size(); start += cut)
                GetParam().basic->softKneeSecondIntegralDouble (&k, y.data() + start, y.data() + start,
                                                                std::min (cut, y.size() - start));
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_TRUE (test::sameBits (y[i], one[i])) << cut << " " << x[i];
        }
    }
}

// The divided differences against plain scalar arithmetic: steps that are
// too small in x or in f (relative to f) fail and are flagged, the rest give
// the quotient's bits; every cut of the arrays gives the same.
TEST_P (SpecialFunctions, DividedDifferenceFlagsSmallStepsAndKeepsBits)
{
    std::vector<double> x, f;
    for (int i = 0; i < 600; ++i)
    {
        const double v = std::sin (i * 0.37) * (i % 7 == 0 ? 1e-7 : 1.3) + (i % 11 == 0 ? 0.0 : i * 1e-3);
        x.push_back (i % 13 == 5 ? x.back() : v);                              // a step of exactly zero
        f.push_back (i % 17 == 3 ? f.back() * (1.0 + 1e-9) : v * v * v / 6.0); // a step tiny against f
    }
    struct Case
    {
        std::size_t lag;
        double scale, tolerance;
    };
    for (const Case c : { Case { 1, 1.0, 1e-5 }, Case { 2, 0.5, 1e-6 }, Case { 2, 0.5, 1e-2 } })
    {
        const std::size_t n = x.size() - c.lag;
        std::vector<double> expected (n);
        std::vector<std::uint8_t> expectedOk (n);
        std::size_t expectedFailed = 0;
        for (std::size_t i = 0; i < n; ++i)
        {
            const double dx = (x[i + c.lag] - x[i]) * c.scale, df = f[i + 1] - f[i];
            expectedOk[i] = std::fabs (dx) > c.tolerance && std::fabs (df) > std::fabs (c.tolerance * f[i + 1]);
            expected[i] = df / dx;
            expectedFailed += expectedOk[i] ? 0 : 1;
        }
        ASSERT_GT (expectedFailed, 0u);
        ASSERT_LT (expectedFailed, n);
        for (std::size_t cut : { 1u, 3u, 4u, 8u, 15u, 256u, 600u })
        {
            std::vector<double> out (n);
            std::vector<std::uint8_t> ok (n, 7);
            std::size_t failed = 0;
            for (std::size_t start = 0; start < n; start += cut)
                failed += GetParam().basic->dividedDifferenceDouble (f.data() + start, x.data() + start, c.lag, c.scale,
                                                                     c.tolerance, out.data() + start, ok.data() + start,
                                                                     std::min (cut, n - start));
            EXPECT_EQ (failed, expectedFailed) << cut;
            for (std::size_t i = 0; i < n; ++i)
            {
                ASSERT_EQ (ok[i], expectedOk[i]) << cut << " " << i;
                ASSERT_TRUE (ok[i] == 0 || test::sameBits (out[i], expected[i])) << cut << " " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Builds, SpecialFunctions, testing::ValuesIn (test::allBuilds()), test::buildName);

TEST (SpecialFunctionEntries, EntryGivesTheChosenBuildsBits)
{
    const auto x = domain();
    std::vector<double> viaEntry (x.size()), viaTable (x.size());
    logCoshIntegralDouble (x.data(), viaEntry.data(), x.size());
    basicTable()->logCoshIntegralDouble (x.data(), viaTable.data(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_TRUE (test::sameBits (viaEntry[i], viaTable[i])) << x[i];
}

} // namespace
} // namespace hvvl
