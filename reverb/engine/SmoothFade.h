#pragma once

#include <algorithm>
#include <cstdint>

namespace hvk
{

// A fade between two states that may turn back half-way. Its curve,
// x^3 (10 - 15 x + 6 x^2), starts and ends with zero slope and zero
// curvature, so a fade of a steady tone adds nothing to the high band that a
// straight ramp's corners would.
struct SmoothFade
{
    int32_t length = 960; // samples for a whole fade
    int32_t position = 0; // 0: state A, length: state B
    bool towardsB = false;

    static float curve (float x) noexcept { return x * x * x * (10.0f + x * (-15.0f + x * 6.0f)); }

    void setLength (int samples) noexcept
    {
        length = std::max (1, samples);
        position = towardsB ? length : 0;
    }
    // Without a fade: straight to the state asked for.
    void jumpTo (bool b) noexcept
    {
        towardsB = b;
        position = b ? length : 0;
    }
    void head (bool b) noexcept { towardsB = b; }
    bool isSettled() const noexcept { return position == (towardsB ? length : 0); }
    bool isAtA() const noexcept { return position == 0 && ! towardsB; }
    bool isAtB() const noexcept { return position == length && towardsB; }
    // The weight of state B for the next sample, then one step on.
    float next() noexcept
    {
        if (towardsB)
            position = std::min (position + 1, length);
        else
            position = std::max (position - 1, 0);
        return curve (static_cast<float> (position) / static_cast<float> (length));
    }
    // n steps on at once.
    void advance (int n) noexcept
    {
        position = towardsB ? std::min (position + n, length) : std::max (position - n, 0);
    }
    // The weight of state B as it stands.
    float weight() const noexcept { return curve (static_cast<float> (position) / static_cast<float> (length)); }
};

} // namespace hvk
