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

// Restores the instance's own state with the properties of "params" given
// changed, as a host restores a session: every setting in one state call.
// False when the state held no "params".
bool restoreWithParams (PluginFormat format, juce::AudioPluginInstance& instance, const juce::NamedValueSet& changed);

} // namespace hvk::test
