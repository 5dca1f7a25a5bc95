#pragma once

#include <atomic>

namespace hvk
{

// Digital silence through a part whose memory is all zeros changes nothing
// but its counters and modulation: the engine's parts then skip the
// arithmetic and move those on alone, with the same bits as working it out.
// Test seam: switched off, every part works its arithmetic through, so that
// tests can compare the two sample for sample.
inline std::atomic<bool>& silenceShortcutsFlag() noexcept
{
    static std::atomic<bool> enabled { true };
    return enabled;
}

inline bool silenceShortcutsEnabled() noexcept
{
    return silenceShortcutsFlag().load (std::memory_order_relaxed);
}

inline void setSilenceShortcutsEnabled (bool on) noexcept
{
    silenceShortcutsFlag().store (on, std::memory_order_relaxed);
}

// True when the n samples are all zero (either sign).
inline bool isAllZero (const float* x, int n) noexcept
{
    if (x == nullptr)
        return true;
    for (int k = 0; k < n; ++k)
        if (x[k] != 0.0f)
            return false;
    return true;
}

} // namespace hvk
