#pragma once

// An impulse played through a loaded plug-in and the measures the host tests
// take of its tail: energy over a span of time and where the tail begins.
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace hvk::test
{
// numSamples of an impulse's response (stereo) in blocks of block samples;
// at real-time pace or as fast as it goes.
inline juce::AudioBuffer<float> impulseResponse (juce::AudioPluginInstance& p, double rate, int block, int numSamples, bool realTime)
{
    juce::AudioBuffer<float> out (2, numSamples), buffer (2, block);
    juce::MidiBuffer midi;
    const auto start = std::chrono::steady_clock::now();
    for (int pos = 0; pos < numSamples; pos += block)
    {
        const int len = std::min (block, numSamples - pos);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, len);
        view.clear();
        if (pos == 0)
            view.setSample (0, 0, 1.0f), view.setSample (1, 0, 1.0f);
        p.processBlock (view, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, pos, view, c, 0, len);
        if (realTime)
            std::this_thread::sleep_until (start + std::chrono::duration<double> ((pos + len) / rate));
    }
    return out;
}

// Energy of both channels between two times, in dB.
inline double windowDb (const juce::AudioBuffer<float>& x, double rate, double fromMs, double toMs)
{
    double e = 1e-30;
    for (int c = 0; c < 2; ++c)
        for (int i = (int) (fromMs * 0.001 * rate); i < std::min (x.getNumSamples(), (int) (toMs * 0.001 * rate)); ++i)
            e += (double) x.getSample (c, i) * x.getSample (c, i);
    return 10.0 * std::log10 (e);
}

// Where the tail first rises to 60 dB below its peak, in ms; -1 for silence.
inline double onsetMs (const juce::AudioBuffer<float>& x, double rate)
{
    const float peak = std::max (x.getMagnitude (0, 0, x.getNumSamples()), x.getMagnitude (1, 0, x.getNumSamples()));
    for (int i = 0; i < x.getNumSamples(); ++i)
        if (std::max (std::abs (x.getSample (0, i)), std::abs (x.getSample (1, i))) > 1e-3f * peak)
            return 1000.0 * i / rate;
    return -1.0;
}
} // namespace hvk::test
