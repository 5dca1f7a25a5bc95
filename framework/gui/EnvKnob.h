#pragma once

// A knob that stands for a whole envelope: its position is the envelope's
// mean, a coloured band shows the envelope's minimum and maximum, turning it
// shifts the envelope through its "offset", typing moves the mean.

#include "framework/core/DataTree.h"
#include "framework/gui/HvKnob.h"
#include "framework/gui/PluginComponent.h"
#include "framework/envelope/CSplineEnvelopeController.h"

#include <functional>

namespace hvk
{
class EnvKnob : public hvKnob, public PluginComponent
{
public:
    explicit EnvKnob (const juce::String& shortName);
    ~EnvKnob() override;

    void attachToEnvelopeData (DataTree& envelope, const ParameterRange* range, double maxTimeMs);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void labelTextChanged (juce::Label*) override;

    // Re-reads the envelope's mean and extent (run after every change).
    void updateFromEnvelope();
    float getOffset() const;
    // Writes an offset (limited to -1..1) and sanitises the points.
    void applyOffset (float offset);

    std::function<void()> onTouched;
    juce::Colour envelopeColour;
    const ParameterRange* range = nullptr; // not owned
    float envelopeMin = 0.0f;
    float envelopeMax = 0.0f;
    CSplineEnvelopeController controller;
    float defaultValue = 0.0f;
    float valueAtDown = 0.0f;
    float offsetAtDown = 0.0f;
    bool inverted = false;
};
} // namespace hvk
