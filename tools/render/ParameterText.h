#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace hvk::render
{

// The parameter a user means by name: the host-visible name (case-insensitive),
// or the parameter ID where the processor gives one. Null when none matches.
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name);

// The normalised value for a value text, read by the parameter itself. The text
// must be a number (with or without unit), one of a discrete parameter's value
// texts, or a text the parameter gives back unchanged (named special values such
// as "Off"); anything else is refused rather than read as the parameter's minimum.
std::optional<float> parseParameterValue (const juce::AudioProcessorParameter& parameter, const juce::String& text);

// Sets a parameter the way a plug-in wrapper does when the host automates it.
void setParameterFromHost (juce::AudioProcessorParameter& parameter, float normalisedValue);

// One line per parameter: index, name, current value text, range texts.
juce::String describeParameters (juce::AudioProcessor& processor);

} // namespace hvk::render
