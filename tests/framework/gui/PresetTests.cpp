/*
 * Checks the preset menu, saving and loading by name, stepping to neighbouring presets and the bar
 * that shows them, against real files in the processor's preset folder. The manager turns menu ids
 * into paths and hands these to its load and export callbacks. Tests either replace a callback to
 * record the path or leave it alone to see the processor do the work. Menu ids are given out while
 * the menu is built, so a test builds it before choosing an item. Label texts follow the tree only
 * after messages are pumped.
 */
#include "GuiTestSupport.h"

#include "framework/gui/PresetGUIManager.h"
#include "framework/gui/PresetSection.h"
#include "tests/support/LayoutRelations.h"

namespace
{
namespace id = hvk::id;

class PresetTest : public hvktest::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        processor = std::make_unique<hvktest::TestProcessor>();
        folder = processor->getDataSubFolder ("Presets");
        ASSERT_TRUE (folder.isDirectory());
        // The folder is emptied and made again, so menu ids and file counts depend only on what
        // the test itself puts there.
        folder.deleteRecursively();
        folder.createDirectory();
        editor = std::make_unique<hvktest::TestEditor> (*processor);
        editor->presetManager = std::make_unique<hvk::PresetGUIManager> (processor->pluginData, "", "trvxpreset", folder,
                                                                         id::loadprogram, id::exportprogram);
    }

    void TearDown() override
    {
        // The editor owns the preset manager and refers to the processor, so it has to go first.
        editor.reset();
        processor.reset();
        GuiTest::TearDown();
    }

    void touch (const juce::String& path)
    {
        const auto f = folder.getChildFile (path);
        // The missing parent folders are created on the way. A fatal check here leaves only this
        // helper, not the test that called it.
        ASSERT_TRUE (f.getParentDirectory().createDirectory().wasOk());
        // The content does not matter to listing and cycling, so these files are not loadable
        // presets.
        ASSERT_TRUE (f.replaceWithText ("x"));
    }

    // The menu as (item text, id) rows; sub-menus as "name/" rows followed by their items.
    static void describe (const juce::PopupMenu& menu, juce::StringArray& rows)
    {
        // The iterator stays on one level; the sub-menus are reached by the recursive call, which
        // keeps the rows in menu order.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            if (item.isSeparator)
                rows.add ("--");
            else if (item.subMenu != nullptr)
            {
                rows.add (item.text + "/");
                describe (*item.subMenu, rows);
                rows.add ("/" + item.text);
            }
            else
                rows.add (item.text + " " + juce::String (item.itemID));
        }
    }

    hvk::PresetGUIManager& manager() { return *editor->presetManager; }

    std::unique_ptr<hvktest::TestProcessor> processor;
    std::unique_ptr<hvktest::TestEditor> editor;
    juce::File folder;
};

TEST_F (PresetTest, MenuListsFoldersFirstInNaturalOrderAndSkipsEmptyFolders)
{
    touch ("A/x.trvxpreset");
    ASSERT_TRUE (folder.getChildFile ("B").createDirectory().wasOk());
    touch ("Init.trvxpreset");
    touch ("Preset 10.trvxpreset");
    touch ("Preset 2.trvxpreset");
    touch ("notes.txt");

    juce::StringArray rows;
    describe (manager().buildPresetMenu(), rows);
    // Ids start at 1024 and follow the order of the rows, with the content of A numbered before
    // the files at the top. Natural order puts 2 before 10. The empty folder B and the text file
    // leave no row and use up no id.
    const juce::StringArray expected { "A/", "x 1024", "/A", "Init 1025", "Preset 2 1026", "Preset 10 1027", "--",
                                       "save current preset.. 1", "import preset.. 2", "export current preset.. 3",
                                       "manage presets in finder.. 9" };
    EXPECT_EQ (rows, expected);
    EXPECT_EQ (manager().menuIdToFile[1025], folder.getChildFile ("Init.trvxpreset").getFullPathName());
}

TEST_F (PresetTest, FoldersDeeperThanSixLevelsAreNotListed)
{
    touch ("1/2/3/4/5/6/shallow.trvxpreset");
    touch ("1/2/3/4/5/6/7/deep.trvxpreset");
    // Called for its side effect of filling the id map; the menu itself is not needed.
    manager().buildPresetMenu();
    // Six nested folders are still searched and the seventh is not. The fatal size check also
    // guards the access to the first entry.
    ASSERT_EQ (manager().menuIdToFile.size(), 1u);
    EXPECT_TRUE (manager().menuIdToFile.begin()->second.endsWith ("shallow.trvxpreset"));

    juce::Array<juce::File> files;
    // The cycling code collects its files separately from the menu, so the same depth limit is
    // checked there too.
    hvk::PresetSection::collectPresetFiles (files, folder, "*.trvxpreset", 0);
    EXPECT_EQ (files.size(), 1);
}

TEST_F (PresetTest, ChoosingAPresetPostsALoadEvent)
{
    touch ("Init.trvxpreset");
    manager().buildPresetMenu();
    std::vector<juce::String> posted;
    // Replaces the callback, so paths are only recorded and no preset is loaded.
    manager().loadPresetCallback = [&] (const juce::String& path)
    {
        posted.push_back (path);
    };
    manager().presetMenuAction (1024);
    // 0 is what a popup menu returns when it is dismissed, and 5 belongs to no item. Neither of
    // them posts anything.
    manager().presetMenuAction (0);
    manager().presetMenuAction (5);
    manager().presetMenuAction (4000); // not in the menu: an empty path
    ASSERT_EQ (posted.size(), 2u);
    EXPECT_EQ (posted[0], folder.getChildFile ("Init.trvxpreset").getFullPathName());
    EXPECT_EQ (posted[1], "");
}

TEST_F (PresetTest, SavingUnderANameWritesIntoTheFolderOnly)
{
    std::vector<juce::String> exported;
    // With the callback replaced no preset file is written, but the category folder is still
    // created before the call.
    manager().exportPresetCallback = [&] (const juce::String& path)
    {
        exported.push_back (path);
    };

    manager().saveUnderName ("Category/New");
    ASSERT_EQ (exported.size(), 1u);
    EXPECT_EQ (exported[0], folder.getChildFile ("Category/New.trvxpreset").getFullPathName());
    EXPECT_TRUE (folder.getChildFile ("Category").isDirectory());

    // Everything from the last dot on is replaced by the preset extension, so v1.2 and v1 end up
    // as the same file.
    EXPECT_EQ (manager().getFileForPresetName ("v1.2"), folder.getChildFile ("v1.trvxpreset"));
    // Names that would leave the folder, absolute paths and the empty name all give an empty file
    // object.
    EXPECT_EQ (manager().getFileForPresetName ("../escape"), juce::File());
    EXPECT_EQ (manager().getFileForPresetName ("/etc/passwd"), juce::File());
    EXPECT_EQ (manager().getFileForPresetName (""), juce::File());

    manager().saveUnderName ("../../outside");
    // The refused name never reaches the callback, so the count stays at 1.
    EXPECT_EQ (exported.size(), 1u);
}

TEST_F (PresetTest, TheProcessorWritesAndLoadsThroughPostedEvents)
{
    processor->params.setProperty (hvktest::gain, 0.25, nullptr);
    // The callbacks are left as they were here, so the file is really written by the processor.
    manager().saveUnderName ("Mine");
    const juce::File file = folder.getChildFile ("Mine.trvxpreset");
    ASSERT_TRUE (file.existsAsFile());

    // A different value is set before loading, so that 0.25 can only come back from the file.
    processor->params.setProperty (hvktest::gain, 0.75, nullptr);
    manager().loadPresetCallback (file.getFullPathName());
    EXPECT_DOUBLE_EQ ((double) processor->params.getProperty (hvktest::gain), 0.25);
    EXPECT_EQ (processor->params.getProperty (id::progname).toString(), "Mine");
}

TEST_F (PresetTest, CyclingWrapsWithinTheFolderOrWalksTheWholeTree)
{
    touch ("A/a1.trvxpreset");
    touch ("A/a2.trvxpreset");
    touch ("B/b1.trvxpreset");
    touch ("top.trvxpreset");

    // The two flags choose between the whole tree and the current folder, and between forward and
    // backward.
    const auto next = [&] (const char* name, bool all, bool forward)
    {
        return hvk::PresetSection::findNeighbourPreset (folder, name, all, forward);
    };

    EXPECT_EQ (next ("A/a1", false, true), folder.getChildFile ("A/a2.trvxpreset"));
    // Within one folder the search wraps at both ends: a2 leads on to a1, and a1 leads back to a2.
    EXPECT_EQ (next ("A/a2", false, true), folder.getChildFile ("A/a1.trvxpreset"));
    EXPECT_EQ (next ("A/a1", false, false), folder.getChildFile ("A/a2.trvxpreset"));
    // Over the whole tree the order is A/a1, A/a2, B/b1, top. Folders come before the files beside
    // them, and top wraps round to A/a1.
    EXPECT_EQ (next ("A/a2", true, true), folder.getChildFile ("B/b1.trvxpreset"));
    EXPECT_EQ (next ("top", true, true), folder.getChildFile ("A/a1.trvxpreset"));
    EXPECT_EQ (next ("B/b1", false, true), juce::File()); // alone in its folder
    // A name that matches no file has no neighbour, so nothing is chosen instead of falling back
    // to the first preset.
    EXPECT_EQ (next ("missing", true, true), juce::File());
}

TEST_F (PresetTest, BarSizesItsChildrenAndFollowsTheDescription)
{
    hvk::PresetSection bar (editor.get());
    editor->addAndMakeVisible (bar);
    // At the product's size and others: the info button at the left end, the
    // name after it, previous and next side by side at the right end, the
    // buttons the bar's height and the name centred in it, nothing over
    // another and everything inside the bar.
    for (const auto& size : { juce::Rectangle<int> (230, 20), juce::Rectangle<int> (320, 26), juce::Rectangle<int> (120, 16) })
    {
        // The bar is moved away from the origin, which would expose a layout that mixes up parent
        // and local coordinates.
        bar.setBounds (size.withPosition (10, 5));
        // Adds the size to any failure message, since the same checks run for three sizes.
        SCOPED_TRACE (size.toString().toStdString());
        const auto info = bar.infoButton->getBounds(), name = bar.presetNameLabel->getBounds(),
                   prev = bar.prevButton->getBounds(), next = bar.nextButton->getBounds();
        const auto inside = bar.getLocalBounds();
        auto problems = hvk::test::overlapsAmong (bar, { bar.infoButton.get(), bar.presetNameLabel.get(), bar.prevButton.get(),
                                                         bar.nextButton.get() });
        problems.addArray (hvk::test::outside (bar, { bar.infoButton.get(), bar.presetNameLabel.get(), bar.prevButton.get(), bar.nextButton.get() },
                                               inside, "the bar"));
        EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");
        EXPECT_LE (info.getRight(), name.getX());
        EXPECT_LE (name.getRight(), prev.getX());
        // The two buttons must touch exactly, whereas the other neighbours may have a gap between
        // them.
        EXPECT_EQ (prev.getRight(), next.getX());
        EXPECT_LE (inside.getRight() - next.getRight(), 2) << "next ends at the bar's right end";
        EXPECT_LE (info.getX(), 1) << "info starts at its left end";
        EXPECT_GE (name.getWidth(), inside.getWidth() / 2) << "the name takes most of the bar";
        for (const auto& b : { info, prev, next })
            EXPECT_EQ (b.getHeight(), inside.getHeight());
        EXPECT_EQ (name.getCentreY(), inside.getCentreY());
        EXPECT_EQ (prev.getWidth(), next.getWidth());
    }
    bar.setBounds (10, 5, 230, 20);

    processor->params.setProperty (id::presetdesc, "A warm hall.", nullptr);
    // The tooltip is up to date at once; the name label below needs the messages pumped first.
    EXPECT_EQ (bar.infoButton->getTooltip(), "A warm hall.");

    processor->params.setProperty (id::progname, "Pads/Warm", nullptr);
    hvktest::pumpMessages();
    EXPECT_EQ (bar.presetNameLabel->getText(), "Pads/Warm");
}

TEST_F (PresetTest, RenamingInTheBarIsUndoable)
{
    hvk::PresetSection bar (editor.get());
    editor->addAndMakeVisible (bar);
    // Written without the undo manager, and the history is cleared as well, so the rename is the
    // only thing that undo can take back.
    processor->params.setProperty (id::progname, "Old", nullptr);
    processor->undoManager->clearUndoHistory();
    hvktest::pumpMessages();

    // The synchronous notification makes the label behave as if the user had finished typing.
    bar.presetNameLabel->setText ("New", juce::sendNotificationSync);
    hvktest::pumpMessages();
    EXPECT_EQ (processor->params.getProperty (id::progname).toString(), "New");
    processor->undoManager->undo();
    hvktest::pumpMessages();
    // The label follows the tree back, so undo restores the shown text and not just the property.
    EXPECT_EQ (bar.presetNameLabel->getText(), "Old");
}

TEST_F (PresetTest, ClickOnTheNameWaitsForADoubleClickBeforeTheMenu)
{
    hvk::PresetSection bar (editor.get());
    editor->addAndMakeVisible (bar);
    bar.setBounds (10, 5, 230, 20);
    auto& name = *bar.presetNameLabel;
    const juce::Point<float> at (50.0f, 9.0f);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    // The event names the label as its component but goes to the bar, which tells from it what was
    // clicked.
    bar.mouseDown (hvktest::mouseAt (name, at, left, 1));
    EXPECT_TRUE (bar.isMenuPending()) << "a single click opens the menu after the double-click time";

    bar.mouseDown (hvktest::mouseAt (name, at, left, 2));
    // The call goes through the base class, where the method is public, and still reaches the
    // label's override.
    static_cast<juce::Component&> (name).mouseDoubleClick (hvktest::mouseAt (name, at, left, 2));
    EXPECT_FALSE (bar.isMenuPending()) << "the second click cancels the menu";
    EXPECT_TRUE (name.isBeingEdited());

    bar.mouseDown (hvktest::mouseAt (*bar.nextButton, at, left, 1));
    EXPECT_FALSE (bar.isMenuPending()) << "only the name opens the menu";
}

TEST_F (PresetTest, DescriptionEditorWritesEveryChange)
{
    hvk::PresetInfoEditor info (processor->params, processor->undoManager.get());
    // The history is emptied first, so that canUndo at the end can only be true because of this
    // edit.
    processor->undoManager->clearUndoHistory();
    // The false suppresses the editor's own change message, so the callback is called by hand and
    // runs exactly once.
    info.textEditor->setText ("Bright", false);
    info.textEditorTextChanged (*info.textEditor);
    EXPECT_EQ (processor->params.getProperty (id::presetdesc).toString(), "Bright");
    EXPECT_TRUE (processor->undoManager->canUndo());
}
} // namespace
