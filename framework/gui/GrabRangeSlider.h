#pragma once

// A horizontal scroll bar for a window onto a longer span: two values (start
// and end, normalised), two grab handles and the bar between them. Handles
// resize, the bar moves, a click beside the window pages, the wheel scrolls.

#include <juce_gui_basics/juce_gui_basics.h>

namespace hvk
{
class GrabRangeSlider : public juce::Slider
{
public:
    enum GrabTarget
    {
        grabNothing = 0,
        grabStart = 1,
        grabEnd = 2,
        grabWindow = 3,
        pageDown = 4,
        pageUp = 5,
        wheelStep = 6
    };

    explicit GrabRangeSlider (const juce::String& name);

    void paint (juce::Graphics&) override;
    void resized() override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    // Hit areas and scales from the current size and values (paint runs it too).
    void updateGeometry();

    juce::Colour railColour { 0xffc8c8c8 }, handleColour { 0xff404040 }, handleSelectedColour { 0xffc86400 };
    juce::Rectangle<float> lowerTrackArea, minHandleArea, rangeArea, maxHandleArea, upperTrackArea;
    float trackLength = 0.0f;
    float pixelScale = 0.0f;
    float minimumSpan = 0.1f;
    float crossSize = 0.0f;
    int grabTarget = grabNothing;
    juce::Point<int> dragAnchor;
    juce::Time lastWheelTime;
};
} // namespace hvk
