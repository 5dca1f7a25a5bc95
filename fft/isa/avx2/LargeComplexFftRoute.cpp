// The AVX2 build's split-complex FFT above 64 points: the large-size
// two-factor plan, whose first factor divides every power of two from 128 up
// with both factors multiples of 8.

#include "fft/isa/FftBuild.h"
#include "fft/isa/avx2/LargeFftPlans.h"

#include <cstring>

#ifndef HV_ISA_AVX2
#error "the large-size plans belong to the AVX2 build"
#endif

namespace hvfft
{
namespace HV_ISA_NS
{
namespace
{
void run (const ComplexFftPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    auto* p = static_cast<LargeTwoFactorPlan*> (plan->narrowBlockPlan);
    if (p->wholeTransform != nullptr)
        p->wholeTransform (p, inRe, inIm, outRe, outIm);
    else
    {
        p->firstPass (p, inRe, inIm);
        p->secondPass (p, outRe, outIm);
    }
}

void releaseRecord (void* record)
{
    releaseLargeTwoFactorTables (static_cast<LargeTwoFactorPlan*> (record));
    freePlanBlock (record);
}
} // namespace

void largeTwoFactorForward (ComplexFftPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    run (plan, inRe, inIm, outRe, outIm);
}

// The forward transform with real and imaginary parts exchanged on both sides.
void largeTwoFactorInverse (ComplexFftPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    run (plan, inIm, inRe, outIm, outRe);
}

bool setupComplexFftRoute (ComplexFftPlan* plan, int32_t n)
{
    void* storage = allocatePlanBlock (sizeof (LargeTwoFactorPlan));
    if (storage == nullptr)
        return false;
    LargeTwoFactorPlan local;
    const bool built = buildLargeTwoFactorPlan (&local, n, 1) != nullptr;
    auto* record = static_cast<LargeTwoFactorPlan*> (storage);
    std::memset (static_cast<void*> (record), 0, sizeof (*record));
    moveLargeTwoFactorPlan (record, &local);
    releaseLargeTwoFactorTables (&local);
    if (! built)
    {
        releaseRecord (record);
        return false;
    }
    plan->narrowBlockPlan = record;
    plan->releaseBlockPlan = releaseRecord;
    plan->forward = largeTwoFactorForward;
    plan->inverse = largeTwoFactorInverse;
    return true;
}

} // namespace HV_ISA_NS
} // namespace hvfft
