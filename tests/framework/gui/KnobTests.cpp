/*
 * Checks a knob bound to one property of a parameter tree: drags, wheel, clicks, typed text and
 * the pop-up editor must all write that property, and outside changes must move the knob. The
 * fixture builds a processor, an editor and an attached knob in that order and takes them down in
 * reverse. The knob works with positions from 0 to 1 while the tree holds values in the range's
 * units, so most checks convert between the two. Messages are pumped where a change arrives later.
 */
#include "GuiTestSupport.h"

#include "framework/gui/HvKnobVT.h"
#include "framework/gui/PopupValueEditor.h"

namespace
{
using hvktest::drag;
using hvktest::mouseAt;
using hvktest::wheel;

const juce::Identifier level ("level");

class KnobTest : public hvktest::GuiTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because it requires that no processor is alive yet.
        GuiTest::SetUp();
        range.setTicks (false, { 0.0f, 10.0f }, { 5.0f }, { 2.5f });
        processor = std::make_unique<hvktest::TestProcessor>();
        editor = std::make_unique<hvktest::TestEditor> (*processor);
        // Written before attaching, so the knob has a value to pick up, and without the undo
        // manager.
        params().setProperty (level, 2.0, nullptr);
        knob = std::make_unique<hvk::hvKnob2> ("Level:");
        editor->addAndMakeVisible (*knob);
        knob->setBounds (10, 10, 50, 50);
        knob->attachWithParamRange (params(), level, &range, processor->undoManager.get());
        // Tests count the actions in the current transaction, so nothing from the set-up may
        // remain there.
        processor->undoManager->clearUndoHistory();
    }

    void TearDown() override
    {
        // The knob goes before the editor that is its parent, and the editor before the processor
        // it was built on. The processor must be gone before the next test's set-up.
        knob.reset();
        editor.reset();
        processor.reset();
        GuiTest::TearDown();
    }

    // A ValueTree is a reference to shared data, so writing through this copy changes the
    // processor's own tree.
    juce::ValueTree params() { return processor->params; }
    double stored() { return (double) params().getProperty (level); }

    // Minimum 0, maximum 10, default 4. The knob is given its address, and as a member it outlives
    // the knob.
    hvk::ParameterRange range { 0.0f, 10.0f, 4.0f, "dB" };
    std::unique_ptr<hvktest::TestProcessor> processor;
    std::unique_ptr<hvktest::TestEditor> editor;
    std::unique_ptr<hvk::hvKnob2> knob;
};

TEST_F (KnobTest, AttachShowsTheTreeValueAndTakesTheRangesDetails)
{
    // The stored 2 on a range of 0 to 10 is the position 0.2. The default stays in the range's
    // units, and the title loses its colon.
    EXPECT_NEAR (knob->getValue(), 0.2, 1e-6);
    EXPECT_EQ (knob->valueLabel.getText(), range.valueToText (2.0f));
    EXPECT_EQ (knob->titleText, "Level");
    EXPECT_EQ (knob->unitText, "dB");
    EXPECT_DOUBLE_EQ (knob->defaultValue, 4.0);
    ASSERT_EQ (knob->ticks.size(), 4u);
    EXPECT_FLOAT_EQ (knob->ticks[2].position, 0.5f);
    EXPECT_FLOAT_EQ (knob->arcOrigin, 0.0f); // 0 is the range's minimum

    hvk::ParameterRange bipolar (-10.0f, 30.0f, 0.0f);
    hvk::hvKnobVT other ("x");
    other.attachWithParamRange (params(), level, &bipolar, nullptr);
    // The arc starts where the value 0 lies: (0 + 10) / 40 = 0.25.
    EXPECT_FLOAT_EQ (other.arcOrigin, 0.25f);
}

TEST_F (KnobTest, DragOf250PixelsSpansTheRangeAndWritesThroughTheUndoManager)
{
    // Written without the undo manager, so undoing the drag returns to exactly this value.
    params().setProperty (level, 0.0, nullptr);
    drag (*knob, { 25, 25 }, { 250, 0 });
    hvktest::pumpMessages(); // slider notifications after a drag are asynchronous
    EXPECT_NEAR (stored(), 10.0, 1e-5);
    EXPECT_GE (processor->undoManager->getNumActionsInCurrentTransaction(), 1);

    processor->undoManager->undoCurrentTransactionOnly();
    EXPECT_DOUBLE_EQ (stored(), 0.0);
    EXPECT_NEAR (knob->getValue(), 0.0, 1e-9); // the knob follows without writing
}

TEST_F (KnobTest, FineDragAndOvershoot)
{
    params().setProperty (level, 5.0, nullptr);
    drag (*knob, { 25, 25 }, { 100, 0 }, 5, juce::ModifierKeys::ctrlModifier);
    hvktest::pumpMessages();
    // Without ctrl, 100 of 250 pixels would be 4 units. With it the move is a tenth of that, so 5
    // becomes 5.4.
    EXPECT_NEAR (stored(), 5.0 + 10.0 * 0.04, 1e-4);

    // 100 pixels past the top and back 50 leaves the value at the top.
    params().setProperty (level, 10.0, nullptr);
    const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // Upward movement raises the value, and the overshoot is remembered. If it were discarded at
    // the top, coming back 50 pixels would take off 50 / 250 of the range and leave 8.
    knob->mouseDown (mouseAt (*knob, { 25, 25 }, down));
    knob->mouseDrag (mouseAt (*knob, { 25, -75 }, down));
    knob->mouseDrag (mouseAt (*knob, { 25, -25 }, down));
    knob->mouseUp (mouseAt (*knob, { 25, -25 }));
    hvktest::pumpMessages();
    EXPECT_NEAR (stored(), 10.0, 1e-5);
}

TEST_F (KnobTest, ShiftSnapsToEveryTickLevel)
{
    // snapValue receives no mouse event, so shift has to be set in JUCE's global modifier state,
    // and it is cleared again for the last check.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    EXPECT_DOUBLE_EQ (knob->snapValue (0.27, juce::Slider::absoluteDrag), 0.25); // a minor tick
    EXPECT_DOUBLE_EQ (knob->snapValue (0.9, juce::Slider::absoluteDrag), 1.0);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    EXPECT_DOUBLE_EQ (knob->snapValue (0.27, juce::Slider::absoluteDrag), 0.27);
}

TEST_F (KnobTest, WheelStepsAndItsFilters)
{
    const auto t0 = juce::Time (1000000);
    // A wheel delta of 0.1 moves the knob by 0.015 of its range, here 0.15, so 2 becomes 2.15.
    knob->mouseWheelMove (mouseAt (*knob, { 25, 25 }, {}, 1, t0), wheel (0.0f, 0.1f));
    EXPECT_NEAR (stored(), 2.0 + 10.0 * 0.015, 1e-4); // synchronous
    knob->mouseWheelMove (mouseAt (*knob, { 25, 25 }, {}, 1, t0), wheel (0.0f, 0.1f));
    EXPECT_NEAR (stored(), 2.15, 1e-4); // same time stamp: ignored

    // The first event is mostly sideways and the second comes with a button held, and both are
    // ignored. Their time stamps are new, so the filter for repeated stamps is not what stops
    // them.
    knob->mouseWheelMove (mouseAt (*knob, { 25, 25 }, {}, 1, juce::Time (1000100)), wheel (0.3f, 0.1f));
    knob->mouseWheelMove (mouseAt (*knob, { 25, 25 }, juce::ModifierKeys::leftButtonModifier, 1, juce::Time (1000200)), wheel (0.0f, 0.1f));
    EXPECT_NEAR (stored(), 2.15, 1e-4);

    // Ctrl scales the step to a twentieth and the reversed flag turns its direction: 2.15 - 0.0075
    // = 2.1425.
    knob->mouseWheelMove (mouseAt (*knob, { 25, 25 }, juce::ModifierKeys::ctrlModifier, 1, juce::Time (1000300)), wheel (0.0f, 0.1f, true));
    EXPECT_NEAR (stored(), 2.15 - 10.0 * 0.015 * 0.05, 1e-4);
}

TEST_F (KnobTest, AltClickResetsInOneStepWithoutStartingADrag)
{
    // The reset is stored during mouseDown as a single undoable action, so the tree can be read
    // without pumping.
    knob->mouseDown (mouseAt (*knob, { 25, 25 }, juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier)));
    EXPECT_DOUBLE_EQ (stored(), 4.0);
    EXPECT_FALSE (knob->dragging);
    EXPECT_EQ (processor->undoManager->getNumActionsInCurrentTransaction(), 1);

    // Moves the value off the default again, since otherwise the next reset would have nothing to
    // show.
    params().setProperty (level, 2.0, nullptr);
    knob->mouseDown (mouseAt (*knob, { 25, 25 }, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::rightButtonModifier)));
    EXPECT_DOUBLE_EQ (stored(), 4.0);

    params().setProperty (level, 2.0, nullptr);
    knob->mouseDown (mouseAt (*knob, { 25, 25 }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_TRUE (knob->dragging); // a plain right-click starts a drag
    EXPECT_DOUBLE_EQ (stored(), 2.0);
}

TEST_F (KnobTest, TypedTextIsParsedClampedAndShownFormatted)
{
    struct Case
    {
        const char* typed;
        double value;
    };
    // Values outside the range are clamped to its ends, and a typed unit is accepted.
    const Case cases[] = { { "7.5", 7.5 }, { "12.5", 10.0 }, { "-3", 0.0 }, { "3 dB", 3.0 } };

    for (const auto& c : cases)
    {
        // The synchronous notification runs the label's handler inside this call, so the stored
        // value and the reformatted text can be checked right after it.
        knob->valueLabel.setText (c.typed, juce::sendNotificationSync);
        EXPECT_NEAR (stored(), c.value, 1e-5) << c.typed;
        EXPECT_EQ (knob->valueLabel.getText(), range.valueToText ((float) c.value)) << c.typed;
    }
}

TEST_F (KnobTest, TreeChangesMoveTheKnobWithoutWritingBack)
{
    int writes = 0;
    hvk::DataTree watcher (params(), nullptr);
    watcher.onPropertyChange = [&] (juce::ValueTree&, juce::Identifier p)
    {
        writes += p == level ? 1 : 0;
    };

    // This is the one write the watcher should see. A write back from the knob that differed, even
    // by rounding, would raise the count to 2. Messages are pumped first so that a late write
    // would be counted too.
    params().setProperty (level, 8.0, nullptr);
    hvktest::pumpMessages();
    EXPECT_NEAR (knob->getValue(), 0.8, 1e-6);
    EXPECT_EQ (knob->valueLabel.getText(), range.valueToText (8.0f));
    EXPECT_EQ (writes, 1);
}

TEST_F (KnobTest, PopupStartsWithASpecialNameOrMoreDigits)
{
    hvk::ParameterRange r (0.0f, 100.0f, 0.0f);
    r.setSpecialValueName ("off", 0.0f);
    EXPECT_EQ (hvk::popupValueText (r, 0.0f), "off");
    EXPECT_EQ (hvk::popupValueText (r, 50.0f), r.valueToText (50.0f));
    // Extra digits are used so that the text parses back to within 0.001 of the value.
    const juce::String fine = hvk::popupValueText (r, 33.3333f);
    EXPECT_NEAR (r.textToValue (fine), 33.3333f, 1e-3f);
}

TEST_F (KnobTest, DoubleClickOpensThePopupValueEditorOverTheKnob)
{
    knob->mouseDoubleClick (mouseAt (*knob, { 25, 25 }, juce::ModifierKeys::leftButtonModifier, 2));
    hvk::BorderlessPopup* popup = nullptr;

    // The pop-up is added as a child of the editor and not of the knob, so it is looked for among
    // the editor's children.
    for (auto* c : editor->getChildren())
        if (auto* p = dynamic_cast<hvk::BorderlessPopup*> (c))
            popup = p;

    ASSERT_NE (popup, nullptr);
    auto* pve = dynamic_cast<hvk::PopupValueEditor*> (popup->content);
    ASSERT_NE (pve, nullptr);
    EXPECT_EQ (pve->titleLabel->getText(), "Level dB");
    EXPECT_EQ (pve->targetLabel, &knob->valueLabel);

    // Return with a new value: forwarded through the knob's label.
    pve->valueLabel->setText ("6", juce::dontSendNotification);
    // The text was set silently, so the entry is confirmed by calling the handler directly.
    pve->valueEntered (pve->valueLabel.get());
    EXPECT_DOUBLE_EQ (stored(), 6.0);

    // Acts as a click outside the modal pop-up. It is deleted once messages are pumped, so neither
    // popup nor pve may be used after that.
    popup->inputAttemptWhenModal();
    hvktest::pumpMessages();
    for (auto* c : editor->getChildren())
        EXPECT_EQ (dynamic_cast<hvk::BorderlessPopup*> (c), nullptr) << "the pop-up is deleted after it closes";
}

TEST_F (KnobTest, ScalableKnobHidesItsLabelWhenSmall)
{
    // Only the width changes between the two sizes: 31 still shows the label and 30 hides it.
    knob->setSize (31, 40);
    EXPECT_TRUE (knob->valueLabel.isVisible());
    knob->setSize (30, 40);
    EXPECT_FALSE (knob->valueLabel.isVisible());
}
} // namespace
