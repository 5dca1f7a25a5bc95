#pragma once

// What the framework's knob and linear slider share: a juce::Slider over 0..1
// that draws itself and takes the mouse itself, with a value label, snapping
// to ticks while Shift is held, each wheel event taken once, and the pop-up
// value editor whose text lands in the value label.

#include "framework/gui/BorderlessPopup.h"
#include "framework/gui/ControlHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace hvk
{
class hvSliderBase : public juce::Slider, public BorderlessPopupListener
{
public:
    hvSliderBase (const juce::String& name, bool valueLabelShown);

    void popupClosed (juce::Component*) override {}
    double snapValue (double attemptedValue, juce::Slider::DragMode) override;
    void mouseUp (const juce::MouseEvent&) override;
    // Opens the pop-up value editor over the control with the value label's text.
    void mouseDoubleClick (const juce::MouseEvent&) override;

    float arcOrigin = 0.0f;
    juce::String unitText;
    juce::String valueText;
    juce::Label valueLabel;
    bool dragging = false;
    juce::Time lastWheelTime;
    std::vector<TickEntry> ticks;

protected:
    // The pop-up value editor's title: the name and the unit.
    virtual juce::String popupTitle() const;
    // The value label, 38 x 14 at the bottom centre.
    void placeValueLabel();
    // False for a wheel event already taken (one event can reach a control by
    // two routes); otherwise remembers it.
    bool takeWheelEvent (const juce::MouseEvent& e);
    // Opens the pop-up value editor over an area of the nearest editor.
    void openPopupEditor (const juce::String& title, const juce::String& text, const juce::Component& areaOf,
                          juce::Label::Listener* listener);
};
} // namespace hvk
