/*
 * Splits a draggable number into two layers. DragLabel owns the gestures and the two labels and
 * works on a slider value from 0 to 1; DragLabelVT listens to that slider and to one tree property
 * and converts between them with a ParameterRange. It overrides the methods where the bound value
 * matters and passes ordinary presses on to DragLabel.
 */
#pragma once

// A compact numeric control: a line of text (value and unit) that the user
// changes by dragging over it, by the wheel, or by typing into the pop-up
// value editor; and its binding to one tree property through a range.

#include "framework/core/ParameterRange.h"
#include "framework/gui/ControlHelpers.h"
#include "framework/gui/PluginComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace hvk
{
class DragLabel : public juce::Slider, public juce::Label::Listener
{
public:
    explicit DragLabel (const juce::String& name);
    ~DragLabel() override;

    void resized() override;
    // The child labels draw everything visible, so the slider's own painting is suppressed.
    void paint (juce::Graphics&) override {}
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    double snapValue (double attemptedValue, juce::Slider::DragMode) override;
    void labelTextChanged (juce::Label*) override {}

    void setBold (bool bold);

    // First is the position from 0 to 1 that snapValue compares, second the tick's level.
    std::vector<std::pair<float, float>> snapPoints;
    juce::String titleText, unitText, valueText;
    juce::Label nameLabel, valueLabel;
    int nameWidth = 0;
    // Unsnapped sum of the drag so far, starting from the slider's value at the press.
    float dragPosition = 0.0f;
    juce::Point<int> dragAnchor;
    bool dragging = false;
    juce::Time lastWheelTime;
};

class DragLabelVT : public DragLabel, public juce::Slider::Listener, public PluginComponent
{
public:
    explicit DragLabelVT (const juce::String& name);
    ~DragLabelVT() override;

    // The range and the undo manager are kept as plain pointers for later callbacks, so both must
    // outlive the binding.
    void attachWithParamRange (const juce::ValueTree& tree, const juce::Identifier& property, const ParameterRange* range,
                               const juce::String& nameText, juce::UndoManager* undoManager, int nameWidth,
                               const juce::String& titleText);
    juce::String formatValue (float value) const;
    void setValueAndText (bool notify, float value);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void labelTextChanged (juce::Label*) override;
    void sliderValueChanged (juce::Slider*) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    bool hasDefault = false;
    // In the range's own units, not on the 0..1 scale.
    double defaultValue = 0.0;
    juce::ValueTree boundTree;
    juce::Identifier propertyId;
    const ParameterRange* range = nullptr;    // not owned
    juce::UndoManager* undoManager = nullptr; // not owned
};
} // namespace hvk
