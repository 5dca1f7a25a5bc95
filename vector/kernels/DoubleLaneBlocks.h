#pragma once
// Independent recursions side by side, one in each double lane: the lanes
// are worked a block of vectors at a time. Included only by a build's own
// kernels.

#include "vector/kernels/BuildKernels.h"

#include <algorithm>

namespace hvvl
{
namespace HV_ISA_NS
{

// L::width floats in a row, widened; and back, rounded.
template <typename L>
typename L::V loadFloatLanes (const float* p)
{
    if constexpr (L::width == 1)
        return _mm_cvtss_sd (_mm_setzero_pd(), _mm_load_ss (p));
    else if constexpr (L::width == 2)
        return _mm_cvtps_pd (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))));
#if ! HV_ISA_SSE2
    else if constexpr (L::width == 4)
        return _mm256_cvtps_pd (_mm_loadu_ps (p));
#endif
#if HV_ISA_AVX512
    else
        return _mm512_cvtps_pd (_mm256_loadu_ps (p));
#endif
}

template <typename L>
void storeFloatLanes (float* p, typename L::V v)
{
    if constexpr (L::width == 1)
        _mm_store_ss (p, _mm_cvtsd_ss (_mm_setzero_ps(), v));
    else if constexpr (L::width == 2)
        _mm_storel_pi (reinterpret_cast<__m64*> (p), _mm_cvtpd_ps (v));
#if ! HV_ISA_SSE2
    else if constexpr (L::width == 4)
        _mm_storeu_ps (p, _mm256_cvtpd_ps (v));
#endif
#if HV_ISA_AVX512
    else
        _mm256_storeu_ps (p, _mm512_cvtpd_ps (v));
#endif
}

// block.template operator()<L, Vectors> (first), where Vectors is within
// reach (a count beyond MaxVectors never comes).
template <typename L, int Vectors, std::size_t MaxVectors, typename Block>
void callLaneBlock (Block& block, std::size_t first)
{
    if constexpr ((std::size_t) Vectors <= MaxVectors)
        block.template operator()<L, Vectors> (first);
}

// Calls block.template operator()<L, Vectors> (first) for the lanes from
// `first` on, until all `lanes` are done: whole vectors of the build's widest
// doubles, then pairs, then single lanes. A recursion waits on its own chain
// of dependent operations each sample, so one call interleaves up to
// MaxVectors vectors (fewer where each carries more memory than the
// registers hold).
template <std::size_t MaxVectors = 4, typename Block>
void forDoubleLaneBlocks (std::size_t lanes, Block&& block)
{
    static_assert (MaxVectors >= 1 && MaxVectors <= 4);
    constexpr std::size_t maxVectors = MaxVectors;
    std::size_t first = 0;
    auto run = [&]<typename L>()
    {
        constexpr auto w = (std::size_t) L::width;
        while (lanes - first >= w)
        {
            const std::size_t vectors = std::min ((lanes - first) / w, maxVectors);
            if (vectors >= 4)
                callLaneBlock<L, 4, MaxVectors> (block, first);
            else if (vectors == 3)
                callLaneBlock<L, 3, MaxVectors> (block, first);
            else if (vectors == 2)
                callLaneBlock<L, 2, MaxVectors> (block, first);
            else
                callLaneBlock<L, 1, MaxVectors> (block, first);
            first += vectors * w;
        }
    };
    run.template operator()<simd::D<simd::kDoubleWidth>>();
    if constexpr (simd::kDoubleWidth > 2)
        run.template operator()<simd::D<2>>();
    run.template operator()<simd::D<1>>();
}

} // namespace HV_ISA_NS
} // namespace hvvl
