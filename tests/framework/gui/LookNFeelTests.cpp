/*
 * Checks the look-and-feel in two ways: by asking it for values such as typefaces, fonts, tooltip
 * layouts and menu sizes, and by drawing into images and reading single pixels. Tests on the bare
 * fixture call the look-and-feel member directly, so they need no editor and set the colours they
 * rely on themselves. Tests on the widget fixture build a processor and then an editor, add a
 * widget to it and take a snapshot, because the expected colours come from that editor's scheme.
 * Off-screen images start transparent, so an alpha of 0 at a pixel means that nothing was drawn
 * there.
 */
#include "GuiTestSupport.h"

#include "framework/gui/ColourIds.h"
#include "framework/gui/FontOptions.h"
#include "framework/gui/LookNFeel.h"

namespace
{
using hvk::FontOptions;
using hvk::LookNFeel;

class LookNFeelTest : public hvktest::GuiTest
{
protected:
    LookNFeel lf;
};

TEST_F (LookNFeelTest, EmbeddedFacesServeUnnamedFontsAndTheFamilyName)
{
    // Both faces must exist before the comparisons below: with two null pointers, the equality
    // checks could pass without any face being found.
    ASSERT_NE (lf.bookTypeface, nullptr);
    ASSERT_NE (lf.boldTypeface, nullptr);

    EXPECT_EQ (lf.getTypefaceForFont (FontOptions ("Bold", 13.0f).toFont()), lf.boldTypeface);
    EXPECT_EQ (lf.getTypefaceForFont (FontOptions ("Regular", 13.0f).toFont()), lf.bookTypeface);
    // Semibold contains the letters of bold but still gets the book face, while Bold Italic gets
    // the bold one. Matching on a plain substring would break the first of these, and matching on
    // the exact style would break the second.
    EXPECT_EQ (lf.getTypefaceForFont (FontOptions ("Semibold", 13.0f).toFont()), lf.bookTypeface);
    EXPECT_EQ (lf.getTypefaceForFont (FontOptions ("Bold Italic", 13.0f).toFont()), lf.boldTypeface);
    EXPECT_EQ (lf.getTypefaceForFont (hvk::makeDefaultFont()), lf.bookTypeface);
    EXPECT_EQ (lf.getTypefaceForFont (hvk::makeSmallFont()), lf.bookTypeface);
    EXPECT_EQ (hvk::makeSmallFont().getHeight(), 13.0f);

    // A name that only begins with the family goes to the system lookup.
    const auto other = lf.getTypefaceForFont (FontOptions ("Kalemo Bold", "Regular", 13.0f).toFont());
    // Typefaces are compared by pointer, so this only rules out the two embedded faces. Which
    // system face comes back depends on the machine and is left open.
    EXPECT_NE (other, lf.boldTypeface);
    EXPECT_NE (other, lf.bookTypeface);
}

TEST_F (LookNFeelTest, LigaturesReplaceOnlyPairs)
{
    // U+FB01 and U+FB02 are the single-character fi and fl ligatures. They are built from their
    // code points, which keeps the source independent of the file's encoding.
    const juce::String fi = juce::String::charToString ((juce::juce_wchar) 0xfb01);
    const juce::String fl = juce::String::charToString ((juce::juce_wchar) 0xfb02);
    // In affine the first f stays and the second joins the i, giving af, the ligature, then ne. A
    // scan that consumed ff as a unit would miss the pair.
    EXPECT_EQ (LookNFeel::withLigatures ("affine flat"), "af" + fi + "ne " + fl + "at");
    // Matching is case-sensitive: capitals and the mixed pair Fi pass through unchanged.
    EXPECT_EQ (LookNFeel::withLigatures ("FIFL Fi"), "FIFL Fi");
    // Three letters become two characters, f and the fl ligature. The separate Unicode ligature
    // for ffl is not used.
    EXPECT_EQ (LookNFeel::withLigatures ("ffl"), "f" + fl);
}

TEST_F (LookNFeelTest, BoldLabelsUnder22PixelsGetExtraKerning)
{
    juce::Label label;
    // 17 lies below the limit and gets 0.03. 22 is the limit itself and gets nothing, so the
    // comparison has to be a strict less-than.
    label.setFont (FontOptions ("Bold", 17.0f).toFont());
    EXPECT_FLOAT_EQ (lf.getLabelFont (label).getExtraKerningFactor(), 0.03f);
    label.setFont (FontOptions ("Bold", 22.0f).toFont());
    EXPECT_FLOAT_EQ (lf.getLabelFont (label).getExtraKerningFactor(), 0.0f);
    label.setFont (FontOptions ("Regular", 12.0f).toFont());
    EXPECT_FLOAT_EQ (lf.getLabelFont (label).getExtraKerningFactor(), 0.0f);
    // Kerning that the font already carries wins: the result stays 0.1, neither replaced by 0.03
    // nor raised to 0.13.
    label.setFont (FontOptions ("Bold", 12.0f).withKerningFactor (0.1f).toFont());
    EXPECT_FLOAT_EQ (lf.getLabelFont (label).getExtraKerningFactor(), 0.1f);
}

TEST_F (LookNFeelTest, TooltipMarkupSwitchesBoldRuns)
{
    const auto layout = hvk::layoutTooltipText ("plain **bold** plain", juce::Colours::black);
    // The fatal checks on the line and run counts guard the indexing that follows.
    ASSERT_EQ (layout.getNumLines(), 1);
    const auto& line = layout.getLine (0);
    // The two markers split the text into three runs: plain, bold, plain. Each ** flips the weight
    // for the text after it.
    ASSERT_EQ (line.runs.size(), 3);
    EXPECT_FALSE (line.runs[0]->font.getTypefaceStyle().containsWholeWordIgnoreCase ("Bold"));
    EXPECT_TRUE (line.runs[1]->font.getTypefaceStyle().containsWholeWordIgnoreCase ("Bold"));
    EXPECT_FALSE (line.runs[2]->font.getTypefaceStyle().containsWholeWordIgnoreCase ("Bold"));

    // A lone marker leaves no text to lay out, so there is not even an empty line.
    EXPECT_EQ (hvk::layoutTooltipText ("**", juce::Colours::black).getNumLines(), 0);

    // 80 repeats of five characters make 400 characters, far too wide for one line, so the text
    // must wrap within the 250 pixel limit.
    const auto longText = hvk::layoutTooltipText (juce::String::repeatedString ("word ", 80), juce::Colours::black);
    EXPECT_GT (longText.getNumLines(), 1);
    EXPECT_LE (longText.getWidth(), 250.0f);
}

TEST_F (LookNFeelTest, TooltipOpensAwayFromTheParentCentreAndStaysInside)
{
    // The tip opens on the side of the pointer towards the parent's centre,
    // clear of the pointer but near it, and inside the parent.
    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    // The parent's centre is (500, 400), so these four points cover its quadrants: upper right,
    // lower left, upper left and lower right. Each combination of the two flags below is met once.
    for (const auto& pointer : { juce::Point<int> (700, 100), juce::Point<int> (100, 700), juce::Point<int> (300, 200),
                                 juce::Point<int> (900, 600) })
    {
        const auto tip = lf.getTooltipBounds ("tip", pointer, parent);
        const bool rightHalf = pointer.x > parent.getCentreX(), lowerHalf = pointer.y > parent.getCentreY();
        EXPECT_TRUE (parent.contains (tip));
        EXPECT_FALSE (tip.contains (pointer)) << "the tip leaves the pointer free";
        if (rightHalf)
            EXPECT_LT (tip.getRight(), pointer.x) << pointer.toString();
        else
            EXPECT_GT (tip.getX(), pointer.x) << pointer.toString();
        if (lowerHalf)
            EXPECT_LT (tip.getBottom(), pointer.y) << pointer.toString();
        else
            EXPECT_GT (tip.getY(), pointer.y) << pointer.toString();
        // The gap is measured from the pointer to the nearer edge of the tip. The checks above
        // make it positive, and the limits below keep the tip from drifting away to a far corner.
        const int gapX = rightHalf ? pointer.x - tip.getRight() : tip.getX() - pointer.x;
        const int gapY = lowerHalf ? pointer.y - tip.getBottom() : tip.getY() - pointer.y;
        EXPECT_LE (gapX, 32) << "near the pointer";
        EXPECT_LE (gapY, 16) << "near the pointer";
    }

    // x = 499 is just left of the centre and y = 795 is five pixels above the bottom edge. A wider
    // tip in this spot must still fit inside the parent.
    const auto edge = lf.getTooltipBounds ("a longer tip text", { 499, 795 }, parent);
    EXPECT_TRUE (parent.contains (edge));
}

TEST_F (LookNFeelTest, IdealMenuItemSizes)
{
    int w = 0, h = 0;
    // A separator has fixed sizes when no standard height is given (0). With a standard height it
    // takes half of it, so 24 gives 12.
    lf.getIdealPopupMenuItemSize ("", true, 0, w, h);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 10);
    lf.getIdealPopupMenuItemSize ("", true, 24, w, h);
    EXPECT_EQ (h, 12);

    // Without a standard height the row is 1.3 times a 15 pixel font. The test repeats the same
    // expression, so both sides round alike.
    lf.getIdealPopupMenuItemSize ("Preset", false, 0, w, h);
    EXPECT_EQ (h, juce::roundToInt (15.0f * 1.3f));
    int w20 = 0;
    lf.getIdealPopupMenuItemSize ("Preset", false, 20, w20, h);
    EXPECT_EQ (h, 20);
    // The width is the text plus twice the row height. Taking 2 x 20 = 40 from one width and twice
    // the font-based height from the other leaves the same text width, whatever the font measures.
    EXPECT_EQ (w20 - 40, w - 2 * juce::roundToInt (15.0f * 1.3f));

    // A standard height of -1 selects a row based on 13 pixels: 13 x 1.3 = 16.9, rounded to 17. It
    // must not be treated like 0, which gives the 15 pixel row.
    lf.getIdealPopupMenuItemSize ("header", false, -1, w, h);
    EXPECT_EQ (h, juce::roundToInt (13.0f * 1.3f));
}

TEST_F (LookNFeelTest, ExplicitColourTestLooksAtTheComponentOnly)
{
    juce::Component parent, child;
    // The child is attached so that a lookup which climbs to the parent would find red and fail
    // the last check.
    parent.addChildComponent (child);
    parent.setColour (juce::TextButton::buttonOnColourId, juce::Colours::red);
    EXPECT_TRUE (LookNFeel::hasExplicitColour (parent, juce::TextButton::buttonOnColourId));
    EXPECT_FALSE (LookNFeel::hasExplicitColour (child, juce::TextButton::buttonOnColourId));
}

// Draws a few widgets off-screen through the look-and-feel and checks pixels.
class WidgetDrawingTest : public hvktest::GuiTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, then the processor, then the editor, which is built on a
        // reference to the processor.
        GuiTest::SetUp();
        processor = std::make_unique<hvktest::TestProcessor>();
        editor = std::make_unique<hvktest::TestEditor> (*processor);
    }

    void TearDown() override
    {
        // Reverse order of SetUp: the editor goes while its processor still exists, and the base
        // fixture is torn down last.
        editor.reset();
        processor.reset();
        GuiTest::TearDown();
    }

    // The default-constructed colour handed over as the fallback is fully transparent.
    juce::Colour scheme (const juce::Identifier& cid) { return editor->colourScheme->getColour (cid, {}); }

    std::unique_ptr<hvktest::TestProcessor> processor;
    std::unique_ptr<hvktest::TestEditor> editor;
};

TEST_F (WidgetDrawingTest, ToggledButtonsFillWithTheSelectionColourUnlessDisabledOrExplicit)
{
    juce::TextButton button ("b");
    // The button has to sit inside the editor, since the expected colours are read from that
    // editor's scheme.
    editor->addAndMakeVisible (button);
    button.setBounds (0, 0, 60, 20);
    button.setToggleState (true, juce::dontSendNotification);
    // The point is centred across the 60 x 20 button but close to its top, to hit the fill and not
    // the caption.
    EXPECT_EQ (button.createComponentSnapshot (button.getLocalBounds()).getPixelAt (30, 3), scheme (hvk::colourid::selectionmain));

    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::blue);
    EXPECT_EQ (button.createComponentSnapshot (button.getLocalBounds()).getPixelAt (30, 3), juce::Colours::blue);

    // The explicit blue is still set here, so this also shows that the disabled colour outranks
    // it.
    button.setEnabled (false);
    EXPECT_EQ (button.createComponentSnapshot (button.getLocalBounds()).getPixelAt (30, 3), scheme (hvk::colourid::selectiondisabled));
}

TEST_F (WidgetDrawingTest, EditorSnapshotDrawsTextInTheEmbeddedFace)
{
    juce::Label label ("l", "Tarvex fine");
    label.setColour (juce::Label::textColourId, juce::Colours::black);
    label.setFont (hvk::makeDefaultFont());
    editor->addAndMakeVisible (label);
    label.setBounds (10, 10, 200, 30);

    // The label sets no background, so opaque pixels in the snapshot come from its text.
    const juce::Image image = label.createComponentSnapshot (label.getLocalBounds());
    int dark = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 1; x < image.getWidth() - 1; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 128)
                ++dark;

    // The count only proves that a fair amount of text was drawn. It does not compare glyph
    // shapes, so small rendering differences do not matter.
    EXPECT_GT (dark, 100) << "no text was drawn";
}
} // namespace

namespace
{
// Draws into a fresh transparent image with the look-and-feel.
template <typename Draw>
juce::Image drawn (int w, int h, Draw&& draw)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

TEST_F (LookNFeelTest, MenuItemHighlightOnlyWhenActive)
{
    lf.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colours::blue);
    lf.setColour (juce::PopupMenu::textColourId, juce::Colours::black);
    const juce::Rectangle<int> area (0, 0, 300, 20);

    const auto active = drawn (300, 20, [&] (juce::Graphics& g)
                               {
                                   // The five flags are separator, active, highlighted, ticked and
                                   // sub-menu. The three drawings differ in the first three of
                                   // them.
                                   lf.drawPopupMenuItem (g, area, false, true, true, false, false, "Item", {}, nullptr, nullptr);
                               });
    // The middle of the 300 pixel row lies beyond the short text, so only the highlight can colour
    // it.
    EXPECT_EQ (active.getPixelAt (150, 10), juce::Colours::blue);

    const auto inactive = drawn (300, 20, [&] (juce::Graphics& g)
                                 {
                                     lf.drawPopupMenuItem (g, area, false, false, true, false, false, "Item", {}, nullptr, nullptr);
                                 });
    // The item is highlighted here as well, but being inactive it leaves the row unpainted.
    EXPECT_EQ (inactive.getPixelAt (150, 10).getAlpha(), 0);

    const auto separator = drawn (300, 20, [&] (juce::Graphics& g)
                                  {
                                      lf.drawPopupMenuItem (g, area, true, true, false, false, false, {}, {}, nullptr, nullptr);
                                  });
    // The separator is a thin line at half height that stops short of the row's ends: x = 5 is
    // empty, and so is y = 3 above the line.
    EXPECT_EQ (separator.getPixelAt (5, 10).getAlpha(), 0);
    EXPECT_GT (separator.getPixelAt (150, 10).getAlpha(), 0);
    EXPECT_EQ (separator.getPixelAt (150, 3).getAlpha(), 0);
}

TEST_F (LookNFeelTest, MenuBackgroundInsideTheWindowHasRoundedCorners)
{
    lf.setColour (juce::PopupMenu::backgroundColourId, juce::Colours::white);
    juce::Component parent;
    const auto inside = drawn (100, 50, [&] (juce::Graphics& g)
                               {
                                   lf.drawPopupMenuBackgroundWithOptions (g, 100, 50, juce::PopupMenu::Options().withParentComponent (&parent));
                               });
    const auto desktop = drawn (100, 50, [&] (juce::Graphics& g)
                                {
                                    lf.drawPopupMenuBackgroundWithOptions (g, 100, 50, {});
                                });
    // Only the menu that has a parent component leaves its corner transparent. The other one fills
    // its whole rectangle, and both are white in the middle.
    EXPECT_EQ (inside.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (desktop.getPixelAt (0, 0), juce::Colours::white);
    EXPECT_EQ (inside.getPixelAt (50, 25), juce::Colours::white);
}

TEST_F (LookNFeelTest, ScrollbarThumbIsInsetByAQuarterOfItsThickness)
{
    juce::ScrollBar bar (true);
    bar.setColour (juce::ScrollBar::thumbColourId, juce::Colours::red);
    const auto image = drawn (16, 100, [&] (juce::Graphics& g)
                              {
                                  // With a thickness of 16 the inset is 16 / 4 = 4 on each side,
                                  // so the thumb covers x from 4 up to 12. It starts at 10 and is
                                  // 50 long, so y = 40 is inside it and y = 5 is not.
                                  lf.drawScrollbar (g, bar, 0, 0, 16, 100, true, 10, 50, false, false);
                              });
    EXPECT_EQ (image.getPixelAt (8, 40), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (2, 40).getAlpha(), 0);  // left of the 8-pixel thumb
    EXPECT_EQ (image.getPixelAt (13, 40).getAlpha(), 0); // right of it
    EXPECT_EQ (image.getPixelAt (8, 5).getAlpha(), 0);   // before the thumb
}
} // namespace
