#pragma once

// The framework's rotary control: a slider over 0..1 that draws its own arc
// and handles the mouse itself (250 pixels of drag span the whole range).

#include "framework/gui/HvSliderBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace hvk
{
class hvKnob : public hvSliderBase, public juce::Label::Listener
{
public:
    explicit hvKnob (const juce::String& name);
    ~hvKnob() override;

    void labelTextChanged (juce::Label*) override {}

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    // The angle of a normalised position on the sweep.
    float angleForPosition (double position) const;
    void setHover (bool shouldHover);
    // Where the scalable looks (hvKnob2, EnvKnob) draw the unit text: the
    // dial's square, top pixels below the knob's top; empty when the dial is
    // too small for text.
    juce::Rectangle<int> dialUnitArea (float top) const;

    juce::String titleText;
    float dragValue = 0.0f;
    juce::Point<int> dragAnchor;
    bool hover = false;

protected:
    juce::String popupTitle() const override;
    // The drag step of a mouse move; false when it moved nothing.
    bool dragStep (const juce::MouseEvent& e, float direction, bool cmdIsFine);
    // The wheel step of an event; 0 when it is ignored or moves nothing.
    double wheelDelta (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel, bool cmdIsFine);
};
} // namespace hvk
