#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

namespace hvk::test
{

enum class PluginFormat
{
    vst3,
    lv2
};

const char* formatName (PluginFormat format);

// The shared library a host loads for the format.
juce::File tarvexLibrary (PluginFormat format);

// Finds the built plug-in among the formats of a host's format manager; the
// reason when it is not there.
juce::String describeTarvex (juce::AudioPluginFormatManager& formats, PluginFormat format, juce::PluginDescription& description);

// A new instance of the built plug-in in the given format, created on the
// message thread as a host does; null (with the reason in error) on failure.
std::unique_ptr<juce::AudioPluginInstance> loadTarvex (PluginFormat format, double sampleRate, int blockSize,
                                                       juce::String& error);

#ifdef TARVEX_PROBE_VST3_BUNDLE
// The same, from the probe build of the binaries (tests/plugin/EditorProbeEntry.cpp),
// whose entry points act as the plug-in's editor on its newest instance.
std::unique_ptr<juce::AudioPluginInstance> loadTarvexProbe (PluginFormat format, double sampleRate, int blockSize,
                                                            juce::String& error);

// An instance of the probe build whose output's modulation is seeded from
// modulationSeed: two loaded with the same seed and given the same settings
// give the same output.
std::unique_ptr<juce::AudioPluginInstance> loadTarvexProbeWithModulationSeed (PluginFormat format, double sampleRate,
                                                                              int blockSize, uint32_t modulationSeed,
                                                                              juce::String& error);

// An entry point of the loaded probe binary of the format; null if not loaded.
void* probeEntryPoint (PluginFormat format, const char* name);
#endif

} // namespace hvk::test
