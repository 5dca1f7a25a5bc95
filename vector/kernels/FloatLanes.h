#pragma once
// Single-precision lanes for the response kernels of one build: four points
// of a vector group in a 128-bit vector, or one point of the tail in its
// lowest lane with the scalar forms of the same instructions, so the group
// and the tail compute the same values.

#ifndef HV_ISA_NS
#error "compile this build's sources through hvk_add_isa_objects"
#endif

#include <immintrin.h>

#include <cstddef>

namespace hvvl
{
namespace HV_ISA_NS
{
namespace lanes
{

template <bool Wide>
struct FloatLanes
{
    using V = __m128;
    static constexpr std::size_t width = Wide ? 4 : 1;
    static V splat (float v) { return _mm_set1_ps (v); }
    static V load (const float* p)
    {
        if constexpr (Wide)
            return _mm_loadu_ps (p);
        else
            return _mm_load_ss (p);
    }
    static void store (float* p, V v)
    {
        if constexpr (Wide)
            _mm_storeu_ps (p, v);
        else
            _mm_store_ss (p, v);
    }
    static V add (V a, V b)
    {
        if constexpr (Wide)
            return _mm_add_ps (a, b);
        else
            return _mm_add_ss (a, b);
    }
    static V sub (V a, V b)
    {
        if constexpr (Wide)
            return _mm_sub_ps (a, b);
        else
            return _mm_sub_ss (a, b);
    }
    static V mul (V a, V b)
    {
        if constexpr (Wide)
            return _mm_mul_ps (a, b);
        else
            return _mm_mul_ss (a, b);
    }
    static V div (V a, V b)
    {
        if constexpr (Wide)
            return _mm_div_ps (a, b);
        else
            return _mm_div_ss (a, b);
    }
    static V sqrt (V a)
    {
        if constexpr (Wide)
            return _mm_sqrt_ps (a);
        else
            return _mm_sqrt_ss (a);
    }
    // The processor's min and max: an unordered or equal pair gives b.
    static V min (V a, V b)
    {
        if constexpr (Wide)
            return _mm_min_ps (a, b);
        else
            return _mm_min_ss (a, b);
    }
    static V max (V a, V b)
    {
        if constexpr (Wide)
            return _mm_max_ps (a, b);
        else
            return _mm_max_ss (a, b);
    }
    static V cmpge (V a, V b) { return _mm_cmpge_ps (a, b); }
    static V cmpgt (V a, V b) { return _mm_cmpgt_ps (a, b); }
    static V cmplt (V a, V b) { return _mm_cmplt_ps (a, b); }
    static V select (V mask, V ifTrue, V ifFalse)
    {
        return _mm_or_ps (_mm_and_ps (mask, ifTrue), _mm_andnot_ps (mask, ifFalse));
    }
    static V abs (V a) { return _mm_and_ps (a, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))); }
};

} // namespace lanes
} // namespace HV_ISA_NS
} // namespace hvvl
