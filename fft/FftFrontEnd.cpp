/*
 * Creates and destroys transform handles: creation has the selected build's table make the plan
 * and stores both, so that destruction gives the plan back to the same table before freeing the
 * handle.
 */
#include "fft/FftFrontEnd.h"

#include "fft/FftIsaSelect.h"

#include <new>

namespace hvfft
{

RealFftHandle* createRealFft (int n)
{
    // A power of two shares no bit with n - 1: 64 & 63 is 0, but 48 & 47 is 32.
    if (n < 16 || (n & (n - 1)) != 0)
        return nullptr;
    const FftIsaTable* table = resolveIsaTable (&fftDispatcher);
    RealFftPlanRef ref {};
    table->createRealFftPlan (&ref, n, 1);
    if (ref.plan == nullptr)
        return nullptr;
    RealFftHandle* handle = new (std::nothrow) RealFftHandle;
    if (handle == nullptr)
    {
        table->destroyRealFftPlan (ref.plan);
        return nullptr;
    }
    *handle = RealFftHandle { ref.plan, ref.forward, ref.inverse, ref.planWord, table, n };
    return handle;
}

void destroyRealFft (RealFftHandle* handle)
{
    if (handle == nullptr)
        return;
    handle->table->destroyRealFftPlan (handle->plan);
    delete handle;
}

void destroyZeroPhaseIfft (ZeroPhaseIfftHandle* handle)
{
    if (handle == nullptr)
        return;
    handle->table->destroyZeroPhaseIfftPlan (handle->plan);
    delete handle;
}

} // namespace hvfft
