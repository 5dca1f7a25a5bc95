/*
 * Feeds argument lists to the render tool's parser and checks the resulting options or the error
 * text. Nothing is rendered and no file has to exist, since only names and values are examined.
 * The cases cover the defaults, all options mixed with the two file names, listing parameters
 * without files, and command lines that must be refused.
 */
#include "tools/render/RenderOptions.h"

#include <gtest/gtest.h>

using hvk::render::parseRenderArguments;

namespace
{
juce::StringArray split (const char* line)
{
    // Splits at spaces with no quote characters, so an argument containing spaces has to be added
    // separately. An empty line gives no arguments at all.
    return juce::StringArray::fromTokens (line, " ", "");
}
} // namespace

TEST (RenderOptions, DefaultsAndAllOptions)
{
    const auto plain = parseRenderArguments (split ("in.wav out.flac"));
    ASSERT_TRUE (plain.ok()) << plain.error;
    EXPECT_EQ (plain.options.blockSize, 512);
    EXPECT_EQ (plain.options.tempo, 120.0);
    // Rate and tail stay unset rather than getting a number, so that "not given" can be told from
    // a given value such as a tail of 0.
    EXPECT_FALSE (plain.options.sampleRate.has_value());
    EXPECT_FALSE (plain.options.tailSeconds.has_value());
    EXPECT_EQ (plain.options.preset, juce::File());
    EXPECT_EQ (plain.options.input.getFileName(), "in.wav");
    // A relative name is resolved to a full path during parsing.
    EXPECT_TRUE (juce::File::isAbsolutePath (plain.options.input.getFullPathName()));

    auto args = split ("--block 64 in.wav --preset p.trvxpreset out.wav --set Mix=50 --set");
    // Added as one argument, as a shell would pass it when quoted; the spaces around the equals
    // sign must be trimmed off name and value.
    args.addArray (juce::StringArray { "Reverb Time = 2.5 s" });
    args.addArray (split ("--rate 96000 --tempo 90.5 --tail 0"));
    const auto all = parseRenderArguments (args);
    ASSERT_TRUE (all.ok()) << all.error;
    const auto& o = all.options;
    EXPECT_EQ (o.blockSize, 64);
    EXPECT_EQ (o.sampleRate, 96000.0);
    EXPECT_EQ (o.tempo, 90.5);
    EXPECT_EQ (o.tailSeconds, 0.0);
    EXPECT_EQ (o.preset.getFileName(), "p.trvxpreset");
    EXPECT_EQ (o.output.getFileName(), "out.wav");
    // Settings are kept in the order given.
    ASSERT_EQ (o.settings.size(), 2u);
    EXPECT_EQ (o.settings[0].first, "Mix");
    EXPECT_EQ (o.settings[0].second, "50");
    EXPECT_EQ (o.settings[1].first, "Reverb Time");
    EXPECT_EQ (o.settings[1].second, "2.5 s");
}

TEST (RenderOptions, ListParamsNeedsNoFiles)
{
    const auto r = parseRenderArguments (split ("--list-params --set gain=3"));
    ASSERT_TRUE (r.ok()) << r.error;
    EXPECT_TRUE (r.options.listParams);
    // Listing and rendering exclude each other: file names next to --list-params are an error.
    EXPECT_FALSE (parseRenderArguments (split ("--list-params in.wav out.wav")).ok());
}

TEST (RenderOptions, RefusesBadCommandLines)
{
    struct Case
    {
        const char* line;
        const char* errorContains;
    };
    // Numbers must be whole texts within range: 64x and 12.5 are refused as block sizes, as are
    // nan as a tempo and inf as a tail.
    const Case cases[] = {
        { "", "input and an output" },
        { "in.wav", "input and an output" },
        { "a.wav b.wav c.wav", "too many" },
        { "in.wav out.wav --block", "needs a value" },
        { "in.wav out.wav --block 0", "--block" },
        { "in.wav out.wav --block 65537", "--block" },
        { "in.wav out.wav --block 12.5", "--block" },
        { "in.wav out.wav --block 64x", "--block" },
        { "in.wav out.wav --rate 100", "--rate" },
        { "in.wav out.wav --rate fast", "--rate" },
        { "in.wav out.wav --tempo 0", "--tempo" },
        { "in.wav out.wav --tempo nan", "--tempo" },
        { "in.wav out.wav --tail -1", "--tail" },
        { "in.wav out.wav --tail inf", "--tail" },
        { "in.wav out.wav --set gain", "name=value" },
        { "in.wav out.wav --set =3", "name=value" },
        { "in.wav out.wav --frobnicate", "unknown option" },
        { "in.wav out.wav -x", "unknown option -x" },
    };
    for (const auto& c : cases)
    {
        const auto r = parseRenderArguments (split (c.line));
        EXPECT_FALSE (r.ok()) << c.line;
        // The message has to name the offending option or problem, not just signal failure.
        EXPECT_TRUE (r.error.contains (c.errorContains)) << c.line << " -> " << r.error;
    }
}
