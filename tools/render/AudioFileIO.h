#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace hvk::render
{

// Opens a WAV or FLAC file for reading; on failure reader stays null and the
// result says why.
juce::String openAudioInput (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader);

// Empty when the file name ends in a format the render host writes.
juce::String checkOutputName (const juce::File& file);

// An audio file written beside its target under a temporary name and moved
// into place by commit(): a failed or interrupted render leaves no partial
// file, and an existing target stays untouched until the render succeeded.
// WAV is written as 32-bit float, FLAC as 24-bit integer.
class AudioOutputFile
{
public:
    static juce::String create (const juce::File& target, double sampleRate, int numChannels,
                                std::unique_ptr<AudioOutputFile>& result);
    ~AudioOutputFile();

    bool write (const juce::AudioBuffer<float>& buffer, int numSamples);
    juce::String commit();

    // Samples beyond full scale that an integer format had to clip.
    juce::int64 getClippedSamples() const { return clipped; }

private:
    AudioOutputFile (const juce::File& target, bool integerFormat);

    juce::File target;
    juce::TemporaryFile temp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* stream = nullptr; // owned by writer
    bool clipsAtFullScale;
    juce::int64 clipped = 0;
};

} // namespace hvk::render
