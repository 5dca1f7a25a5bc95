#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// True when the n samples are all zero (either sign). Sixteen at a time, by
// their bits without the sign, so that the loop runs in vectors; a sample
// below the normal range counts as sound.
inline bool isAllZero (const float* x, int n) noexcept
{
    if (x == nullptr)
        return true;
    int k = 0;
    for (; k + 16 <= n; k += 16)
    {
        std::uint32_t bits[16];
        std::memcpy (bits, x + k, sizeof (bits));
        std::uint32_t any = 0;
        for (std::uint32_t b : bits)
            any |= b;
        if ((any & 0x7fffffffu) != 0)
            return false;
    }
    for (; k < n; ++k)
    {
        std::uint32_t b = 0;
        std::memcpy (&b, x + k, sizeof (b));
        if ((b & 0x7fffffffu) != 0)
            return false;
    }
    return true;
}

// True when every bit of the n samples is zero: positive zeros only, which
// adding a zero of either sign leaves as they are.
inline bool isAllPositiveZero (const float* x, int n) noexcept
{
    std::uint32_t any = 0;
    for (int k = 0; k < n; ++k)
    {
        std::uint32_t b = 0;
        std::memcpy (&b, x + k, sizeof (b));
        any |= b;
    }
    return any == 0;
}

// Adds r to x up to `steps` times at once, with the bits that adding it one
// float sum at a time gives, for as long as every sum stays below `limit`;
// returns how many sums were taken (0 where it cannot tell: x or r not
// positive, or r falling exactly halfway between two of x's neighbours).
// Within one power-of-two range of x every sum rounds to the same multiple
// of the float spacing there, so the sums are x + k d while the exact sum
// stays inside the range.
inline int addRepeatedly (float& x, float r, int steps, float limit) noexcept
{
    if (steps <= 0 || ! (x > 0.0f) || ! (r > 0.0f) || ! (x < limit) || ! std::isfinite (limit))
        return 0;
    // x in [2^b, 2^(b+1)) from its exponent bits (x is normal: the engine
    // runs without denormals); doubles built the same way.
    std::uint32_t bits = 0;
    std::memcpy (&bits, &x, sizeof (bits));
    const int b = (int) ((bits >> 23) & 0xffu) - 127;
    if (b < -126)
        return 0;
    auto power = [] (int k)
    {
        const std::uint64_t v = (std::uint64_t) (k + 1023) << 52;
        double d = 0.0;
        std::memcpy (&d, &v, sizeof (d));
        return d;
    };
    const double top = power (b + 1);
    // Fewer than two sums in bulk: one at a time is cheaper.
    if ((double) x + 2.0 * (double) r >= std::min (top, (double) limit))
        return 0;
    const double u = power (b - 23); // the float spacing there
    const double q = (double) r / u;
    const double whole = std::floor (q);
    if (q - whole == 0.5)
        return 0;
    const double d = (q - whole > 0.5 ? whole + 1.0 : whole) * u;
    const double x0 = x;
    if (d == 0.0)
        return steps; // every sum gives x back
    // Sum i (from 1) is x + i d while x + (i - 1) d + r < top and x + i d < limit.
    const double byRange = std::ceil ((top - (double) r - x0) / d);
    const double byLimit = std::ceil (((double) limit - x0) / d) - 1.0;
    double count = std::min ({ (double) steps, byRange, byLimit });
    auto fits = [&] (double i)
    {
        return x0 + (i - 1.0) * d + (double) r < top && x0 + i * d < (double) limit;
    };
    while (count > 0.0 && ! fits (count))
        count -= 1.0;
    if (count <= 0.0)
        return 0;
    x = (float) (x0 + count * d);
    return (int) count;
}

} // namespace hvk
