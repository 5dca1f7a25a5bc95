#pragma once

// A knob bound to one numeric tree property through a parameter range and an
// undo manager. The tree holds the value in the range's units; the slider
// holds its normalised position.

#include "framework/gui/HvKnob.h"
#include "framework/gui/PluginComponent.h"

namespace hvk
{
class hvKnobVT : public hvKnob, public juce::Slider::Listener, public PluginComponent
{
public:
    struct DragListener
    {
        virtual ~DragListener() = default;
        virtual void dragStarted() = 0;
        virtual void dragEnded() = 0;
    };

    explicit hvKnobVT (const juce::String& name);
    ~hvKnobVT() override;

    void attachWithParamRange (const juce::ValueTree& tree, const juce::Identifier& property, const ParameterRange* range,
                               juce::UndoManager* undoManager);

    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void sliderValueChanged (juce::Slider*) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void labelTextChanged (juce::Label*) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    juce::UndoManager* undoManager = nullptr; // not owned
    double defaultValue = 0.0;
    bool hasDefault = false;
    juce::ValueTree boundTree;
    juce::Identifier propertyId;
    const ParameterRange* range = nullptr; // not owned
    DragListener* dragListener = nullptr;  // not owned
};

// The scalable look of the bound knob, as the product editor builds it.
class hvKnob2 : public hvKnobVT
{
public:
    using hvKnobVT::hvKnobVT;

    void paint (juce::Graphics&) override;
    void resized() override;
};
} // namespace hvk
