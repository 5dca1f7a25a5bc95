#pragma once

// The end-to-end host fixture: the built plug-in loaded through JUCE's hosting
// classes as VST3 or LV2, driven the way hosts drive it.
#include "PluginLoading.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>

namespace hvk::test
{
constexpr int numHostParameters = 32;

// The host's message loop; the plug-in's own message thread runs meanwhile.
using hvk::test::pumpMessages;
using hvk::test::runMessageLoopFor;
using hvk::test::runMessageLoopUntil;

inline bool allFinite (const juce::AudioBuffer<float>& b, int channels, int numSamples)
{
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

// The formats the host tests run: LV2 can be left out (TARVEX_HOST_TESTS_LV2,
// see tests/plugin/CMakeLists.txt).
inline auto hostFormats()
{
#if TARVEX_HOST_TESTS_LV2
    return ::testing::Values (PluginFormat::vst3, PluginFormat::lv2);
#else
    return ::testing::Values (PluginFormat::vst3);
#endif
}

inline std::string formatTestName (const ::testing::TestParamInfo<PluginFormat>& info)
{
    return formatName (info.param);
}

// What a host may set and read back: not the reserves, not the momentary
// "Reset Tail", and in LV2 not "Bypass" (JUCE's LV2 wrapper drives it from the
// host's enabled port every block).
inline bool isSettable (PluginFormat format, const juce::AudioProcessorParameter& param)
{
    const auto name = param.getName (100);
    if (name.startsWith ("reserve") || name == "Reset Tail")
        return false;
    return format == PluginFormat::vst3 || ! name.equalsIgnoreCase ("bypass");
}

// A value of the parameter's own grid: discrete ones take their steps.
inline float onGrid (const juce::AudioProcessorParameter& param, float x)
{
    const int steps = param.getNumSteps();
    if (! param.isDiscrete() || steps < 2 || steps > 1000)
        return x;
    return std::round (x * (float) (steps - 1)) / (float) (steps - 1);
}

class PluginHost : public ::testing::TestWithParam<PluginFormat>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto p = loadTarvex (GetParam(), rate, block, error);
        EXPECT_NE (p, nullptr) << formatName (GetParam()) << ": " << error;
        return p;
    }

    // The plug-in's own parameters: an LV2 host adds a bypass of its own when
    // the bundle designates none, and lists the rest in the order of their names.
    static juce::Array<juce::AudioProcessorParameter*> pluginParameters (const juce::AudioPluginInstance& p)
    {
        auto params = p.getParameters();
        if (params.size() > numHostParameters)
            params.removeFirstMatchingValue (p.getBypassParameter());
        return params;
    }

    static juce::AudioProcessorParameter* parameterNamed (const juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (auto* param : pluginParameters (p))
            if (param->getName (100) == name)
                return param;
        return nullptr;
    }

    static void prepare (juce::AudioPluginInstance& p, double rate, int block)
    {
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
    }

    static int ioChannels (const juce::AudioPluginInstance& p)
    {
        return std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    }

    // Runs numSamples of input through the plug-in in blocks of at most block
    // samples; returns the output (the plug-in's output channels).
    static juce::AudioBuffer<float> run (juce::AudioPluginInstance& p, const juce::AudioBuffer<float>& input, int block)
    {
        const int n = input.getNumSamples();
        juce::AudioBuffer<float> out (p.getTotalNumOutputChannels(), n);
        juce::AudioBuffer<float> buffer (ioChannels (p), block);
        juce::MidiBuffer midi;
        for (int pos = 0; pos < n; pos += block)
        {
            const int len = std::min (block, n - pos);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), len);
            view.clear();
            for (int c = 0; c < std::min (input.getNumChannels(), p.getTotalNumInputChannels()); ++c)
                view.copyFrom (c, 0, input, c, pos, len);
            p.processBlock (view, midi);
            for (int c = 0; c < out.getNumChannels(); ++c)
                out.copyFrom (c, pos, view, c, 0, len);
        }
        return out;
    }

    static juce::AudioBuffer<float> noise (int channels, int n, float level, unsigned seed = 1)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> d (-level, level);
        juce::AudioBuffer<float> b (channels, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, i, d (rng));
        return b;
    }

    static juce::AudioBuffer<float> silence (int channels, int n)
    {
        juce::AudioBuffer<float> b (channels, n);
        b.clear();
        return b;
    }

    static juce::MemoryBlock state (juce::AudioPluginInstance& p)
    {
        juce::MemoryBlock m;
        p.getStateInformation (m);
        return m;
    }

    juce::Array<juce::AudioProcessorParameter*> settable (const juce::AudioPluginInstance& p) const
    {
        juce::Array<juce::AudioProcessorParameter*> result;
        for (auto* param : pluginParameters (p))
            if (isSettable (GetParam(), *param))
                result.add (param);
        return result;
    }

    // One block: an LV2 host exchanges parameter values only while processing.
    static void oneBlock (juce::AudioPluginInstance& p) { run (p, silence (2, 256), 256); }

    // The host's view of every settable value, by name.
    std::map<juce::String, float> values (const juce::AudioPluginInstance& p) const
    {
        std::map<juce::String, float> result;
        for (auto* param : settable (p))
            result[param->getName (100)] = param->getValue();
        return result;
    }
};

} // namespace hvk::test
