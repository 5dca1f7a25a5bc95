// Real-FFT plan set-up, heap move, creation and destruction.

#include "fft/isa/FftBuild.h"
#if defined(HV_ISA_AVX512)
#include "fft/isa/avx512/BlockPlanRecords.h"
#endif
#if defined(HV_ISA_AVX2)
#include "fft/isa/avx2/LargeFftPlans.h"
#endif

#include <cstring>

namespace hvfft
{
namespace HV_ISA_NS
{
namespace
{
bool isPowerOfTwo (int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}
} // namespace

// Only requests that give a true transform are served: a power of two from
// 32 (16 without zero padding) up to the size limit, and a zero-pad factor
// of 1, 2, 4, 8 or 16 (8 and 16 need the radix-16 first pass, so n >= 64).
// Every build accepts the same requests, so that whether a plan exists never
// depends on the build chosen at run time. Other factors (3, 5 and up) only
// some builds' plans serve (the SSE2 plans none), and one that does not
// divide n/2 leaves the count of data samples to a rounding the builds would
// have to agree on; the AVX2 large plan's general padded members, which
// serve them, are tested by building that plan directly.
bool isSupportedRealFft (int32_t n, int32_t zeroPadFactor)
{
    if (! isPowerOfTwo (n) || n < 16 || n > kMaxFftSize)
        return false;
    if (n == 16)
        return zeroPadFactor == 1;
    switch (zeroPadFactor)
    {
        case 1:
        case 2:
        case 4: return true;
        case 8:
        case 16: return n >= 64;
        default: return false;
    }
}

bool setupRealFftPlan (RealFftPlan* plan, int32_t n, int32_t zeroPadFactor)
{
    std::memset (static_cast<void*> (plan), 0, sizeof (*plan));
    plan->n = n;
    plan->zeroPadFactor = zeroPadFactor;
    plan->kind = 0;
    plan->planWord = kPlanWord;
    if (! isSupportedRealFft (n, zeroPadFactor))
        return true; // kind 0: no entries
#if defined(HV_ISA_SSE2)
    if (n == 16)
    {
        plan->kind = 2;
        plan->forward = realFft16Forward;
        plan->inverse = realFft16Inverse;
        return true;
    }
#else
    // The wide builds' register codelets need no plan data at all.
    if (zeroPadFactor == 1 && (n == 16 || n == 32 || n == 64))
    {
        plan->kind = 2;
        plan->forward = n == 16 ? realFft16Forward : n == 32 ? realFft32Forward
                                                             : realFft64Forward;
        plan->inverse = n == 16 ? realFft16Inverse : n == 32 ? realFft32Inverse
                                                             : realFft64Inverse;
        return true;
    }
#endif
#if defined(HV_ISA_AVX512)
    if (const int large = setupBlockRealFftPlan (plan, n, zeroPadFactor); large != 0)
        return large > 0;
#endif
#if defined(HV_ISA_AVX2)
    if (largeRealFftServes (n, zeroPadFactor))
        return setupLargeRealFftBlock (plan, n, zeroPadFactor);
#endif
    // Every other size runs the general mixed-radix plan.
    MixedRadixPlan temp;
    if (! buildMixedRadixPlan (&temp, n, zeroPadFactor >= 5 ? 16 : 0, 0, zeroPadFactor))
        return false;
    moveMixedRadixPlan (&plan->mixedRadix, &temp);
    freeRealFftPlan (&temp);
    plan->kind = 1;
    plan->forward = mixedRadixForward;
    plan->inverse = mixedRadixInverse;
    if (zeroPadFactor == 1)
    {
        switch (n)
        {
#if defined(HV_ISA_SSE2)
            case 32:
                plan->forward = realFft32Forward;
                plan->inverse = realFft32Inverse;
                break;
            case 64:
                plan->forward = realFft64Forward;
                plan->inverse = realFft64Inverse;
                break;
#endif
            case 128:
                plan->forward = realFft128Forward;
                plan->inverse = realFft128Inverse;
                break;
            case 256:
                plan->forward = realFft256Forward;
                plan->inverse = realFft256Inverse;
                break;
            case 512:
                plan->forward = realFft512Forward;
                plan->inverse = realFft512Inverse;
                break;
            default: break;
        }
    }
    return true;
}

void moveRealFftPlanInto (RealFftPlan* dst, RealFftPlan* src)
{
    dst->n = src->n;
    dst->zeroPadFactor = src->zeroPadFactor;
    dst->kind = src->kind;
    dst->forward = src->forward;
    dst->inverse = src->inverse;
    dst->planWord = src->planWord;
    moveMixedRadixPlan (&dst->mixedRadix, &src->mixedRadix);
    dst->largePlan = src->largePlan;
    dst->releaseLargePlan = src->releaseLargePlan;
    src->largePlan = nullptr;
}

RealFftPlan* moveRealFftPlanToHeap (RealFftPlan* plan)
{
    void* block = allocatePlanBlock (sizeof (RealFftPlan));
    if (block == nullptr)
        return nullptr;
    std::memset (block, 0, sizeof (RealFftPlan));
    RealFftPlan* heap = static_cast<RealFftPlan*> (block);
    moveRealFftPlanInto (heap, plan);
    return heap;
}

void releaseRealFftPlanBody (RealFftPlan* plan)
{
    if (plan->largePlan != nullptr)
        plan->releaseLargePlan (plan->largePlan);
    plan->largePlan = nullptr;
    freeRealFftPlan (&plan->mixedRadix);
}

RealFftPlanRef* createRealFftPlan (RealFftPlanRef* out, int32_t n, int32_t zeroPadFactor)
{
    *out = RealFftPlanRef {};
    // Unsupported requests get a null plan rather than a plan of no transform.
    if (! isSupportedRealFft (n, zeroPadFactor))
        return out;
    RealFftPlan local;
    if (! setupRealFftPlan (&local, n, zeroPadFactor))
        return out;
    RealFftPlan* heap = moveRealFftPlanToHeap (&local);
    releaseRealFftPlanBody (&local);
    if (heap != nullptr)
        *out = RealFftPlanRef { heap, heap->forward, heap->inverse, heap->planWord };
    return out;
}

void destroyRealFftPlan (RealFftPlan* plan)
{
    if (plan == nullptr)
        return;
    releaseRealFftPlanBody (plan);
    freePlanBlock (plan);
}

} // namespace HV_ISA_NS
} // namespace hvfft
