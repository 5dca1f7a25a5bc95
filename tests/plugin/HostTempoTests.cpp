// Beat timing as a host meets it: the plug-in loaded as VST3, a play head
// that tells the tempo only from the first process call on (as a VST3 host's
// process context does), blocks at real-time pace. The first tail is the one
// an offline render at that tempo gives.
#include "HostState.h"
#include "PluginHostFixture.h"
#include "tests/support/FirstBlockPlayHead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

using namespace hvk::test;

namespace
{
std::string caseName (const ::testing::TestParamInfo<BeatCase>& info)
{
    const auto& c = info.param;
    return std::to_string ((int) c.bpm) + "_BPM_blocks_of_" + std::to_string (c.hostBlock) + (c.preDelayInBeats ? "_pre_delay" : "_reverb_time") + "_in_beats";
}

class HostTempo : public ::testing::TestWithParam<BeatCase>
{
protected:
    static constexpr double rate = 48000.0;

    std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPlayHead& head)
    {
        const auto& c = GetParam();
        juce::String error;
        auto p = loadTarvex (PluginFormat::vst3, rate, c.hostBlock, error);
        EXPECT_NE (p, nullptr) << error;
        if (p == nullptr)
            return p;
        p->setPlayHead (&head);
        // The settings come as a host restores a session: in one state.
        juce::MemoryBlock hostState;
        p->getStateInformation (hostState);
        auto xml = juce::parseXML (pluginStateIn (PluginFormat::vst3, hostState).toString());
        auto* params = xml != nullptr ? xml->getChildByName ("params") : nullptr;
        EXPECT_NE (params, nullptr);
        if (params == nullptr)
            return nullptr;
        params->setAttribute ("leveldry", -80.0); // off
        params->setAttribute ("randomseed", 12345);
        if (c.preDelayInBeats)
        {
            params->setAttribute ("predelaybase", 2);
            params->setAttribute ("predelayms", 125.0); // a quarter beat
        }
        else
            params->setAttribute ("timebase", 1);
        const auto text = xml->toString();
        const auto state = withPluginState (PluginFormat::vst3, hostState, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        p->setStateInformation (state.getData(), (int) state.getSize());
        return p;
    }

    // The first second of an impulse's tail in blocks; at real-time pace or as fast as it goes.
    static juce::AudioBuffer<float> impulseResponse (juce::AudioPluginInstance& p, int block, bool realTime)
    {
        const int n = (int) rate;
        juce::AudioBuffer<float> out (2, n), buffer (2, block);
        juce::MidiBuffer midi;
        const auto start = std::chrono::steady_clock::now();
        for (int pos = 0; pos < n; pos += block)
        {
            const int len = std::min (block, n - pos);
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

    static double windowDb (const juce::AudioBuffer<float>& x, double fromMs, double toMs)
    {
        double e = 1e-30;
        for (int c = 0; c < 2; ++c)
            for (int i = (int) (fromMs * 0.001 * rate); i < std::min (x.getNumSamples(), (int) (toMs * 0.001 * rate)); ++i)
                e += (double) x.getSample (c, i) * x.getSample (c, i);
        return 10.0 * std::log10 (e);
    }

    // Where the tail first rises to 60 dB below its peak, in ms.
    static double onsetMs (const juce::AudioBuffer<float>& x)
    {
        const float peak = std::max (x.getMagnitude (0, 0, x.getNumSamples()), x.getMagnitude (1, 0, x.getNumSamples()));
        for (int i = 0; i < x.getNumSamples(); ++i)
            if (std::max (std::abs (x.getSample (0, i)), std::abs (x.getSample (1, i))) > 1e-3f * peak)
                return 1000.0 * i / rate;
        return -1.0;
    }
};
} // namespace

TEST_P (HostTempo, FirstTailMatchesAnOfflineRenderAtTheHostsTempo)
{
    const auto& c = GetParam();
    PlayHeadFromTheFirstBlock referenceHead;
    referenceHead.bpm = c.bpm;
    referenceHead.running = true;
    auto reference = load (referenceHead);
    ASSERT_NE (reference, nullptr);
    reference->setNonRealtime (true);
    reference->setRateAndBufferSizeDetails (rate, c.hostBlock);
    reference->prepareToPlay (rate, c.hostBlock);
    const auto ref = impulseResponse (*reference, c.hostBlock, false);

    PlayHeadFromTheFirstBlock head;
    head.bpm = c.bpm;
    auto p = load (head);
    ASSERT_NE (p, nullptr);
    p->setRateAndBufferSizeDetails (rate, c.hostBlock);
    p->prepareToPlay (rate, c.hostBlock);
    head.running = true;
    // The audio on a thread of its own, the host's message loop running meanwhile.
    juce::AudioBuffer<float> y;
    std::atomic<bool> done { false };
    std::thread audio ([&]
                       {
                           y = impulseResponse (*p, c.hostBlock, true);
                           done = true;
                       });
    runMessageLoopUntil ([&]
                         {
                             return done.load();
                         });
    audio.join();

    const double preDelay = c.preDelayInBeats ? 125.0 * 120.0 / c.bpm : 2.92;
    const double window = windowDb (y, 50.0, 80.0) - windowDb (ref, 50.0, 80.0);
    const double early = windowDb (y, preDelay, preDelay + 40.0) - windowDb (ref, preDelay, preDelay + 40.0);
    std::cout << c.bpm << " BPM, blocks of " << c.hostBlock << (c.preDelayInBeats ? ", pre-delay" : ", reverb time")
              << " in beats: 50-80 ms " << window << " dB, early reflections " << early << " dB, onset " << onsetMs (y)
              << " ms (offline " << onsetMs (ref) << " ms)\n";
    EXPECT_NEAR (onsetMs (y), onsetMs (ref), 0.5);
    EXPECT_NEAR (early, 0.0, 0.5);
    EXPECT_NEAR (window, 0.0, 0.5);
    for (double from = 0.0; from < 1000.0; from += 50.0)
        if (windowDb (ref, from, from + 50.0) > windowDb (ref, 0.0, 1000.0) - 50.0)
        {
            EXPECT_NEAR (windowDb (y, from, from + 50.0), windowDb (ref, from, from + 50.0), 1.0) << from << " ms";
        }
}

INSTANTIATE_TEST_SUITE_P (TemposAndBlocks, HostTempo,
                          ::testing::ValuesIn ([]
                                               {
                                                   std::vector<BeatCase> cases;
                                                   for (const double bpm : { 60.0, 90.0, 200.0 })
                                                       for (const int block : { 64, 8192 })
                                                           for (const bool preDelay : { false, true })
                                                               cases.push_back ({ bpm, block, preDelay });
                                                   return cases;
                                               }()),
                          caseName);
