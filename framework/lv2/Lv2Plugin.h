#pragma once

// The LV2 face of a plug-in built on hvk: every host parameter as an input
// control port (its range, default, unit, toggle or choices), the latency
// port, the enable port as the host's bypass, a time:Position input for the
// tempo, the state extension carrying the processor's own state, and the
// editor as an X11 UI sharing the instance. The bundle's Turtle is written
// from the same parameter list, so ports and descriptions never drift apart.

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace hvk::lv2
{
// What the product says about itself; defined once by the product.
struct Description
{
    const char* uri = nullptr;              // the plug-in URI (also the prefix of the state key)
    const char* pluginClass = "lv2:Plugin"; // e.g. "lv2:ReverbPlugin"
    const char* maintainer = nullptr;
    const char* homepage = nullptr;
    const char* version = nullptr; // "major.minor.micro"
    // Parameters whose range the plug-in switches at run time (milliseconds
    // or beats): their ports carry the normalised value, 0 to 1.
    std::vector<int> normalisedParameters;
};

const Description& description();

// Port layout, fixed: hosts store port indices and symbols in sessions.
enum Port : uint32_t
{
    audioIn1,
    audioIn2,
    audioOut1,
    audioOut2,
    events, // atom input: time:Position
    latency,
    enabled,
    freeWheeling,
    firstParameter
};

// How a parameter meets an LV2 host: its port's symbol, unit and values.
struct PortInfo
{
    juce::String symbol;
    juce::String name;
    bool normalised = false; // the port carries 0..1
    bool toggled = false;
    bool enumeration = false;
    bool integer = false;
    bool hidden = false; // a reserved slot: kept for the port order only
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
    juce::String unit; // the parameter range's unit text
    std::vector<std::pair<float, juce::String>> scalePoints;
};

std::vector<PortInfo> describePorts (juce::AudioProcessor& processor);

// Plain port value <-> the parameter's normalised value.
float toNormalised (const juce::AudioProcessorParameter& parameter, bool normalisedPort, float portValue);
float toPortValue (const juce::AudioProcessorParameter& parameter, bool normalisedPort, float normalised);

// Writes manifest.ttl, the plug-in's and the UI's Turtle and the Init preset
// into the bundle folder; binaryName is the file name of the module.
juce::Result writeBundle (const juce::File& folder, const juce::String& binaryName);

// The state's one key (a base64 string of the processor's state) and the key
// older presets may carry instead (a program number).
juce::String stateKey();
juce::String programKey();
} // namespace hvk::lv2
