#pragma once

#include <cstdint>
#include <cstring>

namespace hvk
{

// Fast level in dB: exponent field plus a rational approximation of log2 on
// the mantissa scaled into [2, 4). -1000 for zero, negative or NaN input.
inline float fastLevelDb (float x)
{
    if (! (x > 0.0f))
        return -1000.0f;
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    const int e = (int) ((bits >> 23) & 0xffu) - 128;
    const uint32_t mb = (bits & 0x807fffffu) | (128u << 23);
    float r;
    std::memcpy (&r, &mb, sizeof r);
    const float l = (float) e + (0.711499512f * r * r + 2.13695121f * r - 2.82864881f) / (0.121133827f * r * r + 1.40335822f * r + 1.0f);
    return 6.02059984f * l;
}

// Decibels to linear gain: 2^(dB * log2(10)/20) with a rational approximation
// of 2^f and 2^i written straight into the exponent field.
inline float fastDbToGain (float dB)
{
    const float x = dB * 0.166096404f;
    if (! (x > -126.0f))
        return 0.0f;
    const float xc = x < 127.0f ? x : 127.0f;
    int i = (int) xc;
    if (xc < 0.0f)
        i -= 1;
    const float f = xc - (float) i;
    const float p = 1.0f + 0.366855145f * f + 0.0478860177f * f * f;
    const float q = 1.0f - 0.326271713f * f + 0.0336423032f * f * f;
    const uint32_t bits = (uint32_t) (i + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return (p / q) * scale;
}

} // namespace hvk
