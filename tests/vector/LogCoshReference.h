#pragma once
// The integral of ln cosh from 0 to a (a >= 0) in long double, from its
// closed form: a²/2 − a·ln 2 + π²/24 + Li2(−e^−2a)/2, with
// Li2(−y) = −Li2(y / (1 + y)) − ln²(1 + y)/2 summed as its power series; below
// 1e-3 its Taylor series.

#include <cmath>

namespace testutil
{

inline long double closedFormLogCoshIntegral (long double a)
{
    if (a < 1e-3L)
        return a * a * a / 6 - a * a * a * a * a / 60 + a * a * a * a * a * a * a / 315;
    const long double y = std::exp (-2 * a), l = std::log1p (y), w = y / (1 + y);
    long double li2 = 0, power = w;
    for (int k = 1; k <= 400 && power > 1e-40L; ++k, power *= w)
        li2 += power / ((long double) k * k);
    return a * a / 2 - 0.693147180559945309417232121458176568L * a + 0.411233516712056609118103791601418279L
           + 0.5L * (-li2 - 0.5L * l * l);
}

} // namespace testutil
