#pragma once

// The processor as the tests drive it: built in a private home folder,
// prepared like a host does, blocks through the framework's wrapper.

#include "reverb/processor/TarvexAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
class FixedTempoPlayHead : public juce::AudioPlayHead
{
public:
    double bpm = 120.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};

constexpr int block = 256;

struct Processor : ::testing::Test
{
    std::unique_ptr<TarvexAudioProcessor> proc = std::make_unique<TarvexAudioProcessor>();
    juce::MidiBuffer midi;

    juce::ValueTree params() { return proc->params; }
    hvk::ReverbDataController& ctl() { return proc->getController(); }

    void prepare (double rate = 48000.0, int size = block) { proc->prepareToPlay (rate, size); }

    // One host block through the framework's wrapper.
    void run (juce::AudioBuffer<float>& b) { proc->processBlock (b, midi); }

    // n samples of a signal through the processor in blocks; the output comes back.
    std::vector<float> runSignal (const std::vector<float>& in, int channel = 0, int channels = 2)
    {
        std::vector<float> out (in.size());
        juce::AudioBuffer<float> b (channels, block);
        for (size_t start = 0; start < in.size(); start += block)
        {
            const int n = static_cast<int> (std::min<size_t> (block, in.size() - start));
            b.setSize (channels, n, false, false, true);
            b.clear();
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    b.setSample (c, i, in[start + static_cast<size_t> (i)]);
            run (b);
            for (int i = 0; i < n; ++i)
                out[start + static_cast<size_t> (i)] = b.getSample (channel, i);
        }
        return out;
    }

    void setParam (const juce::Identifier& name, const juce::var& v) { params().setProperty (name, v, nullptr); }
};

inline double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i)
        e += static_cast<double> (x[i]) * x[i];
    return e;
}
} // namespace
