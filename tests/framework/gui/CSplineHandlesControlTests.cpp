/*
 * Drives the spline control with synthetic mouse events and checks the points in the data tree,
 * the drawn paths and, once, the painted pixels. `make` fills a tree with points, attaches the
 * controller to it and builds the handles; the tests then send events to the control or to single
 * handles and read the points back through the controller. Positions are converted by the
 * display's two axes, so expected values can be given in milliseconds and values or in pixels.
 * JUCE's current modifier keys are state shared by the whole process, so tests that set them must
 * clear them again.
 */
#include "framework/core/DataTree.h"
#include "framework/core/Identifiers.h"
#include "framework/gui/CSplineHandlesControl.h"
#include "framework/gui/CSplinePointSelection.h"
#include "framework/gui/GraphDisplay.h"

#include "GraphTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using graphtest::leftButton;
using graphtest::mouseEvent;

namespace
{
// The spread is last and defaults to 0, so a point written with three numbers has none.
struct Pt
{
    double time;
    float target, weight, random = 0.0f;
};

// Time 0..1000 ms over 0..600 pixels; value 0..1 over 300..0.
struct Display : hvk::GraphDisplay
{
    // One pixel is 1000 / 600, about 1.67 ms, across, and 0.1 of value is 30 pixels. The value
    // axis runs from 300 down to 0, so moving the mouse up, a negative y offset, raises a value.
    Display()
    {
        setSize (600, 300);
        time.set (0.0, 1000.0, 0.0f, 600.0f);
        value.set (0.0, 1.0, 300.0f, 0.0f);
        xAxis = &time;
        yAxis = &value;
    }
    void paint (juce::Graphics& g) override
    {
        // A plain black ground lets the drawing test tell a pixel the control left alone from one
        // it painted.
        g.fillAll (juce::Colours::black);
    }
    hvk::DisplayAxisLinear time, value;
};

// GoogleTest builds a new fixture for each test, so the undo history, tree and handles start
// afresh. Within one test `make` may be called again to put another set of points in place of the
// first.
struct ControlFixture : ::testing::Test
{
    void make (std::initializer_list<Pt> points, const juce::Identifier& type = hvk::id::density)
    {
        envelope = juce::ValueTree (type);
        juce::ValueTree list (hvk::id::points);
        for (const auto& p : points)
        {
            // The null undo manager keeps the building of the points out of the history, so an
            // undo in a test takes back edits and not the setup.
            juce::ValueTree point (hvk::id::point);
            point.setProperty (hvk::id::timems, p.time, nullptr);
            point.setProperty (hvk::id::target, p.target, nullptr);
            point.setProperty (hvk::id::weight, p.weight, nullptr);
            point.setProperty (hvk::id::random, p.random, nullptr);
            point.setProperty (hvk::id::selected, false, nullptr);
            list.appendChild (point, nullptr);
        }
        envelope.appendChild (list, nullptr);
        // From here on the tree is tied to the fixture's undo manager, which is what makes later
        // edits undoable.
        hvk::DataTree data (envelope, &undo);
        control.controller.attachTo (data);
        // Twenty times the visible second, so the tests that move points to the right don't run
        // into the time limit.
        control.controller.maxTimeMs = 20000.0;
        display.addAndMakeVisible (control);
        control.setBounds (display.getLocalBounds());
        // Handles are reached by index in `control.handles`, so they must exist before a test
        // touches one. The bounds are set first because handle positions are in pixels.
        control.rebuildHandles();
    }

    hvk::CSplinePoint point (int i) const { return control.controller.getPoint (i); }
    int count() const { return control.controller.getNumPoints(); }
    // For example, 300 ms and 0.9 become x = 180 and y = 30.
    juce::Point<float> px (double t, double v) const { return { display.time.toPixel (t), display.value.toPixel (v) }; }

    // Mouse events given in the control's (= the display's) coordinates.
    juce::MouseEvent at (juce::Point<float> p, juce::ModifierKeys mods = leftButton(), juce::Point<float> down = { -1, -1 },
                         int clicks = 1, bool dragged = false)
    {
        // A test that presses a button passes the press position as `down`; the default of -1, -1
        // serves for plain moves.
        return mouseEvent (&control, p, mods, down, clicks, dragged);
    }

    // Drags handle i from its position through control-space offsets.
    void dragHandle (int i, std::initializer_list<juce::Point<float>> offsets, juce::ModifierKeys mods = leftButton())
    {
        // The offsets count from the starting position and not from the previous one, so two
        // offsets of 10 pixels leave the mouse 10 pixels away, not 20.
        auto* h = control.handles[(size_t) i].get();
        // A copy is taken because the handle itself moves during the drag, while each event has to
        // refer to the original press.
        const auto start = h->position;
        // Events are made in the control's coordinates and then converted, since a handle expects
        // them relative to itself.
        h->mouseDown (at (start, mods, start).getEventRelativeTo (h));
        juce::Point<float> last = start;
        for (auto o : offsets)
        {
            last = start + o;
            h->mouseDrag (at (last, mods, start, 1, true).getEventRelativeTo (h));
        }
        // With no offsets `last` still equals `start`, so the release is reported as not dragged,
        // and the same function serves as a plain click.
        h->mouseUp (at (last, mods, start, 1, last != start).getEventRelativeTo (h));
    }

    void clickHandle (int i, juce::ModifierKeys mods = leftButton())
    {
        // The keys are put both into the events and into JUCE's shared state, so code that asks
        // either one gets the same answer. They are cleared afterwards, or they would leak into
        // the next click or test.
        juce::ModifierKeys::currentModifiers = mods;
        dragHandle (i, {}, mods);
        juce::ModifierKeys::currentModifiers = {};
    }

    std::vector<juce::Path::Iterator> unused;
    Display display;
    juce::UndoManager undo;
    juce::ValueTree envelope;
    // Declared last, so it is built after the display it points to and destroyed before the
    // display, the undo manager and the tree.
    hvk::CSplineHandlesControl control { &display };
};

// One step of a path. For a start or a line just p1 has meaning; for a cubic p1 and p2 are the
// control points and p3 is the end.
struct Element
{
    juce::Path::Iterator::PathElementType type;
    juce::Point<float> p1, p2, p3;
};

std::vector<Element> elements (const juce::Path& path)
{
    std::vector<Element> out;
    juce::Path::Iterator it (path);
    while (it.next())
        out.push_back ({ it.elementType, { it.x1, it.y1 }, { it.x2, it.y2 }, { it.x3, it.y3 } });
    return out;
}

void expectNear (juce::Point<float> a, juce::Point<float> b, const char* what)
{
    // A hundredth of a pixel allows for float rounding but not for a visible shift.
    EXPECT_NEAR (a.x, b.x, 0.01f) << what;
    EXPECT_NEAR (a.y, b.y, 0.01f) << what;
}

TEST_F (ControlFixture, OnePointRunsFlatToTheRightEdge)
{
    make ({ { 100.0, 0.5f, 2.0f } });
    control.rebuildCurve();
    const auto e = elements (control.curvePath);
    // A start, a line over the 100 ms that a single knot lasts, and a line to x = 601, one pixel
    // past the right edge, so the curve doesn't end inside the view.
    ASSERT_EQ (e.size(), 3u);
    expectNear (e[0].p1, px (100.0, 0.5), "start");
    expectNear (e[1].p1, px (200.0, 0.5), "100 ms on");
    expectNear (e[2].p1, { 601.0f, 150.0f }, "run-off");
}

TEST_F (ControlFixture, CornerPointsMakeAPolyline)
{
    make ({ { 0.0, 0.2f, 2.0f }, { 300.0, 0.9f, 2.0f }, { 600.0, 0.4f, 2.0f } });
    control.rebuildCurve();
    const auto e = elements (control.curvePath);
    // The start, one line for each of the two gaps, and the run-off to the right edge. Sharp
    // points add no pieces of their own.
    ASSERT_EQ (e.size(), 4u);
    EXPECT_EQ (e[1].type, juce::Path::Iterator::lineTo);
    expectNear (e[1].p1, px (300.0, 0.9), "middle");
    expectNear (e[2].p1, px (600.0, 0.4), "end");
}

TEST_F (ControlFixture, WeightTableShapesTheCurveAroundAMiddlePoint)
{
    // Time and value share one point type here, so the weight formulas apply to both coordinates
    // at once. Turning them into pixels afterwards gives the same shape because both axes are
    // linear.
    const juce::Point<double> L (0.0, 0.2), P (300.0, 0.9), R (600.0, 0.4);
    auto lerp = [] (juce::Point<double> a, juce::Point<double> b, double k)
    {
        // k = 0 gives a and k = 1 gives b, so the argument order says which point a fraction is
        // measured from.
        return a + (b - a) * k;
    };
    auto pix = [this] (juce::Point<double> v)
    {
        return px (v.x, v.y);
    };

    {
        // Weight 0 misses the point: one cubic to (L + 4P + R)/6 with control points at the thirds of L-P.
        make ({ { L.x, (float) L.y, 2.0f }, { P.x, (float) P.y, 0.0f }, { R.x, (float) R.y, 2.0f } });
        control.rebuildCurve();
        const auto e = elements (control.curvePath);
        ASSERT_EQ (e[1].type, juce::Path::Iterator::cubicTo);
        expectNear (e[1].p1, pix (lerp (L, P, 1.0 / 3.0)), "first third");
        expectNear (e[1].p2, pix (lerp (L, P, 2.0 / 3.0)), "second third");
        // Time is (0 + 4 * 300 + 600) / 6 = 300 ms and value is (0.2 + 3.6 + 0.4) / 6 = 0.7, so
        // the curve passes 0.2 below the point at the same time.
        expectNear (e[1].p3, pix ((L + P * 4.0 + R) / 6.0), "B-spline point");
    }
    {
        // Weight 1: straight to the quarter point, a cubic with both controls on the point.
        make ({ { L.x, (float) L.y, 2.0f }, { P.x, (float) P.y, 1.0f }, { R.x, (float) R.y, 2.0f } });
        control.rebuildCurve();
        const auto e = elements (control.curvePath);
        ASSERT_EQ (e[1].type, juce::Path::Iterator::lineTo);
        // A quarter of the way from P back to L is 225 ms and 0.725. On the other side the corner
        // ends at 375 ms and 0.775.
        expectNear (e[1].p1, pix (lerp (P, L, 0.25)), "quarter towards L");
        ASSERT_EQ (e[2].type, juce::Path::Iterator::cubicTo);
        expectNear (e[2].p1, pix (P), "control 1");
        expectNear (e[2].p2, pix (P), "control 2");
        expectNear (e[2].p3, pix (lerp (P, R, 0.25)), "quarter towards R");
    }
    {
        // Weight 0.75: the same quarter points, controls one twelfth towards L and R.
        make ({ { L.x, (float) L.y, 2.0f }, { P.x, (float) P.y, 0.75f }, { R.x, (float) R.y, 2.0f } });
        control.rebuildCurve();
        const auto e = elements (control.curvePath);
        // The controls move off the point to 275 ms and about 0.842 on the left, and 325 ms and
        // about 0.858 on the right, which rounds the corner more than weight 1 does.
        expectNear (e[2].p1, pix (lerp (P, L, 1.0 / 12.0)), "twelfth towards L");
        expectNear (e[2].p2, pix (lerp (P, R, 1.0 / 12.0)), "twelfth towards R");
    }
}

TEST_F (ControlFixture, StepPointHoldsItsValueThenJumps)
{
    make ({ { 0.0, 0.5f, 2.0f }, { 100.0, 0.8f, 3.0f }, { 300.0, 0.2f, 2.0f } });
    control.rebuildCurve();
    const auto e = elements (control.curvePath);
    ASSERT_GE (e.size(), 4u);
    expectNear (e[1].p1, px (100.0, 0.8), "the step point");
    // The held level and the jump are two separate lines: first across to the next point's time at
    // 0.8, then straight down to 0.2 at that same time.
    expectNear (e[2].p1, px (300.0, 0.8), "held level");
    expectNear (e[3].p1, px (300.0, 0.2), "the jump");
}

TEST_F (ControlFixture, SpreadBandStaysInsideTheValueAxis)
{
    make ({ { 0.0, 0.1f, 2.0f, 20.0f }, { 500.0, 0.1f, 2.0f, 20.0f } });
    control.rebuildCurve();
    ASSERT_FALSE (control.spreadPath.isEmpty());
    const auto b = control.spreadPath.getBounds();
    // The band reaches 0.3 above the target of 0.1. The same distance downwards would pass below
    // 0, so the lower edge stops at the axis end: the bounds run from y = 180 to y = 300.
    EXPECT_NEAR (b.getY(), display.value.toPixel (0.4), 0.01f);
    EXPECT_NEAR (b.getBottom(), display.value.toPixel (0.0), 0.01f);

    // Without spread the path must be empty and not a band of zero height, and the band of the
    // previous curve must be gone.
    make ({ { 0.0, 0.1f, 2.0f }, { 500.0, 0.1f, 2.0f } });
    control.rebuildCurve();
    EXPECT_TRUE (control.spreadPath.isEmpty());
}

TEST_F (ControlFixture, DoubleClickInsertsACornerOnTheCurveOrAStepBetweenSteps)
{
    make ({ { 0.0, 0.2f, 2.0f }, { 500.0, 0.6f, 0.0f }, { 900.0, 0.4f, 2.0f } });
    std::vector<hvk::CSplineKnot> knots;
    // The test renders the same points itself to learn where the curve runs at 250 ms, because
    // weight 0 at the next point bends it away from a straight line.
    control.controller.buildKnots (knots, 0.1);
    hvk::CSplineEnvelope rendered;
    control.controller.renderTo (rendered, knots);
    // The pointer is 4 pixels below the curve with no button down, near enough to hover. An x
    // below 0 in `hoverPosition` would mean that nothing was found.
    control.mouseMove (at (px (250.0, rendered.getValueAt (250.0)) + juce::Point<float> (0.0f, 4.0f), {}));
    ASSERT_GE (control.hoverPosition.x, 0.0f);
    const auto hover = control.hoverPosition;
    // A click count of 2 marks the press as a double-click. It comes after a move because the new
    // point goes where the hover position was found.
    control.mouseDown (at (hover, leftButton(), hover, 2));
    control.mouseUp (at (hover, leftButton(), hover, 2));
    ASSERT_EQ (count(), 4);
    EXPECT_EQ (point (1).weight, 2.0f);
    EXPECT_NEAR (display.value.toPixel (point (1).target), hover.y, 1.0f) << "the new point lies on the curve";

    // Here the new point lies between two step points, so it must become a step as well and take
    // the held level of 0.2; a corner would slope towards 0.6 and change the curve.
    make ({ { 0.0, 0.2f, 3.0f }, { 400.0, 0.6f, 3.0f }, { 800.0, 0.3f, 3.0f }, { 900.0, 0.3f, 2.0f } });
    control.mouseMove (at (px (200.0, 0.2), {}));
    const auto h2 = control.hoverPosition;
    control.mouseDown (at (h2, leftButton(), h2, 2));
    control.mouseUp (at (h2, leftButton(), h2, 2));
    ASSERT_EQ (count(), 5);
    EXPECT_EQ (point (1).weight, 3.0f);
    EXPECT_NEAR (point (1).target, 0.2f, 1e-4);
}

TEST_F (ControlFixture, DoubleClickSnapsToTheTimeGrid)
{
    make ({ { 0.0, 0.5f, 2.0f }, { 900.0, 0.5f, 2.0f } });
    control.snapToGrid = true;
    control.timeGridStep = 125.0;
    control.mouseMove (at (px (310.0, 0.5), {}));
    const auto hover = control.hoverPosition;
    control.mouseDown (at (hover, leftButton(), hover, 2));
    control.mouseUp (at (hover, leftButton(), hover, 2));
    ASSERT_EQ (count(), 3);
    // 310 / 125 is 2.48, which rounds to 2 steps, or 250 ms.
    EXPECT_DOUBLE_EQ (point (1).timems, 250.0);
    EXPECT_NEAR (point (1).target, 0.5f, 1e-5) << "no value step, no value rounding";
}

TEST_F (ControlFixture, DraggingOffTheCurveInsertsAtThreePixels)
{
    make ({ { 0.0, 0.2f, 2.0f }, { 900.0, 0.8f, 2.0f } });
    // The curve is a straight line from 0.2 to 0.8 over 900 ms, so at 450 ms it has the value 0.5
    // and the pointer sits right on it.
    const auto start = px (450.0, 0.5);
    control.mouseMove (at (start, {}));
    ASSERT_TRUE (control.addMode);
    control.mouseDown (at (start, leftButton(), start));
    control.mouseDrag (at (start + juce::Point<float> (0.0f, -2.0f), leftButton(), start, 1, true));
    EXPECT_EQ (count(), 2) << "2 pixels insert nothing";
    control.mouseDrag (at (start + juce::Point<float> (0.0f, -3.0f), leftButton(), start, 1, true));
    ASSERT_EQ (count(), 3);
    control.mouseDrag (at (start + juce::Point<float> (0.0f, -33.0f), leftButton(), start, 1, true));
    control.mouseUp (at (start + juce::Point<float> (0.0f, -33.0f), leftButton(), start, 1, true));
    ASSERT_EQ (count(), 3);
    // A point pulled out of the curve is smooth, with weight 0, whereas a double-click on the
    // curve adds a corner with weight 2. The further drag moves this same point and adds no other.
    EXPECT_EQ (point (1).weight, 0.0f);
    EXPECT_GT (point (1).target, 0.55f) << "the new point follows the mouse";
}

TEST_F (ControlFixture, MovedPointsPushNeighboursAndLetThemReturn)
{
    make ({ { 0.0, 0.5f, 2.0f }, { 200.0, 0.5f, 2.0f }, { 300.0, 0.5f, 2.0f }, { 900.0, 0.5f, 2.0f } });
    // The events are sent one by one instead of through `dragHandle`, because the points have to
    // be checked while the button is still down.
    auto* h = control.handles[1].get();
    const auto start = h->position;
    h->mouseDown (at (start, leftButton(), start).getEventRelativeTo (h));
    // 180 pixels = 300 ms to the right: past the neighbour at 300 ms.
    h->mouseDrag (at (start + juce::Point<float> (180.0f, 0.0f), leftButton(), start, 1, true).getEventRelativeTo (h));
    EXPECT_NEAR (point (1).timems, 500.0, 1e-3);
    EXPECT_NEAR (point (2).timems, 500.0, 1e-3) << "pushed along";
    // Now 6 pixels, or 10 ms, from the press. The neighbour goes back to 300 ms, so each move must
    // be worked out from the points as they were at the press and not from the previous move.
    h->mouseDrag (at (start + juce::Point<float> (6.0f, 0.0f), leftButton(), start, 1, true).getEventRelativeTo (h));
    EXPECT_NEAR (point (1).timems, 210.0, 1e-3);
    EXPECT_NEAR (point (2).timems, 300.0, 1e-3) << "back where it was";
    h->mouseUp (at (start, leftButton(), start, 1, true).getEventRelativeTo (h));

    // The edit is undoable as one step of the undo manager's transaction.
    undo.beginNewTransaction();
    // 60 pixels right would be 100 ms, which the first point ignores; 30 pixels up add 0.1 to its
    // value. The undo then takes back this drag alone, since the transaction began after the
    // earlier one.
    dragHandle (0, { { 60.0f, -30.0f } });
    EXPECT_EQ (point (0).timems, 0.0) << "the first point stays at time 0";
    EXPECT_NEAR (point (0).target, 0.6f, 1e-4);
    undo.undo();
    EXPECT_NEAR (point (0).target, 0.5f, 1e-6);
}

TEST_F (ControlFixture, DoubleClickOnAHandleRemovesAnyPointButTheFirst)
{
    make ({ { 0.0, 0.5f, 2.0f }, { 200.0, 0.5f, 2.0f }, { 900.0, 0.5f, 2.0f } });
    auto* first = control.handles[0].get();
    control.handleDoubleClick (first, at (first->position).getEventRelativeTo (first));
    EXPECT_EQ (count(), 3);
    // Fetched after the first double-click and not before, since handles belong to the control and
    // may be rebuilt by an edit.
    auto* second = control.handles[1].get();
    control.handleDoubleClick (second, at (second->position).getEventRelativeTo (second));
    EXPECT_EQ (count(), 2);
}

TEST_F (ControlFixture, ClicksSelectAndShiftClickTogglesOff)
{
    make ({ { 0.0, 0.5f, 2.0f }, { 200.0, 0.5f, 2.0f }, { 400.0, 0.5f, 2.0f }, { 900.0, 0.5f, 2.0f } });
    // One point on each side of the clicked one is selected beforehand, so a plain click has
    // something to clear in both directions.
    hvk::setPointSelected (control.controller, 1, true);
    hvk::setPointSelected (control.controller, 3, true);
    clickHandle (2);
    EXPECT_FALSE (point (1).selected);
    EXPECT_TRUE (point (2).selected);
    EXPECT_FALSE (point (3).selected) << "a plain click leaves only that point selected";

    clickHandle (1, leftButton (juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE (point (1).selected);
    EXPECT_TRUE (point (2).selected);
    clickHandle (2, leftButton (juce::ModifierKeys::shiftModifier));
    EXPECT_FALSE (point (2).selected) << "shift-click toggles a selected point off";
    EXPECT_TRUE (point (1).selected);
}

TEST_F (ControlFixture, WeightKeyDragBendsTheSelectionWithoutMovingIt)
{
    make ({ { 0.0, 0.5f, 2.0f }, { 200.0, 0.5f, 1.0f }, { 400.0, 0.5f, 0.5f }, { 900.0, 0.5f, 2.0f } });
    // Stands in for the keyboard query, so the test needs no real key press.
    control.isWeightKeyDown = []
    {
        return true;
    };
    hvk::setPointSelected (control.controller, 1, true);
    hvk::setPointSelected (control.controller, 2, true);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    // The drag events carry only the left button; shift comes from JUCE's shared state. 10 pixels
    // add 0.2, which is 0.02 a pixel, to both selected points: 1.0 becomes 1.2 and 0.5 becomes
    // 0.7.
    dragHandle (1, { { 10.0f, 0.0f } });
    EXPECT_NEAR (point (1).weight, 1.2f, 1e-5);
    EXPECT_NEAR (point (2).weight, 0.7f, 1e-5);
    EXPECT_DOUBLE_EQ (point (1).timems, 200.0);
    dragHandle (2, { { 0.0f, -10.0f } });
    EXPECT_NEAR (point (2).weight, 0.9f, 1e-5) << "10 pixels up bend as much as 10 to the right";

    // Ctrl makes the drag twenty times finer: the same 10 pixels add 0.01 instead of 0.2, so 0.9
    // becomes 0.91.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier);
    dragHandle (2, { { 10.0f, 0.0f } });
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_NEAR (point (2).weight, 0.91f, 1e-5);
}

TEST_F (ControlFixture, WheelChangesWeightsWithinZeroToTwo)
{
    make ({ { 0.0, 0.5f, 2.0f }, { 200.0, 0.5f, 1.0f }, { 400.0, 0.5f, 1.8f }, { 900.0, 0.5f, 2.0f } });
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    juce::int64 time = 1000;
    auto wheelAt = [&] (int index, juce::ModifierKeys mods)
    {
        auto* h = control.handles[(size_t) index].get();
        // The time goes up with each event, because an event with the same time as the last one is
        // taken as a repeat and dropped.
        control.handleMouseWheel (h, mouseEvent (h, { 8.0f, 8.0f }, mods, { 8.0f, 8.0f }, 1, false, ++time), wheel);
    };

    // A full wheel step adds 0.5, so 1.0 becomes 1.5. With ctrl it adds a twentieth of that,
    // 0.025.
    wheelAt (1, {});
    EXPECT_NEAR (point (1).weight, 1.5f, 1e-6);
    wheelAt (2, {});
    EXPECT_EQ (point (2).weight, 2.0f) << "1.8 becomes 2, not 2.3";
    wheelAt (1, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    EXPECT_NEAR (point (1).weight, 1.525f, 1e-6);

    // Two separate refusals: first a button is held during a vertical step, then no button is held
    // but the sideways part, 2, outweighs the vertical part, 1.
    wheelAt (1, leftButton());
    wheel.deltaX = 2.0f;
    wheelAt (1, {});
    EXPECT_NEAR (point (1).weight, 1.525f, 1e-6) << "a held button or a horizontal gesture changes nothing";

    // The same event arriving twice counts once.
    wheel.deltaX = 0.0f;
    auto* h = control.handles[1].get();
    const auto e = mouseEvent (h, { 8.0f, 8.0f }, {}, { 8.0f, 8.0f }, 1, false, 5000);
    control.changeWeightByWheel (false, 1, e, wheel);
    control.changeWeightByWheel (false, 1, e, wheel);
    EXPECT_NEAR (point (1).weight, 2.0f, 1e-6);
}

TEST_F (ControlFixture, RepeatCopiesTheSelectionRightAfterItself)
{
    make ({ { 0.0, 0.1f, 2.0f }, { 100.0, 0.4f, 1.0f }, { 300.0, 0.7f, 0.5f }, { 500.0, 0.2f, 2.0f } });
    hvk::setPointSelected (control.controller, 1, true);
    hvk::setPointSelected (control.controller, 2, true);
    // The rectangle is the selection's extent: from 100 ms, 200 ms wide. Copies are shifted by
    // that width, so 100 and 300 ms become 300 and 500, and the unselected last point makes room
    // by moving from 500 to 700.
    control.repeatSelectedPoints ({ 100.0, 0.4, 200.0, 0.3 });
    ASSERT_EQ (count(), 6);
    EXPECT_DOUBLE_EQ (point (5).timems, 700.0);
    EXPECT_DOUBLE_EQ (point (3).timems, 300.0);
    EXPECT_DOUBLE_EQ (point (4).timems, 500.0);
    EXPECT_FLOAT_EQ (point (4).target, 0.7f);
    EXPECT_FLOAT_EQ (point (4).weight, 0.5f);
    // The selection passes to the copies, so repeating once more would carry on from them.
    EXPECT_TRUE (point (3).selected && point (4).selected);
    EXPECT_FALSE (point (1).selected || point (2).selected);
}

TEST_F (ControlFixture, QuantizeKeepsTheMiddleSelectedPointOnTheGrid)
{
    make ({ { 0.0, 0.1f, 2.0f }, { 240.0, 0.4f, 1.0f }, { 250.0, 0.7f, 1.0f }, { 260.0, 0.2f, 1.0f }, { 900.0, 0.2f, 2.0f } });
    for (int i = 1; i <= 3; ++i)
        hvk::setPointSelected (control.controller, i, true);
    control.timeGridStep = 125.0;
    // 240, 250 and 260 ms all round to 250. The middle one keeps the grid time, and the one before
    // it ends 0.1 ms earlier, the distance passed in. The last point would round to 875 but isn't
    // selected, so it stays.
    control.quantizeSelectedPoints (0.1);
    EXPECT_NEAR (point (1).timems, 249.9, 1e-9);
    EXPECT_DOUBLE_EQ (point (2).timems, 250.0);
    EXPECT_DOUBLE_EQ (point (3).timems, 250.0);
    EXPECT_DOUBLE_EQ (point (4).timems, 900.0);
}

TEST_F (ControlFixture, RubberBandAddsToTheSnapshotSelection)
{
    make ({ { 0.0, 0.1f, 2.0f }, { 100.0, 0.4f, 1.0f }, { 300.0, 0.7f, 0.5f }, { 500.0, 0.2f, 2.0f } });
    hvk::setPointSelected (control.controller, 3, true);
    // A deep copy, so it keeps the selection as it was while the live tree changes. The last
    // point, at 500 ms and 0.2, lies outside the area and can stay selected only through this
    // copy.
    control.snapshot = envelope.createCopy();
    control.selectPointsInArea ({ 50.0, 0.3, 300.0, 0.5 }); // 50..350 ms, 0.3..0.8
    EXPECT_FALSE (point (0).selected);
    EXPECT_TRUE (point (1).selected);
    EXPECT_TRUE (point (2).selected);
    EXPECT_TRUE (point (3).selected) << "selected in the snapshot";
}

TEST_F (ControlFixture, DrawsTheCurveAndItsHandles)
{
    make ({ { 0.0, 0.2f, 2.0f }, { 200.0, 0.9f, 0.0f }, { 400.0, 0.5f, 3.0f }, { 700.0, 0.3f, 1.0f, 10.0f }, { 950.0, 0.6f, 2.0f } });
    control.colour = juce::Colours::orange;
    control.active = true;
    control.endTime = 800.0;
    control.rebuildHandles();
    hvk::setPointSelected (control.controller, 3, true);
    // Built a second time so that the handles match the selection that was just changed.
    control.rebuildHandles();
    const auto image = display.createComponentSnapshot (display.getLocalBounds());
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("cspline_control.png");
    // The picture is left in the temporary folder for viewing; if no stream can be opened the
    // checks below still run on the image in memory.
    if (auto stream = file.createOutputStream())
    {
        // JUCE opens an existing file at its end, so without going back and truncating, a second
        // run would append to the old picture.
        stream->setPosition (0);
        stream->truncate();
        juce::PNGImageFormat().writeImageToStream (image, *stream);
    }
    // The held level of the step point runs at value 0.5 from 400 to 700 ms.
    const auto onHold = px (550.0, 0.5).toInt();
    EXPECT_GT (image.getPixelAt (onHold.x, onHold.y).getRed(), 128);
    EXPECT_EQ (image.getPixelAt (onHold.x, onHold.y - 20), juce::Colours::black);
}
} // namespace
