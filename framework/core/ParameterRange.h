#pragma once

// The value model of every parameter: range, mapping to and from 0..1, texts,
// special value names, unit and tick positions.

#include <juce_core/juce_core.h>

#include <functional>
#include <set>
#include <vector>

namespace hvk
{
class ParameterRange
{
public:
    struct Tick
    {
        float value;
        int level; // 0 major, 1 medium, 2 minor
    };

    struct SpecialValue
    {
        float value;
        float normalised; // computed when registered
        juce::String name;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void rangeChanged() = 0;
    };

    ParameterRange (float minimum = 0.0f, float maximum = 1.0f, float defaultValue = 0.0f, const juce::String& unit = {});
    ParameterRange (const ParameterRange&) = default;
    ParameterRange (ParameterRange&&) = default;
    ParameterRange& operator= (const ParameterRange&) = default;
    ParameterRange& operator= (ParameterRange&&) = default;
    virtual ~ParameterRange() = default;

    // The mappings are plain arithmetic (no allocation, no lock): host threads
    // call them. A range whose minimum equals its maximum normalises to 0.
    virtual float convertTo0to1 (float value) const;
    virtual float convertFrom0to1 (float normalised) const;

    virtual juce::String valueToText (float value) const;
    virtual juce::String valueToTextWithSpecialNames (float value) const;
    // maximumLength in characters; 0 means no limit.
    virtual juce::String valueToTextWithUnit (float value, int maximumLength) const;

    // Typed text to a value: the class's parse, then limited to the range;
    // texts such as "nan" or "inf" give the default value.
    float textToValue (const juce::String& text) const;
    // The class's own parse, unlimited.
    virtual float parseText (const juce::String& text) const;

    virtual int getNumSteps() const { return 0; }
    virtual juce::String getUnit (float value) const;
    virtual bool hasValueDependentUnit() const { return false; }
    virtual void setRange (float newMinimum, float newMaximum);
    virtual bool isChoice() const { return false; }
    juce::String valueToDisplayText (float value) const;

    // Limits a value to the range; a non-finite value becomes the default.
    float limitValue (float value) const;

    void setTicks (bool mirror, const std::vector<float>& major, const std::vector<float>& medium, const std::vector<float>& minor);
    void setSpecialValueName (const juce::String& name, float value);

    void addListener (Listener* listener) { listeners.insert (listener); }
    void removeListener (Listener* listener) { listeners.erase (listener); }

    // First special value whose normalised position lies within 0.001 of the value's.
    const SpecialValue* findSpecialValue (float value) const;
    // Special value whose name equals the text, ignoring case.
    const SpecialValue* findSpecialName (const juce::String& text) const;

    std::function<juce::String (float)> valueToTextFn;
    std::function<float (const juce::String&)> textToValueFn;
    std::function<juce::String (float)> displayTextFn;
    std::vector<Tick> ticks;
    int significantDigits = 3;
    std::set<Listener*> listeners; // not owned
    juce::String unit;
    float minimum;
    float maximum;
    float defaultValue;
    std::vector<SpecialValue> specialValues;
};
} // namespace hvk
