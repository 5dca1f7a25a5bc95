#pragma once

// A translucent overlay that covers the editor while an overlay page is open,
// swallows the clicks under it and runs a callback on mouse-up.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace hvk
{
class GUIBlocker : public juce::Component
{
public:
    GUIBlocker() { setSize (600, 400); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0x3f000000)); }

    void mouseUp (const juce::MouseEvent&) override
    {
        if (onMouseUp)
            onMouseUp();
    }

    std::function<void()> onMouseUp;
};
} // namespace hvk
