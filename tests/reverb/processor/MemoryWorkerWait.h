#pragma once

// What a host at real-time pace leaves the engine's memory worker and the
// render worker between two blocks: the time to answer what the audio thread
// asked for.

#include "reverb/processor/TarvexAudioProcessor.h"

#include <chrono>
#include <thread>

namespace testwait
{
// Waits, without the message loop, until the memory worker has answered
// every request open and the render worker has given the model back (the
// response finished, or waiting for the engine to take what it finished);
// false when they did not within the limit.
inline bool waitForMemoryWorker (TarvexAudioProcessor& proc, int limitMs = 20000)
{
    auto& ctl = proc.getController();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);
    while (ctl.engine.awaitingWorker() || ctl.impulseModel.awaitingBuffers() || ctl.renderWorker.holdsModel())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
} // namespace testwait
