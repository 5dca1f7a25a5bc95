/*
 * Checks how a meter maps levels to pixels, limits them to its scale and lets a held peak fall,
 * and how a slider built around a meter edits a property on the same scale. The meter reads the
 * time through a replaceable clock, which the fixture points at its own variable, so peak timing
 * is tested without waiting. Changes that travel through a value holder or the tree need the
 * message queue pumped before the result is read.
 */
#include "GuiTestSupport.h"

#include "framework/gui/Meter.h"
#include "framework/gui/MeterSliderVT.h"

namespace
{
using hvktest::mouseAt;

class MeterTest : public hvktest::GuiTest
{
protected:
    // The level starts at the floor, so a test begins with an empty bar. The clock captures the
    // fixture, which therefore has to outlive the meter; the meters here are locals of the test
    // bodies.
    void configure (hvk::Meter& m, float bottom, float top, float floor)
    {
        m.bottomValue = bottom;
        m.topValue = top;
        m.floorValue = floor;
        m.level = floor;
        m.clock = [this]
        {
            return now;
        };
    }

    // Time in seconds as the meter sees it. It moves only when a test adds to it.
    double now = 10.0;
};

TEST_F (MeterTest, VerticalBarRunsFromTheFloorUp)
{
    hvk::Meter m;
    configure (m, -60.0f, 0.0f, -60.0f);
    m.setSize (20, 100);
    // Pixel y grows downwards, so the bottom of the scale maps to the full height. -30 is halfway
    // along 60 units, hence 50 of 100 pixels.
    EXPECT_FLOAT_EQ (m.levelToPixel (-60.0f), 100.0f);
    EXPECT_FLOAT_EQ (m.levelToPixel (-30.0f), 50.0f);
    EXPECT_FLOAT_EQ (m.levelToPixel (0.0f), 0.0f);

    m.setLevel (-30.0f);
    const juce::Image image = m.createComponentSnapshot (m.getLocalBounds());
    // At -30 the bar fills y from 50 to 100, so 75 is inside it and 25 above it. The colours are
    // checked loosely, as ranges.
    EXPECT_GE (image.getPixelAt (10, 75).getRed(), 250);
    EXPECT_LT (image.getPixelAt (10, 75).getGreen(), 200); // inside the bar
    EXPECT_EQ (image.getPixelAt (10, 25).getGreen(), 255); // above it: background
}

TEST_F (MeterTest, LevelsAreLimitedToTheScale)
{
    hvk::Meter m;
    configure (m, -60.0f, 10.0f, -60.0f);
    m.horizontal = true;
    m.setSize (200, 10);
    m.setLevel (-1000.0f);
    EXPECT_EQ (m.level, -60.0f);
    m.setLevel (1000.0f);
    EXPECT_EQ (m.level, 10.0f);
    // A horizontal meter counts from the left, so the top of the scale is at the full width, not
    // at 0.
    EXPECT_FLOAT_EQ (m.levelToPixel (10.0f), 200.0f);
}

TEST_F (MeterTest, HeldPeakHoldsThenFallsLinearlyToTheFloor)
{
    hvk::Meter m;
    configure (m, -60.0f, 0.0f, -60.0f);
    m.fallRate = 60.0f;
    m.setSize (20, 100);
    m.updatePeakHold(); // the first update rests the peak on the floor
    EXPECT_EQ (m.heldPeak, -60.0f);

    m.setLevel (-6.0f);
    // The lower level moves the bar but leaves the peak at -6.
    m.setLevel (-40.0f);
    EXPECT_EQ (m.heldPeak, -6.0f);
    now += 0.5;
    m.updatePeakHold();
    EXPECT_EQ (m.heldPeak, -6.0f);
    // The peak holds for half a second and then falls 60 units a second. One second after the peak
    // that is 0.5 x 60 = 30, from -6 to -36.
    now += 0.5;
    m.updatePeakHold();
    EXPECT_NEAR (m.heldPeak, -36.0f, 1e-3f);
    // Another half second would reach -66, so the floor at -60 stops the fall.
    now += 0.5;
    m.updatePeakHold();
    EXPECT_EQ (m.heldPeak, -60.0f);

    // A new higher level lifts the peak at once, without an update call.
    m.setLevel (-3.0f);
    EXPECT_EQ (m.heldPeak, -3.0f);
}

TEST_F (MeterTest, DuckingMeterWorksUpwardsFromAZeroFloor)
{
    hvk::Meter m;
    configure (m, 0.0f, 40.0f, 0.0f);
    m.horizontal = true;
    m.fallRate = 60.0f;
    m.setSize (100, 10);
    m.setLevel (12.0f);
    m.setLevel (24.0f);
    EXPECT_EQ (m.heldPeak, 24.0f);
    // 0.9 seconds are 0.5 of hold and 0.4 of fall: 0.4 x 60 = 24, which takes the peak from 24
    // just down to the zero floor.
    now += 0.9;
    m.updatePeakHold();
    EXPECT_NEAR (m.heldPeak, 0.0f, 1e-4f);
}

TEST_F (MeterTest, ValueHolderFeedsTheMeter)
{
    hvk::MeterVT m;
    configure (m, -60.0f, 0.0f, -60.0f);
    m.setSize (20, 100);
    m.levelValue.setValue (-12.0);
    // A value holder notifies its listeners asynchronously, so the level changes only once
    // messages have run.
    hvktest::pumpMessages();
    EXPECT_EQ (m.level, -12.0f);
}

TEST_F (MeterTest, ThresholdSliderDragsAlongTheScaleAndFollowsTheTree)
{
    hvktest::TestProcessor processor;
    const juce::Identifier threshold ("inputthreshold");
    processor.params.setProperty (threshold, -30.0, nullptr);

    hvk::MeterSliderVT slider;
    slider.setSliderStyle (juce::Slider::LinearBar);
    slider.horizontal = true;
    slider.meter->horizontal = true;
    slider.meter->bottomValue = -60.0f;
    slider.meter->topValue = 10.0f;
    slider.meterInset = 4.0f;
    slider.setSize (200, 20);
    slider.meter->resized();
    slider.attachToProperty (processor.params, threshold, processor.undoManager.get());
    // The slider's own value is the proportion along the meter's scale: -30 is 30 units above -60
    // on a span of 70.
    EXPECT_NEAR (slider.getValue(), 30.0 / 70.0, 1e-6);
    // The meter runs along the slider, a pixel in from each end, inset by
    // meterInset across it and centred, whichever way the slider lies and
    // however large it is.
    for (const bool horizontal : { true, false })
        for (const auto& size : { juce::Rectangle<int> (200, 20), juce::Rectangle<int> (90, 30) })
        {
            slider.horizontal = horizontal;
            // Width and height are swapped for the vertical case, so the long side always follows
            // the meter's direction.
            slider.setBounds (horizontal ? size : juce::Rectangle<int> (size.getHeight(), size.getWidth()));
            const auto m = slider.meter->getBounds(), all = slider.getLocalBounds();
            EXPECT_TRUE (all.contains (m)) << m.toString();
            const int along = horizontal ? m.getWidth() : m.getHeight(), length = horizontal ? all.getWidth() : all.getHeight();
            const int across = horizontal ? m.getHeight() : m.getWidth(), thickness = horizontal ? all.getHeight() : all.getWidth();
            EXPECT_EQ (along, length - 2);
            EXPECT_EQ (across, thickness - 2 * (int) slider.meterInset);
            EXPECT_EQ (m.getCentre(), all.getCentre());
        }
    // Back to a 200 pixel wide horizontal slider, on which the drag distances below depend.
    slider.horizontal = true;
    slider.setBounds (0, 0, 200, 20);

    const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    slider.mouseDown (mouseAt (slider, { 50, 10 }, down));
    slider.mouseDrag (mouseAt (slider, { 150, 10 }, down));
    slider.mouseUp (mouseAt (slider, { 150, 10 }));
    hvktest::pumpMessages();
    // The drag covers 100 of 200 pixels, half of the 70 unit span, so 35 is added to -30. The
    // distance moved counts, not the position clicked.
    EXPECT_NEAR ((double) processor.params.getProperty (threshold), -30.0 + 35.0, 1e-3);

    slider.mouseDown (mouseAt (slider, { 50, 10 }, down));
    // The 10 pixels to the right would raise the value and the 10 downwards lower it, so they
    // cancel out.
    slider.mouseDrag (mouseAt (slider, { 60, 20 }, down)); // right and down alike: nothing
    hvktest::pumpMessages();
    EXPECT_NEAR ((double) processor.params.getProperty (threshold), 5.0, 1e-3);

    // A mainly vertical wheel over a horizontal slider is ignored.
    slider.mouseWheelMove (mouseAt (slider, {}, {}, 1, juce::Time (9)), hvktest::wheel (0.0f, 0.5f));
    hvktest::pumpMessages();
    EXPECT_NEAR ((double) processor.params.getProperty (threshold), 5.0, 1e-3);

    processor.params.setProperty (threshold, -60.0, nullptr);
    hvktest::pumpMessages();
    // The reverse direction: writing the bottom of the scale to the tree puts the slider at 0.
    EXPECT_NEAR (slider.getValue(), 0.0, 1e-9);
}
} // namespace
