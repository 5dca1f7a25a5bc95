/*
 * Splits an angle of t half turns into a count of eighth turns and a remainder w in [-1, 1], then
 * evaluates two polynomials in w squared. One gives the sine and the other the cosine of w eighth
 * turns, each with the rounding error of its leading terms added back. Bits of the count then swap
 * and negate the pair for the quadrant. The order of the operations is part of the result, since
 * regrouping a sum or fusing another step may change the last bit.
 */
#pragma once

// A plain scalar statement of the wide builds' half-turn cosine and sine,
// written from its formula with std::fma for every fused step: the tables of
// the wide builds must hold exactly these bits.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace fftref
{
// Clearing 12 bits leaves 12 significant ones, so a product with the short constants c1hi or c2hi
// fits a float exactly.
inline float withHighBits (float v)
{
    uint32_t b;
    std::memcpy (&b, &v, 4);
    b &= 0xfffff000u;
    std::memcpy (&v, &b, 4);
    return v;
}

inline void halfTurnReference (float t, float* cosOut, float* sinOut)
{
    if (std::isinf (t) || std::isnan (t))
    {
        *cosOut = *sinOut = NAN;
        return;
    }
    if (std::fabs (t) > 1.0e7f)
    {
        *cosOut = *sinOut = 0.0f;
        return;
    }
    const float x = 4.0f * t;
    // The cast truncates toward zero and u & ~1 is the nearby even count: t = 0.75 gives x = 3, u
    // = 4, w = -1.
    const int32_t i = int32_t (x);
    const int32_t u = i >= 0 ? i + 1 : i;
    const float w = x - float (u & ~1);
    const float a = w * w;

    float p = -1.7572476807004023e-09f;
    for (float c : { 3.13361681492097e-07f, -3.657620254671201e-05f, 0.002490394515916705f,
                     -2.6518047889112495e-05f, 0.00024191339616663754f })
        p = std::fma (p, a, c);
    p = std::fma (a, -0.080718994140625f, p);
    const float c1hi = 0.78515625f;
    const float lead = w * c1hi;
    const float wHi = withHighBits (w);
    const float leadErr = std::fma (c1hi, w - wHi, std::fma (c1hi, wHi, -lead));
    float s = lead + std::fma (p, w, leadErr);
    // The sums above turn -0 into +0, so a zero angle is passed through with its sign.
    if (t == 0.0f)
        s = t;

    const float c2hi = -0.308349609375f;
    const float sq = a * c2hi;
    const float aHi = withHighBits (a);
    const float sqErr = std::fma (c2hi, a - aHi, std::fma (c2hi, aHi, -sq));
    const float sum = 1.0f + sq;
    const float sumErr = (sq + (1.0f - sum)) + sqErr;
    float q = 1.1501159052906829e-10f;
    for (float c : { -2.461136894282845e-08f, 3.5908603877032874e-06f, -0.0003259918885305524f,
                     0.01585434377193451f, -7.552815804956481e-05f })
        q = std::fma (q, a, c);
    const float c = sum + std::fma (a, q, sumErr);

    // For t = -0.5, u is -2 and w is 0: bit 1 swaps the pair to (0, 1) and bit 2 negates the sine,
    // giving (0, -1).
    float first = (u & 2) ? s : c;
    float second = (u & 2) ? c : s;
    if (u & 4)
        second = -second;
    if (((u >> 1) ^ (u >> 2)) & 1)
        first = -first;
    *cosOut = first;
    *sinOut = second;
}
} // namespace fftref
