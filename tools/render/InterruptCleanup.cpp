#include "tools/render/InterruptCleanup.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace hvk::render
{
namespace
{
// Read by the signal handler, which may only use async-signal-safe calls:
// a fixed buffer, published by a lock-free flag.
char pathToRemove[PATH_MAX + 1] = {};
std::atomic<bool> havePath { false };
static_assert (std::atomic<bool>::is_always_lock_free);

void onInterrupt (int signalNumber)
{
    if (havePath.load())
        ::unlink (pathToRemove);
    ::_exit (128 + signalNumber);
}
} // namespace

void installInterruptHandlers()
{
    struct sigaction action;
    std::memset (&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset (&action.sa_mask);
    // One handler at a time: a second signal waits until the first has ended the process.
    for (const int s : { SIGINT, SIGTERM, SIGHUP })
        sigaddset (&action.sa_mask, s);
    for (const int s : { SIGINT, SIGTERM, SIGHUP })
        sigaction (s, &action, nullptr);
}

void removeOnInterrupt (const juce::File& file)
{
    havePath.store (false);
    const auto path = file.getFullPathName();
    const auto bytes = path.getNumBytesAsUTF8();
    if (path.isEmpty() || bytes > PATH_MAX)
        return;
    std::memcpy (pathToRemove, path.toRawUTF8(), bytes);
    pathToRemove[bytes] = '\0';
    havePath.store (true);
}

} // namespace hvk::render
