#pragma once

// A two-dimensional display: two axes map values to pixels; the background,
// grid lines, ticks and axis labels are collected by the subclass's axes hook
// and drawn, optionally through an image cached at the screen's resolution.

#include "framework/gui/DisplayAxis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace hvk
{
class GraphDisplay : public juce::Component
{
public:
    struct AxisLine
    {
        juce::Rectangle<float> area;
        juce::Colour colour;
    };

    struct AxisLabel
    {
        juce::Rectangle<float> area;
        juce::String text;
        juce::Justification justification { juce::Justification::left };
        juce::Colour colour;
    };

    GraphDisplay();
    ~GraphDisplay() override;

    // The axes have changed under the mouse guides.
    virtual void mouseGuideMoved() {}
    // Scrolls the visible range during a drag near an edge; true when it scrolled.
    virtual bool autoScroll (int x, int y, int edgeDistance, int maxSpeed);
    virtual void paintBackground (juce::Graphics& g);
    // Rounds a value position (or a value offset) to the subclass's grid.
    virtual juce::Point<double> snapPosition (const juce::Point<double>& value);
    // Collects the ticks and labels; g is the screen's context (for its pixel scale).
    virtual void paintAxes (juce::Graphics& g);

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    void updateBackgroundImage (juce::Graphics& g);
    void drawBackgroundAndAxes (juce::Graphics& g);

    // Kinds 0, 1, 8 to 10, 12 and 13 are horizontal lines (ticks of a vertical
    // axis); kinds 2 to 7 and 11 vertical ones.
    void addAxisTick (juce::Graphics& g, const DisplayAxis& axis, const juce::String& label, const float& tickLength,
                      const int& kind, float value, const juce::Colour& colour);
    void addTimeAxisTicks (juce::Graphics& g, const DisplayAxis& axis);
    void addScaledAxisTicks (juce::Graphics& g, const DisplayAxis& axis, bool inlineLabels, float subdivisions, float unit);
    void addAxisLine (const AxisLine& line) { lines.push_back (line); }
    void addAxisLabel (const AxisLabel& label) { labels.push_back (label); }

    void clipToRoundedFrame (juce::Graphics& g);
    static juce::Font makeLabelFont();
    // Where a label's text lies within its area, as its justification puts it.
    static juce::Rectangle<float> labelTextArea (const AxisLabel& label);

    std::vector<AxisLabel> labels;
    std::vector<AxisLine> lines;
    juce::WeakReference<juce::Component> horizontalWheelTarget;
    juce::WeakReference<juce::Component> verticalWheelTarget;
    bool useImageCache = true;
    std::unique_ptr<juce::Image> backgroundImage;
    float labelWidth = 15.0f;
    bool pinGuideX = false, pinGuideY = false;
    float pinnedGuideX = 0.0f, pinnedGuideY = 0.0f;
    float frameCornerRadius = 6.0f;
    bool clipToFrame = false;
    bool roundTopLeft = false, roundTopRight = false, roundBottomLeft = false, roundBottomRight = false;
    bool shadeLeftEdge = false, shadeTopEdge = false, shadeRightEdge = false, shadeBottomEdge = false;
    DisplayAxis* xAxis = nullptr; // not owned
    DisplayAxis* yAxis = nullptr; // not owned
    juce::Rectangle<float> plotArea;
    juce::Colour backgroundColour { juce::Colours::white };
    juce::Colour gridColour { juce::Colours::black };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphDisplay)
};

// A closed rectangle with the chosen corners rounded by one cubic each; the
// corner size is not limited to half the rectangle.
void addRoundedRectanglePath (juce::Path& path, bool curveTopLeft, bool curveTopRight, bool curveBottomLeft,
                              bool curveBottomRight, float x, float y, float w, float h, float cornerW, float cornerH);
} // namespace hvk
