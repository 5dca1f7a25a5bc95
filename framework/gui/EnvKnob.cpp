/*
 * Ties a knob to an envelope through the controller, with positions held as normalised 0 to 1
 * values. Gestures do not set the knob directly: drags, wheel and reset write an offset, typed
 * text writes a mean. The controller's onChange then leads to updateFromEnvelope, which reads the
 * statistics back into position, text and coloured band. attachToEnvelopeData has to supply a
 * range first, since updates, typing and reset do nothing without one.
 */
#include "framework/gui/EnvKnob.h"

#include "framework/core/Identifiers.h"
#include "framework/gui/ColourIds.h"
#include "framework/gui/FontOptions.h"

#include <cmath>

namespace hvk
{
EnvKnob::EnvKnob (const juce::String& shortName) : hvKnob (shortName) {}

EnvKnob::~EnvKnob()
{
    // The callback captures this, so it is cleared before the members are torn down.
    controller.onChange = nullptr;
}

void EnvKnob::attachToEnvelopeData (DataTree& envelope, const ParameterRange* r, double maxTimeMs)
{
    range = r;

    // A null range ends here and leaves the controller as it was. A given range is kept by pointer
    // and must outlive its use here.
    if (range == nullptr)
        return;

    defaultValue = (float) clampedDefault (*range);
    unitText = range->getUnit (0.0f);
    repaint();
    controller.attachTo (envelope);
    controller.maxTimeMs = maxTimeMs;
    controller.onChange = [this]
    {
        updateFromEnvelope();
    };
    // Fills the display at once instead of waiting for the first change.
    updateFromEnvelope();
    ticks = normalisedTicks (*range);
    repaint();
}

float EnvKnob::getOffset() const
{
    return controller.getOffset();
}

void EnvKnob::applyOffset (float offset)
{
    controller.setOffset (juce::jlimit (-1.0f, 1.0f, offset));
    controller.sanitizePoints();
}

void EnvKnob::updateFromEnvelope()
{
    if (range == nullptr)
        return;

    const CSplineValueStats stats = controller.getValueStats();
    const float v = range->convertFrom0to1 (stats.mean);

    if (range->hasValueDependentUnit())
    {
        unitText = range->getUnit (v);
        repaint();
    }

    // Differences up to 0.0001 leave the slider alone, while the text and band are still
    // refreshed. No notification is sent, so reading the envelope does not count as a user edit.
    if (std::abs (getValue() - stats.mean) > 1e-4)
        setValue (stats.mean, juce::dontSendNotification);

    valueText = range->valueToText (v);
    valueLabel.setText (valueText, juce::dontSendNotification);
    envelopeMin = stats.minimum;
    envelopeMax = juce::jmax (stats.maximum, stats.minimum);
    repaint();
}

void EnvKnob::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    if (onTouched)
        onTouched();

    valueAtDown = (float) getValue();
    offsetAtDown = getOffset();

    if (isResetGesture (e))
    {
        // Shifts the offset by the distance from the current mean to the default. With default
        // 0.5, mean 0.7 and offset 0.1 the new offset is -0.1. The base class does not see this
        // press.
        if (range != nullptr)
            applyOffset (range->convertTo0to1 (defaultValue) - valueAtDown + offsetAtDown);

        return;
    }

    hvKnob::mouseDown (e);
}

void EnvKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || ! dragging)
        return;

    if (! dragStep (e, inverted ? -1.0f : 1.0f, false))
        return;

    const auto mode = e.mods.isCtrlDown() ? juce::Slider::velocityDrag : juce::Slider::absoluteDrag;
    const auto v = (float) snapValue (dragValue, mode);
    // Works from the values stored at the press, so rounding does not build up over a long drag.
    // Pressed at 0.4 with offset 0.1 and dragged to 0.55, the offset becomes 0.25.
    applyOffset (v - valueAtDown + offsetAtDown);
}

void EnvKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled())
        return;

    if (onTouched)
        onTouched();

    double delta = wheelDelta (e, wheel, false);

    if (inverted)
        delta = -delta;

    // The wheel adds to the current offset; a zero step writes nothing to the envelope.
    if (delta != 0.0)
        applyOffset (getOffset() + (float) delta);
}

void EnvKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! isEnabled() || range == nullptr)
        return;

    const float v = range->convertFrom0to1 (controller.getValueStats().mean);
    openPopupEditor (titleText + " " + range->getUnit (0.0f), popupValueText (*range, v), valueLabel, this);
    setHover (false);
}

void EnvKnob::labelTextChanged (juce::Label* label)
{
    if (label != &valueLabel || range == nullptr)
        return;

    // Typed text is limited to the range and formatted again before the mean is set, so an entry
    // above the maximum shows and stores the maximum.
    const float v = range->limitValue (range->textToValue (label->getText()));
    valueLabel.setText (range->valueToText (v), juce::dontSendNotification);
    controller.setMeanValue (range->convertTo0to1 (v));
}

void EnvKnob::resized()
{
    hvKnob::resized();
    valueLabel.setVisible (juce::jmin (getWidth(), getHeight()) > 30);
}

void EnvKnob::paint (juce::Graphics& g)
{
    // A fully transparent colour means none was chosen, so the theme's colour is taken and kept.
    if (envelopeColour.getAlpha() == 0)
        envelopeColour = getColour (colourid::selectionmain, {});

    const bool enabled = isEnabled();
    const juce::Colour text = getColour (colourid::textmain, {});
    valueLabel.setColour (juce::Label::textColourId, text);

    const float s = (float) juce::jmin (getWidth(), getHeight());
    const float h = s - 6.0f;
    const juce::Point<float> centre ((float) getWidth() / 2.0f, h / 2.0f + 1.0f);
    // This is (s - 13) / 2, for instance 13.5 at 40 pixels. At 13 pixels or less it is not
    // positive, hence the checks before drawing and before dividing by r.
    const float r = (h - 7.0f) / 2.0f;
    const float startAngle = inverted ? knobHalfSweep : -knobHalfSweep;
    const float endAngle = -startAngle;
    // Maps 0 to 1 onto the sweep, with 0.5 at the top. A quarter gives minus half of
    // knobHalfSweep, or plus half when inverted.
    const auto angleOf = [&] (double p)
    {
        return startAngle + (endAngle - startAngle) * (float) p;
    };

    if (r > 0.0f)
    {
        juce::Path rail;
        rail.addCentredArc (centre.x, centre.y, r, r, 0.0f, -knobHalfSweep, knobHalfSweep, true);
        g.setColour (getColour (colourid::widgetrail, colourid::backgroundbottom));
        g.strokePath (rail, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        for (const auto& t : ticks)
            if (t.level <= 1 && t.position >= 0.0f && t.position <= 1.0f)
                drawRadialLine (g, centre, (2.0f * t.position - 1.0f) * knobHalfSweep, r - 1.0f, r + (t.level == 0 ? 3.6f : 3.0f),
                                t.level == 0 ? 1.25f : 0.75f);
    }

    const double span = getMaximum() - getMinimum();
    // A slider without any span counts as position 0 instead of dividing by zero.
    const float valueAngle = angleOf (span != 0.0 ? (getValue() - getMinimum()) / span : 0.0);

    if (enabled && r > 0.0f)
    {
        float low = angleOf (envelopeMin), high = angleOf (envelopeMax);

        // Inversion makes the minimum the larger angle; the arcs below need the smaller one first.
        if (low > high)
            std::swap (low, high);

        // Four pixels along the circle expressed as an angle, 0.25 radians at r = 16. It keeps the
        // band clear of the handle.
        const float gap = 4.0f / r;
        const juce::PathStrokeType stroke (2.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        g.setColour (envelopeColour);

        if (valueAngle - gap > low)
        {
            // The stroke has butt ends, so a dot of the same width rounds off the outer end.
            g.fillEllipse (juce::Rectangle<float> (2.2f, 2.2f).withCentre (pointOnCircle (centre, r, low)));
            juce::Path arc;
            arc.addCentredArc (centre.x, centre.y, r, r, 0.0f, low, valueAngle - gap, true);
            g.strokePath (arc, stroke);
        }

        if (high > valueAngle + gap)
        {
            g.fillEllipse (juce::Rectangle<float> (2.2f, 2.2f).withCentre (pointOnCircle (centre, r, high)));
            juce::Path arc;
            arc.addCentredArc (centre.x, centre.y, r, r, 0.0f, valueAngle + gap, high, true);
            g.strokePath (arc, stroke);
        }
    }

    if (const auto square = dialUnitArea (1.0f); ! square.isEmpty())
    {
        g.setColour (text.withAlpha ((juce::uint8) (enabled ? 255 : 128)));
        g.setFont (makeSmallFont());
        g.drawText (unitText, square, juce::Justification::centred, false);
    }

    if (enabled && r > 0.0f)
    {
        const auto handle = pointOnCircle (centre, r, valueAngle);
        g.setColour (envelopeColour);
        g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (handle));

        if (hover)
        {
            // The hover halo has a third of the colour's alpha, 85 for an opaque one.
            g.setColour (envelopeColour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (envelopeColour.getAlpha() / 3.0f))));
            g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (handle));
        }
    }
}
} // namespace hvk
