// The stage codelets of plan A's two-factor complex plan: first stages on
// split complex input, second stages to split complex output, and the whole
// 256-point transform.

#include "fft/isa/avx512/WideBlockKernels.h"

namespace hvfft
{
namespace avx512
{
using namespace wideblock;

// These codelets are the two halves of a complex transform: a first stage turns split input into
// column DFTs in the plan's scratch, and a second stage reads that scratch and writes split output
// in natural order. The two must come from the same family, so that the cross twiddles are applied
// exactly once. The slice functions match the installed codelet by address, and
// wideWholeTransform256 chains both stages itself.
void wideFirstStage (const WideTwoFactorPlan* plan, const float* re, const float* im)
{
    // m columns are taken 16 at a time, so m must be a multiple of 16; m = 64 gives 4 groups.
    columnPass<false, false> (*plan, SplitInput { re, im }, plan->secondFactor / 16);
}

void wideFirstStage16 (const WideTwoFactorPlan* plan, const float* re, const float* im)
{
    columnPass<false, true> (*plan, SplitInput { re, im }, plan->secondFactor / 16);
}

// Multiplies the cross twiddles into the columns here, so it pairs with
// wideSecondStagePreTwiddled, which leaves them out.
void wideFirstStagePreTwiddled (const WideTwoFactorPlan* plan, const float* re, const float* im)
{
    columnPass<true, false> (*plan, SplitInput { re, im }, plan->secondFactor / 16);
}

void wideFirstStagePreTwiddled16 (const WideTwoFactorPlan* plan, const float* re, const float* im)
{
    columnPass<true, true> (*plan, SplitInput { re, im }, plan->secondFactor / 16);
}

void wideSecondStage (const WideTwoFactorPlan* plan, float* re, float* im)
{
    SplitOut out { re, im, plan->firstFactor };
    rowPassGeneral<true> (*plan, out);
}

void wideSecondStage16 (const WideTwoFactorPlan* plan, float* re, float* im)
{
    SplitOut out { re, im, plan->firstFactor };
    // Uses the compile-time order for 16 points, so it is valid only when the plan's m is 16; the
    // 32-point form is bound to its size in the same way.
    rowPass<4, 16, true> (*plan, kFixedOrder<16>.v, out);
}

void wideSecondStage32 (const WideTwoFactorPlan* plan, float* re, float* im)
{
    SplitOut out { re, im, plan->firstFactor };
    rowPass<8, 32, true> (*plan, kFixedOrder<32>.v, out);
}

void wideSecondStagePreTwiddled (const WideTwoFactorPlan* plan, float* re, float* im)
{
    SplitOut out { re, im, plan->firstFactor };
    rowPassGeneral<false> (*plan, out);
}

bool wideFirstStageGroups (const WideTwoFactorPlan* plan, const float* re, const float* im, int32_t first,
                           int32_t end)
{
    const auto stage = plan->firstStage;
    const SplitInput input { re, im };
    // The full group count, not the slice's; first and end choose within it.
    const int64_t groups = plan->secondFactor / 16;
    if (stage == wideFirstStage)
        columnPass<false, false> (*plan, input, groups, first, end);
    else if (stage == wideFirstStage16)
        columnPass<false, true> (*plan, input, groups, first, end);
    else if (stage == wideFirstStagePreTwiddled)
        columnPass<true, false> (*plan, input, groups, first, end);
    else if (stage == wideFirstStagePreTwiddled16)
        columnPass<true, true> (*plan, input, groups, first, end);
    else
        return false;
    return true;
}

// Needs all column groups in scratch first, as each row crosses every column.
bool wideSecondStageTiles (const WideTwoFactorPlan* plan, float* re, float* im, int32_t first, int32_t end)
{
    const auto stage = plan->secondStage;
    SplitOut out { re, im, plan->firstFactor };
    if (stage == wideSecondStage)
        rowPassGeneral<true> (*plan, out, first, end);
    else if (stage == wideSecondStage16)
        rowPass<4, 16, true> (*plan, kFixedOrder<16>.v, out, first, end);
    else if (stage == wideSecondStage32)
        rowPass<8, 32, true> (*plan, kFixedOrder<32>.v, out, first, end);
    else if (stage == wideSecondStagePreTwiddled)
        rowPassGeneral<false> (*plan, out, first, end);
    else
        return false;
    return true;
}

void wideWholeTransform256 (const WideTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe,
                            float* outIm)
{
    // The column pass consumes the whole input into scratch before the row pass writes anything,
    // which is why the outputs may overlay the inputs. The literal 1 is m / 16 and the stride 16
    // below is d, so other factors would break it.
    columnPass<false, true> (*plan, SplitInput { inRe, inIm }, 1);
    SplitOut out { outRe, outIm, 16 };
    rowPass<4, 16, true> (*plan, kFixedOrder<16>.v, out);
}

} // namespace avx512
} // namespace hvfft
