// Values the plug-in reports to the host from its own message thread (its
// editor's edits, a preset chosen in its editor) meeting values the host sends
// around the same time. JUCE 7.0.5's VST3 host keeps a report made off its
// message thread for its next flush (a 60 Hz tick, a save or a load) and then
// hands it back to the plug-in as its own. Whatever the order, the newest
// value wins and host and plug-in agree afterwards.
#include "EditorProbeEntry.h"
#include "HostState.h"
#include "PluginHostFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

using namespace hvk::test;

namespace
{
using EditorSet = decltype (&tarvexProbeEditorSet);
using EditorLoadPreset = decltype (&tarvexProbeEditorLoadPreset);

// One of each kind: continuous on its own tree, continuous, on/off, choice.
const char* const edited[] = { "Reverb Time", "Dry Level", "Chorus On", "Refl Type" };

class EditorSequence : public PluginHost
{
protected:
    void TearDown() override { presetFile.deleteFile(); }

    // An instance of the probe build, whose entry points act as its editor.
    // They are looked up while it lives: an LV2 host unloads the binary with
    // its last instance.
    std::unique_ptr<juce::AudioPluginInstance> loadProbe()
    {
        juce::String error;
        auto p = loadTarvexProbe (GetParam(), 48000.0, 256, error);
        EXPECT_NE (p, nullptr) << formatName (GetParam()) << ": " << error;
        if (p == nullptr)
            return p;
        prepare (*p, 48000.0, 256);
        editorSet = reinterpret_cast<EditorSet> (probeEntryPoint (GetParam(), "tarvexProbeEditorSet"));
        editorLoadPreset = reinterpret_cast<EditorLoadPreset> (probeEntryPoint (GetParam(), "tarvexProbeEditorLoadPreset"));
        EXPECT_NE (editorSet, nullptr);
        EXPECT_NE (editorLoadPreset, nullptr);
        return p;
    }

    // The values the plug-in itself holds: its state restored into an
    // instance of the plain build.
    std::map<juce::String, float> pluginValues (juce::AudioPluginInstance& p)
    {
        const auto saved = state (p);
        auto reader = load();
        if (reader == nullptr)
            return {};
        prepare (*reader, 48000.0, 256);
        reader->setStateInformation (saved.getData(), (int) saved.getSize());
        oneBlock (*reader);
        return values (*reader);
    }

    // A preset file of values that differ from the defaults, as the editor
    // exports it (the plug-in's own state bytes); returns its values.
    std::map<juce::String, float> writePresetFile()
    {
        auto source = load();
        if (source == nullptr)
            return {};
        prepare (*source, 48000.0, 256);
        std::mt19937 rng (33);
        std::uniform_real_distribution<float> d (0.05f, 0.95f);
        for (auto* param : settable (*source))
            param->setValueNotifyingHost (onGrid (*param, d (rng)));
        oneBlock (*source);
        const auto bytes = pluginStateIn (GetParam(), state (*source));
        presetFile = juce::File::createTempFile (".tarvexpreset");
        if (bytes.isEmpty() || ! presetFile.replaceWithData (bytes.getData(), bytes.getSize()))
            return {};
        return values (*source);
    }

    // Rounds of a block, the plug-in's message thread caught up, a save (the
    // host hands on what it kept back) and the host's loop emptied, until a
    // whole round changes nothing either side holds: every queued report and
    // value, on either side, has gone out.
    void settle (juce::AudioPluginInstance& p)
    {
        using CatchUp = decltype (&tarvexProbeCatchUp);
        const auto catchUp = reinterpret_cast<CatchUp> (probeEntryPoint (GetParam(), "tarvexProbeCatchUp"));
        ASSERT_NE (catchUp, nullptr);
        std::map<juce::String, float> lastValues;
        juce::MemoryBlock lastState;
        for (int round = 0; round < 100; ++round)
        {
            oneBlock (p);
            ASSERT_TRUE (catchUp());
            const auto saved = pluginStateIn (GetParam(), state (p));
            pumpMessages();
            const auto held = values (p);
            if (round > 0 && held == lastValues && saved == lastState)
                return;
            lastValues = held;
            lastState = saved;
        }
        ADD_FAILURE() << "host and plug-in still change after 100 rounds";
    }

    // Host and plug-in hold the expected values, every one of them.
    void expectAgreement (juce::AudioPluginInstance& p, const std::map<juce::String, float>& expected)
    {
        for (const auto& [name, value] : values (p))
            EXPECT_NEAR (value, expected.at (name), 1.0e-4) << name << " as the host holds it (" << parameterNamed (p, name)->getCurrentValueAsText() << ")";
        const auto held = pluginValues (p);
        EXPECT_EQ (held.size(), expected.size());
        for (const auto& [name, value] : held)
            EXPECT_NEAR (value, expected.at (name), 1.0e-4) << name << " as the plug-in holds it";
    }

    // An LV2 plug-in cannot write its input ports: its host hears the
    // editor's edits through the plug-in's UI, which these tests do not open
    // (no display). Its own path is in the plain LV2 host test.
    bool lv2WithoutUi() const { return GetParam() == PluginFormat::lv2; }

    EditorSet editorSet = nullptr;
    EditorLoadPreset editorLoadPreset = nullptr;
    juce::File presetFile;
};

// A value clearly different from both others, on the parameter's grid.
float anotherValue (const juce::AudioProcessorParameter& param, float a, float b)
{
    for (float x : { 0.2f, 0.8f, 0.5f, 0.0f, 1.0f })
        if (std::abs (onGrid (param, x) - a) > 1.0e-3f && std::abs (onGrid (param, x) - b) > 1.0e-3f)
            return onGrid (param, x);
    return onGrid (param, 0.35f);
}

// A preset chosen in the editor, then at once a host value for one parameter:
// the host's value wins, every other parameter holds the preset's value, on
// both sides.
TEST_P (EditorSequence, AHostValueRightAfterAPresetFromTheEditorWins)
{
    if (lv2WithoutUi())
        GTEST_SKIP() << "an LV2 host hears the editor through the plug-in's UI";
    const auto preset = writePresetFile();
    ASSERT_FALSE (preset.empty());

    for (const auto* name : edited)
        for (const bool loopPasses : { false, true })
        {
            SCOPED_TRACE (std::string (name) + (loopPasses ? ", with loop passes" : ", at once"));
            auto p = loadProbe();
            ASSERT_TRUE (p != nullptr && editorLoadPreset != nullptr);
            auto* param = parameterNamed (*p, name);
            ASSERT_NE (param, nullptr);
            oneBlock (*p);

            ASSERT_TRUE (editorLoadPreset (presetFile.getFullPathName().toRawUTF8()));
            if (loopPasses)
            {
                oneBlock (*p);
                runMessageLoopFor (50);
            }
            auto expected = preset;
            expected[name] = anotherValue (*param, preset.at (name), param->getValue());
            param->setValueNotifyingHost (expected[name]);
            oneBlock (*p);
            settle (*p);
            expectAgreement (*p, expected);
        }
}

// A control moved in the editor, then at once a host value for the same
// parameter: the host's value wins on both sides, and so does the editor's
// value when the host sends it later. Without a host value the host hears the
// editor's.
TEST_P (EditorSequence, AHostValueRightAfterAnEditorEditWins)
{
    if (lv2WithoutUi())
        GTEST_SKIP() << "an LV2 host hears the editor through the plug-in's UI";
    for (const auto* name : edited)
        for (const bool hostSets : { false, true })
            for (const bool loopPasses : { false, true })
            {
                SCOPED_TRACE (std::string (name) + (hostSets ? ", host sets" : ", host silent") + (loopPasses ? ", with loop passes" : ", at once"));
                auto p = loadProbe();
                ASSERT_TRUE (p != nullptr && editorSet != nullptr);
                auto* param = parameterNamed (*p, name);
                ASSERT_NE (param, nullptr);
                oneBlock (*p);
                auto expected = values (*p);
                const float before = param->getValue();
                const float fromEditor = anotherValue (*param, before, before);

                ASSERT_TRUE (editorSet (name, fromEditor));
                expected[name] = fromEditor;
                if (loopPasses)
                {
                    oneBlock (*p);
                    runMessageLoopFor (50);
                }
                if (hostSets)
                {
                    expected[name] = anotherValue (*param, fromEditor, before);
                    param->setValueNotifyingHost (expected[name]);
                    oneBlock (*p);
                }
                settle (*p);
                expectAgreement (*p, expected);

                // Half a second later the host sends the editor's value
                // itself (automation going back): it holds.
                if (hostSets)
                {
                    settle (*p);
                    runMessageLoopFor (500);
                    expected[name] = fromEditor;
                    param->setValueNotifyingHost (fromEditor);
                    oneBlock (*p);
                    settle (*p);
                    expectAgreement (*p, expected);
                }
            }
}

// A host value, then at once a control moved in the editor for the same
// parameter: the editor's value wins on both sides. An LV2 host hands its
// value over only with the next block, after the edit: there the host's value
// is the newer one the plug-in meets, and both sides hold it.
TEST_P (EditorSequence, AnEditorEditRightAfterAHostValueWins)
{
    if (lv2WithoutUi())
        GTEST_SKIP() << "an LV2 host hears the editor through the plug-in's UI";
    for (const auto* name : edited)
        for (const bool loopPasses : { false, true })
        {
            SCOPED_TRACE (std::string (name) + (loopPasses ? ", with loop passes" : ", at once"));
            auto p = loadProbe();
            ASSERT_TRUE (p != nullptr && editorSet != nullptr);
            auto* param = parameterNamed (*p, name);
            ASSERT_NE (param, nullptr);
            oneBlock (*p);
            auto expected = values (*p);
            const float before = param->getValue();
            const float fromHost = anotherValue (*param, before, before);

            param->setValueNotifyingHost (fromHost);
            if (loopPasses)
            {
                oneBlock (*p);
                runMessageLoopFor (50);
            }
            // A switch has no third value: an edit there repeats the host's
            // value or writes the one the tree still holds, which changes nothing.
            const float fromEditor = anotherValue (*param, fromHost, before);
            if (std::abs (fromEditor - before) < 1.0e-3f)
                continue;
            ASSERT_TRUE (editorSet (name, fromEditor));
            expected[name] = GetParam() == PluginFormat::lv2 && ! loopPasses ? fromHost : fromEditor;
            oneBlock (*p);
            settle (*p);
            expectAgreement (*p, expected);
        }
}

// Host automation of a parameter, every block on the audio thread, while a
// preset chosen in the editor lands: afterwards the automation's last value
// holds and every other parameter the preset's, on both sides.
TEST_P (EditorSequence, AutomationWhileAPresetFromTheEditorLands)
{
    if (lv2WithoutUi())
        GTEST_SKIP() << "an LV2 host hears the editor through the plug-in's UI";
    const auto preset = writePresetFile();
    ASSERT_FALSE (preset.empty());

    for (const auto* name : edited)
    {
        SCOPED_TRACE (name);
        auto p = loadProbe();
        ASSERT_TRUE (p != nullptr && editorLoadPreset != nullptr);
        auto* param = parameterNamed (*p, name);
        ASSERT_NE (param, nullptr);
        oneBlock (*p);

        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::atomic<float> last { -1.0f };
        std::thread audio ([&]
                           {
                               for (int block = 0; ! stop; ++block)
                               {
                                   const float x = onGrid (*param, (float) (block % 40) / 40.0f);
                                   param->setValueNotifyingHost (x);
                                   last = x;
                                   oneBlock (*p);
                                   ++blocks;
                               }
                               // The last value is one the preset does not
                               // hold, so it cannot pass for the preset's
                               // report coming back from the host.
                               const float own = anotherValue (*param, preset.at (name), preset.at (name));
                               param->setValueNotifyingHost (own);
                               last = own;
                               oneBlock (*p);
                           });
        // Automation runs before the load and goes on after it, counted in
        // blocks: a loaded machine may hold either thread back for a while.
        const bool ranBefore = runMessageLoopUntil ([&]
                                                    {
                                                        return blocks >= 10;
                                                    });
        const bool chosen = editorLoadPreset (presetFile.getFullPathName().toRawUTF8());
        const int atLoad = blocks;
        const bool ranAfter = runMessageLoopUntil ([&]
                                                   {
                                                       return blocks >= atLoad + 20;
                                                   });
        stop = true;
        audio.join();
        ASSERT_TRUE (ranBefore && ranAfter) << "the automation thread stalled";
        ASSERT_TRUE (chosen);

        auto expected = preset;
        expected[name] = last;
        settle (*p);
        expectAgreement (*p, expected);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, EditorSequence, hostFormats(), formatTestName);
} // namespace
