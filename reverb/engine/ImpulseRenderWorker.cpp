/*
 * Passes the model between two threads through one atomic state: post sets it to posted, round
 * moves it to running and then to idle, and reclaim can turn posted straight back to idle. Whoever
 * wins the exchange out of posted owns the model, which is why the model's plain fields and
 * `released` need no lock.
 */
#include "reverb/engine/ImpulseRenderWorker.h"

#include "reverb/engine/ReverbImpulseModel.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace hvk
{

ImpulseRenderWorker::ImpulseRenderWorker (ReverbImpulseModel& m) : model (m) {}

ImpulseRenderWorker::~ImpulseRenderWorker()
{
    stopRequested.store (true);
    // The stop flag is already set, so a posted render that this lets go leaves its loop at once
    // and the join in reset() does not wait for a whole response.
    if (thread != nullptr)
        thread->hold (false);
    thread.reset();
}

void ImpulseRenderWorker::start (std::function<void()> wakeMemory)
{
    if (thread != nullptr)
        return;
    memoryWake = std::move (wakeMemory);
    // At the host's own priority: a response's early segments are due a few
    // tens of milliseconds after a change.
    thread = std::make_unique<MemoryWorker> ([this]
                                             {
                                                 round();
                                             },
                                             3.0, 0);
}

void ImpulseRenderWorker::post() noexcept
{
    // What the worker reads is set before the release store of posted, which pairs with the
    // acquiring exchange in round.
    finished.store (std::clamp (model.renderPosition, 0, model.segmentCount), std::memory_order_relaxed);
    stopRequested.store (false);
    stalled.store (false);
    state.store (posted, std::memory_order_release);
    postCount.fetch_add (1, std::memory_order_relaxed);
    if (thread != nullptr)
        thread->wake();
}

bool ImpulseRenderWorker::reclaim() noexcept
{
    int expected = posted;
    if (state.load (std::memory_order_acquire) == idle
        || state.compare_exchange_strong (expected, idle, std::memory_order_acq_rel))
        return true;
    // A round is running. The flag stays set until the next post; the worker may have finished
    // since the exchange failed, hence the second look at the state.
    stopRequested.store (true);
    return ! holdsModel();
}

void ImpulseRenderWorker::reclaimAndWait() noexcept
{
    while (! reclaim())
        std::this_thread::sleep_for (std::chrono::microseconds (100));
}

void ImpulseRenderWorker::releaseTaken() noexcept
{
    const int count = taken.load (std::memory_order_acquire);
    // With 5 taken and 3 released this gives back segments 3 and 4; `released` keeps them from
    // being given back twice.
    for (; released < count; ++released)
        model.releaseSegmentSamples (released);
}

void ImpulseRenderWorker::restart() noexcept
{
    taken.store (0, std::memory_order_relaxed);
    stalled.store (false, std::memory_order_relaxed);
    // Left at the old count, it would skip the new response's first segments.
    released = 0;
    lastLate = -1;
}

void ImpulseRenderWorker::wake() noexcept
{
    if (thread != nullptr)
        thread->wake();
}

void ImpulseRenderWorker::hold (bool held) noexcept
{
    if (thread != nullptr)
        thread->hold (held);
}

void ImpulseRenderWorker::countLate (int index) noexcept
{
    if (index == lastLate)
        return;
    lastLate = index;
    late.fetch_add (1, std::memory_order_relaxed);
}

void ImpulseRenderWorker::round()
{
    int expected = posted;
    if (! state.compare_exchange_strong (expected, running, std::memory_order_acq_rel))
        return;
    auto& m = model;
    while (! stopRequested.load (std::memory_order_relaxed))
    {
        releaseTaken();
        if (m.adoptBuffers() && memoryWake)
            memoryWake();
        if (m.renderPosition < 0 || m.renderPosition >= m.segmentCount)
            break;
        const int before = m.renderedUpTo;
        if (m.numChannels == 1)
            m.renderStepMono (renderStep);
        else
            m.renderStepStereo (renderStep);
        // Release order after the render step: a reader that sees the new count also sees the
        // samples below it. A negative position is published as 0.
        finished.store (std::clamp (m.renderPosition, 0, m.segmentCount), std::memory_order_release);
        // A finished segment with nowhere to keep its samples, or buffers
        // still growing: the model goes back to the audio thread, whose
        // hand-over or adoption of buffers frees the way.
        if (m.renderedUpTo == before)
        {
            stalled.store (true, std::memory_order_relaxed);
            break;
        }
    }
    state.store (idle, std::memory_order_release);
}

} // namespace hvk
