#pragma once

// The bounding frame of the selected points of a display: an invisible area
// handle moves the selection, eight corner and edge handles stretch it. Every
// change goes back to the owner as a pixel transform from the state at the press.

#include "framework/gui/GraphDragHandle.h"
#include "framework/gui/GraphHandleListener.h"

#include <array>
#include <functional>
#include <memory>

namespace hvk
{
class GraphDisplay;
class PluginComponent;

class SelectionRectHandler : public GraphHandleListener
{
public:
    explicit SelectionRectHandler (GraphDisplay* display);
    ~SelectionRectHandler() override;

    void setSelection (const juce::Rectangle<double>& bounds, bool hideHandles);
    void paintFrame (juce::Graphics& g);
    void restackHandles();

    // The frame in display pixels: 5 pixels outside the points on every side.
    juce::Rectangle<float> getFrame() const;

    void handleMouseDown (GraphDragHandle*) override;
    void handleDrag (GraphDragHandle*, const juce::Point<double>& newValue) override;
    void handleMouseUp (GraphDragHandle*, const juce::MouseEvent&) override {}
    void handleDoubleClick (GraphDragHandle*, const juce::MouseEvent&) override;
    void handlePopupMenu (GraphDragHandle*, const juce::MouseEvent&) override;
    void handleMouseEnter (GraphDragHandle*, const juce::MouseEvent&) override;
    void handleMouseExit (GraphDragHandle*, const juce::MouseEvent&) override;
    void handleMouseMove (GraphDragHandle*, const juce::MouseEvent&) override;
    void handleMouseWheel (GraphDragHandle*, const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    std::function<juce::Rectangle<double>()> getSelectionBounds;
    std::function<void (const juce::AffineTransform&, juce::Point<double>, juce::Point<float>)> transformSelection;
    std::function<void (juce::Component*, juce::Rectangle<int>, const juce::MouseEvent&)> showContextMenu;
    std::function<void (juce::Component*, const juce::MouseEvent&, const juce::MouseWheelDetails&)> forwardMouseWheel;
    juce::Rectangle<double> selection;
    juce::Rectangle<double> selectionAtMouseDown;
    juce::Point<int> mouseDownPosition;
    std::unique_ptr<GraphDragHandle> areaHandle;
    std::array<std::unique_ptr<GraphDragHandle>, 8> cornerHandles;
    GraphDisplay* display;         // not owned
    PluginComponent* colourSource; // not owned

private:
    // The selection's pixel rectangle (top-left, size) without the margin.
    juce::Rectangle<float> toPixels (const juce::Rectangle<double>& values) const;
    int cornerIndex (const GraphDragHandle* handle) const;
    void forwardMove (GraphDragHandle* handle, const juce::MouseEvent& e);
};
} // namespace hvk
