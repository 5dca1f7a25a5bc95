#pragma once

// Level meters: a bar from a floor to the current level, a held peak that
// stays for a moment and then falls back, and a scale with a caption. The
// grid, ticks and labels live in the graph display's cached background.

#include "framework/gui/DisplayAxis.h"
#include "framework/gui/GraphDisplay.h"

#include <functional>
#include <vector>

namespace hvk
{
class Meter : public GraphDisplay, public juce::SettableTooltipClient
{
public:
    struct ScaleLabel
    {
        float value;
        juce::String text;
        float tickLength;
    };

    Meter();

    void paint (juce::Graphics&) override;
    void resized() override;
    void paintAxes (juce::Graphics&) override;

    void setLevel (float level);
    // Lets the held peak fall; called from the editor's timer.
    void updatePeakHold();
    // The pixel of a level along the meter.
    float levelToPixel (float value) const { return levelAxis.toPixel (value); }

    static double nowSeconds();

    DisplayAxisLinear levelAxis;
    std::vector<ScaleLabel> scaleLabels;
    bool horizontal = false;
    float topValue = 0.0f;
    float bottomValue = -60.0f;
    float fallRate = 120.0f;
    float floorValue = -60.0f;
    float holdTime = 0.5f;
    float level = -60.0f;
    double peakTime = -1.0;
    float peakStart = 0.0f;
    float heldPeak = 0.0f;
    juce::Colour meterColour { 0xffff0000 };
    juce::String caption;
    // The monotonic clock in seconds, replaceable for tests.
    std::function<double()> clock { &Meter::nowSeconds };
};

// A meter with a value holder of its own.
class MeterVT : public Meter, public juce::Value::Listener
{
public:
    MeterVT();
    ~MeterVT() override;

    void valueChanged (juce::Value&) override;

    juce::Value levelValue;
};
} // namespace hvk
