// Sliders, combo boxes, drag labels and buttons bound to tree properties.

#include "GuiTestSupport.h"

#include "framework/core/ParameterRangeTypes.h"
#include "framework/gui/ComboBoxVT.h"
#include "framework/gui/DragLabel.h"
#include "framework/gui/GearButton.h"
#include "framework/gui/HvSlider2.h"
#include "framework/gui/IconButtonVT.h"

namespace
{
using hvktest::drag;
using hvktest::mouseAt;
using hvktest::wheel;

const juce::Identifier prop ("prop");

// Fixture for controls bound to a property of the processor's parameter tree. A test edits the
// property or the control and then reads the other side through stored(), so both directions of
// the binding are covered.
class BoundControlTest : public hvktest::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        processor = std::make_unique<hvktest::TestProcessor>();
        editor = std::make_unique<hvktest::TestEditor> (*processor);
        // Whatever was recorded while the processor was set up is dropped here, so the action
        // counts in the tests start from zero.
        processor->undoManager->clearUndoHistory();
    }

    void TearDown() override
    {
        // The editor was built on a reference to the processor, so it has to go first.
        editor.reset();
        processor.reset();
        GuiTest::TearDown();
    }

    juce::ValueTree params() { return processor->params; }
    juce::var stored() { return params().getProperty (prop); }
    juce::UndoManager* undo() { return processor->undoManager.get(); }

    std::unique_ptr<hvktest::TestProcessor> processor;
    std::unique_ptr<hvktest::TestEditor> editor;
};

//==============================================================================
TEST_F (BoundControlTest, SliderClicksJumpAndDragsFollowThePointer)
{
    hvk::hvSlider2 slider ("weight");
    slider.vertical = false;
    slider.setSize (120, 20);
    // The track leaves 4 pixels free at each end of the 120, hence a length of 112.
    EXPECT_FLOAT_EQ (slider.trackStart, 4.0f);
    EXPECT_FLOAT_EQ (slider.trackLength, 112.0f);

    // (60 - 4) / 112 is exactly 0.5. Pixel 2 lies before the track start and is limited to 0
    // instead of giving a negative value.
    EXPECT_DOUBLE_EQ (slider.positionToValue (60.0f), 0.5);
    EXPECT_DOUBLE_EQ (slider.positionToValue (2.0f), 0.0);
    slider.mouseDown (mouseAt (slider, { 60, 10 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.5);

    const auto fine = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    // With ctrl held the pointer's path counts for one twentieth: 100 pixels would be 100/112 of
    // the track, but the value rises by only 5/112, from 0.5 to about 0.545.
    slider.mouseDrag (mouseAt (slider, { 160, 10 }, fine));
    EXPECT_NEAR (slider.getValue(), 0.5 + 5.0 / 112.0, 1e-6);

    hvk::hvSlider2 upright ("v");
    upright.setSize (20, 120);
    upright.mouseDown (mouseAt (upright, { 10, 4 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_DOUBLE_EQ (upright.getValue(), 1.0); // not flipped: 1 at the top
}

TEST_F (BoundControlTest, SliderWheelAlongItsAxisOrEither)
{
    hvk::hvSlider2 slider ("weight");
    slider.vertical = false;
    slider.setSize (120, 20);
    slider.setValue (0.5, juce::dontSendNotification);

    // The wheel moves along y while the slider lies along x, so nothing may change. Each wheel
    // event in this test has its own time, because a repeated time can be taken for a duplicate
    // event.
    slider.mouseWheelMove (mouseAt (slider, {}, {}, 1, juce::Time (10)), wheel (0.0f, 0.1f));
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.5);

    slider.wheelEitherAxis = true;
    slider.mouseWheelMove (mouseAt (slider, {}, {}, 1, juce::Time (20)), wheel (0.0f, 0.1f));
    // A wheel delta of 0.1 moves the value by 0.1 * 0.15 = 0.015. With ctrl the step shrinks to a
    // twentieth, 0.00075, which gives 0.51575.
    EXPECT_NEAR (slider.getValue(), 0.515, 1e-9);
    slider.mouseWheelMove (mouseAt (slider, {}, juce::ModifierKeys::ctrlModifier, 1, juce::Time (30)), wheel (0.0f, 0.1f));
    EXPECT_NEAR (slider.getValue(), 0.51575, 1e-9);
}

TEST_F (BoundControlTest, BoundSliderWritesAndResets)
{
    hvk::ParameterRange range (0.0f, 2.0f, 1.0f);
    params().setProperty (prop, 0.5, nullptr);
    hvk::hvSlider2VT slider ("weight");
    editor->addAndMakeVisible (slider);
    slider.vertical = false;
    slider.setBounds (0, 0, 120, 20);
    slider.attachWithParamRange (params(), prop, &range, undo());
    // The slider itself works from 0 to 1 and the range converts: 0.5 within 0 to 2 is 0.25. In
    // the other direction, the click at half the track below stores 1.0.
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.25);

    slider.mouseDown (mouseAt (slider, { 60, 10 }, juce::ModifierKeys::leftButtonModifier));
    hvktest::pumpMessages();
    EXPECT_DOUBLE_EQ ((double) stored(), 1.0);

    // The gesture is ended before the property changes from outside, so the slider is no longer
    // being dragged when it has to follow the tree.
    slider.mouseUp (mouseAt (slider, { 60, 10 }));
    params().setProperty (prop, 2.0, nullptr);
    EXPECT_DOUBLE_EQ (slider.getValue(), 1.0);
    // Alt-click writes the range's default, 1.0, and must not begin a drag, or the next pointer
    // movement would overwrite the reset value.
    slider.mouseDown (mouseAt (slider, { 10, 10 }, juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier)));
    EXPECT_DOUBLE_EQ ((double) stored(), 1.0);
    EXPECT_FALSE (slider.dragging);

    // Typed text is in units of the range, not 0 to 1, and is limited to it: 7 ends up as 2.0.
    slider.valueLabel.setText ("7", juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ ((double) stored(), 2.0);
}

//==============================================================================
TEST_F (BoundControlTest, ComboBoxItemsFromAStringsRange)
{
    const hvk::ParameterRangeStrings range (juce::StringArray { "a", "b", "c" });
    params().setProperty (prop, 1, nullptr);
    hvk::ComboBoxVT box;
    editor->addAndMakeVisible (box);
    box.attachWithParamRange (params(), prop, &range, undo());

    ASSERT_EQ (box.getNumItems(), 3);
    // Item IDs are the stored value plus 1000. A plain index would not do, since JUCE uses ID 0
    // for "nothing selected" and the first string has index 0.
    EXPECT_EQ (box.getItemId (0), 1000);
    EXPECT_EQ (box.getItemId (2), 1002);
    EXPECT_EQ (box.getText(), "b");

    box.tickSelectedItem();
    int ticked = 0;

    // Adds up the IDs of the ticked items. The sum can be 1001 only if "b" alone is ticked; a
    // second tick would make it larger.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
        ticked += it.getItem().isTicked ? it.getItem().itemID : 0;

    EXPECT_EQ (ticked, 1001);

    box.setSelectedId (1002, juce::sendNotificationSync);
    EXPECT_EQ ((int) stored(), 2);
    // One choice must be one undoable action. The undo then has to bring back both the property
    // and the box's selection, which shows that the box listens to the tree.
    EXPECT_EQ (undo()->getNumActionsInCurrentTransaction(), 1);
    undo()->undo();
    EXPECT_EQ ((int) stored(), 1);
    EXPECT_EQ (box.getSelectedId(), 1001);
}

TEST_F (BoundControlTest, ComboBoxItemsFromAnIntegerRangeAndValuesWithoutItems)
{
    const hvk::ParameterRangeInt range (2.0f, 5.0f, 3.0f);
    params().setProperty (prop, 4, nullptr);
    hvk::ComboBoxVT box;
    box.attachWithParamRange (params(), prop, &range, undo());
    ASSERT_EQ (box.getNumItems(), 4);
    // For an integer range the ID is 1000 plus the value, not the position: the items 2 to 5 get
    // 1002 to 1005, and the item at index 1 is the value 3.
    EXPECT_EQ (box.getItemId (0), 1002);
    EXPECT_EQ (box.getItemId (3), 1005);
    EXPECT_EQ (box.getItemText (1), range.valueToText (3.0f));
    EXPECT_EQ (box.getSelectedId(), 1004);

    params().setProperty (prop, 9, nullptr);
    // The value 9 has no item in 2 to 5, so the selection becomes empty. The change callback must
    // then leave the property alone, or merely showing an unlisted value would destroy it.
    EXPECT_EQ (box.getSelectedId(), 0);
    box.comboBoxChanged (&box); // nothing selected: nothing written
    EXPECT_EQ ((int) stored(), 9);
}

TEST_F (BoundControlTest, ComboBoxListOpensInsideTheEditor)
{
    const hvk::ParameterRangeStrings range (juce::StringArray { "x", "y" });
    hvk::ComboBoxVT box;
    editor->addAndMakeVisible (box);
    box.setBounds (20, 20, 100, 18);
    box.attachWithParamRange (params(), prop, &range, undo());
    const auto options = box.makePopupOptions();
    // The list is parented to the editor and not opened as a window of its own. It is at least as
    // wide as the box, while its rows are 20 high whatever the box's height of 18.
    EXPECT_EQ (options.getParentComponent(), editor.get());
    EXPECT_EQ (options.getMinimumWidth(), 100);
    EXPECT_EQ (options.getStandardItemHeight(), 20);
    EXPECT_EQ (options.getTargetComponent(), &box);
}

//==============================================================================
class DragLabelTest : public BoundControlTest
{
protected:
    void SetUp() override
    {
        BoundControlTest::SetUp();
        // These ticks are what the shift snapping in the last label test works with.
        range.setTicks (false, { 0.0f, 10.0f }, { 5.0f }, {});
        params().setProperty (prop, 0.0, nullptr);
        label = std::make_unique<hvk::DragLabelVT> ("time");
        editor->addAndMakeVisible (*label);
        label->setBounds (0, 0, 80, 16);
        label->attachWithParamRange (params(), prop, &range, "", undo(), 0, "");
        // Cleared again after the attachment, so that only what a test does itself can be undone.
        undo()->clearUndoHistory();
    }

    void TearDown() override
    {
        // The label is a child of the editor, which the base class destroys, so it is released
        // before that call.
        label.reset();
        BoundControlTest::TearDown();
    }

    // The label is given the address of this range, so the range has to live at least as long as
    // the label. The third number is the default that a reset returns to.
    hvk::ParameterRange range { 0.0f, 10.0f, 2.0f, "ms" };
    std::unique_ptr<hvk::DragLabelVT> label;
};

TEST_F (DragLabelTest, DragsRightOrUpIncreaseDiagonalsDoNothing)
{
    // The second point is the distance dragged, not the target. 250 pixels cover the whole range,
    // so 125 to the right add half of 10.
    drag (*label, { 10, 8 }, { 125, 0 });
    hvktest::pumpMessages();
    EXPECT_NEAR ((double) stored(), 5.0, 1e-4);

    // Equal distances right and down ask for more and for less at once; the value has to stay at
    // 5.0.
    drag (*label, { 10, 8 }, { 10, 10 });
    hvktest::pumpMessages();
    EXPECT_NEAR ((double) stored(), 5.0, 1e-4);

    // Upwards counts like rightwards, and the command key reduces the effect to a tenth: 125
    // pixels add 0.5 instead of 5.
    drag (*label, { 10, 8 }, { 0, -125 }, 5, juce::ModifierKeys::commandModifier);
    hvktest::pumpMessages();
    EXPECT_NEAR ((double) stored(), 5.5, 1e-4);
}

TEST_F (DragLabelTest, TextShowsTheUnitAfterAThinSpace)
{
    params().setProperty (prop, 7.0, nullptr);
    EXPECT_EQ (label->valueLabel.getText(), range.valueToText (7.0f) + juce::String::charToString ((juce::juce_wchar) 0x2009) + "ms");

    hvk::ParameterRange withOff (0.0f, 10.0f, 0.0f, "ms");
    withOff.setSpecialValueName ("off", 0.0f);
    hvk::DragLabelVT other ("o");
    other.attachWithParamRange (params(), prop, &withOff, "", nullptr, 0, "");
    // A named special value replaces the whole text, unit included. The change is made after
    // attaching, so the label must also have followed the tree.
    params().setProperty (prop, 0.0, nullptr);
    EXPECT_EQ (other.valueLabel.getText(), "off");

    hvk::DragLabelVT unbound ("u");
    // An invalid tree is allowed: the label then shows a placeholder instead of a number.
    unbound.attachWithParamRange ({}, prop, &range, "", nullptr, 0, "");
    EXPECT_EQ (unbound.valueLabel.getText(), " - ");
}

TEST_F (DragLabelTest, TypedValuesAreLimitedAndResetGoesToTheDefault)
{
    label->valueLabel.setText ("12.5", juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ ((double) stored(), 10.0);
    // The text is rewritten from the limited value, so it no longer reads 12.5. Only its beginning
    // is compared because the unit follows.
    EXPECT_TRUE (label->valueLabel.getText().startsWith (range.valueToText (10.0f)));

    label->mouseDown (mouseAt (*label, { 5, 5 }, juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier)));
    EXPECT_DOUBLE_EQ ((double) stored(), 2.0);
    EXPECT_FALSE (label->dragging);
}

TEST_F (DragLabelTest, WheelAndShiftSnapping)
{
    params().setProperty (prop, 4.0, nullptr);
    label->mouseWheelMove (mouseAt (*label, {}, {}, 1, juce::Time (5)), wheel (0.0f, 0.1f));
    EXPECT_NEAR ((double) stored(), 4.15, 1e-4);
    // Same time stamp as the event before, so it counts as a duplicate and the value stays at
    // 4.15. The first event added 0.015 of the range, which is 0.15.
    label->mouseWheelMove (mouseAt (*label, {}, {}, 1, juce::Time (5)), wheel (0.0f, 0.1f));
    EXPECT_NEAR ((double) stored(), 4.15, 1e-4);

    // snapValue receives no mouse event, so the shift key has to be set in JUCE's global modifier
    // state. 0.43 stands for 4.3, and the nearest tick is 5, or 0.5.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    EXPECT_DOUBLE_EQ (label->snapValue (0.43, juce::Slider::absoluteDrag), 0.5);
}

//==============================================================================
TEST_F (BoundControlTest, IconButtonTogglesItsPropertyOnceAndFollowsUndo)
{
    params().setProperty (prop, false, nullptr);
    hvk::IconButtonVT button ("power");
    editor->addAndMakeVisible (button);
    button.setBounds (0, 0, 20, 20);
    button.attachToProperty (params(), prop, undo());
    undo()->clearUndoHistory();

    button.setState (juce::Button::buttonOver); // hovering writes nothing
    EXPECT_EQ (undo()->getNumActionsInCurrentTransaction(), 0);

    button.triggerClick();
    // JUCE delivers a triggered click through the message queue, so the property changes only once
    // messages are pumped.
    hvktest::pumpMessages();
    EXPECT_TRUE ((bool) stored());
    EXPECT_EQ (undo()->getNumActionsInCurrentTransaction(), 1);

    undo()->undo();
    EXPECT_FALSE ((bool) stored());
    EXPECT_FALSE (button.getToggleState());
    // When the button follows the undo it must not write its new state back, as that would leave a
    // fresh action to undo.
    EXPECT_FALSE (undo()->canUndo());
}

TEST_F (BoundControlTest, IconImageBoundsFollowIndentAndOffset)
{
    hvk::IconButtonVT button ("b");
    // The image sits in the middle of the button, further in by the indent,
    // and the offset moves it by exactly that much, at any button size.
    for (const auto& size : { juce::Rectangle<int> (20, 20), juce::Rectangle<int> (32, 18) })
    {
        button.setSize (size.getWidth(), size.getHeight());
        // The previous size left its indent and offset behind, so both are cleared before the
        // plain bounds are taken.
        button.imageOffset = {};
        button.imageIndent = 0.0f;
        const auto plain = button.getImageBounds();
        EXPECT_TRUE (button.getLocalBounds().toFloat().contains (plain));
        EXPECT_EQ (plain.getCentre(), button.getLocalBounds().toFloat().getCentre());
        button.imageIndent = 1.0f;
        const auto indented = button.getImageBounds();
        EXPECT_EQ (indented, plain.reduced (1.0f)) << "one pixel further in on every side";
        button.imageOffset = { 0.0f, 0.25f };
        EXPECT_EQ (button.getImageBounds(), indented.translated (0.0f, 0.25f));
    }
}

TEST_F (BoundControlTest, GearTurnsOneToothPerSecondAndFinishesItsTurn)
{
    hvk::GearButton gear ("settings");
    editor->addAndMakeVisible (gear);
    double now = 100.0;
    // The test supplies the time itself, so every frame lasts exactly as long as it says and the
    // result does not depend on the machine's speed.
    gear.clock = [&]
    {
        return now;
    };
    // Without this the first step would be measured from an earlier time than the test's 100.0.
    gear.lastAnimationTime = now;

    gear.setState (juce::Button::buttonOver);

    for (int i = 0; i < 75; ++i)
    {
        now += 1.0 / 30.0;
        gear.advanceAnimation();
    }

    // 75 frames of 1/30 s are 2.5 s, in which the phase reaches 0.5. The angle is eased: 0.5 to
    // the power 2.44 is about 0.184, so the gear has turned about 0.165 radians, well under half
    // of the step.
    EXPECT_NEAR (gear.animationPhase, 0.5f, 1e-3f);
    EXPECT_NEAR (gear.getAngle(), std::pow (0.5f, 2.44f) * 0.8975979f, 1e-3f);

    gear.setState (juce::Button::buttonNormal);
    int ticks = 0;

    // After hovering ends the animation runs on until the phase is exactly 0. The limit of 100
    // makes a phase that never gets there fail the test instead of hanging it.
    while (gear.animationPhase != 0.0f && ticks < 100)
    {
        now += 1.0 / 30.0;
        gear.advanceAnimation();
        ++ticks;
    }

    // The remaining half takes about 15 frames, half a second, five times the pace while hovering.
    EXPECT_NEAR (ticks, 15, 1);
    gear.setEnabled (false);
    gear.setState (juce::Button::buttonOver);
    now += 0.1;
    gear.advanceAnimation();
    EXPECT_EQ (gear.animationPhase, 0.0f);
}
} // namespace
