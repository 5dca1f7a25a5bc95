/*
 * Covers preset files: creating the init preset, exporting, loading, naming, and refusing files
 * that do not fit. Requests arrive as children of guiEvents; the processor handles one inside
 * appendChild and removes it, so the empty list and the result can be checked right after. A load
 * writes into params but leaves bypass and the undo history alone. The state given to the host and
 * an exported file hold the same bytes. Whether the init preset is created depends on a saved
 * setting, so the order in which instances open and close matters.
 */
#include "TestProcessor.h"

namespace
{
using hvktest::ProcessorTest;
using hvktest::TestProcessor;
using hvktest::gain;
namespace id = hvk::id;

void postEvent (TestProcessor& p, const juce::Identifier& type, const juce::File& file)
{
    juce::ValueTree event (type);
    // The path has to be set before the append, because the event is handled inside it.
    event.setProperty (id::filepath, file.getFullPathName(), nullptr);
    p.guiEvents.appendChild (event, nullptr);
}

TEST_F (ProcessorTest, FirstInstanceCreatesAndLoadsTheInitPreset)
{
    {
        TestProcessor p;
        ASSERT_TRUE (initPreset().existsAsFile());
        EXPECT_TRUE ((bool) p.globalParams.getProperty (id::initpresetcreated));
        EXPECT_EQ (p.params.getProperty (id::progname).toString(), "Init");
        EXPECT_TRUE (p.initPresetState.isValid());
        EXPECT_TRUE (p.defaultState.isValid());
        // Loading the init preset must not leave a step that a user could undo.
        EXPECT_FALSE (p.undoManager->canUndo());

        juce::MemoryBlock state;
        p.getStateInformation (state);
        juce::MemoryBlock file;
        initPreset().loadFileAsData (file);
        EXPECT_EQ (state, file);
    }

    // The settings were saved when the last instance closed.
    EXPECT_TRUE (hvk::getGlobalSettingsFilePath().loadFileAsString().contains ("initpresetcreated"));

    // The file goes but the saved setting stays, so the next instance has to go by the setting and
    // not by the file's absence.
    ASSERT_TRUE (initPreset().deleteFile());
    {
        TestProcessor p;
        EXPECT_FALSE (initPreset().exists()); // created once per user only
        EXPECT_TRUE ((bool) p.globalParams.getProperty (id::initpresetcreated));
        EXPECT_EQ ((double) p.params.getProperty (gain), 0.5);
    }
}

TEST_F (ProcessorTest, InitCreatedIsNotRecordedWhenTheFileCannotBeWritten)
{
    // A file where the presets folder should be makes the folder impossible.
    ASSERT_TRUE (hvk::getDataFolderPath().createDirectory());
    ASSERT_TRUE (presetsFolder().replaceWithText ("not a folder"));

    TestProcessor p;
    // A recorded flag would keep later instances from trying again, as with the deleted preset
    // above.
    EXPECT_FALSE ((bool) p.globalParams.getProperty (id::initpresetcreated, false));
    EXPECT_EQ (p.params.getProperty (id::progname).toString(), "Init");
    EXPECT_EQ (p.getDataSubFolder ("Presets"), juce::File());
}

TEST_F (ProcessorTest, ExportThenLoadRestoresAndNamesTheProgram)
{
    TestProcessor p;
    const juce::File rooms = presetsFolder().getChildFile ("Rooms");
    const juce::File hall = rooms.getChildFile ("Large Hall.trvxpreset");

    p.params.setProperty (gain, 0.125, nullptr);
    postEvent (p, id::exportprogram, hall);
    EXPECT_EQ (p.guiEvents.getNumChildren(), 0);
    ASSERT_TRUE (hall.existsAsFile());

    juce::MemoryBlock state, file;
    p.getStateInformation (state);
    hall.loadFileAsData (file);
    EXPECT_EQ (state, file);

    p.params.setProperty (gain, 0.9, nullptr);
    postEvent (p, id::loadprogram, hall);
    EXPECT_EQ (p.guiEvents.getNumChildren(), 0);
    EXPECT_EQ ((double) p.params.getProperty (gain), 0.125);
    // A file below the presets folder is named by its path from there, without the extension.
    EXPECT_EQ (p.params.getProperty (id::progname).toString(), "Rooms/Large Hall");
    EXPECT_EQ (p.getProgramName (0), "Rooms|Large Hall");
}

TEST_F (ProcessorTest, PresetFromElsewhereIsNamedAfterItsFile)
{
    TestProcessor p;
    const juce::File desktop = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Desktop/My Room.trvxpreset");
    ASSERT_TRUE (p.exportProgramFile (desktop));
    p.loadProgramFile (desktop);
    EXPECT_EQ (p.params.getProperty (id::progname).toString(), "My Room");
}

TEST_F (ProcessorTest, PresetLoadKeepsBypassAndUndoHistory)
{
    TestProcessor p;
    const juce::File preset = presetsFolder().getChildFile ("Bypassed.trvxpreset");
    p.setBypass (true);
    p.params.setProperty (gain, 0.2, nullptr);
    ASSERT_TRUE (p.exportProgramFile (preset));

    p.setBypass (false);
    // Starts an undo step of its own, so there is history for the load to lose.
    p.undoManager->beginNewTransaction();
    p.params.setProperty (gain, 0.7, p.undoManager.get());
    p.loadProgramFile (preset);

    // The preset was exported with bypass on, so a load that took over the value would switch
    // bypass back on.
    EXPECT_EQ ((double) p.params.getProperty (id::bypass), 0.0);
    EXPECT_EQ ((double) p.params.getProperty (gain), 0.2);
    EXPECT_TRUE (p.undoManager->canUndo());
    EXPECT_TRUE (p.params.hasProperty (id::presetundotimestamp));
}

TEST_F (ProcessorTest, UnreadableOrForeignFilesChangeNothingAndAreReported)
{
    TestProcessor p;
    p.params.setProperty (gain, 0.3, nullptr);
    const juce::File home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const juce::File text = home.getChildFile ("notes.trvxpreset");
    ASSERT_TRUE (text.replaceWithText ("<?xml version=\"1.0\"?><plugindata magic=\"Other\"/>"));
    const juce::File big = home.getChildFile ("big.trvxpreset");
    {
        // Seeking before writing one byte makes the file 16 MiB + 2 bytes long. The stream must be
        // closed before the load, hence the inner scope.
        juce::FileOutputStream out (big);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (16 * 1024 * 1024 + 1));
        out.writeByte (0);
    }

    for (const auto& file : { text, big, home.getChildFile ("missing.trvxpreset"), home })
    {
        // Cleared per file, so one file's message cannot pass for the next one's.
        p.lastFileError.clear();
        p.loadProgramFile (file);
        EXPECT_EQ ((double) p.params.getProperty (gain), 0.3) << file.getFullPathName();
        EXPECT_EQ (p.params.getProperty (id::progname).toString(), "Init");
        EXPECT_TRUE (p.lastFileError.isNotEmpty()) << file.getFullPathName();
        // The flag has to come down on the failure path as well, or the processor would still
        // count as loading.
        EXPECT_FALSE (p.isLoadingProgram.load());
    }
}

TEST_F (ProcessorTest, FailedExportIsReported)
{
    TestProcessor p;
    const juce::File home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    ASSERT_TRUE (home.getChildFile ("blocker").replaceWithText ("x"));
    postEvent (p, id::exportprogram, home.getChildFile ("blocker/inside.trvxpreset"));
    EXPECT_TRUE (p.lastFileError.isNotEmpty());
    EXPECT_EQ (p.guiEvents.getNumChildren(), 0);
}

TEST_F (ProcessorTest, LoadRequestedDuringALoadIsIgnored)
{
    TestProcessor p;
    const juce::File first = presetsFolder().getChildFile ("First.trvxpreset");
    const juce::File second = presetsFolder().getChildFile ("Second.trvxpreset");
    p.params.setProperty (gain, 0.1, nullptr);
    ASSERT_TRUE (p.exportProgramFile (first));
    p.params.setProperty (gain, 0.2, nullptr);
    ASSERT_TRUE (p.exportProgramFile (second));

    // A listener reacting to the load asks for another one.
    hvk::DataTree watcher (p.params, nullptr);
    // Runs in the middle of the load. The gain stands at 0.2 by then, so the 0.1 is a change and
    // the callback fires; ValueTree stays silent when an equal value is set.
    watcher.addPropertyCallback (gain, [&p, &second] (const juce::var& v)
                                 {
                                     if ((double) v == 0.1)
                                         postEvent (p, id::loadprogram, second);
                                 });

    p.loadProgramFile (first);
    // Had the nested request gone through, the gain would be 0.2 and the name Second.
    EXPECT_EQ ((double) p.params.getProperty (gain), 0.1);
    EXPECT_EQ (p.params.getProperty (id::progname).toString(), "First");
    EXPECT_EQ (p.guiEvents.getNumChildren(), 0);
}

TEST_F (ProcessorTest, UnknownEventsAreRemovedToo)
{
    TestProcessor p;
    p.guiEvents.appendChild (juce::ValueTree ("somethingelse"), nullptr);
    EXPECT_EQ (p.guiEvents.getNumChildren(), 0);
}

TEST_F (ProcessorTest, DataFoldersLieUnderTheUsersConfigurationFolder)
{
    TestProcessor p;
    const juce::File home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (p.getDataFolder(), home.getChildFile (".config/Halvren/com.halvren.tarvex"));
    EXPECT_EQ (p.getDataSubFolder ("ColorSchemes"), p.getDataFolder().getChildFile ("ColorSchemes"));
    // The returned folder already exists on disk, so a caller can write into it at once.
    EXPECT_TRUE (p.getDataSubFolder ("ColorSchemes").isDirectory());
    EXPECT_EQ (hvk::getGlobalSettingsFilePath(), p.getDataFolder().getChildFile ("Tarvex.settings"));
}
} // namespace

namespace
{
TEST_F (ProcessorTest, WithoutAHomeFolderNoFileIsTouched)
{
    // Read before HOME is emptied, since the folder is looked up through that variable.
    const juce::String home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    setenv ("HOME", "", 1);

    {
        // The inner scope closes the instance while HOME is still empty, so its destructor runs
        // without a home folder too.
        TestProcessor p;
        EXPECT_EQ (hvk::getDataFolderPath(), juce::File());
        EXPECT_EQ (p.getDataFolder(), juce::File());
        EXPECT_EQ (p.getDataSubFolder ("Presets"), juce::File());
        EXPECT_EQ (p.params.getProperty (id::progname).toString(), "Init");
        EXPECT_FALSE (hvk::saveGlobalSettingsNow()); // reported: there is nowhere to save
    }

    setenv ("HOME", home.toRawUTF8(), 1);
    // An empty base joined with the subfolders would give a path at the root of the file system.
    EXPECT_FALSE (juce::File ("/.config/Halvren").exists());
    EXPECT_FALSE (juce::File ("/Halvren").exists());
}
} // namespace
