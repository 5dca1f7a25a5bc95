#pragma once

// Vector helpers of the wide builds: one set of overloads for 4-float
// (128-bit) and 8-float (256-bit) registers, so a kernel is written once for
// both widths. Included only by sources compiled for a wide build, inside
// that build's namespace through namespace wide.

#include <immintrin.h>

#if defined(HV_ISA_SSE2)
#error "WideVector.h needs AVX2 and FMA"
#endif

namespace hvfft
{
namespace HV_ISA_NS
{
namespace wide
{
using V4 = __m128;
using V8 = __m256;

template <typename V>
V loadu (const float* p);
template <>
inline V4 loadu<V4> (const float* p)
{
    return _mm_loadu_ps (p);
}
template <>
inline V8 loadu<V8> (const float* p)
{
    return _mm256_loadu_ps (p);
}
template <typename V>
V set1 (float v);
template <>
inline V4 set1<V4> (float v)
{
    return _mm_set1_ps (v);
}
template <>
inline V8 set1<V8> (float v)
{
    return _mm256_set1_ps (v);
}

inline void storeu (float* p, V4 v) { _mm_storeu_ps (p, v); }
inline void storeu (float* p, V8 v) { _mm256_storeu_ps (p, v); }
inline V4 add (V4 a, V4 b) { return _mm_add_ps (a, b); }
inline V8 add (V8 a, V8 b) { return _mm256_add_ps (a, b); }
inline V4 sub (V4 a, V4 b) { return _mm_sub_ps (a, b); }
inline V8 sub (V8 a, V8 b) { return _mm256_sub_ps (a, b); }
inline V4 mul (V4 a, V4 b) { return _mm_mul_ps (a, b); }
inline V8 mul (V8 a, V8 b) { return _mm256_mul_ps (a, b); }
// a*b + c, a*b - c, c - a*b, each with one rounding.
inline V4 fmadd (V4 a, V4 b, V4 c) { return _mm_fmadd_ps (a, b, c); }
inline V8 fmadd (V8 a, V8 b, V8 c) { return _mm256_fmadd_ps (a, b, c); }
inline V4 fmsub (V4 a, V4 b, V4 c) { return _mm_fmsub_ps (a, b, c); }
inline V8 fmsub (V8 a, V8 b, V8 c) { return _mm256_fmsub_ps (a, b, c); }
inline V4 fnmadd (V4 a, V4 b, V4 c) { return _mm_fnmadd_ps (a, b, c); }
inline V8 fnmadd (V8 a, V8 b, V8 c) { return _mm256_fnmadd_ps (a, b, c); }
inline V4 neg (V4 a) { return _mm_xor_ps (a, _mm_set1_ps (-0.0f)); }
inline V8 neg (V8 a) { return _mm256_xor_ps (a, _mm256_set1_ps (-0.0f)); }
inline V4 reverse (V4 a) { return _mm_shuffle_ps (a, a, _MM_SHUFFLE (0, 1, 2, 3)); }
inline V8 reverse (V8 a)
{
    return _mm256_permutevar8x32_ps (a, _mm256_setr_epi32 (7, 6, 5, 4, 3, 2, 1, 0));
}
// Lane 0 replaced by +0 (the imaginary parts of DC and Nyquist).
inline V4 clearLane0 (V4 a) { return _mm_blend_ps (a, _mm_setzero_ps(), 1); }
inline V8 clearLane0 (V8 a) { return _mm256_blend_ps (a, _mm256_setzero_ps(), 1); }
inline float lane0 (V4 a) { return _mm_cvtss_f32 (a); }
inline float lane0 (V8 a) { return _mm256_cvtss_f32 (a); }

inline V4 div (V4 a, V4 b) { return _mm_div_ps (a, b); }
inline V8 div (V8 a, V8 b) { return _mm256_div_ps (a, b); }
inline V4 sqrt (V4 a) { return _mm_sqrt_ps (a); }
inline V8 sqrt (V8 a) { return _mm256_sqrt_ps (a); }
inline V4 bitAnd (V4 a, V4 b) { return _mm_and_ps (a, b); }
inline V8 bitAnd (V8 a, V8 b) { return _mm256_and_ps (a, b); }
inline V4 bitXor (V4 a, V4 b) { return _mm_xor_ps (a, b); }
inline V8 bitXor (V8 a, V8 b) { return _mm256_xor_ps (a, b); }
inline V4 abs (V4 a) { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a); }
inline V8 abs (V8 a) { return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a); }
inline V4 signOf (V4 a) { return _mm_and_ps (_mm_set1_ps (-0.0f), a); }
inline V8 signOf (V8 a) { return _mm256_and_ps (_mm256_set1_ps (-0.0f), a); }
// Ordered comparisons (false when either side is NaN), as all-ones masks.
template <int Op>
inline V4 cmp (V4 a, V4 b)
{
    return _mm_cmp_ps (a, b, Op);
}
template <int Op>
inline V8 cmp (V8 a, V8 b)
{
    return _mm256_cmp_ps (a, b, Op);
}
inline V4 lessThan (V4 a, V4 b) { return cmp<_CMP_LT_OQ> (a, b); }
inline V8 lessThan (V8 a, V8 b) { return cmp<_CMP_LT_OQ> (a, b); }
inline V4 greaterThan (V4 a, V4 b) { return cmp<_CMP_GT_OQ> (a, b); }
inline V8 greaterThan (V8 a, V8 b) { return cmp<_CMP_GT_OQ> (a, b); }
inline V4 equal (V4 a, V4 b) { return cmp<_CMP_EQ_OQ> (a, b); }
inline V8 equal (V8 a, V8 b) { return cmp<_CMP_EQ_OQ> (a, b); }
inline V4 isNan (V4 a) { return _mm_cmp_ps (a, a, _CMP_UNORD_Q); }
inline V8 isNan (V8 a) { return _mm256_cmp_ps (a, a, _CMP_UNORD_Q); }
// mask ? a : b, lane by lane; only the sign bit of each mask lane counts.
inline V4 select (V4 mask, V4 a, V4 b) { return _mm_blendv_ps (b, a, mask); }
inline V8 select (V8 mask, V8 a, V8 b) { return _mm256_blendv_ps (b, a, mask); }

// Integer lanes beside the float lanes.
inline __m128i roundToInt (V4 a) { return _mm_cvtps_epi32 (a); }
inline __m256i roundToInt (V8 a) { return _mm256_cvtps_epi32 (a); }
inline V4 toFloat (__m128i a) { return _mm_cvtepi32_ps (a); }
inline V8 toFloat (__m256i a) { return _mm256_cvtepi32_ps (a); }
// All ones where bit b of the integer lane is set.
inline V4 bitMask (__m128i a, int b)
{
    const __m128i m = _mm_set1_epi32 (1 << b);
    return _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_and_si128 (a, m), m));
}
inline V8 bitMask (__m256i a, int b)
{
    const __m256i m = _mm256_set1_epi32 (1 << b);
    return _mm256_castsi256_ps (_mm256_cmpeq_epi32 (_mm256_and_si256 (a, m), m));
}
inline __m128i plusOne (__m128i a) { return _mm_add_epi32 (a, _mm_set1_epi32 (1)); }
inline __m256i plusOne (__m256i a) { return _mm256_add_epi32 (a, _mm256_set1_epi32 (1)); }

} // namespace wide
} // namespace HV_ISA_NS
} // namespace hvfft
