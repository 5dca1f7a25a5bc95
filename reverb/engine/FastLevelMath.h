#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace hvk
{

// Decibels to linear gain with a rational approximation of 2^f on the
// fraction and the integer part written straight into the exponent field:
// cheap enough to run per block on the audio thread, exact at whole octaves.
// The saturation drive, the processor's levels and its detector threshold all
// use this one conversion.
inline float fastDbToGain (float dB) noexcept
{
    const float x = dB * 0.166096404f; // log2(10) / 20
    if (! (x > -126.0f))
        return 0.0f; // also catches NaN
    const float xi = std::floor (x < 127.0f ? x : 127.0f);
    const float f = (x < 127.0f ? x : 127.0f) - xi;
    const float r = (1.0f + 0.366855145f * f + 0.0478860177f * f * f)
                    / (1.0f - 0.326271713f * f + 0.0336423032f * f * f);
    const auto bits = static_cast<uint32_t> (static_cast<int32_t> (xi) + 127) << 23;
    float p;
    std::memcpy (&p, &bits, sizeof p);
    return p * r;
}

// Level in dB of a positive value from its exponent field and a rational
// approximation of log2 on the mantissa; -1000 for zero, negative or NaN
// values. The width shelves, the detector and the editor's meters use it.
inline float fastGainToDb (float v) noexcept
{
    if (! (v > 0.0f))
        return -1000.0f;
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    const auto e = static_cast<int> ((bits >> 23) & 0xffu);
    const uint32_t mb = (bits & 0x807fffffu) | (128u << 23); // mantissa with the exponent of 2: [2, 4)
    float m;
    std::memcpy (&m, &mb, sizeof m);
    const float l = static_cast<float> (e - 128)
                    + (0.711499512f * m * m + 2.13695121f * m - 2.82864881f)
                          / (0.121133827f * m * m + 1.40335822f * m + 1.0f);
    return 6.02059984f * l;
}

} // namespace hvk
