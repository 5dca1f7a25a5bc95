#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include <semaphore.h>

namespace hvk
{

// A low-priority thread that takes and frees memory for the audio thread, so
// that neither the audio thread nor the host's message loop has to: hosts
// that render faster than real time rarely service the message loop. Each
// round it runs its work once.
//
// Waking a sleeping thread is a system call, which may cost the caller far
// more than a block's work, so the worker does not go to sleep straight after
// a round: for a while (`watchSeconds`) it looks every millisecond or few for
// more to do, and asks made meanwhile cost the asker an atomic store. Requests
// come in bursts (a change of the response asks for memory, then for its
// render's buffers, then gives back what the old response held), and a
// change made on the message thread wakes the worker there, before the audio
// thread asks. At rest it sleeps on a semaphore and costs nothing.
class MemoryWorker
{
public:
    // `niceness`: the thread's scheduling niceness (Linux); by default it
    // runs below the host's own threads.
    explicit MemoryWorker (std::function<void()> work, double watchSeconds = 3.0, int niceness = 10);
    ~MemoryWorker(); // stops the thread and waits for it

    MemoryWorker (const MemoryWorker&) = delete;
    MemoryWorker& operator= (const MemoryWorker&) = delete;

    // Any thread, the audio thread included: neither locks nor allocates. A
    // round follows soon; a system call is made only when the worker sleeps.
    void wake() noexcept;
    // Any thread: a round is wanted, but not urgently: a worker watching
    // takes it, a sleeping one is left asleep (no system call) until the next
    // wake or wakeIfAsked.
    void ask() noexcept;
    // Off the audio thread (the message thread's timer): wakes a sleeping
    // worker when something was asked.
    void wakeIfAsked() noexcept;

    // Times the work has finished, for tests that wait on it.
    uint32_t rounds() const noexcept { return finished.load(); }
    // Times it was woken or asked, for tests.
    uint32_t wakesAsked() const noexcept { return wakeCount.load (std::memory_order_relaxed); }
    // Times a wake had to post the semaphore (a system call), for tests and benchmarks.
    uint32_t posts() const noexcept { return postCount.load (std::memory_order_relaxed); }
    // Sleeping on the semaphore: nothing asked, the watch over.
    bool isAsleep() const noexcept { return sleeping.load(); }
    // Test seam: while held, the work waits (as for a thread the system has
    // not run yet); wakes meanwhile are served once it is let go.
    void hold (bool held) noexcept;

private:
    void run();
    // Looks for asks until the watch ends; true when one came (or a stop).
    bool watch();

    std::function<void()> work;
    const double watchSeconds;
    const int niceness;
    sem_t wakes;
    std::atomic<uint32_t> finished { 0 };
    std::atomic<uint32_t> wakeCount { 0 };
    std::atomic<uint32_t> postCount { 0 };
    std::atomic<bool> asked { false };
    std::atomic<bool> sleeping { false };
    std::atomic<bool> stopping { false };
    std::atomic<bool> held { false };
    std::atomic<bool> wokenWhileHeld { false };
    std::thread thread;
};

} // namespace hvk
