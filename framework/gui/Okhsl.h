#pragma once

// Okhsl (hue in turns, saturation, lightness, each 0..1) to gamma-encoded sRGB,
// by the published reference conversion in single precision. Not clamped.

namespace hvk
{
struct SrgbFloat
{
    float r, g, b;
};

SrgbFloat okhslToSrgb (float h, float s, float l);
} // namespace hvk
