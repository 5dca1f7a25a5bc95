/*
 * Turns drags, wheel turns and typed text into a new value, shown as text beside a name. DragLabel
 * moves the slider's value on a 0..1 scale; its change message reaches sliderValueChanged in
 * DragLabelVT, which converts it through the range and writes the tree property. The tree's own
 * notification then comes back to valueTreePropertyChanged, which updates slider and text without
 * a further message. Typed text enters through labelTextChanged. The binding does nothing until
 * attachWithParamRange has supplied a range.
 */
#include "framework/gui/DragLabel.h"
#include "framework/gui/SliderWheelStep.h"

#include "framework/gui/FontOptions.h"
#include "framework/gui/PopupValueEditor.h"

#include <cmath>

namespace hvk
{
DragLabel::DragLabel (const juce::String& name) : juce::Slider (name)
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    // An interval of 0 keeps the slider continuous between its ends.
    setRange (0.0, 1.0, 0.0);

    for (auto* label : { &nameLabel, &valueLabel })
    {
        label->setFont (makeSmallFont());
        label->setEditable (false, false, false);
        // The labels cover the slider, so they let clicks through to it.
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
        label->addMouseListener (this, false);
    }

    nameLabel.setJustificationType (juce::Justification::centredRight);
    nameLabel.setBorderSize (juce::BorderSize<int> (0, 0, 0, 3));
    valueLabel.setJustificationType (juce::Justification::centredLeft);
    valueLabel.setBorderSize (juce::BorderSize<int> (0));
    valueLabel.addListener (this);
    valueLabel.setText ("1234", juce::dontSendNotification);
}

DragLabel::~DragLabel()
{
    valueLabel.removeListener (this);
    nameLabel.removeMouseListener (this);
    valueLabel.removeMouseListener (this);
}

void DragLabel::resized()
{
    // The name takes at most the whole width: 130 wanted in a control 100 wide gives 100 and
    // leaves the value 0.
    const int w = juce::jlimit (0, getWidth(), nameWidth);
    nameLabel.setBounds (0, 0, w, getHeight());
    valueLabel.setBounds (w, 0, getWidth() - w, getHeight());
}

void DragLabel::setBold (bool bold)
{
    juce::Font font = valueLabel.getFont();

    if (font.isBold() != bold)
    {
        font.setBold (bold);
        valueLabel.setFont (font);
        valueLabel.repaint();
    }
}

void DragLabel::mouseEnter (const juce::MouseEvent&)
{
    if (isEnabled())
        setBold (true);
}

void DragLabel::mouseExit (const juce::MouseEvent&)
{
    setBold (false);
}

void DragLabel::mouseDown (const juce::MouseEvent& e)
{
    if (onDragStart)
        onDragStart();

    // Events may be relative to a label, so positions are converted to this component's
    // coordinates here and in mouseDrag.
    dragAnchor = e.getEventRelativeTo (this).getPosition();
    dragging = true;
    dragPosition = (float) getValue();
}

void DragLabel::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || ! dragging)
        return;

    const auto pos = e.getEventRelativeTo (this).getPosition();
    const int dx = pos.x - dragAnchor.x, dy = pos.y - dragAnchor.y;
    dragAnchor = pos;

    // Equal movement right and down cancels out, as right and up both increase the value.
    if (dx - dy == 0)
        return;

    // One pixel is 0.004, so 250 pixels cross the full range; with the fine modifier it takes
    // 2500.
    float step = (float) (dx - dy) * 0.004f;
    const bool fine = isFineModifier (e.mods);

    if (fine)
        step *= 0.1f;

    // The unsnapped position is accumulated apart from the slider's value. With snap points 0 and
    // 0.5 a slow drag from 0 shows 0 until the sum passes 0.25; adding to the snapped value
    // instead would never leave 0.
    dragPosition += step;
    setValue (snapValue (dragPosition, fine ? juce::Slider::velocityDrag : juce::Slider::absoluteDrag), juce::sendNotification);
}

void DragLabel::mouseUp (const juce::MouseEvent&)
{
    if (onDragEnd)
        onDragEnd();

    dragging = false;
}

double DragLabel::snapValue (double value, juce::Slider::DragMode)
{
    if (! isShiftHeld() || snapPoints.empty())
        return value;

    double best = value, distance = 1e10;

    for (const auto& p : snapPoints)
        if (std::abs (p.first - value) < distance)
        {
            distance = std::abs (p.first - value);
            best = p.first;
        }

    return best;
}

void DragLabel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled())
        return;

    // A wheel event delivered twice carries the same time and steps the value once.
    if (e.eventTime == lastWheelTime)
        return;

    lastWheelTime = e.eventTime;

    if (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) || e.mods.isAnyMouseButtonDown())
        return;

    applyWheelStep (*this, wheel.deltaY, wheel.isReversed, e.mods.isCtrlDown());
}

void DragLabel::mouseDoubleClick (const juce::MouseEvent&)
{
    auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>();

    if (! isEnabled() || editor == nullptr)
        return;

    const juce::String text = valueLabel.getText().dropLastCharacters (unitText.length() + 1);
    PopupValueEditor::show (titleText + " " + unitText, text, editor->getLocalArea (this, valueLabel.getBounds()), *editor, this,
                            &valueLabel);
    setBold (false);
}

//==============================================================================
DragLabelVT::DragLabelVT (const juce::String& name) : DragLabel (name)
{
    addListener (this);
}

DragLabelVT::~DragLabelVT()
{
    removeListener (this);
    boundTree.removeListener (this);
}

void DragLabelVT::attachWithParamRange (const juce::ValueTree& tree, const juce::Identifier& property, const ParameterRange* r,
                                        const juce::String& nameText, juce::UndoManager* um, int width, const juce::String& title)
{
    // The old tree is left before boundTree is replaced; the new one is joined at the end, after
    // the first values are in place.
    boundTree.removeListener (this);
    boundTree = tree;
    propertyId = property;
    undoManager = um;
    range = r;

    if (range == nullptr)
        return;

    unitText = range->getUnit (0.0f);
    nameWidth = width;
    resized();
    titleText = title.isNotEmpty() ? title : nameText;
    nameLabel.setText (nameText, juce::dontSendNotification);

    if (boundTree.isValid())
    {
        valueTreePropertyChanged (boundTree, propertyId);
    }
    else
    {
        valueText = " - ";
        valueLabel.setText (valueText, juce::dontSendNotification);
    }

    snapPoints.clear();

    // Ticks are stored on the slider's 0..1 scale, so snapValue can compare them with the drag
    // position.
    for (const auto& t : normalisedTicks (*range))
        snapPoints.emplace_back (t.position, (float) t.level);

    hasDefault = true;
    defaultValue = clampedDefault (*range);
    boundTree.addListener (this);
    repaint();
}

juce::String DragLabelVT::formatValue (float v) const
{
    juce::String text = range != nullptr ? range->valueToText (v) : juce::String (v);

    // The unit follows a thin space, one character long, except after the text "off".
    if (text != "off" && unitText.isNotEmpty())
        text << juce::String::charToString ((juce::juce_wchar) 0x2009) << unitText;

    return text;
}

void DragLabelVT::setValueAndText (bool notify, float v)
{
    if (range != nullptr)
        setValue (range->convertTo0to1 (v), notify ? juce::sendNotificationAsync : juce::dontSendNotification);

    valueText = formatValue (v);
    valueLabel.setText (valueText, juce::dontSendNotification);
}

void DragLabelVT::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != boundTree || property != propertyId || range == nullptr)
        return;

    const auto v = (float) (double) tree.getProperty (property);

    // The unit can change with the value, so it is renewed before formatValue appends it.
    if (range->hasValueDependentUnit())
        unitText = range->getUnit (v);

    // Silent, or sliderValueChanged would write the value back to the tree.
    setValue (range->convertTo0to1 (v), juce::dontSendNotification);

    if (boundTree.isValid())
    {
        valueText = formatValue (v);
        valueLabel.setText (valueText, juce::dontSendNotification);
    }
}

void DragLabelVT::mouseDown (const juce::MouseEvent& e)
{
    if (isResetGesture (e))
    {
        if (hasDefault && boundTree.isValid() && range != nullptr)
            boundTree.setProperty (propertyId, (double) range->limitValue ((float) defaultValue), undoManager);

        // Leaving before DragLabel::mouseDown keeps dragging false, so movement after a reset
        // gesture changes nothing.
        return;
    }

    DragLabel::mouseDown (e);
}

void DragLabelVT::mouseDoubleClick (const juce::MouseEvent&)
{
    auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>();

    if (! isEnabled() || range == nullptr || editor == nullptr)
        return;

    // Taken from the tree, since the label's text may be rounded.
    const auto v = (float) boundTree.getProperty (propertyId);
    PopupValueEditor::show (titleText + " " + range->getUnit (0.0f), popupValueText (*range, v),
                            editor->getLocalArea (this, valueLabel.getBounds()), *editor, this, &valueLabel);
    setBold (false);
}

void DragLabelVT::labelTextChanged (juce::Label* label)
{
    if (label != &valueLabel || range == nullptr)
        return;

    const float v = range->limitValue (range->textToValue (label->getText()));
    valueLabel.setText (range->valueToText (v), juce::dontSendNotification);

    if (boundTree.isValid())
    {
        // The text is set here as well because setProperty sends nothing for an unchanged value:
        // with 100 stored as the upper end, typing 120 is limited to 100, and the label would
        // otherwise be left without its unit.
        valueText = formatValue (v);
        valueLabel.setText (valueText, juce::dontSendNotification);
        boundTree.setProperty (propertyId, (double) v, undoManager);
    }
    else
    {
        setValueAndText (true, v);
    }
}

void DragLabelVT::sliderValueChanged (juce::Slider* slider)
{
    if (slider != this || range == nullptr)
        return;

    const float v = range->convertFrom0to1 ((float) getValue());

    // Without a bound property the value is shown and goes no further; no notification is asked
    // for, which keeps setValue from calling back here.
    if (propertyId.isNull())
        setValueAndText (false, v);
    else if (boundTree.isValid())
        boundTree.setProperty (propertyId, (double) v, undoManager);
}
} // namespace hvk
