#pragma once

#include "PluginLoading.h"

namespace hvk::test
{

// The plug-in's own state bytes inside the state a JUCE host keeps for it
// (VST3: base64 in the "IComponent" element; LV2: a base64 literal in Turtle).
juce::MemoryBlock pluginStateIn (PluginFormat format, const juce::MemoryBlock& hostState);

// The host state with the plug-in's bytes replaced, to hand the plug-in
// arbitrary bytes through its format's own state call.
juce::MemoryBlock withPluginState (PluginFormat format, const juce::MemoryBlock& hostState,
                                   const juce::MemoryBlock& pluginState);

} // namespace hvk::test
