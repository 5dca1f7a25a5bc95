#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace hvk::render
{

// Loads a preset file as host state (the same bytes a host stores). Returns an
// empty string on success, else why the file could not be loaded: unreadable,
// not state data, or refused by the processor (which leaves its state as it was).
juce::String loadPresetFile (juce::AudioProcessor& processor, const juce::File& file);

// State bytes as a tree: XML text or binary tree data; invalid when neither.
juce::ValueTree parseStateData (const juce::MemoryBlock& data);

} // namespace hvk::render
