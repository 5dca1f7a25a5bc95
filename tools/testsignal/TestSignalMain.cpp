// tarvex-testsignal OUT.wav [RATE]: writes the demo's test signal (24-bit WAV).
#include "tools/testsignal/TestSignal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{
const char* const usage = "usage: tarvex-testsignal OUT.wav [RATE]\n"
                          "\n"
                          "Writes the demo's test signal (6 s stereo, 24-bit WAV) at RATE Hz, 8000..384000\n"
                          "(default 48000).\n"
                          "  --help  print this text and exit\n";

// Gives the exit code for a bad command line; failures to write the file return 1 instead.
int refuse (const juce::String& message)
{
    std::cerr << "tarvex-testsignal: " << message << "\n\n"
              << usage;
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    // Help wins wherever it stands, even beside arguments that would be refused below.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage;
        return 0;
    }
    // "-x" is an option too (a file named so can be given as ./-x).
    for (const auto& arg : args)
        if (arg.startsWith ("-") && arg.length() > 1)
            return refuse ("unknown option " + arg);
    if (args.size() < 1 || args.size() > 2)
        return refuse ("an output file and at most a rate are needed");

    const auto rateText = args.size() == 2 ? args[1].trim() : juce::String ("48000");
    const double rate = rateText.getDoubleValue();
    // The character check is needed because getDoubleValue ignores trailing text and would read
    // "44100x" as 44100. It also refuses signs and exponents, so "48e3" is an error. An empty text
    // reads as 0 and fails the range.
    if (! rateText.containsOnly ("0123456789.") || rate < 8000.0 || rate > 384000.0)
        return refuse ("the rate must be from 8000 to 384000 Hz, not \"" + rateText + "\"");

    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    const auto signal = hvk::render::makeTestSignal (rate);
    // The signal goes to a temporary file first, so a failed write leaves an existing target as it
    // was. The temporary file is deleted when this object goes out of scope.
    juce::TemporaryFile temp (target);
    {
        // The enclosing block matters: its end destroys the writer, which completes the WAV header
        // and closes the stream, before the file is moved over the target.
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        if (stream->failedToOpen())
        {
            std::cerr << "tarvex-testsignal: cannot write " << target.getFullPathName() << ": "
                      << stream->getStatus().getErrorMessage() << "\n";
            return 1;
        }
        // The writer takes over the stream only if it is created. On null the unique_ptr still
        // owns the stream and frees it on return.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        if (writer == nullptr)
        {
            std::cerr << "tarvex-testsignal: cannot write " << target.getFullPathName() << "\n";
            return 1;
        }
        // The writer now owns the stream, so this pointer must let go or it would be deleted
        // twice.
        stream.release();
        if (! writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples()))
        {
            std::cerr << "tarvex-testsignal: cannot write " << target.getFullPathName() << "\n";
            return 1;
        }
    }
    // The target is replaced only here, after the complete signal was written.
    if (! temp.overwriteTargetFileWithTemporary())
    {
        std::cerr << "tarvex-testsignal: cannot write " << target.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
