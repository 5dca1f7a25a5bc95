// Plan A: the 16-lane real FFT plan for powers of two from 512 points up.

#include "fft/isa/avx512/BlockPlanStages.h"

namespace hvfft
{
namespace avx512
{
using namespace blockplan;

// First factor of N = n/2: 64 for the middle sizes whose quotient stays a
// multiple of 16, 128 for the two sizes where 16 or 64 would leave a long
// second stage, 16 otherwise.
int32_t wideBlockFirstFactor (int32_t n)
{
    const int32_t N = n / 2;
    if (N == 16384)
        return 16;
    if (N == 65536 || N == 262144)
        return 128;
    if (n >= 4096 && n <= 65537 && (n / 128) % 16 == 0)
        return 64;
    return 16;
}

bool wideBlockPlanServes (int32_t n, int32_t zeroPadFactor)
{
    if (n < 512 || n % 2 != 0 || zeroPadFactor < 1)
        return false;
    const int32_t N = n / 2, d = wideBlockFirstFactor (n);
    // The stages walk powers of two only.
    if ((N & (N - 1)) != 0)
        return false;
    return N % d == 0 && N / d >= 16 && (N / d) % 16 == 0 && (N / zeroPadFactor) % 16 == 0;
}

bool buildWideBlockRealFftPlan (WideBlockRealFftPlan& plan, int32_t n, int32_t zeroPadFactor)
{
    return buildRealPlan<16> (plan, n, zeroPadFactor, wideBlockFirstFactor (n));
}

WideBlockRealFftPlan& moveWideBlockRealFftPlan (WideBlockRealFftPlan& dst,
                                                WideBlockRealFftPlan& src)
{
    moveRealPlan<16> (dst, src);
    return dst;
}

void releaseWideBlockRealFftPlan (WideBlockRealFftPlan& plan)
{
    releaseRealPlan<16> (plan);
}

void wideBlockForwardExec (WideBlockRealFftPlan* plan, const float* in, float* outRe,
                           float* outIm, const float* window)
{
    forwardExec<Lanes16, 16> (*plan, in, outRe, outIm, window);
}

void wideBlockInverseExec (WideBlockRealFftPlan* plan, const float* inRe, const float* inIm,
                           float* out, const float* window)
{
    inverseExec<Lanes16, 16> (*plan, inRe, inIm, out, window);
}

} // namespace avx512
} // namespace hvfft
