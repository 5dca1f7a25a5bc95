// tarvex-testsignal OUT.wav [RATE]: writes the demo's test signal (24-bit WAV).
#include "tools/testsignal/TestSignal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::cerr << "usage: tarvex-testsignal OUT.wav [RATE]\n";
        return 2;
    }
    const double rate = argc == 3 ? juce::String (argv[2]).getDoubleValue() : 48000.0;
    if (rate < 8000.0 || rate > 384000.0)
    {
        std::cerr << "tarvex-testsignal: the rate must be from 8000 to 384000 Hz\n";
        return 2;
    }

    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto signal = hvk::render::makeTestSignal (rate);
    juce::TemporaryFile temp (target);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (! stream->failedToOpen())
            writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        if (writer == nullptr)
        {
            std::cerr << "tarvex-testsignal: cannot write " << target.getFullPathName() << "\n";
            return 1;
        }
        stream.release();
        if (! writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples()))
        {
            std::cerr << "tarvex-testsignal: cannot write " << target.getFullPathName() << "\n";
            return 1;
        }
    }
    if (! temp.overwriteTargetFileWithTemporary())
    {
        std::cerr << "tarvex-testsignal: cannot write " << target.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
