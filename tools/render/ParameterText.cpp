#include "tools/render/ParameterText.h"

#include "framework/core/PluginProcessor.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace hvk::render
{
namespace
{
constexpr int maxNameLength = 1024;

// The number a text starts with and the rest (a unit), when it starts with one.
std::optional<std::pair<double, juce::String>> leadingNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    const double v = std::strtod (utf8.c_str(), &end);
    if (end == utf8.c_str() || ! std::isfinite (v))
        return std::nullopt;
    return std::pair { v, juce::String::fromUTF8 (end) };
}

bool startsWithNumber (const juce::String& text)
{
    return leadingNumber (text).has_value();
}

juce::String textWithUnit (const juce::AudioProcessorParameter& parameter, float v)
{
    auto text = parameter.getText (v, maxNameLength);
    const auto label = parameter.getLabel();
    return label.isEmpty() || text.endsWith (label) ? text : text + " " + label;
}

// Plain digits, as a user types them (value parsers need not read exponents).
juce::String numberText (double v)
{
    char buffer[512];
    const auto result = std::to_chars (buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    return result.ec == std::errc() ? juce::String (buffer, (size_t) (result.ptr - buffer)) : juce::String (v);
}

juce::String parameterId (const juce::AudioProcessorParameter& parameter)
{
    if (auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
        return withId->paramID;
    return {};
}
} // namespace

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
{
    const auto wanted = name.trim();
    for (auto* p : processor.getParameters())
        if (p->getName (maxNameLength).trim().equalsIgnoreCase (wanted))
            return p;
    for (auto* p : processor.getParameters())
        if (const auto id = parameterId (*p); id.isNotEmpty() && id.equalsIgnoreCase (wanted))
            return p;
    return nullptr;
}

std::optional<float> parseParameterValue (const juce::AudioProcessorParameter& parameter, const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return std::nullopt;

    if (parameter.isDiscrete() || parameter.isBoolean())
    {
        const auto names = parameter.getAllValueStrings();
        const int steps = names.size();
        for (int i = 0; i < steps; ++i)
            if (names[i].trim().equalsIgnoreCase (t))
                return steps > 1 ? (float) i / (float) (steps - 1) : 0.0f;
    }

    const float v = parameter.getValueForText (t);
    if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
        return std::nullopt;
    if (startsWithNumber (t))
        return v;
    if (parameter.getText (v, maxNameLength).trim().equalsIgnoreCase (t))
        return v;
    return std::nullopt;
}

void setParameterFromHost (juce::AudioProcessorParameter& parameter, float normalisedValue)
{
    parameter.setValue (normalisedValue);
    parameter.sendValueChangedMessageToListeners (normalisedValue);
}

bool isBeyondRange (const juce::AudioProcessorParameter& parameter, const juce::String& text, float v)
{
    if ((v != 0.0f && v != 1.0f) || parameter.isDiscrete() || parameter.isBoolean())
        return false;
    const auto given = leadingNumber (text);
    if (! given)
        return false;
    // The end itself, however its unit is spelled, is not beyond it: the
    // parameter's own text of the end, or a number that moves off the end
    // when nudged one way or the other.
    const auto [number, unit] = *given;
    if (const auto end = leadingNumber (parameter.getText (v, maxNameLength)); end && end->first == number)
        return false;
    const double nudge = number != 0.0 ? 1.0e-4 * std::abs (number) : 1.0e-6;
    for (const double nudged : { number - nudge, number + nudge })
        if (parameter.getValueForText (numberText (nudged) + unit) != v)
            return false;
    return true;
}

juce::String applyParameterSettings (juce::AudioProcessor& processor,
                                     const std::vector<std::pair<juce::String, juce::String>>& settings,
                                     juce::StringArray& warnings)
{
    for (const auto& [name, text] : settings)
        if (findParameter (processor, name) == nullptr)
            return "unknown parameter \"" + name + "\" (--list-params shows the names)";

    // A host value reaches the plug-in's own state at once, as it would
    // between two of a host's blocks, so a base switched by one setting
    // gives the next its range.
    auto* framework = dynamic_cast<hvk::PluginProcessor*> (&processor);
    auto settle = [framework]
    {
        if (framework != nullptr)
            framework->pushHostParameterChangesToPluginData (false);
    };

    // Switches and choices first: a value is read under the base in force
    // whatever the order of the settings.
    for (const bool choices : { true, false })
        for (const auto& [name, text] : settings)
        {
            auto* parameter = findParameter (processor, name);
            if ((parameter->isDiscrete() || parameter->isBoolean()) != choices)
                continue;
            const auto value = parseParameterValue (*parameter, text);
            if (! value)
                return "bad value \"" + text + "\" for parameter \"" + parameter->getName (maxNameLength) + "\"";
            if (isBeyondRange (*parameter, text, *value))
            {
                warnings.add (parameter->getName (maxNameLength) + " \"" + text + "\" is outside its range; using "
                              + textWithUnit (*parameter, *value));
            }
            setParameterFromHost (*parameter, *value);
            settle();
        }
    return {};
}

juce::String describeParameters (juce::AudioProcessor& processor)
{
    juce::String out;
    for (auto* p : processor.getParameters())
    {
        out << juce::String (p->getParameterIndex()).paddedLeft (' ', 3) << "  "
            << p->getName (maxNameLength).paddedRight (' ', 24) << " = "
            << textWithUnit (*p, p->getValue()).paddedRight (' ', 14)
            << "  (" << textWithUnit (*p, 0.0f) << " .. " << textWithUnit (*p, 1.0f) << ")\n";
    }
    return out;
}

} // namespace hvk::render
