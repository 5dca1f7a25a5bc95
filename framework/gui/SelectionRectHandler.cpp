/*
 * Frames the selected points of a display and turns drags of the frame's handles into pixel
 * transforms. setSelection() takes the bounds in axis values and places one area handle and eight
 * corner handles around them. A press stores the bounds in selectionAtMouseDown, and each later
 * drag is worked out against that stored state, so the transforms are totals since the press and
 * not increments. The points themselves are not touched here: transformSelection hands the result
 * to the owner.
 */
#include "framework/gui/SelectionRectHandler.h"

#include "framework/gui/ColourIds.h"

#include "framework/gui/GraphDisplay.h"
#include "framework/gui/PluginComponent.h"

#include <cmath>

namespace hvk
{
namespace
{

// The point of a rectangle that corner handle i sits on, clockwise from the top-left.
juce::Point<float> cornerPoint (const juce::Rectangle<float>& r, int i)
{
    // Even indices are corners, odd ones edge centres: 1 top, 3 right, 5 bottom, 7 left.
    // setSelection() and handleDrag() rely on this numbering.
    switch (i)
    {
        case 0: return r.getTopLeft();
        case 1: return { r.getCentreX(), r.getY() };
        case 2: return r.getTopRight();
        case 3: return { r.getRight(), r.getCentreY() };
        case 4: return r.getBottomRight();
        case 5: return { r.getCentreX(), r.getBottom() };
        case 6: return r.getBottomLeft();
        default: return { r.getX(), r.getCentreY() };
    }
}

// The fixed point of a resize: the corner opposite the dragged handle.
juce::Point<float> oppositePoint (const juce::Rectangle<float>& r, int i)
{
    // For an edge handle only one coordinate of the result counts. Handle 1 scales from the bottom
    // y, while handleDrag() holds its x at the start, which makes the x factor 1.
    switch (i)
    {
        case 0:
        case 1: return r.getBottomRight();
        case 2:
        case 3: return r.getBottomLeft();
        case 4:
        case 5: return r.getTopLeft();
        default: return r.getTopRight();
    }
}
} // namespace

SelectionRectHandler::SelectionRectHandler (GraphDisplay* d)
    : display (d), colourSource (dynamic_cast<PluginComponent*> (d))
{
    // Handles start hidden as children of the display; setSelection() decides which of them to
    // show.
    auto make = [this] (int style, bool shiftLock)
    {
        auto h = std::make_unique<GraphDragHandle> (display != nullptr ? display->xAxis : nullptr,
                                                    display != nullptr ? display->yAxis : nullptr, style);
        h->listener = this;
        h->clampToRange = false;
        h->updatePosition();
        h->shiftLocksAxis = shiftLock;
        if (display != nullptr)
            display->addChildComponent (h.get());
        return h;
    };

    areaHandle = make (GraphDragHandle::selectionArea, true);
    for (auto& c : cornerHandles)
        c = make (GraphDragHandle::selectionCorner, false);
}

SelectionRectHandler::~SelectionRectHandler()
{
    // The handles hold this object as their listener, so they are destroyed while it is still
    // whole.
    for (int i = (int) cornerHandles.size(); --i >= 0;)
        cornerHandles[(size_t) i].reset();
    areaHandle.reset();
}

juce::Rectangle<float> SelectionRectHandler::toPixels (const juce::Rectangle<double>& v) const
{
    if (display == nullptr || display->xAxis == nullptr || display->yAxis == nullptr)
        return {};
    // Both corners are converted and then sorted, because a larger value can have the smaller
    // pixel. If y values 0 and 1 map to pixels 100 and 20, the top is 20 and the height 80.
    const juce::Point<float> a (display->xAxis->toPixel (v.getX()), display->yAxis->toPixel (v.getY()));
    const juce::Point<float> b (display->xAxis->toPixel (v.getX() + v.getWidth()), display->yAxis->toPixel (v.getY() + v.getHeight()));
    const juce::Point<float> topLeft (juce::jmin (a.x, b.x), juce::jmin (a.y, b.y));
    return { topLeft.x, topLeft.y, std::abs (b.x - a.x), std::abs (b.y - a.y) };
}

juce::Rectangle<float> SelectionRectHandler::getFrame() const
{
    const auto r = toPixels (selection);
    // The margin gives even a flat selection a visible frame: x = 100 with width 0 becomes x = 95
    // with width 10.
    return { r.getX() - 5.0f, r.getY() - 5.0f, juce::jmax (0.0f, r.getWidth() + 10.0f), juce::jmax (0.0f, r.getHeight() + 10.0f) };
}

int SelectionRectHandler::cornerIndex (const GraphDragHandle* handle) const
{
    // The area handle gives -1 as well as a foreign handle does, so callers compare with
    // areaHandle to tell them apart.
    for (size_t i = 0; i < cornerHandles.size(); ++i)
        if (cornerHandles[i].get() == handle)
            return (int) i;
    return -1;
}

// A width or a height of 0 alone is a valid selection, of points in one column or row. Only when
// both are 0 does it count as empty, so a single point gets no frame and no handles.
void SelectionRectHandler::setSelection (const juce::Rectangle<double>& bounds, bool hideHandles)
{
    if (display == nullptr)
        return;

    selection = bounds;
    const bool empty = bounds.getWidth() == 0.0 && bounds.getHeight() == 0.0;

    if (! empty && display->xAxis != nullptr && display->yAxis != nullptr)
    {
        // The area handle covers no more than the display and a margin, however far
        // the selection reaches: it is a component with its own paint.
        const auto frame = getFrame();
        const auto shown = frame.getIntersection (display->getLocalBounds().toFloat().expanded (64.0f));
        // Rounding outwards keeps fractional edges inside the component: 10.4 to 20.2 becomes 10
        // to 21.
        const int left = (int) std::floor (shown.getX()), top = (int) std::floor (shown.getY());
        const int right = (int) std::ceil (shown.getRight()), bottom = (int) std::ceil (shown.getBottom());
        // The value first: a change of size re-places the handle from its value.
        const juce::Rectangle<int> area (left, top, right - left, bottom - top);
        const auto centre = area.toFloat().getCentre();
        areaHandle->value = { display->xAxis->toValue (centre.x), display->yAxis->toValue (centre.y) };
        areaHandle->setBounds (area);
        areaHandle->updatePosition();

        const auto c = colourSource != nullptr ? colourSource->getColour (colourid::handle, {}) : juce::Colour();
        for (size_t i = 0; i < cornerHandles.size(); ++i)
        {
            auto& h = *cornerHandles[i];
            // Corner handles follow the full frame and not the clipped area. When the selection
            // reaches past the display they lie outside it too, rather than at corners the
            // selection does not have.
            const auto p = cornerPoint (frame, (int) i);
            h.value = { display->xAxis->toValue (p.x), display->yAxis->toValue (p.y) };
            h.updatePosition();
            if (h.colour != c)
            {
                h.colour = c;
                h.repaint();
            }
        }
    }

    const bool shown = ! hideHandles && ! empty;
    areaHandle->setVisible (shown);
    const bool both = bounds.getWidth() != 0.0 && bounds.getHeight() != 0.0;
    for (size_t i = 0; i < cornerHandles.size(); ++i)
    {
        // A selection without width can only be stretched vertically, so just handles 1 and 5
        // show; one without height shows 3 and 7.
        bool visible = false;
        if (shown)
        {
            if (both)
                visible = true;
            else if (bounds.getWidth() == 0.0)
                visible = i == 1 || i == 5;
            else
                visible = i == 3 || i == 7;
        }
        cornerHandles[i]->setVisible (visible);
    }

    restackHandles();

    if (empty)
        selection.setSize (0.0, 0.0);
}

void SelectionRectHandler::restackHandles()
{
    // The area handle goes to the front first and the corners after it. In the other order it
    // would cover the corners and take their clicks.
    areaHandle->toFront (false);
    for (auto& c : cornerHandles)
        c->toFront (false);
}

void SelectionRectHandler::paintFrame (juce::Graphics& g)
{
    // Extent in one direction is enough for a frame.
    if (! (selection.getWidth() > 0.0 || selection.getHeight() > 0.0))
        return;

    g.setColour (colourSource != nullptr ? colourSource->getColour (colourid::handle, {}) : juce::Colour());
    juce::Path outline;
    outline.addRectangle (getFrame());
    const float dashes[] = { 5.0f, 3.0f };
    juce::Path dashed;
    // Dashes are 5 pixels long with gaps of 3. The result is an outline to be filled, not a line
    // to be stroked.
    juce::PathStrokeType (0.45f).createDashedStroke (dashed, outline, dashes, 2);
    g.fillPath (dashed);
}

void SelectionRectHandler::handleMouseDown (GraphDragHandle* handle)
{
    if (display != nullptr)
        mouseDownPosition = display->getMouseXYRelative();

    if (handle == areaHandle.get() || cornerIndex (handle) >= 0)
    {
        // The bounds are asked for afresh, as the points may have changed since the last
        // setSelection(). They stay the reference for the whole drag.
        if (getSelectionBounds)
            selection = getSelectionBounds();
        selectionAtMouseDown = selection;
    }
}

void SelectionRectHandler::handleDrag (GraphDragHandle* handle, const juce::Point<double>& newValue)
{
    const int d = cornerIndex (handle);
    if ((d < 0 && handle != areaHandle.get()) || display == nullptr || display->xAxis == nullptr || display->yAxis == nullptr)
        return;

    const auto* xAxis = display->xAxis;
    const auto* yAxis = display->yAxis;
    // The movement since the press goes through snapPosition(), not the new position itself.
    const auto snapped = display->snapPosition (newValue - handle->valueAtMouseDown);

    if (d < 0)
    {
        const auto start = handle->valueAtMouseDown;
        // Both ends go through the axis, so the offset also fits an axis that is not linear; there
        // it is the offset measured at the handle's start.
        const float tx = xAxis->toPixel (start.x + snapped.x) - xAxis->toPixel (start.x);
        const float ty = yAxis->toPixel (start.y + snapped.y) - yAxis->toPixel (start.y);
        if (transformSelection)
            transformSelection (juce::AffineTransform::translation (tx, ty), snapped, handle->dragDelta);
        const auto mouse = display->getMouseXYRelative();
        display->autoScroll (mouse.x, mouse.y, 16, 10);
        return;
    }

    // The points' own rectangle is used, without the 5-pixel margin, so that the fixed point V
    // lies on the edge of the selection. U is the dragged corner at the press and S the place it
    // has moved to.
    const auto reference = toPixels (selectionAtMouseDown);
    const auto U = cornerPoint (reference, d);
    auto S = juce::Point<float> (xAxis->toPixel (xAxis->toValue (U.x) + snapped.x), yAxis->toPixel (yAxis->toValue (U.y) + snapped.y));
    if (d == 1 || d == 5)
        S.x = U.x;
    if (d == 3 || d == 7)
        S.y = U.y;
    const auto V = oppositePoint (reference, d);

    // Without extent in a direction the scale there would be 0/0: leave it unscaled.
    float fx = 1.0f, fy = 1.0f;
    // With V.x = 100, U.x = 200 and S.x = 250 the factor is 150 / 100 = 1.5. Dragging past the
    // fixed point to S.x = 50 gives -0.5, which mirrors the selection.
    if (U.x != V.x)
        fx = (S.x - V.x) / (U.x - V.x);
    if (U.y != V.y)
        fy = (S.y - V.y) / (U.y - V.y);

    if (transformSelection)
        transformSelection (juce::AffineTransform::scale (fx, fy, V.x, V.y), snapped, handle->dragDelta);
    display->autoScroll ((int) handle->rawPosition.x, (int) handle->rawPosition.y, 16, 10);
}

void SelectionRectHandler::handleDoubleClick (GraphDragHandle* handle, const juce::MouseEvent& e)
{
    // The area handle lies over the display and receives the double-click in its place, so the
    // event is passed on in display coordinates.
    if (handle == areaHandle.get() && display != nullptr)
        display->mouseDoubleClick (e.getEventRelativeTo (display));
}

void SelectionRectHandler::handlePopupMenu (GraphDragHandle* handle, const juce::MouseEvent& e)
{
    if (! showContextMenu || display == nullptr)
        return;
    if (handle == areaHandle.get())
    {
        // A click on the area is described by a 2 x 2 pixel rectangle around it; a corner handle
        // passes itself and an empty rectangle instead.
        const auto p = e.getEventRelativeTo (display).getPosition();
        showContextMenu (nullptr, { p.x - 1, p.y - 1, 2, 2 }, e);
    }
    else if (cornerIndex (handle) >= 0)
        showContextMenu (handle, {}, e);
}

void SelectionRectHandler::forwardMove (GraphDragHandle*, const juce::MouseEvent& e)
{
    // The display gets no mouse events where a handle covers it. Entering and leaving a handle are
    // passed on as moves too, so the display keeps following the mouse.
    if (display != nullptr)
        display->mouseMove (e.getEventRelativeTo (display));
}

void SelectionRectHandler::handleMouseEnter (GraphDragHandle* h, const juce::MouseEvent& e) { forwardMove (h, e); }
void SelectionRectHandler::handleMouseExit (GraphDragHandle* h, const juce::MouseEvent& e) { forwardMove (h, e); }
void SelectionRectHandler::handleMouseMove (GraphDragHandle* h, const juce::MouseEvent& e) { forwardMove (h, e); }

void SelectionRectHandler::handleMouseWheel (GraphDragHandle* handle, const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    if (forwardMouseWheel)
        forwardMouseWheel (handle, e, w);
}
} // namespace hvk
