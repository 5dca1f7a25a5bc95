/*
 * Evaluates designed crossover sections on the unit circle and checks their levels, their sums and
 * the place of their poles. Designs and probes share one frequency unit, cycles per sample, with
 * Nyquist at 0.5. The response() helpers turn pole-zero records into biquad coefficients and
 * multiply cascaded sections, so band outputs can be added as complex numbers, phase included.
 */
#include "reverb/engine/CrossoverDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
using cd = std::complex<double>;

// Response of a z-plane section evaluated from its biquad coefficients.
cd response (const hvk::ZpkSection& s, double f)
{
    // Filled in the order a1, a2, b0, b1, b2, with a leading denominator coefficient of 1.
    double c[5];
    hvk::zpkToBiquad (s, c);
    // This is z^-1: 1 at DC and -1 at f = 0.5.
    const cd zi = std::polar (1.0, -2.0 * M_PI * f);
    return (c[2] + c[3] * zi + c[4] * zi * zi) / (1.0 + c[0] * zi + c[1] * zi * zi);
}

cd response (const hvk::ZpkPair& p, double f)
{
    // Starting from 1 makes a pair with no sections transparent.
    cd h = 1.0;
    for (int i = 0; i < p.count; ++i)
        h *= response (p.sections[i], f);
    return h;
}
} // namespace

// The mapping is z = (1 + s) / (1 - s): -0.5 goes to 0.5 / 1.5, 0 to 1, and infinity of either
// sign to -1, which is Nyquist.
TEST (CrossoverDesign, BilinearMapsRootsAndInfinity)
{
    hvk::ZpkSection a;
    a.p0 = -0.5;
    a.p1 = std::numeric_limits<double>::infinity();
    a.z0 = 0.0;
    a.z1 = -std::numeric_limits<double>::infinity();
    hvk::ZpkSection d;
    hvk::bilinearRoots (a, d);
    EXPECT_DOUBLE_EQ (d.p0, 0.5 / 1.5);
    EXPECT_DOUBLE_EQ (d.p1, -1.0);
    EXPECT_DOUBLE_EQ (d.z0, 1.0);
    EXPECT_DOUBLE_EQ (d.z1, -1.0);

    hvk::ZpkSection c;
    c.polesComplex = true;
    c.p0 = -0.3;
    c.p1 = 0.7;
    hvk::bilinearRoots (c, d);
    const cd z = (1.0 + cd (-0.3, 0.7)) / (1.0 - cd (-0.3, 0.7));
    EXPECT_TRUE (d.polesComplex);
    EXPECT_NEAR (d.p0, z.real(), 1e-15);
    EXPECT_NEAR (d.p1, z.imag(), 1e-15);
}

TEST (CrossoverDesign, CrossoverPointsAndSums)
{
    for (float f : { 0.0005f, 0.002f, 0.02f, 0.1f, 0.25f, 0.3f, 0.45f, 0.6f })
    {
        hvk::ZpkSection lp, hp, ap;
        hvk::designCrossover (lp, hp, ap, f);
        // The design limits the frequency to 0.49, so a request for 0.6 has its crossover point
        // there.
        const double fc = std::fmin (f, 0.49);
        EXPECT_NEAR (std::abs (response (lp, 0.0) - 1.0), 0.0, 1e-12) << f;
        EXPECT_NEAR (std::abs (response (ap, 0.0) - 1.0), 0.0, 1e-9) << f;
        EXPECT_NEAR (std::abs (response (lp, fc)), 0.5, 1e-9) << f;
        EXPECT_NEAR (std::abs (response (hp, fc)), 0.5, 1e-9) << f;
        // Both bands are at one half at fc and must add in phase to reach 1; with the sign of the
        // high-pass flipped they would cancel there.
        EXPECT_LT (hp.gain, 0.0);
        for (double x : { 0.0, 0.001, 0.01, 0.07, 0.2, 0.33, 0.49, 0.4999 })
        {
            const cd sum = response (lp, x) + response (hp, x);
            EXPECT_NEAR (std::abs (sum - response (ap, x)), 0.0, 1e-9) << f << " at " << x;
            EXPECT_NEAR (std::abs (response (ap, x)), 1.0, 1e-9);
        }
        // The low-pass falls towards Nyquist and the high-pass towards DC.
        EXPECT_LT (std::abs (response (lp, 0.4999)), 0.5);
        EXPECT_NEAR (std::abs (response (hp, 0.0)), 0.0, 1e-12);
    }
}

// Every pole lies inside the unit circle: a pole on it, even one a zero
// cancels, rings on rounding errors forever instead of dying away.
TEST (CrossoverDesign, PolesLieInsideTheUnitCircle)
{
    for (float f : { 0.0005f, 0.004f, 0.02f, 0.1f, 0.25f, 0.3f, 0.45f })
    {
        hvk::ZpkSection sections[3];
        hvk::designCrossover (sections[0], sections[1], sections[2], f);
        for (const auto& s : sections)
        {
            double c[5];
            hvk::zpkToBiquad (s, c);
            // Roots of z^2 + a1 z + a2.
            const cd d = std::sqrt (cd (c[0] * c[0] - 4.0 * c[1]));
            // The complex square root lets one formula cover real and conjugate poles.
            for (const cd r : { 0.5 * (-c[0] + d), 0.5 * (-c[0] - d) })
                EXPECT_LT (std::abs (r), 1.0 - 1e-6) << f;
        }
    }
}

TEST (CrossoverDesign, ThreeBandsSumToAllpass)
{
    // Besides ordinary pairs this has equal edges, edges in falling order and an upper edge at
    // Nyquist; the sum must stay flat for these too.
    const float edges[][2] = { { 100.f / 48000, 1000.f / 48000 }, { 20.f / 44100, 20000.f / 44100 }, { 500.f / 96000, 500.f / 96000 }, { 3000.f / 48000, 200.f / 48000 }, { 12000.f / 48000, 24000.f / 48000 } };
    for (const auto& e : edges)
    {
        hvk::ZpkPair lo, mid, hi;
        hvk::designThreeBandSplit (lo, mid, hi, e[0], e[1]);
        for (int i = 0; i <= 64; ++i)
        {
            const double x = 0.5 * i / 64.0;
            // Adds complex responses, as the bands' phases decide the sum; just its magnitude has
            // to be 1.
            const cd sum = response (lo, x) + response (mid, x) + response (hi, x);
            ASSERT_NEAR (std::abs (sum), 1.0, 1e-8) << e[0] << " " << e[1] << " at " << x;
        }
    }
    // Well-separated edges: each band passes its own region.
    hvk::ZpkPair lo, mid, hi;
    // Edges at 100 Hz and 5 kHz leave room for the middle band to come near full level at 700 Hz.
    hvk::designThreeBandSplit (lo, mid, hi, 100.f / 48000, 5000.f / 48000);
    EXPECT_GT (std::abs (response (lo, 20.0 / 48000)), 0.95);
    EXPECT_GT (std::abs (response (mid, 700.0 / 48000)), 0.9);
    EXPECT_GT (std::abs (response (hi, 20000.0 / 48000)), 0.95);
    EXPECT_LT (std::abs (response (lo, 20000.0 / 48000)), 0.01);
    EXPECT_LT (std::abs (response (hi, 20.0 / 48000)), 0.001);
}
