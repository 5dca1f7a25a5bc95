#include "reverb/editor/TarvexTabButton.h"

#include <gtest/gtest.h>

namespace
{
using hvk::TarvexTabButton;

TEST (TarvexTabButton, UnselectedTabIsInsetOnItsFlaggedEdgesOnly)
{
    TarvexTabButton tab ("freqs");
    tab.setSize (100, 20);
    EXPECT_EQ (tab.tabArea (1.5f), juce::Rectangle<float> (1.5f, 1.5f, 97.0f, 17.0f));

    tab.insetLeft = false;
    EXPECT_EQ (tab.tabArea (2.0f), juce::Rectangle<float> (0.0f, 2.0f, 98.0f, 16.0f));

    tab.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (tab.tabArea (1.5f), juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 20.0f)) << "a selected tab fills its bounds";

    tab.setToggleState (false, juce::dontSendNotification);
    tab.setSize (2, 2);
    EXPECT_EQ (tab.tabArea (2.0f).getWidth(), 0.0f);
    EXPECT_EQ (tab.tabArea (2.0f).getHeight(), 0.0f);
}

} // namespace
