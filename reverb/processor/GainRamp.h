#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace hvk
{

// A level that glides linearly to a new target over a fixed time, so level
// changes never click. Plain record: the processor owns one for the dry and
// one for the wet signal.
struct GainRamp
{
    double sampleRate = 44100.0;
    float rampSeconds = 0.002f;
    float current = 1.0f;
    float target = 1.0f;
    float step = 0.0f;
    float remaining = 0.0f;
    float length = 88.0f; // 0.002 s at 44100 Hz, truncated

    // Audio thread. An unchanged target leaves a running ramp alone.
    void setTarget (float gain) noexcept;
    // Audio thread (and prepare): snaps to the target and sizes the ramp.
    void reset (double newSampleRate) noexcept;
    // No ramp runs and the level scales a zero to the same zero (either sign).
    bool settledOnZeroSafeLevel() const noexcept { return remaining <= 0.0f && current >= 0.0f && current < 1.0e30f; }
    // Audio thread: applies the gain to the first `numSamples` of every channel.
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void process (juce::AudioBuffer<float>& buffer) noexcept { process (buffer, buffer.getNumSamples()); }
};

} // namespace hvk
