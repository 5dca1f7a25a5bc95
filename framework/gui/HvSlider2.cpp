/*
 * Maps the mouse along a straight track to a 0..1 value and draws the rail, ticks, bar and handle
 * from the same mapping. resized sets the track's start and length, on which both conversions
 * depend. A press jumps to the pointer, and later moves shift a separate drag position that can
 * lag behind it. hvSlider2VT ties the value to a tree property: slider changes and typed text
 * write to the tree, and the property callback brings the result back to the handle and the label.
 */
#include "framework/gui/HvSlider2.h"
#include "framework/gui/SliderWheelStep.h"

#include "framework/gui/ColourIds.h"
#include "framework/gui/FontOptions.h"
#include "framework/gui/PluginComponent.h"

#include <cmath>

namespace hvk
{
hvSlider2::hvSlider2 (const juce::String& name) : hvSliderBase (name, false)
{
    setSize (20, 200);
}

double hvSlider2::positionToValue (float c) const
{
    // A track of no length gives q 0 instead of a division by zero.
    const double q = trackLength > 0.0f ? juce::jlimit (0.0, 1.0, (double) ((c - trackStart) / trackLength)) : 0.0;
    // An unflipped vertical slider has 1 at the top, an unflipped horizontal one has 0 at the
    // left. With a height of 200 the track starts at 4 and is 192 long, so y 52 gives q 0.25 and
    // the value 0.75.
    return vertical == flipped ? q : 1.0 - q;
}

float hvSlider2::valueToPosition (double v) const
{
    // The exact inverse of positionToValue within the track: 0.75 on that vertical slider gives q
    // 0.25 and 4 + 48 = 52. The two must be changed together.
    const double q = juce::jlimit (0.0, 1.0, vertical == flipped ? v : 1.0 - v);
    return trackStart + trackLength * (float) q;
}

void hvSlider2::resized()
{
    juce::Slider::resized();
    placeValueLabel();
    trackStart = 4.0f;
    // The 4 units kept free at each end hold half of the handle, which is at most 7 wide. Below a
    // length of 8 the result is negative, which positionToValue treats as no track.
    trackLength = (float) (vertical ? getHeight() : getWidth()) - 8.0f;
}

void hvSlider2::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // The value changes at once, but listeners and onValueChange are called later from the message
    // loop.
    setValue (snapValue (positionToValue (vertical ? p.y : p.x), juce::Slider::absoluteDrag), juce::sendNotificationAsync);
    lastMousePos = p;
    dragPosition = p;
    dragging = true;
}

void hvSlider2::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    // Only the movement since the last event is scaled, so pressing or releasing the fine modifier
    // during a drag causes no jump. In fine mode 20 pixels move dragPosition by 1.
    auto d = e.position - lastMousePos;

    if (isFineModifier (e.mods))
        d *= 0.05f;

    dragPosition += d;
    setValue (snapValue (positionToValue (vertical ? dragPosition.y : dragPosition.x), juce::Slider::absoluteDrag),
              juce::sendNotificationAsync);
    // This stores the real pointer position, not the scaled one, or the next difference would
    // count old movement again.
    lastMousePos = e.position;
}

void hvSlider2::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);

    if (e.mods.isLeftButtonDown())
        juce::Slider::mouseDown (e);
}

void hvSlider2::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);

    if (e.mods.isLeftButtonDown())
        juce::Slider::mouseUp (e);
}

void hvSlider2::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled())
        return;

    if (! takeWheelEvent (e) || e.mods.isAnyMouseButtonDown())
        return;

    const bool mostlyHorizontal = std::abs (wheel.deltaX) > std::abs (wheel.deltaY);
    float w;

    if (wheelEitherAxis)
    {
        w = std::abs (wheel.deltaX) >= std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    }
    else
    {
        // A vertical slider drops mostly horizontal turns and a horizontal slider drops the rest.
        // Equal deltas count as vertical here.
        if (vertical == mostlyHorizontal)
            return;

        w = vertical ? wheel.deltaY : wheel.deltaX;
    }

    applyWheelStep (*this, w, wheel.isReversed, e.mods.isCtrlDown());
}

void hvSlider2::paint (juce::Graphics& g)
{
    const bool enabled = isEnabled();
    valueLabel.setColour (juce::Label::textColourId,
                          findSchemeColour (this, colourid::textmain, {}).withAlpha ((juce::uint8) (enabled ? 255 : 128)));

    const float cross = vertical ? (float) getWidth() / 2.0f : (float) getHeight() / 2.0f;
    // Swaps the coordinates for a vertical slider, so the drawing below is written once in terms
    // of along and across.
    const auto at = [&] (float along, float across)
    {
        return vertical ? juce::Point<float> (across, along) : juce::Point<float> (along, across);
    };

    g.setColour (findSchemeColour (this, colourid::backgroundbottom, {}));
    g.drawLine (juce::Line<float> (at (trackStart, cross), at (trackStart + trackLength, cross)), 1.5f);

    for (const auto& t : ticks)
        if (t.level <= 1 && std::isfinite (t.position) && t.position >= -0.0001f && t.position <= 1.0001f)
        {
            const float pos = valueToPosition (t.position);
            g.drawLine (juce::Line<float> (at (pos, cross - 2.5f), at (pos, cross + 2.5f)), t.level == 0 ? 1.5f : 0.75f);
        }

    const auto handle = at (valueToPosition (getValue()), cross);
    juce::Path bar;
    // The bar starts at the origin, not at the track's end, so it can extend to either side of it.
    bar.startNewSubPath (at (valueToPosition (arcOrigin), cross));
    bar.lineTo (handle);
    g.setColour (findSchemeColour (this, enabled ? colourid::selectionmain : colourid::selectiondisabled, {}));
    g.strokePath (bar, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    if (enabled)
    {
        const float d = isMouseButtonDown() ? 7.0f : 6.0f;
        g.setColour (findSchemeColour (this, colourid::handle, {}));
        g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (handle));
    }
}

//==============================================================================
void hvSlider2VT::attachWithParamRange (const juce::ValueTree& tree, const juce::Identifier& property, const ParameterRange* r,
                                        juce::UndoManager* um)
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 80, 20);
    setRange (0.0, 1.0, 0.0);
    range = r;
    propertyId = property;
    binding.undoManager = um;
    binding.tree = tree;

    // With no range the callbacks below are not installed by this call.
    if (range == nullptr)
        return;

    unitText = range->getUnit (0.0f);
    repaint();

    if (rangeSpansZero (*range))
        arcOrigin = range->convertTo0to1 (0.0f);

    ticks = normalisedTicks (*range);
    hasDefault = true;
    defaultValue = clampedDefault (*range);
    // The slider works in 0..1, so the default, held in the range's units, is converted first.
    setDoubleClickReturnValue (true, range->convertTo0to1 ((float) defaultValue), juce::ModifierKeys::altModifier);

    onValueChange = [this]
    {
        // The tree and range are tested when the value changes, since a later attach may have
        // replaced them.
        if (binding.tree.isValid() && range != nullptr)
            binding.tree.setProperty (propertyId, (double) range->convertFrom0to1 ((float) getValue()), binding.undoManager);
    };

    valueLabel.onTextChange = [this]
    {
        if (range == nullptr)
            return;

        const float v = range->limitValue (range->textToValue (valueLabel.getText()));

        if (binding.tree.isValid())
            binding.tree.setProperty (propertyId, (double) v, binding.undoManager);

        // An unchanged property sends no callback, so the limited value is written to the label
        // here. In a range of 0 to 100 already at 100, a typed 150 would otherwise stay visible.
        valueLabel.setText (range->valueToText (v), juce::dontSendNotification);
    };

    binding.addPropertyCallback (propertyId, [this] (const juce::var& value)
                                 {
                                     const auto v = (float) value;
                                     const float p = range->convertTo0to1 (v);

                                     // Differences up to 1e-4 are conversion rounding from the
                                     // slider's own write and must not move the handle. Larger
                                     // ones, such as from an undo, move it without notification,
                                     // so nothing is written back.
                                     if (std::abs (getValue() - p) > 1e-4)
                                         setValue (p, juce::dontSendNotification);

                                     valueText = range->valueToText (v);
                                     valueLabel.setText (valueText, juce::dontSendNotification);
                                 });

    repaint();
}

void hvSlider2VT::mouseDown (const juce::MouseEvent& e)
{
    if (isResetGesture (e))
    {
        // The default goes to the tree, not to the slider, so it takes the same undoable route as
        // other edits.
        if (hasDefault && binding.tree.isValid() && range != nullptr)
            binding.tree.setProperty (propertyId, (double) range->limitValue ((float) defaultValue), binding.undoManager);

        // Skipping hvSlider2::mouseDown keeps the handle from jumping to the pointer and leaves
        // dragging false.
        return;
    }

    hvSlider2::mouseDown (e);
}
} // namespace hvk
