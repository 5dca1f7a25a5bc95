/*
 * Ties one pthread mutex to the object's lifetime and forwards each call to it.
 */
#include "framework/core/RecursivePiMutex.h"

namespace hvk
{
RecursivePiMutex::RecursivePiMutex()
{
    // The attributes must be set before pthread_mutex_init reads them; destroying them afterwards
    // does not affect the mutex.
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init (&attributes);
    pthread_mutexattr_settype (&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init (&mutex, &attributes);
    pthread_mutexattr_destroy (&attributes);
}

RecursivePiMutex::~RecursivePiMutex()
{
    pthread_mutex_destroy (&mutex);
}

void RecursivePiMutex::lock()
{
    pthread_mutex_lock (&mutex);
}

void RecursivePiMutex::unlock()
{
    pthread_mutex_unlock (&mutex);
}

bool RecursivePiMutex::try_lock()
{
    // This also succeeds when the calling thread already holds the mutex, and each success needs
    // its own unlock.
    return pthread_mutex_trylock (&mutex) == 0;
}
} // namespace hvk
