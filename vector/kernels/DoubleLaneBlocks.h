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

// Calls block.template operator()<L, Vectors> (first) for the lanes from
// `first` on, until all `lanes` are done: whole vectors of the build's widest
// doubles, then pairs, then single lanes. A recursion waits on its own chain
// of dependent operations each sample, so one call interleaves up to four
// vectors.
template <typename Block>
void forDoubleLaneBlocks (std::size_t lanes, Block&& block)
{
    constexpr std::size_t maxVectors = 4;
    std::size_t first = 0;
    auto run = [&]<typename L>()
    {
        constexpr auto w = (std::size_t) L::width;
        while (lanes - first >= w)
        {
            const std::size_t vectors = std::min ((lanes - first) / w, maxVectors);
            if (vectors >= 4)
                block.template operator()<L, 4> (first);
            else if (vectors == 3)
                block.template operator()<L, 3> (first);
            else if (vectors == 2)
                block.template operator()<L, 2> (first);
            else
                block.template operator()<L, 1> (first);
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
