#pragma once

// Shows and edits one spline envelope inside a graph display: the curve with
// its random-spread band, a drag handle per point, inserts and segment drags
// on the curve, and the point operations the envelope editor calls.

#include "framework/core/RecursivePiMutex.h"
#include "framework/gui/GraphDragHandle.h"
#include "framework/gui/GraphHandleListener.h"
#include "framework/envelope/CSplineEnvelopeController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace hvk
{
class GraphDisplay;
class ParameterRange;
class PluginComponent;

class CSplineHandlesControl : public juce::Component, public GraphHandleListener, public juce::Timer
{
public:
    explicit CSplineHandlesControl (GraphDisplay* display);
    ~CSplineHandlesControl() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void handleDrag (GraphDragHandle*, const juce::Point<double>& newValue) override;
    void handleMouseDown (GraphDragHandle*) override;
    void handleMouseUp (GraphDragHandle*, const juce::MouseEvent&) override;
    void handleDoubleClick (GraphDragHandle*, const juce::MouseEvent&) override;
    void handlePopupMenu (GraphDragHandle*, const juce::MouseEvent&) override;
    void handleMouseEnter (GraphDragHandle*, const juce::MouseEvent&) override;
    void handleMouseExit (GraphDragHandle*, const juce::MouseEvent&) override;
    void handleMouseMove (GraphDragHandle*, const juce::MouseEvent&) override;
    void handleMouseWheel (GraphDragHandle*, const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    void timerCallback() override {}

    void rebuildCurve();
    void rebuildHandles();
    // Applies a drag to the selected points as they were at the press (the snapshot).
    void moveSelectedPoints (const juce::AffineTransform& pixelMove, const juce::Point<double>& valueDelta, double minGap);
    void changeWeightByWheel (bool allSelected, int index, const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel);
    void quantizeSelectedPoints (double minGap);
    void repeatSelectedPoints (const juce::Rectangle<double>& selectionBounds);
    void selectPointsInArea (const juce::Rectangle<double>& area);
    // The envelope editor hides the handles of a one-point envelope that is
    // not the active one; its curve still shows.
    void setHandlesShown (bool shown);
    // Shown with its handles: the editor's point commands act on it.
    bool isEditable() const { return isVisible() && handlesShown; }

    CSplineEnvelopeController controller;
    std::function<void()> onPress;
    std::function<void()> onHandlePress;
    std::function<void (bool toFront)> onReorder;
    std::function<void (juce::Component*, const juce::MouseEvent&)> onContextMenu;
    GraphDisplay* display;            // not owned
    PluginComponent* pluginComponent; // not owned
    RecursivePiMutex handlesLock;
    std::vector<std::unique_ptr<GraphDragHandle>> handles;
    juce::Component* forwardTarget = nullptr;
    juce::ValueTree snapshot;
    const ParameterRange* range = nullptr;
    bool needsRebuild = true;
    juce::Path curvePath;
    juce::Path spreadPath;
    double endTime = 20000.0;
    juce::Colour colour { juce::Colours::red };
    juce::Colour spreadColour { juce::Colours::red.withMultipliedAlpha (0.25f) };
    bool active = false;
    bool handlesShown = true;
    float timeOffset = 0.0f;
    juce::int64 lastWheelTime = 0;
    juce::Point<float> hoverPosition { -1.0f, -1.0f };
    bool addMode = false;
    int newPointIndex = -1;
    int segmentIndex = -1;
    bool allowMoveX = true, allowMoveY = true;
    float hoverAngle = 0.0f;
    bool pendingAdd = false;
    bool pendingSegmentDrag = false;
    bool snapToGrid = false;
    double timeGridStep = 0.0;
    float valueGridStep = 0.0f;
    // While true, a handle drag bends the selected points (the W key).
    std::function<bool()> isWeightKeyDown = []
    {
        return juce::KeyPress::isKeyCurrentlyDown ('w') || juce::KeyPress::isKeyCurrentlyDown ('W');
    };

private:
    const DisplayAxis* timeAxis() const;
    const DisplayAxis* valueAxis() const;
    int indexOf (const GraphDragHandle* handle) const;
    // Index of the first point later than t (the point count when none is).
    int firstPointAfter (double t) const;
    void getKnots (std::vector<CSplineKnot>& out) const;
    juce::Path buildHolePath (const std::vector<CSplineKnot>& knots);
    void sendToHandle (int index, const juce::MouseEvent& e, int kind);
    void pinGuide (bool pinned, juce::Point<float> at = {});

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CSplineHandlesControl)
};
} // namespace hvk
