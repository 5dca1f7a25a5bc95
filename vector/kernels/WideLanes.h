/*
 * Gives kernels one set of names for float and double SIMD arithmetic, plus a driver that walks an
 * array from wide steps down to single elements. forEachStage hands its callable a Width tag and a
 * start index; the callable picks F or D of that width, loads from the index, computes and stores.
 * The lane types hold no state: their operations are static and values travel in the registers V
 * and I. Everything sits in a namespace named by the HV_ISA_NS macro, so builds that define it
 * differently can be linked together without their inline definitions colliding.
 */
#pragma once
// Vector lanes of the wide builds (AVX2 with FMA, AVX-512): one type per
// width with the same operation names, so a kernel is written once and run
// at every loop stage. Width 1 uses the scalar forms of the instructions in
// the lowest lane, so a tail element sees the same operations as a vector
// lane. fmadd(a, b, c) = a·b + c, fmsub = a·b − c, fnmadd = −(a·b) + c,
// fnmsub = −(a·b) − c, each rounded once. min and max are the processor's:
// min(a, b) is a when a < b, else b (so a NaN in a gives b).

#ifndef HV_ISA_NS
#error "compile this build's sources through hvk_add_isa_objects"
#endif
#if HV_ISA_SSE2
#error "wide lanes belong to the AVX2 and AVX-512 builds"
#endif

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace hvvl
{
namespace HV_ISA_NS
{
namespace wide
{

// Carries the step width in a type instead of a run-time value. A generic callable can read it as
// decltype(w)::value and use it as a template argument for F or D.
template <int W>
using Width = std::integral_constant<int, W>;

#if HV_ISA_AVX512
// The widest registers hold 512 bits here and 256 bits in the other branch, hence half as many
// doubles as floats. F<16> and D<8> are declared under the same condition, so these constants
// always name a width that has a lane type.
constexpr int kFloatWidth = 16;
constexpr int kDoubleWidth = 8;
#else
constexpr int kFloatWidth = 8;
constexpr int kDoubleWidth = 4;
#endif

// The loop stages of an element-wise kernel: full-width steps, then at most
// one step of each narrower width down to 4, then single elements.
// fn(Width<w>{}, index) handles elements index .. index + w − 1.
template <int Full, typename Fn>
inline void forEachStage (std::size_t n, Fn&& fn)
{
    // Holds the number of elements already handled. The stages share it, so they cover 0 to n − 1
    // in ascending order, without gaps or overlaps. With Full = 16 and n = 31 the calls are width
    // 16 at 0, width 8 at 16, width 4 at 24, then single elements at 28, 29 and 30.
    std::size_t i = 0;
    // Written as i + Full <= n because n − Full is unsigned and would wrap to a huge value for n
    // below Full. With n = 0 no stage calls fn. fn is called repeatedly, so it is used as an
    // lvalue and not forwarded.
    for (; i + Full <= n; i += Full)
        fn (Width<Full> {}, i);
    // The test has to be constexpr: with Full = 4 or 8 this branch is not instantiated, so a
    // double kernel in a build without D<8> is never asked for that width. One step is enough, as
    // fewer than 16 elements remain after a 16-wide loop.
    if constexpr (Full > 8)
    {
        if (i + 8 <= n)
        {
            fn (Width<8> {}, i);
            i += 8;
        }
    }
    // Fewer than 8 elements remain here, whether Full is 8 or the 8-wide step above has run, so a
    // single step of 4 leaves at most 3.
    if constexpr (Full > 4)
    {
        if (i + 4 <= n)
        {
            fn (Width<4> {}, i);
            i += 4;
        }
    }
    for (; i < n; ++i)
        fn (Width<1> {}, i);
}

// ---- floats ------------------------------------------------------------------

template <int W>
struct F;

// Loads and stores are the unaligned forms, so a kernel may start at any float address. F<1>
// inherits from this type, so a change to a comparison, selection or bit operation here also
// changes how single elements are handled.
template <>
struct F<4>
{
    using V = __m128;
    using I = __m128i;
    static V splat (float v) { return _mm_set1_ps (v); }
    static V load (const float* p) { return _mm_loadu_ps (p); }
    static void store (float* p, V v) { _mm_storeu_ps (p, v); }
    static V add (V a, V b) { return _mm_add_ps (a, b); }
    static V sub (V a, V b) { return _mm_sub_ps (a, b); }
    static V mul (V a, V b) { return _mm_mul_ps (a, b); }
    static V div (V a, V b) { return _mm_div_ps (a, b); }
    static V sqrt (V a) { return _mm_sqrt_ps (a); }
    static V min (V a, V b) { return _mm_min_ps (a, b); }
    static V max (V a, V b) { return _mm_max_ps (a, b); }
    static V fmadd (V a, V b, V c) { return _mm_fmadd_ps (a, b, c); }
    static V fmsub (V a, V b, V c) { return _mm_fmsub_ps (a, b, c); }
    static V fnmadd (V a, V b, V c) { return _mm_fnmadd_ps (a, b, c); }
    static V fnmsub (V a, V b, V c) { return _mm_fnmsub_ps (a, b, c); }
    // Clears the sign bit and leaves the other 31 as they are, so −0 becomes +0 and a NaN stays a
    // NaN.
    static V abs (V a) { return _mm_and_ps (a, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))); }
    // Takes t in lanes where a > b and f elsewhere. blendv picks its second operand where the mask
    // is set, which is why f is passed first. Comparing with a NaN is false, so such a lane gets
    // f; selectGt with a and b swapped is therefore selectLt, but selectLt with t and f swapped is
    // not selectGe.
    static V selectGt (V a, V b, V t, V f) { return _mm_blendv_ps (f, t, _mm_cmpgt_ps (a, b)); }
    static V selectGe (V a, V b, V t, V f) { return _mm_blendv_ps (f, t, _mm_cmpge_ps (a, b)); }
    static V selectLt (V a, V b, V t, V f) { return _mm_blendv_ps (f, t, _mm_cmplt_ps (a, b)); }
    // Both ends count as inside: with lo = 0 and hi = 1, a test of exactly 1 keeps v. Other lanes
    // become +0, including those where test, lo or hi is a NaN. The mask is applied to the bits of
    // v, so an infinity or NaN in v is also cleared, which multiplying by 0 would not do.
    static V zeroUnlessBetween (V v, V test, V lo, V hi)
    {
        return _mm_and_ps (v, _mm_and_ps (_mm_cmpge_ps (test, lo), _mm_cmple_ps (test, hi)));
    }
    // Reinterprets the register without converting the numbers: 1.0f becomes 0x3f800000, not 1.
    // fromBits is the exact inverse.
    static I bits (V v) { return _mm_castps_si128 (v); }
    static V fromBits (I i) { return _mm_castsi128_ps (i); }
    static I splatInt (std::int32_t v) { return _mm_set1_epi32 (v); }
    static I andInt (I a, I b) { return _mm_and_si128 (a, b); }
    static I orInt (I a, I b) { return _mm_or_si128 (a, b); }
    // A logical shift that fills with zeros, so the sign bit moves down as an ordinary bit. For
    // example, the bits of 1.0f shifted right by 23 give 127, and shifting 127 left by 23 gives
    // the bits of 1.0f again.
    static I shiftRight (I a, int n) { return _mm_srli_epi32 (a, n); }
    static I shiftLeft (I a, int n) { return _mm_slli_epi32 (a, n); }
    // Lane l holds float(base + l), base + 3 below 2^31.
    static V iota (std::size_t base)
    {
        // The sum is formed in integers, so each lane is rounded only once, in the conversion to
        // float. Above 2^24 not every integer has a float: base = 16777216 gives 16777216 in lane
        // 1 as well.
        return _mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (static_cast<int> (base)), _mm_setr_epi32 (0, 1, 2, 3)));
    }
};

// The scalar forms in the lowest lane; comparisons, selections and bit
// operations are those of the 4-lane type.
template <>
struct F<1> : F<4>
{
    // These members hide the 4-lane ones of the same name. The upper three lanes start as zero
    // here and in load, and the arithmetic below passes them through from a; only the lowest lane
    // carries a result.
    static V splat (float v) { return _mm_set_ss (v); }
    static V load (const float* p) { return _mm_load_ss (p); }
    // Writes one float, and load reads one, so the last elements of an array can be handled
    // without touching memory past its end.
    static void store (float* p, V v) { _mm_store_ss (p, v); }
    static V add (V a, V b) { return _mm_add_ss (a, b); }
    static V sub (V a, V b) { return _mm_sub_ss (a, b); }
    static V mul (V a, V b) { return _mm_mul_ss (a, b); }
    // Divides the lowest lane only. A 4-lane division would also compute 0 / 0 in the unused
    // lanes, giving NaNs and raising the invalid flag.
    static V div (V a, V b) { return _mm_div_ss (a, b); }
    static V sqrt (V a) { return _mm_sqrt_ss (a); }
    static V min (V a, V b) { return _mm_min_ss (a, b); }
    static V max (V a, V b) { return _mm_max_ss (a, b); }
    static V fmadd (V a, V b, V c) { return _mm_fmadd_ss (a, b, c); }
    static V fmsub (V a, V b, V c) { return _mm_fmsub_ss (a, b, c); }
    static V fnmadd (V a, V b, V c) { return _mm_fnmadd_ss (a, b, c); }
    static V fnmsub (V a, V b, V c) { return _mm_fnmsub_ss (a, b, c); }
};

// Lane l of a result depends only on lane l of the operands, so an element gets the same
// arithmetic here as in F<4> or F<1>.
template <>
struct F<8>
{
    using V = __m256;
    using I = __m256i;
    static V splat (float v) { return _mm256_set1_ps (v); }
    static V load (const float* p) { return _mm256_loadu_ps (p); }
    static void store (float* p, V v) { _mm256_storeu_ps (p, v); }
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
    static V abs (V a) { return _mm256_and_ps (a, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff))); }
    // The ordered quiet predicates are false when either operand is a NaN, so selections agree
    // with those of F<4>. GT, GE and LT must all stay ordered for that to hold.
    static V selectGt (V a, V b, V t, V f) { return _mm256_blendv_ps (f, t, _mm256_cmp_ps (a, b, _CMP_GT_OQ)); }
    static V selectGe (V a, V b, V t, V f) { return _mm256_blendv_ps (f, t, _mm256_cmp_ps (a, b, _CMP_GE_OQ)); }
    static V selectLt (V a, V b, V t, V f) { return _mm256_blendv_ps (f, t, _mm256_cmp_ps (a, b, _CMP_LT_OQ)); }
    static V zeroUnlessBetween (V v, V test, V lo, V hi)
    {
        return _mm256_and_ps (v, _mm256_and_ps (_mm256_cmp_ps (test, lo, _CMP_GE_OQ), _mm256_cmp_ps (test, hi, _CMP_LE_OQ)));
    }
    static I bits (V v) { return _mm256_castps_si256 (v); }
    static V fromBits (I i) { return _mm256_castsi256_ps (i); }
    static I splatInt (std::int32_t v) { return _mm256_set1_epi32 (v); }
    static I andInt (I a, I b) { return _mm256_and_si256 (a, b); }
    static I orInt (I a, I b) { return _mm256_or_si256 (a, b); }
    static I shiftRight (I a, int n) { return _mm256_srli_epi32 (a, n); }
    static I shiftLeft (I a, int n) { return _mm256_slli_epi32 (a, n); }
    // Lane l holds float(base + l), so base + 7 must stay below 2^31 for the signed 32-bit sum.
    static V iota (std::size_t base)
    {
        return _mm256_cvtepi32_ps (
            _mm256_add_epi32 (_mm256_set1_epi32 (static_cast<int> (base)), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)));
    }
};

#if HV_ISA_AVX512
// Comparisons yield one bit per lane in a mask register instead of a full-width vector mask, so
// selections and zeroing are built differently from the narrower types but give the same lanes.
template <>
struct F<16>
{
    using V = __m512;
    using I = __m512i;
    static V splat (float v) { return _mm512_set1_ps (v); }
    static V load (const float* p) { return _mm512_loadu_ps (p); }
    static void store (float* p, V v) { _mm512_storeu_ps (p, v); }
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
    // Goes through the integer type because the 512-bit AND on floats needs the AVX-512 DQ
    // extension, while the integer AND is in the foundation set.
    static V abs (V a) { return _mm512_castsi512_ps (_mm512_and_si512 (_mm512_castps_si512 (a), _mm512_set1_epi32 (0x7fffffff))); }
    // mask_blend takes its last operand where the bit is set, so f comes before t here too.
    static V selectGt (V a, V b, V t, V f) { return _mm512_mask_blend_ps (_mm512_cmp_ps_mask (a, b, _CMP_GT_OQ), f, t); }
    static V selectGe (V a, V b, V t, V f) { return _mm512_mask_blend_ps (_mm512_cmp_ps_mask (a, b, _CMP_GE_OQ), f, t); }
    static V selectLt (V a, V b, V t, V f) { return _mm512_mask_blend_ps (_mm512_cmp_ps_mask (a, b, _CMP_LT_OQ), f, t); }
    static V zeroUnlessBetween (V v, V test, V lo, V hi)
    {
        // A bit survives only if both bounds hold; maskz_mov then writes +0 wherever the bit is
        // clear, matching the AND of the narrower types.
        const __mmask16 keep = _mm512_cmp_ps_mask (test, lo, _CMP_GE_OQ) & _mm512_cmp_ps_mask (test, hi, _CMP_LE_OQ);
        return _mm512_maskz_mov_ps (keep, v);
    }
    static I bits (V v) { return _mm512_castps_si512 (v); }
    static V fromBits (I i) { return _mm512_castsi512_ps (i); }
    static I splatInt (std::int32_t v) { return _mm512_set1_epi32 (v); }
    static I andInt (I a, I b) { return _mm512_and_si512 (a, b); }
    static I orInt (I a, I b) { return _mm512_or_si512 (a, b); }
    static I shiftRight (I a, int n) { return _mm512_srli_epi32 (a, static_cast<unsigned> (n)); }
    static I shiftLeft (I a, int n) { return _mm512_slli_epi32 (a, static_cast<unsigned> (n)); }
    // Requires base + 15 below 2^31.
    static V iota (std::size_t base)
    {
        return _mm512_cvtepi32_ps (_mm512_add_epi32 (
            _mm512_set1_epi32 (static_cast<int> (base)),
            _mm512_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
    }
};
#endif

// ---- doubles -----------------------------------------------------------------

template <int W>
struct D;

// The upper lane is zero after splat and load, and arithmetic copies it from a. The comparisons
// are packed, but what they leave in the upper lane does not matter, as store writes the lowest
// double only.
template <>
struct D<1>
{
    using V = __m128d;
    static V splat (double v) { return _mm_set_sd (v); }
    static V load (const double* p) { return _mm_load_sd (p); }
    static void store (double* p, V v) { _mm_store_sd (p, v); }
    static V add (V a, V b) { return _mm_add_sd (a, b); }
    static V sub (V a, V b) { return _mm_sub_sd (a, b); }
    static V mul (V a, V b) { return _mm_mul_sd (a, b); }
    static V min (V a, V b) { return _mm_min_sd (a, b); }
    static V max (V a, V b) { return _mm_max_sd (a, b); }
    static V fmadd (V a, V b, V c) { return _mm_fmadd_sd (a, b, c); }
    static V fnmadd (V a, V b, V c) { return _mm_fnmadd_sd (a, b, c); }
    // −0.0 has only the sign bit set, and andnot inverts its first operand, so every bit of a
    // except the sign is kept. The order of the arguments matters: swapped, it would yield a sign
    // mask instead.
    static V abs (V a) { return _mm_andnot_pd (_mm_set1_pd (-0.0), a); }
    static V zeroUnlessBetween (V v, V test, V lo, V hi)
    {
        return _mm_and_pd (v, _mm_and_pd (_mm_cmpge_pd (test, lo), _mm_cmple_pd (test, hi)));
    }
};

template <>
struct D<4>
{
    using V = __m256d;
    static V splat (double v) { return _mm256_set1_pd (v); }
    static V load (const double* p) { return _mm256_loadu_pd (p); }
    static void store (double* p, V v) { _mm256_storeu_pd (p, v); }
    static V add (V a, V b) { return _mm256_add_pd (a, b); }
    static V sub (V a, V b) { return _mm256_sub_pd (a, b); }
    static V mul (V a, V b) { return _mm256_mul_pd (a, b); }
    static V min (V a, V b) { return _mm256_min_pd (a, b); }
    static V max (V a, V b) { return _mm256_max_pd (a, b); }
    static V fmadd (V a, V b, V c) { return _mm256_fmadd_pd (a, b, c); }
    static V fnmadd (V a, V b, V c) { return _mm256_fnmadd_pd (a, b, c); }
    static V abs (V a) { return _mm256_andnot_pd (_mm256_set1_pd (-0.0), a); }
    static V zeroUnlessBetween (V v, V test, V lo, V hi)
    {
        return _mm256_and_pd (v, _mm256_and_pd (_mm256_cmp_pd (test, lo, _CMP_GE_OQ), _mm256_cmp_pd (test, hi, _CMP_LE_OQ)));
    }
    static V iota (std::size_t base)
    {
        // Four 32-bit integers fill a 128-bit register and widen to four doubles. Unlike the float
        // versions this is exact, since a double holds every 32-bit integer; base + 3 must stay
        // below 2^31.
        return _mm256_cvtepi32_pd (_mm_add_epi32 (_mm_set1_epi32 (static_cast<int> (base)), _mm_setr_epi32 (0, 1, 2, 3)));
    }
};

#if HV_ISA_AVX512
// Serves as the full width for doubles in the AVX-512 build, where D<4> then takes at most one
// step of what is left.
template <>
struct D<8>
{
    using V = __m512d;
    static V splat (double v) { return _mm512_set1_pd (v); }
    static V load (const double* p) { return _mm512_loadu_pd (p); }
    static void store (double* p, V v) { _mm512_storeu_pd (p, v); }
    static V add (V a, V b) { return _mm512_add_pd (a, b); }
    static V sub (V a, V b) { return _mm512_sub_pd (a, b); }
    static V mul (V a, V b) { return _mm512_mul_pd (a, b); }
    static V min (V a, V b) { return _mm512_min_pd (a, b); }
    static V max (V a, V b) { return _mm512_max_pd (a, b); }
    static V fmadd (V a, V b, V c) { return _mm512_fmadd_pd (a, b, c); }
    static V fnmadd (V a, V b, V c) { return _mm512_fnmadd_pd (a, b, c); }
    static V abs (V a) { return _mm512_abs_pd (a); }
    static V zeroUnlessBetween (V v, V test, V lo, V hi)
    {
        // Inclusive at both ends, and a NaN in test clears the lane, as in the narrower types;
        // eight lanes need an 8-bit mask.
        const __mmask8 keep = _mm512_cmp_pd_mask (test, lo, _CMP_GE_OQ) & _mm512_cmp_pd_mask (test, hi, _CMP_LE_OQ);
        return _mm512_maskz_mov_pd (keep, v);
    }
    static V iota (std::size_t base)
    {
        // The indices are summed in a 256-bit register, half the width of the result, because each
        // 32-bit integer widens to a 64-bit double. base + 7 must stay below 2^31.
        return _mm512_cvtepi32_pd (
            _mm256_add_epi32 (_mm256_set1_epi32 (static_cast<int> (base)), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)));
    }
};
#endif

} // namespace wide
} // namespace HV_ISA_NS
} // namespace hvvl
