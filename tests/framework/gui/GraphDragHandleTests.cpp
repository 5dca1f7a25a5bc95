/*
 * Checks how a graph handle places itself on two axes, turns mouse events into axis values and
 * formats its readout, and how a mouse guide shows such a handle at the pointer. The handle tests
 * share a fixture whose listener records what the handle reports. Events go straight to the
 * handlers, so state can be read between two of them. A drag travels from pixels through the axes
 * to the listener, or to functions set on the handle, and the receiver decides whether to write
 * the value. The guide tests compare guides that wait for applyPendingUpdate with guides that move
 * at once.
 */
#include "framework/core/ParameterRange.h"
#include "framework/gui/GraphDisplay.h"
#include "framework/gui/GraphDisplayMouseGuide.h"
#include "framework/gui/GraphDragHandle.h"

#include "GraphTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using graphtest::leftButton;
using graphtest::mouseEvent;
using graphtest::rightButton;

namespace
{
// Records without writing handle.value back, so the handle stays at 50, 0.5 after a drag and a
// second drag in the same test starts from the same place.
struct Recorder : hvk::GraphHandleListener
{
    void handleMouseDown (hvk::GraphDragHandle*) override { ++downs; }
    void handleDrag (hvk::GraphDragHandle*, const juce::Point<double>& v) override { drags.push_back (v); }
    void handleMouseUp (hvk::GraphDragHandle*, const juce::MouseEvent&) override { ++ups; }
    void handlePopupMenu (hvk::GraphDragHandle*, const juce::MouseEvent&) override { ++menus; }

    int downs = 0, ups = 0, menus = 0;
    std::vector<juce::Point<double>> drags;
};

// x: 0..100 over 0..200 pixels; y: 0..1 over 100..0 pixels.
struct HandleFixture : ::testing::Test
{
    HandleFixture()
    {
        handle.listener = &recorder;
        handle.value = { 50.0, 0.5 };
        // The value is a plain field, so the pixel position must be recomputed after it is
        // assigned.
        handle.updatePosition();
    }

    // The position is in display pixels but mouse events are local to the handle, so its top left
    // corner is subtracted.
    juce::Point<float> centre() const { return handle.position - handle.getPosition().toFloat(); }

    // One x unit is 2 pixels, and 0.1 in y is 10 pixels upwards because the y axis runs from
    // bottom to top. The axes and the recorder are declared before the handle, which holds
    // pointers to them, so they outlive it.
    hvk::DisplayAxisLinear xAxis { 0.0, 100.0, 0.0f, 200.0f };
    hvk::DisplayAxisLinear yAxis { 0.0, 1.0, 100.0f, 0.0f };
    Recorder recorder;
    hvk::GraphDragHandle handle { &xAxis, &yAxis, hvk::GraphDragHandle::dot };
};

TEST_F (HandleFixture, PlacesItselfByStyleAndClampsOutOfRangeValues)
{
    // A dot handle is a square centred on its value's pixel, big enough to grab.
    const auto pixel = juce::Point<float> (xAxis.toPixel (50.0), yAxis.toPixel (0.5));
    EXPECT_EQ (handle.getWidth(), handle.getHeight());
    EXPECT_GE (handle.getWidth(), 12);
    EXPECT_NEAR (handle.getBounds().toFloat().getCentreX(), pixel.x, 0.5f);
    EXPECT_NEAR (handle.getBounds().toFloat().getCentreY(), pixel.y, 0.5f);
    EXPECT_TRUE (handle.inRange);

    // x 150 lies at pixel 300 and y -0.5 at pixel 150. The position stops at the axis ends, 200
    // and 100, while rawPosition keeps the unclamped pixels.
    handle.value = { 150.0, -0.5 };
    handle.updatePosition();
    EXPECT_FALSE (handle.inRange);
    EXPECT_EQ (handle.position, juce::Point<float> (200.0f, 100.0f));
    EXPECT_EQ (handle.rawPosition, juce::Point<float> (300.0f, 150.0f));

    // Without clamping, the same outside value counts as in range and is placed at its raw pixel.
    handle.clampToRange = false;
    handle.updatePosition();
    EXPECT_TRUE (handle.inRange);
    EXPECT_EQ (handle.position, handle.rawPosition);
}

TEST_F (HandleFixture, DragReportsValuesFromAccumulatedPixels)
{
    const auto c = centre();
    // The path points are offsets from the press: 10 pixels right is 5 units, giving 55, and 20
    // right with 20 up gives 60 and 0.7.
    graphtest::dragThrough (handle, &handle, c, { c + juce::Point<float> (10.0f, 0.0f), c + juce::Point<float> (20.0f, -20.0f) });
    EXPECT_EQ (recorder.downs, 1);
    EXPECT_EQ (recorder.ups, 1);
    ASSERT_EQ (recorder.drags.size(), 2u);
    EXPECT_NEAR (recorder.drags[0].x, 55.0, 1e-9);
    EXPECT_NEAR (recorder.drags[0].y, 0.5, 1e-9);
    EXPECT_NEAR (recorder.drags[1].x, 60.0, 1e-9);
    EXPECT_NEAR (recorder.drags[1].y, 0.7, 1e-9);
    EXPECT_EQ (handle.value, juce::Point<double> (50.0, 0.5)) << "the owner writes the value, not the handle";
    // The delta is the last step, from (10, 0) to (20, -20), not the distance from the press.
    EXPECT_EQ (handle.dragDelta, juce::Point<float> (10.0f, -20.0f));
    EXPECT_EQ (recorder.menus, 0);
}

TEST_F (HandleFixture, NonMovableCoordinatesStayAndPureCrossMovesAreIgnored)
{
    handle.movableY = false;
    const auto c = centre();
    graphtest::dragThrough (handle, &handle, c, { c + juce::Point<float> (0.0f, 30.0f) });
    EXPECT_TRUE (recorder.drags.empty()) << "a purely vertical move does nothing";

    // The 8 pixels across give 4 units, so x becomes 54, while the 30 pixels down are dropped and
    // y is reported as it was.
    graphtest::dragThrough (handle, &handle, c, { c + juce::Point<float> (8.0f, 30.0f) });
    ASSERT_EQ (recorder.drags.size(), 1u);
    EXPECT_NEAR (recorder.drags[0].x, 54.0, 1e-9);
    EXPECT_NEAR (recorder.drags[0].y, 0.5, 1e-9);
}

TEST_F (HandleFixture, CtrlDragMovesOneTwentiethOfTheMouse)
{
    const auto c = centre();
    const auto ctrl = leftButton (juce::ModifierKeys::ctrlModifier);
    // With ctrl, 40 mouse pixels count as 40 / 20 = 2.
    graphtest::dragThrough (handle, &handle, c, { c + juce::Point<float> (40.0f, 0.0f) }, ctrl);
    ASSERT_EQ (recorder.drags.size(), 1u);
    EXPECT_NEAR (recorder.drags[0].x, 51.0, 1e-9); // 2 pixels = 1 unit
}

TEST_F (HandleFixture, ShiftLocksTheDominantDirectionOnceThreePixelsAway)
{
    handle.shiftLocksAxis = true;
    const auto c = centre();
    const auto shift = leftButton (juce::ModifierKeys::shiftModifier);
    // The handlers are called one by one here because axisLock has to be read between events, and
    // the release clears it.
    handle.mouseDown (mouseEvent (&handle, c, shift, c));

    handle.mouseDrag (mouseEvent (&handle, c + juce::Point<float> (2.0f, 1.0f), shift, c, 1, true));
    EXPECT_EQ (handle.axisLock, 0) << "2 pixels choose no lock";
    handle.mouseDrag (mouseEvent (&handle, c + juce::Point<float> (3.0f, 1.0f), shift, c, 1, true));
    EXPECT_EQ (handle.axisLock, 1) << "horizontal only";
    // The vertical offset is now far larger than the horizontal one, yet the lock chosen earlier
    // wins: y stays at 0.5 and x moves by 4 pixels, or 2 units.
    handle.mouseDrag (mouseEvent (&handle, c + juce::Point<float> (4.0f, -20.0f), shift, c, 1, true));
    EXPECT_EQ (handle.axisLock, 1) << "the lock holds until release";
    EXPECT_NEAR (recorder.drags.back().y, 0.5, 1e-9);
    EXPECT_NEAR (recorder.drags.back().x, 52.0, 1e-9);
    handle.mouseUp (mouseEvent (&handle, c, shift, c, 1, true));
    EXPECT_EQ (handle.axisLock, 0);

    handle.mouseDown (mouseEvent (&handle, c, shift, c));
    // Both offsets are past three pixels but equal, so neither direction dominates. The choice
    // stays open, and the next event at (4, 9) can still lock vertically.
    handle.mouseDrag (mouseEvent (&handle, c + juce::Point<float> (5.0f, 5.0f), shift, c, 1, true));
    EXPECT_EQ (handle.axisLock, 0) << "an exact diagonal leaves the drag free";
    handle.mouseDrag (mouseEvent (&handle, c + juce::Point<float> (4.0f, 9.0f), shift, c, 1, true));
    EXPECT_EQ (handle.axisLock, 2) << "vertical only";
}

TEST_F (HandleFixture, ResetGesturesDeliverTheDefaultAtOnce)
{
    handle.hasDefault = true;
    handle.defaultValue = { 10.0, 0.25 };
    const auto c = centre();

    // An alt press sends the default through the normal drag callback during mouseDown, before any
    // movement or release.
    handle.mouseDown (mouseEvent (&handle, c, leftButton (juce::ModifierKeys::altModifier), c));
    ASSERT_EQ (recorder.drags.size(), 1u);
    EXPECT_EQ (recorder.drags[0], handle.defaultValue);
    handle.mouseUp (mouseEvent (&handle, c, leftButton (juce::ModifierKeys::altModifier), c));

    // The count is read after the release, so it also shows that the ctrl right click delivers the
    // default once and not again on release.
    handle.mouseDown (mouseEvent (&handle, c, rightButton (juce::ModifierKeys::ctrlModifier), c));
    handle.mouseUp (mouseEvent (&handle, c, rightButton (juce::ModifierKeys::ctrlModifier), c));
    EXPECT_EQ (recorder.drags.size(), 2u);
    EXPECT_EQ (recorder.menus, 0) << "right click with ctrl resets instead of opening the menu";

    // Without a listener or function the handle takes the default itself.
    handle.listener = nullptr;
    handle.mouseDown (mouseEvent (&handle, c, leftButton (juce::ModifierKeys::altModifier), c));
    EXPECT_EQ (handle.value, handle.defaultValue);
}

TEST_F (HandleFixture, RightClickOpensTheMenuOnReleaseUnlessMoved)
{
    const auto c = centre();
    // At the press the handle cannot yet know whether a drag follows, so the menu waits for the
    // release.
    handle.mouseDown (mouseEvent (&handle, c, rightButton(), c));
    EXPECT_EQ (recorder.menus, 0);
    handle.mouseUp (mouseEvent (&handle, c, rightButton(), c));
    EXPECT_EQ (recorder.menus, 1);

    // The count is still 1 from the earlier click, so the 6 pixel move has suppressed this menu.
    graphtest::dragThrough (handle, &handle, c, { c + juce::Point<float> (6.0f, 0.0f) }, rightButton());
    EXPECT_EQ (recorder.menus, 1) << "a moved right drag opens no menu";

    // With this flag the press opens the menu, and the release that follows must not open a second
    // one.
    handle.menuOnMouseDown = true;
    handle.mouseDown (mouseEvent (&handle, c, rightButton(), c));
    EXPECT_EQ (recorder.menus, 2);
    handle.mouseUp (mouseEvent (&handle, c, rightButton(), c));
    EXPECT_EQ (recorder.menus, 2);
}

TEST_F (HandleFixture, FunctionsReplaceTheListenerCallbacks)
{
    int downs = 0;
    std::vector<juce::Point<double>> values;
    // Each function takes over its own callback only. The listener stays attached and still
    // receives the events that have no function set.
    handle.onMouseDown = [&]
    {
        ++downs;
    };
    handle.onDrag = [&] (juce::Point<double> v)
    {
        values.push_back (v);
    };
    const auto c = centre();
    graphtest::dragThrough (handle, &handle, c, { c + juce::Point<float> (4.0f, 0.0f) });
    EXPECT_EQ (downs, 1);
    EXPECT_EQ (values.size(), 1u);
    EXPECT_EQ (recorder.downs, 0);
    EXPECT_TRUE (recorder.drags.empty());
    EXPECT_EQ (recorder.ups, 1) << "the release still goes to the listener";
}

TEST (GraphDragHandleReadout, FormatsByMagnitude)
{
    hvk::DisplayAxisLinear axis (0.0, 10000.0, 0.0f, 100.0f);
    hvk::GraphDragHandle h (&axis, &axis, hvk::GraphDragHandle::verticalGuide);
    // Fewer decimals are shown as the value grows: two below 10, one for 12.5, none for 440. The
    // sign is dropped, so -3 reads 3.00. The k form is chosen before rounding, which is why 999.6
    // reads 1000 and not 1.00k.
    const struct
    {
        double value;
        const char* text;
    } cases[] = { { 1500.0, "1.50k" }, { 440.0, "440" }, { 12.5, "12.5" }, { 0.5, "0.50" }, { -3.0, "3.00" }, { 999.6, "1000" } };
    for (const auto& c : cases)
    {
        // A vertical guide reads out the x coordinate, so y can stay 0.
        h.value = { c.value, 0.0 };
        EXPECT_EQ (h.getReadoutText(), c.text) << c.value;
    }

    const hvk::ParameterRange range (0.0f, 200.0f);
    hvk::GraphDragHandle v (&axis, &axis, hvk::GraphDragHandle::horizontalGuide);
    v.readoutRange = &range;
    // A horizontal guide reads out y. Here 0.25 of the range 0 to 200 is 50, shown with one
    // decimal.
    v.value = { 0.0, 0.25 };
    EXPECT_EQ (v.getReadoutText(), "50.0") << "the readout range maps the normalised value";
}

TEST (GraphDragHandleReadout, TallFrequencyReadoutShowsTheNote)
{
    hvk::DisplayAxisLinear axis (0.0, 1000.0, 0.0f, 200.0f);
    hvk::DisplayAxisLinear other (0.0, 1.0, 0.0f, 100.0f);
    hvk::GraphDragHandle h (&axis, &other, hvk::GraphDragHandle::verticalGuide);
    // The height decides the form: 20 pixels gives room for the note line below the frequency, 16
    // does not.
    h.setSize (40, 20);
    h.value = { 440.0, 0.0 };
    EXPECT_EQ (h.getReadoutText(), "440hz\na4 +0c");
    // The offset is in cents from the nearest note: 1200 * log2 (450 / 440) is about 38.9, rounded
    // to 39. For 430 it is about -39.8, rounded to -40.
    h.value = { 450.0, 0.0 };
    EXPECT_EQ (h.getReadoutText(), "450hz\na4 +39c");
    h.value = { 430.0, 0.0 };
    EXPECT_EQ (h.getReadoutText(), "430hz\na4 -40c");
    h.setSize (40, 16);
    EXPECT_EQ (h.getReadoutText(), "430") << "a short readout keeps one line";
}

TEST (GraphDisplayMouseGuide, DeferredGuideShowsNothingUntilApplied)
{
    hvk::GraphDisplay display;
    hvk::DisplayAxisLinear time (0.0, 1000.0, 0.0f, 600.0f);
    // The third argument picks the coordinate, 0 for x and 1 for y, and the last one defers the
    // readout. The guide keeps pointers to the display and the axis, so it is declared after them
    // and destroyed first.
    hvk::GraphDisplayMouseGuide guide (&display, &time, 0, true);
    ASSERT_EQ (guide.readout->getParentComponent(), &display);
    EXPECT_FALSE (guide.readout->isVisible());
    EXPECT_EQ (guide.readout->style, hvk::GraphDragHandle::verticalGuide);

    // The guide's own value changes at once, 300 of 600 pixels being 500 of 1000. Only the visible
    // readout waits for the pending update.
    guide.mouseEnter (mouseEvent (&display, { 300.0f, 50.0f }));
    guide.mouseMove (mouseEvent (&display, { 300.0f, 50.0f }));
    EXPECT_TRUE (guide.updatePending);
    EXPECT_FALSE (guide.readout->isVisible());
    EXPECT_NEAR (guide.value.x, 500.0, 1e-9);

    guide.applyPendingUpdate();
    EXPECT_FALSE (guide.updatePending);
    EXPECT_TRUE (guide.readout->isVisible());
    EXPECT_NEAR (guide.readout->value.x, 500.0, 1e-9);
    EXPECT_EQ (guide.readout->getBounds().getCentreX(), 300 + 13) << "centred the readout offset (13) right of the pointer";
    EXPECT_TRUE (display.getLocalBounds().contains (guide.readout->getBounds()));

    // The pointer at 400 would give about 667, but the pinned pixel 60 replaces it and gives 60 /
    // 600 * 1000 = 100.
    display.pinGuideX = true;
    display.pinnedGuideX = 60.0f;
    guide.mouseMove (mouseEvent (&display, { 400.0f, 50.0f }));
    guide.applyPendingUpdate();
    EXPECT_NEAR (guide.readout->value.x, 100.0, 1e-9) << "a pinned guide stays on the pinned pixel";

    guide.mouseExit (mouseEvent (&display, { 400.0f, 50.0f }));
    guide.applyPendingUpdate();
    EXPECT_FALSE (guide.readout->isVisible());
}

TEST (GraphDisplayMouseGuide, ImmediateGuideFollowsAtOnce)
{
    hvk::GraphDisplay display;
    // The axis runs from pixel 400 at the bottom to 0 at the top, so pixel 100 is (400 - 100) /
    // 400 = 0.75.
    hvk::DisplayAxisLinear value (0.0, 1.0, 400.0f, 0.0f);
    hvk::GraphDisplayMouseGuide guide (&display, &value, 1, false);
    EXPECT_EQ (guide.readout->style, hvk::GraphDragHandle::horizontalGuide);
    guide.mouseEnter (mouseEvent (&display, { 10.0f, 100.0f }));
    guide.mouseMove (mouseEvent (&display, { 10.0f, 100.0f }));
    EXPECT_TRUE (guide.readout->isVisible());
    EXPECT_NEAR (guide.readout->value.y, 0.75, 1e-9);
}
} // namespace

namespace
{
// An enter without its exit (a menu closed elsewhere, a window opened under
// the pointer) leaves no readout behind once the pointer is looked up.
TEST (GraphDisplayMouseGuide, PointerAwayFromTheDisplayHidesAStaleReadout)
{
    hvk::GraphDisplay display;
    hvk::DisplayAxisLinear time (0.0, 1000.0, 0.0f, 600.0f);
    hvk::GraphDisplayMouseGuide guide (&display, &time, 0, true);
    // Entering and applying is enough to show the readout, with no move needed. No mouseExit
    // follows, so only the pointer lookup can clear the inside state.
    guide.mouseEnter (mouseEvent (&display, { 300.0f, 50.0f }));
    guide.applyPendingUpdate();
    ASSERT_TRUE (guide.readout->isVisible());

    guide.followPointer(); // the display is on no screen: the pointer is not over it
    guide.applyPendingUpdate();
    EXPECT_FALSE (guide.inside);
    EXPECT_FALSE (guide.readout->isVisible());
}
} // namespace
