// Host parameters and state through the built plug-in, in the sequences hosts
// and validators use: values sent just before a load, a save right after a
// change, switches at in-between values, and every value through a save and a
// restore into a new instance.
#include "HostState.h"
#include "PluginHostFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <map>
#include <set>
#include <random>

using namespace hvk::test;

namespace
{
class HostStateSequence : public PluginHost
{
protected:
    // A saved state whose values differ from the instance's defaults.
    juce::MemoryBlock savedStateOfOtherValues (std::map<juce::String, float>& expected)
    {
        auto source = load();
        prepare (*source, 48000.0, 256);
        std::mt19937 rng (21);
        std::uniform_real_distribution<float> d (0.05f, 0.95f);
        for (auto* param : settable (*source))
            param->setValueNotifyingHost (onGrid (*param, d (rng)));
        oneBlock (*source);
        expected = values (*source);
        return state (*source);
    }

    void expectValues (const juce::AudioPluginInstance& p, const std::map<juce::String, float>& expected, const char* when)
    {
        for (const auto& [name, value] : values (p))
            EXPECT_NEAR (value, expected.at (name), 1.0e-4) << name << " " << when << " (" << parameterNamed (p, name)->getCurrentValueAsText() << ")";
    }
};

TEST_P (HostStateSequence, ALoadRightAfterHostValuesSupersedesThem)
{
    std::map<juce::String, float> expected;
    const auto stateToLoad = savedStateOfOtherValues (expected);

    for (const bool loopPasses : { false, true })
    {
        auto p = load();
        ASSERT_NE (p, nullptr);
        prepare (*p, 48000.0, 256);
        std::mt19937 rng (loopPasses ? 5 : 6);
        std::uniform_real_distribution<float> d (0.0f, 1.0f);
        for (auto* param : settable (*p))
            param->setValueNotifyingHost (onGrid (*param, d (rng)));

        // VST3: the host sends the values inside its state call. LV2: they
        // reach the plug-in with the next block (a host's later values win).
        if (GetParam() == PluginFormat::lv2)
            oneBlock (*p);
        if (loopPasses)
            runMessageLoopFor (50);

        p->setStateInformation (stateToLoad.getData(), (int) stateToLoad.getSize());
        if (GetParam() == PluginFormat::lv2)
            oneBlock (*p);
        expectValues (*p, expected, loopPasses ? "right after the load, with loop passes" : "right after the load");
        EXPECT_EQ (pluginStateIn (GetParam(), state (*p)), pluginStateIn (GetParam(), stateToLoad));

        // Nothing queued before the load lands later.
        EXPECT_FALSE (runMessageLoopUntil ([&]
                                           {
                                               oneBlock (*p);
                                               return pluginStateIn (GetParam(), state (*p)) != pluginStateIn (GetParam(), stateToLoad);
                                           },
                                           300));
        expectValues (*p, expected, "later");
    }
}

// Steinberg's validator ("Parameter Bypass persistence"): bypass on, one empty
// block, save, bypass off, reload, read; no message-loop pass anywhere. In LV2
// the same sequence runs on an on/off parameter of the plug-in's own.
TEST_P (HostStateSequence, SwitchPersistsThroughSaveAndReload)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    prepare (*p, 48000.0, 256);
    auto* param = parameterNamed (*p, GetParam() == PluginFormat::vst3 ? "Bypass" : "Chorus On");
    ASSERT_NE (param, nullptr);

    param->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> empty (ioChannels (*p), 0);
    juce::MidiBuffer midi;
    p->processBlock (empty, midi);
    if (GetParam() == PluginFormat::lv2)
        oneBlock (*p);
    const auto saved = state (*p);
    param->setValueNotifyingHost (0.0f);
    if (GetParam() == PluginFormat::lv2)
        oneBlock (*p);
    p->setStateInformation (saved.getData(), (int) saved.getSize());
    if (GetParam() == PluginFormat::lv2)
        oneBlock (*p);
    EXPECT_EQ (param->getValue(), 1.0f);
    EXPECT_EQ (param->getCurrentValueAsText().toLowerCase(), "on");
}

// Through LV2 nothing snaps a switch to its steps: the plug-in's one rule
// (below 0.5 is off) decides what is applied, shown and saved.
TEST_P (HostStateSequence, SwitchesAndChoicesApplyWhatTheHostShows)
{
    auto a = load();
    ASSERT_NE (a, nullptr);
    prepare (*a, 48000.0, 256);
    const float tries[] = { 0.3f, 0.49f, 0.51f, 0.7f, 0.2f, 0.6f, 0.9f };
    int t = 0;
    std::map<juce::String, juce::String> shown;
    for (auto* param : settable (*a))
    {
        if (! param->isDiscrete())
            continue;
        const float x = tries[t++ % (int) std::size (tries)];
        param->setValueNotifyingHost (x);
        shown[param->getName (100)] = param->getText (x, 100);
    }
    ASSERT_GE ((int) shown.size(), 10);
    oneBlock (*a);

    auto b = load();
    ASSERT_NE (b, nullptr);
    prepare (*b, 48000.0, 256);
    const auto saved = state (*a);
    b->setStateInformation (saved.getData(), (int) saved.getSize());
    oneBlock (*b);
    for (const auto& [name, text] : shown)
    {
        auto* restored = parameterNamed (*b, name);
        ASSERT_NE (restored, nullptr);
        EXPECT_EQ (restored->getCurrentValueAsText(), text) << name;
        EXPECT_EQ (parameterNamed (*a, name)->getText (parameterNamed (*a, name)->getValue(), 100), text) << name;
    }
}

// Every host-visible value survives a save and a restore into a new instance.
TEST_P (HostStateSequence, EveryValueSurvivesSaveAndRestoreIntoANewInstance)
{
    const float grid[] = { 0.0f, 0.01f, 0.1f, 0.37f, 0.5f, 0.77f, 0.99f, 1.0f };
    // The time and pre-delay bases change what their dependants' values mean:
    // each base is set first, and let land, in every round.
    const char* bases[] = { "Time Base", "PreDelay Base" };
    // Rounds 6 to 8 take values off any grid, which a save that rounds loses.
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> anyValue (0.0f, 1.0f);
    for (int round = 0; round < 9; ++round)
    {
        auto a = load();
        ASSERT_NE (a, nullptr);
        prepare (*a, 48000.0, 256);
        for (const auto* base : bases)
            if (auto* param = parameterNamed (*a, base))
                param->setValueNotifyingHost (onGrid (*param, (float) (round % 3) / 2.0f));
        oneBlock (*a);
        // The switches land (a save writes every queued host change), and the
        // dependants' values under their new ranges, which the plug-in reports,
        // reach the host before it sets the dependants: JUCE 7.0.5's VST3 host
        // hands such an edit back on one of its next 60 Hz ticks, over a value
        // the host set meanwhile.
        state (*a);
        runMessageLoopFor (50);
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          {
                                              oneBlock (*a);
                                              return parameterNamed (*a, "PreDelay Base")->getValue() == onGrid (*parameterNamed (*a, "PreDelay Base"), (float) (round % 3) / 2.0f);
                                          }));

        int i = 0;
        for (auto* param : settable (*a))
            if (! juce::String (bases[0]).equalsIgnoreCase (param->getName (100)) && ! juce::String (bases[1]).equalsIgnoreCase (param->getName (100)))
                param->setValueNotifyingHost (onGrid (*param, round < 6 ? grid[(i++ + round) % (int) std::size (grid)] : anyValue (rng)));
        oneBlock (*a);
        const auto expected = values (*a);
        const auto saved = state (*a);

        auto b = load();
        ASSERT_NE (b, nullptr);
        prepare (*b, 48000.0, 256);
        b->setStateInformation (saved.getData(), (int) saved.getSize());
        oneBlock (*b);
        // Rounds 2 and 5 hold the pre-delay in beats: grid values 0.01 and
        // 0.1 are a ten-thousandth and a hundredth of a beat.
        expectValues (*b, expected, ("after restore, round " + std::to_string (round)).c_str());
    }
}

// Waits for the condition while the host's message loop stands still: the
// plug-in's message thread runs, the host's timers do not.
bool waitWithHostLoopStill (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
            return condition();
        juce::Thread::sleep (1);
    }
    return true;
}

// A pre-delay in beats set through the host keeps its value through a save and
// a restore into a second instance. The base switch changes the pre-delay's
// range, and with it the normalised value the host holds; the host's own
// pre-delay value, sent in the same batch, keeps the meaning the host gave it.
TEST_P (HostStateSequence, BeatPreDelaySurvivesSaveAndRestore)
{
    // The switch's report to the host (the dependant's value on its new
    // range) reaches an LV2 host through the plug-in's UI only.
    if (GetParam() == PluginFormat::lv2)
        GTEST_SKIP() << "an LV2 host hears the plug-in's own changes through its UI";
    const auto hundredthOfABeat = juce::String::fromUTF8 ("0.01 \u2669");
    for (const bool loopPasses : { false, true })
    {
        SCOPED_TRACE (loopPasses ? "with message-loop passes" : "without message-loop passes");
        auto a = load();
        ASSERT_NE (a, nullptr);
        prepare (*a, 48000.0, 256);
        auto* base = parameterNamed (*a, "PreDelay Base");
        auto* preDelay = parameterNamed (*a, "Pre Delay");
        ASSERT_NE (base, nullptr);
        ASSERT_NE (preDelay, nullptr);

        const float inMilliseconds = preDelay->getValue();
        base->setValueNotifyingHost (1.0f);
        oneBlock (*a);
        if (loopPasses)
        {
            // The host hears the switch as the plug-in's edit. JUCE 7.0.5's
            // VST3 host keeps an edit reported from the plug-in's own message
            // thread for its next 60 Hz tick and then sends it back, even
            // over a value the host set meanwhile: give it those ticks.
            ASSERT_TRUE (runMessageLoopUntil ([&]
                                              {
                                                  oneBlock (*a);
                                                  return preDelay->getValue() != inMilliseconds;
                                              }));
            runMessageLoopFor (50);
        }

        preDelay->setValueNotifyingHost (0.1f);
        oneBlock (*a);
        if (loopPasses)
            runMessageLoopFor (50);
        const auto saved = state (*a);
        oneBlock (*a);
        // Where the switch's report crossed the host's value, JUCE 7.0.5's
        // VST3 host may put the report in its own cache after the value; the
        // plug-in keeps the host's value and restates it from its own message
        // thread once the host is quiet.
        waitWithHostLoopStill ([&]
                               {
                                   return std::abs (preDelay->getValue() - 0.1f) <= 1.0e-4;
                               });
        EXPECT_NEAR (preDelay->getValue(), 0.1f, 1.0e-4);
        if (GetParam() == PluginFormat::vst3) // JUCE's LV2 host shows numbers only
        {
            EXPECT_EQ (preDelay->getCurrentValueAsText(), hundredthOfABeat);
        }

        auto b = load();
        ASSERT_NE (b, nullptr);
        prepare (*b, 48000.0, 256);
        b->setStateInformation (saved.getData(), (int) saved.getSize());
        oneBlock (*b);
        if (loopPasses)
            runMessageLoopFor (50);
        auto* restored = parameterNamed (*b, "Pre Delay");
        EXPECT_EQ (parameterNamed (*b, "PreDelay Base")->getValue(), 1.0f);
        EXPECT_NEAR (restored->getValue(), 0.1f, 1.0e-4);
        if (GetParam() == PluginFormat::vst3)
        {
            EXPECT_EQ (restored->getCurrentValueAsText(), hundredthOfABeat);
        }

        // Nothing either side still had queued changes a value later: the
        // first instance saves the same state again.
        EXPECT_FALSE (runMessageLoopUntil ([&]
                                           {
                                               oneBlock (*a);
                                               oneBlock (*b);
                                               return std::abs (preDelay->getValue() - 0.1f) > 1.0e-4 || std::abs (restored->getValue() - 0.1f) > 1.0e-4
                                                      || pluginStateIn (GetParam(), state (*a)) != pluginStateIn (GetParam(), saved);
                                           },
                                           200));
    }
}

// Counts the values a host hears for a parameter, from any thread.
struct Heard : juce::AudioProcessorParameter::Listener
{
    std::atomic<int> values { 0 };
    std::atomic<juce::uint32> firstAtMs { 0 };
    void parameterValueChanged (int, float) override
    {
        if (values++ == 0)
            firstAtMs = juce::Time::getMillisecondCounter();
    }
    void parameterGestureChanged (int, bool) override {}
};

// Holds the plug-in's first report of a parameter between its gesture and its
// value until the host holds a value of its own: the two then reach the
// host's cache in that order. Waits on the plug-in's message thread for the
// host's thread, which writes its cache before it calls the plug-in.
struct HeldReport : juce::AudioProcessorParameter::Listener
{
    HeldReport (juce::AudioProcessorParameter& p, float v) : param (p), hostValue (v) {}
    juce::AudioProcessorParameter& param;
    const float hostValue;
    std::atomic<bool> gestureStarted { false };
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override
    {
        if (! starting || gestureStarted.exchange (true))
            return;
        waitWithHostLoopStill ([this]
                               {
                                   return param.getValue() == hostValue;
                               },
                               2000);
    }
};

// A base switch that lands on the plug-in's message thread reports its
// dependant's value under the new range. JUCE 7.0.5's VST3 host keeps a copy
// of such a report for its next 60 Hz tick (or its next save) and then hands
// it back to the plug-in, even over a value the host set meanwhile; where the
// host sets its value while the report is on its way, the host may even put
// the report in its own cache after the value. The host's value wins, also
// when the host's message thread stalls before it saves, and the report still
// reaches a host that sends nothing newer.
TEST_P (HostStateSequence, AValueSetRightAfterABaseSwitchOutlivesTheSwitchReport)
{
    // The switch's report to the host (the dependant's value on its new
    // range) reaches an LV2 host through the plug-in's UI only.
    if (GetParam() == PluginFormat::lv2)
        GTEST_SKIP() << "an LV2 host hears the plug-in's own changes through its UI";
    struct Case
    {
        const char* base;
        const char* dependant;
        float hostValue;
    };
    const Case cases[] = { { "PreDelay Base", "Pre Delay", 0.1f }, { "Time Base", "Reverb Time", 0.37f } };

    for (const auto& c : cases)
    {
        // Set at once after the report reached the host, after the host's
        // loop has run a while, or while the report is on its way (between
        // its gesture and its value); saved at once, or after the host's
        // message thread stalls (its loop still) for longer than a flush takes.
        struct Timing
        {
            bool hostLoopRuns;
            bool setWhileReported;
            int stallBeforeSaveMs;
            const char* name;
        };
        for (const auto& timing : { Timing { false, false, 0, ", host loop still" }, Timing { true, false, 0, ", host loop runs before the set" },
                                    Timing { false, false, 400, ", host loop still, stalls before the save" },
                                    Timing { false, true, 0, ", set while the report is on its way" },
                                    Timing { false, true, 400, ", set while the report is on its way, stalls before the save" } })
        {
            SCOPED_TRACE (std::string (c.dependant) + timing.name);
            auto a = load();
            ASSERT_NE (a, nullptr);
            prepare (*a, 48000.0, 256);
            auto* base = parameterNamed (*a, c.base);
            auto* dependant = parameterNamed (*a, c.dependant);
            ASSERT_NE (base, nullptr);
            ASSERT_NE (dependant, nullptr);

            // The host hears the report (at the default tempo a reverb time
            // keeps its normalised value under the beat range), or its gesture:
            // the report's value then waits until the host holds its own.
            Heard heard;
            HeldReport held (*dependant, c.hostValue);
            dependant->addListener (timing.setWhileReported ? static_cast<juce::AudioProcessorParameter::Listener*> (&held) : &heard);
            base->setValueNotifyingHost (1.0f);
            const bool reported = waitWithHostLoopStill ([&]
                                                         {
                                                             oneBlock (*a);
                                                             return heard.values > 0 || held.gestureStarted;
                                                         });
            ASSERT_TRUE (reported);
            if (timing.hostLoopRuns)
                runMessageLoopFor (50);

            dependant->setValueNotifyingHost (c.hostValue);
            // After a stall the plug-in tells the report's copy from the
            // host's own value only where the host's value came within one
            // host flush (20 ms) of the report; a machine too loaded to set it
            // that soon has nothing to show here.
            const bool setWithinOneFlush = timing.setWhileReported || juce::Time::getMillisecondCounter() - heard.firstAtMs.load() <= 15;
            if (timing.stallBeforeSaveMs > 0 && ! setWithinOneFlush)
            {
                std::cerr << "note: " << c.dependant << timing.name << ": the host's value came too late after the report to cross it; not stalled\n";
                dependant->removeListener (&heard);
                dependant->removeListener (&held);
                continue;
            }
            oneBlock (*a);
            juce::Thread::sleep (timing.stallBeforeSaveMs);
            const auto saved = state (*a);
            dependant->removeListener (&heard);
            dependant->removeListener (&held);

            // The plug-in restates the host's value over a report the host
            // put in its cache after it, with no host message-loop pass.
            EXPECT_TRUE (waitWithHostLoopStill ([&]
                                                {
                                                    return std::abs (dependant->getValue() - c.hostValue) <= 1.0e-4;
                                                }));

            // Whatever the host still held of the report has gone out, and
            // the plug-in keeps the host's value.
            EXPECT_FALSE (runMessageLoopUntil ([&]
                                               {
                                                   oneBlock (*a);
                                                   return pluginStateIn (GetParam(), state (*a)) != pluginStateIn (GetParam(), saved);
                                               },
                                               300));
            EXPECT_NEAR (dependant->getValue(), c.hostValue, 1.0e-4);

            auto b = load();
            ASSERT_NE (b, nullptr);
            prepare (*b, 48000.0, 256);
            b->setStateInformation (saved.getData(), (int) saved.getSize());
            oneBlock (*b);
            EXPECT_EQ (parameterNamed (*b, c.base)->getValue(), 1.0f);
            EXPECT_NEAR (parameterNamed (*b, c.dependant)->getValue(), c.hostValue, 1.0e-4);
        }
    }
}

// An LV2 host's controls hold the bundle's defaults when the instance starts
// and a state's values after a restore; the plug-in sends nothing while
// nothing changes (no value every block, changed or not).
TEST_P (HostStateSequence, AnLv2HostHearsNothingWhileNothingChanges)
{
    if (GetParam() != PluginFormat::lv2)
        GTEST_SKIP() << "VST3 hosts read the values themselves";

    struct HeardIndices : juce::AudioProcessorParameter::Listener
    {
        std::set<int> indices;
        void parameterValueChanged (int index, float) override { indices.insert (index); }
        void parameterGestureChanged (int, bool) override {}
    };

    std::map<juce::String, float> expected;
    const auto stateToLoad = savedStateOfOtherValues (expected);

    auto p = load();
    ASSERT_NE (p, nullptr);
    HeardIndices heard;
    for (auto* param : settable (*p))
    {
        param->addListener (&heard);
        EXPECT_EQ (param->getValue(), param->getDefaultValue()) << param->getName (100) << " at start";
    }

    for (int b = 0; b < 200; ++b)
        oneBlock (*p);
    runMessageLoopFor (50);
    EXPECT_TRUE (heard.indices.empty()) << heard.indices.size() << " parameters heard at start";

    for (int i = 0; i < 2; ++i)
    {
        p->setStateInformation (stateToLoad.getData(), (int) stateToLoad.getSize());
        oneBlock (*p);
        expectValues (*p, expected, "after a restore");
        heard.indices.clear();
        for (int b = 0; b < 200; ++b)
            oneBlock (*p);
        runMessageLoopFor (50);
        EXPECT_TRUE (heard.indices.empty()) << heard.indices.size() << " parameters heard after restore " << i;
        expectValues (*p, expected, "blocks after a restore");
    }

    for (auto* param : settable (*p))
        param->removeListener (&heard);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostStateSequence, hostFormats(), formatTestName);
} // namespace
