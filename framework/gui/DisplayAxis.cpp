#include "framework/gui/DisplayAxis.h"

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

void DisplayAxisLinear::valuesToPixels (const double* values, float* pixels, int count) const
{
    for (int i = 0; i < count; ++i)
        pixels[i] = (float) ((values[i] - origin) * scale) + pixelStart;
}

void DisplayAxisLinear::pixelsToValues (const float* pixels, double* values, int count) const
{
    for (int i = 0; i < count; ++i)
        values[i] = ((double) pixels[i] - (double) pixelStart) * inverseScale + origin;
}

void DisplayAxisLinear::valuesToPixels (const float* values, float* pixels, int count) const
{
    for (int i = 0; i < count; ++i)
        pixels[i] = (float) (((double) values[i] - origin) * scale) + pixelStart;
}

void DisplayAxisLinear::pixelsToValues (const float* pixels, float* values, int count) const
{
    for (int i = 0; i < count; ++i)
        values[i] = (float) (((double) pixels[i] - (double) pixelStart) * inverseScale + origin);
}
} // namespace hvk
