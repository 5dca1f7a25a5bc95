// Plan B: the 8-lane real FFT plan for 128 and 256 points.

#include "fft/isa/avx512/BlockPlanStages.h"

namespace hvfft
{
namespace avx512
{
using namespace blockplan;

bool narrowBlockPlanServes (int32_t n, int32_t zeroPadFactor)
{
    return (n == 128 || n == 256) && zeroPadFactor >= 1;
}

bool buildNarrowBlockRealFftPlan (NarrowBlockRealFftPlan& plan, int32_t n, int32_t zeroPadFactor)
{
    return buildRealPlan<8> (plan, n, zeroPadFactor, 8);
}

NarrowBlockRealFftPlan& moveNarrowBlockRealFftPlan (NarrowBlockRealFftPlan& dst,
                                                    NarrowBlockRealFftPlan& src)
{
    moveRealPlan<8> (dst, src);
    return dst;
}

void releaseNarrowBlockRealFftPlan (NarrowBlockRealFftPlan& plan)
{
    releaseRealPlan<8> (plan);
}

void narrowBlockForwardExec (NarrowBlockRealFftPlan* plan, const float* in, float* outRe,
                             float* outIm, const float* window)
{
    forwardExec<Lanes8, 8> (*plan, in, outRe, outIm, window);
}

void narrowBlockInverseExec (NarrowBlockRealFftPlan* plan, const float* inRe, const float* inIm,
                             float* out, const float* window)
{
    inverseExec<Lanes8, 8> (*plan, inRe, inIm, out, window);
}

} // namespace avx512
} // namespace hvfft
