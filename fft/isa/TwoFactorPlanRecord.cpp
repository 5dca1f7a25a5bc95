// Move, release and the transforms of the split-complex kind's general
// two-factor record, shared by every build: the SSE2 plan of every size above 32 points and the
// wide builds' general route hold the same record.

#include "fft/isa/FftBuild.h"

namespace hvfft
{
namespace HV_ISA_NS
{
namespace
{
template <typename T>
void take (AlignedVector<T>& dst, AlignedVector<T>& src)
{
    releaseBuffer (dst);
    dst = src;
    src = AlignedVector<T> {};
}
} // namespace

void freeComplexFftPlan (TwoFactorPlan* plan)
{
    releaseBuffer (plan->firstStageTwiddles);
    releaseBuffer (plan->secondStageTwiddles);
    releaseBuffer (plan->firstPassTwiddles);
    releaseBuffer (plan->secondPassTwiddles);
    releaseBuffer (plan->secondPassOrder);
    releaseBuffer (plan->unusedOrderA);
    releaseBuffer (plan->unusedPairsA);
    releaseBuffer (plan->unusedPairsB);
    releaseBuffer (plan->unusedOrderB);
    releaseBuffer (plan->unusedOrderC);
    releaseBuffer (plan->unusedOrderD);
    releaseBuffer (plan->work);
    releaseBuffer (plan->scratch);
}

void moveTwoFactorPlan (TwoFactorPlan* dst, TwoFactorPlan* src)
{
    if (dst == src)
        return;
    dst->fusedKernel = src->fusedKernel;
    dst->firstPassKernel = src->firstPassKernel;
    dst->secondPassKernel = src->secondPassKernel;
    take (dst->firstStageTwiddles, src->firstStageTwiddles);
    take (dst->secondStageTwiddles, src->secondStageTwiddles);
    take (dst->firstPassTwiddles, src->firstPassTwiddles);
    take (dst->secondPassTwiddles, src->secondPassTwiddles);
    take (dst->secondPassOrder, src->secondPassOrder);
    take (dst->unusedOrderA, src->unusedOrderA);
    take (dst->unusedPairsA, src->unusedPairsA);
    take (dst->unusedPairsB, src->unusedPairsB);
    take (dst->unusedOrderB, src->unusedOrderB);
    take (dst->unusedOrderC, src->unusedOrderC);
    take (dst->unusedOrderD, src->unusedOrderD);
    take (dst->work, src->work);
    take (dst->scratch, src->scratch);
    dst->firstFactor = src->firstFactor;
    dst->secondFactor = src->secondFactor;
    dst->padded = src->padded;
}

void twoFactorForward (ComplexFftPlan* plan, const float* inRe, const float* inIm, float* outRe,
                       float* outIm)
{
    TwoFactorPlan* p = &plan->generalPlan;
    if (p->fusedKernel != nullptr)
        p->fusedKernel (p, inRe, inIm, outRe, outIm);
    else
    {
        p->firstPassKernel (p, inRe, inIm);
        p->secondPassKernel (p, outRe, outIm);
    }
}

// Exchanging real and imaginary parts on both sides turns the forward
// transform into the one with the positive exponent.
void twoFactorInverse (ComplexFftPlan* plan, const float* inRe, const float* inIm, float* outRe,
                       float* outIm)
{
    twoFactorForward (plan, inIm, inRe, outIm, outRe);
}

} // namespace HV_ISA_NS
} // namespace hvfft
