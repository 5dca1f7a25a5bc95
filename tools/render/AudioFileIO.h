#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace hvk::render
{

// Opens a WAV or FLAC file for reading; on failure reader stays null and the
// result says why.
juce::String openAudioInput (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader);

// Frames the file really holds: fewer than the reader's length when the file
// was cut short and its header promises more than follows.
juce::int64 framesPresent (const juce::File& file, const juce::AudioFormatReader& reader);

// Empty when the file name ends in a format the render host writes.
juce::String checkOutputName (const juce::File& file);

// An audio file written beside its target under a temporary name and moved
// into place by commit(): a failed or interrupted render leaves no partial
// file (an interrupt removes the temporary file, see InterruptCleanup.h), and
// an existing target stays untouched until the render succeeded.
// WAV is written as 32-bit float, FLAC as 24-bit integer.
class AudioOutputFile
{
public:
    static juce::String create (const juce::File& target, double sampleRate, int numChannels,
                                std::unique_ptr<AudioOutputFile>& result);
    ~AudioOutputFile();

    // False when the file could not take the samples; writeError() says why.
    bool write (const juce::AudioBuffer<float>& buffer, int numSamples);
    // Finishes the file and moves it into place; empty on success, else why not.
    juce::String commit();
    // The system's reason for the last failed write, with the file's name.
    juce::String writeError() const;

    // Samples beyond full scale that an integer format had to clip.
    juce::int64 getClippedSamples() const { return clipped; }

private:
    AudioOutputFile (const juce::File& target, bool integerFormat);

    juce::File target;
    juce::TemporaryFile temp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::String systemError; // set by the file stream, which the writer owns
    bool clipsAtFullScale;
    juce::int64 clipped = 0;
};

} // namespace hvk::render
