/*
 * Keeps a knob and one tree property in step. A slider change, typed text or a reset writes the
 * property, and the tree's callback then updates the slider and the label. That callback sets both
 * without notification, so the loop ends there. Nothing is written or read back until
 * attachWithParamRange has supplied a range. hvKnob2 changes only layout and drawing, fitting the
 * dial to the component's size.
 */
#include "framework/gui/HvKnobVT.h"

#include "framework/gui/ColourIds.h"
#include "framework/gui/FontOptions.h"

#include <cmath>

namespace hvk
{
hvKnobVT::hvKnobVT (const juce::String& name) : hvKnob (name)
{
    addListener (this);
}

hvKnobVT::~hvKnobVT()
{
    removeListener (this);
    boundTree.removeListener (this);
}

void hvKnobVT::attachWithParamRange (const juce::ValueTree& tree, const juce::Identifier& property, const ParameterRange* r,
                                     juce::UndoManager* um)
{
    range = r;
    // The old tree must be released before boundTree is replaced, because afterwards there is no
    // handle left to remove the listener from.
    boundTree.removeListener (this);
    boundTree = tree;
    propertyId = property;
    undoManager = um;

    // Without a range the knob stays unbound: the tree is stored but not listened to, and the
    // handlers that need a range return early.
    if (range == nullptr)
        return;

    unitText = range->getUnit (0.0f);
    repaint();
    // Adding a listener does not report the present value, so the callback is run by hand. It
    // compares its arguments with boundTree and propertyId and needs range, so all three must be
    // set by now.
    valueTreePropertyChanged (boundTree, propertyId);
    titleText = getName().trimCharactersAtEnd (":");
    repaint();

    // The value arc then grows from the range's zero instead of its lower end. In a linear range
    // of -12 to 12 that is position 0.5.
    if (rangeSpansZero (*range))
        arcOrigin = range->convertTo0to1 (0.0f);

    ticks = normalisedTicks (*range);
    defaultValue = clampedDefault (*range);
    hasDefault = true;
    boundTree.addListener (this);
    repaint();
}

void hvKnobVT::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A tree listener also hears about other properties and about child trees, so anything but the
    // bound property is dropped.
    if (tree != boundTree || property != propertyId || range == nullptr)
        return;

    const auto v = (float) tree.getProperty (property);

    if (range->hasValueDependentUnit())
    {
        unitText = range->getUnit (v);
        repaint();
    }

    const float p = range->convertTo0to1 (v);

    // A value the slider has just written comes back through two conversions. The tolerance stops
    // their rounding from nudging the slider: 0.50003 against 0.5 leaves it alone. The label is
    // refreshed either way.
    if (std::abs (getValue() - p) > 1e-4)
        setValue (p, juce::dontSendNotification);

    valueText = range->valueToText (v);
    valueLabel.setText (valueText, juce::dontSendNotification);
}

void hvKnobVT::sliderValueChanged (juce::Slider* slider)
{
    if (slider != this || range == nullptr || ! boundTree.isValid())
        return;

    // The tree calls valueTreePropertyChanged during this call if the property changes, and that
    // is what updates the label.
    boundTree.setProperty (propertyId, (double) range->convertFrom0to1 ((float) getValue()), undoManager);
}

void hvKnobVT::sliderDragStarted (juce::Slider*)
{
    if (dragListener != nullptr)
        dragListener->dragStarted();
}

void hvKnobVT::sliderDragEnded (juce::Slider*)
{
    if (dragListener != nullptr)
        dragListener->dragEnded();
}

void hvKnobVT::labelTextChanged (juce::Label* label)
{
    if (label != &valueLabel || range == nullptr)
        return;

    const float v = range->limitValue (range->textToValue (label->getText()));

    if (boundTree.isValid())
        boundTree.setProperty (propertyId, (double) v, undoManager);

    // Setting a property to the value it already has triggers no callback, so the label is
    // rewritten here. If the maximum is 10 and already set, typing 50 is limited to 10, and
    // without this line the label would go on showing 50.
    valueLabel.setText (range->valueToText (v), juce::dontSendNotification);
}

void hvKnobVT::mouseDown (const juce::MouseEvent& e)
{
    if (isResetGesture (e))
    {
        if (hasDefault && boundTree.isValid() && range != nullptr)
            boundTree.setProperty (propertyId, (double) range->limitValue ((float) defaultValue), undoManager);

        // Returning before hvKnob::mouseDown leaves dragging false, so moving the mouse after a
        // reset does not change the value.
        return;
    }

    hvKnob::mouseDown (e);
}

void hvKnobVT::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! isEnabled() || range == nullptr)
        return;

    const auto v = (float) boundTree.getProperty (propertyId);
    // Unlike the base class, this takes the text from the stored value, not from the label, and
    // opens the editor over the label instead of the whole control.
    openPopupEditor (titleText + " " + range->getUnit (0.0f), popupValueText (*range, v), valueLabel, this);
    setHover (false); // as after the mouse left
}

//==============================================================================
void hvKnob2::resized()
{
    hvKnob::resized();
    // This matches dialUnitArea, which is empty up to a smaller side of 30, so the value and the
    // unit text disappear at the same size.
    valueLabel.setVisible (juce::jmin (getWidth(), getHeight()) >= 31);
}

void hvKnob2::paint (juce::Graphics& g)
{
    const bool enabled = isEnabled();
    const juce::Colour text = findSchemeColour (this, colourid::textmain, {});
    valueLabel.setColour (juce::Label::textColourId, text);

    const float s = (float) juce::jmin (getWidth(), getHeight());
    const float h = s - 6.0f;
    const juce::Point<float> centre ((float) getWidth() / 2.0f, h / 2.0f);
    // The 7 units leave room for half a handle on each side. A smaller side of 46 gives h 40, r
    // 16.5 and centre y 20, so the hovered handle just touches the top edge. At 13 or less r is
    // not positive, and the ring and handle are left out.
    const float r = (h - 7.0f) / 2.0f;
    const float valueAngle = angleForPosition (getValue());
    const float originAngle = angleForPosition (arcOrigin);
    const juce::Colour rail = findSchemeColour (this, colourid::widgetrail, colourid::backgroundbottom);

    if (r > 0.0f)
    {
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, r, r, 0.0f, -knobHalfSweep, knobHalfSweep, true);
        g.setColour (rail);
        g.strokePath (arc, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        for (const auto& t : ticks)
            if (t.level <= 1 && t.position >= 0.0f && t.position <= 1.0f)
                drawRadialLine (g, centre, t.position * knobSweep - knobHalfSweep, r - 1.0f, r + (t.level == 0 ? 3.6f : 3.0f),
                                t.level == 0 ? 1.25f : 0.75f);

        juce::Path value;
        value.addCentredArc (centre.x, centre.y, r, r, 0.0f, juce::jmin (originAngle, valueAngle), juce::jmax (originAngle, valueAngle), true);
        g.setColour (findSchemeColour (this, enabled ? colourid::selectionmain : colourid::selectiondisabled, {}));
        g.strokePath (value, juce::PathStrokeType (2.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
    }

    if (const auto square = dialUnitArea (0.0f); ! square.isEmpty())
    {
        g.setColour (text.withAlpha ((juce::uint8) (enabled ? 255 : 128)));
        g.setFont (makeSmallFont());
        g.drawText (unitText, square, juce::Justification::centred, false);
    }

    if (enabled && r > 0.0f)
    {
        const float d = hover ? 7.0f : 6.0f;
        g.setColour (findSchemeColour (this, colourid::handle, {}));
        g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (pointOnCircle (centre, r, valueAngle)));
    }
}
} // namespace hvk
