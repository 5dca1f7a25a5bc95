#include "reverb/engine/ThiranDelayLine.h"

#include <algorithm>
#include <cmath>

namespace hvk
{

void ThiranDelayLine::setDelay (float base, float headroom)
{
    const int needed = (int) (base + headroom) + 16;
    if (base == baseDelay && ringSize >= needed)
        return;
    if (ringSize < needed)
    {
        int size = 1;
        while (size < needed)
            size <<= 1;
        ring.assign ((size_t) size, 0.0f);
        ringSize = size;
        ringMask = size - 1;
    }
    baseDelay = base;
    const double t = -(double) base;
    double f = t - std::floor (t);
    if (f > 0.381966)
        f -= 1.0;
    setCoefficients (4.0 - f);
    clear();
}

void ThiranDelayLine::clear()
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    silentRun = std::numeric_limits<int32_t>::max();
    std::fill (std::begin (history), std::end (history), 0.0);
}

void ThiranDelayLine::setCoefficients (double delta)
{
    const double d4 = delta - 4.0, d3 = delta - 3.0, d2 = delta - 2.0;
    const double p1 = delta + 1.0, p2 = delta + 2.0, p3 = delta + 3.0;
    coeffs[0] = 1.0;
    coeffs[1] = -4.0 * d4 / p1;
    coeffs[2] = 6.0 * d4 * d3 / (p1 * p2);
    coeffs[3] = -4.0 * d4 * d3 * d2 / (p1 * p2 * p3);
}

float ThiranDelayLine::processSample (float x, float d)
{
    if (ringSize == 0)
        return x;
    // At low rates the modulation can reach below the interpolator's reach:
    // clamp so that no tap reads a sample that has not been written yet.
    d = std::clamp (d, minimumDelay, maximumDelay());
    const float t = -d;
    int i = (int) std::floor (t);
    float f = t - (float) i;
    if (f > 0.381966f)
    {
        f -= 1.0f;
        i += 1;
    }
    setCoefficients (4.0 - (double) f);

    ring[(size_t) writeIndex] = x;
    const int r = (writeIndex + i) & ringMask;
    const double s0 = ring[(size_t) r];
    const double s1 = ring[(size_t) ((r + 1) & ringMask)];
    const double s2 = ring[(size_t) ((r + 2) & ringMask)];
    const double s3 = ring[(size_t) ((r + 3) & ringMask)];
    double& y1 = history[3];
    double& y2 = history[4];
    double& y3 = history[5];
    const double y = s0 + coeffs[1] * (s1 - y1) + coeffs[2] * (s2 - y2) + coeffs[3] * (s3 - y3);
    y3 = y2;
    y2 = y1;
    y1 = y;
    writeIndex = (writeIndex + 1) & ringMask;
    return (float) y;
}

} // namespace hvk
