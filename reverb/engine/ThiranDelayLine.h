#pragma once

#include <cstdint>
#include <vector>

namespace hvk
{

// Single-precision sine approximation used by the chorus LFO. The parabola
// (4/pi) r - (4/pi^2) r|r| is exactly 0 at r = +-pi, where the reduced
// argument wraps: any other pair of constants makes the LFO jump there.
inline float fastSine (float x)
{
    const float k = (float) (int32_t) __builtin_lrintf (x * 0.159154937f);
    const float r = (x - k * 6.28318548f) + k * 1.74845553e-7f;
    const float y = 1.27323954f * r - 0.405284735f * r * __builtin_fabsf (r);
    return y + 0.217921764f * (y * __builtin_fabsf (y) - y);
}

// Modulated delay with a third-order all-pass fractional interpolator.
class ThiranDelayLine
{
public:
    // Smallest delay whose four interpolator taps all lie in written samples:
    // the fraction is kept in (-0.618034, 0.381966], so taps start at least
    // three samples back once the delay is at least 3 - 0.381966.
    static constexpr float minimumDelay = 2.62f;

    // Sizes the ring for base + headroom (+16) samples; clears it. Not for the
    // audio thread when the ring has to grow.
    void setDelay (float base, float headroom);
    // Clears ring, write index and interpolator history. Audio thread.
    void clear();
    // One sample through the line at delay d (samples). Audio thread.
    float processSample (float x, float d);

    float getBaseDelay() const { return baseDelay; }
    int getRingSize() const { return ringSize; }
    // Largest delay that stays inside the ring.
    float maximumDelay() const { return (float) (ringSize - 8); }

private:
    void setCoefficients (double delta);

    double coeffs[4] = { 1.0, 0.0, 0.0, 0.0 };
    double history[6] = {}; // y1, y2, y3 are the last three
    float baseDelay = -1.0f;
    std::vector<float> ring;
    int32_t writeIndex = 0;
    int32_t ringSize = 0;
    int32_t ringMask = 0;
};

} // namespace hvk
