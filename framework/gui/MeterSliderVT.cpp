/*
 * Maps a 0..1 slider position onto the child meter's axis and keeps it in step with a property.
 * User input goes through setValue() and onValueChange into boundValue. Property changes come back
 * through valueChanged(), which moves the slider without notification so that the two do not chase
 * each other. The scale is read from the meter's axis, so the meter must exist first.
 */
#include "framework/gui/MeterSliderVT.h"
#include "framework/gui/SliderWheelStep.h"

#include "framework/gui/ColourIds.h"

#include <cmath>

namespace hvk
{
MeterSliderVT::MeterSliderVT()
{
    setSliderStyle (juce::Slider::LinearBarVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    setNormalisableRange ({ 0.0, 1.0, 0.0 });
    setOpaque (false);

    meter = std::make_unique<MeterVT>();
    meter->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*meter);
    setBounds (getBounds());

    onValueChange = [this]
    {
        // On a scale of -60 to 0, position 0.25 is written as -45.
        boundValue.setValue ((double) (bottom() + (float) getValue() * (top() - bottom())));
    };
}

MeterSliderVT::~MeterSliderVT()
{
    boundValue.removeListener (this);
}

void MeterSliderVT::attachToProperty (const juce::ValueTree& tree, const juce::Identifier& property, juce::UndoManager* um)
{
    boundTree = tree;
    propertyId = property;
    undoManager = um;
    // Listening stops during referTo(), so the switch itself causes no callback; the explicit
    // valueChanged() below loads the new value. The undo manager is held as a bare pointer and
    // must outlive the binding.
    boundValue.removeListener (this);
    boundValue.referTo (boundTree.getPropertyAsValue (propertyId, undoManager, false));
    boundValue.addListener (this);
    valueChanged (boundValue);
}

void MeterSliderVT::valueChanged (juce::Value&)
{
    const auto t = (float) (double) boundValue.getValue();
    const float span = top() - bottom();
    // The inverse of the mapping in onValueChange; an empty scale gives 0 instead of a division by
    // zero.
    setValue (span != 0.0f ? (t - bottom()) / span : 0.0, juce::dontSendNotification);
    repaint();
}

void MeterSliderVT::resized()
{
    juce::Slider::resized();

    if (meter == nullptr)
        return;

    const int i = (int) meterInset;

    if (horizontal)
        meter->setBounds (1, i, juce::jmax (getWidth(), 2) - 2, juce::jmax (0, getHeight() - 2 * i));
    else
        meter->setBounds (i, 1, juce::jmax (0, getWidth() - 2 * i), juce::jmax (getHeight(), 2) - 2);
}

void MeterSliderVT::paintOverChildren (juce::Graphics& g)
{
    if (! isEnabled())
        return;

    // levelToPixel() counts from the meter's own edge, so the meter's offset inside the slider is
    // added.
    const float pixel = meter->levelToPixel ((float) (double) boundValue.getValue()) + (float) (horizontal ? meter->getX() : meter->getY());
    g.setColour (findSchemeColour (this, colourid::handle, {}));

    if (horizontal)
        g.drawLine (pixel, 0.0f, pixel, (float) getHeight(), 1.5f);
    else
        g.drawLine (0.0f, pixel, (float) getWidth(), pixel, 1.5f);
}

void MeterSliderVT::mouseDown (const juce::MouseEvent& e)
{
    dragAnchor = e.getPosition();
    dragPosition = getValue();
    dragArmed = true;
}

void MeterSliderVT::mouseUp (const juce::MouseEvent&)
{
    dragArmed = false;
}

void MeterSliderVT::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragArmed || ! isEnabled())
        return;

    const auto pos = e.getPosition();
    const int dx = pos.x - dragAnchor.x, dy = pos.y - dragAnchor.y;
    dragAnchor = pos;

    if (dx - dy == 0)
        return;

    const int extent = juce::jmax (1, horizontal ? getWidth() : getHeight());
    // The unsnapped position adds up move by move, so small moves survive snapping and pressing
    // Ctrl midway causes no jump. Right and up both raise it: 20 pixels up at a height of 200 add
    // 0.1, or 0.01 with Ctrl.
    dragPosition += (double) (dx - dy) / extent * (e.mods.isCtrlDown() ? 0.1 : 1.0);
    setValue (snapValue (dragPosition, e.mods.isCtrlDown() ? juce::Slider::velocityDrag : juce::Slider::absoluteDrag),
              juce::sendNotification);
}

void MeterSliderVT::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled())
        return;

    // An event with the time stamp of the last one must not step the value twice.
    if (e.eventTime == lastWheelTime)
        return;

    lastWheelTime = e.eventTime;

    const bool mostlyHorizontal = std::abs (wheel.deltaX) > std::abs (wheel.deltaY);

    if (mostlyHorizontal != horizontal || e.mods.isAnyMouseButtonDown())
        return;

    const double w = horizontal ? -wheel.deltaX : wheel.deltaY;
    applyWheelStep (*this, w, wheel.isReversed, e.mods.isCtrlDown());
}
} // namespace hvk
