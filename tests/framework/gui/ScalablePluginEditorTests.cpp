/*
 * Checks how ScalablePluginEditor turns a percentage setting into a window size and how it scales
 * the editor it wraps. Settings are written as processor properties, the window is opened around a
 * TestEditor, and sizes or transforms are read back. The inner editor has a base size of 578 x
 * 336, so the expected sizes are that base times the scale. Settings meant to apply at opening are
 * written before open(), while later global changes must reach the open window at once.
 */
#include "GuiTestSupport.h"

#include "framework/gui/ScalablePluginEditor.h"

namespace
{
using hvk::ScalablePluginEditor;
using hvktest::TestEditor;
using hvktest::TestProcessor;
namespace id = hvk::id;

class ScalableEditorTest : public hvktest::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        processor = std::make_unique<TestProcessor>();
    }

    void TearDown() override
    {
        // The window goes first because its inner editor was built on a reference to the
        // processor.
        window.reset();
        processor.reset();
        GuiTest::TearDown();
    }

    // The window takes ownership of the inner editor; innerEditor only observes it and is valid as
    // long as the window holds that editor.
    void open (bool perInstance = false)
    {
        auto inner = std::make_unique<TestEditor> (*processor);
        innerEditor = inner.get();
        window = std::make_unique<ScalablePluginEditor> (processor.get(), std::move (inner), perInstance);
    }

    std::unique_ptr<TestProcessor> processor;
    std::unique_ptr<ScalablePluginEditor> window;
    TestEditor* innerEditor = nullptr;
};

TEST_F (ScalableEditorTest, WindowSizeFollowsTheGlobalScale)
{
    struct Case
    {
        juce::var percent;
        int w, h;
    };
    // 25 and 800 % are the accepted limits; 24, 801, 0, a negative number and text without a
    // number fall back to 100 %. Numeric text counts as its number. Half pixels round up: 578 x
    // 1.25 = 722.5 gives 723, and 578 x 0.25 = 144.5 gives 145.
    const Case cases[] = { { 125, 723, 420 }, { 100, 578, 336 }, { 50, 289, 168 }, { 200, 1156, 672 }, { 0, 578, 336 }, { 24, 578, 336 }, { 25, 145, 84 }, { 800, 4624, 2688 }, { 801, 578, 336 }, { -50, 578, 336 }, { "big", 578, 336 }, { "200.0", 1156, 672 }, { "150", 867, 504 } };
    open();
    EXPECT_EQ (window->getWidth(), 723); // the default 125 %

    for (const auto& c : cases)
    {
        processor->globalParams.setProperty (id::guiscale, c.percent, nullptr);
        EXPECT_EQ (window->getWidth(), c.w) << c.percent.toString();
        EXPECT_EQ (window->getHeight(), c.h) << c.percent.toString();
    }

    // The inner editor keeps its base size and is scaled by a transform.
    EXPECT_EQ (innerEditor->getWidth(), 578);
    EXPECT_EQ (innerEditor->getHeight(), 336);
}

// The settings file holds every value as text: a relaunch at 200 % must open at 200 %.
TEST_F (ScalableEditorTest, OpensAtTheScaleTheSettingsFileHolds)
{
    // The processor from SetUp is dropped before the file is written, so the one built afterwards
    // starts with the file's values.
    processor.reset();
    const juce::File settings = hvk::getGlobalSettingsFilePath();
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                           "  <VALUE name=\"guiscale\" val=\"200.0\"/>\n  <VALUE name=\"guirate\" val=\"60.0\"/>\n"
                                           "</PROPERTIES>\n"));
    processor = std::make_unique<TestProcessor>();
    open();
    EXPECT_EQ (window->getWidth(), 1156);
    EXPECT_EQ (window->getHeight(), 672);
    // 1000 ms / 60 = 16.67, expected as the whole number 16.
    EXPECT_EQ (innerEditor->getTimerInterval(), 16);
}

TEST_F (ScalableEditorTest, InnerEditorGetsTheLargerOfTheTwoRatios)
{
    processor->globalParams.setProperty (id::guiscale, 100, nullptr);
    open();
    window->setSize (700, 336);
    const auto t = innerEditor->getTransform();
    // The width asks for 700 / 578 = 1.211 and the height for 336 / 336 = 1; the larger one is
    // expected on both axes, which keeps the proportions.
    EXPECT_FLOAT_EQ (t.mat00, 700.0f / 578.0f);
    EXPECT_FLOAT_EQ (t.mat11, 700.0f / 578.0f);

    processor->globalParams.setProperty (id::guiscale, 200, nullptr);
    EXPECT_FLOAT_EQ (innerEditor->getTransform().mat00, 2.0f);
}

TEST_F (ScalableEditorTest, PerInstanceScaleAndTheOneShotTimer)
{
    processor->params.setProperty (id::guiscaleinst, 50, nullptr);
    open (true);
    // The default global 125 % would give 723, so 289 shows that the instance's own 50 % is used.
    EXPECT_EQ (window->getWidth(), 289);
    EXPECT_TRUE (window->isTimerRunning());

    window->setSize (10, 10); // something else resized the window
    // Called by hand instead of waiting for the message loop: one tick restores 289 x 168 and ends
    // the timer.
    window->timerCallback();
    EXPECT_FALSE (window->isTimerRunning());
    EXPECT_EQ (window->getWidth(), 289);
    EXPECT_EQ (window->getHeight(), 168);
}

TEST_F (ScalableEditorTest, ReplacingTheInnerEditorKeepsSizeAndLookAndFeel)
{
    processor->globalParams.setProperty (id::guiscale, 150, nullptr);
    open();
    auto* lf = hvk::PluginEditor::getSharedLookNFeel();
    auto replacement = std::make_unique<TestEditor> (*processor);
    auto* fresh = replacement.get();
    window->replaceInnerEditor (std::move (replacement));

    EXPECT_EQ (hvk::PluginEditor::getSharedLookNFeel(), lf);
    EXPECT_EQ (window->innerEditor.get(), fresh);
    EXPECT_EQ (window->getNumChildComponents(), 1);
    EXPECT_EQ (window->getWidth(), 867);
    EXPECT_FLOAT_EQ (fresh->getTransform().mat00, 867.0f / 578.0f);
    // The replacement was built while the first editor still existed, yet after the swap the count
    // must read one.
    EXPECT_EQ ((int) processor->params.getProperty (id::editorsopen), 1);
}

TEST_F (ScalableEditorTest, ParameterIndexComesFromTheInnerEditor)
{
    open();
    // The inner editor does not own this local. It dies with the test body, before TearDown
    // destroys the window, and removes itself from its parent.
    juce::Component knob;
    innerEditor->addAndMakeVisible (knob);
    knob.getProperties().set (id::parameterid, 5);
    EXPECT_EQ (window->getControlParameterIndex (knob), 5);
}
} // namespace
