#include "tools/render/ParameterText.h"

#include <cmath>
#include <cstdlib>

namespace hvk::render
{
namespace
{
constexpr int maxNameLength = 1024;

bool startsWithNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    const double v = std::strtod (utf8.c_str(), &end);
    return end != utf8.c_str() && std::isfinite (v);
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

juce::String describeParameters (juce::AudioProcessor& processor)
{
    juce::String out;
    for (auto* p : processor.getParameters())
    {
        auto withUnit = [p] (float v)
        {
            auto s = p->getText (v, maxNameLength);
            const auto label = p->getLabel();
            return label.isEmpty() || s.endsWith (label) ? s : s + " " + label;
        };
        out << juce::String (p->getParameterIndex()).paddedLeft (' ', 3) << "  "
            << p->getName (maxNameLength).paddedRight (' ', 24) << " = "
            << withUnit (p->getValue()).paddedRight (' ', 14)
            << "  (" << withUnit (0.0f) << " .. " << withUnit (1.0f) << ")\n";
    }
    return out;
}

} // namespace hvk::render
