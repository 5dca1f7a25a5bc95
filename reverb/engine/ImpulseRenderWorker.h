#pragma once

#include "reverb/engine/MemoryWorker.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace hvk
{

class ReverbImpulseModel;

// Runs a model's impulse synthesis on a thread of its own, so that a block
// that plays while a new response is made only hands finished segments to
// the engine. The model's render belongs to one thread at a time: the audio
// thread gives it to the worker (post) and has it back once the worker is
// done, has stopped, or had not begun (reclaim). Meanwhile the audio thread
// reads only the segments the worker has published as finished, which the
// worker no longer writes, and leaves the rest of the model alone. Everything
// passes by atomics: no lock, no allocation, no wait on the audio side.
class ImpulseRenderWorker
{
public:
    // Samples the worker renders per step: the steps a prepare renders the
    // first response in, so a response made here is that one, bit for bit.
    static constexpr int renderStep = 4096;

    explicit ImpulseRenderWorker (ReverbImpulseModel& model);
    ~ImpulseRenderWorker();

    ImpulseRenderWorker (const ImpulseRenderWorker&) = delete;
    ImpulseRenderWorker& operator= (const ImpulseRenderWorker&) = delete;

    // Host's prepare (not the audio thread): makes the thread once.
    // `memoryWake` runs where the render's buffers ask the memory worker for
    // something.
    void start (std::function<void()> memoryWake);
    bool isRunning() const noexcept { return thread != nullptr; }

    // Audio thread, holding the model: the worker renders the rest of the
    // response the model has started.
    void post() noexcept;
    // Audio thread: whether the worker holds the model.
    bool holdsModel() const noexcept { return state.load (std::memory_order_acquire) != idle; }
    // Audio thread: takes the model back where the worker is done or has not
    // begun; otherwise asks it to stop at its next step and returns false.
    bool reclaim() noexcept;
    // Not the audio thread (prepare): takes the model back, waiting for the
    // step under way.
    void reclaimAndWait() noexcept;

    // Audio thread, while the worker holds the model: the segments below
    // this count are finished.
    int finishedSegments() const noexcept { return finished.load (std::memory_order_acquire); }
    // The worker gave the model back unfinished: the engine has to take
    // finished segments first (their samples hold every spare buffer), or the
    // render's buffers are still to come. Holding the model.
    bool isStalled() const noexcept { return stalled.load (std::memory_order_relaxed); }
    // Audio thread: the engine has taken the segments below `count`; their
    // samples go back to the model's spares, by whichever thread holds it.
    void segmentsTaken (int count) noexcept { taken.store (count, std::memory_order_release); }
    // Holding the model: gives back the samples of the segments taken.
    void releaseTaken() noexcept;
    // Holding the model, at a render start: nothing taken yet.
    void restart() noexcept;

    // Any thread: wakes the thread ahead of a post (the message thread, as a
    // change is made, so that the audio thread finds it awake).
    void wake() noexcept;
    // Test seam: a worker the system has not run yet (see MemoryWorker::hold).
    void hold (bool held) noexcept;
    // Renders handed to the worker, for tests.
    uint32_t rendersPosted() const noexcept { return postCount.load (std::memory_order_relaxed); }

    // Audio thread: a segment reached its deadline before the worker had
    // finished it (counted once per segment); its slot plays on what it held.
    void countLate (int index) noexcept;
    int64_t lateSegments() const noexcept { return late.load (std::memory_order_relaxed); }
    // Audio thread: the segment counted late last in this render (-1: none).
    int lastLateSegment() const noexcept { return lastLate; }

private:
    void round();

    enum : int
    {
        idle = 0,
        posted = 1,
        running = 2
    };
    ReverbImpulseModel& model;
    std::function<void()> memoryWake;
    std::atomic<int> state { idle };
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> stalled { false };
    std::atomic<int> finished { 0 };
    std::atomic<int> taken { 0 };
    int released = 0;  // the holder's
    int lastLate = -1; // audio thread
    std::atomic<int64_t> late { 0 };
    std::atomic<uint32_t> postCount { 0 };
    std::unique_ptr<MemoryWorker> thread;
};

} // namespace hvk
