#pragma once

// The processor as the tests drive it: built in a private home folder,
// prepared like a host does, blocks through the framework's wrapper.

#include "reverb/engine/ModulationSeed.h"
#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/processor/TarvexAudioProcessor.h"
#include "reverb/processor/TarvexRanges.h"
#include "tests/reverb/processor/MemoryWorkerWait.h"
#include "tests/support/AllocationCount.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// A processor whose runs repeat: fixed modulation seeds and noise, and only
// the wet signal at its output (the dry level at its minimum). Not prepared.
inline std::unique_ptr<TarvexAudioProcessor> makeRepeatableWetProcessor()
{
    hvk::setModulationSeedOverride (77);
    auto p = std::make_unique<TarvexAudioProcessor>();
    hvk::clearModulationSeedOverride();
    p->params.setProperty (hvk::id::leveldry, hvk::pr::dryWetLevelRange.minimum, nullptr);
    p->params.setProperty (hvk::id::randomseed, 12345, nullptr);
    return p;
}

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

    double preparedRate = 48000.0;
    int preparedBlock = block;
    void prepare (double rate = 48000.0, int size = block)
    {
        preparedRate = rate;
        preparedBlock = size;
        proc->prepareToPlay (rate, size);
    }

    // One host block through the framework's wrapper, at the pace of a
    // real-time host as far as the memory worker sees it.
    void run (juce::AudioBuffer<float>& b)
    {
        proc->processBlock (b, midi);
        testwait::waitForMemoryWorker (*proc);
    }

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

    // The render has finished and every segment is in the engine.
    bool responseLoaded()
    {
        const auto& model = ctl().impulseModel;
        return model.renderPosition == model.segmentCount && ctl().loadedSegments == model.segmentCount;
    }

    // Noise in blocks of the prepared size, as a host at real-time pace plays
    // it: counts what the audio thread allocates and frees; between blocks
    // the timer runs every fourth block and the memory worker answers.
    struct HeapUse
    {
        std::size_t allocations = 0, releases = 0;
    };
    void playNoise (double seconds, juce::Random& random, HeapUse& use)
    {
        const int n = preparedBlock;
        juce::AudioBuffer<float> b (2, n);
        for (int k = 0; k < static_cast<int> (seconds * preparedRate / n); ++k)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    b.setSample (c, i, random.nextFloat() * 0.2f - 0.1f);
            {
                hvk::test::CountAllocations count;
                run (b);
                use.allocations += count.allocations();
                use.releases += count.releases();
            }
            if (k % 4 == 3)
                proc->timerUpdate();
            ASSERT_TRUE (waitForMemoryWorker());
        }
    }

    // Between blocks: what a host at real-time pace leaves the memory worker.
    bool waitForMemoryWorker() { return testwait::waitForMemoryWorker (*proc); }
};

inline double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i)
        e += static_cast<double> (x[i]) * x[i];
    return e;
}
} // namespace
