// The AVX-512 build's split-complex FFT above 64 points: the 16-lane
// two-factor plan (first factor 16, 64 or 128) from 256 points up, the
// 8-lane one (8 x 16, whole in registers) for 128 points.

#include "fft/isa/avx512/BlockPlanStages.h"

#include <new>

namespace hvfft
{
namespace avx512
{
using namespace blockplan;

namespace
{
// Rows of x[l m + c] are loaded L columns at a time; row group t and column
// s of the result hold X[L t + d s ...], L consecutive outputs.
template <class Ln, int L>
void run (void* record, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    using V = typename Ln::V;
    auto& p = *static_cast<BlockTwoFactorPlan<L>*> (record);
    const int64_t m = p.secondFactor, d = p.firstFactor;
    firstStage<Ln, L> (p, [=] (int32_t l, int32_t c0, V& re, V& im)
                       {
                           const int64_t at = l * m + c0;
                           re = Ln::loadu (inRe + at);
                           im = Ln::loadu (inIm + at);
                       });
    secondStage<Ln, L> (p, [=] (int32_t t, int32_t s, V re, V im)
                        {
                            const int64_t k = int64_t (t) * L + d * s;
                            Ln::storeu (outRe + k, re);
                            Ln::storeu (outIm + k, im);
                        });
}

template <int L>
void releaseRecord (void* record)
{
    auto* p = static_cast<BlockTwoFactorPlan<L>*> (record);
    releaseTwoFactorPlan<L> (*p);
    p->~BlockTwoFactorPlan<L>();
    freePlanBlock (record);
}

// Built on the stack, then moved into a block of its own; false when memory
// ran out (nothing is kept).
template <int L>
bool install (int32_t n, int32_t d, void*& slot, void (*&release) (void*))
{
    void* storage = allocatePlanBlock (sizeof (BlockTwoFactorPlan<L>));
    if (storage == nullptr)
        return false;
    BlockTwoFactorPlan<L> local;
    if (! buildTwoFactorPlan<L> (local, n, d))
    {
        releaseTwoFactorPlan<L> (local);
        freePlanBlock (storage);
        return false;
    }
    auto* record = new (storage) BlockTwoFactorPlan<L>();
    moveTwoFactorPlan<L> (*record, local);
    releaseTwoFactorPlan<L> (local);
    slot = record;
    release = releaseRecord<L>;
    return true;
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
    run<Lanes16, 16> (plan->wideBlockPlan, inRe, inIm, outRe, outIm);
}

// The forward transform with real and imaginary parts exchanged on both sides.
void wideTwoFactorInverse (ComplexFftPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    run<Lanes16, 16> (plan->wideBlockPlan, inIm, inRe, outIm, outRe);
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
// plan, every larger size the 16-lane one.
bool setupComplexFftRoute (ComplexFftPlan* plan, int32_t n)
{
    // The block size rule of the real plan A, whose complex part has half
    // its size: 16, 64 or 128 by size.
    const int32_t d = wideBlockFirstFactor (2 * n);
    if (n >= 256 && n % d == 0 && n / d >= 4 && (n / d) % 16 == 0)
    {
        if (! install<16> (n, d, plan->wideBlockPlan, plan->releaseBlockPlan))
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
    return true;
}

} // namespace avx512
} // namespace hvfft
