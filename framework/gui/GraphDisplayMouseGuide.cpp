/*
 * Keeps a guide line with a value readout under the mouse over a graph display. Mouse events, or
 * followPointer() when no event is at hand, lead to setPosition() and setInside(), which record
 * the new state and mark it pending. applyPendingUpdate() then moves, shows or hides the readout.
 * It runs at once unless updates are deferred, in which case the owner has to call it.
 */
#include "framework/gui/GraphDisplayMouseGuide.h"

#include "framework/gui/GraphDisplay.h"

#include <cmath>

namespace hvk
{
GraphDisplayMouseGuide::GraphDisplayMouseGuide (GraphDisplay* d, DisplayAxis* axis, int direction, bool defer)
    : deferUpdates (defer), display (d)
{
    const bool horizontal = direction == 0;
    // The guide follows one axis, and ownAxis fills the other slot. Direction 0 gives a vertical
    // line that moves only in x.
    readout = std::make_unique<GraphDragHandle> (horizontal ? axis : &ownAxis, horizontal ? &ownAxis : axis,
                                                 horizontal ? GraphDragHandle::verticalGuide : GraphDragHandle::horizontalGuide);
    if (horizontal)
    {
        readout->setSize (28, 16);
        readout->offset = { 13.0f, 0.0f };
        readout->movableY = false;
    }
    else
    {
        readout->setSize (17, 12);
        readout->offset = { 0.0f, 5.0f };
        readout->movableX = false;
    }
    // The readout lies under the pointer, so it must let mouse events through to the display.
    readout->setInterceptsMouseClicks (false, false);

    if (display != nullptr)
    {
        display->addChildComponent (readout.get());
        // With true, events over nested children arrive too; their coordinates are relative to the
        // child, which is why mouseMove() converts them.
        display->addMouseListener (this, true);
    }
}

GraphDisplayMouseGuide::~GraphDisplayMouseGuide()
{
    if (display != nullptr)
        display->removeMouseListener (this);
    // The readout holds a pointer to ownAxis, so it is destroyed here, while that member still
    // exists.
    readout.reset();
}

// A pinned coordinate replaces the mouse's own, while the other still follows. Callers have
// already checked display for null.
void GraphDisplayMouseGuide::followMouse (juce::Point<float> p)
{
    if (display->pinGuideX)
        p.x = display->pinnedGuideX;
    if (display->pinGuideY)
        p.y = display->pinnedGuideY;
    setPosition (p);
}

void GraphDisplayMouseGuide::mouseMove (const juce::MouseEvent& e)
{
    if (display != nullptr)
        followMouse (e.getEventRelativeTo (display).position);
}

void GraphDisplayMouseGuide::mouseDrag (const juce::MouseEvent& e) { mouseMove (e); }

void GraphDisplayMouseGuide::followPointer()
{
    if (display == nullptr)
        return;
    auto& desktop = juce::Desktop::getInstance();
    const auto screen = desktop.getMainMouseSource().getScreenPosition();
    auto* under = desktop.findComponentAt (screen.roundToInt());
    // Only the topmost component under the pointer counts, so a window in front of the display
    // makes the pointer outside.
    const bool over = display->isShowing() && under != nullptr && (under == display || display->isParentOf (under));
    // The position is set before the visibility, so a readout that appears already has its new
    // value.
    if (over)
        followMouse (display->getLocalPoint (nullptr, screen));
    setInside (over);
}

void GraphDisplayMouseGuide::setPosition (juce::Point<float> pixel)
{
    // Comparing values rather than pixels means that a still pointer causes an update when the
    // axes move beneath it.
    const juce::Point<double> v (readout->xAxis->toValue (pixel.x), readout->yAxis->toValue (pixel.y));
    if (v == value)
        return;
    value = v;
    updatePending = true;
    if (! deferUpdates)
        applyPendingUpdate();
}

void GraphDisplayMouseGuide::fitReadoutWidth (int minimumWidth)
{
    auto& r = *readout;
    const bool timeReadout = r.style == GraphDragHandle::verticalGuide;
    const DisplayAxis& axis = timeReadout ? *r.xAxis : *r.yAxis;
    // Sampling text is costly, so its result is kept until the axis range, the readout range or
    // the height changes. minimumWidth is applied afterwards and needs no place in the key.
    const FitKey key { axis.valueStart, axis.valueEnd, r.readoutRange, r.getHeight() };
    if (! (key == fittedFor))
    {
        fittedFor = key;

        // The label font's figures share one width: a few samples find the widest text.
        const auto font = GraphDisplay::makeLabelFont();
        // getReadoutText() works from the handle's value, so the samples are written there for a
        // while and the real value is put back after the loop.
        const auto kept = r.value;
        float widest = 0.0f;
        for (int i = 0; i <= 40; ++i)
        {
            const double v = axis.valueStart + (axis.valueEnd - axis.valueStart) * i / 40.0;
            r.value = timeReadout ? juce::Point<double> (v, kept.y) : juce::Point<double> (kept.x, v);
            for (const auto& line : juce::StringArray::fromLines (r.getReadoutText()))
                widest = juce::jmax (widest, font.getStringWidthFloat (line));
        }
        r.value = kept;
        textWidthNeeded = (int) std::ceil (widest) + (timeReadout ? 4 : 3);
    }

    const int width = juce::jmax (minimumWidth, textWidthNeeded);
    // A width of 28 gives an offset of 13, the same as in the constructor.
    if (timeReadout)
        r.offset.x = (float) width * 0.5f - 1.0f; // the text starts just right of the line
    r.setSize (width, r.getHeight());
}

void GraphDisplayMouseGuide::setInside (bool isInside)
{
    if (inside == isInside)
        return;
    inside = isInside;
    updatePending = true;
    if (! deferUpdates)
        applyPendingUpdate();
}

void GraphDisplayMouseGuide::mouseEnter (const juce::MouseEvent&) { setInside (true); }
void GraphDisplayMouseGuide::mouseExit (const juce::MouseEvent&) { setInside (false); }

void GraphDisplayMouseGuide::applyPendingUpdate()
{
    if (! updatePending)
        return;
    // Several changes since the last call collapse into one update. The value has to be set before
    // updatePosition(), which places the readout by it.
    updatePending = false;
    readout->setVisible (inside);
    readout->value = value;
    readout->updatePosition();
    readout->repaint();
}
} // namespace hvk
