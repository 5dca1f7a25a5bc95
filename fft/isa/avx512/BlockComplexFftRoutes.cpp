// The AVX-512 build's split-complex FFT above 64 points: plan A's 16-lane
// two-factor plan (first factor 16, 64 or 128) with its codelets from 256
// points up, the 8-lane one (8 x 16) for 128 points.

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
    run<Lanes8, 8> (plan->narrowBlockPlan, inRe, inIm, outRe, outIm);
}

void narrowTwoFactorInverse (ComplexFftPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    run<Lanes8, 8> (plan->narrowBlockPlan, inIm, inRe, outIm, outRe);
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
        if (! installWide (n, d, plan->wideBlockPlan, plan->releaseBlockPlan))
            return false;
        plan->forward = wideTwoFactorForward;
        plan->inverse = wideTwoFactorInverse;
    }
    else if (n % 64 == 0)
    {
        if (! install<8> (n, 8, plan->narrowBlockPlan, plan->releaseBlockPlan))
            return false;
        plan->forward = narrowTwoFactorForward;
        plan->inverse = narrowTwoFactorInverse;
    }
    return true;
}

} // namespace avx512
} // namespace hvfft
