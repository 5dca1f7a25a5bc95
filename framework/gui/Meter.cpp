/*
 * Keeps a level and a held peak in value units and turns them into pixels only when painting,
 * through an axis that resized() sets up. setLevel() clamps to that axis, so layout has to come
 * first; it also restarts the peak, which updatePeakHold() then lowers from its stored start and
 * time. A listener subclass feeds setLevel() from a bound value.
 */
#include "framework/gui/Meter.h"

#include <cmath>

namespace hvk
{
double Meter::nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

Meter::Meter() = default;

void Meter::resized()
{
    if (getHeight() <= 0)
        return;

    // The values go to the axis in ascending order, so a meter whose bottomValue is the larger
    // swaps the pixels instead: bottom 0, top -24 and height 100 put -24 at pixel 0 and 0 at pixel
    // 100.
    const double start = juce::jmin (bottomValue, topValue);
    double end = juce::jmax (bottomValue, topValue);

    if (end == start)
        end = start + 0.01;

    const float bottomPixel = horizontal ? 0.0f : (float) getHeight();
    const float topPixel = horizontal ? (float) getWidth() : 0.0f;
    const bool bottomFirst = bottomValue <= topValue;
    levelAxis.set (start, end, bottomFirst ? bottomPixel : topPixel, bottomFirst ? topPixel : bottomPixel);
}

void Meter::setLevel (float x)
{
    const auto v = (float) juce::jlimit (levelAxis.valueStart, levelAxis.valueEnd, (double) x);

    if (v != level)
    {
        level = v;
        repaint();
    }

    // Distance from the floor decides, so a meter that grows downwards from its floor holds peaks
    // too.
    if (std::abs (v - floorValue) > std::abs (heldPeak - floorValue))
    {
        heldPeak = peakStart = v;
        peakTime = clock();
        repaint();
    }
}

void Meter::updatePeakHold()
{
    const double elapsed = clock() - peakTime;

    if (! (elapsed > holdTime))
        return;

    // Worked out from peakStart, not from the last heldPeak, so the timer rate does not change the
    // fall. With the defaults, a peak of -10 stands at -40 after 0.75 s: 0.25 s of falling at 120
    // per second costs 30.
    const auto d = (float) ((elapsed - holdTime) * fallRate);
    const float value = peakStart > floorValue ? juce::jmax (floorValue, peakStart - d) : juce::jmin (floorValue, peakStart + d);

    if (value != heldPeak)
    {
        heldPeak = value;
        repaint();
    }
}

void Meter::paint (juce::Graphics& g)
{
    clipToRoundedFrame (g);
    updateBackgroundImage (g);

    const float from = levelToPixel (floorValue), to = levelToPixel (level);
    const float lo = juce::jmin (from, to), hi = juce::jmax (from, to);
    g.setColour (meterColour.withAlpha ((juce::uint8) 0x99));

    if (horizontal)
        g.fillRect (juce::Rectangle<float> (lo, 0.0f, hi - lo, (float) getHeight()));
    else
        g.fillRect (juce::Rectangle<float> (0.0f, lo, (float) getWidth(), hi - lo));

    const float peak = levelToPixel (heldPeak);
    g.setColour (meterColour);

    if (horizontal)
        g.drawLine (peak, 0.0f, peak, (float) getHeight(), 1.7f);
    else
        g.drawLine (0.0f, peak, (float) getWidth(), peak, 1.7f);
}

void Meter::paintAxes (juce::Graphics& g)
{
    for (const auto& label : scaleLabels)
        addAxisTick (g, levelAxis, label.text, label.tickLength, horizontal ? 11 : 13, label.value, gridColour);

    if (caption.isEmpty())
        return;

    const float w = (float) getWidth(), h = (float) getHeight();

    if (horizontal)
        addAxisLabel ({ { w - juce::jmin (w, 20.0f), 0.0f, juce::jmin (w, 20.0f), juce::jmin (h, 9.0f) }, caption, juce::Justification::right, gridColour });
    else
        addAxisLabel ({ { 0.0f, 0.0f, w, juce::jmin (h, 9.0f) }, caption, juce::Justification::centred, gridColour });
}

//==============================================================================
MeterVT::MeterVT()
{
    levelValue.addListener (this);
}

MeterVT::~MeterVT()
{
    levelValue.removeListener (this);
}

void MeterVT::valueChanged (juce::Value& value)
{
    // JUCE may pass another Value object than the registered one, so the source is compared and
    // not the address.
    if (value.refersToSameSourceAs (levelValue))
        setLevel ((float) (double) value.getValue());
}
} // namespace hvk
