// The built plug-in, loaded through JUCE's hosting classes as VST3 and as LV2,
// checked the way hosts use it.
#include "AllocationCounter.h"
#include "HostState.h"
#include "PluginHostFixture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <random>
#include <thread>

using namespace hvk::test;

namespace
{
juce::AudioProcessor::BusesLayout layout (int ins, int outs)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (ins == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::canonicalChannelSet (ins));
    l.outputBuses.add (outs == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::canonicalChannelSet (outs));
    return l;
}

// JUCE 7.0.5's LV2 host widens each byte of a bundle's text to a character of
// its own; the bundle holds UTF-8 (as LV2 hosts read it), so decode it so.
juce::String asUtf8 (const juce::String& widenedBytes)
{
    juce::MemoryOutputStream bytes;
    for (auto c : widenedBytes)
    {
        if (c > 0xff)
            return widenedBytes;
        bytes.writeByte ((char) c);
    }
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getDataSize());
}
} // namespace

TEST_P (PluginHost, ThirtyTwoParametersBypassFirstAndReservesNamedByIndex)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    const auto params = pluginParameters (*p);
    ASSERT_EQ (params.size(), numHostParameters);

    // Slots that no parameter is bound to show "reserve" and their index.
    const std::set<int> unbound { 7, 8, 12, 13, 14, 15, 18, 19, 23, 24 };
    std::set<juce::String> expectedReserves, reserves;
    for (int i : unbound)
        expectedReserves.insert ("reserve" + juce::String (i));
    int bypass = 0;
    for (auto* param : params)
    {
        const auto name = param->getName (100);
        if (name.startsWith ("reserve"))
            reserves.insert (name);
        bypass += name.equalsIgnoreCase ("bypass") ? 1 : 0;
    }
    EXPECT_EQ (reserves, expectedReserves);
    EXPECT_EQ (bypass, 1);

    // VST3 keeps the plug-in's order: bypass first, each reserve at its own index.
    if (GetParam() == PluginFormat::vst3)
    {
        EXPECT_TRUE (params[0]->getName (100).equalsIgnoreCase ("bypass")) << params[0]->getName (100);
        for (int i : unbound)
            EXPECT_EQ (params[i]->getName (100), "reserve" + juce::String (i));
    }

    // VST3 IDs stay the host indices (saved automation refers to them); LV2
    // names each parameter by its own ID.
    std::set<juce::String> ids;
    for (int i = 0; i < params.size(); ++i)
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (hosted, nullptr);
        ids.insert (hosted->getParameterID());
        if (GetParam() == PluginFormat::vst3)
            EXPECT_EQ (hosted->getParameterID(), juce::String (i));
    }
    EXPECT_EQ ((int) ids.size(), numHostParameters);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
}

// Hosts list the plug-in among reverbs (VST3 "Fx|Reverb", the LV2 class
// lv2:ReverbPlugin).
TEST_P (PluginHost, FiledUnderReverbs)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    EXPECT_TRUE (p->getPluginDescription().category.containsIgnoreCase ("reverb")) << p->getPluginDescription().category;
}

#if TARVEX_HOST_TESTS_LV2
// The plug-in's own 0..1 value for what an LV2 host holds. LV2 ports hold a
// parameter in its units, linear between the port's ends, except the times
// whose unit switches, which hold the plug-in's own 0..1 (as reserves do).
float asPluginValue (const juce::AudioProcessorParameter& lv2Param, float lv2Value, const juce::AudioProcessorParameter& own)
{
    const auto name = own.getName (100);
    if (name == "Reverb Time" || name == "Pre Delay" || name.startsWith ("reserve"))
        return lv2Value;
    return own.getValueForText (lv2Param.getText (lv2Value, 100));
}

// One instance of each format, side by side.
class PluginFormats : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        vst3 = loadTarvex (PluginFormat::vst3, 48000.0, 256, error);
        ASSERT_NE (vst3, nullptr) << error;
        lv2 = loadTarvex (PluginFormat::lv2, 48000.0, 256, error);
        ASSERT_NE (lv2, nullptr) << error;
    }

    static juce::AudioProcessorParameter* parameterNamed (const juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (auto* param : p.getParameters())
            if (param->getName (100) == name)
                return param;
        return nullptr;
    }

    std::unique_ptr<juce::AudioPluginInstance> vst3, lv2;
};

// An LV2 host sees every parameter by its name and with its value, as a VST3
// host does: when the instance starts and after a state restore.
TEST_F (PluginFormats, AnLv2HostSeesTheNamesAndValuesAVst3HostSees)
{
    auto byName = [] (juce::AudioPluginInstance& p)
    {
        // One block: an LV2 host hears values only while processing.
        p.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        // JUCE's LV2 host adds a bypass of its own.
        auto params = p.getParameters();
        if (params.size() > numHostParameters)
            params.removeFirstMatchingValue (p.getBypassParameter());
        std::map<juce::String, float> values;
        for (auto* param : params)
            values[param->getName (100)] = param->getValue();
        return values;
    };

    const auto atStart = byName (*vst3);
    ASSERT_EQ (atStart.size(), 32u);
    const auto lv2AtStart = byName (*lv2);
    ASSERT_EQ (lv2AtStart.size(), atStart.size());
    for (const auto& [name, value] : lv2AtStart)
        EXPECT_NEAR (asPluginValue (*parameterNamed (*lv2, name), value, *parameterNamed (*vst3, name)), atStart.at (name), 2.0e-3)
            << name << " (" << parameterNamed (*lv2, name)->getCurrentValueAsText() << ")";

    // Other values, set through VST3 and restored into the LV2 instance. (An
    // LV2 host drives the bypass from its own port: left alone.)
    for (auto* param : vst3->getParameters())
    {
        const auto name = param->getName (100);
        if (! name.startsWith ("reserve") && name != "Reset Tail" && ! name.equalsIgnoreCase ("bypass"))
        {
            const bool high = param->getValue() < 0.5f;
            param->setValueNotifyingHost (param->isDiscrete() ? (high ? 1.0f : 0.0f) : (high ? 0.8f : 0.2f));
        }
    }
    juce::MemoryBlock vst3State, lv2State;
    vst3->getStateInformation (vst3State);
    lv2->getStateInformation (lv2State);
    const auto changed = byName (*vst3);
    const auto toLoad = withPluginState (PluginFormat::lv2, lv2State, pluginStateIn (PluginFormat::vst3, vst3State));
    ASSERT_GT (toLoad.getSize(), 0u);
    lv2->setStateInformation (toLoad.getData(), (int) toLoad.getSize());
    byName (*lv2);

    // That state holds the host's ports at their defaults (a session of a
    // release without control ports): the plug-in keeps the restored values,
    // which a VST3 host given its state back reads.
    juce::MemoryBlock lv2Saved;
    lv2->getStateInformation (lv2Saved);
    const auto back = withPluginState (PluginFormat::vst3, vst3State, pluginStateIn (PluginFormat::lv2, lv2Saved));
    ASSERT_GT (back.getSize(), 0u);
    juce::String error;
    auto reader = loadTarvex (PluginFormat::vst3, 48000.0, 256, error);
    ASSERT_NE (reader, nullptr) << error;
    reader->setStateInformation (back.getData(), (int) back.getSize());
    const auto restored = byName (*reader);
    ASSERT_EQ (restored.size(), changed.size());
    for (const auto& [name, value] : changed)
        EXPECT_NEAR (restored.at (name), value, 1.0e-4) << name;
}

// Before the plug-in has sent anything, an LV2 host knows only the bundle's
// description: there each parameter must have the default, the steps and the
// choice texts a VST3 host reads from the plug-in itself, and the host's
// values are those defaults.
TEST_F (PluginFormats, AnLv2HostReadsTheDefaultsAndChoicesFromTheBundle)
{
    std::map<juce::String, juce::AudioProcessorParameter*> vst3ByName;
    for (auto* param : vst3->getParameters())
        vst3ByName[param->getName (100)] = param;

    int compared = 0, choices = 0;
    for (auto* param : lv2->getParameters())
    {
        if (param == lv2->getBypassParameter() && lv2->getParameters().size() > numHostParameters)
            continue; // JUCE's LV2 host adds a bypass of its own
        const auto name = param->getName (100);
        SCOPED_TRACE (name.toStdString());
        ASSERT_EQ (vst3ByName.count (name), 1u);
        const auto* own = vst3ByName[name];
        ++compared;

        EXPECT_NEAR (asPluginValue (*param, param->getDefaultValue(), *own), own->getDefaultValue(), 2.0e-3);
        EXPECT_EQ (param->getValue(), param->getDefaultValue()) << "the host's value at instantiation";
        EXPECT_EQ (param->isDiscrete(), own->isDiscrete());
        if (! own->isDiscrete() || name.startsWith ("reserve"))
            continue;

        // Each step's text, as the host's menu lists them.
        const int steps = own->getNumSteps();
        ASSERT_EQ (param->getNumSteps(), steps);
        for (int k = 0; k < steps; ++k)
        {
            const float x = (float) k / (float) (steps - 1);
            // Switches show JUCE's host's own "On" and "Off".
            EXPECT_TRUE (asUtf8 (param->getText (x, 100)).equalsIgnoreCase (own->getText (x, 100)))
                << "step " << k << ": " << asUtf8 (param->getText (x, 100)) << ", not " << own->getText (x, 100);
        }
        ++choices;
    }
    EXPECT_EQ (compared, numHostParameters);
    EXPECT_GE (choices, 10);
}
#endif

TEST_P (PluginHost, BusLayoutsMonoAndStereoOnly)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    EXPECT_TRUE (p->checkBusesLayoutSupported (layout (2, 2)));
    for (const auto& [ins, outs] : { std::pair { 2, 1 }, { 6, 6 }, { 3, 3 }, { 2, 6 }, { 1, 6 } })
        EXPECT_FALSE (p->checkBusesLayoutSupported (layout (ins, outs))) << ins << " -> " << outs;

    // LV2 ports are fixed by the bundle's description (stereo); VST3 negotiates.
    if (GetParam() == PluginFormat::vst3)
    {
        for (const auto& [ins, outs] : { std::pair { 1, 1 }, { 1, 2 } })
        {
            EXPECT_TRUE (p->checkBusesLayoutSupported (layout (ins, outs))) << ins << " -> " << outs;
            ASSERT_TRUE (p->setBusesLayout (layout (ins, outs))) << ins << " -> " << outs;
            prepare (*p, 48000.0, 256);
            auto in = noise (ins, 4800, 0.3f);
            const auto out = run (*p, in, 256);
            EXPECT_EQ (out.getNumChannels(), outs);
            EXPECT_TRUE (allFinite (out, outs, out.getNumSamples()));
            EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.0f);
            p->releaseResources();
        }
    }
}

TEST_P (PluginHost, ReportsLatencyAndTail)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        auto p = load (rate);
        ASSERT_NE (p, nullptr);
        prepare (*p, rate, 512);
        // 50 ms while the lookahead detector is in use, else none.
        const int latency = p->getLatencySamples();
        EXPECT_TRUE (latency == 0 || latency == (int) std::lround (0.05 * rate)) << latency;
        if (GetParam() == PluginFormat::vst3)
        {
            // The longest tail, 20.5 s, which VST3 carries in whole samples.
            EXPECT_NEAR (p->getTailLengthSeconds(), 20.5, 1.0 / rate);
        }
        p->releaseResources();
    }
}

TEST_P (PluginHost, StateRoundTripIsByteIdentical)
{
    auto a = load();
    ASSERT_NE (a, nullptr);
    prepare (*a, 48000.0, 512);

    // Move a bound parameter as a host would, and let the plug-in take it in.
    auto* param = parameterNamed (*a, "Wet Level");
    ASSERT_NE (param, nullptr);
    const auto before = pluginStateIn (GetParam(), state (*a));
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->getValue() < 0.5f ? 0.8f : 0.2f);
    param->endChangeGesture();
    run (*a, noise (2, 4096, 0.1f), 512);
    const auto moved = param->getCurrentValueAsText();

    const auto saved = pluginStateIn (GetParam(), state (*a));
    ASSERT_GT (saved.getSize(), 0u);
    EXPECT_NE (saved, before);

    auto b = load();
    ASSERT_NE (b, nullptr);
    const auto hostState = state (*a);
    b->setStateInformation (hostState.getData(), (int) hostState.getSize());
    // An LV2 host learns parameter values only from the plug-in's processing,
    // and sends its own then, as it did to the first instance.
    prepare (*b, 48000.0, 512);
    run (*b, noise (2, 1024, 0.1f), 512);
    EXPECT_EQ (pluginStateIn (GetParam(), state (*b)), saved);
    EXPECT_EQ (parameterNamed (*b, "Wet Level")->getCurrentValueAsText(), moved);

    // Restoring its own state again changes nothing, now or later.
    a->setStateInformation (hostState.getData(), (int) hostState.getSize());
    EXPECT_FALSE (runMessageLoopUntil ([&]
                                       {
                                           return pluginStateIn (GetParam(), state (*a)) != saved;
                                       },
                                       200));
}

TEST_P (PluginHost, StatesApplyAtOnceAndInstancesMayGoRightAfter)
{
    auto a = load();
    ASSERT_NE (a, nullptr);
    prepare (*a, 48000.0, 512);
    auto* param = parameterNamed (*a, "Wet Level");
    ASSERT_NE (param, nullptr);
    param->setValueNotifyingHost (param->getValue() < 0.5f ? 0.8f : 0.2f);
    run (*a, noise (2, 4096, 0.1f), 512);
    const auto hostState = state (*a);
    const auto defaults = pluginStateIn (GetParam(), state (*load()));
    ASSERT_NE (pluginStateIn (GetParam(), hostState), defaults);

    for (int i = 0; i < 8; ++i)
    {
        auto b = load();
        ASSERT_NE (b, nullptr);
        b->setStateInformation (hostState.getData(), (int) hostState.getSize());
        const auto atOnce = pluginStateIn (GetParam(), state (*b));
        EXPECT_NE (atOnce, defaults);

        // Nothing of the load is left to happen later.
        if (i == 0)
            EXPECT_FALSE (runMessageLoopUntil ([&]
                                               {
                                                   return pluginStateIn (GetParam(), state (*b)) != atOnce;
                                               },
                                               300));
        // Destroyed straight after the load.
    }
}

TEST_P (PluginHost, CorruptStatesAreRefusedAndThePluginKeepsWorking)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    prepare (*p, 48000.0, 512);
    // Running first lets an LV2 host send its parameter values, which the saved state then holds.
    run (*p, noise (2, 4096, 0.1f), 512);
    const auto hostState = state (*p);
    const auto good = pluginStateIn (GetParam(), hostState);
    ASSERT_GT (good.getSize(), 16u);

    juce::MemoryBlock randomBytes (4096);
    std::mt19937 rng (3);
    for (size_t i = 0; i < randomBytes.getSize(); ++i)
        randomBytes[i] = (char) (rng() & 0xff);
    const juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    const juce::MemoryBlock almost (good.getData(), good.getSize() - 1);

    for (const auto* bad : std::initializer_list<const juce::MemoryBlock*> { &randomBytes, &truncated, &almost })
    {
        const auto corrupt = withPluginState (GetParam(), hostState, *bad);
        ASSERT_GT (corrupt.getSize(), 0u);
        p->setStateInformation (corrupt.getData(), (int) corrupt.getSize());
        EXPECT_EQ (pluginStateIn (GetParam(), state (*p)), good) << "after " << bad->getSize() << " bad bytes";
        const auto out = run (*p, noise (2, 9600, 0.3f), 512);
        EXPECT_TRUE (allFinite (out, out.getNumChannels(), out.getNumSamples()));
        EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.0f);
    }
}

TEST_P (PluginHost, NonFiniteAndHugeInputsGiveFiniteOutput)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    prepare (*p, 48000.0, 512);
    auto in = noise (2, 48000, 0.2f);
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), 1.0e6f, -1.0e6f };
    for (int i = 0; i < in.getNumSamples(); i += 7)
        in.setSample (i % 2, i, specials[(i / 7) % 5]);
    // A whole block of each as well.
    for (int k = 0; k < 5; ++k)
        for (int i = 0; i < 512; ++i)
            for (int c = 0; c < 2; ++c)
                in.setSample (c, 10240 + k * 512 + i, specials[k]);
    const auto out = run (*p, in, 512);
    EXPECT_TRUE (allFinite (out, 2, out.getNumSamples()));
    const auto after = run (*p, noise (2, 24000, 0.2f), 512);
    EXPECT_TRUE (allFinite (after, 2, after.getNumSamples()));
}

TEST_P (PluginHost, EveryBlockSizeUpTo4097InRandomOrder)
{
    auto p = load (48000.0, 4097);
    ASSERT_NE (p, nullptr);
    prepare (*p, 48000.0, 4097);
    std::vector<int> sizes (4097);
    std::iota (sizes.begin(), sizes.end(), 1);
    std::shuffle (sizes.begin(), sizes.end(), std::mt19937 (11));

    juce::AudioBuffer<float> buffer (ioChannels (*p), 4097);
    juce::MidiBuffer midi;
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> d (-0.3f, 0.3f);
    for (const int n : sizes)
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
        for (int c = 0; c < view.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i)
                view.setSample (c, i, d (rng));
        p->processBlock (view, midi);
        ASSERT_TRUE (allFinite (view, p->getTotalNumOutputChannels(), n)) << "block of " << n;
    }
}

TEST_P (PluginHost, EverySampleRate)
{
    for (const double rate : { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        auto p = load (rate);
        ASSERT_NE (p, nullptr);
        prepare (*p, rate, 512);
        const auto out = run (*p, noise (2, (int) rate, 0.3f), 512);
        EXPECT_TRUE (allFinite (out, 2, out.getNumSamples())) << rate;
        EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.0f) << rate;
    }
}

TEST_P (PluginHost, ImpulseGivesADecayingReverb)
{
    const double rate = 48000.0;
    auto p = load (rate);
    ASSERT_NE (p, nullptr);
    prepare (*p, rate, 256);
    // Let the response be synthesised before the impulse arrives.
    run (*p, silence (2, 48000), 256);

    auto in = silence (2, 6 * 48000);
    in.setSample (0, 0, 1.0f);
    in.setSample (1, 0, 1.0f);
    const auto out = run (*p, in, 256);
    ASSERT_TRUE (allFinite (out, 2, out.getNumSamples()));

    const int latency = p->getLatencySamples();
    auto energy = [&] (double from, double to)
    {
        const int a = latency + (int) (from * rate), b = latency + (int) (to * rate);
        double e = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = a; i < b; ++i)
                e += (double) out.getSample (c, i) * out.getSample (c, i);
        return e;
    };
    // Past the dry impulse there is a tail, and it decays.
    const double early = energy (0.005, 0.3), later = energy (0.3, 0.8), late = energy (5.0, 6.0);
    EXPECT_GT (early, 1.0e-6);
    EXPECT_LT (later, early);
    EXPECT_LT (late, 1.0e-3 * early);
}

// "Reset Tail" held from the start, set by the host right after creating the
// instance (before and after prepare): not a sample of wet gets through,
// then releasing it lets the reverb sound again.
TEST_P (PluginHost, TailResetHeldFromTheStartLetsNoWetThrough)
{
    if (GetParam() != PluginFormat::vst3)
        GTEST_SKIP() << "values a host sets before its first block: checked through VST3";
    const double rate = 48000.0;
    for (const bool beforePrepare : { true, false })
    {
        auto p = load (rate);
        ASSERT_NE (p, nullptr);
        auto* reset = parameterNamed (*p, "Reset Tail");
        auto* dry = parameterNamed (*p, "Dry Level");
        ASSERT_TRUE (reset != nullptr && dry != nullptr);
        dry->setValueNotifyingHost (0.0f); // off
        if (! beforePrepare)
            prepare (*p, rate, 256);
        reset->setValueNotifyingHost (1.0f);
        if (beforePrepare)
            prepare (*p, rate, 256);

        auto clicks = silence (2, 24000);
        for (int i = 0; i < clicks.getNumSamples(); i += 4800)
            clicks.setSample (0, i, 1.0f), clicks.setSample (1, i, 1.0f);
        const auto held = run (*p, clicks, 256);
        EXPECT_EQ (held.getMagnitude (0, held.getNumSamples()), 0.0f) << (beforePrepare ? "set before prepare" : "set after prepare");

        reset->setValueNotifyingHost (0.0f);
        const auto released = run (*p, clicks, 256);
        EXPECT_GT (released.getRMSLevel (0, 0, released.getNumSamples()), 1.0e-4f) << (beforePrepare ? "set before prepare" : "set after prepare");
    }
}

TEST_P (PluginHost, RandomAutomationOfEveryParameterEveryBlock)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    prepare (*p, 48000.0, 512);
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    juce::AudioBuffer<float> buffer (ioChannels (*p), 512);
    juce::MidiBuffer midi;
    const auto in = noise (2, 512, 0.3f);
    for (int block = 0; block < 400; ++block)
    {
        for (auto* param : p->getParameters())
            param->setValueNotifyingHost (value (rng));
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, in, c % 2, 0, 512);
        p->processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer, 2, 512)) << "block " << block;
        if (block % 50 == 0)
            runMessageLoopFor (5);
    }
}

// From the first block after prepare on, and while the response changes shape
// (reverb time 0.3 s and 20 s, room size, pre-delay, tempo under a beat-based
// pre-delay), nothing the processor runs on the audio thread allocates. The
// message loop runs between blocks, as a host's does.
TEST_P (PluginHost, AudioThreadDoesNotAllocate)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    struct Tempo : juce::AudioPlayHead
    {
        double bpm = 120.0;
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            info.setIsPlaying (true);
            return info;
        }
    } tempo;
    p->setPlayHead (&tempo);
    prepare (*p, 48000.0, 512);
    const auto in = noise (2, 48000, 0.3f);
    juce::AudioBuffer<float> buffer (ioChannels (*p), 512);
    juce::MidiBuffer midi;
    // clang keeps two more of the VST3 wrapper's helpers as frames of their
    // own (getMappedBuffer, setUpInputChannels), and one of LV2's
    // (AudioBuffer::setSize), where g++ inlines them.
#if defined(__clang__)
    const int wrapperFrames = GetParam() == PluginFormat::vst3 ? 4 : 2;
#else
    const int wrapperFrames = GetParam() == PluginFormat::vst3 ? 2 : 1;
#endif
    std::int64_t byWrapper = 0;
    int block = 0;
    auto play = [&] (double seconds)
    {
        std::int64_t byProcessor = 0;
        for (int k = 0; k < (int) (seconds * 48000.0 / 512.0); ++k, ++block)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.copyFrom (c, 0, in, c % 2, (block * 512) % 47000, 512);
            AllocationCounter counter (wrapperFrames);
            p->processBlock (buffer, midi);
            byProcessor += counter.byProcessor();
            byWrapper += counter.byWrapper();
            if (k % 4 == 3)
                runMessageLoopFor (1);
        }
        return byProcessor;
    };
    auto set = [&] (const char* name, float value)
    {
        auto* param = parameterNamed (*p, name);
        ASSERT_NE (param, nullptr) << name;
        param->setValueNotifyingHost (value);
        runMessageLoopFor (20);
    };

    EXPECT_EQ (play (2.0), 0) << "the first blocks after prepare";
    const struct
    {
        const char* name;
        float value;
        double seconds;
    } changes[] = {
        { "Reverb Time", 0.0f, 1.0 },  // the shortest
        { "Reverb Time", 1.0f, 14.5 }, // 20 s
        { "Reverb Time", 0.05f, 1.0 },
        { "Room Size", 1.0f, 2.0 },
        { "Pre Delay", 1.0f, 2.0 },
        { "PreDelay Base", 1.0f, 2.0 }, // beats: the tempo now matters
    };
    for (const auto& c : changes)
    {
        set (c.name, c.value);
        EXPECT_EQ (play (c.seconds), 0) << c.name << " " << c.value;
    }
    tempo.bpm = 5.0;
    EXPECT_EQ (play (10.0), 0) << "5 BPM";
    tempo.bpm = 500.0;
    EXPECT_EQ (play (2.0), 0) << "500 BPM";
    p->setPlayHead (nullptr);
    if (byWrapper > 0)
        std::cout << "(the " << formatName (GetParam()) << " wrapper itself allocated or released " << byWrapper << " times)\n";
}

TEST_P (PluginHost, HostThreadsProcessWhileTheMessageThreadSavesRestoresAndPrepares)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    const auto initial = state (*p);

    for (const double rate : { 48000.0, 44100.0 })
    {
        prepare (*p, rate, 512); // message thread, with audio stopped, as hosts do
        std::atomic<bool> stop { false }, finite { true };
        std::atomic<int> blocks { 0 };
        std::thread audio ([&]
                           {
                               juce::AudioBuffer<float> buffer (ioChannels (*p), 512);
                               juce::MidiBuffer midi;
                               std::mt19937 rng (1);
                               std::uniform_real_distribution<float> d (-0.3f, 0.3f);
                               while (! stop)
                               {
                                   for (int c = 0; c < buffer.getNumChannels(); ++c)
                                       for (int i = 0; i < 512; ++i)
                                           buffer.setSample (c, i, d (rng));
                                   p->processBlock (buffer, midi);
                                   if (! allFinite (buffer, 2, 512))
                                       finite = false;
                                   ++blocks;
                               }
                           });

        // Meanwhile the message thread saves, restores and automates.
        std::mt19937 rng (2);
        for (int i = 0; i < 40; ++i)
        {
            const auto s = state (*p);
            const auto params = pluginParameters (*p);
            params[(int) (rng() % (unsigned) params.size())]->setValueNotifyingHost ((float) (rng() % 1000) / 999.0f);
            p->setStateInformation ((i % 2 == 0 ? s : initial).getData(), (int) (i % 2 == 0 ? s : initial).getSize());
            runMessageLoopFor (10);
        }
        stop = true;
        audio.join();
        p->releaseResources();
        EXPECT_TRUE (finite);
        EXPECT_GT (blocks.load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, hostFormats(), formatTestName);
