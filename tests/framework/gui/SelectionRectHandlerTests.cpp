/*
 * Exercises SelectionRectHandler on a 600 x 300 display with linear axes: which frame and handles
 * a selection shows, what transform a drag reports and what a right click passes to the menu
 * callback. The fixture plugs recording callbacks into the handler, so a test selects a rectangle
 * in axis units, drags or clicks a handle and reads the stored result. These callbacks do not
 * alter the selection, so successive drags start from the same rectangle. One time unit is 0.6
 * pixels, and values grow upwards while pixels grow downwards.
 */
#include "framework/gui/GraphDisplay.h"
#include "framework/gui/SelectionRectHandler.h"

#include "GraphTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
struct SnappingDisplay : hvk::GraphDisplay
{
    SnappingDisplay()
    {
        setSize (600, 300);
        time.set (0.0, 1000.0, 0.0f, 600.0f);
        value.set (0.0, 1.0, 300.0f, 0.0f);
        xAxis = &time;
        yAxis = &value;
    }

    // Rounds x and leaves y alone. A step of 0 turns snapping off and also keeps the division from
    // running with zero.
    juce::Point<double> snapPosition (const juce::Point<double>& v) override
    {
        return snapStep > 0.0 ? juce::Point<double> (std::round (v.x / snapStep) * snapStep, v.y) : v;
    }

    hvk::DisplayAxisLinear time, value;
    double snapStep = 0.0;
};

// The result of one drag: the transform in display pixels and the snapped offset in axis units.
// The callback's third argument is dropped.
struct Transform
{
    juce::AffineTransform pixels;
    juce::Point<double> snapped;
};

struct SelectionFixture : ::testing::Test
{
    SelectionFixture()
    {
        handler.getSelectionBounds = [this]
        {
            return bounds;
        };
        handler.transformSelection = [this] (const juce::AffineTransform& t, juce::Point<double> s, juce::Point<float>)
        {
            last = Transform { t, s };
        };
        handler.showContextMenu = [this] (juce::Component* c, juce::Rectangle<int> area, const juce::MouseEvent&)
        {
            menuTarget = c;
            menuArea = area;
            ++menus;
        };
    }

    // Stores the rectangle before telling the handler, so that getSelectionBounds already returns
    // the new one if it is called during setSelection.
    void select (juce::Rectangle<double> b)
    {
        bounds = b;
        handler.setSelection (b, false);
    }

    // Bit i stands for cornerHandles[i]. The handles run clockwise from the top left, so odd
    // indices are the middles of the edges, and 0xff means that the eight are visible.
    int visibleCorners() const
    {
        int mask = 0;
        for (int i = 0; i < 8; ++i)
            mask |= handler.cornerHandles[(size_t) i]->isVisible() ? 1 << i : 0;
        return mask;
    }

    // Drags a handle by a pixel offset from its centre.
    void drag (hvk::GraphDragHandle& h, juce::Point<float> by)
    {
        const auto c = h.getLocalBounds().toFloat().getCentre();
        graphtest::dragThrough (h, &h, c, { c + by });
    }

    // Declared before the handler, which takes its address, so it is built first and destroyed
    // last.
    SnappingDisplay display;
    hvk::SelectionRectHandler handler { &display };
    juce::Rectangle<double> bounds;
    // Empty until a drag reports something, which lets a test tell a missing report from an
    // identity transform.
    std::optional<Transform> last;
    juce::Component* menuTarget = nullptr;
    juce::Rectangle<int> menuArea;
    int menus = 0;
};

TEST_F (SelectionFixture, FrameLiesFivePixelsOutsideThePointsWithHandlesOnIt)
{
    // The points' pixels, from the display's own axes, with the frame five
    // pixels outside them on every side (the margin the design gives it).
    for (const auto& selection : { juce::Rectangle<double> (100.0, 0.2, 200.0, 0.5), juce::Rectangle<double> (420.0, 0.05, 30.0, 0.1) })
    {
        select (selection);
        // getBottom() is the larger value and so lies higher on the screen: 0.2 + 0.5 = 0.7 maps
        // to y = 90, and 0.2 to y = 240.
        const auto points = juce::Rectangle<float>::leftTopRightBottom (display.time.toPixel (selection.getX()),
                                                                        display.value.toPixel (selection.getBottom()),
                                                                        display.time.toPixel (selection.getRight()),
                                                                        display.value.toPixel (selection.getY()));
        const auto frame = handler.getFrame();
        EXPECT_EQ (frame, points.expanded (5.0f)) << selection.toString();
        EXPECT_TRUE (handler.areaHandle->isVisible());
        EXPECT_EQ (handler.areaHandle->getBounds(), frame.toNearestInt()) << "the area handle covers the frame";
        EXPECT_EQ (visibleCorners(), 0xff);
        EXPECT_EQ (handler.cornerHandles[0]->position, frame.getTopLeft()) << "the first corner on the frame's";
    }
    select ({ 100.0, 0.2, 200.0, 0.5 });
    // The points span (60, 90) to (180, 240), so the frame spans (55, 85) to (185, 245). Handle 3
    // is halfway down the right edge, at (85 + 245) / 2 = 165, and handle 6 is the bottom left
    // corner.
    EXPECT_EQ (handler.cornerHandles[3]->position, juce::Point<float> (185.0f, 165.0f));
    EXPECT_EQ (handler.cornerHandles[6]->position, juce::Point<float> (55.0f, 245.0f));

    // The selection is unchanged here; the second argument alone must hide the handles.
    handler.setSelection (bounds, true);
    EXPECT_FALSE (handler.areaHandle->isVisible());
    EXPECT_EQ (visibleCorners(), 0);
}

TEST_F (SelectionFixture, DegenerateSelectionsShowOnlyTheHandlesThatCanScale)
{
    select ({ 100.0, 0.2, 0.0, 0.0 });
    EXPECT_FALSE (handler.areaHandle->isVisible());
    EXPECT_EQ (visibleCorners(), 0) << "a single point shows no handles";

    juce::Image image (juce::Image::ARGB, 600, 300, true);
    juce::Graphics g (image);
    handler.paintFrame (g);
    // The point lies at pixel (60, 240). The image starts out transparent, so a frame painted
    // around it would show up as alpha in this 40 x 40 area.
    for (int x = 40; x < 80; ++x)
        for (int y = 220; y < 260; ++y)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << "and no frame";

    select ({ 100.0, 0.2, 0.0, 0.5 });
    // Without width only the top and bottom middles remain; without height, below, only the right
    // and left ones.
    EXPECT_EQ (visibleCorners(), (1 << 1) | (1 << 5));
    select ({ 100.0, 0.2, 200.0, 0.0 });
    EXPECT_EQ (visibleCorners(), (1 << 3) | (1 << 7));
}

TEST_F (SelectionFixture, TopLeftResizeScalesAboutTheBottomRight)
{
    select ({ 100.0, 0.2, 200.0, 0.5 });
    drag (*handler.cornerHandles[0], { 30.0f, 30.0f });
    ASSERT_TRUE (last.has_value());
    // 30 px to the right are 30 / 0.6 = 50 time units; 30 px down are -30 / 300 = -0.1 in value.
    EXPECT_NEAR (last->snapped.x, 50.0, 1e-9);
    EXPECT_NEAR (last->snapped.y, -0.1, 1e-9);

    // The reference rectangle in pixels is (60, 90)..(180, 240).
    float x = 180.0f, y = 240.0f;
    // The opposite corner is the pivot and must stay put, while the dragged corner moves by the
    // full 30 px both ways.
    last->pixels.transformPoint (x, y);
    EXPECT_NEAR (x, 180.0f, 1e-3);
    EXPECT_NEAR (y, 240.0f, 1e-3);
    x = 60.0f;
    y = 90.0f;
    last->pixels.transformPoint (x, y);
    EXPECT_NEAR (x, 90.0f, 1e-3);
    EXPECT_NEAR (y, 120.0f, 1e-3);
}

TEST_F (SelectionFixture, ResizeOfAZeroWidthSelectionScalesOnlyVertically)
{
    select ({ 100.0, 0.2, 0.0, 0.5 });
    // The 12 px sideways must have no effect, since a zero width gives no base for a horizontal
    // factor. Vertically the top goes from 90 to 60 about the bottom at 240, a factor of 180 / 150
    // = 1.2.
    drag (*handler.cornerHandles[1], { 12.0f, -30.0f });
    ASSERT_TRUE (last.has_value());
    float x = 60.0f, y = 90.0f;
    last->pixels.transformPoint (x, y);
    EXPECT_NEAR (x, 60.0f, 1e-3);
    EXPECT_NEAR (y, 60.0f, 1e-3);
    EXPECT_NEAR (last->pixels.mat00, 1.0f, 1e-6);
}

TEST_F (SelectionFixture, MovesAndResizesAdvanceInSnappedSteps)
{
    display.snapStep = 100.0;
    select ({ 100.0, 0.2, 200.0, 0.5 });

    drag (*handler.areaHandle, { 84.0f, 0.0f }); // 140 ms
    ASSERT_TRUE (last.has_value());
    EXPECT_EQ (last->snapped.x, 100.0);
    // 140 rounds to one step of 100, which is 60 px, so the transform follows the snapped distance
    // and not the 84 px of the pointer.
    EXPECT_NEAR (last->pixels.getTranslationX(), 60.0f, 1e-3);
    EXPECT_TRUE (last->pixels.isOnlyTranslation());

    drag (*handler.cornerHandles[3], { 20.0f, 0.0f }); // 33 ms snaps to 0
    // Until this drag, last held the move's 100, so a 0 proves that the resize did report, even
    // though nothing changed.
    EXPECT_EQ (last->snapped.x, 0.0);
    EXPECT_TRUE (last->pixels.isIdentity());
}

TEST_F (SelectionFixture, ContextMenusNameTheirSource)
{
    select ({ 100.0, 0.2, 200.0, 0.5 });
    auto& area = *handler.areaHandle;
    const juce::Point<float> inside (40.0f, 50.0f);
    area.mouseDown (graphtest::mouseEvent (&area, inside, graphtest::rightButton()));
    area.mouseUp (graphtest::mouseEvent (&area, inside, graphtest::rightButton()));
    ASSERT_EQ (menus, 1);
    EXPECT_EQ (menuTarget, nullptr);
    // The click is local to the handle, so the handle's position is added: (55, 85) + (40, 50) =
    // (95, 135).
    const auto click = handler.areaHandle->getPosition() + inside.toInt();
    EXPECT_EQ (menuArea.getCentre(), click) << "the menu opens where the click was";
    EXPECT_LE (menuArea.getWidth(), 2);

    auto& corner = *handler.cornerHandles[2];
    corner.mouseDown (graphtest::mouseEvent (&corner, { 6.0f, 6.0f }, graphtest::rightButton()));
    corner.mouseUp (graphtest::mouseEvent (&corner, { 6.0f, 6.0f }, graphtest::rightButton()));
    ASSERT_EQ (menus, 2);
    // A corner names itself as the target and passes an empty area, whereas the area handle passes
    // null and a spot at the click.
    EXPECT_EQ (menuTarget, &corner);
    EXPECT_TRUE (menuArea.isEmpty());
}
} // namespace
