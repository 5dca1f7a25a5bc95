// Zero-phase inverse FFT: the inverse of a purely real half spectrum,
// y[j] = X[0] + (-1)^j X[n/2] + 2 sum_k X[k] cos(2 pi jk/n).
//
// The plan's life, shared by every build: its levels (each halving of the
// size takes the odd bins through one real FFT of a quarter of the level's
// size), the move into its heap block, creation and release. The base
// transform, the level tables and the recursion that runs them are each
// build's own (ZeroPhaseIfftRecursion.cpp, WideZeroPhaseIfft.cpp).

#include "fft/isa/FftBuild.h"

#include <cstring>

namespace hvfft
{
namespace HV_ISA_NS
{
namespace
{
// Sizes from this up get levels; below it the base is the whole transform.
#if defined(HV_ISA_SSE2)
constexpr int32_t kBaseLimit = 256;
#else
constexpr int32_t kBaseLimit = 1024;
#endif

bool buildLevel (ZeroPhaseIfftLevel& level, int32_t m)
{
    level.size = m;
    const uint64_t count = uint64_t (m / 8 + 1);
    bool ok = growZeroed (level.cosTable, count);
    ok = ok && growZeroed (level.sinTable, count);
    ok = ok && growZeroed (level.oddRe, count);
    ok = ok && growZeroed (level.oddIm, count);
    if (! ok)
        return false;
    fillZeroPhaseTables (level.cosTable.data, level.sinTable.data, m);
    RealFftPlan local;
    const bool built = setupRealFftPlan (&local, m / 4, 1) && local.forward != nullptr;
    if (built)
        moveRealFftPlanInto (&level.oddFft, &local);
    releaseRealFftPlanBody (&local);
    return built;
}
} // namespace

bool buildZeroPhaseLevels (ZeroPhaseLevelSet* set, int32_t n, int32_t levelCount)
{
    bool ok = growZeroed (set->oddSamples, uint64_t (n / 4));
    ok = ok && growZeroed (set->evenSamples, uint64_t (n / 4 + 1));
    if (! ok)
        return false;
    const uint64_t bytes = sizeof (ZeroPhaseIfftLevel) * uint64_t (levelCount);
    void* block = allocateBlock (bytes);
    if (block == nullptr)
        return false;
    std::memset (block, 0, bytes);
    set->levels = static_cast<ZeroPhaseIfftLevel*> (block);
    set->levelCount = uint64_t (levelCount);
    for (int32_t i = 0; i < levelCount; ++i)
        if (! buildLevel (set->levels[i], n >> i))
            return false;
    return true;
}

void destroyZeroPhaseLevel (ZeroPhaseIfftLevel* level)
{
    releaseBuffer (level->oddIm);
    releaseBuffer (level->oddRe);
    releaseBuffer (level->sinTable);
    releaseBuffer (level->cosTable);
    releaseRealFftPlanBody (&level->oddFft);
}

ZeroPhaseIfftPlan* moveZeroPhaseIfftPlanToHeap (ZeroPhaseIfftPlan* plan)
{
    void* block = allocatePlanBlock (sizeof (ZeroPhaseIfftPlan));
    if (block == nullptr)
        return nullptr;
    std::memset (block, 0, sizeof (ZeroPhaseIfftPlan));
    ZeroPhaseIfftPlan* heap = static_cast<ZeroPhaseIfftPlan*> (block);
    heap->size = plan->size;
    heap->kind = plan->kind;
    heap->exec = plan->exec;
    heap->planWord = plan->planWord;
    moveRealFftPlanInto (&heap->base, &plan->base);
    heap->baseExec = plan->baseExec;
    heap->baseLength = plan->baseLength;
    heap->levels = plan->levels;
    heap->baseZeros = plan->baseZeros;
    plan->levels = ZeroPhaseLevelSet {};
    plan->baseZeros = AlignedVector<float> {};
    return heap;
}

void destroyZeroPhaseIfftPlanBody (ZeroPhaseIfftPlan* plan)
{
    releaseBuffer (plan->baseZeros);
    ZeroPhaseLevelSet& set = plan->levels;
    releaseBuffer (set.evenSamples);
    releaseBuffer (set.oddSamples);
    if (set.levels != nullptr)
    {
        for (uint64_t i = set.levelCount; i-- > 0;)
            destroyZeroPhaseLevel (&set.levels[i]);
        freeBlock (set.levels, sizeof (ZeroPhaseIfftLevel) * set.levelCount);
    }
    set.levels = nullptr;
    set.levelCount = 0;
    releaseRealFftPlanBody (&plan->base);
}

ZeroPhaseIfftPlanRef* createZeroPhaseIfftPlan (ZeroPhaseIfftPlanRef* out, int32_t n)
{
    *out = ZeroPhaseIfftPlanRef {};
    ZeroPhaseIfftPlan local;
    if (! setupZeroPhaseIfftPlan (&local, n, kBaseLimit))
        return out;
    // Sizes without a transform get a null plan rather than one without exec.
    if (local.exec == nullptr)
    {
        destroyZeroPhaseIfftPlanBody (&local);
        return out;
    }
    ZeroPhaseIfftPlan* heap = moveZeroPhaseIfftPlanToHeap (&local);
    destroyZeroPhaseIfftPlanBody (&local);
    if (heap != nullptr)
        *out = ZeroPhaseIfftPlanRef { heap, heap->exec, heap->planWord };
    return out;
}

void destroyZeroPhaseIfftPlan (ZeroPhaseIfftPlan* plan)
{
    if (plan == nullptr)
        return;
    destroyZeroPhaseIfftPlanBody (plan);
    freePlanBlock (plan);
}

} // namespace HV_ISA_NS
} // namespace hvfft
