// Whole-transform codelets of the AVX2 build's three small two-factor plans
// (8 x 8, 16 x 8, 8 x 32), complex and real: the first pass, the second pass
// and, for real transforms, the split or merge, run in one call on the same
// cores as the pass road with every size fixed, so the values are the same.

#include "fft/isa/avx2/RealSpectrumKernels.h"

namespace hvfft
{
namespace HV_ISA_NS
{
using namespace large;

namespace
{
template <int D, int S>
void complexWhole (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    firstPassCore<false, D> (plan, SplitLoader { inRe, inIm });
    secondPassCore<true, S> (plan, SplitStorer { outRe, outIm });
}

template <int D, int S>
void realWholeForward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window)
{
    constexpr int N = D * S;
    LargeTwoFactorPlan* cp = &plan->complexPlan;
    if (window != nullptr)
        firstPassCore<false, D> (cp, InterleavedLoader<true, false> { in, window, N });
    else
        firstPassCore<false, D> (cp, InterleavedLoader<false, false> { in, nullptr, N });
    float* Zr = plan->scratch.data;
    float* Zi = plan->scratch.data + N + 16;
    secondPassCore<true, S> (cp, SplitStorer { Zr, Zi });
    splitInline<N> (N, plan->splitCos.data, plan->splitSin.data, Zr, Zi, re, im);
    splitFixups (N, Zr, Zi, re, im);
}

template <int D, int S>
void realWholeInverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out, const float* window)
{
    constexpr int N = D * S;
    LargeTwoFactorPlan* cp = &plan->complexPlan;
    float* Zr = plan->scratch.data;
    float* Zi = plan->scratch.data + N + 16;
    mergeInline<N> (N, plan->mergeCos.data, plan->mergeSin.data, re, im, Zr, Zi);
    mergeFixups (N, re, im, Zr, Zi);
    firstPassCore<false, D> (cp, SplitLoader { Zi, Zr });
    if (window != nullptr)
        secondPassCore<true, S> (cp, SwappedStorer<true> { out, window });
    else
        secondPassCore<true, S> (cp, SwappedStorer<false> { out, nullptr });
}
} // namespace

void twoFactorWhole8x8 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    complexWhole<8, 8> (plan, inRe, inIm, outRe, outIm);
}
void twoFactorWhole8x32 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    complexWhole<8, 32> (plan, inRe, inIm, outRe, outIm);
}
void twoFactorWhole16x8 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    complexWhole<16, 8> (plan, inRe, inIm, outRe, outIm);
}

void wholeRealFft8x8Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window)
{
    realWholeForward<8, 8> (plan, in, re, im, window);
}
void wholeRealFft8x8Inverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out, const float* window)
{
    realWholeInverse<8, 8> (plan, re, im, out, window);
}
void wholeRealFft16x8Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window)
{
    realWholeForward<16, 8> (plan, in, re, im, window);
}
void wholeRealFft16x8Inverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out,
                              const float* window)
{
    realWholeInverse<16, 8> (plan, re, im, out, window);
}
void wholeRealFft8x32Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window)
{
    realWholeForward<8, 32> (plan, in, re, im, window);
}
void wholeRealFft8x32Inverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out,
                              const float* window)
{
    realWholeInverse<8, 32> (plan, re, im, out, window);
}

} // namespace HV_ISA_NS
} // namespace hvfft
