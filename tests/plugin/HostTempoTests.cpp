// Beat timing as a host meets it: the plug-in loaded as VST3, a play head
// that tells the tempo only from the first process call on (as a VST3 host's
// process context does), blocks at real-time pace. The first tail is the one
// an offline render at that tempo gives. Both instances are of the probe
// build with the same modulation seeds: the output's slow all-pass drift,
// seeded anew per instance otherwise, moves short windows of two instances'
// tails apart by half a dB, which would hide a fault of that size.
#include "HostState.h"
#include "ImpulseTail.h"
#include "PluginHostFixture.h"
#include "tests/support/FirstBlockPlayHead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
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
    static constexpr uint32_t modulationSeed = 77;

    std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPlayHead& head)
    {
        const auto& c = GetParam();
        juce::String error;
        auto p = loadTarvexProbeWithModulationSeed (PluginFormat::vst3, rate, c.hostBlock, modulationSeed, error);
        EXPECT_NE (p, nullptr) << error;
        if (p == nullptr)
            return p;
        p->setPlayHead (&head);
        // The settings come as a host restores a session: in one state.
        juce::NamedValueSet changed;
        changed.set ("leveldry", -80.0); // off
        changed.set ("randomseed", 12345);
        if (c.preDelayInBeats)
        {
            changed.set ("predelaybase", 2);
            changed.set ("predelayms", 125.0); // a quarter beat
        }
        else
            changed.set ("timebase", 1);
        EXPECT_TRUE (restoreWithParams (PluginFormat::vst3, *p, changed));
        return p;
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
    const auto ref = impulseResponse (*reference, rate, c.hostBlock, (int) rate, false);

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
                           y = impulseResponse (*p, rate, c.hostBlock, (int) rate, true);
                           done = true;
                       });
    runMessageLoopUntil ([&]
                         {
                             return done.load();
                         });
    audio.join();

    const double preDelay = c.preDelayInBeats ? 125.0 * 120.0 / c.bpm : 2.92;
    const double window = windowDb (y, rate, 50.0, 80.0) - windowDb (ref, rate, 50.0, 80.0);
    const double early = windowDb (y, rate, preDelay, preDelay + 40.0) - windowDb (ref, rate, preDelay, preDelay + 40.0);
    // What the first second holds beyond the offline render, against that render.
    juce::AudioBuffer<float> difference (y);
    for (int channel = 0; channel < 2; ++channel)
        difference.addFrom (channel, 0, ref, channel, 0, ref.getNumSamples(), -1.0f);
    const double residual = windowDb (difference, rate, 0.0, 1000.0) - windowDb (ref, rate, 0.0, 1000.0);
    std::cout << c.bpm << " BPM, blocks of " << c.hostBlock << (c.preDelayInBeats ? ", pre-delay" : ", reverb time")
              << " in beats: 50-80 ms " << window << " dB, early reflections " << early << " dB, onset " << onsetMs (y, rate)
              << " ms (offline " << onsetMs (ref, rate) << " ms), difference " << residual << " dB\n";
    EXPECT_NEAR (onsetMs (y, rate), onsetMs (ref, rate), 0.5);
    EXPECT_NEAR (early, 0.0, 0.1);
    EXPECT_NEAR (window, 0.0, 0.1);
    for (double from = 0.0; from < 1000.0; from += 50.0)
        if (windowDb (ref, rate, from, from + 50.0) > windowDb (ref, rate, 0.0, 1000.0) - 50.0)
        {
            EXPECT_NEAR (windowDb (y, rate, from, from + 50.0), windowDb (ref, rate, from, from + 50.0), 0.5) << from << " ms";
        }
    // A tempo taken a block late leaves the windows within a fraction of a dB
    // at some tempi, but not the samples.
    EXPECT_LT (residual, -60.0);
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
