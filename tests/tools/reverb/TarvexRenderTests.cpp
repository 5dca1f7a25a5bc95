// tarvex-render with the reverb itself, run as a child process on the demo's
// generated test signal: the offline host end to end.
#include "CommandLineTestSupport.h"
#include "framework/core/ProductInfo.h"

#include <gtest/gtest.h>

#include <string>

using hvk::test::readAudio;
using hvk::test::runProgram;

namespace
{
class TarvexRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = juce::File::createTempFile ("tarvex-render");
        ASSERT_TRUE (dir.createDirectory().wasOk());
        signal = dir.getChildFile ("signal.wav");
        const auto made = runProgram ({ TARVEX_TESTSIGNAL, signal.getFullPathName() });
        ASSERT_EQ (made.exitCode, 0) << made.output;
    }
    void TearDown() override { dir.deleteRecursively(); }

    hvk::test::RunResult render (const juce::File& out, const juce::StringArray& extra = {}) const
    {
        juce::StringArray command { TARVEX_RENDER, signal.getFullPathName(), out.getFullPathName() };
        command.addArray (extra);
        return runProgram (command);
    }

    static bool allFinite (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (c, i)))
                    return false;
        return true;
    }

    // Seconds of output after the input ends, up to the last sample above -100 dBFS.
    static double audibleTail (const juce::AudioBuffer<float>& out, int inputLength, double rate)
    {
        int last = inputLength;
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = out.getNumSamples() - 1; i >= inputLength; --i)
                if (std::abs (out.getSample (c, i)) > 1.0e-5f)
                {
                    last = std::max (last, i);
                    break;
                }
        return (last - inputLength) / rate;
    }

    juce::File dir, signal;
};
} // namespace

TEST_F (TarvexRender, ListsTheThirtyTwoHostParameters)
{
    const auto r = runProgram ({ TARVEX_RENDER, "--list-params" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (juce::StringArray::fromLines (r.output.trim()).size(), 32) << r.output;
    EXPECT_TRUE (r.output.contains ("Reverb Time")) << r.output;
    EXPECT_TRUE (r.output.contains ("reserve7")) << r.output;
}

TEST_F (TarvexRender, RendersTheTestSignalWithAReverbTail)
{
    const auto in = readAudio (signal);
    for (const char* name : { "out.wav", "out.flac" })
    {
        const auto out = dir.getChildFile (name);
        const auto r = render (out, { "--block", "256" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto a = readAudio (out);
        ASSERT_EQ (a.buffer.getNumChannels(), 2) << name;
        EXPECT_EQ (a.sampleRate, in.sampleRate);
        ASSERT_GT (a.buffer.getNumSamples(), in.buffer.getNumSamples());
        EXPECT_TRUE (allFinite (a.buffer)) << name;
        // Between the click and the first noise burst only the reverb sounds.
        const int gapStart = (int) (0.3 * in.sampleRate), gapLength = (int) (0.5 * in.sampleRate);
        EXPECT_EQ (in.buffer.getMagnitude (0, gapStart, gapLength), 0.0f);
        EXPECT_GT (a.buffer.getMagnitude (0, gapStart, gapLength), 1.0e-4f) << name;
        EXPECT_GT (audibleTail (a.buffer, in.buffer.getNumSamples(), in.sampleRate), 0.1) << name;
    }
}

TEST_F (TarvexRender, ALongerReverbTimeGivesALongerTail)
{
    const auto in = readAudio (signal);
    double tails[2] = {};
    const char* times[2] = { "Reverb Time=0.5 s", "Reverb Time=3 s" };
    for (int k = 0; k < 2; ++k)
    {
        const auto out = dir.getChildFile ("out.wav");
        const auto r = render (out, { "--set", times[k] });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto a = readAudio (out);
        ASSERT_TRUE (allFinite (a.buffer));
        tails[k] = audibleTail (a.buffer, in.buffer.getNumSamples(), in.sampleRate);
    }
    EXPECT_GT (tails[1], tails[0] + 1.0) << tails[0] << " s vs " << tails[1] << " s";
}

TEST_F (TarvexRender, RefusesAValueTheParameterCannotRead)
{
    const auto out = dir.getChildFile ("out.wav");
    const auto r = render (out, { "--set", "Reverb Time=long" });
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("bad value")) << r.output;
    EXPECT_FALSE (out.exists());
}

// With the lookahead detector in use the reverb has 50 ms of latency; the
// offline host compensates it as a host would: the output lines up with the
// input sample for sample, and with no tail it ends where the input ends,
// holding all of it.
TEST_F (TarvexRender, OutputIsAlignedWithTheInputWhateverTheLatency)
{
    const auto in = readAudio (signal);
    for (const char* detector : { "Transient Reset=on", "Ducking Enabled=on" })
        for (const char* tail : { "0", "0.5" }) // the tail counts from the input's end, after the latency
        {
            const auto out = dir.getChildFile ("aligned.wav");
            const auto r = render (out, { "--set", detector, "--set", "Wet Level=off", "--tail", tail });
            ASSERT_EQ (r.exitCode, 0) << r.output;
            const auto a = readAudio (out);
            const int inputLength = in.buffer.getNumSamples();
            ASSERT_EQ (a.buffer.getNumSamples(), inputLength + (int) std::lround (juce::String (tail).getDoubleValue() * in.sampleRate)) << detector;
            float worst = 0.0f;
            for (int c = 0; c < a.buffer.getNumChannels(); ++c)
                for (int i = 0; i < a.buffer.getNumSamples(); ++i)
                {
                    const float dry = i < inputLength ? in.buffer.getSample (std::min (c, in.buffer.getNumChannels() - 1), i) : 0.0f;
                    worst = std::max (worst, std::abs (a.buffer.getSample (c, i) - dry));
                }
            EXPECT_LT (worst, 1.0e-4f) << detector << ", tail " << tail;
        }
}

// The same input, preset and options give the same file, bit for bit, run
// after run and whoever's home folder the tool runs in: one without an Init
// preset, one whose Init preset changes nearly everything (room, levels,
// pre-delay, bases, effects, seed). The render starts from the factory state
// and a given preset applies on top of it; the tool writes no Init preset.
TEST_F (TarvexRender, SameArgumentsGiveTheSameFileInAnyHome)
{
    const auto changedHome = dir.getChildFile ("home-changed");
    const auto initPreset = changedHome.getChildFile (".config")
                                .getChildFile (hvk::product::maker)
                                .getChildFile (hvk::product::bundleIdentifier)
                                .getChildFile (hvk::product::presetsFolder)
                                .getChildFile (juce::String (hvk::product::initPresetName) + "." + hvk::product::presetExtension);
    ASSERT_TRUE (initPreset.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (initPreset.replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plugindata magic=\"Tarvex\" version=\"0.9.0\" pluginversion=\"1.2.6\">\n"
        "  <params reflectionsroomsize=\"40\" reflectionsconfig=\"2\" reflectionslevel=\"-12\" predelayms=\"180\""
        " predelaybase=\"2\" timebase=\"1\" leveldry=\"-30\" levelwet=\"6\" randomseed=\"99\" chorusenabled=\"1\""
        " saturationenabled=\"1\" duckingenabled=\"1\" transienttailreset=\"1\"/>\n"
        "</plugindata>\n"));
    const auto preset = dir.getChildFile ("given.trvxpreset");
    ASSERT_TRUE (preset.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                         "<plugindata magic=\"Tarvex\" version=\"0.9.0\" pluginversion=\"1.2.6\">\n"
                                         "  <params reflectionsroomsize=\"25\" randomseed=\"7\"/>\n"
                                         "</plugindata>\n"));

    int runs = 0;
    for (const bool withPreset : { false, true })
    {
        juce::MemoryBlock first;
        for (const char* home : { "home-empty", "home-empty", "home-changed" })
        {
            const auto homeDir = dir.getChildFile (home);
            ASSERT_TRUE (homeDir.createDirectory().wasOk());
            const auto out = dir.getChildFile ("run" + juce::String (runs++) + ".wav");
            juce::StringArray command { "/bin/sh", "-c", "unset XDG_CONFIG_HOME; HOME=\"$0\" exec \"$@\"", homeDir.getFullPathName(),
                                        TARVEX_RENDER, signal.getFullPathName(), out.getFullPathName(), "--tail", "1",
                                        "--set", "Phase Dist On=on", "--set", "Chorus On=on" };
            if (withPreset)
                command.addArray ({ "--preset", preset.getFullPathName() });
            const auto r = runProgram (command);
            ASSERT_EQ (r.exitCode, 0) << r.output;
            juce::MemoryBlock bytes;
            ASSERT_TRUE (out.loadFileAsData (bytes));
            if (first.isEmpty())
                first = bytes;
            else
                EXPECT_TRUE (bytes == first) << home << (withPreset ? ", with a preset" : "") << ", run " << runs;
        }
    }
    EXPECT_EQ (dir.getChildFile ("home-empty").findChildFiles (juce::File::findFiles, true, "*." + juce::String (hvk::product::presetExtension)).size(), 0);
}

// An offline host tells its tempo before the stream starts: with the
// pre-delay in beats, the first tail of an impulse starts a quarter beat
// after it at every tempo, in small blocks and large.
TEST_F (TarvexRender, TheFirstTailStartsAQuarterBeatLateAtAnyTempo)
{
    const auto impulse = dir.getChildFile ("impulse.wav");
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (impulse), 48000, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> b (2, 48000);
        b.clear();
        b.setSample (0, 0, 1.0f);
        b.setSample (1, 0, 1.0f);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples()));
    }
    for (const double bpm : { 60.0, 90.0, 120.0, 200.0 })
        for (const char* block : { "64", "8192" })
        {
            const auto out = dir.getChildFile ("tempo.wav");
            const auto r = runProgram ({ TARVEX_RENDER, impulse.getFullPathName(), out.getFullPathName(), "--tempo", juce::String (bpm),
                                         "--block", block, "--tail", "0", "--set", "Dry Level=off",
                                         "--set", juce::CharPointer_UTF8 ("PreDelay Base=\u2669"), "--set", "Pre Delay=1/4" });
            ASSERT_EQ (r.exitCode, 0) << r.output;
            const auto y = readAudio (out).buffer;
            const float peak = std::max (y.getMagnitude (0, 0, y.getNumSamples()), y.getMagnitude (1, 0, y.getNumSamples()));
            int onset = 0;
            while (onset < y.getNumSamples() && std::max (std::abs (y.getSample (0, onset)), std::abs (y.getSample (1, onset))) <= 1e-3f * peak)
                ++onset;
            EXPECT_NEAR (1000.0 * onset / 48000.0, 15000.0 / bpm, 1.0) << bpm << " BPM, blocks of " << block;
        }
}

// A value text is read as the plug-in's own parameter reads it under the base
// in force, whichever order the settings come in, and the list shows the
// values as the plug-in shows them.
TEST_F (TarvexRender, SettingsAreReadUnderTheBaseInForceInAnyOrder)
{
    struct Case
    {
        const char* base;
        const char* value;
        const char* shown; // the line of the value's parameter in the list
    };
    const Case cases[] = { { "PreDelay Base=m", "Pre Delay=10 m", "= 10 m " },
                           { "PreDelay Base=\u2669", "Pre Delay=1/4", "= 1/4 \u2669 " },
                           { "PreDelay Base=ms", "Pre Delay=125", "= 125 ms " },
                           { "Time Base=\u2669", "Reverb Time=4", "= 4 \u2669 " },
                           { "Time Base=ms", "Reverb Time=2.5 s", "= 2.5 s " } };
    for (const auto& c : cases)
        for (const bool baseFirst : { true, false })
        {
            const juce::String base = juce::CharPointer_UTF8 (c.base), value = juce::CharPointer_UTF8 (c.value);
            juce::StringArray command { TARVEX_RENDER, "--list-params" };
            command.addArray (baseFirst ? juce::StringArray { "--set", base, "--set", value }
                                        : juce::StringArray { "--set", value, "--set", base });
            const auto r = runProgram (command);
            ASSERT_EQ (r.exitCode, 0) << r.output;
            const auto name = value.upToFirstOccurrenceOf ("=", false, false);
            juce::String line;
            for (const auto& l : juce::StringArray::fromLines (r.output))
                if (l.contains (" " + name + " "))
                    line = l;
            EXPECT_TRUE (line.contains (juce::CharPointer_UTF8 (c.shown))) << base << ", " << value << (baseFirst ? "" : " (value first)") << ": " << line;
        }
}

// A hand-edited preset: values that are no number or far out of range render
// limited, and the tool says which, in the names --list-params shows. The
// preset is saved with a byte-order mark, as some text editors do.
TEST_F (TarvexRender, PresetValuesOutOfRangeAreNamedInWarnings)
{
    const auto preset = dir.getChildFile ("edited.trvxpreset");
    const std::string text = "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<plugindata magic=\"Tarvex\" version=\"0.9.0\" pluginversion=\"1.2.6\">\n"
                             "  <params reflectionsroomsize=\"nan\" predelayms=\"inf\" leveldry=\"-1e30\"/>\n"
                             "</plugindata>\n";
    ASSERT_TRUE (preset.replaceWithData (text.data(), text.size()));
    const auto out = dir.getChildFile ("out.wav");
    const auto r = render (out, { "--preset", preset.getFullPathName(), "--tail", "0.5" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    for (const char* said : { "Room Size was nan", "Pre Delay was inf", "Dry Level was -1e30" })
        EXPECT_TRUE (r.output.contains (said)) << said << " missing in\n"
                                               << r.output;
    EXPECT_TRUE (allFinite (readAudio (out).buffer));
}

// A name that is not UTF-8 cannot be represented; it is refused as such, not
// as a wrong extension.
TEST_F (TarvexRender, NamesThatAreNoUtf8AreRefusedAsSuch)
{
    const auto r = runProgram ({ "/bin/sh", "-c", "exec \"$0\" \"$1\" \"$(printf 'out\\377.wav')\"", TARVEX_RENDER, signal.getFullPathName() });
    EXPECT_EQ (r.exitCode, 2) << r.output;
    EXPECT_TRUE (r.output.contains ("not valid UTF-8")) << r.output;
    EXPECT_FALSE (r.output.contains ("must end in")) << r.output;
}
