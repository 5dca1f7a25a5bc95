// The editor as a user meets it: a real window on an X display, at 100 % and
// 200 %. Window sizes from the X server, envelopes found in the screen's
// pixels, every text against its room, the settings page, the point menu,
// the preset name and the mouse guides under a moving pointer.

#include "EditorOnDisplay.h"

#include "framework/gui/CSplinePointSelection.h"
#include "framework/gui/ColourIds.h"
#include "framework/gui/PopupMenuControlPointWeight.h"

#include <gtest/gtest.h>

namespace
{
using namespace displaytest;

TEST_P (EditorOnDisplay, WindowHasTheScaledSizeAndFollowsTheSetting)
{
    // Adding a half before the cast rounds to the nearest pixel: 150 % of 578 by 336 gives 867 by
    // 504.
    const auto scaled = [] (int percent)
    {
        const float s = (float) percent * 0.01f;
        return juce::Rectangle<int> ((int) (578.0f * s + 0.5f), (int) (336.0f * s + 0.5f));
    };
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    // Three sizes must agree: the X server's window and the outer component have the scaled size,
    // while the inner editor keeps 578 by 336 and gets its scale from its transform.
    EXPECT_EQ (displaytest::windowSize (peer->getNativeHandle()), scaled (GetParam()));
    EXPECT_EQ (window->getLocalBounds(), scaled (GetParam()));
    EXPECT_EQ (gui().getLocalBounds(), juce::Rectangle<int> (578, 336)) << "the product editor keeps its base size";
    EXPECT_FLOAT_EQ (gui().getTransform().mat00, scale());

    // The settings page's choice applies to the open window.
    const int other = GetParam() == 100 ? 150 : 100;
    // The new scale differs from the one the window opened with, 100 going to 150 and 200 to 100,
    // so a window that ignored the setting would fail. The wait is there because the X server may
    // report the new size later than the call.
    processor->globalParams.setProperty (id::guiscale, other, nullptr);
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          return displaytest::windowSize (peer->getNativeHandle()) == scaled (other);
                                      }))
        << displaytest::windowSize (peer->getNativeHandle()).toString();
}

// Each envelope of a tab, its line hidden and shown again: the pixels that
// change must be its colour laid over what is behind it.
TEST_P (EditorOnDisplay, EveryEnvelopeOfEveryTabPutsItsColourInTheGraph)
{
    // The loop below asserts that each record's control is visible, so the switchable envelopes
    // are turned on first, and two outputs are set for the stereo row.
    for (const auto* p : { &id::peqaenabled, &id::peqbenabled, &id::chorusenabled, &id::phasedistenabled, &id::saturationenabled })
        params().setProperty (*p, true, nullptr);
    params().setProperty (id::numoutch, 2, nullptr);

    auto& g = gui();
    // The order matters: the index into this array is also the tab number given to showTab().
    const std::vector<TarvexGUI::EnvData>* rows[] = { &g.mainRow, &g.freqsRow, &g.effectsRow, &g.stereoRow };
    const auto envelopesTree = processor->pluginData.getChildWithName (id::envelopes);

    for (int tab = 0; tab < 4; ++tab)
    {
        // One-point envelopes at their defaults can lie on one line (both
        // pole counts at 1): give each its own height, so each can be seen.
        const auto& row = *rows[tab];
        for (size_t i = 0; i < row.size(); ++i)
        {
            auto points = envelopesTree.getChildWithName (row[i].envelopeId).getChildWithName (id::points);
            // Envelopes with more points keep their shape. In a row of four, the targets would be
            // 1/6, 2/6, 3/6 and 4/6, so no two are equal and none lies on the bottom or top limit.
            if (points.getNumChildren() == 1)
                points.getChild (0).setProperty (id::target, (double) (i + 1) / (double) (row.size() + 2), nullptr);
        }
        showTab (tab);

        const auto graph = envelopes().getScreenBounds();
        for (const auto& record : row)
        {
            auto* control = controlFor (record.envelopeId);
            ASSERT_NE (control, nullptr) << record.envelopeId.toString();
            ASSERT_TRUE (control->isVisible()) << record.envelopeId.toString();

            // Both captures are settled, so the envelope's own line is what differs between them.
            // It is made visible again at once, and the settle of the next round waits for that
            // repaint.
            const auto shown = settle (graph);
            control->setVisible (false);
            const auto hidden = settle (graph);
            control->setVisible (true);

            const auto c = control->colour;
            int inColour = 0;
            for (int y = 0; y < shown.getHeight(); ++y)
                for (int x = 0; x < shown.getWidth(); ++x)
                {
                    const auto p = shown.getPixelAt (x, y), b = hidden.getPixelAt (x, y);
                    const float dr = (float) c.getRed() - b.getRed(), dg = (float) c.getGreen() - b.getGreen(),
                                db = (float) c.getBlue() - b.getBlue();
                    // The squared distance between the envelope's colour and the background. Below
                    // 400, less than 20 steps apart, the two are too alike to tell how much of the
                    // colour is there, and the division by dd further down would be unstable or by
                    // zero.
                    const float dd = dr * dr + dg * dg + db * db;
                    if (p == b || dd < 400.0f)
                        continue;
                    // p = b + a (c - b) for the envelope's colour at coverage a
                    const float pr = (float) p.getRed() - b.getRed(), pg = (float) p.getGreen() - b.getGreen(),
                                pb = (float) p.getBlue() - b.getBlue();
                    // Projects the pixel's change onto the line from background to envelope
                    // colour. With a black background, colour (200, 100, 0) and pixel (100, 50,
                    // 0), a is 25000 / 50000 = 0.5.
                    const float a = (pr * dr + pg * dg + pb * db) / dd;
                    // What the blend does not explain. The pixel (100, 50, 0) from that example
                    // leaves nothing and counts; (100, 50, 30) has the same a but leaves 30 in
                    // blue, and 900 is above the limit of 576, so it is not this envelope's
                    // colour.
                    const float er = pr - a * dr, eg = pg - a * dg, eb = pb - a * db;
                    if (a >= 0.5f && er * er + eg * eg + eb * eb <= 24.0f * 24.0f)
                        ++inColour;
                }
            // The least count grows with the scale: 20 pixels at 100 %, 40 at 200 %.
            EXPECT_GE (inColour, (int) (20.0f * scale())) << "tab " << tab << ": " << record.envelopeId.toString();
        }
    }
}

// Gathers the problems of all five tabs, then of the beats time base and the settings page, and
// reports them together, so one run names each text that does not fit instead of stopping at the
// first.
TEST_P (EditorOnDisplay, EveryTextFitsItsPlaceOnEveryTabAndTheSettingsPage)
{
    juce::StringArray problems;
    for (int tab = 0; tab < 5; ++tab)
    {
        showTab (tab);
        problems.addArray (displaytest::findTextThatDoesNotFit (displaytest::collectDrawnTexts (gui())));
    }
    params().setProperty (id::timebase, 1, nullptr); // beats: the grid box, the beat readout
    settle();
    problems.addArray (displaytest::findTextThatDoesNotFit (displaytest::collectDrawnTexts (gui())));

    gui().showGlobalSettings();
    settle();
    problems.addArray (displaytest::findTextThatDoesNotFit (displaytest::collectDrawnTexts (*gui().settingsPane)));
    // A text shown on several tabs is collected once for each of them; the comparison is
    // case-sensitive.
    problems.removeDuplicates (false);
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");
}

// Three sources of text are collected before a single check at the end: what the tabs and the
// settings page draw, the tooltips, and the items of the point menu. The last two are not on the
// screen here, so they are read from the components and the menu object.
TEST_P (EditorOnDisplay, EveryCharacterTheEditorDrawsIsInTheEmbeddedFaces)
{
    std::vector<displaytest::DrawnText> texts;
    juce::StringArray tooltips;
    // A std::function rather than auto, because the lambda calls itself by name. It visits hidden
    // children too, so tooltips of controls not shown on the current tab are included.
    const std::function<void (juce::Component&)> collectTooltips = [&] (juce::Component& c)
    {
        // The double asterisks are taken out so that they are not checked as characters of the
        // text.
        if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
            tooltips.add (client->getTooltip().replace ("**", ""));
        for (auto* child : c.getChildren())
            collectTooltips (*child);
    };

    for (int tab = 0; tab < 5; ++tab)
    {
        showTab (tab);
        const auto shown = displaytest::collectDrawnTexts (gui());
        texts.insert (texts.end(), shown.begin(), shown.end());
        collectTooltips (gui());
    }
    gui().showGlobalSettings();
    settle();
    const auto page = displaytest::collectDrawnTexts (*gui().settingsPane);
    texts.insert (texts.end(), page.begin(), page.end());

    // The point menu in both its forms, with its shortcut texts.
    showTab (0);
    auto& env = envelopes();
    auto* volume = controlFor (id::volume);
    ASSERT_NE (volume, nullptr);
    hvk::setPointSelected (volume->controller, 1, true);
    params().setProperty (id::timebase, 1, nullptr);
    juce::StringArray menuTexts;
    auto* handle = volume->handles[1].get();
    // A hand-made single-click event on the handle; buildContextMenu() needs one, and no real
    // pointer has to move.
    const auto atHandle = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                            handle, handle, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
    // The handle and the graph itself are the two targets, one for each form of the menu. The
    // menus are built and read but not opened.
    for (auto* target : { (juce::Component*) handle, (juce::Component*) &env })
    {
        const auto menu = env.buildContextMenu (target, atHandle);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            // Section headers are checked in capitals, since a capital is a different glyph from
            // its small letter and could be missing on its own.
            menuTexts.add (item.isSectionHeader ? item.text.toUpperCase() : item.text);
            menuTexts.add (item.shortcutKeyDescription);
        }
    }

    auto problems = displaytest::findMissingGlyphs (texts);
    problems.addArray (displaytest::findMissingGlyphs (tooltips, false));
    problems.addArray (displaytest::findMissingGlyphs (menuTexts, false));
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");
}

TEST_P (EditorOnDisplay, PointMenuOpensInsideTheWindowAndItsTextsFit)
{
    showTab (0);
    auto& env = envelopes();
    auto* volume = controlFor (id::volume);
    ASSERT_NE (volume, nullptr);
    hvk::setPointSelected (volume->controller, 1, true);
    settle();
    auto* handle = volume->handles[1].get();
    const auto e = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 8.0f, 8.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                     0.0f, handle, handle, juce::Time::getCurrentTime(), { 8.0f, 8.0f },
                                     juce::Time::getCurrentTime(), 1, false);
    // Counted before the menu opens: the menu is recognised below as the added last child, and the
    // count must return to this number once it is closed.
    const int childrenBefore = gui().getNumChildComponents();
    env.contextMenu (handle, {}, e);
    const auto screen = settle();

    // The menu is a window inside the editor, holding the weight item.
    ASSERT_GT (gui().getNumChildComponents(), childrenBefore);
    auto* menu = gui().getChildComponent (gui().getNumChildComponents() - 1);
    EXPECT_TRUE (menu->isShowing());
    EXPECT_TRUE (gui().getLocalBounds().contains (menu->getBounds())) << menu->getBounds().toString();
    // The menu is searched on its own, so a failure here concerns its texts and not those of the
    // editor behind it.
    auto problems = displaytest::findTextThatDoesNotFit (displaytest::collectDrawnTexts (*menu));
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");
    bool hasWeightItem = false;
    // Searches the whole tree below the menu, since the weight item need not be a direct child of
    // the menu window.
    const std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        hasWeightItem = hasWeightItem || dynamic_cast<hvk::PopupMenuControlPointWeight*> (&c) != nullptr;
        for (auto* child : c.getChildren())
            find (*child);
    };
    find (*menu);
    EXPECT_TRUE (hasWeightItem);

    // It is drawn on the screen: most of its area in the menu's background
    // colour (nearly opaque over the editor).
    const auto menuOnScreen = menu->getScreenBounds().translated (-window->getScreenX(), -window->getScreenY());
    const auto background = gui().colourScheme->getColour (hvk::colourid::popupbackground, {});
    int inBackground = 0, all = 0;
    // Every second pixel in both directions is enough: a menu of 100 by 80 pixels gives 2000
    // samples, of which more than 1000 must match. Each channel may differ by up to 8 because a
    // little of the editor shows through.
    for (int y = menuOnScreen.getY(); y < menuOnScreen.getBottom(); y += 2)
        for (int x = menuOnScreen.getX(); x < menuOnScreen.getRight(); x += 2, ++all)
        {
            const auto p = screen.getPixelAt (x, y);
            inBackground += std::abs (p.getRed() - background.getRed()) <= 8 && std::abs (p.getGreen() - background.getGreen()) <= 8
                                    && std::abs (p.getBlue() - background.getBlue()) <= 8
                                ? 1
                                : 0;
        }
    EXPECT_GT (inBackground, all / 2) << menuOnScreen.toString();

    // True means that a menu was in fact open until now, so this also checks that it had not
    // closed by itself.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    settle();
    EXPECT_EQ (gui().getNumChildComponents(), childrenBefore);
}

TEST_P (EditorOnDisplay, ReadoutsShowOnlyWhileThePointerIsOverTheGraph)
{
    showTab (1);
    auto& env = envelopes();
    auto& timeReadout = *env.timeGuide->readout;
    auto& valueReadout = *env.valueGuide->readout;
    const auto graph = env.getScreenBounds();
    EXPECT_FALSE (timeReadout.isVisible()) << "nothing shows at start-up";
    EXPECT_FALSE (valueReadout.isVisible());

    // This and the next lambda are not opposites: with just one readout visible both are false, so
    // each wait ends only when the two readouts agree.
    const auto shown = [&]
    {
        return timeReadout.isVisible() && valueReadout.isVisible();
    };
    const auto hidden = [&]
    {
        return ! timeReadout.isVisible() && ! valueReadout.isVisible();
    };

    juce::Desktop::setMousePosition (graph.getCentre());
    EXPECT_TRUE (runMessageLoopUntil (shown)) << "the pointer is over the graph";
    settle();
    for (auto* r : { &timeReadout, &valueReadout })
    {
        const auto area = r->getReadoutTextArea();
        // The text's height is first cut to the readout's, so a tall line alone does not fail; its
        // width and position must still fit.
        EXPECT_TRUE (r->getLocalBounds().toFloat().contains (area.withHeight (juce::jmin (area.getHeight(), (float) r->getHeight()))))
            << r->getReadoutText() << " in " << r->getLocalBounds().toString();
    }

    // The point is in the editor's base units and the conversion applies the scale: at 200 % it
    // lies 120 by 600 pixels from the editor's corner.
    juce::Desktop::setMousePosition (screenPointOf (gui(), { 60.0f, 300.0f })); // the knob band
    EXPECT_TRUE (runMessageLoopUntil (hidden)) << "the pointer left the graph";

    // A menu opened over the graph and closed with the pointer elsewhere.
    juce::Desktop::setMousePosition (graph.getCentre());
    ASSERT_TRUE (runMessageLoopUntil (shown));
    // The event says where the menu is asked for; the real pointer was already placed over the
    // graph above, and the readouts must be showing before the menu opens.
    const auto e = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 100.0f, 100.0f }, {}, 0.0f, 0.0f, 0.0f,
                                     0.0f, 0.0f, &env, &env, juce::Time::getCurrentTime(), { 100.0f, 100.0f },
                                     juce::Time::getCurrentTime(), 1, false);
    env.contextMenu (&env, { 99, 99, 2, 2 }, e);
    settle();
    // Moved while the menu is still open, so the graph may not see the pointer leave in the usual
    // way. The readouts must be hidden once the menu is gone.
    juce::Desktop::setMousePosition (screenPointOf (gui(), { 300.0f, 330.0f })); // the tab strip
    settle();
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (runMessageLoopUntil (hidden)) << "the menu closed with the pointer off the graph";
    settle();
    // Checked again after settling, so that readouts which vanish and then come back are caught.
    EXPECT_TRUE (hidden());
}

// Through the window's own mouse handling, with the double-click timing.
TEST_P (EditorOnDisplay, PresetNameClickOpensTheMenuAndDoubleClickRenames)
{
    auto& name = *gui().presetSection->presetNameLabel;
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    // The peer takes positions relative to the window, so the label's centre is converted through
    // the editor's scale.
    const auto at = window->getLocalPoint (&name, name.getLocalBounds().getCentre().toFloat());
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // A press with the left button followed by a release with no button 20 ms later. The time
    // stamps are passed in, so the gap between two clicks does not depend on how fast the machine
    // runs.
    const auto click = [&] (juce::int64 time)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, left, 1.0f, 0.0f, time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, 0.0f, 0.0f, time + 20);
    };

    // Whether a menu (a modal window other than the name being edited) shows
    // up within the time, however briefly: a loaded machine may take its while.
    const auto menuOpensWithin = [&name] (double milliseconds)
    {
        // While its text is being edited the name label is itself modal, so it is left out;
        // otherwise the rename would be taken for a menu.
        auto& modal = *juce::ModalComponentManager::getInstance();
        const double end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            for (int i = 0; i < modal.getNumModalComponents(); ++i)
                if (modal.getModalComponent (i) != &name)
                    return true;
            runMessageLoopFor (5);
        }
        return false;
    };

    const auto t0 = juce::Time::currentTimeMillis();
    click (t0);
    runMessageLoopFor (20);
    // Stamped 120 ms after the first click, close enough to count as a double-click, however long
    // the loop in between really took.
    click (t0 + 120);
    // Proving that nothing opens takes the full 700 ms, long enough for a menu delayed by the
    // first click to appear.
    EXPECT_FALSE (menuOpensWithin (700)) << "the double-click opens no menu";
    EXPECT_TRUE (name.isBeingEdited()) << "it starts the rename";
    // Passing true discards the edited text, so the preset keeps its name, and the label has left
    // its editing state before the single click is tried.
    name.hideEditor (true);
    settle();

    click (juce::Time::currentTimeMillis() + 500); // well beyond the double-click time
    // Up to three seconds for a slow machine, but the wait ends as soon as a menu is seen.
    EXPECT_TRUE (menuOpensWithin (3000)) << "a single click opens the preset menu";
    EXPECT_FALSE (name.isBeingEdited());
    juce::PopupMenu::dismissAllActiveMenus();
    settle();
}

// Runs each test of the fixture at both scales. The generator supplies the last part of the test
// name, At100 or At200, instead of a bare index, and the pictures of failed tests carry it too.
INSTANTIATE_TEST_SUITE_P (Scales, EditorOnDisplay, ::testing::Values (100, 200),
                          [] (const ::testing::TestParamInfo<int>& testCase)
                          {
                              return "At" + std::to_string (testCase.param);
                          });
} // namespace
