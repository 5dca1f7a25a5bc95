#pragma once

// The framework's parameter-range classes: mapping curves and texts for
// integers, choices, notes, logarithmic and power curves, pan and switches.

#include "framework/core/ParameterRange.h"

namespace hvk
{
// Whole numbers; the mapping rounds.
class ParameterRangeInt : public ParameterRange
{
public:
    using ParameterRange::ParameterRange;

    float convertTo0to1 (float value) const override;
    float convertFrom0to1 (float normalised) const override;
    juce::String valueToText (float value) const override;
    float parseText (const juce::String& text) const override;
    int getNumSteps() const override;

protected:
    float span() const { return std::abs (maximum - minimum); }
};

// Even whole numbers only.
class ParameterRangeEvenInt : public ParameterRangeInt
{
public:
    using ParameterRangeInt::ParameterRangeInt;

    float convertFrom0to1 (float normalised) const override;
    juce::String valueToText (float value) const override;
    float parseText (const juce::String& text) const override;
};

// A list of named choices, value i being texts[i].
class ParameterRangeStrings : public ParameterRangeInt
{
public:
    explicit ParameterRangeStrings (const juce::StringArray& texts);

    juce::String valueToText (float value) const override;
    float parseText (const juce::String& text) const override;
    bool isChoice() const override { return true; }

    juce::StringArray texts;
};

// MIDI note numbers shown as note names (60 is C4).
class ParameterRangeMidiNote : public ParameterRangeInt
{
public:
    using ParameterRangeInt::ParameterRangeInt;

    juce::String valueToText (float value) const override;
    float parseText (const juce::String& text) const override;
};

// Logarithmic mapping; minimum must be positive.
class ParameterRangeLog : public ParameterRange
{
public:
    ParameterRangeLog (float minimum, float maximum, float defaultValue, const juce::String& unit = {});

    float convertTo0to1 (float value) const override;
    float convertFrom0to1 (float normalised) const override;
    void setRange (float newMinimum, float newMaximum) override;

    float log2Minimum = 0.0f;
    float log2Span = 0.0f;
    float inverseLog2Span = 0.0f;

private:
    void updateLogTerms();
};

// Logarithmic range in hertz: "Hz" below 999.9, "kHz" above; parses note names.
class ParameterRangeFrequency : public ParameterRangeLog
{
public:
    using ParameterRangeLog::ParameterRangeLog;

    juce::String valueToText (float value) const override;
    juce::String valueToTextWithUnit (float value, int maximumLength) const override;
    float parseText (const juce::String& text) const override;
    juce::String getUnit (float value) const override;
    bool hasValueDependentUnit() const override { return true; }
};

// Power curve: normalised = t^(1 / skew).
class ParameterRangePower : public ParameterRange
{
public:
    ParameterRangePower (float minimum, float maximum, float defaultValue, const juce::String& unit, float skew);

    float convertTo0to1 (float value) const override;
    float convertFrom0to1 (float normalised) const override;

    float skew;
};

// Power curve mirrored about a centre value, which maps to 0.5.
class ParameterRangePowerSym : public ParameterRange
{
public:
    ParameterRangePowerSym (float minimum, float maximum, float defaultValue, const juce::String& unit, float centre, float exponent);

    float convertTo0to1 (float value) const override;
    float convertFrom0to1 (float normalised) const override;

    float centre;
    float exponent;
};

// Linear stereo position: negative values are left ("30L"), positive right.
class ParameterRangePan : public ParameterRange
{
public:
    using ParameterRange::ParameterRange;

    juce::String valueToText (float value) const override;
    float parseText (const juce::String& text) const override;
};

// A switch. One rule for the value applied, its text and the saved state: below 0.5
// (normalised or stored, the two are the same) is off, anything else on; NaN is off.
class ParameterRangeOnOff : public ParameterRange
{
public:
    using ParameterRange::ParameterRange;

    static bool isOn (double value) noexcept { return value >= 0.5; }

    float convertTo0to1 (float value) const override;
    float convertFrom0to1 (float normalised) const override;
    juce::String valueToText (float value) const override;
    float parseText (const juce::String& text) const override;
    int getNumSteps() const override { return 2; }
    bool isChoice() const override { return true; }
};
} // namespace hvk
