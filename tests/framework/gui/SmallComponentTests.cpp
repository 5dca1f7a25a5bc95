// Range slider, labels, radio helper, pop-up placement, icons.

#include "GuiTestSupport.h"

#include <cstdlib>

#include "framework/gui/DrawnIcons.h"
#include "framework/gui/FontOptions.h"
#include "framework/gui/LookNFeel.h"
#include "framework/gui/GrabRangeSlider.h"
#include "framework/gui/LabelColoredUnderlay.h"
#include "framework/gui/LabelLeftEllipses.h"
#include "framework/gui/LabelParagraphSplit.h"
#include "framework/gui/PopupValueEditor.h"
#include "framework/gui/RadioButtonsEnumHelperVT.h"

namespace
{
using hvk::GrabRangeSlider;
using hvktest::mouseAt;

class SmallComponentTest : public hvktest::GuiTest
{
};

TEST_F (SmallComponentTest, RangeSliderGeometry)
{
    // At any size: the track below the range, the start handle, the range,
    // the end handle and the track above tile the slider from end to end at
    // its full height; both handles alike and grabbable; the full range puts
    // the handles at the two ends; a handle moves evenly with its value.
    GrabRangeSlider s ("range");
    for (const auto& size : { juce::Rectangle<int> (300, 10), juce::Rectangle<int> (500, 14) })
    {
        SCOPED_TRACE (size.toString().toStdString());
        s.setSize (size.getWidth(), size.getHeight());
        s.setMinAndMaxValues (0.25, 0.65, juce::dontSendNotification);
        s.updateGeometry();
        // Holds the right edge of the previous area. Each area must start there and the last must
        // end at the slider's width, which rules out both gaps and overlaps.
        float x = 0.0f;
        for (const auto& area : { s.lowerTrackArea, s.minHandleArea, s.rangeArea, s.maxHandleArea, s.upperTrackArea })
        {
            EXPECT_NEAR (area.getX(), x, 1e-3f) << area.toString();
            EXPECT_EQ (area.getHeight(), (float) size.getHeight());
            x = area.getRight();
        }
        EXPECT_NEAR (x, (float) size.getWidth(), 1e-3f);
        EXPECT_EQ (s.minHandleArea.getWidth(), s.maxHandleArea.getWidth());
        // At least 5 px wide at height 10 and 7 px at height 14, so there is enough to grab.
        EXPECT_GE (s.minHandleArea.getWidth(), 0.5f * (float) size.getHeight());

        s.setMinAndMaxValues (0.0, 1.0, juce::dontSendNotification);
        s.updateGeometry();
        EXPECT_NEAR (s.minHandleArea.getX(), 0.0f, 1e-3f);
        EXPECT_NEAR (s.maxHandleArea.getRight(), (float) size.getWidth(), 1e-3f);

        // Start values of 0.1, 0.2 and 0.3 under a fixed end of 0.9: equal steps in value must
        // give equal steps in pixels. The check that the second lies further right rules out a
        // handle that never moves.
        float at[3];
        for (int i = 0; i < 3; ++i)
        {
            s.setMinAndMaxValues (0.1 * (i + 1), 0.9, juce::dontSendNotification);
            s.updateGeometry();
            at[i] = s.minHandleArea.getX();
        }
        EXPECT_GT (at[1], at[0]);
        EXPECT_NEAR (at[2] - at[1], at[1] - at[0], 1e-3f);
    }
}

TEST_F (SmallComponentTest, RangeSliderHandlesKeepTheMinimumSpanAndTheBarItsWidth)
{
    GrabRangeSlider s ("range");
    s.setSize (300, 10);
    s.updateGeometry();
    const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    // No values were set, so this runs on the slider's own initial range, whose start handle lies
    // under x = 78.
    s.mouseDown (mouseAt (s, { 78, 5 }, down));
    EXPECT_EQ (s.grabTarget, GrabRangeSlider::grabStart);
    s.mouseDrag (mouseAt (s, { 290, 5 }, down));
    // The pointer travels 212 px, far beyond the end handle, but the start value stops at 0.65 so
    // that the minimum span remains.
    EXPECT_NEAR (s.getMinValue(), 0.65, 1e-6);
    s.mouseUp (mouseAt (s, { 290, 5 }));
    EXPECT_EQ (s.grabTarget, GrabRangeSlider::grabNothing);

    s.setMinAndMaxValues (0.25, 0.75, juce::dontSendNotification);
    s.updateGeometry();
    s.mouseDown (mouseAt (s, { 150, 5 }, down));
    EXPECT_EQ (s.grabTarget, GrabRangeSlider::grabWindow);
    // The pointer moves 350 px to the left and leaves the slider. The window must stop at 0 with
    // its span of 0.5 intact, giving 0 to 0.5, rather than being squeezed against the edge.
    s.mouseDrag (mouseAt (s, { -200, 5 }, down));
    EXPECT_DOUBLE_EQ (s.getMinValue(), 0.0);
    EXPECT_DOUBLE_EQ (s.getMaxValue(), 0.5);
    s.mouseUp (mouseAt (s, { 0, 5 }));

    // Ctrl: ten times slower.
    s.setMinAndMaxValues (0.25, 0.75, juce::dontSendNotification);
    s.updateGeometry();
    s.mouseDown (mouseAt (s, { 150, 5 }, down));
    // Ctrl is held only during the drag and not at the press, so the modifier must be read from
    // the drag event. The 10 px then count as 1 px, and pixelScale turns that into a change in
    // value.
    s.mouseDrag (mouseAt (s, { 160, 5 }, juce::ModifierKeys (down.getRawFlags() | juce::ModifierKeys::ctrlModifier)));
    EXPECT_NEAR (s.getMinValue(), 0.25 + 10 * 0.1 * s.pixelScale, 1e-6);
}

TEST_F (SmallComponentTest, RangeSliderPagesAndWheel)
{
    GrabRangeSlider s ("range");
    s.setSize (300, 10);
    s.setMinAndMaxValues (0.5, 0.7, juce::dontSendNotification);
    s.updateGeometry();
    s.mouseDown (mouseAt (s, { 2, 5 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (s.grabTarget, GrabRangeSlider::pageDown);
    // A press on the track pages at once, without waiting for the release. The step is 0.8 of the
    // span: 0.8 x 0.2 = 0.16, so 0.5 becomes 0.34 and 0.7 becomes 0.54.
    EXPECT_NEAR (s.getMinValue(), 0.34, 1e-9);
    EXPECT_NEAR (s.getMaxValue(), 0.54, 1e-9);
    s.mouseUp (mouseAt (s, { 2, 5 }));

    s.setMinAndMaxValues (0.85, 0.95, juce::dontSendNotification);
    s.updateGeometry();
    s.mouseDown (mouseAt (s, { 299, 5 }, juce::ModifierKeys::leftButtonModifier));
    // A full page of 0.8 x 0.1 = 0.08 would take the end to 1.03. It stops at 1.0, and the start
    // moves by the same 0.05 to 0.9, so the span is kept.
    EXPECT_DOUBLE_EQ (s.getMaxValue(), 1.0);
    EXPECT_NEAR (s.getMinValue(), 0.9, 1e-9);
    s.mouseUp (mouseAt (s, { 299, 5 }));

    int seenTarget = -1;
    // Records the target at the moment the change is reported, which is when a listener would look
    // at it. The setter below sends no notification, so only the wheel can trigger this.
    s.onValueChange = [&]
    {
        seenTarget = s.grabTarget;
    };
    s.setMinAndMaxValues (0.2, 0.4, juce::dontSendNotification);
    s.mouseWheelMove (mouseAt (s, {}, {}, 1, juce::Time (7)), hvktest::wheel (-0.5f, 0.1f));
    // The range moves by 0.075 and keeps its span of 0.2.
    EXPECT_NEAR (s.getMinValue(), 0.275, 1e-9);
    EXPECT_NEAR (s.getMaxValue(), 0.475, 1e-9);
    EXPECT_EQ (seenTarget, GrabRangeSlider::wheelStep);
    // An identical event with the same time stamp counts as a duplicate and must not move the
    // range a second time.
    s.mouseWheelMove (mouseAt (s, {}, {}, 1, juce::Time (7)), hvktest::wheel (-0.5f, 0.1f));
    EXPECT_NEAR (s.getMinValue(), 0.275, 1e-9);
}

TEST_F (SmallComponentTest, LeftEllipsisKeepsTheEndOfTheText)
{
    hvk::LookNFeel lf;
    const juce::Font font = hvk::FontOptions ("Regular", 15.0f).toFont();
    bool shortened = false;
    EXPECT_EQ (hvk::LabelLeftEllipses::elideLeft ("Pad", font, 200.0f, shortened), "Pad");
    EXPECT_FALSE (shortened);

    const juce::String shown = hvk::LabelLeftEllipses::elideLeft ("Category/A very long preset name", font, 80.0f, shortened);
    EXPECT_TRUE (shortened);
    EXPECT_TRUE (shown.startsWith (".."));
    // Two characters are skipped for the leading dots; what is left must be the unchanged tail of
    // the text.
    EXPECT_TRUE (juce::String ("Category/A very long preset name").endsWith (shown.substring (2)));

    // A single character cannot be shortened, so it comes back whole although it does not fit in 2
    // px. The flag was left true by the call before, so this also shows that the function resets
    // it.
    EXPECT_EQ (hvk::LabelLeftEllipses::elideLeft ("W", font, 2.0f, shortened), "W");
    EXPECT_FALSE (shortened);
}

TEST_F (SmallComponentTest, ParagraphsSplitAtBlankLines)
{
    // Two line breaks form one separator. The four before C are two separators in a row, and the
    // empty paragraph between them is dropped.
    EXPECT_EQ (hvk::LabelParagraphSplit::splitParagraphs ("A\n\nB\n\n\n\nC"), juce::StringArray ({ "A", "B", "C" }));
    EXPECT_EQ (hvk::LabelParagraphSplit::splitParagraphs ("one\nline"), juce::StringArray ({ "one\nline" }));
    // With three breaks the first two separate and the third stays at the head of the next
    // paragraph.
    EXPECT_EQ (hvk::LabelParagraphSplit::splitParagraphs ("A\n\n\nB"), juce::StringArray ({ "A", "\nB" }));
    EXPECT_TRUE (hvk::LabelParagraphSplit::splitParagraphs ("").isEmpty());

    hvk::LookNFeel lf;
    hvk::LabelParagraphSplit label ("info", {});
    label.setLookAndFeel (&lf);
    label.setFont (hvk::FontOptions ("Regular", 15.0f).toFont());
    label.setSize (300, 400);
    label.setText ("First paragraph.\n\nSecond.\n\nThird.", juce::sendNotificationSync);
    // Asserted rather than expected, because the lines below index into the list and would read
    // past its end if it were shorter.
    ASSERT_EQ (label.paragraphLabels.size(), 3u);
    EXPECT_EQ (label.paragraphLabels[0]->getY(), 0);
    EXPECT_GT (label.paragraphLabels[1]->getY(), label.paragraphLabels[0]->getY());
    label.setText ("Only one.", juce::sendNotificationSync);
    // Going from three paragraphs to one must also remove the surplus labels, not just leave them
    // empty.
    EXPECT_EQ (label.paragraphLabels.size(), 1u);
    // The label lets go of the look and feel while both still exist; JUCE requires that one is no
    // longer in use when it is destroyed.
    label.setLookAndFeel (nullptr);
}

TEST_F (SmallComponentTest, UnderlayLabelClicksOnlyWhenEnabled)
{
    juce::Component parent;
    hvk::LabelColoredUnderlay label ("row", "density");
    parent.addAndMakeVisible (label);
    int clicks = 0;
    label.onClick = [&]
    {
        ++clicks;
    };
    label.mouseDown (mouseAt (label, { 1, 1 }, juce::ModifierKeys::leftButtonModifier));
    // In JUCE a component inside a disabled parent counts as disabled too. mouseDown is called
    // directly, past the normal event dispatch, so the label itself has to check this; the count
    // therefore stays at 1.
    parent.setEnabled (false);
    label.mouseDown (mouseAt (label, { 1, 1 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (clicks, 1);

    label.setSize (100, 18);
    label.setJustificationType (juce::Justification::centred);
    const auto patch = label.getUnderlayArea();
    EXPECT_FLOAT_EQ (patch.getHeight(), (float) label.getHeight()) << "the patch is the label's height";
    // The tolerance of 0.6 leaves room for an offset of half a pixel from rounding.
    EXPECT_NEAR (patch.getCentreX(), label.getLocalBounds().toFloat().getCentreX(), 0.6f) << "under the centred text";
    EXPECT_TRUE (label.getLocalBounds().toFloat().contains (patch));
}

TEST_F (SmallComponentTest, RadioHelperWritesTheButtonsValue)
{
    hvktest::TestProcessor processor;
    processor.params.setProperty (hvk::id::timebase, 1, nullptr);
    juce::TextButton ms ("ms"), beats ("beats");
    // Declared after the buttons and the processor, so the helper is destroyed before the objects
    // it was given.
    hvk::RadioButtonsEnumHelperVT helper;
    helper.addButton (&ms, 0);
    helper.addButton (&beats, 1);
    // The property already holds 1, so attaching alone must switch the matching button on, without
    // a click.
    helper.attach (processor.params, hvk::id::timebase, processor.undoManager.get());
    EXPECT_FALSE (ms.getToggleState());
    EXPECT_TRUE (beats.getToggleState());

    // Empties the history so that the count below covers the click alone: one click must be one
    // undoable action.
    processor.undoManager->clearUndoHistory();
    helper.buttonClicked (&ms);
    EXPECT_EQ ((int) processor.params.getProperty (hvk::id::timebase), 0);
    EXPECT_TRUE (ms.getToggleState());
    EXPECT_FALSE (beats.getToggleState());
    EXPECT_EQ (processor.undoManager->getNumActionsInCurrentTransaction(), 1);

    // 7 belongs to no button, so both must go off instead of the last choice staying lit.
    processor.params.setProperty (hvk::id::timebase, 7, nullptr);
    EXPECT_FALSE (ms.getToggleState());
    EXPECT_FALSE (beats.getToggleState());
}

TEST_F (SmallComponentTest, PopupIsCentredOnItsTargetAndKeptInside)
{
    // With room around its target the popup is centred on it; near an edge
    // it keeps its size and moves inside, along that edge; an area smaller
    // than the popup gets all of it.
    const juce::Rectangle<int> area (0, 0, 578, 336);
    for (const auto& target : { juce::Rectangle<int> (100, 100, 40, 20), juce::Rectangle<int> (300, 150, 11, 7) })
    {
        const auto popup = hvk::BorderlessPopup::placeCentred (target, area, 80, 40);
        EXPECT_EQ (popup.getWidth(), 80);
        EXPECT_EQ (popup.getHeight(), 40);
        // Whole pixels cannot centre each pair of sizes exactly, as with the 11 x 7 target, so one
        // pixel of difference is allowed.
        EXPECT_LE (std::abs (popup.getCentreX() - target.getCentreX()), 1) << target.toString();
        EXPECT_LE (std::abs (popup.getCentreY() - target.getCentreY()), 1) << target.toString();
    }
    // Centred on the first target the popup would span x = 540 to 620, so it has to shift to 498
    // to 578. On the second it would span -40 to 40 and has to start at 0.
    for (const auto& target : { juce::Rectangle<int> (560, 320, 40, 20), juce::Rectangle<int> (-20, 10, 40, 20) })
    {
        const auto popup = hvk::BorderlessPopup::placeCentred (target, area, 80, 40);
        EXPECT_TRUE (area.contains (popup)) << target.toString();
        EXPECT_EQ (popup.getWidth(), 80);
        EXPECT_TRUE (popup.getX() == area.getX() || popup.getRight() == area.getRight()) << "along the edge it met";
    }
    const juce::Rectangle<int> small (0, 0, 50, 30);
    EXPECT_EQ (hvk::BorderlessPopup::placeCentred ({ 0, 0, 10, 10 }, small, 80, 40), small);
    // Both results are the title's width plus 16: 64 + 16 = 80 and 65 + 16 = 81.
    EXPECT_EQ (hvk::PopupValueEditor::widthForTitle (64), 80);
    EXPECT_EQ (hvk::PopupValueEditor::widthForTitle (65), 81);
}

TEST_F (SmallComponentTest, GearPointsUpAndRoundedRectCanBeACircle)
{
    const juce::Path gear = hvk::createGearIcon();
    const auto bounds = gear.getBounds();
    // The gear is centred on the origin and y grows downwards, so the tip of the upper tooth lies
    // near -10.
    EXPECT_NEAR (bounds.getY(), -10.0f, 0.3f);
    EXPECT_FALSE (gear.contains (0.0f, 0.0f)); // the hole
    EXPECT_TRUE (gear.contains (0.0f, -9.0f)); // the first tooth, straight up
    EXPECT_TRUE (gear.contains (0.0f, -5.5f)); // the ring

    juce::Path circle;
    // Corner radii of half the side leave no straight edges: the result is a circle of radius 5
    // about (5, 5). The point (0.6, 0.6) is about 6.2 from that centre and so outside, though a
    // square would contain it.
    hvk::addRoundedRectPath (circle, 0.0f, 0.0f, 10.0f, 10.0f, 5.0f, 5.0f);
    EXPECT_TRUE (circle.contains (5.0f, 5.0f));
    EXPECT_FALSE (circle.contains (0.6f, 0.6f));
    EXPECT_NEAR (circle.getBounds().getWidth(), 10.0f, 1e-4f);

    const auto undo = hvk::createUndoIcon (false, juce::Colours::black);
    const auto redo = hvk::createUndoIcon (true, juce::Colours::black);
    const auto ub = undo->getPath().getBounds(), rb = redo->getPath().getBounds();
    // Redo is undo mirrored about x = 20: the left edge of one is as far from 0 as the right edge
    // of the other is from 40, and the height on the canvas is the same.
    EXPECT_NEAR (ub.getX(), 40.0f - rb.getRight(), 1e-3f);
    EXPECT_NEAR (ub.getY(), rb.getY(), 1e-3f);

    // The unique_ptr takes ownership of the returned drawable and deletes it at the end of the
    // test.
    std::unique_ptr<juce::DrawablePath> power (hvk::createPowerIcon (juce::Colours::black));
    EXPECT_TRUE (power->getPath().contains (10.0f, 6.0f)); // the bar in the arc's gap
}
} // namespace
