/*
 * Checks the settings that all processor instances share. Each instance has its own globalParams
 * tree, and one hvk::globalPropertiesFile, alive while at least one instance is, joins them. A
 * write to a tree goes into that object as text and reaches the other trees once messages are
 * pumped. It gets to disk through an explicit save, the destruction of the last instance or a
 * countdown that each real change restarts.
 */
#include "TestProcessor.h"

namespace
{
using hvktest::ProcessorTest;
using hvktest::TestProcessor;
namespace id = hvk::id;

TEST_F (ProcessorTest, SettingsReachOtherInstancesAsText)
{
    TestProcessor a;
    TestProcessor b;
    EXPECT_EQ (hvk::globalSettingsCount.load(), 2);

    // Written as a number, but after the pump both trees hold the text "150", the writer's own
    // included. Readers must therefore expect a string.
    a.globalParams.setProperty (id::guiscale, 150, nullptr);
    hvktest::pumpMessages();

    const juce::var& seen = b.globalParams.getProperty (id::guiscale);
    EXPECT_TRUE (seen.isString());
    EXPECT_EQ (seen.toString(), "150");
    EXPECT_EQ (a.globalParams.getProperty (id::guiscale).toString(), "150");
}

TEST_F (ProcessorTest, SettingsFileHoldsTheDefaultsAfterSaving)
{
    TestProcessor p;
    ASSERT_TRUE (hvk::saveGlobalSettingsNow());

    auto xml = juce::parseXML (hvk::getGlobalSettingsFilePath());
    ASSERT_NE (xml, nullptr);
    juce::StringArray keys;

    for (auto* e : xml->getChildIterator())
        keys.add (e->getStringAttribute ("name"));

    for (const char* key : { "tooltips", "cycleallpresets", "guiscale", "tuning", "guicolorscheme", "guirate", "initpresetcreated" })
        EXPECT_TRUE (keys.contains (key)) << key;
}

TEST_F (ProcessorTest, SameTextWritesNothing)
{
    TestProcessor p;
    // Saving first clears the mark left by writing the defaults, so a mark seen later can only
    // come from the writes below.
    ASSERT_TRUE (hvk::saveGlobalSettingsNow());
    EXPECT_FALSE (hvk::globalPropertiesFile->needsToBeSaved());

    p.globalParams.setProperty (id::guicolorscheme, "bright", nullptr); // the same text, as a new value
    p.globalParams.setProperty (id::guiscale, "125.0", nullptr);        // the text the file holds for 125.0
    EXPECT_FALSE (hvk::globalPropertiesFile->needsToBeSaved());

    p.globalParams.setProperty (id::guiscale, 175.0, nullptr);
    EXPECT_TRUE (hvk::globalPropertiesFile->needsToBeSaved());
}

TEST_F (ProcessorTest, FileObjectLivesWhileAnInstanceDoes)
{
    auto a = std::make_unique<TestProcessor>();
    {
        // Destroying b leaves one instance, so nothing is saved yet: the 200 exists only in the
        // shared object, and the file on disk must not show it.
        TestProcessor b;
        b.globalParams.setProperty (id::guiscale, 200.0, nullptr);
    }
    ASSERT_NE (hvk::globalPropertiesFile, nullptr);
    EXPECT_FALSE (hvk::getGlobalSettingsFilePath().loadFileAsString().contains ("200"));

    a.reset(); // the last one saves
    EXPECT_EQ (hvk::globalPropertiesFile, nullptr);
    EXPECT_TRUE (hvk::getGlobalSettingsFilePath().loadFileAsString().contains ("200"));
}

TEST_F (ProcessorTest, FailedSettingsSaveIsReported)
{
    struct Capture : juce::Logger
    {
        juce::StringArray lines;
        void logMessage (const juce::String& m) override { lines.add (m); }
    } capture;

    TestProcessor p;
    const juce::File settings = hvk::getGlobalSettingsFilePath();
    // A directory at the file's path makes the write fail without any need to change permissions.
    settings.deleteFile();
    ASSERT_TRUE (settings.createDirectory()); // a folder in the way of the file

    p.globalParams.setProperty (id::guiscale, 90.0, nullptr);
    // The logger is a global pointer that does not own its target. It is set just around the save
    // and cleared before capture leaves scope.
    juce::Logger::setCurrentLogger (&capture);
    EXPECT_FALSE (hvk::saveGlobalSettingsNow());
    juce::Logger::setCurrentLogger (nullptr);

    EXPECT_FALSE (capture.lines.isEmpty());
    // Removed while p still lives, because the last instance saves again when it is destroyed and
    // needs the path free.
    settings.deleteRecursively();
}
} // namespace

namespace
{
// The settings file is saved by our own countdown: it is driven here by the
// test's clock instead of the message thread's timer.
struct ManualCountdown : hvk::SettingsSaveCountdown
{
    // Installs itself for the whole program, and the destructor puts null back. It must be
    // declared before the processors that use it, so that it is destroyed after them.
    ManualCountdown() { hvk::useSettingsSaveCountdown (this); }
    ~ManualCountdown() override { hvk::useSettingsSaveCountdown (nullptr); }

    // Sets the time anew instead of adding to it, so only the last change counts.
    void restart (int milliseconds) override { remaining = milliseconds; }
    void stop() override { remaining = -1; }

    void advance (int milliseconds)
    {
        if (remaining < 0)
            return;
        remaining -= milliseconds;
        if (remaining <= 0)
        {
            // Marked idle before the save, so whatever the save does to the countdown is not
            // overwritten afterwards.
            remaining = -1;
            hvk::saveGlobalSettingsNow();
        }
    }

    // Milliseconds left; -1 means that nothing is counting down.
    int remaining = -1;
};

TEST_F (ProcessorTest, ChangesAreSavedThreeSecondsAfterTheLastOne)
{
    ManualCountdown clock;
    TestProcessor p;
    const juce::File settings = hvk::getGlobalSettingsFilePath();
    ASSERT_TRUE (hvk::saveGlobalSettingsNow());
    // Reads the file from disk each time, since the shared object holds a new value long before it
    // is saved.
    auto saved = [&] (const char* text)
    {
        return settings.loadFileAsString().contains (text);
    };

    p.globalParams.setProperty (id::guiscale, 175.0, nullptr);
    clock.advance (2000);
    EXPECT_FALSE (saved ("175"));

    p.globalParams.setProperty (id::guiscale, 180.0, nullptr); // the countdown starts again
    // The first change had 1000 ms left when the second set the countdown back to 3000. 2999
    // leaves 1, and the next single millisecond brings it to 0 and saves.
    clock.advance (2999);
    EXPECT_FALSE (saved ("180"));
    clock.advance (1);
    EXPECT_TRUE (saved ("180"));

    // Nothing changed, nothing to count down.
    EXPECT_EQ (clock.remaining, -1);
    // The same text as the 180.0 already stored, so the countdown stays idle.
    p.globalParams.setProperty (id::guiscale, "180.0", nullptr);
    EXPECT_EQ (clock.remaining, -1);
}
} // namespace
