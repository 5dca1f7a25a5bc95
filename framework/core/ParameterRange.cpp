/*
 * Maps a parameter's value linearly between its own units and 0..1, and turns values into text and
 * typed text back into values. Output goes through valueToText(), which tries a custom function,
 * then a special name, then a plain number; the form with a unit builds on it. Input goes through
 * the overridable parseText() and then limitValue(), so subclasses can replace the parse without
 * repeating the limit.
 */
#include "framework/core/ParameterRange.h"

#include "framework/core/ValueText.h"

#include <algorithm>
#include <cmath>

namespace hvk
{
ParameterRange::ParameterRange (float minimumIn, float maximumIn, float defaultIn, const juce::String& unitIn)
    : unit (unitIn), minimum (minimumIn), maximum (maximumIn), defaultValue (defaultIn)
{
}

float ParameterRange::convertTo0to1 (float value) const
{
    if (maximum == minimum)
        return 0.0f;

    return (value - minimum) / (maximum - minimum);
}

float ParameterRange::convertFrom0to1 (float normalised) const
{
    return normalised * (maximum - minimum) + minimum;
}

const ParameterRange::SpecialValue* ParameterRange::findSpecialValue (float value) const
{
    if (specialValues.empty())
        return nullptr;

    const float normalised = convertTo0to1 (value);

    // The tolerance is in normalised units: on a linear range of 0..100, 50.05 still matches a
    // special value at 50, while 50.2 does not. The first one registered wins.
    for (const auto& s : specialValues)
        if (std::abs (s.normalised - normalised) < 0.001f)
            return &s;

    return nullptr;
}

const ParameterRange::SpecialValue* ParameterRange::findSpecialName (const juce::String& text) const
{
    for (const auto& s : specialValues)
        if (s.name.equalsIgnoreCase (text))
            return &s;

    return nullptr;
}

juce::String ParameterRange::valueToText (float value) const
{
    if (valueToTextFn)
        return valueToTextFn (value);

    if (const auto* s = findSpecialValue (value))
        return s->name;

    return formatSignificant (value, significantDigits, false, true);
}

juce::String ParameterRange::valueToTextWithSpecialNames (float value) const
{
    if (const auto* s = findSpecialValue (value))
        return s->name;

    return formatSignificant (value, 6, true, false);
}

juce::String ParameterRange::valueToTextWithUnit (float value, int maximumLength) const
{
    const juce::String text = valueToText (value);
    const juce::String unitText = findSpecialValue (value) != nullptr ? juce::String() : getUnit (value);

    if (unitText.isEmpty())
        return maximumLength > 0 ? fitNumberText (text, maximumLength) : text;

    const juce::String separator = unitText == "x" ? "" : " ";
    const juce::String candidate = text + separator + unitText;

    if (maximumLength <= 0 || candidate.length() <= maximumLength)
        return candidate;

    // The space is given up before the unit: text 12.5 with unit ms needs 7 characters, or 6 when
    // joined; at 5 only the number is left.
    const juce::String joined = text + unitText;

    if (joined.length() <= maximumLength)
        return joined;

    return fitNumberText (text, maximumLength);
}

float ParameterRange::textToValue (const juce::String& text) const
{
    return limitValue (parseText (text));
}

float ParameterRange::parseText (const juce::String& text) const
{
    const juce::String t = replaceLastComma (text);

    if (textToValueFn)
        return textToValueFn (t);

    if (const auto* s = findSpecialName (t))
        return s->value;

    return (float) readLeadingDouble (t);
}

float ParameterRange::limitValue (float value) const
{
    // Must come before the clamp: NaN compares false with both ends, so std::clamp would hand it
    // back unchanged.
    if (! std::isfinite (value))
        return defaultValue;

    // std::clamp needs lo <= hi; sorting the ends lets a range run downwards.
    const float lo = std::min (minimum, maximum);
    const float hi = std::max (minimum, maximum);
    return std::clamp (value, lo, hi);
}

juce::String ParameterRange::getUnit (float) const
{
    return unit;
}

void ParameterRange::setRange (float newMinimum, float newMaximum)
{
    if (newMinimum == minimum && newMaximum == maximum)
        return;

    minimum = newMinimum;
    maximum = newMaximum;

    // Both ends are stored by now, so a listener reads the new range. It must not remove itself
    // inside rangeChanged(), which would invalidate this loop's iterator.
    for (auto* l : listeners)
        l->rangeChanged();
}

juce::String ParameterRange::valueToDisplayText (float value) const
{
    if (displayTextFn)
        return displayTextFn (value);

    return valueToText (value);
}

void ParameterRange::setTicks (bool mirror, const std::vector<float>& major, const std::vector<float>& medium, const std::vector<float>& minor)
{
    ticks.clear();

    for (float v : major)
        ticks.push_back ({ v, 0 });
    for (float v : medium)
        ticks.push_back ({ v, 1 });
    for (float v : minor)
        ticks.push_back ({ v, 2 });

    if (mirror)
    {
        // The count is fixed before the loop because the loop appends to the same vector. Zero is
        // not mirrored: major ticks 0 and 6 give 0, 6 and -6.
        const size_t added = ticks.size();

        for (size_t i = 0; i < added; ++i)
            if (ticks[i].value != 0.0f)
                ticks.push_back ({ -ticks[i].value, ticks[i].level });
    }
}

void ParameterRange::setSpecialValueName (const juce::String& name, float value)
{
    for (auto& s : specialValues)
    {
        // An exact match renames the entry in place and recomputes its position for the current
        // range, so a value is held only once.
        if (s.value == value)
        {
            s.normalised = convertTo0to1 (value);
            s.name = name;
            return;
        }
    }

    specialValues.push_back ({ value, convertTo0to1 (value), name });
}
} // namespace hvk
