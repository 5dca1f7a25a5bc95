// Plan B's passes: the first stage on the packed real input (forward) and
// the second stage unpacked into the real output (inverse).

#include "fft/isa/avx512/NarrowBlockKernels.h"

namespace hvfft
{
namespace avx512
{
using namespace narrowblock;

namespace
{
// Column groups that start at or beyond the data are zero and read nothing.
template <bool Padded, bool Windowed>
void forwardPass (NarrowBlockRealFftPlan& plan, const float* in, const float* window)
{
    const NarrowTwoFactorPlan& complexPlan = plan.complexPlan;
    const int32_t m = complexPlan.secondFactor, length = plan.dataLength;
    // Each turn handles columns 8g to 8g + 7, so m has to be a multiple of 8; with m = 16 there
    // are two groups.
    for (int32_t g = 0; g < m / 8; ++g)
    {
        Cv col[8];
        // Row l of the group starts m*l points after row 0, so once row 0 starts at or past
        // length, the later rows do too. With m = 16 and length = 8, group 0 is computed and group
        // 1 is zero. A group that passes this test may still have rows past the end, which is why
        // paddedRow also gets length.
        if (Padded && 8 * g >= length)
        {
            // The DFT of zeros is zero, so the arithmetic is skipped, but the blocks are still
            // stored below: the second stage would otherwise meet an earlier transform's values in
            // this group.
            for (auto& c : col)
                c = { zero<V8>(), zero<V8>() };
        }
        else
        {
            columnGroupDfts (
                complexPlan.firstFactorTwiddles.data, [&] (int l)
                {
                    if constexpr (Padded)
                        return paddedRow<Windowed> (in, window, m, l, g, length);
                    else
                        return packedRow<Windowed> (in, window, m, l, g);
                },
                col, kPackedLanes);
        }
        storeColumnGroup (complexPlan, g, col);
    }
}

// M is compiled in and must equal the plan's second factor. The forward first stage's counterpart
// has to have filled scratch before this runs.
template <int M, bool Windowed>
void inversePass (NarrowBlockRealFftPlan& plan, float* out, const float* window)
{
    secondStageFromScratch<M> (plan.complexPlan, [&] (int k, Cv v)
                               {
                                   storeUnpacked<Windowed> (out, window, k, v);
                               });
}
} // namespace

// dataLength has no effect in this variant: every row is read in full.
void narrowForwardPass (NarrowBlockRealFftPlan* plan, const float* in)
{
    forwardPass<false, false> (*plan, in, nullptr);
}

void narrowForwardPassWindowed (NarrowBlockRealFftPlan* plan, const float* in, const float* window)
{
    forwardPass<false, true> (*plan, in, window);
}

// The plan's dataLength must be set before the call, since it decides which groups and rows are
// read.
void narrowForwardPassPadded (NarrowBlockRealFftPlan* plan, const float* in)
{
    forwardPass<true, false> (*plan, in, nullptr);
}

void narrowForwardPassPaddedWindowed (NarrowBlockRealFftPlan* plan, const float* in,
                                      const float* window)
{
    forwardPass<true, true> (*plan, in, window);
}

void narrowInversePass8 (NarrowBlockRealFftPlan* plan, float* out)
{
    inversePass<8, false> (*plan, out, nullptr);
}

void narrowInversePass8Windowed (NarrowBlockRealFftPlan* plan, float* out, const float* window)
{
    inversePass<8, true> (*plan, out, window);
}

void narrowInversePass16 (NarrowBlockRealFftPlan* plan, float* out)
{
    inversePass<16, false> (*plan, out, nullptr);
}

void narrowInversePass16Windowed (NarrowBlockRealFftPlan* plan, float* out, const float* window)
{
    inversePass<16, true> (*plan, out, window);
}

} // namespace avx512
} // namespace hvfft
