#pragma once

// Keeps the message thread still while another thread works on what the
// message thread also touches (state trees, the shared settings file).
//
// On the message thread, or on a thread that already holds its lock, there is
// nothing to wait for. When no message loop dispatches any more (a plug-in
// library shutting down) the lock cannot be had; nothing else runs the
// message thread's work then, so the caller goes on without it rather than
// waiting for ever as juce::MessageManagerLock would.

#include <juce_events/juce_events.h>

#include <memory>

namespace hvk
{
class ScopedMessageThreadAccess
{
public:
    explicit ScopedMessageThreadAccess (bool acquireNow = true);
    ~ScopedMessageThreadAccess();

    ScopedMessageThreadAccess (const ScopedMessageThreadAccess&) = delete;
    ScopedMessageThreadAccess& operator= (const ScopedMessageThreadAccess&) = delete;

    // Idempotent.
    void acquire();
    void release();

    // True when this object holds the lock (false on the message thread itself).
    bool holdsLock() const noexcept { return locked; }

private:
    // A lock of its own for each hold, given back through the message thread:
    // the message thread may still be inside the signal that handed the lock
    // over after the holder has let go of it.
    std::unique_ptr<juce::MessageManager::Lock> lock;
    bool locked = false;
};
} // namespace hvk
