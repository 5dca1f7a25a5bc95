// tarvex-render with the reverb itself, run as a child process on the demo's
// generated test signal: the offline host end to end.
#include "CommandLineTestSupport.h"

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
