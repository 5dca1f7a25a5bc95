/*
 * Turns mouse input on the curve and its handles into edits of the envelope's points, and keeps
 * one handle per point in step with the controller. A hover over the curve decides whether a press
 * will add a point or drag a segment; the first drag carries that out and from then on passes
 * events to a handle. handleMouseDown takes a snapshot of the envelope and moveSelectedPoints
 * works from it, so the result of a move depends on the total movement and not on the events
 * between. Controller times exclude timeOffset and handle values include it, so conversions
 * between them add or subtract it.
 */
#include "framework/core/DataTree.h"
#include "framework/core/Identifiers.h"
#include "framework/gui/CSplineCurvePieces.h"
#include "framework/gui/ColourIds.h"
#include "framework/gui/CSplineHandlesControl.h"
#include "framework/gui/CSplinePointSelection.h"
#include "framework/gui/GraphDisplay.h"
#include "framework/gui/GraphDragHandleCurve.h"
#include "framework/gui/PluginComponent.h"

#include <cmath>
#include <mutex>

namespace hvk
{
namespace
{

// A step of 0 would divide by zero, so callers test the step first. 130 with a step of 50 gives
// round(2.6) * 50 = 150.
double roundToStep (double x, double step) { return std::round (x / step) * step; }
float roundToStep (float x, float step) { return std::round (x / step) * step; }

enum EventKind
{
    down,
    drag,
    up
};
} // namespace

int CSplineHandlesControl::indexOf (const GraphDragHandle* handle) const
{
    for (size_t i = 0; i < handles.size(); ++i)
        if (handles[i].get() == handle)
            return (int) i;
    return -1;
}

int CSplineHandlesControl::firstPointAfter (double t) const
{
    // The comparison is strict: with points at 0, 100 and 200, a time of 100 gives 2, so the
    // segment containing it starts at index 1.
    const int n = controller.getNumPoints();
    for (int i = 0; i < n; ++i)
        if (controller.getPoint (i).timems > t)
            return i;
    return n;
}

void CSplineHandlesControl::sendToHandle (int index, const juce::MouseEvent& e, int kind)
{
    juce::Component* target = nullptr;
    {
        // The lock covers only the lookup; the handle is called after its release. An index
        // outside the list, such as -1, is ignored.
        std::lock_guard<RecursivePiMutex> lock (handlesLock);
        if (index >= 0 && index < (int) handles.size())
            target = handles[(size_t) index].get();
    }
    if (target == nullptr)
        return;
    const auto relative = e.getEventRelativeTo (target);
    if (kind == down)
        target->mouseDown (relative);
    else if (kind == drag)
        target->mouseDrag (relative);
    else
        target->mouseUp (relative);
}

void CSplineHandlesControl::pinGuide (bool pinned, juce::Point<float> at)
{
    if (display == nullptr)
        return;
    if (pinned)
    {
        display->pinnedGuideX = at.x;
        display->pinnedGuideY = at.y;
    }
    display->pinGuideX = display->pinGuideY = pinned;
    display->mouseGuideMoved();
}

void CSplineHandlesControl::rebuildHandles()
{
    std::lock_guard<RecursivePiMutex> lock (handlesLock);

    if (! controller.envelopeTree.tree.isValid())
    {
        while (! handles.empty())
            handles.pop_back();
        return;
    }

    const auto* xAxis = timeAxis();
    const auto* yAxis = valueAxis();
    const int n = controller.getNumPoints();
    // Handles are kept by index and only the tail grows or shrinks, so a handle in the middle of a
    // drag survives the rebuilds that the drag itself triggers, as long as its index still exists.
    while ((int) handles.size() < n)
    {
        auto h = std::make_unique<GraphDragHandleCurve> (xAxis, yAxis);
        addChildComponent (h.get());
        h->setVisible (handlesShown);
        h->listener = this;
        h->colour = colour;
        h->textColour = pluginComponent != nullptr ? pluginComponent->getColour (colourid::dispbackground, {}) : juce::Colour();
        handles.push_back (std::move (h));
    }
    while ((int) handles.size() > n)
        handles.pop_back();

    std::vector<CSplineKnot> knots;
    getKnots (knots);
    const size_t count = juce::jmin (knots.size(), handles.size());
    for (size_t i = 0; i < count; ++i)
    {
        auto& h = *handles[i];
        // No segment follows the last point, so its handle shows weight 3 whatever the point
        // holds; the point's own weight is left alone.
        const float w = i + 1 == handles.size() ? 3.0f : knots[i].weight;
        if (h.weight != w || h.colour != colour)
        {
            h.weight = w;
            h.colour = colour;
            h.repaint();
        }
        h.value = { knots[i].timeMs + timeOffset, knots[i].value };
        h.updatePosition();
        const bool sel = controller.getPoint ((int) i).selected;
        if (h.selected != sel)
        {
            h.selected = sel;
            h.repaint();
        }
    }

    if (xAxis == nullptr || yAxis == nullptr)
        return;

    // Where the curve passes beside a point, its marker points at the curve.
    rebuildCurve();
    // Markers are measured against a copy of the curve in which weights from 1.9 to just under 2
    // count as 1.9, so a 1.97 point is treated as 1.9. The drawn curve keeps the real weight.
    std::vector<CSplineKnot> flattened (knots);
    for (auto& k : flattened)
        if (k.weight >= 1.9f && k.weight < 2.0f)
            k.weight = 1.9f;
    std::vector<CSplineCurvePiece> pieces, local;
    buildCurvePieces (flattened, pieces);

    for (size_t i = 0; i < count; ++i)
    {
        auto& h = *handles[i];
        if (knots[i].weight >= 2.0f)
        {
            h.distance = 0.0f;
            h.angle = 0.0f;
            continue;
        }
        // The curve beside knot i consists of the pieces its own visit emits and those leading to
        // knot i + 1. The first visit emits nothing, so without the second group the first of
        // several knots could have no pieces.
        local.clear();
        for (const auto& p : pieces)
            if (p.knot == (int) i || p.knot == (int) i + 1)
                local.push_back (p);
        juce::Path path;
        addPiecesToPath (path, local, *xAxis, *yAxis, true);
        const auto K = toPixels (*xAxis, *yAxis, { knots[i].timeMs, knots[i].value });
        juce::Point<float> N = K;
        if (! path.isEmpty())
            path.getNearestPoint (K, N, {}, 0.01f);
        const auto d = N - K;
        const float dist = d.getDistanceFromOrigin();
        h.distance = dist;
        // Angle 0 means the curve lies straight below in pixels; a curve 5 pixels to the left, d =
        // (-5, 0), gives atan2(5, 0), a quarter turn. At 0.001 pixels or less there is no usable
        // direction and 0 is used.
        h.angle = dist > 0.001f ? std::atan2 (-d.x, d.y) : 0.0f;
        h.repaint();
    }
}

bool CSplineHandlesControl::hitTest (int x, int y)
{
    // Only a band of 8 pixels around the curve and the visible handles catch the mouse, so clicks
    // elsewhere can reach what lies behind. The cache must be current first, or the test runs
    // against an old curve.
    rebuildCurve();
    const juce::Point<float> p ((float) x, (float) y);
    if (! curvePath.isEmpty())
    {
        juce::Point<float> nearest;
        curvePath.getNearestPoint (p, nearest, {}, 0.6f);
        if (nearest.getDistanceFrom (p) <= 8.0f)
            return true;
    }
    std::lock_guard<RecursivePiMutex> lock (handlesLock);
    for (const auto& h : handles)
        if (h->isVisible() && h->getBounds().contains (x, y))
            return true;
    return false;
}

void CSplineHandlesControl::setHandlesShown (bool shown)
{
    if (handlesShown == shown)
        return;
    handlesShown = shown;
    {
        std::lock_guard<RecursivePiMutex> lock (handlesLock);
        for (auto& h : handles)
            h->setVisible (shown);
    }
    repaint(); // the curve has no holes where no handle is drawn
}

void CSplineHandlesControl::mouseMove (const juce::MouseEvent& e)
{
    rebuildCurve();
    const auto* xAxis = timeAxis();
    const auto* yAxis = valueAxis();
    if (curvePath.isEmpty() || xAxis == nullptr || yAxis == nullptr)
        return;

    juce::Point<float> N;
    curvePath.getNearestPoint (e.position, N, {}, 0.6f);
    const double tCurve = xAxis->toValue (N.x) - timeOffset;
    // The 0.001 ms slack puts a hover exactly at a point's time in the segment before it. On a
    // step's vertical jump this finds the step point as S below, which the jump's sideways drag
    // relies on.
    const int i = firstPointAfter (tCurve - 0.001);
    const int n = controller.getNumPoints();

    if (N.getDistanceFrom (e.position) > 8.0f)
    {
        if (hoverPosition.x >= 0.0f)
        {
            hoverPosition = { -1.0f, -1.0f };
            addMode = false;
            repaint();
        }
        return;
    }

    hoverPosition = N;
    // No pair of points encloses this spot, so nothing can be added. Past the last point, angle 0
    // makes a press an up-and-down drag of that point.
    if (i < 1 || i >= n)
    {
        addMode = false;
        hoverAngle = 0.0f;
        repaint();
        return;
    }

    std::vector<CSplineKnot> knots;
    getKnots (knots);
    const auto S = controller.getPoint (i - 1);
    if (S.weight >= 3.0f)
    {
        // Up and down on the held level, sideways on the jump.
        addMode = false;
        const double level = (size_t) (i - 1) < knots.size() ? knots[(size_t) (i - 1)].value : (double) S.target;
        hoverAngle = std::abs (N.y - yAxis->toPixel (level)) > 0.01f ? juce::MathConstants<float>::halfPi : 0.0f;
    }
    else
    {
        addMode = ! e.mods.isShiftDown();
        std::vector<CSplineCurvePiece> pieces;
        buildCurvePieces (knots, pieces);
        hoverAngle = curveAngleAt (pieces, tCurve, *xAxis, *yAxis);
    }
    repaint();
}

void CSplineHandlesControl::mouseExit (const juce::MouseEvent&)
{
    if (hoverPosition.x >= 0.0f)
    {
        hoverPosition = { -1.0f, -1.0f };
        repaint();
    }
}

void CSplineHandlesControl::mouseDown (const juce::MouseEvent& e)
{
    if (onPress)
        onPress();

    const auto* xAxis = timeAxis();
    const double hoverTime = xAxis != nullptr ? xAxis->toValue (hoverPosition.x) - timeOffset : 0.0;
    // A press only records what a drag would do, so a single click adds and moves nothing.
    // segmentIndex comes from hoverTime, the spot on the curve, not from the mouse position.
    if (addMode)
        pendingAdd = true;
    else
    {
        segmentIndex = firstPointAfter (hoverTime) - 1;
        pendingSegmentDrag = true;
    }

    if (e.getNumberOfClicks() != 2 || hoverPosition.x < 0.0f || xAxis == nullptr)
        return;

    // Double click on the curve: a point on the envelope as it is.
    controller.bakeOffset();
    if (onHandlePress)
        onHandlePress();

    const double t = hoverTime;
    const int n = controller.getNumPoints();
    const int i = firstPointAfter (t);
    float weight = 2.0f;
    // A new point between two steps becomes a step as well; elsewhere it gets weight 2, a plain
    // corner.
    if (i > 0 && i < n && controller.getPoint (i - 1).weight == 3.0f && controller.getPoint (i).weight == 3.0f)
        weight = 3.0f;

    // renderKnots must be filled before renderTo reads it. The local envelope gives the value at t
    // with all bends included, which a straight line between the neighbouring points would miss.
    controller.buildKnots (controller.renderKnots, 0.1);
    CSplineEnvelope envelope;
    controller.renderTo (envelope, controller.renderKnots);
    const float target = envelope.getValueAt (t);

    const int index = controller.addPoint (t, target, weight, 0.0f);
    if (snapToGrid && index >= 0)
    {
        auto p = controller.getPoint (index);
        if (timeGridStep > 0.0)
            p.timems = roundToStep (p.timems, timeGridStep);
        if (valueGridStep > 0.0f)
            p.target = roundToStep (p.target, valueGridStep);
        controller.setPoint (index, p);
    }
    controller.sanitizePoints();
    // The handle for the new point exists only after this rebuild, and the lookup below needs it.
    rebuildHandles();

    {
        std::lock_guard<RecursivePiMutex> lock (handlesLock);
        forwardTarget = index >= 0 && index < (int) handles.size() ? handles[(size_t) index].get() : nullptr;
    }
    if (forwardTarget != nullptr)
        forwardTarget->mouseDown (e.getEventRelativeTo (forwardTarget));

    pendingAdd = false;
    pendingSegmentDrag = false;
    segmentIndex = -1;
    hoverPosition.x = -1.0f;
}

void CSplineHandlesControl::mouseDrag (const juce::MouseEvent& e)
{
    if (forwardTarget != nullptr)
    {
        forwardTarget->mouseDrag (e.getEventRelativeTo (forwardTarget));
        return;
    }

    const auto* xAxis = timeAxis();
    const auto* yAxis = valueAxis();

    if (pendingAdd && e.getDistanceFromDragStart() >= 3 && xAxis != nullptr && yAxis != nullptr)
    {
        // Dragging off the curve bends it by a new smooth point.
        pendingAdd = false;
        controller.bakeOffset();
        if (onHandlePress)
            onHandlePress();
        // hoverPosition must be read before it is reset below; it is the spot on the curve where
        // the press began.
        const double t = xAxis->toValue (hoverPosition.x);
        const double v = yAxis->toValue (hoverPosition.y);
        newPointIndex = controller.addPoint (t - timeOffset, (float) v, 0.0f, 0.0f);
        rebuildHandles();
        if (hoverPosition.x >= 0.0f)
        {
            hoverPosition = { -1.0f, -1.0f };
            repaint();
        }
        // The handle did not see the real press, so it is sent one now; the drag at the end of
        // this method follows in the same event.
        sendToHandle (newPointIndex, e, down);
    }

    if (pendingSegmentDrag && segmentIndex >= 0)
    {
        pendingSegmentDrag = false;
        controller.bakeOffset();
        // A segment moves as its two end points: segmentIndex 2 selects points 2 and 3. After the
        // last point there is just the one to select.
        clearPointSelection (controller, -1);
        setPointSelected (controller, segmentIndex, true);
        if (segmentIndex + 1 < controller.getNumPoints())
            setPointSelected (controller, segmentIndex + 1, true);
        if (onHandlePress)
            onHandlePress();
        if (hoverPosition.x >= 0.0f)
        {
            hoverPosition = { -1.0f, -1.0f };
            repaint();
        }
        if (! juce::ModifierKeys::currentModifiers.isShiftDown())
        {
            // A level stretch moves up and down only, a jump sideways only; with Shift both
            // directions stay free. handleMouseUp sets both flags back to true.
            allowMoveY = hoverAngle == 0.0f;
            allowMoveX = hoverAngle != 0.0f;
        }
        sendToHandle (segmentIndex, e, down);
    }

    const int count = (int) handles.size();
    if (newPointIndex >= 0 && newPointIndex < count)
        sendToHandle (newPointIndex, e, drag);
    else if (segmentIndex >= 0 && segmentIndex < count)
        sendToHandle (segmentIndex, e, drag);
}

void CSplineHandlesControl::mouseUp (const juce::MouseEvent& e)
{
    if (forwardTarget != nullptr)
    {
        auto* target = forwardTarget;
        target->mouseUp (e.getEventRelativeTo (target));
        forwardTarget = nullptr;
        return;
    }

    pendingAdd = false;
    pendingSegmentDrag = false;
    if (newPointIndex >= 0)
    {
        sendToHandle (newPointIndex, e, up);
        newPointIndex = -1;
    }
    if (segmentIndex >= 0)
    {
        sendToHandle (segmentIndex, e, up);
        // The ends were selected just for this drag, so the selection is dropped once the handle
        // has had its mouse-up.
        clearPointSelection (controller, -1);
        segmentIndex = -1;
    }
    if (e.mods.isRightButtonDown() && ! e.mouseWasDraggedSinceMouseDown() && onContextMenu)
        onContextMenu (this, e);
}

void CSplineHandlesControl::handleMouseDown (GraphDragHandle* handle)
{
    controller.bakeOffset();
    const int i = indexOf (handle);
    // The copy is taken before the selection changes below, because handleMouseUp reads from it
    // whether the point was selected before the press. bakeOffset comes first, so the copied
    // points match the ones being dragged.
    if (i >= 0)
        snapshot = controller.envelopeTree.tree.isValid() ? controller.envelopeTree.tree.createCopy() : juce::ValueTree();
    if (onHandlePress)
        onHandlePress();

    if (i < 0)
        clearPointSelection (controller, -1);
    else if (! controller.getPoint (i).selected)
    {
        // Without Shift the pressed point becomes the sole selection; with Shift it joins the
        // others. Pressing a point that is already selected skips this branch, so a group can be
        // dragged together.
        setPointSelected (controller, i, true);
        if (! juce::ModifierKeys::currentModifiers.isShiftDown())
            clearPointSelection (controller, i);
    }
}

void CSplineHandlesControl::handleDrag (GraphDragHandle* handle, const juce::Point<double>& newValue)
{
    const int i = indexOf (handle);
    const auto* xAxis = timeAxis();
    const auto* yAxis = valueAxis();
    if (i < 0 || xAxis == nullptr || yAxis == nullptr)
        return;

    double t = newValue.x;
    float v = (float) newValue.y;
    if (snapToGrid)
    {
        if (timeGridStep > 0.0)
            t = roundToStep (t, timeGridStep);
        if (valueGridStep > 0.0f)
            v = roundToStep (v, valueGridStep);
    }

    const auto mods = juce::ModifierKeys::currentModifiers;
    if (isWeightKeyDown && isWeightKeyDown())
    {
        // W held: the drag bends the selected points instead of moving them.
        float delta = (handle->dragDelta.x - handle->dragDelta.y) * 0.02f;
        if (mods.isCtrlDown())
            delta *= 0.05f;
        for (int p = 0; p < controller.getNumPoints(); ++p)
        {
            auto point = controller.getPoint (p);
            if (! point.selected)
                continue;
            // Right and up raise the weight by 0.02 a pixel: 10 pixels add 0.2, or 0.01 with Ctrl.
            // The clamp also brings a step of weight 3 down to 2.
            point.weight = juce::jlimit (0.0f, 2.0f, point.weight + delta);
            controller.setPoint (p, point);
        }
        return;
    }

    if (mods.isShiftDown())
    {
        int selectedCount = 0;
        for (int p = 0; p < controller.getNumPoints(); ++p)
            selectedCount += controller.getPoint (p).selected ? 1 : 0;
        if (selectedCount == 1)
        {
            // Magnet: snap to the level of a neighbour within 8 pixels.
            std::lock_guard<RecursivePiMutex> lock (handlesLock);
            const float y = yAxis->toPixel (v);
            const int last = (int) handles.size() - 1;
            // 100 stands for a missing neighbour and is too far for the 8-pixel test. At equal
            // distances the next point wins.
            const float dPrev = i == 0 ? 100.0f : std::abs (y - handles[(size_t) i - 1]->position.y);
            const float dNext = i >= last ? 100.0f : std::abs (y - handles[(size_t) i + 1]->position.y);
            if (juce::jmin (dPrev, dNext) < 8.0f)
                v = (float) yAxis->toValue (handles[(size_t) (dNext > dPrev ? i - 1 : i + 1)]->position.y);
        }
    }

    // The move is measured from the value at the press, since moveSelectedPoints applies it to the
    // snapshot and not to the last position.
    juce::Point<double> valueDelta (t - handle->valueAtMouseDown.x, (double) v - handle->valueAtMouseDown.y);
    const auto to = toPixels (*xAxis, *yAxis, { t, (double) v });
    const auto from = toPixels (*xAxis, *yAxis, { handle->valueAtMouseDown.x, handle->valueAtMouseDown.y });
    juce::Point<float> move = to - from;
    if (! allowMoveX)
    {
        valueDelta.x = 0.0;
        move.x = 0.0f;
    }
    if (! allowMoveY)
    {
        valueDelta.y = 0.0;
        move.y = 0.0f;
    }
    moveSelectedPoints (juce::AffineTransform::translation (move.x, move.y), valueDelta, 0.0);

    if (display != nullptr)
    {
        display->pinnedGuideX = handle->position.x;
        display->pinnedGuideY = handle->position.y;
        display->autoScroll ((int) handle->position.x, (int) handle->position.y, 16, 10);
    }
}

void CSplineHandlesControl::moveSelectedPoints (const juce::AffineTransform& pixelMove, const juce::Point<double>& valueDelta,
                                                double minGap)
{
    const auto* xAxis = timeAxis();
    const auto* yAxis = valueAxis();
    if (xAxis == nullptr || yAxis == nullptr || ! snapshot.isValid())
        return;

    // A second controller on the snapshot supplies the positions at the press, while the live one
    // supplies the selection. Starting from the snapshot each time lets pushed neighbours return
    // when the drag reverses.
    DataTree snapshotTree (snapshot, nullptr);
    CSplineEnvelopeController before;
    before.attachTo (snapshotTree);
    const int n = juce::jmin (before.getNumPoints(), controller.getNumPoints());
    if (n == 0)
        return;

    const double lo = juce::jmin (yAxis->valueStart, yAxis->valueEnd), hi = juce::jmax (yAxis->valueStart, yAxis->valueEnd);
    std::vector<double> times ((size_t) n);
    std::vector<float> values ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const auto p = before.getPoint (i);
        double t = p.timems;
        double v = p.target;
        if (controller.getPoint (i).selected)
        {
            auto px = toPixels (*xAxis, *yAxis, { t + timeOffset, v });
            pixelMove.transformPoint (px.x, px.y);
            t = xAxis->toValue (px.x) - timeOffset;
            v = yAxis->toValue (px.y);
        }
        times[(size_t) i] = juce::jmax (t, 0.0);
        values[(size_t) i] = (float) juce::jlimit (lo, hi, v);
    }
    // The first point is fixed at time 0, even when it is selected.
    times[0] = 0.0;

    auto write = [this] (int i, double t, float v)
    {
        auto p = controller.getPoint (i);
        p.timems = t;
        p.target = v;
        controller.setPoint (i, p);
    };

    // Moved points push their neighbours ahead of them, minGap apart.
    if (valueDelta.x > 0.0)
    {
        // The walk follows the drag, so a moved point pushes the ones ahead. With minGap 0, times
        // 0, 120, 100 become 0, 120, 120.
        double a = 0.0;
        for (int i = 0; i < n; ++i)
        {
            a = juce::jmax (a, times[(size_t) i]);
            write (i, a, values[(size_t) i]);
            a += minGap;
        }
    }
    else
    {
        // Walking from the end, times 0, 100, 40 become 0, 40, 40 with minGap 0. The floor of i *
        // minGap leaves room for the points before i.
        double a = 1.0e10;
        for (int i = n - 1; i >= 0; --i)
        {
            const double e = juce::jmax ((double) i * minGap, juce::jmin (a, times[(size_t) i]));
            write (i, e, values[(size_t) i]);
            a = e - minGap;
        }
    }

    controller.sanitizePoints();
    needsRebuild = true;
    rebuildHandles();
    repaint();
}

void CSplineHandlesControl::handleMouseUp (GraphDragHandle* handle, const juce::MouseEvent& e)
{
    forwardTarget = nullptr;
    const int i = indexOf (handle);
    if (i >= 0)
    {
        // A drag puts the point's selection back to what it was before the press. A plain click
        // keeps only this point selected, and a Shift click toggles it: handleMouseDown has
        // already selected it, so only the removal is left to do.
        const bool wasSelected = snapshot.isValid() && (bool) snapshot.getChildWithName (id::points).getChild (i).getProperty (id::selected);
        if (e.mouseWasDraggedSinceMouseDown())
            setPointSelected (controller, i, wasSelected);
        else if (e.mods.isShiftDown())
        {
            if (wasSelected)
                setPointSelected (controller, i, false);
        }
        else
            clearPointSelection (controller, i);
    }
    allowMoveX = allowMoveY = true;
}

void CSplineHandlesControl::handleDoubleClick (GraphDragHandle* handle, const juce::MouseEvent&)
{
    const int i = indexOf (handle);
    // The first point cannot be removed, since i must be at least 1; that also covers -1 for a
    // handle not in the list.
    if (handles.size() < 2 || i < 1)
        return;
    if (controller.getNumPoints() >= 2)
        controller.pointsTree.tree.removeChild (i, controller.pointsTree.undoManager);
    controller.sanitizePoints();
    pinGuide (false);
}

void CSplineHandlesControl::handlePopupMenu (GraphDragHandle* handle, const juce::MouseEvent& e)
{
    if (onContextMenu)
        onContextMenu (handle, e);
}

void CSplineHandlesControl::handleMouseEnter (GraphDragHandle* handle, const juce::MouseEvent& e)
{
    if (indexOf (handle) >= 0)
        pinGuide (true, handle->position);
    else if (display != nullptr)
        display->mouseMove (e.getEventRelativeTo (display));
}

void CSplineHandlesControl::handleMouseExit (GraphDragHandle* handle, const juce::MouseEvent& e)
{
    forwardTarget = nullptr;
    if (indexOf (handle) >= 0)
        pinGuide (false);
    else if (display != nullptr)
        display->mouseMove (e.getEventRelativeTo (display));
}

void CSplineHandlesControl::handleMouseMove (GraphDragHandle*, const juce::MouseEvent& e)
{
    if (display != nullptr)
        display->mouseMove (e.getEventRelativeTo (display));
}

void CSplineHandlesControl::handleMouseWheel (GraphDragHandle* handle, const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled() || handle == nullptr)
        return;
    const int i = indexOf (handle);
    // Over a selected handle the wheel changes the whole selection, and the index 0 is then
    // ignored; otherwise only the handle's own point changes.
    if (i >= 0 && controller.getPoint (i).selected)
        changeWeightByWheel (true, 0, e, wheel);
    else
        changeWeightByWheel (false, i, e, wheel);
}

void CSplineHandlesControl::changeWeightByWheel (bool allSelected, int index, const juce::MouseEvent& e,
                                                 const juce::MouseWheelDetails& wheel)
{
    if (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) || e.mods.isAnyMouseButtonDown() || wheel.deltaY == 0.0f)
        return;
    // One wheel event may arrive by two routes; take it once.
    const juce::int64 time = e.eventTime.toMilliseconds();
    if (time == lastWheelTime)
        return;
    lastWheelTime = time;

    // The isReversed test undoes flipped scrolling, so a wheel turn keeps one meaning. A deltaY of
    // 0.2 gives 0.1, or 0.005 with Ctrl.
    float delta = wheel.deltaY * 0.5f;
    if (wheel.isReversed)
        delta = -delta;
    if (e.mods.isCtrlDown())
        delta *= 0.05f;

    for (int i = 0; i < controller.getNumPoints(); ++i)
    {
        auto p = controller.getPoint (i);
        if (allSelected ? p.selected : i == index)
        {
            p.weight = juce::jlimit (0.0f, 2.0f, p.weight + delta);
            controller.setPoint (i, p);
        }
    }
    controller.sanitizePoints();
}

void CSplineHandlesControl::quantizeSelectedPoints (double minGap)
{
    const int n = controller.getNumPoints();
    if ((timeGridStep == 0.0 && valueGridStep == 0.0f) || n == 0)
        return;

    std::vector<CSplinePoint> points ((size_t) n);
    std::vector<int> selectedIndices;
    for (int i = 0; i < n; ++i)
    {
        auto& p = points[(size_t) i];
        p = controller.getPoint (i);
        if (! p.selected)
            continue;
        if (timeGridStep > 0.0)
            p.timems = roundToStep (p.timems, timeGridStep);
        if (valueGridStep > 0.0f)
            p.target = roundToStep (p.target, valueGridStep);
        selectedIndices.push_back (i);
    }
    if (selectedIndices.empty())
        return;
    points[0].timems = 0.0;

    // The middle selected point keeps its time; the ones before it make room.
    const int d = selectedIndices[selectedIndices.size() / 2];
    double e = points[(size_t) d].timems;
    for (int j = d; j >= 0; --j)
    {
        auto& t = points[(size_t) j].timems;
        // With minGap 10 and the pivot at 200, an earlier point at 198 moves back to 190. j *
        // minGap is the lowest time that still leaves room for the points before it.
        t = juce::jmax ((double) j * minGap, juce::jmin (e, t));
        e = t - minGap;
    }
    for (int j = d; j < n; ++j)
        points[(size_t) j].timems = juce::jmax (points[(size_t) d].timems, points[(size_t) j].timems);

    for (int i = 0; i < n; ++i)
        controller.setPoint (i, points[(size_t) i]);
    controller.sanitizePoints();
}

void CSplineHandlesControl::repeatSelectedPoints (const juce::Rectangle<double>& b)
{
    const double end = b.getX() + b.getWidth();
    // Room is made first: for a selection from 100 to 300, points later than 300 move on by 200,
    // and a point exactly at 300 stays. With points in time order, the walk from the end can stop
    // at the first one that is not later.
    for (int i = controller.getNumPoints() - 1; i >= 0; --i)
    {
        auto p = controller.getPoint (i);
        if (! (p.timems > end))
            break;
        p.timems += b.getWidth();
        controller.setPoint (i, p);
    }

    // The copies are collected before anything is added, because addPoint changes the list being
    // walked.
    std::vector<CSplinePoint> copies;
    for (int i = 0; i < controller.getNumPoints(); ++i)
        if (const auto p = controller.getPoint (i); p.selected)
            copies.push_back (p);

    clearPointSelection (controller, -1);
    for (const auto& p : copies)
        setPointSelected (controller, controller.addPoint (p.timems + b.getWidth(), p.target, p.weight, 0.0f), true);
    controller.sanitizePoints();
}

void CSplineHandlesControl::selectPointsInArea (const juce::Rectangle<double>& area)
{
    std::lock_guard<RecursivePiMutex> lock (handlesLock);
    const auto before = snapshot.getChildWithName (id::points);
    for (size_t i = 0; i < handles.size(); ++i)
    {
        const bool wasSelected = before.isValid() && (bool) before.getChild ((int) i).getProperty (id::selected);
        // The area adds to the selection held in the snapshot. Starting from the snapshot on every
        // call means a point leaves again when the area shrinks away from it.
        setPointSelected (controller, (int) i, wasSelected || area.contains (handles[i]->value));
    }
}
} // namespace hvk
