#pragma once

// The framework's linear slider: a thin rail with a value bar and a round
// handle; a click jumps to the pointer, a drag follows it 1:1 (1/20 with Ctrl
// or Cmd).

#include "framework/core/DataTree.h"
#include "framework/gui/HvSliderBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace hvk
{
class hvSlider2 : public hvSliderBase
{
public:
    explicit hvSlider2 (const juce::String& name);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    // A mouse coordinate along the axis to a normalised value, and back.
    double positionToValue (float coordinate) const;
    float valueToPosition (double value) const;

    bool vertical = true;
    bool flipped = false;
    float trackLength = 0.0f;
    float trackStart = 0.0f;
    juce::Point<float> lastMousePos;
    juce::Point<float> dragPosition;
    bool wheelEitherAxis = false;
};

class hvSlider2VT : public hvSlider2
{
public:
    using hvSlider2::hvSlider2;

    void attachWithParamRange (const juce::ValueTree& tree, const juce::Identifier& property, const ParameterRange* range,
                               juce::UndoManager* undoManager);
    void mouseDown (const juce::MouseEvent&) override;

    bool hasDefault = false;
    double defaultValue = 0.0;
    DataTree binding { nullptr };
    juce::Identifier propertyId;
    const ParameterRange* range = nullptr; // not owned
};
} // namespace hvk
