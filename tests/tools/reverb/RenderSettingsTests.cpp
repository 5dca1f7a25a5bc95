// Settings given as --set take part in the render exactly as the same settings
// in a preset do: the render host's own steps, with the reverb, in process, so
// that the engine's modulation can be seeded alike and the outputs compared
// sample for sample.
#include "reverb/engine/ModulationSeed.h"
#include "reverb/processor/TarvexAudioProcessor.h"
#include "tools/render/AudioFileIO.h"
#include "tools/render/OfflineRenderer.h"
#include "tools/render/ParameterText.h"
#include "tools/render/PresetLoading.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Settings = std::vector<std::pair<juce::String, juce::String>>;

constexpr double rate = 48000.0;
constexpr uint32_t seed = 1234;

// Gives each test a directory of its own. Every render writes the same out.wav there and returns
// its samples in memory, so a result stays valid when the next render replaces the file.
class RenderSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name; nothing exists on disk until createDirectory.
        dir = juce::File::createTempFile ("render-settings");
        ASSERT_TRUE (dir.createDirectory().wasOk());
    }
    void TearDown() override
    {
        // The seed set in render() outlasts the processor it was set for, so it is cleared here
        // before other tests run in this process.
        hvk::clearModulationSeedOverride();
        dir.deleteRecursively();
    }

    // A preset holding the settings, saved from an instance that took them.
    juce::File presetWith (const Settings& settings) const
    {
        TarvexAudioProcessor p;
        juce::StringArray warnings;
        EXPECT_EQ (hvk::render::applyParameterSettings (p, settings, warnings), "");
        p.pushHostParameterChangesToPluginData (false);
        juce::MemoryBlock state;
        p.getStateInformation (state);
        const auto f = dir.getChildFile ("settings.trvxpreset");
        EXPECT_TRUE (f.replaceWithData (state.getData(), state.getSize()));
        return f;
    }

    // An impulse and its tail, rendered as tarvex-render does: prepared on the
    // message thread (this one), rendered on a thread of its own.
    juce::AudioBuffer<float> render (const std::function<void (TarvexAudioProcessor&)>& setUp, double seconds) const
    {
        // Set before the processor is constructed and to the same value for each render. With
        // differing modulation the outputs could not match sample for sample.
        hvk::setModulationSeedOverride (seed);
        TarvexAudioProcessor p;
        // The caller's settings go in before the buses are configured and the renderer is
        // prepared.
        setUp (p);
        EXPECT_EQ (hvk::render::configureBuses (p, 2), "");

        juce::AudioBuffer<float> impulse (2, 64);
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        impulse.setSample (1, 0, 1.0f);
        // With false the source refers to the samples of impulse instead of copying them, so
        // impulse has to outlive the render.
        juce::MemoryAudioSource input (impulse, false);

        const auto target = dir.getChildFile ("out.wav");
        std::unique_ptr<hvk::render::AudioOutputFile> output;
        // An empty string means success here. ASSERT_EQ cannot be used in a function that returns
        // a value, so a missing output is handled by returning an empty buffer.
        EXPECT_EQ (hvk::render::AudioOutputFile::create (target, rate, 2, output), "");
        if (output == nullptr)
            return {};

        hvk::render::RenderSettings settings;
        settings.sampleRate = rate;
        // The tail counts from the input's end: 2.5 s at 48000 Hz after 64 input samples asks for
        // 120064 frames.
        settings.tailSeconds = seconds;
        hvk::render::OfflineRenderer renderer (p, settings);
        renderer.prepare();
        juce::String error;
        // The lambda captures locals by reference. Joining at once keeps them alive for the whole
        // render and makes it sound to read error afterwards.
        std::thread thread ([&]
                            {
                                error = renderer.render (input, impulse.getNumSamples(), *output, {});
                            });
        thread.join();
        renderer.release();
        EXPECT_EQ (error, "");
        // The output is committed before the reader below opens the same path.
        EXPECT_EQ (output->commit(), "");

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (target));
        juce::AudioBuffer<float> out ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&out, 0, out.getNumSamples(), 0, true, true);
        return out;
    }

    // Exact comparison without a tolerance. The shapes are compared first, so memcmp stays within
    // both buffers; two empty buffers count as the same.
    static bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    juce::File dir;
};
} // namespace

TEST_F (RenderSettings, SetOnTheCommandLineRendersAsTheSamePreset)
{
    const double seconds = 2.5;
    // Baseline without settings. If both routes ignored the settings, their outputs would still
    // agree with each other, and only the difference from this one would show it.
    const auto plain = render ([] (TarvexAudioProcessor&) {}, seconds);
    // The first case combines a text with a unit and a bare number; the second changes one
    // parameter alone.
    for (const auto& settings : { Settings { { "Reverb Time", "3 s" }, { "Pre Delay", "100" } },
                                  Settings { { "Reverb Time", "12 s" } } })
    {
        // Each pass overwrites the same preset file, which the render just below loads before the
        // next pass replaces it.
        const auto preset = presetWith (settings);
        const auto fromPreset = render ([&] (TarvexAudioProcessor& p)
                                        {
                                            juce::StringArray warnings;
                                            EXPECT_EQ (hvk::render::loadPresetFile (p, preset, warnings), "");
                                            EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("\n");
                                        },
                                        seconds);
        const auto fromSet = render ([&] (TarvexAudioProcessor& p)
                                     {
                                         juce::StringArray warnings;
                                         EXPECT_EQ (hvk::render::applyParameterSettings (p, settings, warnings), "");
                                     },
                                     seconds);
        const auto what = settings.front().first + "=" + settings.front().second;
        // Stops here on an empty render, which could otherwise equal another empty one.
        ASSERT_GT (fromSet.getNumSamples(), 0);
        EXPECT_FALSE (sameSamples (fromPreset, plain)) << what; // the settings are heard
        EXPECT_TRUE (sameSamples (fromSet, fromPreset)) << what;
    }
}
