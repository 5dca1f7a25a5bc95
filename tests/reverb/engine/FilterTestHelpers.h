#pragma once

// Independent evaluation of pole/zero sections with complex arithmetic, used
// as the reference for the filter designs.

#include "reverb/engine/ZpkDesign.h"

#include <cmath>
#include <complex>

namespace hvk::test
{

using cd = std::complex<double>;

inline cd rootFactor (cd x, double a, double b, bool complexPair)
{
    if (complexPair)
        return (x - cd (a, b)) * (x - cd (a, -b));
    cd f (1.0, 0.0);
    if (! std::isinf (a))
        f *= (x - a);
    if (! std::isinf (b))
        f *= (x - b);
    return f;
}

// H(j f) of an s-plane section.
inline cd analogResponse (const ZpkSection& s, double f)
{
    const cd x (0.0, f);
    return s.gain * rootFactor (x, s.z0, s.z1, s.zerosComplex) / rootFactor (x, s.p0, s.p1, s.polesComplex);
}

// H(e^(j 2 pi f)) of a z-plane record: gain (1 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
inline cd digitalResponse (const ZpkSection& s, double f)
{
    const cd z = std::polar (1.0, 2.0 * M_PI * f);
    return s.gain * rootFactor (z, s.z0, s.z1, s.zerosComplex) / rootFactor (z, s.p0, s.p1, s.polesComplex);
}

template <int N>
double analogMagnitude (const ZpkDesign<N>& d, double f)
{
    cd h (1.0, 0.0);
    for (int i = 0; i < d.usedSections(); ++i)
        h *= analogResponse (d.sections[i], f);
    return std::abs (h);
}

inline double toDb (double m) { return 20.0 * std::log10 (m); }

} // namespace hvk::test
