#pragma once

// Scalar reference of the twiddle W_a^k = e^(-2 pi i k / a) that every table
// of the AVX-512 build's large plans holds, step by step as designed: the
// angle in half turns rounded to single precision, the split series for
// sin and cos of the remaining eighth turn, and the quadrant. The plans'
// tables must hold exactly these bits.

#include <bit>
#include <cmath>
#include <cstdint>

namespace avx512plans
{
struct Twiddle
{
    float re, im;
};

inline Twiddle referenceTwiddle (int64_t k, int64_t a)
{
    const int64_t r = ((k % a) + a) % a;
    const float t = float (r) * -2.0f / float (a);
    const float u = t * 4.0f;
    const auto truncated = static_cast<int32_t> (u);
    const int32_t q = truncated < 0 ? truncated : truncated + 1;
    const float f = u - static_cast<float> (q - (q & 1));
    const float z = f * f;
    auto dropLow12 = [] (float v)
    {
        return std::bit_cast<float> (std::bit_cast<uint32_t> (v) & ~uint32_t (0xfff));
    };

    const float sinCoeffs[] = { 3.1336168e-7f, -3.6576203e-5f, 0.0024903945f, -2.6518048e-5f,
                                0.00024191340f };
    float P = -1.7572477e-9f;
    for (float c : sinCoeffs)
        P = std::fma (P, z, c);
    P = std::fma (z, -0.080718994f, P);
    const float s0 = 0.78515625f * f;
    const float fh = dropLow12 (f);
    const float e1 = std::fma (-0.78515625f, fh, s0);
    const float e = std::fma (0.78515625f, f - fh, -e1);
    const float S = std::bit_cast<uint32_t> (t) == 0x80000000u ? -0.0f : s0 + std::fma (f, P, e);

    const float cosCoeffs[] = { -2.4611369e-8f, 3.5908604e-6f, -0.00032599189f, 0.015854344f,
                                -7.5528158e-5f };
    float R = 1.1501159e-10f;
    for (float c : cosCoeffs)
        R = std::fma (R, z, c);
    const float c0 = -0.308349609375f * z;
    const float zh = dropLow12 (z);
    const float ce1 = std::fma (0.308349609375f, zh, c0);
    const float ce = std::fma (0.308349609375f, zh - z, -ce1);
    const float s1 = 1.0f + c0;
    const float low = c0 + (1.0f - s1);
    const float C = s1 + std::fma (z, R, low + ce);

    Twiddle w = (q & 2) != 0 ? Twiddle { S, C } : Twiddle { C, S };
    if ((q + 2) & 4)
        w.re = -w.re;
    if (q & 4)
        w.im = -w.im;
    return w;
}
} // namespace avx512plans
