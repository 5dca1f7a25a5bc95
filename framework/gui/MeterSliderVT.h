#pragma once

// A slider drawn as a meter with a threshold line on top: the meter shows a
// level, the slider's value (bound to a tree property) is the threshold that
// the user drags along the meter's scale.

#include "framework/gui/Meter.h"
#include "framework/gui/PluginComponent.h"

#include <memory>

namespace hvk
{
class MeterSliderVT : public juce::Slider, public juce::Value::Listener, public PluginComponent
{
public:
    MeterSliderVT();
    ~MeterSliderVT() override;

    void attachToProperty (const juce::ValueTree& tree, const juce::Identifier& property, juce::UndoManager* undoManager);

    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    // The slider's own value hook stays reachable beside the listener's.
    using juce::Slider::valueChanged;
    void valueChanged (juce::Value&) override;

    // The meter's level range, start and end (the threshold's scale).
    float bottom() const { return (float) meter->levelAxis.valueStart; }
    float top() const { return (float) meter->levelAxis.valueEnd; }

    std::unique_ptr<MeterVT> meter;
    bool horizontal = false;
    juce::UndoManager* undoManager = nullptr; // not owned
    juce::ValueTree boundTree;
    juce::Identifier propertyId;
    juce::Value boundValue;
    float meterInset = 0.0f;
    juce::Point<int> dragAnchor;
    double dragPosition = 0.0;
    bool dragArmed = false;
    juce::Time lastWheelTime;
};
} // namespace hvk
