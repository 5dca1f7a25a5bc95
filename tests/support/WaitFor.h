#pragma once

// Polls until a condition holds, for tests that wait on another thread
// without depending on how long it takes.

#include <chrono>
#include <thread>

namespace hvk::test
{
// False when the condition did not hold within the limit.
template <class Condition>
bool waitFor (Condition condition, int limitMs = 20000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    return true;
}
} // namespace hvk::test
