/*
 * Gives the processor tests a plug-in with two parameters, bypass and gain, that does no audio
 * work of its own and instead records what the base class hands it. Tests choose behaviour through
 * Options before construction and through public fields and callbacks afterwards, then read the
 * recorded block sizes, MIDI positions and call counts. The fixture deletes the application
 * support folder before each test, so nothing stored there carries over. The helpers at the end
 * drive the timer and the state saving directly, without a host.
 */
#pragma once

// A small product on the processor base, for testing the base alone.

#include "framework/core/DataFolder.h"
#include "framework/core/DataTree.h"
#include "framework/core/GlobalSettings.h"
#include "framework/core/Identifiers.h"
#include "framework/core/PluginProcessor.h"
#include "framework/core/StandardRanges.h"
#include "framework/core/ValueText.h"

#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace hvktest
{
using hvk::test::onOtherThread;
using hvk::test::pumpMessages;

inline const juce::Identifier gain ("gain");

struct Options
{
    bool withBypass = true;
    int latency = 0;
    bool xml = true;
    // Runs inside the constructor, before the Init preset.
    std::function<void()> whileBuilding = nullptr;
};

class TestProcessor : public hvk::PluginProcessor
{
public:
    inline static const hvk::ParameterRange gainRange { 0.0f, 1.0f, 0.5f };

    explicit TestProcessor (Options o = {})
        : hvk::PluginProcessor (32), options (o)
    {
        useXmlState = o.xml;
        undoManager->setMaxNumberOfStoredUnits (100000, 100);
        params.setProperty (hvk::id::progname, "Init", nullptr);
        params.setProperty (hvk::id::bypass, 0.0, nullptr);
        params.setProperty (gain, 0.5, nullptr);
        // Bypass stays first, because getBypassParameter takes hostParams[0].
        attachHostParam (params, hvk::id::bypass, &hvk::rangeOnOff, "Bypass", "Byp", 0);
        attachHostParam (params, gain, &gainRange, "Output gain", "Gain", 1);
        if (o.whileBuilding)
            o.whileBuilding();
        // Comes last, so that the three properties and both host parameters exist by the time the
        // preset is loaded or created.
        loadOrCreateInitPreset();
    }

    // Turned by hand where a test says how much time passes.
    std::atomic<juce::uint32> clockMs { 1000 };
    juce::uint32 hostSyncMilliseconds() const override { return clockMs.load(); }

    juce::AudioProcessorParameter* getBypassParameter() const override
    {
        return options.withBypass ? hostParams[0] : nullptr;
    }

    double getTailLengthSeconds() const override { return 0.0; }
    void releaseResources() override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    void prepareProcessing (double rate, int maximumBlockSize) override
    {
        preparedRate = rate;
        preparedBlockSize = maximumBlockSize;
        gainAtPrepare = (double) params.getProperty (gain);
        setLatencySamples (options.latency);
    }

    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // Noted before the callback runs, so blockSizes.back() inside onProcess is already the
        // size of the block in hand.
        blockSizes.push_back (buffer.getNumSamples());

        for (const auto meta : midi)
            midiPositions.push_back (meta.samplePosition);

        if (onProcess)
            onProcess (buffer);
    }

    // Shares blockSizes with the float path but leaves midiPositions alone, so MIDI positions can
    // be checked in float processing only.
    void processAudioDouble (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override
    {
        blockSizes.push_back (buffer.getNumSamples());

        if (onProcessDouble)
            onProcessDouble (buffer);
    }

    void afterProcessBlock() override { ++afterProcessBlockCalls; }

    bool upgradeState (juce::ValueTree& state) override
    {
        // A state stamped 1.2.6 packs to 66054 and passes; 1.2.7 gives 66055 and is refused.
        // Clearing rejectNewerStates accepts every version, since the comparison is then skipped.
        return ! rejectNewerStates || hvk::versionStringToInt (state.getProperty (hvk::id::pluginversion).toString()) <= hvk::versionStringToInt ("1.2.6");
    }

    // Writes the property rather than the host parameter, as 1.0 or 0.0 to match the numeric value
    // set in the constructor.
    void setBypass (bool on)
    {
        params.setProperty (hvk::id::bypass, on ? 1.0 : 0.0, nullptr);
    }

    Options options;
    double preparedRate = 0.0;
    int preparedBlockSize = 0;
    // Lies outside gainRange, so -1 means prepareProcessing has not run yet.
    double gainAtPrepare = -1.0;
    std::vector<int> blockSizes;
    std::vector<int> midiPositions;
    int afterProcessBlockCalls = 0;
    bool rejectNewerStates = true;
    std::function<void (juce::AudioBuffer<float>&)> onProcess;
    std::function<void (juce::AudioBuffer<double>&)> onProcessDouble;
};

// Every test starts from a user who never ran the plug-in.
class ProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both checks are fatal and end SetUp at once, so the recursive delete below is reached
        // only with the home folder under the temporary prefix.
        ASSERT_EQ (hvk::globalPropertiesFile, nullptr) << "a processor outlived its test";
        const juce::File home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        ASSERT_TRUE (home.getFullPathName().startsWith ("/tmp/hvk_core_tests_")) << "tests must not touch the real home folder";
        hvk::getApplicationSupportFolder().deleteRecursively();
    }

    static juce::File presetsFolder() { return hvk::getDataFolderPath().getChildFile ("Presets"); }
    static juce::File initPreset() { return presetsFolder().getChildFile ("Init.trvxpreset"); }
};

// The processor's timer, run n times as the message thread would.
inline void tick (TestProcessor& p, int n = 1)
{
    for (int i = 0; i < n; ++i)
        p.timerCallback();
}

// The state the processor saves, read back.
inline juce::ValueTree savedTree (TestProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return hvk::parseStateData (block.getData(), block.getSize());
}
} // namespace hvktest
