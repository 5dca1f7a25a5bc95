/*
 * Turns a value on two axes into pixels and component bounds, and turns mouse gestures back into
 * values. computePixelPosition derives the drawn position and the unclamped rawPosition from
 * value, and updatePosition then sets the bounds by style, so it has to run after value, offset or
 * an axis changes. A drag goes the other way: mouseDown records a start pixel, mouseDrag adds the
 * mouse's movement to it, and deliver hands the resulting value to one receiver. When there is a
 * receiver, the handle stays put until its owner writes value and calls updatePosition.
 */
#include "framework/gui/GraphDragHandle.h"

#include "framework/core/ParameterRange.h"
#include "framework/gui/GraphDisplay.h"
#include "framework/gui/PluginComponent.h"

#include <cmath>

namespace hvk
{
namespace
{
// The cast truncates toward zero, so this rounds half up for pixels from -0.5 upwards: 7.5 gives
// 8.
int roundHalfUp (float v) { return (int) (v + 0.5f); }

// A missing axis reads as 0 in both directions, which lets a handle live on one axis alone.
double pixelToValue (const DisplayAxis* axis, float pixel) { return axis != nullptr ? axis->toValue (pixel) : 0.0; }
float valueToPixel (const DisplayAxis* axis, double value) { return axis != nullptr ? axis->toPixel (value) : 0.0f; }

double clampToAxis (const DisplayAxis* axis, double v)
{
    if (axis == nullptr)
        return v;
    // An axis may run downwards, so its ends are sorted before jlimit, which needs the lower one
    // first. On an axis from 10 to -10, a value of 15 becomes 10.
    const double lo = juce::jmin (axis->valueStart, axis->valueEnd), hi = juce::jmax (axis->valueStart, axis->valueEnd);
    return juce::jlimit (lo, hi, v);
}

bool insideAxis (const DisplayAxis* axis, double v)
{
    if (axis == nullptr)
        return true;
    const double lo = juce::jmin (axis->valueStart, axis->valueEnd), hi = juce::jmax (axis->valueStart, axis->valueEnd);
    // Both ends count as inside, in step with clampToAxis, which leaves a value on an end
    // unchanged.
    return v >= lo && v <= hi;
}
} // namespace

GraphDragHandle::GraphDragHandle (const DisplayAxis* x, const DisplayAxis* y, int handleStyle)
    : xAxis (x), yAxis (y), style (handleStyle)
{
    // During construction this virtual call runs the base version even for a derived handle. For
    // curvePoint that computes the pixels but sets no bounds.
    updatePosition();
}

GraphDragHandle::~GraphDragHandle() = default;

bool GraphDragHandle::hitTest (int x, int y)
{
    if (yieldsAt && yieldsAt ({ x, y }))
        return false;
    return juce::Component::hitTest (x, y);
}

juce::Colour GraphDragHandle::schemeColour (const juce::Identifier& id) const { return findSchemeColour (this, id, {}); }

void GraphDragHandle::computePixelPosition()
{
    // raw ignores the axis limits, while drawn keeps to them when clampToRange is set. Dragging
    // starts from the raw pixel, so a handle held at the edge is dragged from its true value.
    const juce::Point<float> raw (valueToPixel (xAxis, value.x), valueToPixel (yAxis, value.y));
    juce::Point<float> drawn = raw;

    if (clampToRange)
    {
        inRange = insideAxis (xAxis, value.x) && insideAxis (yAxis, value.y);
        drawn = { valueToPixel (xAxis, clampToAxis (xAxis, value.x)), valueToPixel (yAxis, clampToAxis (yAxis, value.y)) };
    }
    else
        inRange = true;

    position = drawn + offset;
    rawPosition = raw + offset;

    if (pinNonMovable)
    {
        // Only rawPosition is pinned; the handle is still drawn at the pixel of its value.
        if (! movableX)
            rawPosition.x = pinnedPixel.x;
        if (! movableY)
            rawPosition.y = pinnedPixel.y;
    }
}

float GraphDragHandle::readoutCover (juce::Rectangle<float> box) const
{
    // How badly a readout box would sit: out of the display, or over the
    // text of an axis label.
    const auto* display = dynamic_cast<const GraphDisplay*> (getParentComponent());
    if (display == nullptr)
        return 0.0f;
    // A box outside the display costs far more than an ordinary label overlap, which counts in
    // square pixels: 10 by 8 covered pixels add 80.
    float cover = box.getX() < 0.0f || box.getY() < 0.0f || box.getRight() > (float) display->getWidth()
                          || box.getBottom() > (float) display->getHeight()
                      ? 1.0e6f
                      : 0.0f;
    for (const auto& label : display->labels)
    {
        const auto common = GraphDisplay::labelTextArea (label).getIntersection (box);
        cover += common.getWidth() * common.getHeight();
    }
    return cover;
}

void GraphDragHandle::placeTimeReadout()
{
    // Right of the line, or left of it where that covers less: the display's
    // edge, or an axis label.
    const int W = getWidth();
    // Only the size and y of this area are used, because its x follows readoutFlipped, which still
    // holds the side chosen last time.
    const auto area = getReadoutTextArea();
    const int right = roundHalfUp (position.x) - W / 2;
    // position already includes the offset from the line, so taking it off twice mirrors the
    // readout. With the line at 200, an offset of 20 and a width of 40, right is 200 and left is
    // 160.
    const int left = roundHalfUp (position.x - 2.0f * offset.x) - W / 2;
    const juce::Rectangle<float> rightBox ((float) right + 3.0f, (float) getY() + area.getY(), area.getWidth(), area.getHeight());
    const auto leftBox = rightBox.withX ((float) left + (float) W - 3.0f - area.getWidth());
    // The comparison is strict, so equal cover keeps the readout on the right.
    readoutFlipped = readoutCover (leftBox) < readoutCover (rightBox);
    setTopLeftPosition (readoutFlipped ? left : right, getY());
}

void GraphDragHandle::placeValueReadout()
{
    // Below the line, or above it where that covers less: the display's edge,
    // or an axis label.
    const int H = getHeight();
    // The boxes are worked out here because getReadoutTextArea depends on the side and the y that
    // this method is about to set. Both must keep the same geometry: with H at 20 and the line at
    // 100, the text takes 101 to 117 below the line and 83 to 99 above it.
    const float line = position.y - offset.y;
    const float textWidth = GraphDisplay::makeLabelFont().getStringWidthFloat (getReadoutText());
    const float textX = (float) getX() + (getX() < 32 ? (float) getWidth() - textWidth : 2.0f);
    const juce::Rectangle<float> below (textX, line + 1.0f, textWidth, (float) H - 4.0f);
    const auto above = below.withY (line - (float) H + 3.0f);
    readoutFlipped = readoutCover (above) < readoutCover (below);
    const float centre = readoutFlipped ? line - offset.y : line + offset.y;
    setTopLeftPosition (getX(), roundHalfUp (centre) - H / 2);
}

void GraphDragHandle::updatePosition()
{
    computePixelPosition();
    const auto p = position;
    const int W = getWidth(), H = getHeight();
    // This is the thickness of the band that takes the mouse, 12 pixels by default; paint draws a
    // far thinner line inside it.
    const int lineSize = (int) (2.0f * lineRadius);

    switch (style)
    {
        case selectionArea:
        case wideRing:
        case arcPair:
            setTopLeftPosition (roundHalfUp (p.x - (float) W * 0.5f), roundHalfUp (p.y - (float) H * 0.5f));
            break;
        case dot:
        case selectableDot:
        case valueBox:
            setBounds (roundHalfUp (p.x) - 7, roundHalfUp (p.y) - 7, 15, 15);
            break;
        case horizontalLine:
        case hiddenLine:
            setBounds (getX(), roundHalfUp (p.y) - lineSize / 2, W, lineSize);
            break;
        case verticalLine:
            setBounds (roundHalfUp (p.x) - lineSize / 2, getY(), lineSize, H);
            break;
        case flag:
        {
            bool left = flagPointsLeft;
            // An automatic flag turns round near the end it points to. At p.x 10 a flag pointing
            // left would start at -2, so it is placed to the right of p.x instead.
            if (flagAutoFlip)
                left = flagPointsLeft ? ! (p.x <= 12.0f) : (xAxis != nullptr && p.x >= xAxis->pixelEnd - 12.0f);
            setBounds (roundHalfUp (p.x) - (left ? 12 : 0), getY(), 13, H);
            break;
        }
        case horizontalGuide:
            placeValueReadout();
            break;
        case verticalGuide:
            placeTimeReadout();
            break;
        case levelFlagAbove:
            // The centre lies half a height above the level, which puts the bottom edge on it: p.y
            // 50 and H 20 give a top of 30.
            setTopLeftPosition (getX(), roundHalfUp (p.y - (float) H / 2.0f) - H / 2);
            break;
        case levelFlagBelow:
            setTopLeftPosition (getX(), roundHalfUp (p.y + (float) H / 2.0f) - H / 2);
            break;
        case ring:
        case selectionCorner:
        {
            const int side = (int) (lineRadius + 7.0f);
            setBounds (roundHalfUp (p.x) - side / 2, roundHalfUp (p.y) - side / 2, side, side);
            break;
        }
        case selectableValueBox:
            setBounds (roundHalfUp (p.x) - 8, roundHalfUp (p.y) - 8, 16, 16);
            break;
        case pin:
            setBounds (roundHalfUp (p.x - 6.0f), getY(), 13, H);
            break;
        default:
            break;
    }
}

// updatePosition may change the size and so lead back here, but the nested pass asks for the same
// bounds, which brings no further call.
void GraphDragHandle::resized() { updatePosition(); }

// Just one receiver gets the value: onDrag takes precedence over the listener, and value is
// written here only when neither is set.
void GraphDragHandle::deliver (juce::Point<double> newValue)
{
    if (onDrag)
        onDrag (newValue);
    else if (listener != nullptr)
        listener->handleDrag (this, newValue);
    else
    {
        value = newValue;
        updatePosition();
    }
}

bool GraphDragHandle::resetRequested (const juce::ModifierKeys& mods) const
{
    return hasDefault && (mods.isAltDown() || (mods.isRightButtonDown() && mods.isCtrlDown()));
}

void GraphDragHandle::mouseDown (const juce::MouseEvent& e)
{
    axisLock = 0;
    valueAtMouseDown = value;
    // Kept in the parent's coordinates, because the handle moves under the mouse and takes its own
    // coordinates along. It is read before the callbacks, which may move the handle.
    mouseDownPosition = e.getPosition() + getPosition();
    dragging = true;

    if (onMouseDown)
        onMouseDown();
    else if (listener != nullptr)
        listener->handleMouseDown (this);

    if (resetRequested (e.mods))
        deliver (defaultValue);

    // Read after a reset, which may have moved the handle, so that a drag continues from the new
    // place. The offset comes off because the axes convert plain pixels.
    dragPixel = rawPosition - offset;
    pixelAtMouseDown = rawPosition;
    repaint();

    if (menuOnMouseDown && e.mods.isRightButtonDown() && ! e.mods.isCtrlDown() && listener != nullptr)
        listener->handlePopupMenu (this, e);
}

void GraphDragHandle::mouseDrag (const juce::MouseEvent& e)
{
    if (style == horizontalLine || style == verticalLine)
        repaint();

    if (listener != nullptr)
    {
        // Keeps auto-scrolling going while the mouse stands still near an edge.
        juce::Desktop::getInstance().beginDragAutoRepeat (16);
        // Comes before the early return for a zero step, since repeated events from a still mouse
        // bring no movement.
        listener->handleAutoScroll (this, (int) rawPosition.x, (int) rawPosition.y, 16, 10);
    }

    const auto now = e.getPosition() + getPosition();
    juce::Point<int> step = now - mouseDownPosition;
    if (! movableX)
        step.x = 0;
    if (! movableY)
        step.y = 0;
    if (step.x == 0 && step.y == 0)
        return;

    dragDelta = step.toFloat();

    if (shiftLocksAxis)
    {
        // The lock waits for 3 pixels of travel and then follows the larger distance: 2 across and
        // 5 down give axisLock 2. Equal distances leave it open until a later event, and releasing
        // Shift frees it.
        if (! e.mods.isShiftDown())
            axisLock = 0;
        else if (axisLock == 0 && e.getDistanceFromDragStart() >= 3)
        {
            const auto fromStart = e.getOffsetFromDragStart();
            const int dx = std::abs (fromStart.x), dy = std::abs (fromStart.y);
            if (dx != dy)
                axisLock = dx < dy ? 2 : 1;
        }
    }

    // Only the new step is scaled, so pressing or releasing Ctrl during a drag causes no jump.
    // dragPixel keeps fractions, so at 0.05 twenty steps of one pixel add up to one.
    const float factor = (e.mods.isCtrlDown() || e.mods.isCommandDown()) ? 0.05f : 1.0f;
    dragPixel += step.toFloat() * factor;

    if (axisLock == 2)
        dragPixel.x = pixelAtMouseDown.x;
    else if (axisLock == 1)
        dragPixel.y = pixelAtMouseDown.y;

    // While the reset keys are held, movement keeps sending the default; otherwise the first drag
    // event after a reset click would undo it.
    const auto newValue = resetRequested (e.mods)
                              ? defaultValue
                              : juce::Point<double> (pixelToValue (xAxis, dragPixel.x), pixelToValue (yAxis, dragPixel.y));
    deliver (newValue);
    // During a drag this holds the last handled mouse position, not that of the press, so the next
    // step covers only new movement.
    mouseDownPosition = now;
}

void GraphDragHandle::mouseUp (const juce::MouseEvent& e)
{
    if (dragging && listener != nullptr)
    {
        listener->handleMouseUp (this, e);
        // A menu on release needs a press that did not become a drag. Right with Ctrl is left out,
        // here and in mouseDown, because it is the reset gesture.
        if (! menuOnMouseDown && e.mods.isRightButtonDown() && ! e.mods.isCtrlDown() && ! e.mouseWasDraggedSinceMouseDown())
            listener->handlePopupMenu (this, e);
    }
    dragging = false;
    axisLock = 0;
}

void GraphDragHandle::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (onDoubleClick)
        onDoubleClick (e);
    else if (listener != nullptr)
        listener->handleDoubleClick (this, e);
}

void GraphDragHandle::mouseEnter (const juce::MouseEvent& e)
{
    hovered = true;
    if (listener != nullptr)
        listener->handleMouseEnter (this, e);
    repaint();
}

void GraphDragHandle::mouseExit (const juce::MouseEvent& e)
{
    hovered = false;
    if (listener != nullptr)
        listener->handleMouseExit (this, e);
    repaint();
}

void GraphDragHandle::mouseMove (const juce::MouseEvent& e)
{
    if (style == horizontalLine || style == verticalLine)
        repaint();
    if (listener != nullptr)
        listener->handleMouseMove (this, e);
}

void GraphDragHandle::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // JUCE's default would pass the wheel on to the parent component; this override hands it to
    // the listener alone.
    if (listener != nullptr)
        listener->handleMouseWheel (this, e, wheel);
}
} // namespace hvk
