#pragma once

// Running a command-line tool as a child process and reading the audio it wrote.

#include <juce_audio_formats/juce_audio_formats.h>

namespace hvk::test
{

struct RunResult
{
    int exitCode;
    juce::String output; // stdout and stderr together
};

inline RunResult runProgram (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command))
        return { -1, "could not start " + command[0] };
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    return { (int) process.getExitCode(), output };
}

struct Audio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
};

// Empty (no channels) when the file cannot be read.
inline Audio readAudio (const juce::File& f)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
    Audio a;
    if (reader == nullptr)
        return a;
    a.sampleRate = reader->sampleRate;
    a.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&a.buffer, 0, a.buffer.getNumSamples(), 0, true, true);
    return a;
}

} // namespace hvk::test
