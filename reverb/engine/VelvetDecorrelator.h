#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace hvk
{

// Sparse random filter of signed unit taps, one interval of `spacing` samples
// per tap, with one tap at a time gliding (equal power) to a new position.
class VelvetDecorrelator
{
public:
    VelvetDecorrelator();

    // Draws a new tap pattern and sizes the ring for count * spacing plus the
    // block size. Allocates only when the ring or the tap lists must grow.
    void setTaps (int count, int spacing);
    // Commits the gliding tap and starts moving another one. Called with the
    // mutex held, except once from prepare.
    void startNextTapMove();
    // In place. Audio thread.
    void process (float* samples, int n);
    // The ring holds only zeros: silence in gives silence out.
    bool ringIsSilent() const noexcept { return silentRun >= ringSize; }
    // process on n zeros while the ring is silent: only the gliding tap moves on. Audio thread.
    void skipSilence (int n);
    // Uniform integer in [lo, hi] from the record's generator.
    int32_t randomInt (int32_t lo, int32_t hi);
    // Clears the ring. Audio thread.
    void clearRing();

    uint32_t generator = 1; // minimal standard: x <- 48271 x mod (2^31 - 1)
    int32_t signLow = 0, signHigh = 1;
    std::mutex mutex;
    double sampleRate = 48000.0;
    int32_t extraRingLength = 0;
    int32_t tapCount = 0;
    int32_t tapSpacing = 0;
    float outputGain = 1.0f;
    float glideRate = 0.001f;
    float glideProgress = 0.0f;
    float incomingSign = 1.0f, outgoingSign = 1.0f;
    int32_t incomingPosition = 1; // 1: no incoming tap pending
    int32_t outgoingPosition = 0;
    std::vector<int32_t> positiveTaps, negativeTaps;
    std::vector<float> ring;
    int32_t writeIndex = 0;
    int32_t ringSize = 0;
    int32_t ringMask = 0;
    int64_t silentRun = 0; // zeros written in a row; the ring is all zeros once it reaches ringSize

private:
    // Samples a glide takes from its start until its tap moves, with the
    // glide's sums after each (0: longer than the table).
    int glideLength();
    static constexpr int maxTabledGlide = 1024;
    std::unique_ptr<float[]> glideSums;
    float glideLengthRate = -1.0f;
    int glideLengthCached = 0;
};

} // namespace hvk
