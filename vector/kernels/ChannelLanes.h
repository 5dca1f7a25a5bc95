#pragma once
// Double-precision lanes for the filter kernels of one build: a channel pair
// rides in the two lanes of a 128-bit vector (simd::D<2>), a single channel
// in a plain double, with the same operations in the same order, so a
// channel's result does not depend on whether it runs in a pair or alone.
// The wide builds add the fused multiply-adds of the lane vocabulary.

#include "vector/kernels/BuildKernels.h"

#include <cmath>
#include <cstddef>

namespace hvvl
{
namespace HV_ISA_NS
{
namespace lanes
{

template <bool Pair>
struct ChannelLanes;

template <>
struct ChannelLanes<true> : simd::D<2>
{
    static constexpr int channels = 2;

    // Sample i of each channel, widened to double.
    template <typename T>
    static V read (const T* const* src, std::size_t i)
    {
        return setr (static_cast<double> (src[0][i]), static_cast<double> (src[1][i]));
    }
    static void write (double* const* dst, std::size_t i, V v)
    {
        _mm_storel_pd (dst[0] + i, v);
        _mm_storeh_pd (dst[1] + i, v);
    }
    static void write (float* const* dst, std::size_t i, V v)
    {
        const __m128 f = _mm_cvtpd_ps (v); // current rounding mode (nearest)
        _mm_store_ss (dst[0] + i, f);
        _mm_store_ss (dst[1] + i, _mm_shuffle_ps (f, f, 1));
    }
    // Float destinations receive the sum narrowed to float and added in float.
    static void accumulate (float* const* dst, std::size_t i, V v)
    {
        const __m128 f = _mm_cvtpd_ps (v);
        const __m128 d = _mm_setr_ps (dst[0][i], dst[1][i], 0.0f, 0.0f);
        const __m128 r = _mm_add_ps (d, f);
        _mm_store_ss (dst[0] + i, r);
        _mm_store_ss (dst[1] + i, _mm_shuffle_ps (r, r, 1));
    }
    static void accumulate (double* const* dst, std::size_t i, V v)
    {
        const V r = _mm_add_pd (_mm_set_pd (dst[1][i], dst[0][i]), v);
        _mm_storel_pd (dst[0] + i, r);
        _mm_storeh_pd (dst[1] + i, r);
    }
};

template <>
struct ChannelLanes<false>
{
    using V = double;
    static constexpr int channels = 1;
    static V set1 (double v) { return v; }
    static V setr (double lane0, double) { return lane0; }
    static double lane0 (V v) { return v; }
    static double lane1 (V v) { return v; }
    static V add (V a, V b) { return a + b; }
    static V sub (V a, V b) { return a - b; }
    static V mul (V a, V b) { return a * b; }
#if ! HV_ISA_SSE2
    static V fmadd (V a, V b, V c)
    {
        return std::fma (a, b, c);
    }
    static V fmsub (V a, V b, V c) { return std::fma (a, b, -c); }
    static V fnmadd (V a, V b, V c) { return std::fma (-a, b, c); }
    static V fnmsub (V a, V b, V c) { return std::fma (-a, b, -c); }
#endif

    template <typename T>
    static V read (const T* const* src, std::size_t i)
    {
        return static_cast<double> (src[0][i]);
    }
    static void write (double* const* dst, std::size_t i, V v) { dst[0][i] = v; }
    static void write (float* const* dst, std::size_t i, V v) { dst[0][i] = static_cast<float> (v); }
    static void accumulate (float* const* dst, std::size_t i, V v) { dst[0][i] = dst[0][i] + static_cast<float> (v); }
    static void accumulate (double* const* dst, std::size_t i, V v) { dst[0][i] = dst[0][i] + v; }
};

// A coefficient at its value for the kernel's first sample: base + delta ×
// rampStart (the base alone at 0), one multiplication and one addition in
// the SSE2 build, one fused multiply-add in the wide builds.
inline double rampedStart (double base, double delta, std::size_t rampStart)
{
    if (rampStart == 0)
        return base;
#if HV_ISA_SSE2
    return base + delta * static_cast<double> (rampStart);
#else
    return std::fma (delta, static_cast<double> (rampStart), base);
#endif
}

// One real section's output y = b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2. SSE2
// rounds every step of ((b0·x + (b1·x1 + b2·x2)) − a2·y2) − a1·y1; the wide
// builds round b2·x2 and fuse every further term, the ramped kernels keeping
// the partial sum negated (the same value, up to the sign of an exact zero).
template <bool Ramped, typename L>
inline typename L::V sectionOutput (typename L::V b0, typename L::V b1, typename L::V b2, typename L::V a1,
                                    typename L::V a2, typename L::V x, typename L::V x1, typename L::V x2,
                                    typename L::V y1, typename L::V y2)
{
#if HV_ISA_SSE2
    return L::sub (L::sub (L::add (L::mul (b0, x), L::add (L::mul (b1, x1), L::mul (b2, x2))), L::mul (a2, y2)),
                   L::mul (a1, y1));
#else
    auto p = L::mul (b2, x2);
    p = L::fmadd (b1, x1, p);
    p = L::fmadd (b0, x, p);
    if constexpr (Ramped)
        return L::fnmsub (a1, y1, L::fmsub (a2, y2, p));
    else
        return L::fnmadd (a1, y1, L::fnmadd (a2, y2, p));
#endif
}

} // namespace lanes
} // namespace HV_ISA_NS
} // namespace hvvl
