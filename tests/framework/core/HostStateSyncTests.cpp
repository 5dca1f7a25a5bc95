// Host parameters across saves and loads, in the orders hosts call them: a
// value sent just before a load, a save right after a change, both with no
// message-loop pass in between and from a host thread.
#include "TestProcessor.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace
{
using hvktest::ProcessorTest;
using hvktest::TestProcessor;
using hvktest::onOtherThread;
using hvktest::gain;
using hvktest::tick;
namespace id = hvk::id;

juce::MemoryBlock saved (TestProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

double savedProperty (TestProcessor& p, const juce::Identifier& property)
{
    const auto block = saved (p);
    return (double) hvk::parseStateData (block.getData(), block.getSize()).getChildWithName (id::params).getProperty (property);
}

void load (TestProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

struct ValueRecorder : juce::AudioProcessorParameter::Listener
{
    std::vector<float> values;
    void parameterValueChanged (int, float v) override { values.push_back (v); }
    void parameterGestureChanged (int, bool) override {}
};

// A state whose gain differs from the live one, and the host's value sent
// just before loading it, when the tree does and does not already hold it.
struct LoadCase
{
    const char* name;
    double liveGain;
};

class HostValueBeforeLoad : public ProcessorTest, public ::testing::WithParamInterface<LoadCase>
{
};

TEST_P (HostValueBeforeLoad, TheLoadedValueWins)
{
    TestProcessor p;
    p.params.setProperty (gain, 0.25, nullptr);
    const auto state = saved (p);
    p.params.setProperty (gain, GetParam().liveGain, nullptr);
    tick (p, 5);

    // In the same call, with no message-loop pass: value, then state.
    auto* param = p.hostParams[1];
    param->setValue (0.9f);
    param->setValue (0.9f);
    load (p, state);

    EXPECT_FLOAT_EQ (param->getValue(), 0.25f);
    EXPECT_EQ ((double) p.params.getProperty (gain), 0.25);

    // The change queued before the load never lands afterwards.
    tick (p, 5);
    hvktest::pumpMessages();
    EXPECT_FLOAT_EQ (param->getValue(), 0.25f);
    EXPECT_EQ ((double) p.params.getProperty (gain), 0.25);
    EXPECT_EQ (savedProperty (p, gain), 0.25);
}

INSTANTIATE_TEST_SUITE_P (Table, HostValueBeforeLoad,
                          ::testing::Values (LoadCase { "TreeHoldsAnotherValue", 0.75 },
                                             LoadCase { "TreeAlreadyHoldsTheLoadedValue", 0.25 }),
                          [] (const auto& testCase)
                          {
                              return std::string (testCase.param.name);
                          });

// Steinberg's validator: bypass on, one empty block, save, bypass off, reload.
TEST_F (ProcessorTest, BypassSurvivesSaveAndReloadWithNoMessageLoopPass)
{
    TestProcessor p;
    p.prepareToPlay (48000.0, 256);
    auto* bypass = p.hostParams[0];

    bypass->setValue (1.0f);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    p.processBlock (empty, midi);
    const auto state = saved (p);
    bypass->setValue (0.0f);
    load (p, state);

    EXPECT_EQ (bypass->getValue(), 1.0f);
    EXPECT_EQ ((double) p.params.getProperty (id::bypass), 1.0);
    tick (p, 5);
    EXPECT_EQ (bypass->getValue(), 1.0f);
    EXPECT_EQ (savedProperty (p, id::bypass), 1.0);
}

TEST_F (ProcessorTest, SaveFromAHostThreadIncludesItsChanges)
{
    TestProcessor p;
    double inState = -1.0;
    onOtherThread ([&]
                   {
                       p.hostParams[1]->setValue (0.125f);
                       inState = savedProperty (p, gain);
                   });
    EXPECT_EQ (inState, 0.125);
    EXPECT_EQ ((double) p.params.getProperty (gain), 0.125);
}

TEST_F (ProcessorTest, LoadFromAHostThreadSupersedesItsEarlierChanges)
{
    TestProcessor p;
    p.params.setProperty (gain, 0.25, nullptr);
    const auto state = saved (p);

    float afterLoad = -1.0f;
    onOtherThread ([&]
                   {
                       p.hostParams[1]->setValue (0.9f);
                       load (p, state);
                       afterLoad = p.hostParams[1]->getValue();
                   });
    EXPECT_FLOAT_EQ (afterLoad, 0.25f);
    tick (p, 5);
    EXPECT_EQ ((double) p.params.getProperty (gain), 0.25);
}

TEST_F (ProcessorTest, AHostChangeAfterTheLoadStillLands)
{
    TestProcessor p;
    p.params.setProperty (gain, 0.25, nullptr);
    const auto state = saved (p);
    load (p, state);
    p.hostParams[1]->setValue (0.6f);
    tick (p);
    EXPECT_NEAR ((double) p.params.getProperty (gain), 0.6, 1e-6);
    EXPECT_FLOAT_EQ (p.hostParams[1]->getValue(), 0.6f);
}

TEST_F (ProcessorTest, HostHearsAValueTheLoadResynced)
{
    TestProcessor p;
    p.params.setProperty (gain, 0.25, nullptr);
    const auto state = saved (p);
    tick (p, 5);

    ValueRecorder host;
    p.hostParams[1]->addListener (&host);
    p.hostParams[1]->setValue (0.9f); // the tree still holds 0.25
    load (p, state);
    p.hostParams[1]->removeListener (&host);
    ASSERT_FALSE (host.values.empty());
    EXPECT_FLOAT_EQ (host.values.back(), 0.25f);
}

TEST_F (ProcessorTest, APresetLoadKeepsAQueuedHostBypass)
{
    TestProcessor p;
    const juce::File preset = presetsFolder().getChildFile ("Quiet.trvxpreset");
    p.params.setProperty (gain, 0.05, nullptr);
    ASSERT_TRUE (p.exportProgramFile (preset));
    p.params.setProperty (gain, 0.6, nullptr);
    tick (p, 5);

    p.hostParams[0]->setValue (1.0f);
    p.hostParams[1]->setValue (0.9f);
    p.loadProgramFile (preset);
    EXPECT_FLOAT_EQ (p.hostParams[1]->getValue(), 0.05f);
    EXPECT_EQ (p.hostParams[0]->getValue(), 1.0f);
    tick (p);
    EXPECT_EQ ((double) p.params.getProperty (id::bypass), 1.0);
    EXPECT_EQ ((double) p.params.getProperty (gain), 0.05);
}

// Choices and switches are stored as the step their text names, so a state
// written elsewhere with an in-between value reads back as what it shows.
TEST_F (ProcessorTest, LoadedSwitchValuesFollowTheOnOffRule)
{
    TestProcessor p;
    for (const auto& [stored, expected] : { std::pair { 0.3, 0.0 }, { 0.49, 0.0 }, { 0.5, 1.0 }, { 0.8, 1.0 } })
    {
        auto state = hvk::parseStateData (saved (p).getData(), saved (p).getSize());
        state.getChildWithName (id::params).setProperty (id::bypass, stored, nullptr);
        juce::MemoryBlock block;
        juce::MemoryOutputStream stream (block, false);
        state.createXml()->writeTo (stream);
        stream.flush();
        load (p, block);
        EXPECT_EQ ((double) p.params.getProperty (id::bypass), expected) << stored;
        EXPECT_EQ (p.hostParams[0]->getValue(), (float) expected) << stored;
        EXPECT_EQ (p.hostParams[0]->getText (p.hostParams[0]->getValue(), 0), expected > 0.0 ? "on" : "off") << stored;
    }
}
// A host value still queued when the editor sets the same parameter is older
// than the edit: the tree keeps the edit, and the host hears it.
TEST_F (ProcessorTest, AnEditorEditSupersedesAQueuedHostValue)
{
    TestProcessor p;
    tick (p, 5);
    auto* param = p.hostParams[1];
    ValueRecorder heard;
    param->addListener (&heard);

    param->setValue (0.25f);
    p.params.setProperty (gain, 0.75, p.undoManager.get());
    tick (p, 5);
    hvktest::pumpMessages();

    EXPECT_EQ ((double) p.params.getProperty (gain), 0.75);
    EXPECT_FLOAT_EQ (param->getValue(), 0.75f);
    ASSERT_FALSE (heard.values.empty());
    EXPECT_FLOAT_EQ (heard.values.back(), 0.75f);
    param->removeListener (&heard);
}

// A value set in the editor is reported to the host. A VST3 host may hand a
// copy of the report back after a newer value of its own (JUCE 7.0.5's host
// does, on its next flush, which comes as late as its message thread lets it):
// the copy is dropped and the host hears the value kept, once it has stopped
// sending. The same value sent by the host after that is the host's own
// (automation going back to it) and is taken. A host value that came within
// one host flush of the report may have crossed it in the host: until the
// host sends another value or hears the value kept, a copy and the host's own
// value look alike, however late; the plug-in keeps the host's newer value
// and tells the host so.
struct ReportCase
{
    const char* name;
    int hostValueAfterMs; // after the report
    bool copyOnNextFlush; // the host hands the report back right after its value
    int millisecondsLater;
    double expected;
};

class EditorReportMeetsHostValue : public ProcessorTest, public ::testing::WithParamInterface<ReportCase>
{
};

TEST_P (EditorReportMeetsHostValue, TheNewestValueWins)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    TestProcessor p;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (p.wrapperType, juce::AudioProcessor::wrapperType_VST3);
    tick (p, 5);
    auto* param = p.hostParams[1];
    ValueRecorder heard;
    param->addListener (&heard);

    p.params.setProperty (gain, 0.75, p.undoManager.get());
    ASSERT_FALSE (heard.values.empty());
    EXPECT_FLOAT_EQ (heard.values.back(), 0.75f);
    // The plug-in's timer runs meanwhile, 30 ticks a second.
    const auto pass = [&p] (int milliseconds)
    {
        for (int elapsed = 0; elapsed < milliseconds; elapsed += 33)
        {
            p.clockMs += (juce::uint32) std::min (33, milliseconds - elapsed);
            tick (p);
        }
    };
    pass (GetParam().hostValueAfterMs);
    param->setValue (0.25f);
    tick (p);
    if (GetParam().copyOnNextFlush)
        param->setValue (0.75f);
    pass (GetParam().millisecondsLater);
    const size_t heardBefore = heard.values.size();
    param->setValue (0.75f);
    tick (p, 5);
    // The host hears the value kept once it has stopped sending.
    p.clockMs += 200;
    tick (p);

    // The host holds its own value unless the plug-in told it another since.
    const float hostHolds = heard.values.size() > heardBefore ? heard.values.back() : 0.75f;
    EXPECT_FLOAT_EQ (param->getValue(), (float) GetParam().expected);
    EXPECT_EQ ((double) p.params.getProperty (gain), GetParam().expected);
    EXPECT_FLOAT_EQ (hostHolds, (float) GetParam().expected);
    param->removeListener (&heard);
}

INSTANTIATE_TEST_SUITE_P (Table, EditorReportMeetsHostValue,
                          ::testing::Values (ReportCase { "CopyOnTheHostsNextFlush", 0, false, 0, 0.25 },
                                             ReportCase { "CopyOnAFlushAfterTheHostStalled", 0, false, 300, 0.25 },
                                             ReportCase { "HostsOwnValueHalfASecondAfterTheCopy", 0, true, 500, 0.75 },
                                             ReportCase { "HostsOwnValueAfterItHadFlushedTheReport", 50, false, 500, 0.75 },
                                             ReportCase { "SameValueFromAHostThatHandsNothingBack", 0, false, 500, 0.25 }),
                          [] (const auto& testCase)
                          {
                              return std::string (testCase.param.name);
                          });
} // namespace
