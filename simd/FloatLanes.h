#pragma once
// Single-precision lanes: F<4> (128-bit), F<8> (256-bit, wide builds), F<16>
// (512-bit, AVX-512 build) and F<1>, one float in the lowest lane of a
// 128-bit register computed with the scalar forms of the same instructions,
// so that the tail of a loop rounds exactly as its vector steps do.
//
// Every width has the same names:
// - V the register, Mask what a compare gives (all-ones lanes in a V, or a
//   mask register in F<16>), I the 32-bit integer register of the same width.
// - load/store need alignment to the register width, loadu/storeu none.
// - set1 broadcasts a value; setr (F<4>) sets the lanes in memory order;
//   join, lowHalf and highHalf (F<8>, join in F<16>) put two halves together
//   and take them apart.
// - fmadd = a·b + c, fmsub = a·b − c, fnmadd = −(a·b) + c, fnmsub = −(a·b) − c,
//   each rounded once (wide builds only).
// - min and max are the processor's: min(a, b) is a when a < b, else b, so an
//   unordered or equal pair gives b.
// - neg flips the sign bit, abs clears it, signOf keeps only it.
// - Compares are ordered (false when either side is NaN) except cmpneq and
//   cmpunord; select(mask, t, f) takes t where the mask is set, keepIf (mask,
//   v) is v there and +0 elsewhere, maskAnd and maskOr combine two masks;
//   selectBySign (s, t, f) (wide builds) takes t where s has its sign bit.
// - interleave(a, b) gives the pairs (a0, b0, a1, b1, ...) in two registers,
//   deinterleave the reverse; reverse turns the lane order round; transpose
//   turns `width` rows of `width` lanes into columns, in place; clearLane0
//   sets lane 0 to +0.
// - The integer side (I): bits/fromBits reinterpret, toInt rounds to nearest
//   (ties to even), truncToInt truncates, toFloat converts back; bitSet (i, b)
//   is the mask of the lanes whose bit b is set; iota (n) holds n, n + 1, ...

#include "simd/SimdBuild.h"

#include <cstddef>
#include <cstdint>

namespace hvsimd
{
namespace HV_ISA_NS
{

template <int W>
struct F;

template <>
struct F<4>
{
    using V = __m128;
    using Mask = __m128;
    using I = __m128i;
    using Scalar = float;
    static constexpr int width = 4;

    static V set1 (float v) { return _mm_set1_ps (v); }
    static V setr (float a, float b, float c, float d) { return _mm_setr_ps (a, b, c, d); }
    static V zero() { return _mm_setzero_ps(); }
    static V load (const float* p) { return _mm_load_ps (p); }
    static V loadu (const float* p) { return _mm_loadu_ps (p); }
    static void store (float* p, V v) { _mm_store_ps (p, v); }
    static void storeu (float* p, V v) { _mm_storeu_ps (p, v); }
    static float lane0 (V v) { return _mm_cvtss_f32 (v); }

    static V add (V a, V b) { return _mm_add_ps (a, b); }
    static V sub (V a, V b) { return _mm_sub_ps (a, b); }
    static V mul (V a, V b) { return _mm_mul_ps (a, b); }
    static V div (V a, V b) { return _mm_div_ps (a, b); }
    static V sqrt (V a) { return _mm_sqrt_ps (a); }
    static V min (V a, V b) { return _mm_min_ps (a, b); }
    static V max (V a, V b) { return _mm_max_ps (a, b); }
#if HVSIMD_HAS_FMA
    static V fmadd (V a, V b, V c)
    {
        return _mm_fmadd_ps (a, b, c);
    }
    static V fmsub (V a, V b, V c) { return _mm_fmsub_ps (a, b, c); }
    static V fnmadd (V a, V b, V c) { return _mm_fnmadd_ps (a, b, c); }
    static V fnmsub (V a, V b, V c) { return _mm_fnmsub_ps (a, b, c); }
#endif
    // Sign flipped, cleared, or alone (the other bits cleared).
    static V neg (V a) { return _mm_xor_ps (a, _mm_set1_ps (-0.0f)); }
    static V abs (V a) { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a); }
    static V signOf (V a) { return _mm_and_ps (_mm_set1_ps (-0.0f), a); }

    static V bitAnd (V a, V b) { return _mm_and_ps (a, b); }
    static V bitAndNot (V a, V b) { return _mm_andnot_ps (a, b); } // ~a & b
    static V bitOr (V a, V b) { return _mm_or_ps (a, b); }
    static V bitXor (V a, V b) { return _mm_xor_ps (a, b); }

    static Mask cmplt (V a, V b) { return _mm_cmplt_ps (a, b); }
    static Mask cmple (V a, V b) { return _mm_cmple_ps (a, b); }
    static Mask cmpgt (V a, V b) { return _mm_cmpgt_ps (a, b); }
    static Mask cmpge (V a, V b) { return _mm_cmpge_ps (a, b); }
    static Mask cmpeq (V a, V b) { return _mm_cmpeq_ps (a, b); }
    static Mask cmpneq (V a, V b) { return _mm_cmpneq_ps (a, b); }
    static Mask cmpunord (V a, V b) { return _mm_cmpunord_ps (a, b); }
    static Mask maskAnd (Mask a, Mask b) { return _mm_and_ps (a, b); }
    static Mask maskOr (Mask a, Mask b) { return _mm_or_ps (a, b); }
    static V select (Mask m, V t, V f)
    {
#if HV_ISA_SSE2
        return _mm_or_ps (_mm_and_ps (m, t), _mm_andnot_ps (m, f));
#else
        return _mm_blendv_ps (f, t, m);
#endif
    }
    // v where the mask is set, +0 elsewhere.
    static V keepIf (Mask m, V v) { return _mm_and_ps (v, m); }
#if ! HV_ISA_SSE2
    // t where the sign bit of s is set, f elsewhere.
    static V selectBySign (V s, V t, V f) { return _mm_blendv_ps (f, t, s); }
#endif

    static V reverse (V a)
    {
        return _mm_shuffle_ps (a, a, _MM_SHUFFLE (0, 1, 2, 3));
    }
    // Lane 0 replaced by +0.
    static V clearLane0 (V a) { return _mm_move_ss (a, _mm_setzero_ps()); }
    static void interleave (V a, V b, V& lo, V& hi)
    {
        lo = _mm_unpacklo_ps (a, b);
        hi = _mm_unpackhi_ps (a, b);
    }
    static void deinterleave (V lo, V hi, V& even, V& odd)
    {
        even = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0));
        odd = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1));
    }
    static void transpose (V* rows) { _MM_TRANSPOSE4_PS (rows[0], rows[1], rows[2], rows[3]); }

    static I bits (V v) { return _mm_castps_si128 (v); }
    static V fromBits (I i) { return _mm_castsi128_ps (i); }
    static I set1Int (std::int32_t v) { return _mm_set1_epi32 (v); }
    static I addInt (I a, I b) { return _mm_add_epi32 (a, b); }
    static I andInt (I a, I b) { return _mm_and_si128 (a, b); }
    static I orInt (I a, I b) { return _mm_or_si128 (a, b); }
    static I shiftLeft (I a, int n) { return _mm_slli_epi32 (a, n); }
    static I shiftRight (I a, int n) { return _mm_srli_epi32 (a, n); } // logical
    // Float to integer, rounded to nearest (ties to even) or truncated, and back.
    static I toInt (V a) { return _mm_cvtps_epi32 (a); }
    static I truncToInt (V a) { return _mm_cvttps_epi32 (a); }
    static V toFloat (I a) { return _mm_cvtepi32_ps (a); }
    // Set where bit b of the integer lane is set.
    static Mask bitSet (I a, int b)
    {
        const I m = _mm_set1_epi32 (1 << b);
        return _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_and_si128 (a, m), m));
    }
    // Lane l holds float(base + l); base + 3 below 2^31.
    static V iota (std::size_t base)
    {
        return _mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (static_cast<int> (base)), _mm_setr_epi32 (0, 1, 2, 3)));
    }
};

// One float in the lowest lane, with the scalar forms of F<4>'s
// instructions; the lanes above it carry no meaning. Bit operations,
// compares and selections are F<4>'s.
template <>
struct F<1> : F<4>
{
    static constexpr int width = 1;

    static V set1 (float v) { return _mm_set_ss (v); }
    static V load (const float* p) { return _mm_load_ss (p); }
    static V loadu (const float* p) { return _mm_load_ss (p); }
    static void store (float* p, V v) { _mm_store_ss (p, v); }
    static void storeu (float* p, V v) { _mm_store_ss (p, v); }

    static V add (V a, V b) { return _mm_add_ss (a, b); }
    static V sub (V a, V b) { return _mm_sub_ss (a, b); }
    static V mul (V a, V b) { return _mm_mul_ss (a, b); }
    static V div (V a, V b) { return _mm_div_ss (a, b); }
    static V sqrt (V a) { return _mm_sqrt_ss (a); }
    static V min (V a, V b) { return _mm_min_ss (a, b); }
    static V max (V a, V b) { return _mm_max_ss (a, b); }
#if HVSIMD_HAS_FMA
    static V fmadd (V a, V b, V c)
    {
        return _mm_fmadd_ss (a, b, c);
    }
    static V fmsub (V a, V b, V c) { return _mm_fmsub_ss (a, b, c); }
    static V fnmadd (V a, V b, V c) { return _mm_fnmadd_ss (a, b, c); }
    static V fnmsub (V a, V b, V c) { return _mm_fnmsub_ss (a, b, c); }
#endif
};

#if ! HV_ISA_SSE2
template <>
struct F<8>
{
    using V = __m256;
    using Mask = __m256;
    using I = __m256i;
    using Scalar = float;
    static constexpr int width = 8;

    static V set1 (float v) { return _mm256_set1_ps (v); }
    static V zero() { return _mm256_setzero_ps(); }
    static V load (const float* p) { return _mm256_load_ps (p); }
    static V loadu (const float* p) { return _mm256_loadu_ps (p); }
    static void store (float* p, V v) { _mm256_store_ps (p, v); }
    static void storeu (float* p, V v) { _mm256_storeu_ps (p, v); }
    static float lane0 (V v) { return _mm256_cvtss_f32 (v); }
    // Two 4-lane halves joined (lo in lanes 0-3), and split again.
    static V join (__m128 lo, __m128 hi) { return _mm256_set_m128 (hi, lo); }
    static __m128 lowHalf (V v) { return _mm256_castps256_ps128 (v); }
    static __m128 highHalf (V v) { return _mm256_extractf128_ps (v, 1); }

    static V add (V a, V b) { return _mm256_add_ps (a, b); }
    static V sub (V a, V b) { return _mm256_sub_ps (a, b); }
    static V mul (V a, V b) { return _mm256_mul_ps (a, b); }
    static V div (V a, V b) { return _mm256_div_ps (a, b); }
    static V sqrt (V a) { return _mm256_sqrt_ps (a); }
    static V min (V a, V b) { return _mm256_min_ps (a, b); }
    static V max (V a, V b) { return _mm256_max_ps (a, b); }
    static V fmadd (V a, V b, V c) { return _mm256_fmadd_ps (a, b, c); }
    static V fmsub (V a, V b, V c) { return _mm256_fmsub_ps (a, b, c); }
    static V fnmadd (V a, V b, V c) { return _mm256_fnmadd_ps (a, b, c); }
    static V fnmsub (V a, V b, V c) { return _mm256_fnmsub_ps (a, b, c); }
    static V neg (V a) { return _mm256_xor_ps (a, _mm256_set1_ps (-0.0f)); }
    static V abs (V a) { return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a); }
    static V signOf (V a) { return _mm256_and_ps (_mm256_set1_ps (-0.0f), a); }

    static V bitAnd (V a, V b) { return _mm256_and_ps (a, b); }
    static V bitAndNot (V a, V b) { return _mm256_andnot_ps (a, b); }
    static V bitOr (V a, V b) { return _mm256_or_ps (a, b); }
    static V bitXor (V a, V b) { return _mm256_xor_ps (a, b); }

    static Mask cmplt (V a, V b) { return _mm256_cmp_ps (a, b, _CMP_LT_OQ); }
    static Mask cmple (V a, V b) { return _mm256_cmp_ps (a, b, _CMP_LE_OQ); }
    static Mask cmpgt (V a, V b) { return _mm256_cmp_ps (a, b, _CMP_GT_OQ); }
    static Mask cmpge (V a, V b) { return _mm256_cmp_ps (a, b, _CMP_GE_OQ); }
    static Mask cmpeq (V a, V b) { return _mm256_cmp_ps (a, b, _CMP_EQ_OQ); }
    static Mask cmpneq (V a, V b) { return _mm256_cmp_ps (a, b, _CMP_NEQ_UQ); }
    static Mask cmpunord (V a, V b) { return _mm256_cmp_ps (a, b, _CMP_UNORD_Q); }
    static Mask maskAnd (Mask a, Mask b) { return _mm256_and_ps (a, b); }
    static Mask maskOr (Mask a, Mask b) { return _mm256_or_ps (a, b); }
    static V select (Mask m, V t, V f) { return _mm256_blendv_ps (f, t, m); }
    static V keepIf (Mask m, V v) { return _mm256_and_ps (v, m); }
    static V selectBySign (V s, V t, V f) { return _mm256_blendv_ps (f, t, s); }

    static V reverse (V a) { return _mm256_permutevar8x32_ps (a, _mm256_setr_epi32 (7, 6, 5, 4, 3, 2, 1, 0)); }
    static V clearLane0 (V a) { return _mm256_blend_ps (a, _mm256_setzero_ps(), 1); }
    static void interleave (V a, V b, V& lo, V& hi)
    {
#if HV_ISA_AVX512
        lo = _mm256_permutex2var_ps (a, _mm256_setr_epi32 (0, 8, 1, 9, 2, 10, 3, 11), b);
        hi = _mm256_permutex2var_ps (a, _mm256_setr_epi32 (4, 12, 5, 13, 6, 14, 7, 15), b);
#else
        const V l = _mm256_unpacklo_ps (a, b), h = _mm256_unpackhi_ps (a, b);
        lo = _mm256_permute2f128_ps (l, h, 0x20);
        hi = _mm256_permute2f128_ps (l, h, 0x31);
#endif
    }
    static void deinterleave (V lo, V hi, V& even, V& odd)
    {
#if HV_ISA_AVX512
        even = _mm256_permutex2var_ps (lo, _mm256_setr_epi32 (0, 2, 4, 6, 8, 10, 12, 14), hi);
        odd = _mm256_permutex2var_ps (lo, _mm256_setr_epi32 (1, 3, 5, 7, 9, 11, 13, 15), hi);
#else
        // The shuffles leave the lanes as 0 1 4 5 | 2 3 6 7; the 64-bit pairs
        // are then put in order.
        const V e = _mm256_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0));
        const V o = _mm256_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1));
        even = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (e), 0xD8));
        odd = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (o), 0xD8));
#endif
    }
    // The 8 x 8 transpose's in-lane steps (pairs, then quads): row i is then
    // the low halves of u[i] and u[4 + i], row 4 + i their high halves.
    // Always inlined: called out of line the rows go through memory.
    __attribute__ ((always_inline)) static void transposeWithinHalves (const V* r, V* u)
    {
        V t[8];
        for (int i = 0; i < 4; ++i)
        {
            t[2 * i] = _mm256_unpacklo_ps (r[2 * i], r[2 * i + 1]);
            t[2 * i + 1] = _mm256_unpackhi_ps (r[2 * i], r[2 * i + 1]);
        }
        for (int i = 0; i < 2; ++i)
        {
            u[4 * i] = _mm256_shuffle_ps (t[4 * i], t[4 * i + 2], _MM_SHUFFLE (1, 0, 1, 0));
            u[4 * i + 1] = _mm256_shuffle_ps (t[4 * i], t[4 * i + 2], _MM_SHUFFLE (3, 2, 3, 2));
            u[4 * i + 2] = _mm256_shuffle_ps (t[4 * i + 1], t[4 * i + 3], _MM_SHUFFLE (1, 0, 1, 0));
            u[4 * i + 3] = _mm256_shuffle_ps (t[4 * i + 1], t[4 * i + 3], _MM_SHUFFLE (3, 2, 3, 2));
        }
    }
    // Pairs, quads, then 128-bit halves.
    __attribute__ ((always_inline)) static void transpose (V* r)
    {
        V u[8];
        transposeWithinHalves (r, u);
        for (int i = 0; i < 4; ++i)
        {
            r[i] = _mm256_permute2f128_ps (u[i], u[4 + i], 0x20);
            r[4 + i] = _mm256_permute2f128_ps (u[i], u[4 + i], 0x31);
        }
    }

    static I bits (V v) { return _mm256_castps_si256 (v); }
    static V fromBits (I i) { return _mm256_castsi256_ps (i); }
    static I set1Int (std::int32_t v) { return _mm256_set1_epi32 (v); }
    static I addInt (I a, I b) { return _mm256_add_epi32 (a, b); }
    static I andInt (I a, I b) { return _mm256_and_si256 (a, b); }
    static I orInt (I a, I b) { return _mm256_or_si256 (a, b); }
    static I shiftLeft (I a, int n) { return _mm256_slli_epi32 (a, n); }
    static I shiftRight (I a, int n) { return _mm256_srli_epi32 (a, n); }
    static I toInt (V a) { return _mm256_cvtps_epi32 (a); }
    static I truncToInt (V a) { return _mm256_cvttps_epi32 (a); }
    static V toFloat (I a) { return _mm256_cvtepi32_ps (a); }
    static Mask bitSet (I a, int b)
    {
        const I m = _mm256_set1_epi32 (1 << b);
        return _mm256_castsi256_ps (_mm256_cmpeq_epi32 (_mm256_and_si256 (a, m), m));
    }
    static V iota (std::size_t base)
    {
        return _mm256_cvtepi32_ps (
            _mm256_add_epi32 (_mm256_set1_epi32 (static_cast<int> (base)), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)));
    }
};
#endif

#if HV_ISA_AVX512
template <>
struct F<16>
{
    using V = __m512;
    using Mask = __mmask16;
    using I = __m512i;
    using Scalar = float;
    static constexpr int width = 16;

    static V set1 (float v) { return _mm512_set1_ps (v); }
    static V zero() { return _mm512_setzero_ps(); }
    static V load (const float* p) { return _mm512_load_ps (p); }
    static V loadu (const float* p) { return _mm512_loadu_ps (p); }
    static void store (float* p, V v) { _mm512_store_ps (p, v); }
    static void storeu (float* p, V v) { _mm512_storeu_ps (p, v); }
    static float lane0 (V v) { return _mm512_cvtss_f32 (v); }
    static V join (__m256 lo, __m256 hi) { return _mm512_insertf32x8 (_mm512_insertf32x8 (_mm512_setzero_ps(), lo, 0), hi, 1); }

    static V add (V a, V b) { return _mm512_add_ps (a, b); }
    static V sub (V a, V b) { return _mm512_sub_ps (a, b); }
    static V mul (V a, V b) { return _mm512_mul_ps (a, b); }
    static V div (V a, V b) { return _mm512_div_ps (a, b); }
    static V sqrt (V a) { return _mm512_sqrt_ps (a); }
    static V min (V a, V b) { return _mm512_min_ps (a, b); }
    static V max (V a, V b) { return _mm512_max_ps (a, b); }
    static V fmadd (V a, V b, V c) { return _mm512_fmadd_ps (a, b, c); }
    static V fmsub (V a, V b, V c) { return _mm512_fmsub_ps (a, b, c); }
    static V fnmadd (V a, V b, V c) { return _mm512_fnmadd_ps (a, b, c); }
    static V fnmsub (V a, V b, V c) { return _mm512_fnmsub_ps (a, b, c); }
    static V neg (V a) { return _mm512_xor_ps (a, _mm512_set1_ps (-0.0f)); }
    static V abs (V a) { return _mm512_castsi512_ps (_mm512_and_si512 (_mm512_castps_si512 (a), _mm512_set1_epi32 (0x7fffffff))); }
    static V signOf (V a) { return _mm512_and_ps (_mm512_set1_ps (-0.0f), a); }

    static V bitAnd (V a, V b) { return _mm512_and_ps (a, b); }
    static V bitAndNot (V a, V b) { return _mm512_andnot_ps (a, b); }
    static V bitOr (V a, V b) { return _mm512_or_ps (a, b); }
    static V bitXor (V a, V b) { return _mm512_xor_ps (a, b); }

    static Mask cmplt (V a, V b) { return _mm512_cmp_ps_mask (a, b, _CMP_LT_OQ); }
    static Mask cmple (V a, V b) { return _mm512_cmp_ps_mask (a, b, _CMP_LE_OQ); }
    static Mask cmpgt (V a, V b) { return _mm512_cmp_ps_mask (a, b, _CMP_GT_OQ); }
    static Mask cmpge (V a, V b) { return _mm512_cmp_ps_mask (a, b, _CMP_GE_OQ); }
    static Mask cmpeq (V a, V b) { return _mm512_cmp_ps_mask (a, b, _CMP_EQ_OQ); }
    static Mask cmpneq (V a, V b) { return _mm512_cmp_ps_mask (a, b, _CMP_NEQ_UQ); }
    static Mask cmpunord (V a, V b) { return _mm512_cmp_ps_mask (a, b, _CMP_UNORD_Q); }
    static Mask maskAnd (Mask a, Mask b) { return static_cast<Mask> (a & b); }
    static Mask maskOr (Mask a, Mask b) { return static_cast<Mask> (a | b); }
    static V select (Mask m, V t, V f) { return _mm512_mask_blend_ps (m, f, t); }
    static V keepIf (Mask m, V v) { return _mm512_maskz_mov_ps (m, v); }
    static V selectBySign (V s, V t, V f) { return _mm512_mask_blend_ps (_mm512_movepi32_mask (_mm512_castps_si512 (s)), f, t); }

    // The masked forms with every lane set keep g++ 12 from warning about the
    // unmasked forms' undefined pass-through operand.
    static V reverse (V a)
    {
        const I index = _mm512_setr_epi32 (15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        return _mm512_mask_permutexvar_ps (a, Mask (0xFFFF), index, a);
    }
    static V clearLane0 (V a) { return _mm512_maskz_mov_ps (Mask (0xFFFE), a); }
    static void interleave (V a, V b, V& lo, V& hi)
    {
        const I l = _mm512_setr_epi32 (0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        const I h = _mm512_setr_epi32 (8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        lo = _mm512_permutex2var_ps (a, l, b);
        hi = _mm512_permutex2var_ps (a, h, b);
    }
    static void deinterleave (V lo, V hi, V& even, V& odd)
    {
        const I e = _mm512_setr_epi32 (0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const I o = _mm512_setr_epi32 (1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        even = _mm512_permutex2var_ps (lo, e, hi);
        odd = _mm512_permutex2var_ps (lo, o, hi);
    }
    // Pairs, quads, 128-bit blocks, then 256-bit halves.
    static void transpose (V* r)
    {
        V t[16];
        for (int i = 0; i < 8; ++i)
        {
            t[2 * i] = _mm512_unpacklo_ps (r[2 * i], r[2 * i + 1]);
            t[2 * i + 1] = _mm512_unpackhi_ps (r[2 * i], r[2 * i + 1]);
        }
        for (int i = 0; i < 4; ++i)
        {
            r[4 * i] = _mm512_shuffle_ps (t[4 * i], t[4 * i + 2], _MM_SHUFFLE (1, 0, 1, 0));
            r[4 * i + 1] = _mm512_shuffle_ps (t[4 * i], t[4 * i + 2], _MM_SHUFFLE (3, 2, 3, 2));
            r[4 * i + 2] = _mm512_shuffle_ps (t[4 * i + 1], t[4 * i + 3], _MM_SHUFFLE (1, 0, 1, 0));
            r[4 * i + 3] = _mm512_shuffle_ps (t[4 * i + 1], t[4 * i + 3], _MM_SHUFFLE (3, 2, 3, 2));
        }
        for (int h = 0; h < 2; ++h)
            for (int i = 0; i < 4; ++i)
            {
                t[8 * h + i] = _mm512_shuffle_f32x4 (r[8 * h + i], r[8 * h + 4 + i], _MM_SHUFFLE (2, 0, 2, 0));
                t[8 * h + 4 + i] = _mm512_shuffle_f32x4 (r[8 * h + i], r[8 * h + 4 + i], _MM_SHUFFLE (3, 1, 3, 1));
            }
        for (int i = 0; i < 8; ++i)
        {
            r[i] = _mm512_shuffle_f32x4 (t[i], t[8 + i], _MM_SHUFFLE (2, 0, 2, 0));
            r[8 + i] = _mm512_shuffle_f32x4 (t[i], t[8 + i], _MM_SHUFFLE (3, 1, 3, 1));
        }
    }

    static I bits (V v) { return _mm512_castps_si512 (v); }
    static V fromBits (I i) { return _mm512_castsi512_ps (i); }
    static I set1Int (std::int32_t v) { return _mm512_set1_epi32 (v); }
    static I addInt (I a, I b) { return _mm512_add_epi32 (a, b); }
    static I andInt (I a, I b) { return _mm512_and_si512 (a, b); }
    static I orInt (I a, I b) { return _mm512_or_si512 (a, b); }
    static I shiftLeft (I a, int n) { return _mm512_slli_epi32 (a, static_cast<unsigned> (n)); }
    static I shiftRight (I a, int n) { return _mm512_srli_epi32 (a, static_cast<unsigned> (n)); }
    static I toInt (V a) { return _mm512_cvtps_epi32 (a); }
    static I truncToInt (V a) { return _mm512_cvttps_epi32 (a); }
    static V toFloat (I a) { return _mm512_cvtepi32_ps (a); }
    static Mask bitSet (I a, int b) { return _mm512_test_epi32_mask (a, _mm512_set1_epi32 (1 << b)); }
    static V iota (std::size_t base)
    {
        return _mm512_cvtepi32_ps (_mm512_add_epi32 (_mm512_set1_epi32 (static_cast<int> (base)),
                                                     _mm512_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
    }
};
#endif

} // namespace HV_ISA_NS
} // namespace hvsimd
