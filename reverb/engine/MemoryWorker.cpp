#include "reverb/engine/MemoryWorker.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace hvk
{

MemoryWorker::MemoryWorker (std::function<void()> w) : work (std::move (w))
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
    // A semaphore's post takes no lock (a system call only when the worker sleeps).
    wakeCount.fetch_add (1, std::memory_order_relaxed);
    sem_post (&wakes);
}

void MemoryWorker::hold (bool h) noexcept
{
    held.store (h);
    if (! h && wokenWhileHeld.exchange (false))
        wake();
}

void MemoryWorker::run()
{
#if defined(__linux__)
    // Below the host's own threads: the work is never urgent to the microsecond.
    setpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid), 10);
#endif
    while (! stopping.load())
    {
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
        while (sem_wait (&wakes) != 0)
            ; // interrupted: wait again
        // Wakes that came meanwhile are served by the round that follows.
        while (sem_trywait (&wakes) == 0)
            ;
    }
}

} // namespace hvk
