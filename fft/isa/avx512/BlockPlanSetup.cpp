// Routing of real-FFT requests to the large plans, and the block entries.

#include "fft/isa/FftBuild.h"
#include "fft/isa/avx512/BlockPlanRecords.h"

#include <new>

namespace hvfft
{
namespace avx512
{
namespace
{
// Needed before destroyRecord: an unqualified call in a template sees overloads declared ahead of
// the template, and argument-dependent lookup does not search this unnamed namespace.
void releaseRecord (WideBlockRealFftPlan& p);
void releaseRecord (NarrowBlockRealFftPlan& p);

// Deleter behind a plain void pointer, so Record must be the type the pointer was created with.
template <class Record>
void destroyRecord (void* record)
{
    auto* plan = static_cast<Record*> (record);
    // The record came from placement new, so it is taken apart by hand: release while the object
    // is alive, then the destructor, then the storage.
    releaseRecord (*plan);
    plan->~Record();
    freePlanBlock (record);
}

// Built on the stack, then moved into a record of its own so the RealFftPlan
// block can move by pointer.
bool buildRecord (WideBlockRealFftPlan& p, int32_t n, int32_t z) { return buildWideBlockRealFftPlan (p, n, z); }
bool buildRecord (NarrowBlockRealFftPlan& p, int32_t n, int32_t z) { return buildNarrowBlockRealFftPlan (p, n, z); }
void moveRecord (WideBlockRealFftPlan& d, WideBlockRealFftPlan& s) { moveWideBlockRealFftPlan (d, s); }
void moveRecord (NarrowBlockRealFftPlan& d, NarrowBlockRealFftPlan& s) { moveNarrowBlockRealFftPlan (d, s); }
void releaseRecord (WideBlockRealFftPlan& p) { releaseWideBlockRealFftPlan (p); }
void releaseRecord (NarrowBlockRealFftPlan& p) { releaseNarrowBlockRealFftPlan (p); }

// Writes to block only after both steps that can fail, so a false return leaves it as it was.
template <class Record>
bool install (RealFftPlan* block, int32_t n, int32_t zeroPadFactor)
{
    void* storage = allocatePlanBlock (sizeof (Record));
    if (storage == nullptr)
        return false;
    alignas (64) Record local;
    if (! buildRecord (local, n, zeroPadFactor))
    {
        // A build can stop after making some of its buffers, so the partial record is released
        // too.
        releaseRecord (local);
        freePlanBlock (storage);
        return false;
    }
    Record* record = new (storage) Record();
    moveRecord (*record, local);
    releaseRecord (local);
    block->largePlan = record;
    block->releaseLargePlan = destroyRecord<Record>;
    // Both record types get this same kind; only the function pointers tell them apart.
    block->kind = 3;
    return true;
}
} // namespace

// Returns 1 when a plan is installed, 0 when neither serves the size and -1 when installing
// failed. The wide plan is asked first and wins where both serve; if its install fails, the narrow
// one is not tried.
int setupBlockRealFftPlan (RealFftPlan* block, int32_t n, int32_t zeroPadFactor)
{
    if (wideBlockPlanServes (n, zeroPadFactor))
    {
        if (! install<WideBlockRealFftPlan> (block, n, zeroPadFactor))
            return -1;
        block->forward = wideBlockForward;
        block->inverse = wideBlockInverse;
        return 1;
    }
    if (narrowBlockPlanServes (n, zeroPadFactor))
    {
        if (! install<NarrowBlockRealFftPlan> (block, n, zeroPadFactor))
            return -1;
        block->forward = narrowBlockForward;
        block->inverse = narrowBlockInverse;
        return 1;
    }
    return 0;
}

void wideBlockForward (RealFftPlan* block, const float* in, float* outRe, float* outIm,
                       const float* window)
{
    // The cast is unchecked and relies on setup pairing this entry with a wide record.
    wideBlockForwardExec (static_cast<WideBlockRealFftPlan*> (block->largePlan), in, outRe, outIm,
                          window);
}

void wideBlockInverse (RealFftPlan* block, const float* inRe, const float* inIm, float* out,
                       const float* window)
{
    wideBlockInverseExec (static_cast<WideBlockRealFftPlan*> (block->largePlan), inRe, inIm, out,
                          window);
}

void narrowBlockForward (RealFftPlan* block, const float* in, float* outRe, float* outIm,
                         const float* window)
{
    narrowBlockForwardExec (static_cast<NarrowBlockRealFftPlan*> (block->largePlan), in, outRe,
                            outIm, window);
}

// Uses the same record as narrowBlockForward and passes window on unchanged, null included.
void narrowBlockInverse (RealFftPlan* block, const float* inRe, const float* inIm, float* out,
                         const float* window)
{
    narrowBlockInverseExec (static_cast<NarrowBlockRealFftPlan*> (block->largePlan), inRe, inIm,
                            out, window);
}

} // namespace avx512
} // namespace hvfft
