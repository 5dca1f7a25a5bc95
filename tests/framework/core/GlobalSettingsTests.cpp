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
    settings.deleteFile();
    ASSERT_TRUE (settings.createDirectory()); // a folder in the way of the file

    p.globalParams.setProperty (id::guiscale, 90.0, nullptr);
    juce::Logger::setCurrentLogger (&capture);
    EXPECT_FALSE (hvk::saveGlobalSettingsNow());
    juce::Logger::setCurrentLogger (nullptr);

    EXPECT_FALSE (capture.lines.isEmpty());
    settings.deleteRecursively();
}
} // namespace

namespace
{
TEST_F (ProcessorTest, ChangesAreSavedAboutThreeSecondsLater)
{
    TestProcessor p;
    const juce::File settings = hvk::getGlobalSettingsFilePath();
    ASSERT_TRUE (hvk::saveGlobalSettingsNow());
    p.globalParams.setProperty (id::guiscale, 175.0, nullptr);

    const auto start = juce::Time::getMillisecondCounter();
    auto savedAfter = [&]
    {
        while (juce::Time::getMillisecondCounter() - start < 10000)
        {
            hvktest::pumpMessages();

            if (settings.loadFileAsString().contains ("175"))
                return (int) (juce::Time::getMillisecondCounter() - start);

            juce::Thread::sleep (20);
        }

        return -1;
    }();

    // Not before the delay; the upper end allows for a busy machine.
    EXPECT_GE (savedAfter, 2500);
    EXPECT_GT (savedAfter, 0) << "never saved";
}
} // namespace
