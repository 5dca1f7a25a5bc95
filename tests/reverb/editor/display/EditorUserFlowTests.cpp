// The editor used as a new user uses it, through the window's own key and
// mouse handling: typing goes where the user looks, shortcuts work from the
// start, exports come back in, each tab shows only its own envelopes and
// selection, external programs are started and reaped, and the snapshot is
// written or its failure told.

#include "EditorOnDisplay.h"

#include "framework/gui/CSplinePointSelection.h"
#include "framework/gui/GraphDisplay.h"
#include "framework/gui/InputBoxSheet.h"
#include "framework/gui/PopupValueEditor.h"
#include "framework/gui/PresetGUIManager.h"
#include "framework/gui/SelectionRectHandler.h"

#include <gtest/gtest.h>

#include <set>
#include <typeinfo>
#include <unistd.h>

namespace
{
using namespace displaytest;

// The processes whose parent is this program (zombies included).
std::set<int> childProcesses()
{
    std::set<int> children;
    const int self = (int) getpid();
    // On Linux each process has a directory under /proc named by its number, so one non-recursive
    // pass over the directories is enough.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();
        // Entries such as "self" or "sys" are not process numbers and are skipped.
        if (! name.containsOnly ("0123456789"))
            continue;
        // "pid (comm) state ppid ...": the command may hold spaces and brackets.
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        // Cutting after the last closing bracket leaves the state as field 0 and the parent as
        // field 1. For "812 (a) b) Z 700 1" the rest is "Z 700 1", so the parent is 700.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
        // A process may end between the listing and the read. Its stat text is then empty, there
        // are no fields, and the size test skips it before fields[1] is used.
        if (fields.size() > 1 && fields[1].getIntValue() == self)
            children.insert (name.getIntValue());
    }
    return children;
}

// The message box on top, if one is open.
juce::AlertWindow* openAlert()
{
    // Index 0 is the frontmost modal component, so the first message box met is the top one. Other
    // modal components, such as menus, fail the cast and are passed over.
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            return alert;
    return nullptr;
}

// Each test runs once per display scale given at the end of the file. The helpers send input to
// the window's peer instead of calling components, so focus, hit testing and shortcut routing are
// part of what is tested. Input can act asynchronously, which is why most checks poll through
// runMessageLoopUntil.
class EditorFlows : public EditorOnDisplay
{
protected:
    // Closes message boxes a test left open, for instance after a failed assertion, before the
    // base class takes the editor down.
    void TearDown() override
    {
        while (auto* alert = openAlert())
        {
            alert->exitModalState (0);
            // Leaving the modal state is finished from the message loop, so the loop has to turn
            // before the next box is looked for.
            runMessageLoopFor (20);
        }
        EditorOnDisplay::TearDown();
    }

    // The peer exists only while the window is on the desktop. It is used without a null check, so
    // call this only with the window up.
    juce::ComponentPeer& peer() { return *window->getPeer(); }

    // A key as the window system delivers it to the window.
    bool press (const juce::KeyPress& key) { return peer().handleKeyPress (key); }
    void type (const juce::String& text)
    {
        // All characters are sent without a turn of the message loop between them, so they go
        // wherever the focus is at the time of the call. Wait for the focus first, as with
        // typingGoesTo.
        for (auto c : text)
            peer().handleKeyPress (juce::KeyPress ((int) c, {}, c));
    }

    // The peer expects positions relative to the window, while the tests think in a component's
    // own coordinates.
    juce::Point<float> inWindow (juce::Component& c, juce::Point<float> local) { return window->getLocalPoint (&c, local); }

    // Sends a press with the left button added to the modifiers, then a release 20 ms later
    // without it. A time of 0 stands for now; doubleClick passes its own times to control the gap
    // between two clicks.
    void click (juce::Component& c, juce::Point<float> local, juce::ModifierKeys mods = {}, juce::int64 time = 0)
    {
        if (time == 0)
            time = juce::Time::currentTimeMillis();
        // Worked out once, before the press, so the release lands on the same spot even if the
        // press moves or hides the component.
        const auto at = inWindow (c, local);
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                 mods.withFlags (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, time);
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, 0.0f, 0.0f, time + 20);
    }

    void doubleClick (juce::Component& c, juce::Point<float> local)
    {
        // JUCE tells a double-click by the times in the events. Both clicks are stamped from this
        // one reading, 100 ms apart, so a slow message loop between them cannot stretch the gap
        // past the double-click limit.
        const auto t = juce::Time::currentTimeMillis();
        click (c, local, {}, t);
        runMessageLoopFor (10);
        click (c, local, {}, t + 100);
    }

    // Whether typing now goes into this text field.
    static bool typingGoesTo (juce::Component* field)
    {
        // Null is allowed, so a label's getCurrentTextEditor() can be passed while polling, before
        // its editor exists.
        return field != nullptr && juce::Component::getCurrentlyFocusedComponent() == field;
    }

    // The sheet is looked for among the window's direct children. They are ordered back to front,
    // so the last match is the frontmost. Null means no sheet is open yet, which the caller polls
    // for.
    hvk::InputBoxSheet* openSheet()
    {
        hvk::InputBoxSheet* found = nullptr;
        for (auto* c : window->getChildren())
            if (auto* sheet = dynamic_cast<hvk::InputBoxSheet*> (c))
                found = sheet;
        return found;
    }

    juce::File presetFolder() { return processor->getDataSubFolder ("Presets"); }
};

// Follows a save from the menu to the file: the menu opens, the sheet opens with the keyboard in
// its name field, and the typed name becomes both the file name and the program name.
TEST_P (EditorFlows, SaveSheetTakesTheTypingWhenItOpens)
{
    // The way a user gets there: the preset menu, then its save item.
    click (*gui().presetSection->presetNameLabel, { 20.0f, 8.0f }, {}, juce::Time::currentTimeMillis() + 1000);
    ASSERT_TRUE (runMessageLoopUntil ([]
                                      {
                                          return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
                                      }))
        << "the preset menu opens";
    settle();
    // The menu is closed and its save action called directly, so the test does not depend on where
    // the item lies in the menu.
    juce::PopupMenu::dismissAllActiveMenus();
    settle();
    gui().presetManager->presetMenuAction (hvk::PresetGUIManager::saveItemId);
    hvk::InputBoxSheet* sheet = nullptr;
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          // The assignment keeps the sheet that was found for the
                                          // steps below. The assertion around it stops the test
                                          // before a null sheet is dereferenced.
                                          return (sheet = openSheet()) != nullptr;
                                      }));
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          return typingGoesTo (&sheet->textEditor());
                                      }))
        << "the name field has the keyboard when the sheet opens";

    // Typing replaces the default name; Return saves under it.
    type ("Typed Name");
    press (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          return presetFolder().getChildFile ("Typed Name.trvxpreset").existsAsFile();
                                      }))
        << "saved under the typed name, not the default";
    EXPECT_EQ (params().getProperty (id::progname).toString(), "Typed Name");
    EXPECT_EQ (openAlert(), nullptr) << "no question about replacing Init";
    // Removed so that a later save under this name does not meet an existing file.
    presetFolder().getChildFile ("Typed Name.trvxpreset").deleteFile();
}

// Covers three fields that open in different ways: the name label's in-place editor, the
// description in a call-out box and the value editor of a knob. Each must hold the keyboard
// without a further click.
TEST_P (EditorFlows, EveryTextFieldTakesTheTypingWhenItOpens)
{
    // The preset name, renamed in place by a double-click.
    auto& name = *gui().presetSection->presetNameLabel;
    doubleClick (name, name.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          return name.isBeingEdited();
                                      }));
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          return typingGoesTo (name.getCurrentTextEditor());
                                      }))
        << "rename field";
    // Escape drops the edit, so the preset keeps its name for the rest of the test.
    press (juce::KeyPress (juce::KeyPress::escapeKey));
    settle();

    // The preset description, from the "i" button.
    click (*gui().presetSection->infoButton, { 5.0f, 8.0f });
    juce::TextEditor* description = nullptr;
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          // The field is found through the focus itself and told
                                          // apart by its component name. If something else has the
                                          // focus, the pointer stays null or the name differs, and
                                          // polling goes on.
                                          description = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
                                          return description != nullptr && description->getName() == "preset info editor";
                                      }))
        << "description field";
    if (description != nullptr)
    {
        // Typed at once, before the loop turns: the text stays, and is the
        // preset's description, also after the box closes.
        press (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a'));
        // The select-all just before makes this replace whatever description the preset had, so
        // the exact comparison with "Warm" holds.
        type ("Warm");
        settle();
        EXPECT_EQ (description->getText(), "Warm");
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          {
                                              return params().getProperty (id::presetdesc).toString() == "Warm";
                                          }))
            << params().getProperty (id::presetdesc).toString();
    }
    // The call-out box is reached by walking up from the field. A null field gives a null box, so
    // a failure above does not turn into a crash here.
    if (auto* box = description != nullptr ? description->findParentComponentOfClass<juce::CallOutBox>() : nullptr)
        box->dismiss();
    // Closing the box takes effect in the message loop. Without this turn the next check would
    // still see the state from before it closed.
    settle();
    EXPECT_EQ (params().getProperty (id::presetdesc).toString(), "Warm") << "kept when the box closes";

    // The value editor of a knob, opened by a double-click.
    auto& knob = *gui().dryKnob;
    doubleClick (knob, knob.getLocalBounds().getCentre().toFloat());
    juce::TextEditor* valueField = nullptr;
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          auto* focused = juce::Component::getCurrentlyFocusedComponent();
                                          valueField = dynamic_cast<juce::TextEditor*> (focused);
                                          // Any text editor could have the focus, so the parent
                                          // class is checked too. Only a field inside a
                                          // PopupValueEditor counts.
                                          return valueField != nullptr && valueField->findParentComponentOfClass<hvk::PopupValueEditor>() != nullptr;
                                      }))
        << "value field";
    if (valueField != nullptr)
    {
        // Selects the shown value so that the typed one replaces it and is not added to it.
        press (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a'));
        type ("-12");
        press (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          {
                                              // A dry level of -12 gives -12 + 12 = 0, within the
                                              // tolerance. The old value would have to lie within
                                              // 0.01 of -12 to pass by mistake.
                                              return std::abs ((double) params().getProperty (id::leveldry) + 12.0) < 0.01;
                                          }))
            << (double) params().getProperty (id::leveldry);
    }
}

// The snapshot part has to stay first: it shows that shortcuts arrive before any click has given a
// component the focus. The second part shows that the keyboard returns to the editor once the
// rename field closes.
TEST_P (EditorFlows, ShortcutsWorkFromStartUpAndAfterARename)
{
    // No click yet: Ctrl+S writes the snapshot.
    const auto pictures = juce::File::getSpecialLocation (juce::File::userPicturesDirectory);
    pictures.deleteRecursively(); // a fresh home has none
    EXPECT_TRUE (press (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 's')));
    // Checked with no turn of the message loop after the key, so the snapshot must be written
    // within the key handling itself.
    EXPECT_TRUE (pictures.getChildFile ("Tarvex.pdf").existsAsFile()) << "the pictures folder is made";
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          // Passing true also accepts focus on a child of the
                                          // editor.
                                          return gui().hasKeyboardFocus (true);
                                      }))
        << "the editor holds the keyboard while its window is focused";

    // Rename by double-click, then Ctrl+Z without a click undoes it.
    auto* undo = processor->undoManager.get();
    // Starts a fresh transaction so that the undo below takes back the rename and not earlier
    // changes along with it.
    undo->beginNewTransaction();
    const auto before = params().getProperty (id::progname).toString();
    auto& name = *gui().presetSection->presetNameLabel;
    doubleClick (name, name.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          return typingGoesTo (name.getCurrentTextEditor());
                                      }));
    type ("Renamed");
    press (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          return params().getProperty (id::progname).toString() == "Renamed";
                                      }));
    // Closes the rename's transaction, so changes made while the editor settles are not joined to
    // it.
    undo->beginNewTransaction();
    settle();
    // Sent right after Return, with no click in between. If the closed rename field had left the
    // focus nowhere useful, the undo would not reach the editor.
    EXPECT_TRUE (press (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 'z')));
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          return params().getProperty (id::progname).toString() == before;
                                      }))
        << params().getProperty (id::progname).toString();
    pictures.getChildFile ("Tarvex.pdf").deleteFile();
}

// A failed snapshot must open a message box that names the folder concerned.
TEST_P (EditorFlows, SnapshotThatCannotBeWrittenSaysWhy)
{
    const auto pictures = juce::File::getSpecialLocation (juce::File::userPicturesDirectory);
    pictures.deleteRecursively();
    // A plain file now has the folder's path, so the folder cannot be made and nothing can be
    // written inside it. Unlike removed permissions, this also stops a process running as root.
    ASSERT_TRUE (pictures.replaceWithText ("not a folder"));
    EXPECT_TRUE (press (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 's')));
    juce::AlertWindow* alert = nullptr;
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          return (alert = openAlert()) != nullptr;
                                      }));
    if (alert != nullptr)
    {
        EXPECT_TRUE (alert->getDescription().contains (pictures.getFullPathName())) << alert->getDescription();
    }
    // Takes the blocking file away again, so that the pictures folder can be made by later tests.
    pictures.deleteFile();
}

// Takes one preset through export and import, then checks the folder that is remembered, the
// handling of the extension and the report of a failed write.
TEST_P (EditorFlows, AnExportComesBackInThroughImport)
{
    auto& presets = *gui().presetManager;
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    documents.deleteRecursively(); // a fresh home
    // With no remembered folder, exportStartFolder() has to find a start by itself, and the
    // documents folder has just been deleted too.
    processor->globalParams.setProperty (id::lastexportfolder, "", nullptr);
    const auto start = presets.exportStartFolder();
    EXPECT_TRUE (start.isDirectory()) << "the export dialog opens in a folder that exists: " << start.getFullPathName();

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tarvex-export-test");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // A value that is easy to recognise. It is set to 0 before the import, so reading -17
    // afterwards can only come from the file.
    params().setProperty (id::leveldry, -17.0, nullptr);

    // The dialog's answer as typed, without the extension.
    presets.exportChosenFile (folder.getChildFile ("Exported"));
    const auto written = folder.getChildFile ("Exported.trvxpreset");
    ASSERT_TRUE (written.existsAsFile());
    // The extension is added to the name before writing, so no second file without it may appear.
    EXPECT_FALSE (folder.getChildFile ("Exported").exists());
    EXPECT_EQ (processor->globalParams.getProperty (id::lastexportfolder).toString(), folder.getFullPathName());
    EXPECT_EQ (presets.exportStartFolder(), folder);
    // The export's name is tested against the import dialog's own wildcard. If the two drift
    // apart, exports would be written but not offered for import.
    EXPECT_TRUE (juce::WildcardFileFilter (presets.getFileWildcard(), "*", {}).isFileSuitable (written))
        << "the import dialog lists it";

    params().setProperty (id::leveldry, 0.0, nullptr);
    presets.importChosenFile (written);
    EXPECT_DOUBLE_EQ ((double) params().getProperty (id::leveldry), -17.0);
    // The program name comes from the file name without its extension.
    EXPECT_EQ (params().getProperty (id::progname).toString(), "Exported");

    // An extension of our own stays as it is.
    presets.exportChosenFile (folder.getChildFile ("Second.TRVXPRESET"));
    // The extension is recognised whatever its case. Otherwise the file would be named
    // "Second.TRVXPRESET.trvxpreset" and this one would not exist.
    EXPECT_TRUE (folder.getChildFile ("Second.TRVXPRESET").existsAsFile());

    // A write that fails says so.
    juce::String reported;
    // Catches the failure text in a local variable, so it can be checked right after the call.
    presets.showWriteFailure = [&reported] (const juce::String& reason)
    {
        reported = reason;
    };
    ASSERT_TRUE (folder.getChildFile ("plain").replaceWithText ("x"));
    // The parent of "Inside" is a plain file, so the write must fail. The expected text has the
    // extension, which shows that the reason names the file really tried.
    presets.exportChosenFile (folder.getChildFile ("plain").getChildFile ("Inside"));
    EXPECT_TRUE (reported.contains ("Inside.trvxpreset")) << reported;
    folder.deleteRecursively();
}

// Selects points on the main tab, visits the dynamics tab, returns, then visits the effects tab.
// Selection belongs to the envelope data and must survive the trip, while its frame and handles
// show only on their own tab.
TEST_P (EditorFlows, ATabShowsOnlyItsOwnEnvelopesAndSelection)
{
    showTab (0);
    auto& env = envelopes();
    auto* volume = controlFor (id::volume);
    auto* density = controlFor (id::density);
    ASSERT_NE (volume, nullptr);
    ASSERT_NE (density, nullptr);

    // The volume point and the density point selected, as by a click and a shift-click.
    hvk::setPointSelected (volume->controller, volume->controller.getNumPoints() - 1, true);
    // The points lie in two different envelopes, so the frame spans controllers and not just one
    // curve.
    hvk::setPointSelected (density->controller, density->controller.getNumPoints() - 1, true);
    settle();
    auto& frame = *env.selectionHandler;
    ASSERT_TRUE (frame.areaHandle->isVisible()) << "two points selected: the frame shows on the main tab";

    const auto shownControls = [&]
    {
        int n = 0;
        // The list of controls is read under the envelopes' lock, as it must not change during the
        // loop.
        const juce::ScopedLock sl (env.lock);
        for (auto& c : env.handleControls)
            n += c->isVisible() ? 1 : 0;
        return n;
    };
    // The frame consists of an area and corner handles with separate visibility, so one corner
    // left showing counts as a frame.
    const auto anyFrameHandle = [&]
    {
        bool any = frame.areaHandle->isVisible();
        for (auto& c : frame.cornerHandles)
            any = any || c->isVisible();
        return any;
    };

    // Dynamics: no envelopes, no frame, no value axis.
    click (*gui().tabButtons[4], gui().tabButtons[4]->getLocalBounds().getCentre().toFloat());
    settle();
    ASSERT_EQ (gui().shownTab(), 4);
    EXPECT_EQ (shownControls(), 0);
    EXPECT_FALSE (anyFrameHandle()) << "the main tab's frame stays on the main tab";
    EXPECT_EQ (env.valueGuide->readout->readoutRange, nullptr) << "no value-axis units left over";
    // Only texts drawn by the graph itself count as axis units. Other components may rightly show
    // "%" or "dB".
    for (const auto& t : collectDrawnTexts (env))
        EXPECT_FALSE (t.where == &env && (t.text == "%" || t.text == "dB")) << t.text;

    // A click on the empty graph shows nothing.
    click (env, env.getLocalBounds().getCentre().toFloat());
    settle();
    EXPECT_EQ (shownControls(), 0);
    EXPECT_FALSE (anyFrameHandle());

    // Back on the main tab the selection is as it was.
    click (*gui().tabButtons[0], gui().tabButtons[0]->getLocalBounds().getCentre().toFloat());
    settle();
    EXPECT_TRUE (frame.areaHandle->isVisible());
    // Reads the selection from the stored tree and not from the view, so a frame drawn from stale
    // state would not be enough. The last child is the point selected above.
    const auto volumePoints = volume->controller.envelopeTree.tree.getChildWithName (id::points);
    EXPECT_TRUE ((bool) volumePoints.getChild (volumePoints.getNumChildren() - 1).getProperty (id::selected));

    // Effects at Init: the effects are off, so no envelope and no "dB" axis.
    click (*gui().tabButtons[2], gui().tabButtons[2]->getLocalBounds().getCentre().toFloat());
    settle();
    // The axis must be without units only when the tab shows no envelope. The frame check after it
    // applies either way.
    if (shownControls() == 0)
    {
        EXPECT_EQ (env.valueGuide->readout->readoutRange, nullptr);
    }
    EXPECT_FALSE (anyFrameHandle());
}

// Loading a preset replaces the whole state, and undo brings it back in one step. The graph has to
// rebuild the tab's curves and choose an active one again, not merely make them visible.
TEST_P (EditorFlows, UndoOfAPresetLoadDrawsTheRestoredTabActive)
{
    // A preset saved on the main tab with the effects off.
    const auto preset = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tarvex-undo-load.trvxpreset");
    // Exported before the effects are switched on below, so loading it later takes the effects
    // tab's curves away.
    ASSERT_TRUE (processor->exportProgramFile (preset));

    // The user is on the effects tab with the effects on.
    for (const auto* p : { &id::chorusenabled, &id::phasedistenabled, &id::saturationenabled })
        params().setProperty (*p, true, nullptr);
    showTab (2);
    auto& env = envelopes();
    // Returns the number of active curves among the visible ones, then the number of visible ones.
    // Hidden curves are ignored even if still marked active.
    const auto activeShown = [&]
    {
        int active = 0, shown = 0;
        const juce::ScopedLock sl (env.lock);
        for (auto& c : env.handleControls)
            if (c->isVisible())
            {
                ++shown;
                active += c->active ? 1 : 0;
            }
        return std::pair<int, int> (active, shown);
    };
    ASSERT_EQ (activeShown().first, 1);

    auto* undo = processor->undoManager.get();
    // The load gets a transaction of its own, closed again after it, so one undo reverts the load
    // and nothing else.
    undo->beginNewTransaction();
    gui().presetManager->loadPresetCallback (preset.getFullPathName());
    settle();
    undo->beginNewTransaction();
    press (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 'z'));
    settle();

    EXPECT_EQ (gui().shownTab(), 2);
    const auto [active, shown] = activeShown();
    EXPECT_GT (shown, 0);
    EXPECT_EQ (active, 1) << "one curve of the restored tab is drawn as the active one";
    // With a curve active again, the value axis must have its units back.
    EXPECT_NE (env.valueGuide->readout->readoutRange, nullptr);
    preset.deleteFile();
}

// Checks the text in two ways: by geometry, comparing glyph outlines with the visible part of the
// field, and by counting text-coloured pixels on the screen below the baseline.
TEST_P (EditorFlows, RenameFieldKeepsDescendersInside)
{
    auto& name = *gui().presetSection->presetNameLabel;
    doubleClick (name, name.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          return name.getCurrentTextEditor() != nullptr;
                                      }));
    auto& field = *name.getCurrentTextEditor();
    // Passing false sets the text without telling listeners, so this is not taken as an edit by
    // the user.
    field.setText ("Typography gjpqy", false);
    settle();

    // The ink of every glyph, where the field draws it, inside what the field shows.
    const auto font = field.getFont();
    const auto text = field.getText();
    const auto lineArea = field.getTextBounds ({ 0, text.length() }).getBounds();
    ASSERT_FALSE (lineArea.isEmpty());
    juce::GlyphArrangement glyphs;
    // The arrangement is placed by its baseline, so the font's ascent is added to the top of the
    // line. A top of 3 and an ascent of 12 put the baseline at 15.
    glyphs.addLineOfText (font, text, (float) lineArea.getX(), (float) lineArea.getY() + font.getAscent());
    juce::Path ink;
    glyphs.createPath (ink);
    const auto inkBounds = ink.getBounds();
    // The text editor's first child is its viewport, which clips the text. Ink outside its bounds
    // is cut off even if it lies inside the field.
    auto* viewport = field.getChildComponent (0);
    ASSERT_NE (viewport, nullptr);
    // The field's one-pixel focus frame lies over its edge.
    const auto shown = viewport->getBounds().toFloat().reduced (0.0f, 1.0f);
    EXPECT_GE (inkBounds.getY(), shown.getY()) << inkBounds.toString() << " in " << shown.toString();
    EXPECT_LE (inkBounds.getBottom(), shown.getBottom()) << "descenders cut: " << inkBounds.toString() << " in " << shown.toString();
    EXPECT_TRUE (field.getLocalBounds().toFloat().contains (shown));

    // On the screen: the descenders' ink shows below the baseline.
    const auto screen = settle (field.getScreenBounds());
    const float baseline = (float) lineArea.getY() + font.getAscent();
    // The image has physical pixels, so the logical baseline is scaled. The extra unit skips the
    // soft edge of letters standing on the line: a baseline of 15.5 at scale 2 starts the count at
    // row 33.
    const int firstBelow = (int) std::ceil ((baseline + 1.0f) * scale());
    const auto text0 = field.findColour (juce::TextEditor::textColourId);
    int inkBelow = 0;
    for (int y = firstBelow; y < screen.getHeight(); ++y)
        for (int x = 0; x < screen.getWidth(); ++x)
        {
            const auto px = screen.getPixelAt (x, y);
            // A pixel counts as ink when its red, green and blue differences from the text colour
            // add up to less than 120. Differences of 30, 40 and 40 give 110 and count; 40 each
            // give 120 and do not.
            inkBelow += std::abs (px.getRed() - text0.getRed()) + std::abs (px.getGreen() - text0.getGreen())
                                    + std::abs (px.getBlue() - text0.getBlue())
                                < 120
                            ? 1
                            : 0;
        }
    // Ink covers an area, so the limit grows with the square of the scale: more than 5 pixels at
    // scale 1, more than 20 at scale 2.
    EXPECT_GT (inkBelow, (int) (5.0f * scale() * scale())) << "no descender ink below the baseline";
    // Passing true discards the test text instead of renaming the preset.
    name.hideEditor (true);
}

// Moves the real pointer over a grid of five by five positions on two tabs. At each one both
// readouts must be whole, lie inside the graph and stand on the better side of their guide line.
TEST_P (EditorFlows, ReadoutsStayWholeInsideTheGraphNearEveryEdge)
{
    for (int tab : { 0, 1 })
    {
        showTab (tab);
        auto& env = envelopes();
        auto& timeReadout = *env.timeGuide->readout;
        auto& valueReadout = *env.valueGuide->readout;
        const auto graph = env.getLocalBounds().toFloat();
        const float xs[] = { 2.0f, 10.0f, graph.getCentreX(), graph.getRight() - 20.0f, graph.getRight() - 3.0f };
        const float ys[] = { 3.0f, 12.0f, graph.getCentreY(), graph.getBottom() - 12.0f, graph.getBottom() - 4.0f };
        for (float x : xs)
            for (float y : ys)
            {
                juce::Desktop::setMousePosition (screenPointOf (env, { x, y }));
                ASSERT_TRUE (runMessageLoopUntil ([&]
                                                  {
                                                      // Visibility alone could still belong to the
                                                      // previous position. The time readout's value is
                                                      // turned back into pixels and must lie within 2 of
                                                      // the pointer, unless the guide is pinned and does
                                                      // not follow it.
                                                      return timeReadout.isVisible() && valueReadout.isVisible()
                                                             && (env.pinGuideX || std::abs (env.timeAxis.toPixel ((float) timeReadout.value.x) - x) < 2.0f);
                                                  }))
                    << tab << " at " << x << ", " << y;
                settle (env.getScreenBounds());
                const juce::String where = "tab " + juce::String (tab) + " at " + juce::String (x) + ", " + juce::String (y) + ": ";
                for (auto* r : { &timeReadout, &valueReadout })
                {
                    const auto area = r->getReadoutTextArea();
                    // The text area is in the readout's own coordinates. Moving it by the
                    // readout's position gives graph coordinates, which the graph and label
                    // comparisons need.
                    const auto inGraph = area.translated ((float) r->getX(), (float) r->getY());
                    const auto text = r->getReadoutText();
                    EXPECT_TRUE (r->getLocalBounds().toFloat().expanded (0.01f).contains (area)) << where << text << " " << area.toString();
                    EXPECT_TRUE (graph.expanded (0.01f).contains (inGraph)) << where << text << " " << inGraph.toString();
                    // Each readout takes the side of its line that covers less of the
                    // axis labels' text, within the graph (a pixel of rounding aside).
                    const auto covered = [&] (juce::Rectangle<float> box)
                    {
                        // A box leaving the graph gets a cost far above any real overlap, so a
                        // side without room never counts as the better one.
                        if (! graph.expanded (0.01f).contains (box))
                            return 1.0e6f;
                        float c = 0.0f;
                        for (const auto& label : env.labels)
                        {
                            // Adds up the overlap with each label's text, not with its whole
                            // layout area, as empty label space may be covered.
                            const auto common = hvk::GraphDisplay::labelTextArea (label).getIntersection (box);
                            c += common.getWidth() * common.getHeight();
                        }
                        return c;
                    };
                    juce::Rectangle<float> other;
                    if (r == &valueReadout)
                    {
                        const float line = r->position.y - r->offset.y;
                        // Builds the same box on the opposite side of the line. With the line at
                        // 100 and a height of 12, the other box starts at 101 for a flipped
                        // readout and at 87 for an unflipped one.
                        other = inGraph.withY (r->readoutFlipped ? line + 1.0f : line - inGraph.getHeight() - 1.0f);
                    }
                    else
                    {
                        const float line = r->position.x - r->offset.x;
                        // The same mirroring sideways, with a gap of 2. A line at 100 and a width
                        // of 30 give a start of 102 or 68.
                        other = inGraph.withX (r->readoutFlipped ? line + 2.0f : line - 2.0f - inGraph.getWidth());
                    }
                    // The slack is a strip two pixels wide and as high as the text. With a height
                    // of 12, the chosen side may cover 24 square pixels more than the other.
                    EXPECT_LE (covered (inGraph), covered (other) + 2.0f * inGraph.getHeight())
                        << where << text << " covers labels with room on the other side";
                }
            }
    }

    // The last time label of a range ending just past a tick stays whole.
    showTab (0);
    auto visible = processor->pluginData.getChildWithName (id::envelopes).getChildWithName (id::visrange);
    ASSERT_TRUE (visible.isValid());
    {
        visible.setProperty (id::min, 0.0, nullptr);
        // The range ends at 810, so the label "800" sits close to the right edge, where its text
        // could run out of the graph.
        visible.setProperty (id::max, 810.0, nullptr);
        settle();
        auto& env = envelopes();
        bool found = false;
        for (const auto& label : env.labels)
            if (label.text == "800")
            {
                // Without this flag the test would pass with no "800" label at all, as the loop
                // would check nothing.
                found = true;
                const float width = hvk::GraphDisplay::makeLabelFont().getStringWidthFloat (label.text);
                const bool right = label.justification.testFlags (juce::Justification::right);
                // A right-justified label ends at the right of its area, so its text starts one
                // text width before that. Otherwise the text starts at the left of the area.
                const float start = right ? label.area.getRight() - width : label.area.getX();
                EXPECT_GE (start, 0.0f);
                EXPECT_LE (start + width, (float) env.getWidth()) << label.area.toString();
            }
        EXPECT_TRUE (found);
    }
}

// When a selected point lies at the corner of the selection frame, its handle, the corner handle
// and the frame overlap. The point must get the mouse, or it could not be edited while selected.
TEST_P (EditorFlows, APointsOwnHandleWinsOverTheFrameCorner)
{
    showTab (0);
    auto& env = envelopes();
    auto* volume = controlFor (id::volume);
    ASSERT_NE (volume, nullptr);
    const int n = volume->controller.getNumPoints();
    // With at least three points, indices 1 and n - 1 are different, so the selection holds two
    // points and has a frame.
    ASSERT_GE (n, 3);
    hvk::clearPointSelection (volume->controller, -1);
    hvk::setPointSelected (volume->controller, 1, true);
    hvk::setPointSelected (volume->controller, n - 1, true);
    settle();
    ASSERT_TRUE (env.selectionHandler->areaHandle->isVisible());

    auto& handle = *volume->handles[(size_t) n - 1];
    const auto centre = env.getLocalPoint (&handle, handle.getLocalBounds().getCentre());
    // Confirms the overlap before the hit test. If the point were clear of the corner and the
    // frame, hitting its handle would prove nothing.
    bool underCorner = false;
    for (auto& c : env.selectionHandler->cornerHandles)
        underCorner = underCorner || (c->isVisible() && c->getBounds().contains (centre));
    EXPECT_TRUE (underCorner) << "the fixture puts the point under a corner handle";
    EXPECT_TRUE (env.selectionHandler->areaHandle->getBounds().contains (centre)) << "and under the frame";
    // Returns the deepest component at that position, which is the one a real click would reach.
    auto* hit = env.getComponentAt (centre);
    auto* parent = handle.getParentComponent();
    EXPECT_EQ (hit, &handle) << (hit != nullptr ? typeid (*hit).name() : "none") << " " << (hit ? hit->getBounds().toString() : juce::String()) << " handle "
                             << handle.getBounds().toString() << " parent " << (parent != nullptr ? typeid (*parent).name() : "");

    // A double-click there acts on the point: it is removed.
    doubleClick (handle, handle.getLocalBounds().getCentre().toFloat());
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          return volume->controller.getNumPoints() == n - 1;
                                      }))
        << volume->controller.getNumPoints();
}

// A stand-in for the desktop's opener, which notes what it was asked to open.
struct FakeOpener
{
    FakeOpener()
    {
        folder.deleteRecursively();
        folder.createDirectory();
        log = folder.getChildFile ("opened.txt");
        const auto script = folder.getChildFile ("xdg-open");
        // The script appends its first argument to the log, one line per call. The last arguments
        // write plain text without a byte order mark and with bare line feeds, since "#!" must be
        // the first bytes and a carriage return would spoil the interpreter's path.
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.getFullPathName() + "'\n", false, false, "\n");
        script.setExecutePermission (true);
        // Kept so that the destructor can restore PATH, also when an assertion leaves the test
        // early.
        oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    }
    ~FakeOpener()
    {
        setenv ("PATH", oldPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }
    // PATH then holds this folder alone, so the desktop's real opener cannot be found. The script
    // still runs, as it names its shell by full path and printf is built into the usual shells.
    void install() { setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1); }
    // Points PATH at a folder that is not created here, so the search for an opener finds nothing.
    void remove() { setenv ("PATH", folder.getChildFile ("empty").getFullPathName().toRawUTF8(), 1); }
    // One entry per call, oldest first. Before the first call there is no log, which reads as
    // empty text and gives no entries.
    juce::StringArray opened() const { return juce::StringArray::fromLines (log.loadFileAsString().trim()); }

    // One folder per test process: the scales run side by side.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarvex-opener-test", {}, false);
    juce::File log;
    juce::String oldPath;
};

TEST_P (EditorFlows, ExternalOpenersLeaveNoChildAndSayWhenMissing)
{
    FakeOpener opener;
    // The settings pane must be open before it is dereferenced below and its buttons are pressed.
    gui().showGlobalSettings();
    settle();
    auto& pane = *gui().settingsPane;
    // Taken before the first action, so children that already exist are not blamed on the openers.
    const auto before = childProcesses();

    struct Action
    {
        // The name of the action is used only in failure messages; "expected" is a part of the
        // target the opener must receive.
        const char* what;
        std::function<void()> run;
        juce::String expected;
    };
    const std::vector<Action> actions {
        { "manage presets", [&]
          {
              gui().presetManager->presetMenuAction (hvk::PresetGUIManager::showFolderItemId);
          },
          presetFolder().getFullPathName() },
        { "update check", [&]
          {
              pane.updateButton->triggerClick();
          },
          "updatecheck" },
        { "website", [&]
          {
              pane.websiteButton->triggerClick();
          },
          "https://" },
    };

    for (const auto& action : actions)
    {
        opener.install();
        // The log grows over all actions, so a new call shows as a higher count and its target is
        // the last line.
        const int count = opener.opened().size();
        action.run();
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          {
                                              return opener.opened().size() > count && ! opener.opened().joinIntoString (" ").isEmpty();
                                          }))
            << action.what << ": the opener ran";
        EXPECT_TRUE (opener.opened()[opener.opened().size() - 1].contains (action.expected)) << opener.opened().joinIntoString ("\n");
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          {
                                              // A child that has ended but was not waited for
                                              // still has its /proc entry, so the sets become
                                              // equal only once it has been reaped.
                                              return childProcesses() == before;
                                          }))
            << action.what << ": a child process is left behind";
        EXPECT_EQ (openAlert(), nullptr) << action.what << ": " << (openAlert() != nullptr ? openAlert()->getDescription() : juce::String());
        // Closes any unexpected box, so that the check for a message below cannot be met by one
        // from this half.
        while (auto* alert = openAlert())
        {
            alert->exitModalState (0);
            runMessageLoopFor (20);
        }

        opener.remove();
        action.run();
        juce::AlertWindow* alert = nullptr;
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          {
                                              return (alert = openAlert()) != nullptr;
                                          }))
            << action.what << ": no opener, no message";
        if (alert != nullptr)
        {
            // Naming the missing program tells the user what to install.
            EXPECT_TRUE (alert->getDescription().contains ("xdg-open")) << alert->getDescription();
            alert->exitModalState (0);
            runMessageLoopFor (20);
        }
        // Compared without waiting: by the time the message has been shown and closed, the failed
        // start must have left no child.
        EXPECT_EQ (childProcesses(), before) << action.what;
    }
}

INSTANTIATE_TEST_SUITE_P (Scales, EditorFlows, ::testing::Values (100, 200),
                          [] (const ::testing::TestParamInfo<int>& testCase)
                          {
                              // Gives names such as "At100" and "At200". GoogleTest allows only
                              // letters, digits and underscores here, and each name must be
                              // unique.
                              return "At" + std::to_string (testCase.param);
                          });
} // namespace
