#include "framework/core/MessageThreadAccess.h"

namespace hvk
{
ScopedMessageThreadAccess::ScopedMessageThreadAccess (bool acquireNow)
{
    if (acquireNow)
        acquire();
}

ScopedMessageThreadAccess::~ScopedMessageThreadAccess()
{
    release();
}

void ScopedMessageThreadAccess::acquire()
{
    if (locked)
        return;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->currentThreadHasLockedMessageManager())
        return;

    // Fails only when the lock request cannot be posted: no loop dispatches.
    lock = std::make_unique<juce::MessageManager::Lock>();
    locked = lock->tryEnter();
    if (! locked)
        lock.reset();
}

void ScopedMessageThreadAccess::release()
{
    if (! locked)
        return;

    lock->exit();
    locked = false;

    // The message thread gives the lock over by setting a flag and then
    // signalling an event inside the lock; the holder can be done before that
    // signal returns. A message posted now runs after it, so the lock goes
    // there (or with the message, when the loop has stopped and the message is
    // dropped; or here, when it cannot be posted).
    std::shared_ptr<juce::MessageManager::Lock> done (std::move (lock));
    juce::MessageManager::callAsync ([done] {});
}
} // namespace hvk
