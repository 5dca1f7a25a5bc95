/*
 * Checks the text question shown as a sheet inside a window: how it is answered, by which keys,
 * and what happens when its window goes away. The fixture opens a sheet and collects each answer
 * as a code with a text, 0 for OK and 1 for cancel. Messages are pumped before the answers are
 * read and before the sheet is expected to be gone.
 */
#include "GuiTestSupport.h"

#include "framework/gui/InputBoxSheet.h"

namespace
{
class InputBoxSheetTest : public hvktest::GuiTest
{
protected:
    hvk::InputBoxSheet* open (juce::Component& window, const std::string& def)
    {
        EXPECT_TRUE (hvk::showInputBoxSheet ("Add preset to menu.", "Edit the name.", def, &window, [this] (int code, std::string text)
                                             {
                                                 results.emplace_back (code, text);
                                             }));
        // The new sheet is the window's last child. The check above is a non-fatal one because
        // GoogleTest's fatal checks need a function returning void, so callers test the pointer.
        return dynamic_cast<hvk::InputBoxSheet*> (window.getChildComponent (window.getNumChildComponents() - 1));
    }

    std::vector<std::pair<int, std::string>> results;
};

TEST_F (InputBoxSheetTest, OkDeliversTheTextAndCancelNothing)
{
    juce::Component window;
    window.setSize (578, 336);

    auto* sheet = open (window, "Init");
    ASSERT_NE (sheet, nullptr);
    EXPECT_EQ (sheet->textEditor().getText(), "Init");
    sheet->textEditor().setText ("Hall/Large");
    sheet->okPressed();
    hvktest::pumpMessages();
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0], std::make_pair (0, std::string ("Hall/Large")));
    EXPECT_EQ (window.getNumChildComponents(), 0) << "the sheet deletes itself";

    sheet = open (window, "Init");
    sheet->textEditor().setText ("");
    sheet->okPressed();
    hvktest::pumpMessages();
    // An empty text is a valid OK answer and differs from cancel by its code alone.
    EXPECT_EQ (results.back(), std::make_pair (0, std::string()));

    sheet = open (window, "Init");
    sheet->textEditor().setText ("typed");
    sheet->cancelPressed();
    // The sheet still exists here because messages have not been pumped since the cancel.
    sheet->okPressed(); // a second answer is ignored
    hvktest::pumpMessages();
    ASSERT_EQ (results.size(), 3u);
    EXPECT_EQ (results.back(), std::make_pair (1, std::string()));
}

TEST_F (InputBoxSheetTest, ReturnPressesOkAndEscapeIsNotCancel)
{
    juce::Component window;
    window.setSize (578, 336);
    auto* sheet = open (window, "A");
    EXPECT_TRUE (sheet->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    hvktest::pumpMessages();
    sheet = open (window, "B");
    EXPECT_FALSE (sheet->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    hvktest::pumpMessages();
    // Still one result, so Escape has left the second sheet open and it can be cancelled below.
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0], std::make_pair (0, std::string ("A")));
    sheet->cancelPressed();
    hvktest::pumpMessages();
    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ (results[1].first, 1);
}

TEST_F (InputBoxSheetTest, NoWindowNoSheetAndAClosedWindowDropsTheQuestion)
{
    EXPECT_FALSE (hvk::showInputBoxSheet ("t", "p", "d", nullptr, [] (int, std::string) {}));

    auto window = std::make_unique<juce::Component>();
    window->setSize (578, 336);
    open (*window, "x");
    // Destroys the window while the question is open, and pumping must then deliver no answer.
    window.reset();
    hvktest::pumpMessages();
    EXPECT_TRUE (results.empty());
}
} // namespace
