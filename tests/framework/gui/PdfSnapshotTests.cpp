/*
 * Renders an editor, or a plain rectangle through the graphics context, to a PDF in a temporary
 * folder and checks the written text for page size, drawing operators and file naming. Searching
 * the file as text works because the drawing operators are written uncompressed. Each test gets
 * its own folder, which is deleted afterwards, so numbered siblings cannot come from an earlier
 * test.
 */
#include "GuiTestSupport.h"

#include "framework/gui/PdfContext.h"

namespace
{
class PdfSnapshotTest : public hvktest::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // This only picks an unused name; the directory is created by the next step.
        folder = juce::File::createTempFile ("pdf");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        processor = std::make_unique<hvktest::TestProcessor>();
        editor = std::make_unique<hvktest::TestEditor> (*processor);
        editor->setSize (723, 420);
        label.setText ("Tarvex", juce::dontSendNotification);
        editor->addAndMakeVisible (label);
        label.setBounds (10, 10, 200, 30);
    }

    void TearDown() override
    {
        // The label is a member and outlives the editor, which drops it from its children when
        // destroyed.
        editor.reset();
        processor.reset();
        folder.deleteRecursively();
        GuiTest::TearDown();
    }

    juce::File folder;
    std::unique_ptr<hvktest::TestProcessor> processor;
    std::unique_ptr<hvktest::TestEditor> editor;
    juce::Label label;
};

TEST_F (PdfSnapshotTest, WritesOnePageOfTheEditorsSize)
{
    const juce::File target = folder.getChildFile ("Tarvex.pdf");
    ASSERT_EQ (editor->renderToPdf (*editor, target), target);
    const juce::String text = target.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("%PDF-1.4"));
    EXPECT_TRUE (text.contains ("/MediaBox [0 0 723 420]"));
    EXPECT_TRUE (text.contains ("/Count 1"));
    EXPECT_TRUE (text.trimEnd().endsWith ("%%EOF"));
    // Text is drawn as filled glyph outlines.
    EXPECT_GT (text.length(), 2000);
    // The c operator draws a cubic curve, which glyph outlines need.
    EXPECT_TRUE (text.contains (" c\n"));
}

TEST_F (PdfSnapshotTest, ExistingFilesGetNumberedSiblings)
{
    const juce::File target = folder.getChildFile ("Tarvex.pdf");
    ASSERT_TRUE (target.replaceWithText ("old"));
    // The returned file is the one really written. The second call finds (2) taken and moves on to
    // (3), while the first file keeps its content.
    EXPECT_EQ (editor->renderToPdf (*editor, target), folder.getChildFile ("Tarvex(2).pdf"));
    EXPECT_EQ (editor->renderToPdf (*editor, target), folder.getChildFile ("Tarvex(3).pdf"));
    EXPECT_EQ (target.loadFileAsString(), "old");
}

TEST_F (PdfSnapshotTest, TopOfTheEditorIsTheTopOfThePage)
{
    // A filled rectangle at the editor's top left lands at the page's top left.
    const juce::File target = folder.getChildFile ("rect.pdf");
    hvk::PdfContext context (target, 100, 50);
    {
        juce::Graphics g (context);
        g.setColour (juce::Colours::red);
        g.fillRect (0, 0, 10, 5);
    }
    ASSERT_TRUE (context.finish());
    const juce::String text = target.loadFileAsString();
    // PDF counts y from the bottom of the page, so the top 5 of 50 units lie between 45 and 50.
    EXPECT_TRUE (text.contains ("1 0 0 rg\n0 45 m\n0 50 l\n10 50 l\n10 45 l\nh\nf")) << text;
}

TEST_F (PdfSnapshotTest, UnwritableFolderWritesNothing)
{
    const juce::File target = folder.getChildFile ("missing/sub/Tarvex.pdf");
    // An empty file object reports the failure, and the missing folders are not created.
    EXPECT_EQ (editor->renderToPdf (*editor, target), juce::File());
    EXPECT_FALSE (target.exists());
}
} // namespace
