/*
 * Writes preset contents to a temporary file, loads them into an echo processor and checks the
 * returned error text, which is empty on success. Refused presets must also leave the gain at its
 * default of 0 dB. The cases go from a valid state through a wrong product, a newer version and
 * plain text to malformed and binary data.
 */
#include "EchoTestProcessor.h"
#include "tools/render/PresetLoading.h"

#include <gtest/gtest.h>

using namespace hvk::render;

namespace
{
// Each test gets a fresh processor at its defaults and its own temporary file, which is deleted
// with the fixture.
struct PresetLoading : ::testing::Test
{
    juce::TemporaryFile file { ".trvxpreset" };
    hvk::test::EchoTestProcessor processor;
    juce::StringArray warnings;

    // Replaces the file's whole content, so one test can load several presets in turn, and hands
    // back the loader's error.
    juce::String write (const juce::String& text)
    {
        file.getFile().replaceWithText (text);
        return loadPresetFile (processor, file.getFile(), warnings);
    }

    // Builds the same XML shape that the processor's getStateInformation produces, with magic,
    // version and gain open to variation.
    static juce::String state (const char* magic, int version, float gain)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<echostate magic=\"" + juce::String (magic)
               + "\" version=\"" + juce::String (version) + "\"><params gain=\"" + juce::String (gain)
               + "\" echo=\"1\"/></echostate>";
    }
};
} // namespace

TEST_F (PresetLoading, LoadsAValidPreset)
{
    EXPECT_EQ (write (state ("EchoTest", 1, -9.0f)), "");
    EXPECT_NEAR (processor.gainDb->get(), -9.0f, 1e-3f);
}

TEST_F (PresetLoading, AcceptsAPresetEqualToTheCurrentState)
{
    juce::MemoryBlock current;
    processor.getStateInformation (current);
    // Loading changes no value here, so a loader that took "nothing changed" for a refusal would
    // fail this test.
    EXPECT_EQ (write (current.toString()), "");
}

TEST_F (PresetLoading, ReportsEveryKindOfFailureAndKeepsTheState)
{
    struct Case
    {
        juce::String content;
        const char* errorContains;
    };
    const Case cases[] = {
        { state ("OtherProduct", 1, -9.0f), "refused" },
        // Refused although it holds what the processor already has.
        { state ("OtherProduct", 1, 0.0f), "refused" },
        { state ("EchoTest", 2, -9.0f), "refused" },
        { "not a preset at all", "not a preset file" },
        { "", "not a preset file" },
    };
    for (const auto& c : cases)
    {
        const auto error = write (c.content);
        EXPECT_TRUE (error.contains (c.errorContains)) << c.content << " -> " << error;
        // The refused presets mostly ask for -9 dB, so an exact 0 shows that the gain was not
        // applied.
        EXPECT_EQ (processor.gainDb->get(), 0.0f);
    }
    const auto missing = loadPresetFile (processor, file.getFile().getSiblingFile ("nowhere.trvxpreset"), warnings);
    EXPECT_TRUE (missing.contains ("does not exist")) << missing;
}

// Presets that the tool's own parser once read past a buffer's end, into a
// stack overflow, a hang or a signed overflow: the framework's parser refuses
// them before the processor sees them.
TEST_F (PresetLoading, HostilePresetsAreRefusedBeforeTheProcessorSeesThem)
{
    // 100000 nested elements that are never closed, to drive a recursive parser very deep.
    std::string deep = "<?xml version=\"1.0\"?>";

    for (int i = 0; i < 100000; ++i)
        deep += "<a>";

    const std::vector<std::vector<unsigned char>> presets = {
        { '<', 'p', 'l', ' ', 'a', '=', '"', 0xd0 },
        std::vector<unsigned char> (deep.begin(), deep.end()),
        { 'a', 0, 1, 2, 'p', 0, 0x84, 0, 0, 0, 0x80, 2, 0, 1, 1, 7, 4, 0x7f, 0x7f, 0x7f, 0x7f, 0, 0, 0 },
        { 'a', 0, 1, 1, 'p', 0, 0x84, 0, 0, 0, 0x80, 4, 0x7f, 0x7f, 0x7f, 0x7f, 0, 0, 0, 0, 0 },
        { 'e', 0, 0, 1, 1, 'c', 0, 1, 1, 'p', 0, 1, 7, 7, 4, 0xff, 0xff, 0xff, 0x7f },
        { 'e', 0, 0, 0x04, 0xff, 0xff, 0xff, 0x7f, 'a', 0, 0, 0 },
    };

    for (const auto& p : presets)
    {
        // Written as raw bytes with an explicit size, because several of these contain zero bytes
        // that would end a C string.
        ASSERT_TRUE (file.getFile().replaceWithData (p.data(), p.size()));
        const auto error = loadPresetFile (processor, file.getFile(), warnings);
        EXPECT_TRUE (error.contains ("not a preset file")) << error;
        EXPECT_EQ (processor.gainDb->get(), 0.0f);
    }
}
