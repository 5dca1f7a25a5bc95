#pragma once

#include "tools/render/AudioFileIO.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

namespace hvk::render
{

// The transport an offline host shows: playing from sample 0 at a fixed tempo, in 4/4.
class FixedTempoPlayHead : public juce::AudioPlayHead
{
public:
    FixedTempoPlayHead (double bpm, double sampleRate);

    void setTimeInSamples (juce::int64 samples) { time = samples; }
    juce::Optional<PositionInfo> getPosition() const override;

private:
    double bpm, sampleRate;
    juce::int64 time = 0;
};

// Picks the main bus layout a host would for an input of 1 or 2 channels:
// mono input goes to stereo output where the processor allows it, else mono.
// Empty on success, else why no layout fits.
juce::String configureBuses (juce::AudioProcessor& processor, int inputChannels);

struct RenderSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    double tempo = 120.0;
    std::optional<double> tailSeconds; // until the output falls silent when absent
};

// Drives a processor through one offline render, in the order a host uses:
// prepare() on the message thread, render() on the render thread, then release().
class OfflineRenderer
{
public:
    // Called after every block with the samples done and the total expected
    // (0 while rendering an open-ended tail).
    using Progress = std::function<void (juce::int64 done, juce::int64 total)>;

    // An auto tail ends after this much output below silenceLevel...
    static constexpr double silenceSeconds = 2.0;
    static constexpr float silenceLevel = 1.0e-6f; // -120 dBFS
    // ...or at this length, whichever comes first.
    static constexpr double maxAutoTailSeconds = 60.0;

    OfflineRenderer (juce::AudioProcessor& processor, const RenderSettings& settings);
    ~OfflineRenderer();

    void prepare();
    void release();

    // Renders inputLength samples from input (already at the render rate), then the tail.
    juce::String render (juce::AudioSource& input, juce::int64 inputLength, AudioOutputFile& output,
                         const Progress& progress);

    juce::int64 getRenderedSamples() const { return rendered; }

private:
    juce::AudioProcessor& processor;
    RenderSettings settings;
    FixedTempoPlayHead playHead;
    int inputChannels = 0, outputChannels = 0;
    juce::int64 rendered = 0;
    bool prepared = false;
};

} // namespace hvk::render
