#include "reverb/editor/TarvexTabButton.h"

#include <gtest/gtest.h>

namespace
{
using hvk::TarvexTabButton;

// An unselected tab's area leaves the inset free on each flagged edge and
// meets the others; a selected tab fills its bounds; a tab too small for
// its insets has no area. At any size and inset.
TEST (TarvexTabButton, UnselectedTabIsInsetOnItsFlaggedEdgesOnly)
{
    TarvexTabButton tab ("freqs");
    for (const auto& size : { juce::Rectangle<int> (100, 20), juce::Rectangle<int> (37, 12) })
        for (const float inset : { 1.5f, 2.0f })
            for (int flags = 0; flags < 16; ++flags)
            {
                tab.setSize (size.getWidth(), size.getHeight());
                tab.insetLeft = (flags & 1) != 0;
                tab.insetRight = (flags & 2) != 0;
                tab.insetTop = (flags & 4) != 0;
                tab.insetBottom = (flags & 8) != 0;
                const auto bounds = tab.getLocalBounds().toFloat();
                tab.setToggleState (false, juce::dontSendNotification);
                const auto area = tab.tabArea (inset);
                SCOPED_TRACE ((size.toString() + " inset " + juce::String (inset) + " flags " + juce::String (flags)).toStdString());
                EXPECT_TRUE (bounds.contains (area));
                EXPECT_EQ (area.getX() - bounds.getX(), tab.insetLeft ? inset : 0.0f);
                EXPECT_EQ (bounds.getRight() - area.getRight(), tab.insetRight ? inset : 0.0f);
                EXPECT_EQ (area.getY() - bounds.getY(), tab.insetTop ? inset : 0.0f);
                EXPECT_EQ (bounds.getBottom() - area.getBottom(), tab.insetBottom ? inset : 0.0f);

                tab.setToggleState (true, juce::dontSendNotification);
                EXPECT_EQ (tab.tabArea (inset), bounds) << "a selected tab fills its bounds";

                tab.setToggleState (false, juce::dontSendNotification);
                tab.setSize (2, 2);
                if (flags == 15)
                {
                    EXPECT_TRUE (tab.tabArea (inset).isEmpty()) << "no room for the insets";
                }
            }
}

} // namespace
