/*
 * Drives the envelope editor with synthetic mouse, key and menu events against real value trees.
 * The fixture fills the plugin data with three envelopes and a visible time range, attaches that
 * range to the editor, and leaves it to each test to attach envelopes to slots. Actions then
 * travel from the editor through a slot's controller into the tree, where the tests read them
 * back. Changed grid parameters reach the slots only through updateGrid, so tests call it after
 * setting them. The last part replaces the preview's data source with a counting stub to check
 * when the picture is computed.
 */
#include "GuiTestSupport.h"
#include "GraphTestSupport.h"

#include "framework/core/StandardRanges.h"
#include "framework/gui/CSplinePointSelection.h"
#include "framework/gui/EnvelopeEditorCS.h"
#include "framework/gui/PopupMenuControlPointWeight.h"

#include <vector>

using graphtest::leftButton;
using graphtest::mouseEvent;

namespace
{
namespace id = hvk::id;

// One point in the brace lists below, in the order time in ms, target, weight.
struct EnvelopePoint
{
    double time;
    float target, weight;
};

// Builds a detached envelope tree of the given type with its stacking order and a child list of
// unselected points. Points are appended as given, so callers list them by rising time.
juce::ValueTree makeEnvelope (const juce::Identifier& type, std::initializer_list<EnvelopePoint> points, int order = 0)
{
    juce::ValueTree env (type);
    env.setProperty (id::displayorder, order, nullptr);
    juce::ValueTree list (id::points);
    for (const auto& p : points)
    {
        juce::ValueTree point (id::point);
        point.setProperty (id::timems, p.time, nullptr);
        point.setProperty (id::target, p.target, nullptr);
        point.setProperty (id::weight, p.weight, nullptr);
        point.setProperty (id::selected, false, nullptr);
        list.appendChild (point, nullptr);
    }
    env.appendChild (list, nullptr);
    return env;
}

class EnvelopeEditorTest : public hvktest::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        processor = std::make_unique<hvktest::TestProcessor>();
        auto& data = processor->pluginData;
        juce::ValueTree list (id::envelopes);
        // The stacking orders differ on purpose: density (2) lies in front of volume (1), and
        // chorusdepth (0) is at the back with a single point. Many expectations below rest on
        // these orders and on the ends at 400 and 600 ms.
        list.appendChild (makeEnvelope (id::volume, { { 0, 0, 2 }, { 100, 0.8f, 1 }, { 400, 0, 2 } }, 1), nullptr);
        list.appendChild (makeEnvelope (id::density, { { 0, 0.5f, 2 }, { 300, 0.2f, 1 }, { 600, 0.7f, 2 } }, 2), nullptr);
        list.appendChild (makeEnvelope (id::chorusdepth, { { 0, 0.3f, 2 } }, 0), nullptr);
        data.appendChild (list, nullptr);
        juce::ValueTree range (id::visrange);
        range.setProperty (id::min, 0.0, nullptr);
        range.setProperty (id::max, 1000.0, nullptr);
        data.appendChild (range, nullptr);

        editor = std::make_unique<hvktest::TestEditor> (*processor);
        env = std::make_unique<hvk::EnvelopeEditorCS> (editor.get());
        editor->addAndMakeVisible (*env);
        env->setBounds (0, 0, 608, 308); // 600 x 300 pixels of axes
        env->attachVisibleRangeVT (data);
    }

    void TearDown() override
    {
        // The editor component was built with a pointer to the plugin editor and is its child, so
        // it is released first, and the processor with its data last.
        env.reset();
        editor.reset();
        processor.reset();
        GuiTest::TearDown();
    }

    // A juce::ValueTree is a handle to shared data, so setting a property on the returned copy
    // changes the live envelope and notifies its listeners.
    juce::ValueTree envelope (const juce::Identifier& type) { return processor->pluginData.getChildWithName (id::envelopes).getChildWithName (type); }
    juce::ValueTree visrange() { return processor->pluginData.getChildWithName (id::visrange); }
    juce::ValueTree params() { return processor->params; }
    juce::ValueTree pointTree (const juce::Identifier& type, int i) { return envelope (type).getChildWithName (id::points).getChild (i); }

    // Puts volume in slot 0 and density in slot 1. Density has the higher order, so slot 1 is
    // active afterwards. Tests that need the one-point envelope attach it to slot 2 themselves.
    void attachAll()
    {
        env->attachEnvelopeVT (0, envelope (id::volume), juce::Colours::red, &hvk::rangeUnit);
        env->attachEnvelopeVT (1, envelope (id::density), juce::Colours::green, &hvk::rangePercent);
    }

    // The slot must already exist through an attachment, as the index is not checked.
    hvk::CSplineHandlesControl& control (int slot) { return *env->handleControls[(size_t) slot]; }
    bool selected (const juce::Identifier& type, int i) { return (bool) pointTree (type, i).getProperty (id::selected); }
    // Converts with the axes as they are now. Points have to be computed again after the visible
    // range changes.
    juce::Point<float> px (double t, double v) const { return { env->timeAxis.toPixel (t), env->valueAxis.toPixel (v) }; }

    juce::MouseEvent at (juce::Point<float> p, juce::ModifierKeys mods = leftButton(), juce::Point<float> down = { -1, -1 },
                         int clicks = 1, bool dragged = false)
    {
        return mouseEvent (env.get(), p, mods, down, clicks, dragged);
    }

    std::unique_ptr<hvktest::TestProcessor> processor;
    std::unique_ptr<hvktest::TestEditor> editor;
    std::unique_ptr<hvk::EnvelopeEditorCS> env;
};

TEST_F (EnvelopeEditorTest, VisibleRangeSetsTheTimeAxis)
{
    EXPECT_DOUBLE_EQ (env->timeAxis.valueEnd, 1000.0);
    visrange().setProperty (id::min, 200.0, nullptr);
    // At single precision 200 and 200.000001 are the same number. The axis would have no length
    // and its conversions would divide by zero, so the editor widens it to 0.01 ms.
    visrange().setProperty (id::max, 200.000001, nullptr);
    EXPECT_DOUBLE_EQ (env->timeAxis.valueStart, 200.0);
    EXPECT_NEAR (env->timeAxis.valueEnd, 200.01, 1e-4) << "no span after rounding to single precision";
    EXPECT_FLOAT_EQ (env->timeAxis.pixelStart, 4.0f);
    EXPECT_FLOAT_EQ (env->timeAxis.pixelEnd, 604.0f);
}

TEST_F (EnvelopeEditorTest, ExtentFollowsTheLongestVisibleEnvelope)
{
    visrange().setProperty (id::max, 800.0, nullptr);
    attachAll();
    EXPECT_DOUBLE_EQ (env->timeExtent, 1000.0); // volume ends at 400, density at 600
    pointTree (id::volume, 2).setProperty (id::timems, 2000.0, nullptr);
    EXPECT_DOUBLE_EQ (env->timeExtent, 3000.0);
    pointTree (id::volume, 2).setProperty (id::timems, 400.0, nullptr);
    // The long end moves from slot 0 to slot 1 and the extent has to come out the same, so it
    // cannot depend on the first slot alone.
    pointTree (id::density, 2).setProperty (id::timems, 2000.0, nullptr);
    EXPECT_DOUBLE_EQ (env->timeExtent, 3000.0);
}

TEST_F (EnvelopeEditorTest, GridStepFollowsTheTimeGridAndSnapOnlyInBeats)
{
    attachAll();
    params().setProperty (id::timegrid, 3, nullptr);
    params().setProperty (id::snapgrid, true, nullptr);
    params().setProperty (id::timebase, 1, nullptr);
    env->updateGrid();
    // The step is 500 ms at grid 0, and grid 3 divides it by four.
    EXPECT_DOUBLE_EQ (control (0).timeGridStep, 125.0);
    EXPECT_TRUE (control (1).snapToGrid);

    params().setProperty (id::timebase, 0, nullptr);
    // Snapping goes off with the time base even though snapgrid is still true; the step is kept,
    // so the grid can still be drawn.
    env->updateGrid();
    EXPECT_DOUBLE_EQ (control (1).timeGridStep, 125.0);
    EXPECT_FALSE (control (1).snapToGrid);

    const struct
    {
        int grid;
        // Indices outside the list are limited: -4 acts like 0 and 40 like 8. The third of 500 is
        // divided in single precision and then widened, because a division in double would differ
        // by more than the comparison allows.
        double step;
    } cases[] = { { -4, 500.0 }, { 0, 500.0 }, { 8, 31.25 }, { 40, 31.25 }, { 2, (double) (500.0f / 3.0f) } };
    for (const auto& c : cases)
    {
        params().setProperty (id::timegrid, c.grid, nullptr);
        env->updateGrid();
        EXPECT_DOUBLE_EQ (control (0).timeGridStep, c.step) << c.grid;
    }
}

TEST_F (EnvelopeEditorTest, SlotsAreCreatedUpToTheAttachedIndex)
{
    // Attaching to slot 3 first has to create the slots 0 to 2 as well. They stay empty but can be
    // used, and the only slot with an envelope becomes active.
    env->attachEnvelopeVT (3, envelope (id::density), juce::Colours::green, nullptr);
    ASSERT_EQ (env->handleControls.size(), 4u);
    EXPECT_TRUE (control (0).isVisible());
    EXPECT_EQ (control (3).controller.getNumPoints(), 3);
    EXPECT_EQ (env->activeEnvelope, 3);
}

TEST_F (EnvelopeEditorTest, StackingOrderChoosesTheActiveEnvelope)
{
    envelope (id::density).setProperty (id::displayorder, 1, nullptr); // ties with volume
    attachAll();
    EXPECT_EQ (env->activeEnvelope, 1) << "the later slot wins a tie";
    EXPECT_TRUE (control (1).active);
    EXPECT_FALSE (control (0).active);

    env->moveEnvelopeInOrder (0, true);
    EXPECT_EQ (env->activeEnvelope, 0);
    // Moving to the front gives an order one above the highest present, here 1 + 1.
    EXPECT_EQ ((int) envelope (id::volume).getProperty (id::displayorder), 2);

    env->attachEnvelopeVT (2, envelope (id::chorusdepth), juce::Colours::blue, nullptr);
    EXPECT_TRUE (control (2).isVisible()) << "a one-point envelope's curve always shows";
    env->moveEnvelopeInOrder (0, false);
    EXPECT_EQ (env->activeEnvelope, 1) << "the highest remaining order becomes active";
    // Moving to the back goes one below the lowest: chorusdepth has 0, so volume gets -1. Orders
    // may therefore be negative, and density with 1 is now in front.
    EXPECT_EQ ((int) envelope (id::volume).getProperty (id::displayorder), -1);
}

TEST_F (EnvelopeEditorTest, DisablingClearsTheSelectionAndEnablingShowsTheCurve)
{
    attachAll();
    env->attachEnvelopeVT (2, envelope (id::chorusdepth), juce::Colours::blue, nullptr);
    // Selects a point in the envelope about to be hidden, to see that hiding it leaves no
    // invisible selection for later commands to act on.
    hvk::setPointSelected (control (1).controller, 1, true);
    ASSERT_EQ (env->activeEnvelope, 1);
    int activeChanges = 0;
    env->onActiveEnvelopeChanged = [&]
    {
        ++activeChanges;
    };
    env->setEnvelopeEnabled (id::density, false);
    EXPECT_FALSE (control (1).isVisible());
    EXPECT_FALSE (selected (id::density, 1));
    EXPECT_EQ (env->activeEnvelope, 0) << "the front one of the id::envelopes still shown becomes active";
    EXPECT_TRUE (control (0).active);
    // The switch from density to volume must be reported once, not once for each slot that
    // changes.
    EXPECT_EQ (activeChanges, 1);
    env->setEnvelopeEnabled (id::density, true);
    EXPECT_TRUE (control (1).isVisible());

    // Density goes to the front so that chorusdepth is not active when it is enabled again: its
    // curve returns, but its lone handle stays hidden.
    env->moveEnvelopeInOrder (1, true);
    env->setEnvelopeEnabled (id::chorusdepth, false);
    env->setEnvelopeEnabled (id::chorusdepth, true);
    EXPECT_TRUE (control (2).isVisible());
    EXPECT_FALSE (control (2).handlesShown);
}

TEST_F (EnvelopeEditorTest, OnePointEnvelopesShowTheirHandleOnlyWhileActive)
{
    attachAll();
    env->attachEnvelopeVT (2, envelope (id::chorusdepth), juce::Colours::blue, nullptr);
    // Volume is brought to the front, which makes sure that the one-point slot is not the active
    // one.
    env->moveEnvelopeInOrder (0, true);
    auto& single = control (2);
    ASSERT_EQ (single.controller.getNumPoints(), 1);
    ASSERT_EQ (single.handles.size(), 1u);
    EXPECT_TRUE (single.isVisible());
    EXPECT_FALSE (single.handles[0]->isVisible());
    EXPECT_FALSE (single.isEditable()) << "point commands skip it";

    // Its line still takes a click, which brings it to the front with its handle.
    const auto onLine = px (500.0, single.controller.getPoint (0).target);
    EXPECT_TRUE (single.hitTest ((int) onLine.x, (int) onLine.y));
    // Twelve pixels above the line is a miss, so clicks beside the curve can reach whatever lies
    // underneath.
    EXPECT_FALSE (single.hitTest (4, (int) onLine.y - 12));
    env->moveEnvelopeInOrder (2, true);
    EXPECT_TRUE (single.handles[0]->isVisible());
    EXPECT_TRUE (single.isEditable());

    // Cmd+A leaves the points of a hidden handle alone.
    env->moveEnvelopeInOrder (0, true);
    env->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    EXPECT_FALSE ((bool) single.controller.getPoint (0).selected);
    EXPECT_TRUE (selected (id::volume, 1));

    // A second point makes the handles show whatever the order.
    single.controller.addPoint (300.0, 0.2f, 2.0f, 0.0f);
    env->updateGrid();
    EXPECT_TRUE (single.handlesShown);
}

TEST_F (EnvelopeEditorTest, RubberBandStartsAtThreePixelsAndShiftAddsToTheSelection)
{
    attachAll();
    const auto start = px (250.0, 0.95);
    env->mouseDown (at (start, leftButton(), start));
    // Two pixels are still a click and must not start a band, or a slightly unsteady click would
    // change the selection.
    env->mouseDrag (at (start + juce::Point<float> (2.0f, 0.0f), leftButton(), start, 1, true));
    EXPECT_FALSE (env->rubberBandActive);
    // The band now covers 250 to 350 ms and 0 to 0.95, which holds density's point at 300 ms but
    // not volume's at 100 ms.
    const auto end = px (350.0, 0.0);
    env->mouseDrag (at (end, leftButton(), start, 1, true));
    EXPECT_TRUE (env->rubberBandActive);
    env->mouseUp (at (end, leftButton(), start, 1, true));
    EXPECT_FALSE (env->rubberBandActive);
    EXPECT_TRUE (selected (id::density, 1));
    EXPECT_FALSE (selected (id::volume, 1));
    EXPECT_EQ (env->selectionHandler->selection.getX(), 300.0);

    const auto shift = leftButton (juce::ModifierKeys::shiftModifier);
    // This band covers 50 to 150 ms and 0.7 to 0.95, just volume's point at 100 ms and 0.8.
    const auto s2 = px (50.0, 0.95), e2 = px (150.0, 0.7);
    env->mouseDown (at (s2, shift, s2));
    env->mouseDrag (at (e2, shift, s2, 1, true));
    env->mouseUp (at (e2, shift, s2, 1, true));
    EXPECT_TRUE (selected (id::volume, 1));
    EXPECT_TRUE (selected (id::density, 1)) << "shift keeps the earlier selection";

    // Without shift the band replaces the selection; from the bottom strip it takes every value.
    const juce::Point<float> s3 (px (50.0, 0.0).x, 300.0f), e3 (px (150.0, 0.0).x, 290.0f);
    env->mouseDown (at (s3, leftButton(), s3));
    env->mouseDrag (at (e3, leftButton(), s3, 1, true));
    EXPECT_TRUE (env->rubberBandTimeOnly);
    env->mouseUp (at (e3, leftButton(), s3, 1, true));
    EXPECT_TRUE (selected (id::volume, 1)) << "a time-only band selects the point at 0.8";
    EXPECT_FALSE (selected (id::density, 1));
}

TEST_F (EnvelopeEditorTest, DoubleClickCreatesASnappedCornerPointOnTheActiveEnvelope)
{
    attachAll();
    ASSERT_EQ (env->activeEnvelope, 1);
    // Pixel 1 is left of the axis start at 4, which would be -5 ms.
    const juce::Point<float> left (1.0f, px (0, 0.4).y);
    env->mouseDown (at (left, leftButton(), left, 2));
    env->mouseUp (at (left, leftButton(), left, 2));
    ASSERT_EQ (control (1).controller.getNumPoints(), 4);
    // Density already has a point at 0 ms; the new one with the same time is placed after it, at
    // index 1.
    const auto p = control (1).controller.getPoint (1);
    EXPECT_EQ (p.timems, 0.0) << "a time left of 0 becomes 0";
    EXPECT_EQ (p.weight, 2.0f);

    params().setProperty (id::timegrid, 3, nullptr);
    params().setProperty (id::snapgrid, true, nullptr);
    params().setProperty (id::timebase, 1, nullptr);
    env->updateGrid();
    const auto at130 = px (130.0, 0.4);
    env->mouseDown (at (at130, leftButton(), at130, 2));
    env->mouseUp (at (at130, leftButton(), at130, 2));
    bool found = false;
    // Searches by time because the index depends on the points already there. The step is 125 ms,
    // so 130 snaps to 125, which a double holds exactly and may be compared with ==.
    for (int i = 0; i < control (1).controller.getNumPoints(); ++i)
        found |= control (1).controller.getPoint (i).timems == 125.0;
    EXPECT_TRUE (found);
}

TEST_F (EnvelopeEditorTest, KeysSelectClearRemoveAndZoom)
{
    attachAll();
    env->attachEnvelopeVT (2, envelope (id::chorusdepth), juce::Colours::blue, nullptr);
    hvk::setPointSelected (control (2).controller, 0, true); // hidden slot
    const auto cmd = juce::ModifierKeys (juce::ModifierKeys::commandModifier);

    EXPECT_TRUE (env->keyPressed (juce::KeyPress ('a', cmd, 'a')));
    EXPECT_TRUE (selected (id::volume, 2));
    EXPECT_TRUE (selected (id::density, 0));

    EXPECT_TRUE (env->keyPressed (juce::KeyPress ('d', cmd, 'd')));
    EXPECT_FALSE (selected (id::volume, 2));
    EXPECT_FALSE (selected (id::chorusdepth, 0)) << "Cmd+D clears hidden id::envelopes too";

    hvk::setPointSelected (control (1).controller, 1, true);
    // Backspace together with a modifier is refused and returned to the caller, so the selected
    // point must survive both attempts. Only the plain key removes it.
    EXPECT_FALSE (env->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey, cmd, 0)));
    EXPECT_FALSE (env->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey, juce::ModifierKeys (juce::ModifierKeys::shiftModifier), 0)));
    EXPECT_EQ (control (1).controller.getNumPoints(), 3);
    EXPECT_TRUE (env->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (control (1).controller.getNumPoints(), 2);

    EXPECT_FALSE (env->keyPressed (juce::KeyPress ('r'))) << "R and Q pass on to the parent";
    EXPECT_TRUE (env->keyPressed (juce::KeyPress ('m')));
    // The fit adds a tenth to the longest end. Removing density's middle point left its end at
    // 600, so the new maximum is 660.
    EXPECT_DOUBLE_EQ ((double) visrange().getProperty (id::max), 600.0 * 1.1);
    EXPECT_DOUBLE_EQ ((double) visrange().getProperty (id::min), 0.0);
}

TEST_F (EnvelopeEditorTest, ZoomToFitHasAFloorOf50)
{
    pointTree (id::volume, 2).setProperty (id::timems, 30.0, nullptr);
    pointTree (id::volume, 1).setProperty (id::timems, 10.0, nullptr);
    // Attached after its points were moved, and alone, since density's end at 600 would otherwise
    // decide the zoom. The end at 30 would give 33, below the floor.
    env->attachEnvelopeVT (0, envelope (id::volume), juce::Colours::red, nullptr);
    env->keyPressed (juce::KeyPress ('m'));
    EXPECT_DOUBLE_EQ ((double) visrange().getProperty (id::max), 50.0);
}

TEST_F (EnvelopeEditorTest, AutoScrollMovesTheRangeByFivePercent)
{
    visrange().setProperty (id::min, 100.0, nullptr);
    visrange().setProperty (id::max, 300.0, nullptr);
    // In the middle of the component nothing scrolls, and the return value says so.
    EXPECT_FALSE (env->autoScroll (300, 10, 16, 10));
    EXPECT_TRUE (env->autoScroll (5, 10, 16, 10));
    // The span is 200 ms, so one step is 10. Both ends move together and the span is kept.
    EXPECT_DOUBLE_EQ ((double) visrange().getProperty (id::min), 90.0);
    EXPECT_DOUBLE_EQ ((double) visrange().getProperty (id::max), 290.0);

    visrange().setProperty (id::min, 0.0, nullptr);
    visrange().setProperty (id::max, 300.0, nullptr);
    // At time 0 there is nothing further left. The maximum must stay as well, or the range would
    // shrink with every call.
    env->autoScroll (5, 10, 16, 10);
    EXPECT_DOUBLE_EQ ((double) visrange().getProperty (id::min), 0.0);
    EXPECT_DOUBLE_EQ ((double) visrange().getProperty (id::max), 300.0);
    // Near the right edge the step is 5 percent of 300, which is 15.
    env->autoScroll (600, 10, 16, 10);
    EXPECT_DOUBLE_EQ ((double) visrange().getProperty (id::max), 315.0);
}

// Flat copy of one menu item for the checks. weightItem and callback are plain pointers to objects
// that the menu keeps alive, so the menu must outlive its entries.
struct MenuEntry
{
    juce::String text, shortcut;
    bool header, ticked;
    hvk::PopupMenuControlPointWeight* weightItem;
    juce::PopupMenu::CustomCallback* callback;
};

// Lists the items of the top level in order; submenus are not entered. weightItem is null for
// items without that custom component, and callback is null where none is set.
std::vector<MenuEntry> entries (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        out.push_back ({ item.text, item.shortcutKeyDescription, item.isSectionHeader, item.isTicked,
                         dynamic_cast<hvk::PopupMenuControlPointWeight*> (item.customComponent.get()), item.customCallback.get() });
    }
    return out;
}

// Returns the first entry with exactly this text, or nullptr. The pointer refers into the list and
// is valid only while the list exists unchanged, so the result is checked before it is used.
const MenuEntry* find (const std::vector<MenuEntry>& list, const juce::String& text)
{
    for (const auto& e : list)
        if (e.text == text)
            return &e;
    return nullptr;
}

TEST_F (EnvelopeEditorTest, PointMenuOffersTheWeightItemAndTheActions)
{
    attachAll();
    hvk::setPointSelected (control (0).controller, 1, true); // weight 1
    hvk::setPointSelected (control (1).controller, 2, true); // weight 2, the density envelope's end
    auto* handle = control (1).handles[2].get();
    // The event is translated into the handle's own coordinates, as a real click on the handle
    // would arrive.
    const auto built = env->buildContextMenu (handle, at (handle->position).getEventRelativeTo (handle));
    const auto menu = entries (built);

    ASSERT_NE (find (menu, "Control Point Weight"), nullptr);
    const MenuEntry* weight = nullptr;
    for (const auto& e : menu)
        if (e.weightItem != nullptr)
            weight = &e;
    ASSERT_NE (weight, nullptr);
    const float shown = (float) (double) weight->weightItem->weightData.tree.getProperty (id::weight);
    // The selected points have weights 1 and 2. Showing either would suggest that all of them
    // share it, so the item starts from some other value.
    EXPECT_TRUE (shown != 1.0f && shown != 2.0f) << "no common weight";
    ASSERT_NE (find (menu, "remove"), nullptr);
    EXPECT_EQ (find (menu, "remove")->shortcut, juce::String ("del/") + juce::String::charToString (0x232B));
    ASSERT_NE (find (menu, "repeat"), nullptr);
    // JUCE's command key is Control on Linux: the text names the key the user presses.
    EXPECT_EQ (find (menu, "select all")->shortcut, juce::String::fromUTF8 ("ctrl\xe2\x80\x89-\xe2\x80\x89"
                                                                            "a"));
    EXPECT_EQ (find (menu, "deselect")->shortcut, juce::String::fromUTF8 ("ctrl\xe2\x80\x89-\xe2\x80\x89"
                                                                          "d"));
    for (const auto& e : menu)
        EXPECT_FALSE (e.text.startsWith ("quantize")) << "only while the time base is beats";

    // Releasing over "break" sets weight 2 on the selected points.
    auto& item = *weight->weightItem;
    // The presets are laid out from the item's size, so the pixel positions below hold only for
    // 164 by 36.
    item.setSize (164, 36);
    const auto overBreak = mouseEvent (&item, { 120.0f, 8.0f });
    item.mouseMove (overBreak);
    EXPECT_EQ (item.hoveredPreset, 2);
    item.mouseUp (overBreak);
    EXPECT_EQ ((float) pointTree (id::volume, 1).getProperty (id::weight), 2.0f);

    // Back to 1 first, so that a wrongly applied preset would show up as a change.
    pointTree (id::volume, 1).setProperty (id::weight, 1.0, nullptr);
    const auto overSlider = mouseEvent (&item, { 60.0f, 26.0f });
    item.mouseUp (overSlider);
    EXPECT_EQ ((float) pointTree (id::volume, 1).getProperty (id::weight), 1.0f) << "a release over the slider keeps the menu";
}

TEST_F (EnvelopeEditorTest, SelectionFrameMovesTheSelectedPointsUndoably)
{
    attachAll();
    hvk::setPointSelected (control (0).controller, 1, true); // volume 100 ms, 0.8
    hvk::setPointSelected (control (1).controller, 1, true); // density 300 ms, 0.2
    // Brings the selection frame up to date after the points were selected directly through their
    // controllers.
    env->updateGrid();
    auto& area = *env->selectionHandler->areaHandle;
    ASSERT_TRUE (area.isVisible());
    const auto sel = env->selectionHandler->selection;
    // The frame spans both points across the two envelopes: 100 to 300 ms and 0.2 to 0.8.
    EXPECT_DOUBLE_EQ (sel.getX(), 100.0);
    EXPECT_DOUBLE_EQ (sel.getWidth(), 200.0);
    EXPECT_NEAR (sel.getY(), 0.2, 1e-6);
    EXPECT_NEAR (sel.getHeight(), 0.6, 1e-6);

    // Starts a transaction of its own, so that the single undo below takes back the drag and
    // nothing before it.
    processor->undoManager->beginNewTransaction();
    const auto c = area.getLocalBounds().toFloat().getCentre();
    area.mouseDown (mouseEvent (&area, c));
    // 600 pixels show 1000 ms, so 30 pixels are 50 ms. The pointer stays at the same height, so
    // the targets must not move.
    area.mouseDrag (mouseEvent (&area, c + juce::Point<float> (30.0f, 0.0f), leftButton(), c, 1, true)); // 50 ms
    area.mouseUp (mouseEvent (&area, c + juce::Point<float> (30.0f, 0.0f), leftButton(), c, 1, true));
    EXPECT_NEAR (control (0).controller.getPoint (1).timems, 150.0, 1e-6);
    EXPECT_NEAR (control (1).controller.getPoint (1).timems, 350.0, 1e-6);
    EXPECT_NEAR (control (1).controller.getPoint (1).target, 0.2f, 1e-6);

    // One undo has to restore the points of both envelopes, although they lie in separate trees.
    processor->undoManager->undo();
    EXPECT_NEAR (control (0).controller.getPoint (1).timems, 100.0, 1e-9);
    EXPECT_NEAR (control (1).controller.getPoint (1).timems, 300.0, 1e-9);
}

TEST_F (EnvelopeEditorTest, GuidesStayOnTheirValuesWhenTheAxesChange)
{
    attachAll();
    env->timeGuide->setPosition (px (500.0, 0.5));
    // The guide passes its position on asynchronously; this delivers the update now, so that its
    // value is set before the axis changes.
    env->timeGuide->applyPendingUpdate();
    visrange().setProperty (id::max, 2000.0, nullptr);
    env->mouseGuideMoved();
    // Value 500 was at pixel 304, which reads 1000 once the axis ends at 2000. A guide that kept
    // its pixel would fail here.
    EXPECT_NEAR (env->timeGuide->value.x, 500.0, 1e-3);
    EXPECT_NEAR (env->timeGuide->readout->value.x, 500.0, 1e-3);

    env->pinGuideX = true;
    // Computed with the new axis, where 800 ms is pixel 244.
    env->pinnedGuideX = px (800.0, 0.0).x;
    env->mouseGuideMoved();
    EXPECT_NEAR (env->timeGuide->readout->value.x, 800.0, 1e-3) << "a pinned guide follows the pinned pixel";
}

TEST_F (EnvelopeEditorTest, ShapeMenuAddsPointsWhereTheMenuOpened)
{
    attachAll();
    params().setProperty (id::timebase, 1, nullptr);
    params().setProperty (id::timegrid, 3, nullptr);
    const auto where = px (450.0, 0.25);
    // No point is selected and the menu opens on the editor itself rather than on a handle, so the
    // entries that act on points have to be missing.
    const auto built = env->buildContextMenu (env.get(), at (where, graphtest::rightButton()));
    const auto menu = entries (built);
    ASSERT_NE (find (menu, "Add Control Point"), nullptr);
    EXPECT_EQ (find (menu, "remove"), nullptr);
    EXPECT_EQ (find (menu, "repeat"), nullptr);
    ASSERT_NE (find (menu, "quantize time to /4"), nullptr);
    const auto* tight = find (menu, "tight");
    ASSERT_NE (tight, nullptr);
    // Runs the item's action directly, without showing the menu.
    tight->callback->menuItemTriggered();
    ASSERT_EQ (control (1).controller.getNumPoints(), 4);
    // The new point falls between 300 and 600 ms, so it gets index 2. Its time stays at 450
    // although the nearest grid line of the 125 ms step would be 500.
    const auto p = control (1).controller.getPoint (2);
    EXPECT_NEAR (p.timems, 450.0, 0.01);
    EXPECT_NEAR (p.target, 0.25f, 0.01f);
    EXPECT_EQ (p.weight, 1.0f);
}

TEST_F (EnvelopeEditorTest, DrawsGridCurvesAndSelectionFrame)
{
    attachAll();
    hvk::setPointSelected (control (1).controller, 1, true);
    hvk::setPointSelected (control (0).controller, 1, true);
    const auto image = env->createComponentSnapshot (env->getLocalBounds());
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("envelope_editor.png");
    file.deleteFile();
    // The file is only for looking at; the test carries on if it cannot be written.
    if (auto stream = file.createOutputStream())
        juce::PNGImageFormat().writeImageToStream (image, *stream);
    // The volume envelope runs straight from its corner at 100 ms to its end at 400 ms.
    const auto onVolume = px (250.0, 0.4).toInt();
    int red = 0;
    // Takes the strongest red in a 5 by 5 square around the expected pixel, as rounding and
    // smoothed line edges can move the curve slightly. At 250 ms, halfway from 0.8 down to 0, the
    // value is 0.4.
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
            red = juce::jmax (red, (int) image.getPixelAt (onVolume.x + dx, onVolume.y + dy).getRed());
    EXPECT_GT (red, 100);
}
} // namespace

namespace
{
// Preview source with fixed answers that counts how often the editor asks. The counters only grow,
// so a test compares running totals.
struct CountingSource : hvk::ImpulsePreviewSource
{
    void pullSettings() override { ++pulls; }
    float envelopeValue (const juce::Identifier&, double) override { return 0.5f; }
    bool isEnabled (const juce::Identifier&) override { return false; }
    int getRandomSeed() override { return 1; }
    float getReflectionsLevelDb() override { return -12.0f; }
    // Replaces the contents of the vector with three taps whatever maximum is asked for, and
    // remembers that maximum for the test.
    void generateReflectionTaps (int maxTaps, float, std::vector<juce::Point<float>>& taps) override
    {
        ++tapCalls;
        lastMaxTaps = maxTaps;
        taps = { { 0.0f, 1.0f }, { 300.0f, 0.5f }, { 500.0f, 0.25f } };
    }
    void applyDisplayResponse (const float*, int, float*, double, double) override {}

    int pulls = 0, tapCalls = 0, lastMaxTaps = 0;
};

TEST_F (EnvelopeEditorTest, PictureIsComputedOnlyWhenDirtyAndReflectionsDrawnInTheMainMode)
{
    CountingSource source;
    // The editor keeps a plain pointer to this local object, which is why the test clears it again
    // at its end.
    env->previewSource = &source;
    attachAll();
    env->createComponentSnapshot (env->getLocalBounds());
    EXPECT_EQ (source.pulls, 1);
    EXPECT_FALSE (env->previewDirty);
    EXPECT_EQ (source.tapCalls, 1) << "outside the main mode the reflections are part of the picture";
    env->createComponentSnapshot (env->getLocalBounds());
    EXPECT_EQ (source.pulls, 1) << "a clean picture is reused";
    ASSERT_NE (env->preview.image, nullptr);

    env->mainEditMode = true;
    // Changing the mode flag is followed by a refresh so that the next snapshot computes the
    // picture again.
    env->refreshEnvelopes();
    const auto image = env->createComponentSnapshot (env->getLocalBounds());
    EXPECT_EQ (source.pulls, 2);
    // The total goes up by one only: the lines are drawn by the editor and not a second time into
    // the picture.
    EXPECT_EQ (source.tapCalls, 2) << "in the main mode only the editor's lines";
    EXPECT_EQ (source.lastMaxTaps, 64);
    // The editor lives until TearDown, after the source has gone out of scope, and must not be
    // left pointing to it.
    env->previewSource = nullptr;
}
} // namespace
