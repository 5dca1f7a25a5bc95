#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace hvk::render
{

// Loads a preset file as host state (the same bytes a host stores), parsed by
// the framework's state parser with its checks. Returns an empty string on
// success, else why the file could not be loaded: unreadable, larger than
// 16 MB, not state data, or refused by the processor (which leaves its state
// as it was). What the processor limited while loading (values that were no
// number or out of range) is added to warnings.
juce::String loadPresetFile (juce::AudioProcessor& processor, const juce::File& file, juce::StringArray& warnings);

} // namespace hvk::render
