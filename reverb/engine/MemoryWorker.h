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
// that render faster than real time rarely service the message loop. Woken
// without a lock; each time it wakes it runs its work once.
class MemoryWorker
{
public:
    explicit MemoryWorker (std::function<void()> work);
    ~MemoryWorker(); // stops the thread and waits for it

    MemoryWorker (const MemoryWorker&) = delete;
    MemoryWorker& operator= (const MemoryWorker&) = delete;

    // Any thread, the audio thread included: neither locks nor allocates.
    void wake() noexcept;
    // Times the work has finished, for tests that wait on it.
    uint32_t rounds() const noexcept { return finished.load(); }
    // Times it was woken, for tests.
    uint32_t wakesAsked() const noexcept { return wakeCount.load (std::memory_order_relaxed); }
    // Test seam: while held, the work waits (as for a thread the system has
    // not run yet); wakes meanwhile are served once it is let go.
    void hold (bool held) noexcept;

private:
    void run();

    std::function<void()> work;
    sem_t wakes;
    std::atomic<uint32_t> finished { 0 };
    std::atomic<uint32_t> wakeCount { 0 };
    std::atomic<bool> stopping { false };
    std::atomic<bool> held { false };
    std::atomic<bool> wokenWhileHeld { false };
    std::thread thread;
};

} // namespace hvk
