// The AVX-512 build's split-complex FFT above 64 points: plan A's 16-lane
// two-factor plan (first factor 16, 64 or 128) with its codelets from 256
// points up, plan B's 8-lane one (8 x 16, whole in registers) for 128 points.

#include "fft/isa/FftBuild.h"
#include "fft/isa/avx512/BlockPlanRecords.h"

#include <new>

namespace hvfft
{
namespace avx512
{
namespace
{
void releaseWideRecord (void* record)
{
    auto* p = static_cast<WideTwoFactorPlan*> (record);
    releaseTwoFactorTablesA (*p);
    p->~WideTwoFactorPlan();
    freePlanBlock (record);
}

// Plan A's complex plan with the family, tables and codelets plan A's
// builder gives it; false when memory ran out (nothing is kept).
bool installWide (int32_t n, int32_t d, void*& slot, void (*&release) (void*))
{
    void* storage = allocatePlanBlock (sizeof (WideTwoFactorPlan));
    if (storage == nullptr)
        return false;
    const bool late = wideLateFamily (n / d);
    WideTwoFactorPlan local;
    if (! buildWideTwoFactorPlan (local, n, d, 1, 16, late ? 256 : 1))
    {
        releaseTwoFactorTablesA (local);
        freePlanBlock (storage);
        return false;
    }
    local.lateCrossTwiddles = late;
    installWideTwoFactorCodelets (local);
    auto* record = new (storage) WideTwoFactorPlan();
    moveTwoFactorPlanA (*record, local);
    releaseTwoFactorTablesA (local);
    slot = record;
    release = releaseWideRecord;
    return true;
}

void runWide (const void* record, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    const auto* p = static_cast<const WideTwoFactorPlan*> (record);
    if (p->wholeTransform != nullptr)
    {
        p->wholeTransform (p, inRe, inIm, outRe, outIm);
        return;
    }
    p->firstStage (p, inRe, inIm);
    p->secondStage (p, outRe, outIm);
}

// The 8-lane plan runs its own register codelets: the whole transform where
// it has one, else its two stages.
void runNarrow (void* record, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    auto* p = static_cast<NarrowTwoFactorPlan*> (record);
    if (p->wholeTransform != nullptr)
    {
        p->wholeTransform (p, inRe, inIm, outRe, outIm);
        return;
    }
    p->firstStage (p, inRe, inIm);
    p->secondStage (p, outRe, outIm);
}

void releaseNarrowRecord (void* record)
{
    auto* p = static_cast<NarrowTwoFactorPlan*> (record);
    releaseTwoFactorTablesB (*p);
    p->~NarrowTwoFactorPlan();
    freePlanBlock (record);
}

// As install: false when memory ran out. A size whose plan has no codelets
// keeps no record (the caller then has no route).
bool installNarrow (int32_t n, void*& slot, void (*&release) (void*))
{
    void* storage = allocatePlanBlock (sizeof (NarrowTwoFactorPlan));
    if (storage == nullptr)
        return false;
    NarrowTwoFactorPlan local;
    const bool built = buildNarrowComplexPlan (local, n);
    const bool served = local.firstStage != nullptr && local.secondStage != nullptr;
    if (! built || ! served)
    {
        releaseTwoFactorTablesB (local);
        freePlanBlock (storage);
        return built;
    }
    auto* record = new (storage) NarrowTwoFactorPlan();
    moveTwoFactorPlanB (*record, local);
    releaseTwoFactorTablesB (local);
    slot = record;
    release = releaseNarrowRecord;
    return true;
}

} // namespace

void wideTwoFactorForward (ComplexFftPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    runWide (plan->wideBlockPlan, inRe, inIm, outRe, outIm);
}

// The forward transform with real and imaginary parts exchanged on both sides.
void wideTwoFactorInverse (ComplexFftPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    runWide (plan->wideBlockPlan, inIm, inRe, outIm, outRe);
}

void narrowTwoFactorForward (ComplexFftPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    runNarrow (plan->narrowBlockPlan, inRe, inIm, outRe, outIm);
}

void narrowTwoFactorInverse (ComplexFftPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    runNarrow (plan->narrowBlockPlan, inIm, inRe, outIm, outRe);
}

// Powers of two from 128 up (the caller's domain): 128 takes the 8-lane
// plan, every larger size the 16-lane one; a size neither rule takes goes to
// the general route.
bool setupComplexFftRoute (ComplexFftPlan* plan, int32_t n)
{
    // The block size rule of the real plan A, whose complex part has half
    // its size: 16, 64 or 128 by size.
    const int32_t d = wideBlockFirstFactor (2 * n);
    if (n >= 256 && n % d == 0 && n / d >= 4 && (n / d) % 16 == 0)
    {
        if (! installWide (n, d, plan->wideBlockPlan, plan->releaseBlockPlan))
            return false;
        plan->forward = wideTwoFactorForward;
        plan->inverse = wideTwoFactorInverse;
    }
    else if (n % 64 == 0)
    {
        if (! installNarrow (n, plan->narrowBlockPlan, plan->releaseBlockPlan))
            return false;
        if (plan->narrowBlockPlan != nullptr)
        {
            plan->forward = narrowTwoFactorForward;
            plan->inverse = narrowTwoFactorInverse;
        }
    }
    else
        return setupGeneralComplexFftRoute (plan, n);
    return true;
}

} // namespace avx512
} // namespace hvfft
