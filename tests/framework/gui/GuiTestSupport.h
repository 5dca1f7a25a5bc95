#pragma once

// An editor on the editor base, beside the core tests' small product on the
// processor base, for testing the editor framework without the reverb.

#include "tests/framework/core/TestProcessor.h"

#include "framework/gui/ColourScheme.h"
#include "framework/gui/PluginEditor.h"
#include "framework/gui/PresetGUIManager.h"

namespace hvktest
{
// A mouse event on a component, as JUCE would deliver it.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = {}, int clicks = 1,
                                 juce::Time time = juce::Time::getCurrentTime())
{
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, time, pos, time,
             clicks, false };
}

inline juce::MouseWheelDetails wheel (float dx, float dy, bool reversed = false)
{
    juce::MouseWheelDetails w;
    w.deltaX = dx;
    w.deltaY = dy;
    w.isReversed = reversed;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

// Presses at one point and drags by steps of (dx, dy) pixels.
template <typename Control>
void drag (Control& c, juce::Point<float> from, juce::Point<float> by, int steps = 5, juce::ModifierKeys mods = {})
{
    const auto down = juce::ModifierKeys (mods.getRawFlags() | juce::ModifierKeys::leftButtonModifier);
    c.mouseDown (mouseAt (c, from, down));

    for (int i = 1; i <= steps; ++i)
        c.mouseDrag (mouseAt (c, from + by * ((float) i / (float) steps), down));

    c.mouseUp (mouseAt (c, from + by, mods));
}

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
