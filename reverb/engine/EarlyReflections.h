#pragma once

#include <cstdint>
#include <vector>

namespace hvk
{

// One early reflection as heard by one ear.
struct EarlyReflectionTap
{
    float timeMs = 0.0f;   // after alignment counted from the first reflection
    float distance = 0.0f; // path length, m
    float angle = 0.0f;    // direction of arrival against the ear's axis, rad
    float gain = 1.0f;     // +-1/distance, negative from behind the ear's axis
    float gainCardioid = 1.0f;
    float gainBroad = 1.0f;
};

// One reflection as rendered: the impulse response of the first-order shelf
// (gainA + gainB z^-1) / (1 - r z^-1), r = -pole, starting `start` samples
// after the pre-delay.
struct EarlyReflectionVoice
{
    std::int32_t start = 0;
    std::int32_t length = 0;
    float gainA = 0.0f;
    float gainB = 0.0f;
    float pole = 0.0f;
    double history = 0.0;
    double decayPowers[5] = { 1.0, 0.0, 0.0, 0.0, 0.0 }; // 1, r, r^2, r^3, r^4
};

struct EarlyReflectionVoiceList
{
    std::vector<EarlyReflectionVoice> voices;
    std::int32_t blockSize = 0;
    std::int32_t delayLength = 0; // longest tap delay in samples, plus 1
};

// Image-source model of a small two-dimensional room up to the fifth order.
// Refills both tap lists (sorted by time) and, for the first `channels`
// lists, the gains, the alignment and the voices. Allocates nothing while the
// lists have their reserved room (128 taps and voices). Audio thread (render
// start) and message thread (the editor's picture).
void generateEarlyReflections (int channels, int blockSize, int layout, EarlyReflectionVoiceList (&voiceLists)[2],
                               std::vector<EarlyReflectionTap>& leftTaps,
                               std::vector<EarlyReflectionTap>& rightTaps, float sampleRate, float preDelayMs,
                               float roomSize, float level);

// Number of image positions (source included) the generator finds.
int countImagePositions (int layout, float preDelayMs, float roomSize);

} // namespace hvk
