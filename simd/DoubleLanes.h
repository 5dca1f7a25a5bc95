/*
 * Gives the SSE2, AVX with FMA and AVX-512 double intrinsics one set of static names, so code
 * templated on the lane count can be compiled for each width. The D types hold no data: values
 * travel as V, compares yield a Mask, and select or keepIf turns a mask back into values. D<1>
 * inherits from D<2> and hides what must touch a single double. The enclosing namespace is a
 * macro, so builds that define it differently keep separate symbols.
 */
#pragma once
// Double-precision lanes: D<2> (128-bit), D<4> (256-bit, wide builds), D<8>
// (512-bit, AVX-512 build) and D<1>, one double in the lowest lane with the
// scalar forms of D<2>'s instructions. The names and rules are those of the
// float lanes (FloatLanes.h).

#include "simd/SimdBuild.h"

#include <cstddef>
#include <cstdint>

namespace hvsimd
{
namespace HV_ISA_NS
{

// Declared without a body, so using a width that the current build does not provide fails at
// compile time.
template <int W>
struct D;

// A Mask here is an ordinary vector whose lanes are all ones for true and all zeros for false,
// which lets the bit operations work on masks too.
template <>
struct D<2>
{
    using V = __m128d;
    using Mask = __m128d;
    using Scalar = double;
    static constexpr int width = 2;

    static V set1 (double v) { return _mm_set1_pd (v); }
    static V setr (double a, double b) { return _mm_setr_pd (a, b); }
    static V zero() { return _mm_setzero_pd(); }
    // load and store need p aligned to 16 bytes and may fault otherwise; loadu and storeu take any
    // address.
    static V load (const double* p) { return _mm_load_pd (p); }
    static V loadu (const double* p) { return _mm_loadu_pd (p); }
    static void store (double* p, V v) { _mm_store_pd (p, v); }
    static void storeu (double* p, V v) { _mm_storeu_pd (p, v); }
    static double lane0 (V v) { return _mm_cvtsd_f64 (v); }
    // Copies the upper lane into the lower one, since only the lowest lane can be read out
    // directly.
    static double lane1 (V v) { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }

    static V add (V a, V b) { return _mm_add_pd (a, b); }
    static V sub (V a, V b) { return _mm_sub_pd (a, b); }
    static V mul (V a, V b) { return _mm_mul_pd (a, b); }
    static V div (V a, V b) { return _mm_div_pd (a, b); }
    static V sqrt (V a) { return _mm_sqrt_pd (a); }
    // min and max return the second operand when either one is NaN, so operand order matters: min
    // (NaN, 1) is 1, but min (1, NaN) is NaN. The wider types behave the same way.
    static V min (V a, V b) { return _mm_min_pd (a, b); }
    static V max (V a, V b) { return _mm_max_pd (a, b); }
#if HVSIMD_HAS_FMA
    // The four fused forms give a*b + c, a*b - c, -(a*b) + c and -(a*b) - c, each rounded once.
    // Without FMA they do not exist here, so a call fails to compile instead of silently rounding
    // twice.
    static V fmadd (V a, V b, V c)
    {
        return _mm_fmadd_pd (a, b, c);
    }
    static V fmsub (V a, V b, V c) { return _mm_fmsub_pd (a, b, c); }
    static V fnmadd (V a, V b, V c) { return _mm_fnmadd_pd (a, b, c); }
    static V fnmsub (V a, V b, V c) { return _mm_fnmsub_pd (a, b, c); }
#endif
    static V neg (V a)
    {
        // Flipping the sign bit also turns 0.0 into -0.0, which subtracting from zero would not
        // do.
        return _mm_xor_pd (a, _mm_set1_pd (-0.0));
    }
    static V abs (V a) { return _mm_andnot_pd (_mm_set1_pd (-0.0), a); }

    static V bitAnd (V a, V b) { return _mm_and_pd (a, b); }
    static V bitOr (V a, V b) { return _mm_or_pd (a, b); }
    static V bitXor (V a, V b) { return _mm_xor_pd (a, b); }

    // Compares with a NaN are false, except cmpneq and cmpunord, which are true. The opposite of
    // cmplt is therefore not cmpge once NaN can occur.
    static Mask cmplt (V a, V b) { return _mm_cmplt_pd (a, b); }
    static Mask cmple (V a, V b) { return _mm_cmple_pd (a, b); }
    static Mask cmpgt (V a, V b) { return _mm_cmpgt_pd (a, b); }
    static Mask cmpge (V a, V b) { return _mm_cmpge_pd (a, b); }
    static Mask cmpeq (V a, V b) { return _mm_cmpeq_pd (a, b); }
    static Mask cmpneq (V a, V b) { return _mm_cmpneq_pd (a, b); }
    static Mask cmpunord (V a, V b) { return _mm_cmpunord_pd (a, b); }
    static Mask maskAnd (Mask a, Mask b) { return _mm_and_pd (a, b); }
    static Mask maskOr (Mask a, Mask b) { return _mm_or_pd (a, b); }
    static V select (Mask m, V t, V f)
    {
#if HV_ISA_SSE2
        // This form mixes bit by bit, while the blend below looks only at each lane's sign bit.
        // They agree only for masks with whole lanes set or clear, as the compares produce.
        return _mm_or_pd (_mm_and_pd (m, t), _mm_andnot_pd (m, f));
#else
        return _mm_blendv_pd (f, t, m);
#endif
    }
    // Lanes whose mask is false become +0.0, which saves a select against zero.
    static V keepIf (Mask m, V v) { return _mm_and_pd (v, m); }

    // Lane l holds double(base + l); base + 1 below 2^31.
    static V iota (std::size_t base)
    {
        // The conversion reads only the two lowest integers, so the last two offsets are unused.
        // Base 6 gives 6.0 and 7.0.
        return _mm_cvtepi32_pd (_mm_add_epi32 (_mm_set1_epi32 (static_cast<int> (base)), _mm_setr_epi32 (0, 1, 0, 0)));
    }
};

// One double in the lowest lane; bit operations, compares and selections
// are D<2>'s.
template <>
struct D<1> : D<2>
{
    // These statics hide the inherited ones by name, so the type named in the call decides which
    // form runs. Inherited functions such as neg and iota still work on both lanes; only the
    // lowest one counts.
    static constexpr int width = 1;

    static V set1 (double v) { return _mm_set_sd (v); }
    // Both loads read exactly one double and need no 16-byte alignment, so the last element of an
    // array can be read without touching what follows. The upper lane becomes zero.
    static V load (const double* p) { return _mm_load_sd (p); }
    static V loadu (const double* p) { return _mm_load_sd (p); }
    static void store (double* p, V v) { _mm_store_sd (p, v); }
    static void storeu (double* p, V v) { _mm_store_sd (p, v); }

    // The scalar forms compute the lowest lane and pass a's upper lane through, so an unused lane
    // cannot raise a floating-point exception such as 0/0.
    static V add (V a, V b) { return _mm_add_sd (a, b); }
    static V sub (V a, V b) { return _mm_sub_sd (a, b); }
    static V mul (V a, V b) { return _mm_mul_sd (a, b); }
    static V div (V a, V b) { return _mm_div_sd (a, b); }
    // The first argument supplies the upper lane and the second the number whose root is taken,
    // hence a twice.
    static V sqrt (V a) { return _mm_sqrt_sd (a, a); }
    static V min (V a, V b) { return _mm_min_sd (a, b); }
    static V max (V a, V b) { return _mm_max_sd (a, b); }
#if HVSIMD_HAS_FMA
    static V fmadd (V a, V b, V c)
    {
        return _mm_fmadd_sd (a, b, c);
    }
    static V fmsub (V a, V b, V c) { return _mm_fmsub_sd (a, b, c); }
    static V fnmadd (V a, V b, V c) { return _mm_fnmadd_sd (a, b, c); }
    static V fnmsub (V a, V b, V c) { return _mm_fnmsub_sd (a, b, c); }
#endif
};

#if ! HV_ISA_SSE2
// Aligned loads and stores need 32 bytes here. The fused forms carry no guard, so a build with
// this type must have FMA enabled. There is no setr or lane1, so code shared between widths cannot
// use them.
template <>
struct D<4>
{
    using V = __m256d;
    using Mask = __m256d;
    using Scalar = double;
    static constexpr int width = 4;

    static V set1 (double v) { return _mm256_set1_pd (v); }
    static V zero() { return _mm256_setzero_pd(); }
    static V load (const double* p) { return _mm256_load_pd (p); }
    static V loadu (const double* p) { return _mm256_loadu_pd (p); }
    static void store (double* p, V v) { _mm256_store_pd (p, v); }
    static void storeu (double* p, V v) { _mm256_storeu_pd (p, v); }
    // Four floats widened, and narrowed back in the current rounding mode.
    static V fromFloats (__m128 f) { return _mm256_cvtps_pd (f); }
    // Widening is exact but narrowing is not: in the default rounding mode 1 + 2^-30 comes back as
    // 1, and values far beyond the float range become infinity.
    static __m128 toFloats (V v) { return _mm256_cvtpd_ps (v); }
    static double lane0 (V v) { return _mm256_cvtsd_f64 (v); }

    static V add (V a, V b) { return _mm256_add_pd (a, b); }
    static V sub (V a, V b) { return _mm256_sub_pd (a, b); }
    static V mul (V a, V b) { return _mm256_mul_pd (a, b); }
    static V div (V a, V b) { return _mm256_div_pd (a, b); }
    static V sqrt (V a) { return _mm256_sqrt_pd (a); }
    static V min (V a, V b) { return _mm256_min_pd (a, b); }
    static V max (V a, V b) { return _mm256_max_pd (a, b); }
    static V fmadd (V a, V b, V c) { return _mm256_fmadd_pd (a, b, c); }
    static V fmsub (V a, V b, V c) { return _mm256_fmsub_pd (a, b, c); }
    static V fnmadd (V a, V b, V c) { return _mm256_fnmadd_pd (a, b, c); }
    static V fnmsub (V a, V b, V c) { return _mm256_fnmsub_pd (a, b, c); }
    static V neg (V a) { return _mm256_xor_pd (a, _mm256_set1_pd (-0.0)); }
    static V abs (V a) { return _mm256_andnot_pd (_mm256_set1_pd (-0.0), a); }

    static V bitAnd (V a, V b) { return _mm256_and_pd (a, b); }
    static V bitOr (V a, V b) { return _mm256_or_pd (a, b); }
    static V bitXor (V a, V b) { return _mm256_xor_pd (a, b); }

    // The quiet predicates give the same truth values as D<2>'s compares, but a quiet NaN raises
    // no invalid-operation flag, which the SSE2 less-than and greater-than forms do.
    static Mask cmplt (V a, V b) { return _mm256_cmp_pd (a, b, _CMP_LT_OQ); }
    static Mask cmple (V a, V b) { return _mm256_cmp_pd (a, b, _CMP_LE_OQ); }
    static Mask cmpgt (V a, V b) { return _mm256_cmp_pd (a, b, _CMP_GT_OQ); }
    static Mask cmpge (V a, V b) { return _mm256_cmp_pd (a, b, _CMP_GE_OQ); }
    static Mask cmpeq (V a, V b) { return _mm256_cmp_pd (a, b, _CMP_EQ_OQ); }
    // The unordered predicate makes NaN unequal to everything, itself included, as in D<2>.
    static Mask cmpneq (V a, V b) { return _mm256_cmp_pd (a, b, _CMP_NEQ_UQ); }
    static Mask cmpunord (V a, V b) { return _mm256_cmp_pd (a, b, _CMP_UNORD_Q); }
    static Mask maskAnd (Mask a, Mask b) { return _mm256_and_pd (a, b); }
    static Mask maskOr (Mask a, Mask b) { return _mm256_or_pd (a, b); }
    // The blend takes its second operand where the mask is set, so f comes before t.
    static V select (Mask m, V t, V f) { return _mm256_blendv_pd (f, t, m); }
    static V keepIf (Mask m, V v) { return _mm256_and_pd (v, m); }

    static V iota (std::size_t base)
    {
        // Four 32-bit integers fill a 128-bit register and widen to four doubles: base 8 gives 8.0
        // to 11.0. base + 3 must stay below 2^31.
        return _mm256_cvtepi32_pd (_mm_add_epi32 (_mm_set1_epi32 (static_cast<int> (base)), _mm_setr_epi32 (0, 1, 2, 3)));
    }
};
#endif

#if HV_ISA_AVX512
// A Mask is an 8-bit integer here, one bit per lane with lane 0 lowest, not a vector. Code shared
// between widths must therefore combine masks with maskAnd and maskOr, never bitAnd or bitOr.
// Aligned loads and stores need 64 bytes.
template <>
struct D<8>
{
    using V = __m512d;
    using Mask = __mmask8;
    using Scalar = double;
    static constexpr int width = 8;

    static V set1 (double v) { return _mm512_set1_pd (v); }
    static V zero() { return _mm512_setzero_pd(); }
    static V load (const double* p) { return _mm512_load_pd (p); }
    static V loadu (const double* p) { return _mm512_loadu_pd (p); }
    static void store (double* p, V v) { _mm512_store_pd (p, v); }
    static void storeu (double* p, V v) { _mm512_storeu_pd (p, v); }
    // Eight floats widened, and narrowed back in the current rounding mode.
    static V fromFloats (__m256 f) { return _mm512_cvtps_pd (f); }
    static __m256 toFloats (V v) { return _mm512_cvtpd_ps (v); }
    static double lane0 (V v) { return _mm512_cvtsd_f64 (v); }

    static V add (V a, V b) { return _mm512_add_pd (a, b); }
    static V sub (V a, V b) { return _mm512_sub_pd (a, b); }
    static V mul (V a, V b) { return _mm512_mul_pd (a, b); }
    static V div (V a, V b) { return _mm512_div_pd (a, b); }
    static V sqrt (V a) { return _mm512_sqrt_pd (a); }
    static V min (V a, V b) { return _mm512_min_pd (a, b); }
    static V max (V a, V b) { return _mm512_max_pd (a, b); }
    static V fmadd (V a, V b, V c) { return _mm512_fmadd_pd (a, b, c); }
    static V fmsub (V a, V b, V c) { return _mm512_fmsub_pd (a, b, c); }
    static V fnmadd (V a, V b, V c) { return _mm512_fnmadd_pd (a, b, c); }
    static V fnmsub (V a, V b, V c) { return _mm512_fnmsub_pd (a, b, c); }
    // The 512-bit floating-point bit operations belong to AVX-512 DQ, so the foundation set alone
    // is not enough to compile this type.
    static V neg (V a) { return _mm512_xor_pd (a, _mm512_set1_pd (-0.0)); }
    static V abs (V a) { return _mm512_abs_pd (a); }

    static V bitAnd (V a, V b) { return _mm512_and_pd (a, b); }
    static V bitOr (V a, V b) { return _mm512_or_pd (a, b); }
    static V bitXor (V a, V b) { return _mm512_xor_pd (a, b); }

    static Mask cmplt (V a, V b) { return _mm512_cmp_pd_mask (a, b, _CMP_LT_OQ); }
    static Mask cmple (V a, V b) { return _mm512_cmp_pd_mask (a, b, _CMP_LE_OQ); }
    static Mask cmpgt (V a, V b) { return _mm512_cmp_pd_mask (a, b, _CMP_GT_OQ); }
    static Mask cmpge (V a, V b) { return _mm512_cmp_pd_mask (a, b, _CMP_GE_OQ); }
    static Mask cmpeq (V a, V b) { return _mm512_cmp_pd_mask (a, b, _CMP_EQ_OQ); }
    static Mask cmpneq (V a, V b) { return _mm512_cmp_pd_mask (a, b, _CMP_NEQ_UQ); }
    static Mask cmpunord (V a, V b) { return _mm512_cmp_pd_mask (a, b, _CMP_UNORD_Q); }
    // The operands are promoted to int, so the result is cast back to eight bits.
    static Mask maskAnd (Mask a, Mask b) { return static_cast<Mask> (a & b); }
    static Mask maskOr (Mask a, Mask b) { return static_cast<Mask> (a | b); }
    static V select (Mask m, V t, V f) { return _mm512_mask_blend_pd (m, f, t); }
    // Lanes with a clear bit become zero: mask 0b101 keeps lanes 0 and 2.
    static V keepIf (Mask m, V v) { return _mm512_maskz_mov_pd (m, v); }

    static V iota (std::size_t base)
    {
        // The additions are made on 32-bit integers before widening, so base + 7 must stay below
        // 2^31.
        return _mm512_cvtepi32_pd (
            _mm256_add_epi32 (_mm256_set1_epi32 (static_cast<int> (base)), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)));
    }
};
#endif

} // namespace HV_ISA_NS
} // namespace hvsimd
