#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace hvk::render
{

// Sample rates the render runs at, whether --rate or the input chooses it.
constexpr double minimumRenderRate = 8000.0;
constexpr double maximumRenderRate = 384000.0;

// Empty when rate is one the render can run at, else why not.
juce::String checkRenderRate (double rate);

// What one run of the offline render host was asked to do.
struct RenderOptions
{
    juce::File input;
    juce::File output;
    juce::File preset;                                           // juce::File() when not given
    std::vector<std::pair<juce::String, juce::String>> settings; // --set name=value, in order
    int blockSize = 512;
    std::optional<double> sampleRate; // the input's rate when absent
    double tempo = 120.0;
    std::optional<double> tailSeconds; // until the output falls silent when absent
    bool listParams = false;
    bool showHelp = false;
};

struct ParsedArguments
{
    RenderOptions options;
    juce::String error; // empty when the arguments are usable

    bool ok() const { return error.isEmpty(); }
};

// Arguments without the program name.
ParsedArguments parseRenderArguments (const juce::StringArray& args);

juce::String renderUsage();

} // namespace hvk::render
