// Element-wise helpers on split-complex arrays: polar conversion, sine and
// cosine of an array, interleaving. Single-precision polynomial kernels, four
// elements at a time, then the rest one at a time with the same arithmetic.

#include "fft/isa/FftBuild.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace hvfft
{
namespace HV_ISA_NS
{
namespace
{
uint32_t bitsOf (float v)
{
    uint32_t b;
    std::memcpy (&b, &v, 4);
    return b;
}

float fromBits (uint32_t b)
{
    float v;
    std::memcpy (&v, &b, 4);
    return v;
}

float flipSign (float v, bool flip)
{
    return flip ? fromBits (bitsOf (v) ^ 0x80000000u) : v;
}

// ---- fast atan2 and magnitude

float atanPoly (float t, float base)
{
    const float t2 = t * t;
    const float t4 = t2 * t2;
    float u = (t2 * 0.00282363896f - 0.0159569029f) * t4 + (t2 * 0.0425049886f - 0.074890092f);
    u = u * t4 + (t2 * 0.106347933f - 0.142027363f);
    u = u * t4;
    u = (t2 * 0.199926957f - 0.333331019f) + u;
    return (base * 1.57079637f + t) + (t2 * t) * u;
}

void polarOne (float x, float y, float* mag, float* phase)
{
    *mag = std::sqrt (y * y + x * x);
    const float ax = std::fabs (x), ay = std::fabs (y);
    const bool swap = ax < ay;
    const int base = (x < 0.0f ? -2 : 0) + (swap ? 1 : 0);
    const float num = swap ? -ax : ay;
    const float den = ax > ay ? ax : ay;
    const float t = den == 0.0f ? 0.0f : num / den;
    const float a = atanPoly (t, static_cast<float> (base));
    *phase = flipSign (a, (x < 0.0f) != ((bitsOf (y) >> 31) != 0));
}

__m128 atanPoly4 (__m128 t, __m128 base)
{
    const __m128 t2 = _mm_mul_ps (t, t);
    const __m128 t4 = _mm_mul_ps (t2, t2);
    auto c = [] (float v)
    {
        return _mm_set1_ps (v);
    };
    __m128 u = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_mul_ps (t2, c (0.00282363896f)), c (0.0159569029f)), t4),
                           _mm_sub_ps (_mm_mul_ps (t2, c (0.0425049886f)), c (0.074890092f)));
    u = _mm_add_ps (_mm_mul_ps (u, t4), _mm_sub_ps (_mm_mul_ps (t2, c (0.106347933f)), c (0.142027363f)));
    u = _mm_mul_ps (u, t4);
    u = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (t2, c (0.199926957f)), c (0.333331019f)), u);
    return _mm_add_ps (_mm_add_ps (_mm_mul_ps (base, c (1.57079637f)), t), _mm_mul_ps (_mm_mul_ps (t2, t), u));
}

void polarFour (const float* re, const float* im, float* mag, float* phase)
{
    const __m128 x = _mm_loadu_ps (re), y = _mm_loadu_ps (im);
    const __m128 signBit = _mm_set1_ps (-0.0f);
    _mm_storeu_ps (mag, _mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (y, y), _mm_mul_ps (x, x))));
    const __m128 ax = _mm_andnot_ps (signBit, x), ay = _mm_andnot_ps (signBit, y);
    const __m128 swap = _mm_cmplt_ps (ax, ay);
    const __m128 neg = _mm_cmplt_ps (x, _mm_setzero_ps());
    const __m128 base = _mm_add_ps (_mm_and_ps (neg, _mm_set1_ps (-2.0f)), _mm_and_ps (swap, _mm_set1_ps (1.0f)));
    const __m128 num = _mm_or_ps (_mm_and_ps (swap, _mm_xor_ps (ax, signBit)), _mm_andnot_ps (swap, ay));
    const __m128 den = _mm_or_ps (_mm_andnot_ps (swap, ax), _mm_and_ps (swap, ay));
    const __m128 t = _mm_and_ps (_mm_div_ps (num, den), _mm_cmpneq_ps (den, _mm_setzero_ps()));
    const __m128 a = atanPoly4 (t, base);
    const __m128 flip = _mm_and_ps (_mm_xor_ps (_mm_and_ps (neg, signBit), _mm_and_ps (y, signBit)), signBit);
    _mm_storeu_ps (phase, _mm_xor_ps (a, flip));
}

// ---- sine and cosine (Cody-Waite reduction by pi/2)

void sinCosOne (float phi, float* c, float* s)
{
    const float a = std::fabs (phi);
    const int32_t q = _mm_cvtss_si32 (_mm_set_ss (a * 0.636619747f)); // nearest, ties to even
    const float qf = static_cast<float> (q);
    const float r = (((a + qf * -1.5703125f) + qf * -0.000483512878f) + qf * -3.13855708e-07f)
                    + qf * -6.07710063e-11f;
    const float r2 = r * r;
    const float S = ((r2 * -0.000195169283f + 0.00833215751f) * r2 - 0.166666538f) * r2 * r + r;
    const float C = ((r2 * r2 * -2.71811842e-07f + (r2 * 2.47990447e-05f - 0.00138888787f)) * (r2 * r2)
                     + (r2 * 0.0416666642f - 0.5f))
                        * r2
                    + 1.0f;
    const bool odd = (q & 1) != 0;
    const float sinPart = odd ? C : S;
    const float cosPart = odd ? S : C;
    const bool phiNeg = (bitsOf (phi) >> 31) != 0;
    *s = flipSign (sinPart, phiNeg != ((q & 2) != 0));
    *c = flipSign (cosPart, ((q + 1) & 2) != 0);
}

void sinCosFour (const float* phi, float* c, float* s)
{
    auto k = [] (float v)
    {
        return _mm_set1_ps (v);
    };
    const __m128 signBit = k (-0.0f);
    const __m128 p = _mm_loadu_ps (phi);
    const __m128 a = _mm_andnot_ps (signBit, p);
    const __m128i q = _mm_cvtps_epi32 (_mm_mul_ps (a, k (0.636619747f)));
    const __m128 qf = _mm_cvtepi32_ps (q);
    const __m128 r = _mm_add_ps (
        _mm_add_ps (_mm_add_ps (_mm_add_ps (a, _mm_mul_ps (qf, k (-1.5703125f))), _mm_mul_ps (qf, k (-0.000483512878f))),
                    _mm_mul_ps (qf, k (-3.13855708e-07f))),
        _mm_mul_ps (qf, k (-6.07710063e-11f)));
    const __m128 r2 = _mm_mul_ps (r, r);
    const __m128 S = _mm_add_ps (
        _mm_mul_ps (_mm_mul_ps (_mm_sub_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (r2, k (-0.000195169283f)), k (0.00833215751f)), r2),
                                            k (0.166666538f)),
                                r2),
                    r),
        r);
    const __m128 r4 = _mm_mul_ps (r2, r2);
    const __m128 C = _mm_add_ps (
        _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (r4, k (-2.71811842e-07f)),
                                                        _mm_sub_ps (_mm_mul_ps (r2, k (2.47990447e-05f)), k (0.00138888787f))),
                                            r4),
                                _mm_sub_ps (_mm_mul_ps (r2, k (0.0416666642f)), k (0.5f))),
                    r2),
        k (1.0f));
    const __m128 odd = _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_and_si128 (q, _mm_set1_epi32 (1)), _mm_set1_epi32 (1)));
    const __m128 sinPart = _mm_or_ps (_mm_and_ps (odd, C), _mm_andnot_ps (odd, S));
    const __m128 cosPart = _mm_or_ps (_mm_and_ps (odd, S), _mm_andnot_ps (odd, C));
    const __m128 qBit1 = _mm_castsi128_ps (_mm_slli_epi32 (_mm_and_si128 (q, _mm_set1_epi32 (2)), 30));
    const __m128 q1Bit1 = _mm_castsi128_ps (
        _mm_slli_epi32 (_mm_and_si128 (_mm_add_epi32 (q, _mm_set1_epi32 (1)), _mm_set1_epi32 (2)), 30));
    _mm_storeu_ps (s, _mm_xor_ps (sinPart, _mm_xor_ps (_mm_and_ps (p, signBit), qBit1)));
    _mm_storeu_ps (c, _mm_xor_ps (cosPart, q1Bit1));
}

// ---- careful atan2

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;

float carefulPhase (float re, float im)
{
    if (std::isnan (re) || std::isnan (im))
        return std::nanf ("");
    const bool reNeg = (bitsOf (re) >> 31) != 0;
    const bool imNeg = (bitsOf (im) >> 31) != 0;
    float angle;
    if (im == 0.0f)
        angle = reNeg ? kPi : 0.0f;
    else if (std::isinf (im))
        angle = std::isinf (re) ? (reNeg ? 2.3561945f : 0.7853982f) : kHalfPi;
    else if (std::isinf (re))
        angle = reNeg ? kPi : 0.0f;
    else if (re == 0.0f)
        angle = kHalfPi;
    else
    {
        const float a = std::fabs (re), b = std::fabs (im);
        const float f = b <= a ? b / a : -a / b;
        const float g = f * f;
        const float g2 = g * g, g4 = g2 * g2, g6 = g4 * g2;
        const float P = (((-0.33333102f + 0.19992696f * g) + g2 * (-0.14202736f + 0.10634793f * g))
                         + g4 * (-0.07489009f + 0.04250499f * g))
                        + g6 * (-0.015956903f + 0.002823639f * g);
        const int q = (re < 0.0f ? -2 : 0) + (a < b ? 1 : 0);
        angle = (static_cast<float> (q) * kHalfPi + f) + (f * g) * P;
        angle = flipSign (angle, re < 0.0f);
        return flipSign (angle, im < 0.0f);
    }
    return flipSign (angle, imNeg);
}
} // namespace

void cartesianToPolar (const float* re, const float* im, float* mag, float* phase, size_t count,
                       int32_t fast)
{
    if (fast == 0)
    {
        cartesianToPolarCareful (re, im, mag, phase, count);
        return;
    }
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        polarFour (re + i, im + i, mag + i, phase + i);
    for (; i < count; ++i)
        polarOne (re[i], im[i], mag + i, phase + i);
}

void cartesianToPolarCareful (const float* re, const float* im, float* mag, float* phase,
                              size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const float x = re[i], y = im[i];
        mag[i] = std::sqrt (y * y + x * x);
        phase[i] = carefulPhase (x, y);
    }
}

void polarToCartesian (const float* mag, const float* phase, float* re, float* im, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        alignas (16) float c[4], s[4];
        sinCosFour (phase + i, c, s);
        const __m128 m = _mm_loadu_ps (mag + i);
        _mm_storeu_ps (re + i, _mm_mul_ps (m, _mm_load_ps (c)));
        _mm_storeu_ps (im + i, _mm_mul_ps (m, _mm_load_ps (s)));
    }
    for (; i < count; ++i)
    {
        float c, s;
        sinCosOne (phase[i], &c, &s);
        re[i] = mag[i] * c;
        im[i] = mag[i] * s;
    }
}

void sinCosArray (const float* x, float* cosOut, float* sinOut, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        sinCosFour (x + i, cosOut + i, sinOut + i);
    for (; i < count; ++i)
        sinCosOne (x[i], cosOut + i, sinOut + i);
}

void interleaveComplex (const float* re, const float* im, float* out, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 r = _mm_loadu_ps (re + i), m = _mm_loadu_ps (im + i);
        _mm_storeu_ps (out + 2 * i, _mm_unpacklo_ps (r, m));
        _mm_storeu_ps (out + 2 * i + 4, _mm_unpackhi_ps (r, m));
    }
    for (; i < count; ++i)
    {
        out[2 * i] = re[i];
        out[2 * i + 1] = im[i];
    }
}

void deinterleaveComplex (const float* in, float* re, float* im, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 a = _mm_loadu_ps (in + 2 * i), b = _mm_loadu_ps (in + 2 * i + 4);
        _mm_storeu_ps (re + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (im + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
    }
    for (; i < count; ++i)
    {
        re[i] = in[2 * i];
        im[i] = in[2 * i + 1];
    }
}

} // namespace HV_ISA_NS
} // namespace hvfft
