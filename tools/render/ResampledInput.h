#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace hvk::render
{

// An input file read at another sample rate: libsoxr's very-high-quality,
// linear-phase conversion (aliases and images far below -120 dB, pass band
// flat to well within 0.01 dB), aligned so that the first output sample is the
// first input sample. After the input's last frame and the filter's own tail
// it gives silence.
class ResampledInput : public juce::AudioSource
{
public:
    ResampledInput (juce::AudioFormatReader& reader, juce::int64 inputFrames, double outputRate);
    ~ResampledInput() override;

    // Empty when the resampler is ready, else why not.
    const juce::String& getError() const { return error; }
    // Output frames that carry the input: its length at the new rate, rounded up.
    juce::int64 getOutputLength() const { return outputLength; }

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    // Render thread; reads the file as it goes.
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

private:
    bool readMoreInput();

    juce::AudioFormatReader& reader;
    const juce::int64 inputFrames;
    const int channels;
    juce::int64 outputLength = 0;
    juce::String error;

    struct Soxr;
    std::unique_ptr<Soxr> soxr;
    juce::AudioBuffer<float> inputChunk;
    juce::int64 readPosition = 0;
    int chunkOffset = 0, chunkAvailable = 0;
    bool drained = false;
};

} // namespace hvk::render
