#pragma once

// How a drag handle reports its gestures to its owner. Every default does
// nothing; the events are the handle's own, in its coordinates.

#include <juce_gui_basics/juce_gui_basics.h>

namespace hvk
{
class GraphDragHandle;

class GraphHandleListener
{
public:
    virtual ~GraphHandleListener() = default;

    virtual void handleMouseDown (GraphDragHandle*) {}
    virtual void handleDrag (GraphDragHandle*, const juce::Point<double>& /*newValue*/) {}
    virtual void handleMouseUp (GraphDragHandle*, const juce::MouseEvent&) {}
    virtual void handleDoubleClick (GraphDragHandle*, const juce::MouseEvent&) {}
    virtual void handlePopupMenu (GraphDragHandle*, const juce::MouseEvent&) {}
    virtual bool handleAutoScroll (GraphDragHandle*, int /*x*/, int /*y*/, int /*edgeDistance*/, int /*maxSpeed*/)
    {
        return false;
    }
    virtual void handleMouseEnter (GraphDragHandle*, const juce::MouseEvent&) {}
    virtual void handleMouseExit (GraphDragHandle*, const juce::MouseEvent&) {}
    virtual void handleMouseMove (GraphDragHandle*, const juce::MouseEvent&) {}
    virtual void handleMouseWheel (GraphDragHandle*, const juce::MouseEvent&, const juce::MouseWheelDetails&) {}
};
} // namespace hvk
