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
    locked = lock.tryEnter();
}

void ScopedMessageThreadAccess::release()
{
    if (locked)
        lock.exit();

    locked = false;
}
} // namespace hvk
