/*
 * Checks how a graph display places axis ticks, grid lines and labels, forwards wheel gestures,
 * caches its background and builds rounded rectangle paths. Most tick tests call the tick
 * functions directly on an off-screen graphics context, then read back the geometry left in
 * `lines` and `labels`; the cache tests go through `updateBackgroundImage`, which reaches
 * `paintAxes` and the optional `onAxes` hook. Each test builds its own display and canvas, so
 * nothing carries over between them. Within a test the order matters, because the recorded ticks
 * and the call counters accumulate.
 */
#include "framework/gui/GraphDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
// Display with a fixed horizontal axis: values 0 to 1000 map to pixels 0 to 600, so one unit is
// 0.6 pixels and 100 lands on pixel 60. Tests that need another range call `axis.set` again before
// adding ticks.
struct TickDisplay : hvk::GraphDisplay
{
    TickDisplay()
    {
        axis.set (0.0, 1000.0, 0.0f, 600.0f);
        xAxis = &axis;
        setSize (600, 300);
    }

    void paintAxes (juce::Graphics& g) override
    {
        // Counted before the hook is tested, so a background render counts even when a test
        // installs no drawing.
        ++axesCalls;
        if (onAxes)
            onAxes (g);
    }

    // Finds the first label with exactly this text, or null. The pointer refers into `labels`, so
    // look it up again after adding or clearing ticks.
    const AxisLabel* findLabel (const juce::String& text) const
    {
        auto it = std::find_if (labels.begin(), labels.end(), [&] (const AxisLabel& l)
                                {
                                    return l.text == text;
                                });
        return it == labels.end() ? nullptr : &*it;
    }

    // Compares the left edge exactly, with no tolerance. Callers must pass the pixel after
    // snapping: a tick computed at 18.75 and snapped to 18 is found only under 18.
    const AxisLine* findLineAt (float x) const
    {
        auto it = std::find_if (lines.begin(), lines.end(), [&] (const AxisLine& l)
                                {
                                    return l.area.getX() == x;
                                });
        return it == lines.end() ? nullptr : &*it;
    }

    hvk::DisplayAxisLinear axis;
    // Lets a component snapshot take the same cached path that the other tests call directly.
    void paint (juce::Graphics& g) override { updateBackgroundImage (g); }

    std::function<void (juce::Graphics&)> onAxes;
    int axesCalls = 0;
};

// Off-screen target whose transform imitates a display scale. At scale 2 the 600 by 300 display
// needs 1200 by 600 pixels, which the image still holds.
struct Canvas
{
    explicit Canvas (float scale = 1.0f) : g (image) { g.addTransform (juce::AffineTransform::scale (scale)); }
    // Must stay declared before `g`: members are initialised in declaration order, and `g` is
    // constructed from this image.
    juce::Image image { juce::Image::ARGB, 1200, 800, true };
    juce::Graphics g;
};

TEST (GraphDisplayTicks, MillisecondRowOfOneSecondOverSixHundredPixels)
{
    TickDisplay d;
    Canvas c;
    d.addTimeAxisTicks (c.g, d.axis);

    // d = 600 pixels per second: ticks every 10 ms, majors every 50, labels every 100.
    EXPECT_EQ (d.findLabel ("0"), nullptr) << "the first tick lies on the plot edge";
    const auto plot = d.getLocalBounds().toFloat();
    // Points into `labels`, which stays valid because no tick is added during the loop.
    const juce::Rectangle<float>* previous = nullptr;
    for (int t = 100; t <= 900; t += 100)
    {
        const auto* label = d.findLabel (juce::String (t));
        ASSERT_NE (label, nullptr) << t;
        // 10 ms is 6 pixels here, so ticks fall on whole pixels and snapping does not move them
        // away from `toPixel`.
        const auto* line = d.findLineAt (d.axis.toPixel (t));
        ASSERT_NE (line, nullptr) << t;
        // Just right of its tick, over the bottom edge, inside the plot and
        // clear of the label before it.
        EXPECT_GT (label->area.getX(), line->area.getRight()) << t;
        EXPECT_LE (label->area.getX() - line->area.getRight(), 3.0f) << t;
        EXPECT_TRUE (plot.contains (label->area)) << t;
        EXPECT_LT (label->area.getBottom(), plot.getBottom()) << t;
        EXPECT_GT (label->area.getBottom(), plot.getBottom() - label->area.getHeight() * 2.0f) << t << ": by the axis";
        if (previous != nullptr)
        {
            EXPECT_LT (previous->getRight(), label->area.getX()) << t;
        }
        previous = &label->area;
    }
    // Labels 100 to 900 only: 0 and 1000 lie on the plot edges and get none.
    EXPECT_EQ (d.labels.size(), 9u);
    EXPECT_EQ (d.lines.size(), 99u); // 10 ms .. 990 ms

    // Every tick stands on the bottom edge, a hairline; labelled ticks are
    // longer than the 50 ms majors, which are longer than the 10 ms minors.
    for (const auto& l : d.lines)
    {
        EXPECT_EQ (l.area.getBottom(), plot.getBottom());
        EXPECT_LT (l.area.getWidth(), 1.0f);
    }
    const float labelled = d.findLineAt (d.axis.toPixel (100))->area.getHeight();
    const float major = d.findLineAt (d.axis.toPixel (50))->area.getHeight();
    const float minor = d.findLineAt (d.axis.toPixel (10))->area.getHeight();
    EXPECT_GT (labelled, major);
    EXPECT_GT (major, minor);
    EXPECT_GT (minor, 0.0f);
}

TEST (GraphDisplayTicks, TickPixelsSnapAtScalesOneAndTwoOnly)
{
    // The axis maps values to pixels one to one, so 100.7 is also the unsnapped position. Scale 1
    // floors it to 100; scale 2 floors 201.4 physical pixels to 201, which is 100.5 logical; scale
    // 1.5 leaves 100.7 as it is.
    struct Case
    {
        float scale, expected;
    } cases[] = { { 1.0f, 100.0f }, { 2.0f, 100.5f }, { 1.5f, 100.7f } };

    for (const auto& c : cases)
    {
        TickDisplay d;
        d.axis.set (0.0, 600.0, 0.0f, 600.0f);
        Canvas canvas (c.scale);
        d.addAxisTick (canvas.g, d.axis, "x", 4.0f, 2, 100.7f, juce::Colours::red);
        ASSERT_EQ (d.lines.size(), 1u);
        EXPECT_NEAR (d.lines[0].area.getX(), c.expected, 1e-4) << "scale " << c.scale;
        ASSERT_EQ (d.labels.size(), 1u);
        EXPECT_EQ (d.labels[0].justification, juce::Justification::left);
    }
}

TEST (GraphDisplayTicks, ValuesOutsideTheAxisOrNearTheEdgesAreDropped)
{
    TickDisplay d;
    // Runs upwards: value 0 is pixel 300 and value 1 is pixel 0. So 1.5 falls at -150, outside the
    // plot, and 0.5 at 150, the only one of the five values that is kept.
    hvk::DisplayAxisLinear vertical (0.0, 1.0, 300.0f, 0.0f);
    Canvas c;
    const float len = 16.0f;
    const int kind = 1;
    d.addAxisTick (c.g, vertical, "over", len, kind, 1.5f, juce::Colours::red);
    d.addAxisTick (c.g, vertical, "top", len, kind, 1.0f, juce::Colours::red);    // pixel 0: edge
    d.addAxisTick (c.g, vertical, "bottom", len, kind, 0.0f, juce::Colours::red); // pixel 300: edge
    d.addAxisTick (c.g, vertical, "far", len, kind, 0.02f, juce::Colours::red);   // pixel 294: within 8 of the far bound
    d.addAxisTick (c.g, vertical, "half", len, kind, 0.5f, juce::Colours::red);
    ASSERT_EQ (d.labels.size(), 1u);
    EXPECT_EQ (d.labels[0].text, "half");
    // The tick comes in from the right edge by its length at the value's
    // pixel; its label sits under it, inside the plot, by the same edge.
    const auto plot = d.getLocalBounds().toFloat();
    const auto tick = d.lines[0].area, label = d.labels[0].area;
    EXPECT_EQ (tick.getRight(), plot.getRight());
    EXPECT_EQ (tick.getWidth(), len);
    EXPECT_EQ (tick.getY(), vertical.toPixel (0.5));
    EXPECT_LT (tick.getHeight(), 1.0f);
    EXPECT_TRUE (plot.contains (label));
    EXPECT_GE (label.getY(), tick.getBottom());
    EXPECT_LE (label.getY() - tick.getBottom(), 1.0f);
    EXPECT_EQ (label.getRight(), plot.getRight());

    // Emptied first so the check sees only the next call. That call reuses 0.5, a value already
    // shown to draw, which leaves the kind as the reason nothing appears.
    d.lines.clear();
    d.addAxisTick (c.g, vertical, "", 0.0f, 14, 0.5f, juce::Colours::red);
    EXPECT_TRUE (d.lines.empty()) << "kinds above 13 draw nothing";
}

TEST (GraphDisplayTicks, GridLinesAreFadedTowardsTheBackground)
{
    TickDisplay d;
    Canvas c;
    d.addAxisTick (c.g, d.axis, "", 3.0f, 4, 500.0f, juce::Colours::white);
    ASSERT_EQ (d.lines.size(), 1u);
    // From the top edge down to where the axis ticks (3 pixels) begin, at
    // the value's pixel.
    const auto line = d.lines[0].area;
    EXPECT_EQ (line.getX(), d.axis.toPixel (500.0));
    EXPECT_EQ (line.getY(), 0.0f);
    EXPECT_EQ (line.getBottom(), (float) d.getHeight() - 3.0f);
    EXPECT_LT (line.getWidth(), 1.0f);
    // With no scheme the background colour is transparent black.
    EXPECT_EQ (d.lines[0].colour, juce::Colours::white.interpolatedWith (juce::Colour(), 0.6f));
}

TEST (GraphDisplayTicks, BeatRowCountsBeatsWithInlineLabels)
{
    TickDisplay d;
    // 0.15 pixels per millisecond: a 500 ms beat is 75 pixels, and beat 8 at 4000 ms lies on the
    // right edge, which is why the loop stops at 7.
    d.axis.set (0.0, 4000.0, 0.0f, 600.0f); // 150 pixels per second
    d.gridColour = juce::Colour (0xff102030);
    Canvas c;
    d.addScaledAxisTicks (c.g, d.axis, true, 4.0f, 500.0f);

    // Quarter-beat steps of 125 ms, a label on every beat (500 ms), drawn inline (kind 7).
    for (int beat = 1; beat < 8; ++beat)
        ASSERT_NE (d.findLabel (juce::String (beat)), nullptr) << beat;
    const auto* beatLine = d.findLineAt (75.0f);
    ASSERT_NE (beatLine, nullptr);
    EXPECT_EQ (beatLine->area.getHeight(), (float) d.getHeight()) << "inline labels have tick length 0: the line runs the full height";
    // 125 ms is 18.75 pixels, snapped down to 18 at scale 1.
    const auto* quarter = d.findLineAt (std::floor (125.0f * 0.15f));
    ASSERT_NE (quarter, nullptr);
    EXPECT_EQ (quarter->area.getY(), 0.0f);
    EXPECT_LT (quarter->area.getHeight(), beatLine->area.getHeight()) << "a quarter's grid line leaves room for its tick";
}

TEST (GraphDisplayWheel, GoesToTheTargetOfTheDominantDirection)
{
    struct WheelSink : juce::Component
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++calls; }
        int calls = 0;
    };
    TickDisplay d;
    WheelSink vertical;
    d.verticalWheelTarget = &vertical;
    const auto e = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0, &d, &d,
                                     juce::Time(), {}, juce::Time(), 1, false);

    juce::MouseWheelDetails wheel {};
    wheel.deltaX = 0.5f;
    wheel.deltaY = 0.1f;
    d.mouseWheelMove (e, wheel);
    EXPECT_EQ (vertical.calls, 0) << "a horizontal gesture without a horizontal target is swallowed";

    // Equal deltas count as vertical, so the tie reaches the vertical target.
    wheel.deltaX = 0.1f;
    wheel.deltaY = 0.1f;
    d.mouseWheelMove (e, wheel);
    EXPECT_EQ (vertical.calls, 1);

    {
        WheelSink gone;
        d.horizontalWheelTarget = &gone;
    }
    // `deltaY` is still 0.1, so the gesture is horizontal; the unchanged count shows it does not
    // fall back to the vertical target.
    wheel.deltaX = 1.0f;
    d.mouseWheelMove (e, wheel); // a deleted target is ignored
    EXPECT_EQ (vertical.calls, 1);
}

TEST (GraphDisplayCache, RendersTheBackgroundOncePerSize)
{
    TickDisplay d;
    d.backgroundColour = juce::Colours::darkblue;
    Canvas c;
    d.updateBackgroundImage (c.g);
    d.updateBackgroundImage (c.g);
    EXPECT_EQ (d.axesCalls, 1);
    ASSERT_NE (d.backgroundImage, nullptr);
    EXPECT_EQ (d.backgroundImage->getBounds(), d.getLocalBounds());
    // Shows that the cached image was also drawn onto the canvas, not merely created.
    EXPECT_EQ (c.image.getPixelAt (10, 10), juce::Colours::darkblue);

    // Only the size changes, so the second render is due to the resize; the repeated call after it
    // must reuse the new image.
    d.setSize (400, 300);
    d.updateBackgroundImage (c.g);
    d.updateBackgroundImage (c.g);
    EXPECT_EQ (d.axesCalls, 2);
    EXPECT_EQ (d.backgroundImage->getBounds(), d.getLocalBounds()) << "a new size, a new image";

    d.useImageCache = false;
    d.updateBackgroundImage (c.g);
    EXPECT_EQ (d.axesCalls, 3) << "without the cache every paint draws directly";
}

TEST (GraphDisplayCache, ImageFollowsThePhysicalPixelScale)
{
    TickDisplay d;
    d.setSize (300, 200);
    Canvas c (2.0f);
    d.updateBackgroundImage (c.g);
    ASSERT_NE (d.backgroundImage, nullptr);
    EXPECT_EQ (d.backgroundImage->getWidth(), 2 * d.getWidth()) << "twice the pixels at scale 2";
    EXPECT_EQ (d.backgroundImage->getHeight(), 2 * d.getHeight());
}

TEST (GraphDisplayCache, ALabelledDisplayDrawsItsTicksAndText)
{
    TickDisplay d;
    d.backgroundColour = juce::Colours::black;
    d.gridColour = juce::Colours::white;
    // Capturing `d` by reference is sound because the hook is stored in `d` and cannot outlive it.
    d.onAxes = [&d] (juce::Graphics& g)
    {
        d.addTimeAxisTicks (g, d.axis);
    };
    const auto snapshot = d.createComponentSnapshot (d.getLocalBounds());
    EXPECT_EQ (d.axesCalls, 1);
    // The tick of 100 ms at pixel 60 runs up 12 pixels from the bottom.
    EXPECT_GT (snapshot.getPixelAt (60, 295).getBrightness(), 0.2f);
    EXPECT_EQ (snapshot.getPixelAt (60, 280), juce::Colours::black);
}

TEST (RoundedRectanglePath, RoundsOnlyTheChosenCorners)
{
    juce::Path p;
    // The flags run top-left, top-right, bottom-left, bottom-right, followed by x, y, width,
    // height and the two corner sizes. The rectangle spans 10 to 110 across and 20 to 70 down.
    hvk::addRoundedRectanglePath (p, true, false, false, true, 10.0f, 20.0f, 100.0f, 50.0f, 8.0f, 8.0f);
    EXPECT_EQ (p.getBounds(), juce::Rectangle<float> (10.0f, 20.0f, 100.0f, 50.0f));
    EXPECT_FALSE (p.contains (10.5f, 20.5f)) << "top-left is rounded";
    EXPECT_TRUE (p.contains (109.5f, 20.5f)) << "top-right is square";
    EXPECT_TRUE (p.contains (10.5f, 69.5f)) << "bottom-left is square";
    EXPECT_FALSE (p.contains (109.5f, 69.5f)) << "bottom-right is rounded";
    // The corner's centre is (18, 28). This point is 5.5 away on both axes, about 7.8 in all and
    // within the radius of 8, whereas (10.5, 20.5) is about 10.6 away and falls outside.
    EXPECT_TRUE (p.contains (12.5f, 22.5f)) << "a quarter-circle corner of 8 covers this point";

    juce::Path big;
    // A corner of 30 on a side of 10 puts curve points beyond the far edge, so the path's bounds
    // outgrow the rectangle. Callers must pass corner sizes that fit.
    hvk::addRoundedRectanglePath (big, true, true, true, true, 0.0f, 0.0f, 10.0f, 10.0f, 30.0f, 30.0f);
    EXPECT_GT (big.getBounds().getWidth(), 10.0f) << "the corner size is not limited to half the rectangle";
}
} // namespace
