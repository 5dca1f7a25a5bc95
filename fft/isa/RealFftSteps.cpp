// Real transforms in steps: which road a plan's steps take.

#include "fft/isa/FftBuild.h"
#if defined(HV_ISA_AVX512)
#include "fft/isa/avx512/BlockPlanRecords.h"
#endif
#if defined(HV_ISA_AVX2)
#include "fft/isa/avx2/LargeFftPlans.h"
#endif

namespace hvfft
{
namespace HV_ISA_NS
{
namespace
{
// Kind 1 alone does not settle it: set-up also gives kind 1 to unpadded plans of 128, 256 and 512
// points, then replaces their entries with fixed-size routines. Comparing the forward entry keeps
// those on the whole-transform road.
bool mixedRadixSteps (const RealFftPlan* plan)
{
    return plan->kind == 1 && plan->forward == mixedRadixForward;
}

#if defined(HV_ISA_AVX512)
// The wide block plan's record, when the block holds one.
WideBlockRealFftPlan* widePlan (const RealFftPlan* plan)
{
    // Kind 3 says only that largePlan is set to some record. The forward entry tells which type it
    // is, so both tests must pass before the cast.
    return plan->kind == 3 && plan->forward == wideBlockForward ? static_cast<WideBlockRealFftPlan*> (plan->largePlan)
                                                                : nullptr;
}
#endif
#if defined(HV_ISA_AVX2)
// This tests the kind alone, so where widePlan is also compiled in, callers must ask widePlan
// first.
LargeRealFftPlan* largePlan (const RealFftPlan* plan)
{
    return plan->kind == 3 ? static_cast<LargeRealFftPlan*> (plan->largePlan) : nullptr;
}
#endif
} // namespace

uint64_t realFftStepWork (const RealFftPlan* plan)
{
#if defined(HV_ISA_AVX512)
    if (const auto* wide = widePlan (plan))
        return wideBlockStepWork (wide);
#endif
#if defined(HV_ISA_AVX2)
    if (const auto* large = largePlan (plan))
        return largeRealStepWork (large);
#endif
    // Zero tells the caller that the plan does not split into steps.
    return mixedRadixSteps (plan) ? 2 * uint64_t (plan->mixedRadix.n) : 0;
}

int32_t realFftStepCount (const RealFftPlan* plan, int32_t inverse)
{
#if defined(HV_ISA_AVX512)
    if (const auto* wide = widePlan (plan))
        return wideBlockSteps (wide, inverse);
#endif
#if defined(HV_ISA_AVX2)
    if (const auto* large = largePlan (plan))
        return inverse != 0 ? largeRealInverseSteps (large) : largeRealForwardSteps (large);
#endif
    // A plan that runs whole counts as one step, so a loop over the count still executes it
    // exactly once.
    return mixedRadixSteps (plan) ? mixedRadixStepCount (&plan->mixedRadix, inverse) : 1;
}

void realFftStep (RealFftPlan* plan, const RealFftStepArgs* args, int32_t inverse, int32_t step)
{
#if defined(HV_ISA_AVX512)
    if (auto* wide = widePlan (plan))
    {
        wideBlockStep (wide, args, inverse, step);
        return;
    }
#endif
#if defined(HV_ISA_AVX2)
    if (auto* large = largePlan (plan))
    {
        if (inverse != 0)
            largeRealInverseStep (large, args, step);
        else
            largeRealForwardStep (large, args, step);
        return;
    }
#endif
    // Past this branch the step index is ignored, and each call runs a complete transform through
    // the plan's entries, which must not be null.
    if (mixedRadixSteps (plan))
    {
        if (inverse != 0)
            mixedRadixInverseStep (&plan->mixedRadix, args, step);
        else
            mixedRadixForwardStep (&plan->mixedRadix, args, step);
        return;
    }
    // Everything else runs whole, in the plan's own scratch.
    if (inverse != 0)
        plan->inverse (plan, args->inRe, args->inIm, args->outRe, nullptr);
    else
        plan->forward (plan, args->inRe, args->outRe, args->outIm, nullptr);
}

} // namespace HV_ISA_NS
} // namespace hvfft
