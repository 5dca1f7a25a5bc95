/*
 * Checks what the plug-in editor does around its widgets: the timer rate, grouping edits into undo
 * steps, the tooltip window, sharing one look-and-feel, colour lookup and passing events and names
 * on. Tests drive it by writing to the processor's trees and by calling the timer callback by
 * hand, so time here is the number of calls multiplied by the interval. The processor belongs to
 * the fixture, while each test creates its own editors as locals, so they are gone before the
 * processor is. Several tests set the global modifier keys, which stand in for real mouse and
 * keyboard state.
 */
#include "GuiTestSupport.h"

#include "framework/gui/ColourIds.h"
#include "framework/gui/LookNFeel.h"
#include "framework/gui/PluginComponent.h"

namespace
{
using hvk::PluginEditor;
using hvktest::TestEditor;
using hvktest::TestProcessor;
namespace id = hvk::id;

class PluginEditorTest : public hvktest::GuiTest
{
protected:
    // A ValueTree is a handle to shared data, so writes through the returned copy reach the
    // processor's tree.
    juce::ValueTree params() { return processor->params; }
    juce::ValueTree globals() { return processor->globalParams; }

    void SetUp() override
    {
        GuiTest::SetUp();
        processor = std::make_unique<TestProcessor>();
    }

    void TearDown() override
    {
        processor.reset();
        GuiTest::TearDown();
    }

    // One edit through the processor's undo manager.
    void edit (float value) { params().setProperty (hvktest::gain, value, processor->undoManager.get()); }

    std::unique_ptr<TestProcessor> processor;
};

TEST_F (PluginEditorTest, TimerIntervalFollowsTheRedrawRate)
{
    struct Case
    {
        juce::var rate;
        int ms;
    };
    // The interval is 1000 divided by the rate, cut to whole milliseconds: 60 gives 16 and 30
    // gives 33. Rates below 1 and values that are not numbers give 1000, and the interval does not
    // go below 4, so a rate of 1000 gives 4 and not 1. Numbers held in strings count as numbers.
    const Case cases[] = { { 0, 1000 }, { -5, 1000 }, { "fast", 1000 }, { juce::var(), 1000 }, { 0.5, 1000 }, { 1, 1000 }, { 30, 33 }, { 60, 16 }, { 250, 4 }, { 1000, 4 }, { "30.0", 33 }, { "60", 16 } };

    for (const auto& c : cases)
        EXPECT_EQ (PluginEditor::timerIntervalForRate (c.rate), c.ms) << c.rate.toString();

    TestEditor editor (*processor);
    globals().setProperty (id::guirate, 60, nullptr);
    // The editor follows the setting immediately, with no messages pumped in between.
    EXPECT_EQ (editor.getTimerInterval(), 16);
    globals().setProperty (id::guirate, "nonsense", nullptr);
    EXPECT_EQ (editor.getTimerInterval(), 1000);
}

TEST_F (PluginEditorTest, TooltipWindowFollowsTheSetting)
{
    globals().setProperty (id::tooltips, true, nullptr);
    TestEditor editor (*processor);
    ASSERT_NE (editor.tooltipWindow, nullptr);
    // Kept only to compare identity: a value that is still true must not rebuild the window.
    auto* first = editor.tooltipWindow.get();

    globals().setProperty (id::tooltips, 1, nullptr); // still on: the same window
    EXPECT_EQ (editor.tooltipWindow.get(), first);
    globals().setProperty (id::tooltips, false, nullptr);
    EXPECT_EQ (editor.tooltipWindow, nullptr);
    globals().setProperty (id::tooltips, true, nullptr);
    ASSERT_NE (editor.tooltipWindow, nullptr);
    EXPECT_FALSE (editor.tooltipWindow->isOpaque());
}

TEST_F (PluginEditorTest, EditsAreGroupedHalfASecondApartButNeverWhileAButtonIsHeld)
{
    globals().setProperty (id::guirate, 10, nullptr); // 100 ms per tick
    TestEditor editor (*processor);
    auto& undo = *processor->undoManager;
    // Drops whatever was recorded so far, so the counts below cover only the edits of this test.
    undo.clearUndoHistory();

    edit (0.1f);
    edit (0.2f);
    // The button state is global and stays held until it is cleared further down.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    // 20 ticks of 100 ms make two seconds, well past the half-second countdown, yet the step stays
    // open.
    for (int i = 0; i < 20; ++i)
        editor.timerCallback();

    // Both writes of the property share one (coalesced) action of the open step.
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 1);
    // The countdown keeps running below zero while the button is held, which is why one tick after
    // the release is enough to close the step.
    EXPECT_LT (editor.undoCountdownMs, 0);
    EXPECT_EQ (editor.ticks, 20);

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    editor.timerCallback(); // first tick after release closes the step
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 0);
    // Closing the step also rearms the countdown at its full length.
    EXPECT_EQ (editor.undoCountdownMs, 500);

    edit (0.3f);
    EXPECT_TRUE (undo.undo());
    // The first undo takes back only 0.3, which belongs to the new step. The second goes straight
    // to the initial 0.5, since 0.1 and 0.2 were merged into one step.
    EXPECT_EQ ((float) params().getProperty (hvktest::gain), 0.2f);
    EXPECT_TRUE (undo.undo());
    EXPECT_EQ ((float) params().getProperty (hvktest::gain), 0.5f);
}

TEST_F (PluginEditorTest, WheelMovementDelaysTheNextStep)
{
    globals().setProperty (id::guirate, 10, nullptr);
    TestEditor editor (*processor);
    auto& undo = *processor->undoManager;
    edit (0.1f);

    for (int i = 0; i < 4; ++i)
        editor.timerCallback(); // 400 ms

    editor.wheelCountdown.mouseWheelMove ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &editor, &editor, juce::Time(), {}, juce::Time(), 1, false },
                                          {});
    // A wheel movement starts its own countdown of 250 ms, and a step closes only when both have
    // run out.
    EXPECT_EQ (editor.wheelCountdown.countdownMs, 250.0);

    // The wheel countdown goes 150, 50, -50 over the next three ticks, so the step is still open
    // after the second and closed after the third.
    editor.timerCallback(); // 500 ms: countdown out, wheel still counting
    editor.timerCallback();
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 1);
    editor.timerCallback(); // wheel countdown below 0 now
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 0);
}

TEST_F (PluginEditorTest, KeepOpenHookAndEmptyTransactionsOnlyRearm)
{
    globals().setProperty (id::guirate, 10, nullptr);
    TestEditor editor (*processor);
    auto& undo = *processor->undoManager;
    editor.keepOpen = true;
    edit (0.9f);

    // 10 ticks are a full second, twice the countdown, so only the hook can be keeping the step
    // open.
    for (int i = 0; i < 10; ++i)
        editor.timerCallback();

    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 1);
    editor.keepOpen = false;
    // Once the hook lets go, a single tick closes the step without a fresh wait.
    editor.timerCallback();
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 0);

    // Remembers the history size, to show that idle ticks do not add empty steps to it.
    const int transactions = undo.getNumberOfUnitsTakenUpByStoredCommands();

    for (int i = 0; i < 12; ++i)
        editor.timerCallback();

    EXPECT_EQ (undo.getNumberOfUnitsTakenUpByStoredCommands(), transactions);
    // Twelve ticks are 1200 ms. Without rearming, the countdown would have dropped to about -700.
    EXPECT_GE (editor.undoCountdownMs, 0);
}

TEST_F (PluginEditorTest, OpenEditorsAreCountedAndShareOneLookAndFeel)
{
    // Nothing may be left over from other tests: the shared object exists only while at least one
    // editor is open.
    ASSERT_EQ (PluginEditor::getSharedLookNFeel(), nullptr);
    {
        auto first = std::make_unique<TestEditor> (*processor);
        auto* lf = PluginEditor::getSharedLookNFeel();
        ASSERT_NE (lf, nullptr);
        // The shared object is also the desktop's default, so components outside an editor pick it
        // up too.
        EXPECT_EQ (&juce::Desktop::getInstance().getDefaultLookAndFeel(), lf);
        EXPECT_EQ (&first->getLookAndFeel(), lf);

        auto second = std::make_unique<TestEditor> (*processor);
        EXPECT_EQ ((int) params().getProperty (id::editorsopen), 2);
        EXPECT_EQ (PluginEditor::getSharedLookNFeel(), lf);

        // The editor that was opened first goes first, which shows that the look-and-feel is not
        // tied to the one that caused its creation.
        first.reset();
        EXPECT_EQ ((int) params().getProperty (id::editorsopen), 1);
        EXPECT_EQ (PluginEditor::getSharedLookNFeel(), lf);
    }
    EXPECT_EQ ((int) params().getProperty (id::editorsopen), 0);
    EXPECT_EQ (PluginEditor::getSharedLookNFeel(), nullptr);

    {
        TestEditor editor (*processor);
        // The count is forced to 0 while an editor is open. Closing it must leave 0 and not -1.
        params().setProperty (id::editorsopen, 0, nullptr);
    }
    EXPECT_EQ ((int) params().getProperty (id::editorsopen), 0);
}

TEST_F (PluginEditorTest, SchemeColoursAreCopiedIntoTheLookAndFeel)
{
    const juce::File folder = processor->getDataSubFolder ("ColorSchemes");
    // The scheme file is written and selected before the editor is created, so the colours are
    // there from the start.
    ASSERT_TRUE (folder.getChildFile ("mine.xml").replaceWithText ("<colorscheme><color id=\"popupbackground\" r=\"10\" g=\"20\" b=\"30\" a=\"255\"/>"
                                                                   "<color id=\"tooltiptext\" r=\"1\" g=\"2\" b=\"3\" a=\"255\"/></colorscheme>"));
    globals().setProperty (id::guicolorscheme, "mine", nullptr);

    TestEditor editor (*processor);
    auto& lf = editor.getLookAndFeel();
    // 10, 20, 30 are 0a, 14, 1e in hex. The alpha is fc although the file says 255, so the popup
    // background does not take its alpha from the scheme, while the tooltip text keeps its full
    // ff.
    EXPECT_EQ (lf.findColour (juce::PopupMenu::backgroundColourId).getARGB(), 0xfc0a141eu);
    EXPECT_EQ (lf.findColour (hvk::LookNFeel::tooltipTextColourId).getARGB(), 0xff010203u);
    // The file sets neither of these two colours, so the values checked here are the defaults.
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xff7fbf7fu);
    EXPECT_EQ (lf.findColour (hvk::LookNFeel::tooltipBackgroundColourId).getARGB(), 0xffffe8beu);
}

TEST_F (PluginEditorTest, VersionTextByWrapperType)
{
    TestEditor editor (*processor);
    const juce::String date = juce::Time::getCompilationDate().formatted ("%y%m%d");
    struct Case
    {
        int type;
        const char* start;
    };
    // Types 4 and 8 have no name of their own, so their text begins with the space that would
    // follow it.
    const Case cases[] = { { 1, "vst x64 " }, { 2, "vst3 x64 " }, { 3, "au x64 " }, { 4, " x64 " }, { 5, "aax x64 " }, { 8, " x64 " } };

    for (const auto& c : cases)
    {
        // The type is read again on each call, so one editor can serve all the cases.
        params().setProperty (id::wrappertype, c.type, nullptr);
        const juce::String text = editor.getVersionText();
        EXPECT_TRUE (text.startsWith (c.start)) << text;
        EXPECT_TRUE (text.endsWith (" " + date)) << text;
    }
}

TEST_F (PluginEditorTest, ParameterUnderTheMouseWalksUpToTheFirstVisibleBoundControl)
{
    TestEditor editor (*processor);
    juce::Component control, label, hiddenChild;
    editor.addAndMakeVisible (control);
    control.addAndMakeVisible (label);
    control.getProperties().set (id::parameterid, 7);
    // addChildComponent does not make the child visible, so its own index 3 has to be skipped in
    // favour of the parent's 7.
    control.addChildComponent (hiddenChild);
    hiddenChild.getProperties().set (id::parameterid, 3);

    EXPECT_EQ (editor.getControlParameterIndex (label), 7);
    EXPECT_EQ (editor.getControlParameterIndex (hiddenChild), 7);
    // The editor carries no index, and the walk ends there with -1.
    EXPECT_EQ (editor.getControlParameterIndex (editor), -1);

    // Alt together with a mouse button suppresses the result; Alt with Shift and no button does
    // not.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (editor.getControlParameterIndex (label), -1);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (editor.getControlParameterIndex (label), 7);
}

// The smallest component that carries the mixin, used both inside and outside an editor.
struct MixinComponent : public juce::Component, public hvk::PluginComponent
{
};

TEST_F (PluginEditorTest, ColourAndTreeLookupsThroughTheEnclosingEditor)
{
    TestEditor editor (*processor);
    juce::Component plain, inner;
    MixinComponent mixin;
    editor.addAndMakeVisible (plain);
    // The nesting is editor, plain, mixin, inner, so the lookups start from components with and
    // without the mixin.
    plain.addAndMakeVisible (mixin);
    mixin.addAndMakeVisible (inner);

    const auto textmain = editor.colourScheme->getColour (hvk::colourid::textmain, {});
    EXPECT_EQ (hvk::findSchemeColour (&plain, hvk::colourid::textmain, {}), textmain);
    EXPECT_EQ (hvk::findSchemeColour (&inner, hvk::colourid::textmain, {}), textmain);
    // An unknown colour and a null component both give the fallback, here a transparent colour
    // with the value 0.
    EXPECT_EQ (hvk::findSchemeColour (&plain, juce::Identifier ("unknown"), {}).getARGB(), 0u);
    EXPECT_EQ (hvk::findSchemeColour (nullptr, hvk::colourid::textmain, {}).getARGB(), 0u);
    EXPECT_EQ (mixin.getPluginDataChild (id::params), processor->params);
    EXPECT_EQ (mixin.editor, &editor);

    // This one is never added to an editor, so the tree it gets is invalid and the colours are the
    // fallback.
    MixinComponent outside;
    EXPECT_FALSE (outside.getPluginDataChild (id::params).isValid());
    EXPECT_EQ (outside.getColour (hvk::colourid::textmain, {}).getARGB(), 0u);
    EXPECT_EQ (hvk::findSchemeColour (&outside, hvk::colourid::textmain, {}).getARGB(), 0u);
}

TEST_F (PluginEditorTest, GuiEventsArePostedToTheProcessor)
{
    TestEditor editor (*processor);
    // The type means nothing to the processor, so this shows that even such events do not pile up
    // in the tree.
    juce::ValueTree event (juce::Identifier ("unknownevent"));
    editor.postGuiEvent (event);
    // The processor handles each event while it is appended and removes it.
    EXPECT_EQ (processor->guiEvents.getNumChildren(), 0);
    EXPECT_EQ (event.getParent(), juce::ValueTree());
}

TEST_F (PluginEditorTest, ProgramNameReachesThePresetManager)
{
    TestEditor editor (*processor);
    editor.presetManager = std::make_unique<hvk::PresetGUIManager> (processor->pluginData, "", "trvxpreset",
                                                                    processor->getDataSubFolder ("Presets"), id::loadprogram, id::exportprogram);
    params().setProperty (id::progname, "Pads/Warm", nullptr);
    // The name arrives during the property write, with no messages pumped.
    EXPECT_EQ (editor.presetManager->currentProgramName, "Pads/Warm");
}
} // namespace
