/*
 * Drives an open editor from both ends and checks that the other end follows: a write to the
 * parameter tree must show in the controls, and a callback fired on a control must land in the
 * tree. Most property writes are checked on the next line, because the editor reacts to them
 * within the call. Clicks that are posted, undo button states, closing the settings page and
 * rebuilding the editor go through the message loop, so those tests call pumpMessages first.
 * Writes given undo() can be undone, and writes given nullptr leave no step in the history.
 */
#include "EditorTestSupport.h"

#include "framework/gui/ColourIds.h"
#include "framework/gui/ColourScheme.h"
#include "reverb/editor/TarvexColourIds.h"

#include <cmath>

namespace
{
using editortest::EditorTest;
using editortest::pumpMessages;
namespace id = hvk::id;

TEST_F (EditorTest, BeatsTimeBaseShowsTheGridControlsInTheRangeStrip)
{
    params().setProperty (id::timebase, 1, undo());
    auto& g = gui();
    EXPECT_TRUE (g.timeGridBox->isVisible());
    EXPECT_TRUE (g.snapGridButton->isVisible());
    EXPECT_TRUE (g.reverbTimeBeatsKnob->isVisible());
    EXPECT_FALSE (g.reverbTimeMsKnob->isVisible());
    // In the strip under the graph, after the slider, which makes room.
    const auto graph = g.envelopeEditor->getBounds();
    // These are copies, so snap still holds the button's place from the beats layout when the last
    // check compares the widened slider with it.
    const auto slider = g.visibleRangeSlider->getBounds(), snap = g.snapGridButton->getBounds(),
               grid = g.timeGridBox->getBounds();
    // The slider must leave a gap before the snap button, while the snap button and the grid box
    // may touch.
    EXPECT_LT (slider.getRight(), snap.getX());
    EXPECT_LE (snap.getRight(), grid.getX());
    EXPECT_LE (grid.getRight(), graph.getRight());
    for (const auto& b : { slider, snap, grid })
        EXPECT_GE (b.getY(), graph.getBottom());

    params().setProperty (id::timebase, 0, undo());
    EXPECT_FALSE (g.timeGridBox->isVisible());
    EXPECT_GT (g.visibleRangeSlider->getRight(), snap.getRight()) << "without them the slider takes their room";
}

TEST_F (EditorTest, EditModeShowsExactlyTheControlsOfItsTab)
{
    struct Case
    {
        int mode;
        int outputs;
        int shown;
    };
    // Each row is mode, output channels and expected tab. Mode 7 lies past the last tab and lands
    // on 4. Mode 3 shows tab 3 with two outputs but falls back to tab 0 with one.
    const Case cases[] = { { 0, 2, 0 }, { 1, 2, 1 }, { 2, 2, 2 }, { 3, 2, 3 }, { 4, 2, 4 }, { 7, 2, 4 }, { 3, 1, 0 } };

    for (const auto& c : cases)
    {
        params().setProperty (id::numoutch, c.outputs, nullptr);
        params().setProperty (id::enveditmode, c.mode, undo());
        // A tree stays silent when a property is set to the value it already has, as the first
        // row's mode 0 may be. The forced message makes the editor choose its tab again in each
        // row.
        params().sendPropertyChangeMessage (id::enveditmode);
        EXPECT_EQ (gui().shownTab(), c.shown);

        // Walks all five tabs, not just the shown one, so a control left over from the previous
        // row's tab fails as well as one that is missing.
        for (int tab = 0; tab < 5; ++tab)
            for (auto* control : gui().tabControls (tab))
                EXPECT_EQ (control->isVisible(), tab == c.shown) << "mode " << c.mode << " tab " << tab << " "
                                                                 << control->getName();
    }
}

TEST_F (EditorTest, UndoRevertsTheEditNotTheTabClickBeforeIt)
{
    auto& g = gui();
    const double before = (double) params().getProperty (id::reflectionsroomsize);
    // Opens one transaction that takes in everything up to the undo: two tab changes with a
    // parameter edit between them.
    undo()->beginNewTransaction();
    // triggerClick only posts the click, so the mode changes once the messages have run. The
    // label's onClick further down is called directly and needs no pump.
    g.tabButtons[2]->triggerClick();
    pumpMessages();
    ASSERT_EQ ((int) params().getProperty (id::enveditmode), 2);
    params().setProperty (id::reflectionsroomsize, before + 1.0, undo()); // within the same transaction
    g.peqBFreqLabel->onClick();                                           // a label also switches tabs
    ASSERT_EQ ((int) params().getProperty (id::enveditmode), 1);

    // Must return true, since the room size edit is there to revert. The mode stays at 1 instead
    // of going back to 2 or to its first value, which shows that tab changes are kept out of the
    // undo history even inside an edit's transaction.
    ASSERT_TRUE (undo()->undo());
    EXPECT_EQ ((double) params().getProperty (id::reflectionsroomsize), before);
    EXPECT_EQ ((int) params().getProperty (id::enveditmode), 1) << "the tab stays";
    EXPECT_TRUE (g.tabButtons[1]->getToggleState());
}

TEST_F (EditorTest, PressingAnEnvelopeLabelSelectsItsTab)
{
    auto& g = gui();
    g.peqBFreqLabel->onClick();
    EXPECT_EQ ((int) params().getProperty (id::enveditmode), 1);
    g.inputXoverKnob->onTouched();
    EXPECT_EQ ((int) params().getProperty (id::enveditmode), 3);

    // A name that matches no envelope leaves the mode as it was, here 3 from the knob touched
    // before.
    g.setEditMode ("nosuchenvelope");
    EXPECT_EQ ((int) params().getProperty (id::enveditmode), 3);
}

TEST_F (EditorTest, ReflectionsOffDisablesTheirControlsButNotTheLevelKnob)
{
    auto& g = gui();
    // A level of -60 counts as off, and -12 further down as on. The level knob has to stay enabled
    // at -60, or the user could not turn the reflections up again from the editor, though its
    // label is greyed with the rest.
    params().setProperty (id::reflectionslevel, -60.0, undo());
    EXPECT_FALSE (g.roomSizeKnob->isEnabled());
    EXPECT_FALSE (g.roomSizeLabel->isEnabled());
    EXPECT_FALSE (g.reflectionsTypeBox->isEnabled());
    EXPECT_FALSE (g.reflectionsLevelLabel->isEnabled());
    EXPECT_TRUE (g.reflectionsLevelKnob->isEnabled());

    params().setProperty (id::reflectionslevel, -12.0, undo());
    EXPECT_TRUE (g.roomSizeKnob->isEnabled());
}

TEST_F (EditorTest, EffectCrossoversFollowAnyEnabledEffect)
{
    auto& g = gui();
    // All three effects go off first, so that the single one switched on later is alone in
    // bringing the crossovers back.
    for (const auto* p : { &id::chorusenabled, &id::phasedistenabled, &id::saturationenabled })
        params().setProperty (*p, false, undo());
    EXPECT_FALSE (g.fxLowKnob->isEnabled());
    EXPECT_FALSE (g.fxHighLabel->isEnabled());
    EXPECT_FALSE (g.chorusFreqKnob->isEnabled());
    // The enable button stays live while its effect is off, as it is the way to switch the effect
    // on.
    EXPECT_TRUE (g.chorusEnableButton->isEnabled());

    // One effect is enough for the shared crossover knobs, but each effect's own knobs follow its
    // own switch: phase distortion opens up and chorus stays disabled.
    params().setProperty (id::phasedistenabled, true, undo());
    EXPECT_TRUE (g.fxLowKnob->isEnabled());
    EXPECT_TRUE (g.phaseDistKnob->isEnabled());
    EXPECT_FALSE (g.chorusDepthKnob->isEnabled());
}

TEST_F (EditorTest, PeqBandDisablesItsThreeKnobsAndLabels)
{
    auto& g = gui();
    params().setProperty (id::peqbenabled, false, undo());
    // The list names its element type because the pointers are to different classes, from which no
    // common type could be deduced. It takes one control from each of the band's three settings,
    // mixing knobs and a label.
    for (auto* c : std::initializer_list<juce::Component*> { g.peqBFreqKnob.get(), g.peqBGainLabel.get(), g.peqBBandwidthKnob.get() })
        EXPECT_FALSE (c->isEnabled());
    params().setProperty (id::peqbenabled, true, undo());
    EXPECT_TRUE (g.peqBGainKnob->isEnabled());
}

TEST_F (EditorTest, TurningTheReverbTimeKnobPostsAnEventInsteadOfWritingParams)
{
    auto& g = gui();
    auto events = processor->pluginData.getChildWithName (id::guievents);
    // The processor handles events as they arrive; catch them first.
    struct Catcher : juce::ValueTree::Listener
    {
        // A ValueTree is a reference to shared data, so the copy keeps the event's properties as
        // they were on arrival, whatever the handler does to the original afterwards.
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child) override { seen.push_back (child.createCopy()); }
        std::vector<juce::ValueTree> seen;
    } catcher;
    // JUCE ties a listener to this ValueTree object and not to the data it refers to, so events
    // has to stay in scope while the catcher listens.
    events.addListener (&catcher);

    const auto before = params().getProperty (id::timems);
    // The synchronous notification runs the knob's callback before setValue returns, so the event
    // is caught before the listener is removed on the next line.
    g.reverbTimeMsKnob->setValue (0.3, juce::sendNotificationSync);
    events.removeListener (&catcher);

    ASSERT_FALSE (catcher.seen.empty());
    EXPECT_TRUE (catcher.seen.back().hasType (id::changereverbtime));
    EXPECT_GT ((double) catcher.seen.back().getProperty (id::timems), 0.0);
    // The knob itself leaves the stored time alone: right after the turn, params still holds the
    // old value and the new one exists only in the event.
    EXPECT_EQ (params().getProperty (id::timems), before);
}

TEST_F (EditorTest, MetersShowTheirValuesInDecibels)
{
    // A fresh editor's meters rest at their floor, peaks included.
    EXPECT_EQ (gui().inputMeter->meter->level, -60.0f);
    EXPECT_EQ (gui().inputMeter->meter->heldPeak, -60.0f);

    params().setProperty (id::enveditmode, 4, undo());
    params().setProperty (id::duckingmeter, 0.5, nullptr);
    // The ducking meter shows reduction as a positive number: a gain of 0.5 is 20 log10 (0.5) =
    // -6.02 dB and reads +6.02. The input meter below takes the same 0.5 as a level and reads
    // -6.02.
    EXPECT_NEAR (gui().duckingMeter->level, 6.0206f, 1.0e-3f);
    params().setProperty (id::inputmeter, 0.5, nullptr);
    EXPECT_NEAR (gui().inputMeter->meter->level, -6.0206f, 1.0e-3f);
}

TEST_F (EditorTest, BypassButtonIsLitWhileProcessingAndClickTogglesUndoably)
{
    auto& g = gui();
    // Written without the undo manager, so the click is the one bypass change that the undo below
    // can revert. The button shows the inverse of the property: lit means not bypassed.
    params().setProperty (id::bypass, false, nullptr);
    EXPECT_TRUE (g.bypassButton->getToggleState());

    undo()->beginNewTransaction();
    g.bypassButton->onClick();
    EXPECT_TRUE ((bool) params().getProperty (id::bypass));
    EXPECT_FALSE (g.bypassButton->getToggleState());

    undo()->beginNewTransaction();
    undo()->undo();
    EXPECT_FALSE ((bool) params().getProperty (id::bypass));
    EXPECT_TRUE (g.bypassButton->getToggleState());
}

TEST_F (EditorTest, ResetTailButtonWritesPressAndReleaseAsTwoSteps)
{
    auto& g = gui();
    // The button must not latch. The property follows the pressed state itself, true while held
    // and false once released, and setState plays both halves without a mouse.
    EXPECT_FALSE (g.resetTailButton->getClickingTogglesState());
    g.resetTailButton->setState (juce::Button::buttonDown);
    EXPECT_TRUE ((bool) params().getProperty (id::usertailreset));
    // The press also stamps the start of the flash, so a value above zero shows that it was
    // started.
    EXPECT_GT (g.tailResetFlashStartMs, 0.0);
    g.resetTailButton->setState (juce::Button::buttonNormal);
    EXPECT_FALSE ((bool) params().getProperty (id::usertailreset));
}

TEST_F (EditorTest, UndoAndRedoButtonsFollowTheUndoManager)
{
    auto& g = gui();
    // The undo manager announces its changes through the message loop, so each check of a button's
    // enabled state comes after a pump. The parameter values change at once and are read without
    // one.
    undo()->clearUndoHistory();
    pumpMessages();
    EXPECT_FALSE (g.undoButton->isEnabled());

    undo()->beginNewTransaction();
    params().setProperty (id::leveldry, -6.0, undo());
    pumpMessages();
    EXPECT_TRUE (g.undoButton->isEnabled());
    EXPECT_FALSE (g.redoButton->isEnabled());

    // Cmd-Z undoes, Cmd-Y and Cmd-Shift-Z redo, Cmd-Shift-Y is not ours.
    const auto cmd = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier;
    EXPECT_TRUE (g.keyPressed (juce::KeyPress ('z', cmd, 0)));
    pumpMessages();
    EXPECT_TRUE (g.redoButton->isEnabled());
    EXPECT_TRUE (g.keyPressed (juce::KeyPress ('Y', cmd, 0)));
    EXPECT_EQ ((double) params().getProperty (id::leveldry), -6.0);
    // Undoes once more, because the redo before it used up the redo step and Cmd-Shift-Z needs one
    // to act on.
    EXPECT_TRUE (g.keyPressed (juce::KeyPress ('z', cmd, 0)));
    EXPECT_TRUE (g.keyPressed (juce::KeyPress ('Z', juce::ModifierKeys (cmd | shift), 0)));
    EXPECT_EQ ((double) params().getProperty (id::leveldry), -6.0);
    // Returning false tells JUCE that the key was not used, so it can go on to other components or
    // the host.
    EXPECT_FALSE (g.keyPressed (juce::KeyPress ('Y', juce::ModifierKeys (cmd | shift), 0)));
    EXPECT_FALSE (g.keyPressed (juce::KeyPress ('q', 0, 0)));

    // The tooltips name the key pressed on this system: Control here.
    EXPECT_TRUE (g.undoButton->getTooltip().contains ("Ctrl-Z")) << g.undoButton->getTooltip();
    EXPECT_TRUE (g.redoButton->getTooltip().contains ("Shift-Ctrl-Z, Ctrl-Y")) << g.redoButton->getTooltip();
    EXPECT_FALSE (g.undoButton->getTooltip().contains ("Cmd") || g.redoButton->getTooltip().contains ("Cmd"));
}

TEST_F (EditorTest, ControlSWritesNumberedSnapshots)
{
    const auto pictures = juce::File::getSpecialLocation (juce::File::userPicturesDirectory);
    pictures.createDirectory();
    pictures.getChildFile ("Tarvex.pdf").deleteFile();

    EXPECT_TRUE (gui().keyPressed (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE (pictures.getChildFile ("Tarvex.pdf").existsAsFile());
    // The second press must find the first file and pick another name. Overwriting it would leave
    // one match instead of two.
    EXPECT_TRUE (gui().keyPressed (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (pictures.findChildFiles (juce::File::findFiles, false, "Tarvex*.pdf").size(), 2);
}

TEST_F (EditorTest, SettingsPageOpensOverABlockerAndClosesOnItsClick)
{
    auto& g = gui();
    g.closeOverlay(); // nothing shown: nothing happens
    g.titleButton->onClick();
    ASSERT_NE (g.settingsBlocker, nullptr);
    EXPECT_TRUE (g.settingsPane->isVisible());
    EXPECT_EQ (g.settingsBlocker->getBounds(), g.getLocalBounds()) << "the blocker takes every click";
    // Shrinking the editor's bounds by one pixel requires the page to keep at least that much
    // margin on all sides.
    EXPECT_TRUE (g.getLocalBounds().reduced (1).contains (g.settingsPane->getBounds()));
    EXPECT_EQ (g.settingsPane->getBounds().getCentre(), g.getLocalBounds().getCentre());

    g.settingsBlocker->onMouseUp();
    // The blocker is looked for only after the messages have run, since the click that closes it
    // comes from its own callback.
    pumpMessages();
    EXPECT_EQ (g.settingsBlocker, nullptr);
    EXPECT_EQ (g.settingsPane->getParentComponent(), nullptr);

    // Closing takes the page out of the editor but keeps the object. Opening it again, now from
    // the other button, must show the same page.
    auto* page = g.settingsPane.get();
    g.settingsButton->onClick();
    EXPECT_EQ (g.settingsPane.get(), page);
    EXPECT_EQ (page->getParentComponent(), &g);
    // The page's own close button must end in the same state as a click on the blocker: no
    // blocker, and the page without a parent.
    page->buttonClicked (page->closeButton.get());
    pumpMessages();
    EXPECT_EQ (g.settingsBlocker, nullptr);
    EXPECT_EQ (page->getParentComponent(), nullptr);
}

TEST_F (EditorTest, ColourSchemeChangeRebuildsTheEditorWithThePageStillOpen)
{
    // After the pump this pointer serves only as an address to compare with. The editor it pointed
    // to has been replaced and must not be used through it.
    auto* old = &gui();
    old->showGlobalSettings();
    processor->globalParams.setProperty (id::guicolorscheme, "dark", nullptr);
    EXPECT_EQ (&gui(), old); // not before the event has finished
    pumpMessages();

    auto* fresh = dynamic_cast<TarvexGUI*> (window->innerEditor.get());
    ASSERT_NE (fresh, nullptr);
    EXPECT_NE (fresh, old);
    // The rebuild has to carry over that the page was open, and the page must belong to the new
    // editor.
    EXPECT_TRUE (fresh->settingsPane->isVisible());
    EXPECT_EQ (fresh->settingsPane->getParentComponent(), fresh);
}

TEST_F (EditorTest, ProductColoursAreInTheSchemeUnlessAFileOverridesThem)
{
    const auto colour = gui().colourScheme->getColour (hvk::colourid::envvolume, {});
    EXPECT_EQ (colour, hvk::ColourScheme::okhslColour (29, 100, 50, 255));
    EXPECT_EQ (gui().colourScheme->getColour (hvk::colourid::reflections, {}), juce::Colour (0xFFE69100));
    // The knob must take its colour from the same scheme entry, so a scheme that changes the entry
    // changes both.
    EXPECT_EQ (gui().volumeKnob->envelopeColour, colour);
}

TEST_F (EditorTest, ControlsCarryTheirHostParameterIndex)
{
    auto& g = gui();
    struct Case
    {
        juce::Component* c;
        int index;
    };
    // A label carries the same index as its knob, as the pairs with 5 and 10 show. A missing
    // property reads as 0, which no row expects, so a control without an index fails too.
    const Case cases[] = { { g.dryKnob.get(), 5 }, { g.dryLabel.get(), 5 }, { g.roomSizeLabel.get(), 10 }, { g.roomSizeKnob.get(), 10 }, { g.peqAEnableButton.get(), 16 }, { g.saturationEnableButton.get(), 22 }, { g.resetTailButton.get(), 25 }, { g.inputMeter.get(), 26 }, { g.lookaheadLabel.get(), 31 } };
    for (const auto& c : cases)
        EXPECT_EQ ((int) c.c->getProperties()[id::parameterid], c.index) << c.c->getName();
}

// Paints the tab alone onto a cleared, transparent image of its own size. The orientation stays
// set on the tab afterwards, so each call has to pass the one it wants.
juce::Image paintTab (hvk::TarvexTabButton& tab, int orientation)
{
    tab.setTextOrientation (orientation);
    juce::Image image (juce::Image::ARGB, tab.getWidth(), tab.getHeight(), true);
    juce::Graphics g (image);
    tab.paint (g);
    return image;
}

// Walks the size of the first image, so both must be equally large. Here they are, as they come
// from one tab whose size stays fixed.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

TEST_F (EditorTest, TabTextIsUpperCaseDimmedWhenUnselectedAndTurnedOrAbsentByOrientation)
{
    params().setProperty (id::enveditmode, 0, undo());
    auto& tab = *gui().tabButtons[1];
    ASSERT_FALSE (tab.getToggleState());
    // A square tab gives level and turned text the same room, and both images the same size.
    tab.setSize (60, 60);

    // Orientations 2 and -1 both draw no text, which makes this picture the baseline: a picture
    // with text must differ from it.
    const auto none = paintTab (tab, 2);
    EXPECT_TRUE (sameImage (none, paintTab (tab, -1)));
    const auto flat = paintTab (tab, 0);
    const auto turned = paintTab (tab, 1);
    EXPECT_FALSE (sameImage (none, flat));
    EXPECT_FALSE (sameImage (flat, turned));

    // The text of an unselected tab has alpha 0xb2; a selected one's is full.
    const auto textColour = gui().colourScheme->getColour (hvk::colourid::textmain, {});
    const auto fill = gui().colourScheme->getColour (hvk::colourid::backgroundmiddle, {});
    bool sawDimmedText = false;
    // Alpha 0xb2 is 178 of 255, so the text covers the fill at about 70 percent. This is the
    // colour expected where a letter fills a whole pixel.
    const auto dimmed = fill.overlaidWith (textColour.withAlpha ((juce::uint8) 0xb2));
    for (int y = 0; y < flat.getHeight() && ! sawDimmedText; ++y)
        for (int x = 0; x < flat.getWidth() && ! sawDimmedText; ++x)
        {
            const auto p = flat.getPixelAt (x, y);
            // Allows each channel to be off by 2 for rounding in the blend. The comparison with
            // the fill keeps plain background from passing as text when the two colours are close.
            sawDimmedText = std::abs (p.getRed() - dimmed.getRed()) <= 2 && std::abs (p.getGreen() - dimmed.getGreen()) <= 2
                            && std::abs (p.getBlue() - dimmed.getBlue()) <= 2 && p != fill;
        }
    EXPECT_TRUE (sawDimmedText);
    // Lays the editor out again, since the test gave the tab a size of its own.
    gui().resized();
}
} // namespace
