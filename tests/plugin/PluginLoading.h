#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hvk::test
{

enum class PluginFormat
{
    vst3,
    lv2
};

const char* formatName (PluginFormat format);

// A new instance of the built plug-in in the given format, created on the
// message thread as a host does; null (with the reason in error) on failure.
std::unique_ptr<juce::AudioPluginInstance> loadTarvex (PluginFormat format, double sampleRate, int blockSize,
                                                       juce::String& error);

} // namespace hvk::test
