#pragma once

// Follows the mouse over a display and shows the value under it with a
// readout handle along one axis. With deferred updates, changes wait until the
// owner applies them, so a fast mouse costs one update per timer tick.

#include "framework/gui/DisplayAxis.h"
#include "framework/gui/GraphDragHandle.h"

#include <memory>

namespace hvk
{
class GraphDisplay;

class GraphDisplayMouseGuide : public juce::MouseListener
{
public:
    // direction 0: a guide for a horizontal axis (vertical readout line);
    // any other value: for a vertical axis.
    GraphDisplayMouseGuide (GraphDisplay* display, DisplayAxis* axis, int direction, bool deferUpdates);
    ~GraphDisplayMouseGuide() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    void setPosition (juce::Point<float> pixel);
    void applyPendingUpdate();
    // Takes where the pointer really is. Enter and exit events go astray
    // around pop-up menus and windows that open under the pointer, and a
    // readout must show only while the pointer is over the display.
    void followPointer();
    // Widens the readout, never below minimumWidth, so that its text fits
    // for every value of the followed axis; a readout of the time axis keeps
    // its text just right of the guide line.
    void fitReadoutWidth (int minimumWidth);

    bool deferUpdates;
    bool updatePending = false;
    juce::Point<double> value { -1.0, -1.0 };
    bool inside = false;
    GraphDisplay* display; // not owned
    DisplayAxisLinear ownAxis { 0.0, 1.0, 0.0f, 100.0f };
    std::unique_ptr<GraphDragHandle> readout;

private:
    void followMouse (juce::Point<float> displayPosition);
    void setInside (bool isInside);

    struct FitKey
    {
        double start = 0.0, end = 0.0;
        const void* range = nullptr;
        int height = 0;
        bool operator== (const FitKey&) const = default;
    };
    FitKey fittedFor { 0.0, 0.0, nullptr, -1 };
    int textWidthNeeded = 0;

    JUCE_DECLARE_NON_COPYABLE (GraphDisplayMouseGuide)
};
} // namespace hvk
