// A host sets "PreDelay Base" and then "Pre Delay" on a fresh instance and
// plays an impulse at real-time pace at once: the values sound from the first
// block, whenever the plug-in's message thread writes them into its state.
// Two fresh instances given the same sequence give the same tail, and it is
// the tail an offline render of the final values gives.
#include "HostState.h"
#include "ImpulseTail.h"
#include "PluginHostFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

using namespace hvk::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr float preDelayNormalised = 0.5f;

enum class Sequence
{
    beforePrepare, // set, then prepare and play
    afterPrepare,  // prepare, set both, play
    baseLandsFirst // prepare, set the base and wait until the plug-in took it, set the value, play
};

struct PreDelayCase
{
    int base; // 1 metres, 2 beats
    Sequence sequence;
};

std::string sequenceCaseName (const ::testing::TestParamInfo<PreDelayCase>& info)
{
    static const char* const sequences[] = { "set_before_prepare", "set_after_prepare", "base_taken_before_the_value" };
    return std::string (info.param.base == 1 ? "metres_" : "beats_") + sequences[(int) info.param.sequence];
}

// The pre-delay the host's normalised value means under the base: both ranges
// span 0..500 ms on a power curve (skew 3 for metres, 2 for beats; a beat is
// 500 ms whatever the tempo when none is given).
double expectedPreDelayMs (int base)
{
    return 500.0 * std::pow ((double) preDelayNormalised, base == 1 ? 3.0 : 2.0);
}

class PreDelayHostSequence : public ::testing::TestWithParam<PreDelayCase>
{
protected:
    static std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto p = loadTarvex (PluginFormat::vst3, rate, block, error);
        EXPECT_NE (p, nullptr) << error;
        return p;
    }

    static juce::AudioProcessorParameter* param (juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (auto* candidate : p.getParameters())
            if (candidate->getName (100) == name)
                return candidate;
        ADD_FAILURE() << "no parameter " << name;
        return nullptr;
    }

    static void prepare (juce::AudioPluginInstance& p)
    {
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
    }

    // One fresh instance through the case's sequence; the first second of the impulse's tail.
    static juce::AudioBuffer<float> hostSequence (const PreDelayCase& c)
    {
        auto p = load();
        if (p == nullptr)
            return {};
        auto* base = param (*p, "PreDelay Base");
        auto* preDelay = param (*p, "Pre Delay");
        auto* dry = param (*p, "Dry Level");
        if (base == nullptr || preDelay == nullptr || dry == nullptr)
            return {};

        const juce::String unit = c.base == 1 ? "m" : juce::String::fromUTF8 ("\u2669");
        dry->setValueNotifyingHost (0.0f); // off
        if (c.sequence != Sequence::beforePrepare)
            prepare (*p);
        base->setValueNotifyingHost ((float) c.base / 2.0f);
        if (c.sequence == Sequence::baseLandsFirst)
        {
            EXPECT_TRUE (runMessageLoopUntil ([&]
                                              {
                                                  return preDelay->getCurrentValueAsText().endsWith (unit);
                                              }));
        }
        preDelay->setValueNotifyingHost (preDelayNormalised);
        if (c.sequence == Sequence::beforePrepare)
            prepare (*p);

        // The audio on a thread of its own, the host's message loop running meanwhile.
        juce::AudioBuffer<float> y;
        std::atomic<bool> done { false };
        std::thread audio ([&]
                           {
                               y = impulseResponse (*p, rate, block, (int) rate, true);
                               done = true;
                           });
        runMessageLoopUntil ([&]
                             {
                                 return done.load();
                             });
        audio.join();
        // The host keeps the value it set, not the plug-in's report of the
        // old one under the new base.
        EXPECT_EQ (preDelay->getValue(), preDelayNormalised) << preDelay->getCurrentValueAsText();
        EXPECT_TRUE (preDelay->getCurrentValueAsText().endsWith (unit)) << preDelay->getCurrentValueAsText();
        return y;
    }

    // The final values as a restored session holds them, rendered offline.
    static juce::AudioBuffer<float> offlineRender (const PreDelayCase& c)
    {
        auto p = load();
        if (p == nullptr)
            return {};
        juce::NamedValueSet changed;
        changed.set ("leveldry", -80.0);
        changed.set ("predelaybase", c.base);
        changed.set ("predelayms", expectedPreDelayMs (c.base));
        EXPECT_TRUE (restoreWithParams (PluginFormat::vst3, *p, changed));
        p->setNonRealtime (true);
        prepare (*p);
        return impulseResponse (*p, rate, block, (int) rate, false);
    }
};
} // namespace

TEST_P (PreDelayHostSequence, TwoFreshInstancesGiveTheTailOfTheFinalValues)
{
    const auto& c = GetParam();
    const auto reference = offlineRender (c);
    const auto first = hostSequence (c);
    const auto second = hostSequence (c);
    ASSERT_GT (reference.getNumSamples(), 0);
    ASSERT_EQ (first.getNumSamples(), reference.getNumSamples());
    ASSERT_EQ (second.getNumSamples(), reference.getNumSamples());

    // The tail starts after the pre-delay asked for, in every render.
    EXPECT_NEAR (onsetMs (reference, rate), expectedPreDelayMs (c.base), 1.0);
    EXPECT_NEAR (onsetMs (first, rate), onsetMs (reference, rate), 0.5);
    EXPECT_NEAR (onsetMs (second, rate), onsetMs (reference, rate), 0.5);

    // 50 ms windows while the reference tail is within 60 dB of its whole; the
    // output's slow modulation (seeded anew per instance) moves them by a
    // fraction of a dB.
    const double whole = windowDb (reference, rate, 0.0, 1000.0);
    for (double from = 0.0; from < 1000.0; from += 50.0)
    {
        const double ref = windowDb (reference, rate, from, from + 50.0);
        const double a = windowDb (first, rate, from, from + 50.0);
        const double b = windowDb (second, rate, from, from + 50.0);
        if (ref < whole - 60.0)
        {
            EXPECT_LT (a, whole - 60.0) << from << " ms: sound where the final values give none";
            EXPECT_LT (b, whole - 60.0) << from << " ms: sound where the final values give none";
            continue;
        }
        EXPECT_NEAR (a, ref, 1.0) << from << " ms, first instance";
        EXPECT_NEAR (b, ref, 1.0) << from << " ms, second instance";
        EXPECT_NEAR (a, b, 1.0) << from << " ms, between the instances";
    }
}

INSTANTIATE_TEST_SUITE_P (Sequences, PreDelayHostSequence,
                          ::testing::Values (PreDelayCase { 2, Sequence::beforePrepare }, PreDelayCase { 2, Sequence::afterPrepare },
                                             PreDelayCase { 2, Sequence::baseLandsFirst }, PreDelayCase { 1, Sequence::afterPrepare },
                                             PreDelayCase { 1, Sequence::baseLandsFirst }),
                          sequenceCaseName);
