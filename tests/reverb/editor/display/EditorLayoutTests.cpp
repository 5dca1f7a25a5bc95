// The editor's layout as a user sees it in the window, at each scale: every
// control of every tab inside its panel and the window, no control on top of
// another, labels over their knobs, the rows and columns the design lines up
// lined up, the tab strip along the bottom edge, click targets no smaller
// than a finger-tip of the base size, and all of it scaled with the window.

#include "EditorOnDisplay.h"

#include "tests/support/LayoutRelations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
using namespace displaytest;
using hvk::test::areaIn;
using hvk::test::nameOf;
using Bounds = juce::Rectangle<int>;

// No click target is smaller than this at 100 %, in either direction; the
// range slider, a long thin strip, only in its length.
constexpr int kMinimumTarget = 12;

// The visible children with any part in the parent's area (one parked
// outside it is not seen).
std::vector<juce::Component*> shownChildren (juce::Component& parent)
{
    std::vector<juce::Component*> shown;
    for (auto* c : parent.getChildren())
        if (c->isVisible() && c->getBounds().intersects (parent.getLocalBounds()))
            shown.push_back (c);
    return shown;
}

class EditorLayout : public EditorOnDisplay
{
protected:
    // Every state that changes the layout: the tab, the output count (the
    // stereo tab) and the time base (the grid controls in the range strip).
    template <class Check>
    void forEveryLayout (Check&& check)
    {
        for (int outputs : { 2, 1 })
            for (int timeBase : { 0, 1 })
                for (int tab = 0; tab < 5; ++tab)
                {
                    if (outputs == 1 && tab == 3)
                        continue;
                    params().setProperty (id::numoutch, outputs, nullptr);
                    params().setProperty (id::timebase, timeBase, nullptr);
                    params().setProperty (id::enveditmode, tab, nullptr);
                    runMessageLoopFor (20);
                    SCOPED_TRACE ("tab " + std::to_string (tab) + ", " + std::to_string (outputs) + " outputs, time base "
                                  + std::to_string (timeBase));
                    check (tab);
                }
    }

    Bounds base (juce::Component& c) { return areaIn (gui(), c); }
};

// Every shown control is where its panel is, inside the window, at the size
// the scale gives it, and covers no other.
TEST_P (EditorLayout, EveryControlSitsInsideItsPanelAndTheWindowAndCoversNoOther)
{
    auto& g = gui();
    forEveryLayout ([&] (int tab)
                    {
                        const Bounds editor = g.getLocalBounds();
                        const Bounds graph = base (*g.envelopeEditor);
                        const Bounds tabs = base (*g.tabButtons[0]);
                        // The top bar above the graph, the right column beside
                        // graph and band, the band under the graph.
                        const Bounds topBar = editor.withBottom (graph.getY());
                        const Bounds rightColumn = editor.withLeft (graph.getRight()).withTop (graph.getY());
                        const Bounds band = editor.withRight (graph.getRight()).withTop (graph.getBottom()).withBottom (tabs.getY());

                        juce::StringArray problems;
                        const std::vector<juce::Component*> top { g.settingsButton.get(), g.titleLabel.get(),
                                                                  g.presetSection.get(), g.undoButton.get(),
                                                                  g.redoButton.get(), g.bypassButton.get() };
                        problems.addArray (hvk::test::outside (g, top, topBar, "the top bar"));
                        std::vector<juce::Component*> column;
                        for (auto* c : std::initializer_list<juce::Component*> {
                                 g.reverbTimeLabel.get(), g.timeBaseMsButton.get(), g.timeBaseBeatsButton.get(),
                                 g.reverbTimeMsKnob.get(), g.reverbTimeBeatsKnob.get(), g.preDelayLabel.get(),
                                 g.preDelayBaseMsButton.get(), g.preDelayBaseMetersButton.get(),
                                 g.preDelayBaseBeatsButton.get(), g.preDelayMsKnob.get(), g.preDelayMetersKnob.get(),
                                 g.preDelayBeatsKnob.get(), g.dryLabel.get(), g.dryLockButton.get(), g.dryKnob.get(),
                                 g.wetLabel.get(), g.wetLockButton.get(), g.wetKnob.get() })
                            if (c->isVisible())
                                column.push_back (c);
                        problems.addArray (hvk::test::outside (g, column, rightColumn, "the right column"));
                        std::vector<juce::Component*> tabControls;
                        for (auto* c : g.tabControls (tab))
                            if (c->isVisible())
                                tabControls.push_back (c);
                        EXPECT_FALSE (tabControls.empty());
                        problems.addArray (hvk::test::outside (g, tabControls, band, "the band under the graph"));

                        // Nothing shown covers anything else; the title button is
                        // the click area under the gear and the title.
                        std::vector<juce::Component*> shown;
                        for (auto* c : shownChildren (g))
                            if (c != g.titleButton.get())
                                shown.push_back (c);
                        problems.addArray (hvk::test::overlapsAmong (g, shown));
                        problems.addArray (hvk::test::outside (g, shown, editor, "the editor"));
                        EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");

                        // On the screen: the window's area scaled, and big enough to hit.
                        const Bounds screen = window->getScreenBounds();
                        for (auto* c : shown)
                        {
                            const auto onScreen = c->getScreenBounds();
                            const auto expected = base (*c).toFloat() * scale();
                            EXPECT_TRUE (screen.contains (onScreen)) << nameOf (*c) << " " << onScreen.toString();
                            EXPECT_NEAR (onScreen.getX() - screen.getX(), expected.getX(), 1.0f) << nameOf (*c);
                            EXPECT_NEAR (onScreen.getY() - screen.getY(), expected.getY(), 1.0f) << nameOf (*c);
                            EXPECT_NEAR (onScreen.getWidth(), expected.getWidth(), 1.0f) << nameOf (*c);
                            EXPECT_NEAR (onScreen.getHeight(), expected.getHeight(), 1.0f) << nameOf (*c);
                            if (! hvk::test::isClickTarget (*c))
                                continue;
                            const float least = (float) kMinimumTarget * scale() - 1.0f;
                            EXPECT_GE ((float) juce::jmax (onScreen.getWidth(), onScreen.getHeight()), least) << nameOf (*c);
                            if (c != g.visibleRangeSlider.get())
                            {
                                EXPECT_GE ((float) juce::jmin (onScreen.getWidth(), onScreen.getHeight()), least) << nameOf (*c);
                            }
                        }
                    });
}

// Each knob of the band and of the right column has its label right above it,
// over its middle; the band's knobs start on one line and the right column's
// knobs are one column.
TEST_P (EditorLayout, LabelsSitOverTheirKnobsAndTheKnobsLineUp)
{
    auto& g = gui();
    const std::vector<std::pair<juce::Component*, juce::Component*>> pairs[] = {
        { { g.roomSizeLabel.get(), g.roomSizeKnob.get() },
          { g.reflectionsLevelLabel.get(), g.reflectionsLevelKnob.get() },
          { g.densityLabel.get(), g.densityKnob.get() },
          { g.volumeLabel.get(), g.volumeKnob.get() } },
        { { g.lowCutLabel.get(), g.lowCutKnob.get() },
          { g.lowCutPolesLabel.get(), g.lowCutPolesKnob.get() },
          { g.highCutLabel.get(), g.highCutKnob.get() },
          { g.highCutPolesLabel.get(), g.highCutPolesKnob.get() },
          { g.peqAFreqLabel.get(), g.peqAFreqKnob.get() },
          { g.peqAGainLabel.get(), g.peqAGainKnob.get() },
          { g.peqABandwidthLabel.get(), g.peqABandwidthKnob.get() },
          { g.peqBFreqLabel.get(), g.peqBFreqKnob.get() },
          { g.peqBGainLabel.get(), g.peqBGainKnob.get() },
          { g.peqBBandwidthLabel.get(), g.peqBBandwidthKnob.get() } },
        { { g.chorusFreqLabel.get(), g.chorusFreqKnob.get() },
          { g.chorusDepthLabel.get(), g.chorusDepthKnob.get() },
          { g.phaseDistLabel.get(), g.phaseDistKnob.get() },
          { g.saturationLabel.get(), g.saturationKnob.get() },
          { g.fxLowLabel.get(), g.fxLowKnob.get() },
          { g.fxHighLabel.get(), g.fxHighKnob.get() } },
        { { g.inputXoverLabel.get(), g.inputXoverKnob.get() },
          { g.widthLowLabel.get(), g.widthLowKnob.get() },
          { g.widthXoverLabel.get(), g.widthXoverKnob.get() },
          { g.widthHighLabel.get(), g.widthHighKnob.get() },
          { g.balanceLabel.get(), g.balanceKnob.get() } },
        { { g.duckingAmountLabel.get(), g.duckingAmountKnob.get() },
          { g.duckingReleaseLabel.get(), g.duckingReleaseKnob.get() } },
    };
    const auto labelOver = [&] (juce::Component& label, juce::Component& control)
    {
        const auto l = base (label), c = base (control);
        EXPECT_LE (l.getBottom(), c.getY()) << nameOf (label) << " is not above its control";
        EXPECT_LE (c.getY() - l.getBottom(), 2) << nameOf (label) << " is not right above its control";
        EXPECT_TRUE (l.getX() <= c.getCentreX() && c.getCentreX() <= l.getRight()) << nameOf (label) << " is not over the middle of its control";
    };

    forEveryLayout ([&] (int tab)
                    {
                        std::vector<int> knobTops, labelTops;
                        for (const auto& [label, knob] : pairs[tab])
                        {
                            ASSERT_TRUE (label->isVisible() && knob->isVisible()) << nameOf (*label);
                            labelOver (*label, *knob);
                            knobTops.push_back (base (*knob).getY());
                            labelTops.push_back (base (*label).getY());
                        }
                        EXPECT_EQ (std::count (knobTops.begin(), knobTops.end(), knobTops[0]), (long) knobTops.size())
                            << "the knobs of a tab start on one line";
                        EXPECT_EQ (std::count (labelTops.begin(), labelTops.end(), labelTops[0]), (long) labelTops.size())
                            << "their labels too";

                        // The right column: reverb time, pre-delay, dry, wet, from
                        // the top, each knob under its own row and all one column.
                        const auto visibleOf = [] (std::initializer_list<juce::Component*> cs)
                        {
                            juce::Component* shown = nullptr;
                            for (auto* c : cs)
                                if (c->isVisible())
                                {
                                    EXPECT_EQ (shown, nullptr) << "one knob of a kind at a time";
                                    shown = c;
                                }
                            return shown;
                        };
                        auto* time = visibleOf ({ g.reverbTimeMsKnob.get(), g.reverbTimeBeatsKnob.get() });
                        auto* preDelay = visibleOf ({ g.preDelayMsKnob.get(), g.preDelayMetersKnob.get(), g.preDelayBeatsKnob.get() });
                        ASSERT_NE (time, nullptr);
                        ASSERT_NE (preDelay, nullptr);
                        labelOver (*g.timeBaseMsButton, *time);
                        labelOver (*g.preDelayBaseMetersButton, *preDelay);
                        labelOver (*g.dryLabel, *g.dryKnob);
                        labelOver (*g.wetLabel, *g.wetKnob);
                        EXPECT_LE (base (*g.reverbTimeLabel).getBottom(), base (*g.timeBaseMsButton).getY());
                        EXPECT_LE (base (*g.preDelayLabel).getBottom(), base (*g.preDelayBaseMsButton).getY());
                        const std::vector<juce::Component*> knobs { time, preDelay, g.dryKnob.get(), g.wetKnob.get() };
                        for (size_t i = 1; i < knobs.size(); ++i)
                        {
                            EXPECT_EQ (base (*knobs[i]).getX(), base (*knobs[0]).getX()) << nameOf (*knobs[i]);
                            EXPECT_EQ (base (*knobs[i]).getWidth(), base (*knobs[0]).getWidth()) << nameOf (*knobs[i]);
                            EXPECT_LT (base (*knobs[i - 1]).getBottom(), base (*knobs[i]).getY()) << nameOf (*knobs[i]);
                        }
                        // The switch rows sit in the middle of the column.
                        const int middle = base (*time).getCentreX();
                        using Row = std::pair<juce::Component*, juce::Component*>;
                        for (const auto& row : { Row { g.timeBaseMsButton.get(), g.timeBaseBeatsButton.get() },
                                                 Row { g.preDelayBaseMsButton.get(), g.preDelayBaseBeatsButton.get() },
                                                 Row { g.dryLabel.get(), g.dryLockButton.get() },
                                                 Row { g.wetLabel.get(), g.wetLockButton.get() } })
                        {
                            const int rowMiddle = (base (*row.first).getX() + base (*row.second).getRight()) / 2;
                            EXPECT_NEAR (rowMiddle, middle, 1) << nameOf (*row.first);
                            EXPECT_EQ (base (*row.first).getY() + base (*row.first).getHeight() / 2,
                                       base (*row.second).getY() + base (*row.second).getHeight() / 2)
                                << nameOf (*row.first) << " and its neighbour are one row";
                        }
                    });
}

// The top bar: the preset name in the middle of the window, undo and redo
// after it, the bypass switch in the top-right corner as far from the right
// edge as from the top; all of one row.
TEST_P (EditorLayout, TopBarCentresThePresetNameAndPutsBypassInTheCorner)
{
    auto& g = gui();
    const auto name = areaIn (g, *g.presetSection->presetNameLabel);
    EXPECT_NEAR (name.getCentreX(), g.getWidth() / 2, 1);
    const auto preset = base (*g.presetSection), undo = base (*g.undoButton), redo = base (*g.redoButton),
               bypass = base (*g.bypassButton);
    EXPECT_LE (preset.getRight(), undo.getX());
    EXPECT_EQ (undo.getRight(), redo.getX()) << "undo and redo side by side";
    EXPECT_LT (redo.getRight(), bypass.getX());
    EXPECT_EQ (g.getWidth() - bypass.getRight(), bypass.getY()) << "bypass sits in the corner";
    for (const auto& b : { preset, undo, redo, bypass })
        EXPECT_NEAR (b.getCentreY(), undo.getCentreY(), 1) << b.toString();
}

// The range strip under the graph: in milliseconds the slider spans the
// graph's width with even margins; in beats the snap switch and the grid box
// take its right end, after the slider and inside the graph's width.
TEST_P (EditorLayout, RangeStripSpansTheGraphAndMakesRoomForTheGridInBeats)
{
    auto& g = gui();
    const auto graph = base (*g.envelopeEditor);
    params().setProperty (id::timebase, 0, nullptr);
    runMessageLoopFor (20);
    const auto ms = base (*g.visibleRangeSlider);
    EXPECT_GE (ms.getY(), graph.getBottom());
    EXPECT_EQ (ms.getX() - graph.getX(), graph.getRight() - ms.getRight()) << "even margins";
    EXPECT_FALSE (g.timeGridBox->isVisible());
    EXPECT_FALSE (g.snapGridButton->isVisible());

    params().setProperty (id::timebase, 1, nullptr);
    runMessageLoopFor (20);
    ASSERT_TRUE (g.timeGridBox->isVisible() && g.snapGridButton->isVisible());
    const auto slider = base (*g.visibleRangeSlider), snap = base (*g.snapGridButton), grid = base (*g.timeGridBox);
    EXPECT_EQ (slider.getX(), ms.getX()) << "the slider keeps its left end";
    EXPECT_LT (slider.getRight(), snap.getX());
    EXPECT_LE (snap.getRight(), grid.getX());
    EXPECT_LE (grid.getRight(), graph.getRight());
    EXPECT_GT (grid.getRight(), graph.getRight() - 4) << "the grid box ends at the graph's right end";
    for (const auto& b : { slider, snap, grid })
    {
        EXPECT_GE (b.getY(), graph.getBottom());
        EXPECT_NEAR (b.getCentreY(), ms.getCentreY(), 1) << b.toString() << ": one row";
    }
}

// The tabs tile the bottom edge under the graph: side by side from its left
// to its right end, one height, down to the window's bottom, the widths
// shared out to within a pixel or two; with one output the stereo tab is
// not shown (nor its controls) and the four others share the width.
TEST_P (EditorLayout, TabsTileTheBottomEdgeUnderTheGraph)
{
    auto& g = gui();
    params().setProperty (id::enveditmode, 3, nullptr);
    for (int outputs : { 2, 1 })
    {
        // The host changes the output count with the editor open.
        params().setProperty (id::numoutch, outputs, nullptr);
        runMessageLoopFor (20);
        SCOPED_TRACE (std::to_string (outputs) + " outputs");
        for (int tab : { 0, 3 })
            for (auto* c : g.tabControls (tab))
                EXPECT_EQ (c->isVisible(), tab == (outputs == 2 ? 3 : 0)) << "the stereo tab's controls give way to the main tab's";
        const auto graph = base (*g.envelopeEditor);
        std::vector<Bounds> shown;
        for (size_t i = 0; i < g.tabButtons.size(); ++i)
        {
            auto& tab = *g.tabButtons[i];
            if (outputs == 1 && i == 3)
            {
                EXPECT_FALSE (tab.isShowing() && g.getLocalBounds().intersects (base (tab))) << "the stereo tab";
                continue;
            }
            ASSERT_TRUE (tab.isShowing()) << i;
            shown.push_back (base (tab));
        }
        ASSERT_EQ (shown.size(), outputs == 2 ? 5u : 4u);
        int x = graph.getX(), narrowest = shown[0].getWidth(), widest = narrowest;
        for (const auto& b : shown)
        {
            EXPECT_EQ (b.getX(), x) << "side by side";
            EXPECT_EQ (b.getBottom(), g.getHeight());
            EXPECT_EQ (b.getHeight(), shown[0].getHeight());
            EXPECT_GE (b.getHeight(), kMinimumTarget);
            x = b.getRight();
            narrowest = juce::jmin (narrowest, b.getWidth());
            widest = juce::jmax (widest, b.getWidth());
        }
        EXPECT_EQ (x, graph.getRight());
        EXPECT_LE (widest - narrowest, 2);
        EXPECT_FALSE (g.tabButtons[0]->insetLeft) << "the outer edges meet the window's";
        EXPECT_FALSE (g.tabButtons[4]->insetRight);
    }
}

// The settings page over the editor: its blocker covers the whole editor,
// the page sits in the middle of it, and on the page nothing covers a
// control, every control is inside it and every label's text too.
TEST_P (EditorLayout, SettingsPageSitsInTheMiddleAndItsControlsStayInside)
{
    auto& g = gui();
    g.showGlobalSettings();
    runMessageLoopFor (20);
    ASSERT_NE (g.settingsBlocker, nullptr);
    auto& page = *g.settingsPane;
    EXPECT_EQ (base (*g.settingsBlocker), g.getLocalBounds());
    const auto area = base (page);
    EXPECT_TRUE (g.getLocalBounds().contains (area));
    EXPECT_NEAR (area.getCentreX(), g.getWidth() / 2, 1);
    EXPECT_NEAR (area.getCentreY(), g.getHeight() / 2, 1);

    std::vector<juce::Component*> controls;
    juce::StringArray problems;
    for (auto* c : shownChildren (page))
    {
        if (hvk::test::isClickTarget (*c))
            controls.push_back (c);
        else if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && ! label->getText().containsChar ('\n'))
        {
            const auto text = hvk::test::textArea (*label) + label->getPosition();
            if (! page.getLocalBounds().contains (text))
                problems.add (nameOf (*label) + ": its text " + text.toString() + " leaves the page");
            for (auto* other : shownChildren (page))
                if (hvk::test::isClickTarget (*other) && text.intersects (other->getBounds()))
                    problems.add (nameOf (*label) + ": its text runs under " + nameOf (*other));
        }
    }
    problems.addArray (hvk::test::overlapsAmong (page, controls));
    problems.addArray (hvk::test::outside (page, controls, page.getLocalBounds(), "the page"));
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");

    // The close button in the top-right corner; the link buttons in a row
    // along the bottom, centred together, the manual centred above them.
    const auto close = page.closeButton->getBounds();
    EXPECT_EQ (page.getWidth() - close.getRight(), close.getY());
    const auto manual = page.manualButton->getBounds(), website = page.websiteButton->getBounds(),
               update = page.updateButton->getBounds();
    EXPECT_EQ (website.getY(), update.getY());
    EXPECT_LT (website.getRight(), update.getX());
    EXPECT_NEAR ((website.getX() + update.getRight()) / 2, page.getWidth() / 2, 1);
    EXPECT_NEAR (manual.getCentreX(), page.getWidth() / 2, 1);
    EXPECT_LT (manual.getBottom(), website.getY());
    // The settings rows: each label to the left of its box, on one line.
    for (const auto& [label, box] : { std::pair<juce::Component*, juce::Component*> { page.scaleLabel.get(), page.scaleBox.get() },
                                      { page.rateLabel.get(), page.rateBox.get() },
                                      { page.schemeLabel.get(), page.schemeBox.get() } })
    {
        EXPECT_LE (label->getRight(), box->getX()) << nameOf (*label);
        EXPECT_EQ (label->getY(), box->getY()) << nameOf (*label);
        EXPECT_LT (box->getBottom(), manual.getY()) << nameOf (*box);
    }
    g.closeOverlay();
}

INSTANTIATE_TEST_SUITE_P (Scales, EditorLayout, ::testing::Values (100, 200),
                          [] (const ::testing::TestParamInfo<int>& scalePercent)
                          {
                              return "At" + std::to_string (scalePercent.param);
                          });
} // namespace
