#include "reverb/engine/CrossoverDesign.h"

#include <cmath>
#include <complex>
#include <limits>

namespace hvk
{

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();

double mapRealRoot (double s)
{
    return std::isinf (s) ? -1.0 : (1.0 + s) / (1.0 - s);
}

// |prod (1 - r e^-jw)|^2 over one root pair.
double rootPairPower (double r0, double r1, bool complex, double w)
{
    if (complex)
    {
        const std::complex<double> e (std::cos (w), std::sin (w));
        const auto v = e * e - 2.0 * r0 * e + (r0 * r0 + r1 * r1);
        return std::norm (v);
    }
    const double c = std::cos (w);
    return (1.0 - 2.0 * r0 * c + r0 * r0) * (1.0 - 2.0 * r1 * c + r1 * r1);
}

// The pair's polynomial at z = 1, as a signed real.
double rootPairAtDc (double r0, double r1, bool complex)
{
    if (complex)
        return 1.0 - 2.0 * r0 + r0 * r0 + r1 * r1;
    return (1.0 - r0) * (1.0 - r1);
}

ZpkSection analog (double p0, double p1, double z0, double z1)
{
    ZpkSection s;
    s.p0 = p0;
    s.p1 = p1;
    s.z0 = z0;
    s.z1 = z1;
    s.gain = 1.0;
    return s;
}
} // namespace

void bilinearRoots (const ZpkSection& a, ZpkSection& d)
{
    d = a;
    auto mapPair = [] (double& r0, double& r1, bool complex)
    {
        if (complex)
        {
            const double re = r0, im = r1;
            const double den = (1.0 - re) * (1.0 - re) + im * im;
            r0 = (1.0 - re * re - im * im) / den;
            r1 = 2.0 * im / den;
        }
        else
        {
            r0 = mapRealRoot (r0);
            r1 = mapRealRoot (r1);
        }
    };
    mapPair (d.p0, d.p1, d.polesComplex);
    mapPair (d.z0, d.z1, d.zerosComplex);
}

void designCrossover (ZpkSection& lowPass, ZpkSection& highPass, ZpkSection& allPass, float f)
{
    const double fc = std::fmin ((double) f, 0.49);
    double e = std::tan (M_PI * fc);
    // At a quarter of the rate the all-pass zero (1 + E) / (1 - E) would be
    // infinite and its coefficients NaN; a nudge of 1e-9 is inaudible.
    if (std::fabs (e - 1.0) < 1e-9)
        e = 1.0 - 1e-9;

    bilinearRoots (analog (-e, -e, inf, inf), lowPass);
    lowPass.gain = std::sqrt (rootPairPower (lowPass.p0, lowPass.p1, false, 0.0))
                   / std::sqrt (rootPairPower (lowPass.z0, lowPass.z1, false, 0.0));

    const double w = 2.0 * M_PI * fc;
    bilinearRoots (analog (-e, -e, 0.0, 0.0), highPass);
    highPass.gain = -0.5 * std::sqrt (rootPairPower (highPass.p0, highPass.p1, false, w))
                    / std::sqrt (rootPairPower (highPass.z0, highPass.z1, false, w));

    bilinearRoots (analog (-e, inf, e, inf), allPass);
    // The pole and the zero at infinity both land on -1 and cancel. Kept, the
    // undamped pole at Nyquist would ring on what rounding leaves in it (near
    // 1e-18, forever in silence); the section is first order.
    allPass.p1 = allPass.z1 = 0.0;
    const double nDc = rootPairAtDc (allPass.z0, allPass.z1, false);
    const double dDc = rootPairAtDc (allPass.p0, allPass.p1, false);
    const double g = std::fabs (dDc) / std::fabs (nDc);
    allPass.gain = (nDc / dDc) >= 0.0 ? g : -g;
}

void designThreeBandSplit (ZpkPair& low, ZpkPair& mid, ZpkPair& high, float fLow, float fHigh)
{
    ZpkSection lpA, hpA, apA, lpB, hpB, apB;
    designCrossover (lpA, hpA, apA, fLow);
    designCrossover (lpB, hpB, apB, fHigh);
    low = { { lpA, apB }, 2 };
    mid = { { hpA, lpB }, 2 };
    high = { { hpA, hpB }, 2 };
}

void zpkToBiquad (const ZpkSection& s, double c[5])
{
    if (s.polesComplex)
    {
        c[0] = -2.0 * s.p0;
        c[1] = s.p0 * s.p0 + s.p1 * s.p1;
    }
    else
    {
        c[0] = -(s.p0 + s.p1);
        c[1] = s.p0 * s.p1;
    }
    double b1, b2;
    if (s.zerosComplex)
    {
        b1 = -2.0 * s.z0;
        b2 = s.z0 * s.z0 + s.z1 * s.z1;
    }
    else
    {
        b1 = -(s.z0 + s.z1);
        b2 = s.z0 * s.z1;
    }
    c[2] = s.gain;
    c[3] = s.gain * b1;
    c[4] = s.gain * b2;
}

} // namespace hvk
