#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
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
    // processSample on n samples of two lines, a and b side by side (one per
    // lane), with delays da and db: the same bits. Audio thread.
    static void processPair (ThiranDelayLine& a, ThiranDelayLine& b, float* xa, float* xb, const float* da,
                             const float* db, int n);
    // processSample on n samples of `count` lines side by side (one per lane
    // of the vector library's interpolator kernel): line i takes in[i] at
    // delays d[i] into out[i] (which may be in[i]). The same bits as each
    // line alone. Every line has a ring. Audio thread.
    static void processLanes (ThiranDelayLine* const* lines, const float* const* in, float* const* out,
                              const float* const* d, int count, int n);

    // Counts samples of silence in a row written by processSample's caller,
    // so that the line knows when its ring holds nothing but zeros. Once it
    // does, what is left in the interpolator below 1e-30 is let go (far below
    // hearing; in double precision it would take long to reach zero).
    // Call before the block: n samples, all zero or not.
    void noteInput (bool silent, int n) noexcept
    {
        silentRun = silent ? silentRun + n : 0;
        lastCount = n;
        if (ringIsSilent() && std::fabs (history[3]) < 1e-30 && std::fabs (history[4]) < 1e-30
            && std::fabs (history[5]) < 1e-30)
            history[3] = history[4] = history[5] = 0.0;
    }
    // Every tap the block noted last reads is a zero, and the interpolator
    // holds only zeros.
    bool isAtRest() const noexcept
    {
        return ringIsSilent() && history[3] == 0.0 && history[4] == 0.0 && history[5] == 0.0;
    }
    // Before a silent block is noted: its taps will all read zeros, and the
    // interpolator holds only zeros.
    bool restsInSilence() const noexcept
    {
        return silentRun >= ringSize && history[3] == 0.0 && history[4] == 0.0 && history[5] == 0.0;
    }
    // processSample on n zeros of a line at rest: only the write index moves. Audio thread.
    void skipSilence (int n) noexcept
    {
        if (ringSize > 0)
            writeIndex = (int32_t) ((writeIndex + (int64_t) n) & ringMask);
    }

    float getBaseDelay() const { return baseDelay; }
    int getRingSize() const { return ringSize; }
    // Largest delay that stays inside the ring.
    float maximumDelay() const { return (float) (ringSize - 8); }

private:
    // Where the interpolator's taps start for delay d, and its coefficients.
    struct Taps
    {
        int start;
        double delta;
    };
    Taps tapsFor (float d) const;
    // Writes n samples into the ring and gives, for each, its four taps
    // (oldest first, at taps[4k·stride + j]) and the interpolator's δ (at
    // deltas[k·stride]).
    void gatherTaps (const float* x, const float* d, int n, float* taps, double* deltas, int stride);
    void setCoefficients (double delta);

    double coeffs[4] = { 1.0, 0.0, 0.0, 0.0 };
    double history[6] = {}; // y1, y2, y3 are the last three
    float baseDelay = -1.0f;
    std::vector<float> ring;
    int32_t writeIndex = 0;
    int32_t ringSize = 0;
    int32_t ringMask = 0;
    // The ring held only zeros before the block noted last, and the block is silent.
    bool ringIsSilent() const noexcept { return silentRun - lastCount >= ringSize; }

    int64_t silentRun = std::numeric_limits<int32_t>::max();
    int lastCount = 0;
};

} // namespace hvk
