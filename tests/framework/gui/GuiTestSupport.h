#pragma once

// A small product on the processor base and an editor on the editor base, for
// testing the editor framework without the reverb.

#include "framework/core/DataFolder.h"
#include "framework/core/GlobalSettings.h"
#include "framework/core/Identifiers.h"
#include "framework/core/PluginProcessor.h"
#include "framework/core/StandardRanges.h"
#include "framework/gui/ColourScheme.h"
#include "framework/gui/PluginEditor.h"
#include "framework/gui/PresetGUIManager.h"

#include <gtest/gtest.h>

namespace juce
{
// JUCE's own message pump step (the modal loops that wrap it are compiled out).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace hvktest
{
inline void pumpMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

inline const juce::Identifier gain ("gain");

class TestProcessor : public hvk::PluginProcessor
{
public:
    inline static const hvk::ParameterRange gainRange { 0.0f, 1.0f, 0.5f };

    TestProcessor() : hvk::PluginProcessor (32)
    {
        undoManager->setMaxNumberOfStoredUnits (100000, 100);
        params.setProperty (hvk::id::progname, "Init", nullptr);
        params.setProperty (gain, 0.5, nullptr);
        attachHostParam (params, hvk::id::bypass, &hvk::rangeOnOff, "Bypass", "Byp", 0);
        attachHostParam (params, gain, &gainRange, "Output gain", "Gain", 1);
    }

    double getTailLengthSeconds() const override { return 0.0; }
    void releaseResources() override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
};

// The product editor's base size.
class TestEditor : public hvk::PluginEditor
{
public:
    explicit TestEditor (hvk::PluginProcessor& p) : hvk::PluginEditor (&p) { setSize (578, 336); }

    void onTimer() override { ++ticks; }
    bool keepUndoTransactionOpen() override { return keepOpen; }

    int ticks = 0;
    bool keepOpen = false;
};

class GuiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (hvk::globalPropertiesFile, nullptr) << "a processor outlived its test";
        const juce::File home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        ASSERT_TRUE (home.getFullPathName().startsWith ("/tmp/hvk_gui_tests_")) << "tests must not touch the real home folder";
        hvk::getApplicationSupportFolder().deleteRecursively();
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    }

    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        pumpMessages();
    }
};
} // namespace hvktest
