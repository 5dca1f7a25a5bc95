#include "reverb/engine/MemoryWorker.h"

#include <chrono>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace hvk
{

MemoryWorker::MemoryWorker (std::function<void()> w, double watch, int nice)
    : work (std::move (w)), watchSeconds (watch), niceness (nice)
{
    sem_init (&wakes, 0, 0);
    thread = std::thread ([this]
                          {
                              run();
                          });
}

MemoryWorker::~MemoryWorker()
{
    stopping.store (true);
    wake();
    if (thread.joinable())
        thread.join();
    sem_destroy (&wakes);
}

void MemoryWorker::wake() noexcept
{
    wakeCount.fetch_add (1, std::memory_order_relaxed);
    // The worker marks itself asleep before it looks at `asked` a last time,
    // and the waker sets `asked` before it looks at the mark: one of the two
    // always sees the other, so no wake is lost.
    asked.store (true);
    if (sleeping.exchange (false))
    {
        postCount.fetch_add (1, std::memory_order_relaxed);
        sem_post (&wakes);
    }
}

void MemoryWorker::ask() noexcept
{
    wakeCount.fetch_add (1, std::memory_order_relaxed);
    asked.store (true);
}

void MemoryWorker::wakeIfAsked() noexcept
{
    if (asked.load() && sleeping.exchange (false))
    {
        postCount.fetch_add (1, std::memory_order_relaxed);
        sem_post (&wakes);
    }
}

void MemoryWorker::hold (bool h) noexcept
{
    held.store (h);
    if (! h && wokenWhileHeld.exchange (false))
        wake();
}

bool MemoryWorker::watch()
{
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    for (;;)
    {
        if (stopping.load() || asked.load())
            return true;
        const double elapsed = std::chrono::duration<double> (clock::now() - start).count();
        if (elapsed >= watchSeconds)
            return false;
        // Right after a round the next ask is likeliest (the audio thread
        // follows a change within a block or two): look often then.
        std::this_thread::sleep_for (std::chrono::microseconds (elapsed < 0.25 ? 1000 : 4000));
    }
}

void MemoryWorker::run()
{
#if defined(__linux__)
    // Below the host's own threads by default: memory is never urgent to the microsecond.
    if (niceness != 0)
        setpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid), niceness);
#endif
    while (! stopping.load())
    {
        asked.store (false); // this round serves whatever was asked so far
        bool serve = true;
        if (held.load())
        {
            wokenWhileHeld.store (true);
            // Let go meanwhile: whichever side takes the flag serves the wake.
            serve = ! held.load() && wokenWhileHeld.exchange (false);
        }
        if (serve)
        {
            if (work)
                work();
            finished.fetch_add (1);
        }
        if (watch())
            continue;
        sleeping.store (true);
        if (asked.load() || stopping.load())
        {
            // Asked just now: the asker may have seen the mark and posted
            // too; the round after this one then runs for nothing.
            sleeping.store (false);
            continue;
        }
        while (sem_wait (&wakes) != 0)
            ; // interrupted: wait again
        // Wakes that came meanwhile are served by the round that follows.
        while (sem_trywait (&wakes) == 0)
            ;
        sleeping.store (false);
    }
}

} // namespace hvk
