#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <utility>
#include <vector>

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

// True when text is a number beyond the range of a continuous parameter, which
// took it as the nearest end of its range (normalisedValue 0 or 1).
bool isBeyondRange (const juce::AudioProcessorParameter& parameter, const juce::String& text, float normalisedValue);

// Sets (name, value text) pairs in order, as a host does. Empty on success,
// else why a setting was refused (the ones before it stay set). A value
// beyond a parameter's range is set to the range's end, and a warning that
// names the value used is added to warnings.
juce::String applyParameterSettings (juce::AudioProcessor& processor,
                                     const std::vector<std::pair<juce::String, juce::String>>& settings,
                                     juce::StringArray& warnings);

// One line per parameter: index, name, current value text, range texts.
juce::String describeParameters (juce::AudioProcessor& processor);

} // namespace hvk::render
