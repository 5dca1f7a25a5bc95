#pragma once

// A button of the editor's tab strip, drawn as a tab: the selected one fills
// its bounds so the editor's painting joins it to the panel above; the others
// are inset on the edges their flags name and show their text dimmed.

#include <juce_gui_basics/juce_gui_basics.h>

namespace hvk
{
class TarvexTabButton : public juce::TextButton
{
public:
    explicit TarvexTabButton (const juce::String& name);

    // 0 horizontal text, 1 a quarter turn, anything else no text.
    void setTextOrientation (int orientation);

    void paint (juce::Graphics& g) override;
    void resized() override {}

    // The rectangle an unpressed, unhovered tab is drawn in for an inset.
    juce::Rectangle<float> tabArea (float inset) const;
    // The font of the tab's (upper-case) text, from its depth.
    juce::Font getTextFont() const;

    juce::Point<float> textOffset;
    int textOrientation = 1;
    bool insetLeft = true;
    bool insetTop = true;
    bool insetRight = true;
    bool insetBottom = true;
};
} // namespace hvk
