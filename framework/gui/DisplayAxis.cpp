#include "framework/gui/DisplayAxis.h"

#include <algorithm>
#include <cmath>

namespace hvk
{
void DisplayAxisLinear::set (double vStart, double vEnd, float pStart, float pEnd)
{
    valueStart = vStart;
    valueEnd = vEnd;
    pixelStart = pStart;
    pixelEnd = pEnd;
    updateScale();
}

void DisplayAxisLinear::updateScale()
{
    // The pixel span is taken in single precision, as the pixels are floats.
    const float pixelSpan = pixelEnd - pixelStart;
    scale = (double) pixelSpan / (valueEnd - valueStart);
    inverseScale = 1.0 / scale;
    origin = valueStart;
}

namespace
{
// Pixel offsets far outside any display stay far outside, finite and within
// what an int holds, whatever the value or the scale.
float limitedOffset (double p)
{
    constexpr double farPixel = 1.0e6;
    return std::isnan (p) ? 0.0f : (float) std::clamp (p, -farPixel, farPixel);
}
} // namespace

void DisplayAxisLinear::valuesToPixels (const double* values, float* pixels, int count) const
{
    for (int i = 0; i < count; ++i)
        pixels[i] = limitedOffset ((values[i] - origin) * scale) + pixelStart;
}

void DisplayAxisLinear::pixelsToValues (const float* pixels, double* values, int count) const
{
    for (int i = 0; i < count; ++i)
        values[i] = ((double) pixels[i] - (double) pixelStart) * inverseScale + origin;
}

void DisplayAxisLinear::valuesToPixels (const float* values, float* pixels, int count) const
{
    for (int i = 0; i < count; ++i)
        pixels[i] = limitedOffset (((double) values[i] - origin) * scale) + pixelStart;
}

void DisplayAxisLinear::pixelsToValues (const float* pixels, float* values, int count) const
{
    for (int i = 0; i < count; ++i)
        values[i] = (float) (((double) pixels[i] - (double) pixelStart) * inverseScale + origin);
}
} // namespace hvk
