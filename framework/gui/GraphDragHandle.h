#pragma once

// A draggable marker placed at a value position through a display's two axes.
// It draws itself in one of several styles and turns mouse gestures into value
// changes, which it hands to its functions or listener; the owner writes value.

#include "framework/gui/DisplayAxis.h"
#include "framework/gui/GraphHandleListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace hvk
{
class ParameterRange;

class GraphDragHandle : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum Style
    {
        selectionArea = 0,
        dot = 1,
        horizontalLine = 2,
        verticalLine = 3,
        flag = 4,
        horizontalGuide = 5,
        verticalGuide = 6,
        hiddenLine = 7,
        levelFlagAbove = 8,
        levelFlagBelow = 9,
        ring = 10,
        selectableDot = 11,
        selectionCorner = 12,
        valueBox = 13,
        selectableValueBox = 14,
        pin = 15,
        wideRing = 16,
        arcPair = 17,
        curvePoint = 18
    };

    GraphDragHandle (const DisplayAxis* xAxis, const DisplayAxis* yAxis, int style);
    ~GraphDragHandle() override;

    // Recomputes the positions and sets the bounds for the style.
    virtual void updatePosition();
    void computePixelPosition();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    bool hitTest (int x, int y) override;

    // The readout text of the guide styles (first line only).
    juce::String getReadoutText() const;
    // Where a guide readout (styles 5 and 6) draws its text, in the handle's
    // own coordinates.
    juce::Rectangle<float> getReadoutTextArea() const;

    std::function<void()> onMouseDown;
    // True where the handle lets a click through to what lies beneath (a
    // point in the handle's coordinates).
    std::function<bool (juce::Point<int>)> yieldsAt;
    std::function<void (juce::Point<double>)> onDrag;
    std::function<void (const juce::MouseEvent&)> onDoubleClick;
    const DisplayAxis* xAxis; // not owned
    const DisplayAxis* yAxis; // not owned
    juce::Point<double> value;
    bool selected = false;
    bool movableX = true, movableY = true;
    juce::Point<float> pinnedPixel;
    bool pinNonMovable = false;
    bool clampToRange = true;
    bool inRange = false;
    juce::Point<float> position;
    juce::Point<float> rawPosition;
    juce::Point<float> offset;
    // A guide readout drawn on the other side of its line (left of it, or
    // above it), where the display has room and no axis label.
    bool readoutFlipped = false;
    float angle = 0.0f;
    float distance = 0.0f;
    float weight = 0.0f;
    juce::Colour colour { juce::Colours::black };
    juce::Colour secondaryColour { juce::Colours::transparentBlack };
    juce::String text;
    juce::Colour textColour { juce::Colours::white };
    int style;
    GraphHandleListener* listener = nullptr; // not owned
    juce::Point<int> mouseDownPosition;
    juce::Point<float> dragDelta;
    bool hovered = false;
    bool dragging = false;
    juce::Point<double> valueAtMouseDown;
    juce::Point<float> pixelAtMouseDown;
    bool shiftLocksAxis = false;
    bool menuOnMouseDown = false;
    int axisLock = 0; // 0 free, 1 horizontal only, 2 vertical only
    bool flagPointsLeft = true;
    bool flagAutoFlip = false;
    juce::Point<float> dragPixel;
    bool hasDefault = false;
    juce::Point<double> defaultValue;
    const ParameterRange* readoutRange = nullptr; // not owned
    float lineRadius = 6.0f;

protected:
    juce::Colour schemeColour (const juce::Identifier& id) const;

private:
    float readoutCover (juce::Rectangle<float> box) const;
    void placeTimeReadout();
    void placeValueReadout();
    void deliver (juce::Point<double> newValue);
    bool resetRequested (const juce::ModifierKeys& mods) const;
    void paintGuideReadout (juce::Graphics& g);
    void paintLevelFlag (juce::Graphics& g);
    void paintFlag (juce::Graphics& g, bool pinShape);
    void paintDot (juce::Graphics& g);
    void paintSelectionMarks (juce::Graphics& g, float reach);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphDragHandle)
};
} // namespace hvk
