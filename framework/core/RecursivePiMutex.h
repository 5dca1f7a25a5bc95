#pragma once

// A recursive POSIX mutex with priority inheritance: a render thread waiting
// on it lifts the priority of the thread that holds it. Usable with
// std::lock_guard / std::unique_lock.

#include <pthread.h>

namespace hvk
{
class RecursivePiMutex
{
public:
    RecursivePiMutex();
    ~RecursivePiMutex();

    RecursivePiMutex (const RecursivePiMutex&) = delete;
    RecursivePiMutex& operator= (const RecursivePiMutex&) = delete;

    void lock();
    void unlock();
    bool try_lock();

private:
    pthread_mutex_t mutex;
};
} // namespace hvk
