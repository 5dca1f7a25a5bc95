/*
 * Sets up the slider and label that the knob and the linear slider build on, and holds their
 * shared drag flag, ticks and last wheel time. Derived classes set dragging on a press, and
 * mouseUp here clears it. They pass new values through snapValue before setting them.
 */
#include "framework/gui/HvSliderBase.h"

#include "framework/gui/FontOptions.h"
#include "framework/gui/PopupValueEditor.h"

namespace hvk
{
hvSliderBase::hvSliderBase (const juce::String& name, bool valueLabelShown) : juce::Slider (name)
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 80, 20);
    setRange (0.0, 1.0, 0.0);

    valueLabel.setFont (makeSmallFont());
    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setBorderSize (juce::BorderSize<int> (0));
    // Clicks on the label pass through to the slider, so a drag can start there.
    valueLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (valueLabel);
    valueLabel.setVisible (valueLabelShown);
}

double hvSliderBase::snapValue (double value, juce::Slider::DragMode)
{
    if (isShiftHeld() && ! ticks.empty())
        return nearestTick (ticks, (float) value);

    return value;
}

void hvSliderBase::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void hvSliderBase::mouseDoubleClick (const juce::MouseEvent&)
{
    if (isEnabled())
        openPopupEditor (popupTitle(), valueLabel.getText(), *this, nullptr);
}

juce::String hvSliderBase::popupTitle() const { return getName() + " " + unitText; }

void hvSliderBase::placeValueLabel()
{
    // A width of 60 puts the label at x 11. Below a height of 14 it stays at y 0.
    valueLabel.setBounds ((getWidth() - 38) / 2, juce::jmax (0, getHeight() - 14), 38, 14);
}

bool hvSliderBase::takeWheelEvent (const juce::MouseEvent& e)
{
    if (e.eventTime == lastWheelTime)
        return false;

    lastWheelTime = e.eventTime;
    return true;
}

void hvSliderBase::openPopupEditor (const juce::String& title, const juce::String& text, const juce::Component& areaOf,
                                    juce::Label::Listener* listener)
{
    auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>();

    if (editor == nullptr)
        return;

    // getBounds is relative to the parent, so the conversion has to start from the parent and not
    // from the component itself.
    const auto area = editor->getLocalArea (areaOf.getParentComponent(), areaOf.getBounds());
    PopupValueEditor::show (title, text, area, *editor, listener, &valueLabel);
}
} // namespace hvk
