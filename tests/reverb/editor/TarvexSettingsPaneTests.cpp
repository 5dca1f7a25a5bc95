/*
 * Checks the settings page against the global parameters in both directions: stored values must
 * appear in its boxes and switches, and what the user enters must be stored within limits. The
 * page catches up through the message loop, so writes are followed by pumpMessages before the
 * controls are read. The remaining tests cover the scheme list, the buttons that open things
 * outside the plugin, and the layout.
 */
#include "EditorTestSupport.h"

#include "framework/core/PluginProcessor.h"
#include "tests/support/LayoutRelations.h"

namespace
{
using editortest::EditorTest;
using editortest::pumpMessages;
namespace id = hvk::id;

// U+2009, the thin space that stands between the number and the percent sign in the scale box.
const juce::String thin = juce::String::charToString ((juce::juce_wchar) 0x2009);

class SettingsPaneTest : public EditorTest
{
protected:
    // Looks the page up on every call, because a change of colour scheme replaces the editor and a
    // reference kept from before would dangle.
    hvk::TarvexSettingsPane& pane() { return *gui().settingsPane; }
    // Returns a ValueTree by value, which still refers to the processor's own data, so setting a
    // property on the result changes the real settings.
    juce::ValueTree globals() { return processor->globalParams; }

    // Types a text into a box as the user would, and lets the box report it.
    void type (juce::ComboBox& box, const juce::String& text)
    {
        // The box reports the change through the message loop, so the stored value is ready only
        // after the pump.
        box.setText (text, juce::sendNotificationAsync);
        pumpMessages();
    }
};

TEST_F (SettingsPaneTest, ScaleBoxShowsTheStoredScale)
{
    auto& box = *pane().scaleBox;
    globals().setProperty (id::guiscale, 125.0, nullptr);
    pumpMessages();
    // 125 is one of the listed scales and selects its item. A value outside the list, such as
    // 133.7 below, leaves the id at 0 and appears as text alone.
    EXPECT_EQ (box.getSelectedId(), 4);
    EXPECT_EQ (box.getText(), "125" + thin + "%");

    globals().setProperty (id::guiscale, 133.7, nullptr);
    pumpMessages();
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getText(), "133" + thin + "%");
    // The fraction is cut off and not rounded: 133.7 becomes 133, where rounding would give 134.
    EXPECT_EQ ((double) globals().getProperty (id::guiscale), 133.0) << "the shown value is written back whole";
}

TEST_F (SettingsPaneTest, TypedNumbersAreClampedIntoTheirLimits)
{
    struct Case
    {
        bool scale;
        const char* text;
        double stored;
    };
    // Scale is held to 25 to 500 and rate to 1 to 250. Text without a number, such as abc, ends at
    // the lower limit of 25.
    const Case cases[] = { { true, "1000", 500.0 }, { true, "abc", 25.0 }, { true, "150", 150.0 }, { false, "0", 1.0 }, { false, "300", 250.0 }, { false, "60", 60.0 } };

    for (const auto& c : cases)
    {
        type (c.scale ? *pane().scaleBox : *pane().rateBox, c.text);
        EXPECT_EQ ((double) globals().getProperty (c.scale ? id::guiscale : id::guirate), c.stored) << c.text;
    }
    // The last scale typed was a bare 150. The box rewrites it with the thin space and percent
    // sign, and the rate rows after it leave it alone.
    EXPECT_EQ (pane().scaleBox->getText(), "150" + thin + "%");
}

TEST_F (SettingsPaneTest, RateBoxSelectsTheStoredRate)
{
    globals().setProperty (id::guirate, 30.0, nullptr);
    pumpMessages();
    EXPECT_EQ (pane().rateBox->getSelectedId(), 2);
}

TEST_F (SettingsPaneTest, SwitchesFollowTheTreeAndWriteThroughTheUndoManager)
{
    auto& toggle = *pane().tooltipsToggle;
    // Set without the undo manager, so the toggle's own write is the step that the undo below
    // reverts.
    globals().setProperty (id::tooltips, false, nullptr);
    pumpMessages();
    EXPECT_FALSE (toggle.getToggleState());

    undo()->beginNewTransaction();
    toggle.setToggleState (true, juce::sendNotificationSync);
    pumpMessages();
    EXPECT_TRUE ((bool) globals().getProperty (id::tooltips));

    undo()->beginNewTransaction();
    undo()->undo();
    pumpMessages();
    EXPECT_FALSE ((bool) globals().getProperty (id::tooltips));
    EXPECT_FALSE (toggle.getToggleState());
}

TEST_F (SettingsPaneTest, SchemeBoxListsTheSchemeFilesOnShowing)
{
    const auto folder = processor->getDataSubFolder ("ColorSchemes");
    folder.createDirectory();
    // Created out of alphabetical order, so the expected alpha, mid, zeta shows that the list is
    // sorted.
    for (const char* name : { "zeta", "alpha", "mid" })
        folder.getChildFile (juce::String (name) + ".xml").replaceWithText ("<colorscheme/>");
    globals().setProperty (id::guicolorscheme, "mid", nullptr);
    pumpMessages(); // the editor rebuilds for the new scheme

    // The list is read from the folder when the page is shown, so the files have to exist before
    // this call.
    gui().showGlobalSettings();
    pumpMessages();
    auto& box = *pane().schemeBox;
    ASSERT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getItemText (0), "alpha");
    // Item ids start at 1, as JUCE keeps 0 for no selection, so the item at index 2 has id 3.
    EXPECT_EQ (box.getItemId (2), 3);
    EXPECT_EQ (box.getItemText (2), "zeta");
    EXPECT_EQ (box.getText(), "mid");
    // Removes the folder so that later tests do not find these schemes.
    folder.deleteRecursively();
}

TEST_F (SettingsPaneTest, UpdateCheckCarriesTheVersionAndTheManualReportsWhenMissing)
{
    std::vector<juce::URL> opened;
    // The three callbacks record what would otherwise open a browser, a message box or a document.
    // They hold references to locals, so the buttons may be pressed only while this test body
    // runs.
    pane().openUrl = [&opened] (const juce::URL& url)
    {
        opened.push_back (url);
    };
    juce::String warning;
    pane().showWarning = [&warning] (const juce::String& title, const juce::String&)
    {
        warning = title;
    };
    std::vector<juce::File> files;
    pane().openFile = [&files] (const juce::File& f)
    {
        files.push_back (f);
    };

    pane().buttonClicked (pane().updateButton.get());
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_TRUE (opened[0].toString (false).endsWith ("/tarvex/updatecheck.php"));
    EXPECT_TRUE (opened[0].isProbablyAWebsiteURL (opened[0].toString (true)) || opened[0].toString (false).startsWith ("https://"));
    // The version is the only parameter sent with the address.
    EXPECT_EQ (opened[0].getParameterNames(), juce::StringArray ("v"));
    EXPECT_EQ (opened[0].getParameterValues(), juce::StringArray ("1.2.6"));

    const auto manual = processor->getDataFolder().getChildFile ("Tarvex Manual.pdf");
    manual.deleteFile();
    pane().buttonClicked (pane().manualButton.get());
    EXPECT_EQ (warning, "Manual pdf file not found.");
    EXPECT_TRUE (files.empty());

    // Cleared so that a warning from the second press could not be mistaken for the first one. The
    // file now exists, and that alone decides between opening and warning.
    warning = {};
    manual.replaceWithText ("%PDF-1.4");
    pane().buttonClicked (pane().manualButton.get());
    EXPECT_TRUE (warning.isEmpty());
    ASSERT_EQ (files.size(), 1u);
    EXPECT_EQ (files[0], manual);
    manual.deleteFile();
}

// The page's own size, which fits the editor's height with a margin, and its
// controls inside it, none over another (where each sits, with the page in
// the editor at every scale: EditorLayoutTests).
TEST_F (SettingsPaneTest, LaysOutAtItsOwnSize)
{
    auto& p = pane();
    EXPECT_EQ (p.getWidth(), 240);
    EXPECT_EQ (p.getHeight(), 316);
    EXPECT_FALSE (p.isOpaque());
    std::vector<juce::Component*> controls;
    // Hidden children and those that are no click target are left out, so they may lie under or
    // over others.
    for (auto* c : p.getChildren())
        if (c->isVisible() && hvk::test::isClickTarget (*c))
            controls.push_back (c);
    // Both checks return a list of descriptions, empty when all is well, so a failure prints every
    // overlap and overhang at once.
    auto problems = hvk::test::overlapsAmong (p, controls);
    problems.addArray (hvk::test::outside (p, controls, p.getLocalBounds(), "the page"));
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");
    EXPECT_EQ (p.paneTitle->getText(), "Halvren Tarvex 1.2.6");
}
} // namespace
