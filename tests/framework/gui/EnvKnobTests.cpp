/*
 * Tests a knob that shows the mean of an envelope and edits the whole curve through one offset
 * property. Each test builds an envelope with make(), which also creates and attaches the knob,
 * then drags, scrolls, clicks or types and reads the offset or the knob's value. The knob's value
 * comes back from the envelope, so most checks cover the path from input through the tree to the
 * display.
 */
#include "GuiTestSupport.h"

#include "framework/gui/EnvKnob.h"

namespace
{
namespace id = hvk::id;
using hvktest::mouseAt;

class EnvKnobTest : public hvktest::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        processor = std::make_unique<hvktest::TestProcessor>();
        editor = std::make_unique<hvktest::TestEditor> (*processor);
    }

    void TearDown() override
    {
        // The knob is a child of the editor and attached to the fixture's envelope data, so it
        // goes before either.
        knob.reset();
        editor.reset();
        processor.reset();
        GuiTest::TearDown();
    }

    // Builds an envelope from pairs of time in ms and target, with offset 0 and the same weight
    // for each point, and attaches a new knob to it. Must run before a test touches the knob or
    // offset(), which have nothing behind them until then.
    void make (std::initializer_list<std::pair<double, double>> points)
    {
        juce::ValueTree env (id::density);
        env.setProperty (id::offset, 0.0, nullptr);
        juce::ValueTree pts (id::points);

        for (const auto& p : points)
        {
            juce::ValueTree pt (id::point);
            pt.setProperty (id::timems, p.first, nullptr);
            pt.setProperty (id::target, p.second, nullptr);
            pt.setProperty (id::weight, 2.0, nullptr);
            pts.appendChild (pt, nullptr);
        }

        env.appendChild (pts, nullptr);
        holder.tree = env;
        holder.undoManager = processor->undoManager.get();
        knob = std::make_unique<hvk::EnvKnob> ("dens");
        editor->addAndMakeVisible (*knob);
        knob->setBounds (0, 0, 40, 46);
        knob->attachToEnvelopeData (holder, &range, 20000.0);
    }

    float offset() const { return (float) holder.tree.getProperty (id::offset); }

    hvk::ParameterRange range { 0.0f, 100.0f, 50.0f, "%" };
    std::unique_ptr<hvktest::TestProcessor> processor;
    std::unique_ptr<hvktest::TestEditor> editor;
    hvk::DataTree holder { nullptr };
    std::unique_ptr<hvk::EnvKnob> knob;
};

TEST_F (EnvKnobTest, ShowsTheMeanAndTheExtent)
{
    make ({ { 0.0, 0.2 }, { 1000.0, 0.8 } });
    // The mean is taken over the curve, so the tolerance is wider here than for the extent, which
    // comes from the points at 0.2 and 0.8.
    EXPECT_NEAR (knob->getValue(), 0.5, 0.02);
    EXPECT_NEAR (knob->envelopeMin, 0.2f, 1e-3f);
    EXPECT_NEAR (knob->envelopeMax, 0.8f, 1e-3f);
    EXPECT_EQ (knob->valueLabel.getText(), range.valueToText (range.convertFrom0to1 ((float) knob->getValue())));
}

TEST_F (EnvKnobTest, DragUpShiftsTheWholeEnvelopeByItsOffset)
{
    make ({ { 0.0, 0.5 }, { 1000.0, 0.5 } });
    EXPECT_NEAR (knob->getValue(), 0.5, 1e-3);
    hvktest::drag (*knob, { 20, 20 }, { 0, -25 });
    // 25 pixels out of 250 for a full unit give 0.1. The points keep their targets; only the
    // offset is written.
    EXPECT_NEAR (offset(), 0.1f, 1e-4f);
    EXPECT_NEAR (knob->getValue(), 0.6, 1e-3); // the knob follows the envelope
}

TEST_F (EnvKnobTest, InvertedKnobTurnsTheOtherWay)
{
    make ({ { 0.0, 0.5 }, { 1000.0, 0.5 } });
    knob->inverted = true;
    hvktest::drag (*knob, { 20, 20 }, { 0, -25 });
    EXPECT_NEAR (offset(), -0.1f, 1e-4f);

    knob->mouseWheelMove (mouseAt (*knob, {}, {}, 1, juce::Time (3)), hvktest::wheel (0.0f, 0.1f, true));
    EXPECT_NEAR (offset(), -0.1f + 0.015f, 1e-4f); // reversed and inverted cancel
}

TEST_F (EnvKnobTest, OffsetNeverLeavesPlusMinusOne)
{
    make ({ { 0.0, 0.5 }, { 1000.0, 0.5 } });
    // 2000 pixels would be an offset of 8 without the limit.
    hvktest::drag (*knob, { 20, 20 }, { 2000, 0 });
    EXPECT_LE (offset(), 1.0f);
    hvktest::drag (*knob, { 20, 20 }, { -6000, 0 });
    EXPECT_GE (offset(), -1.0f);
}

TEST_F (EnvKnobTest, ResetMovesTheMeanToTheDefault)
{
    make ({ { 0.0, 0.2 }, { 1000.0, 0.4 } });
    knob->defaultValue = 50.0f;
    int touched = 0;
    knob->onTouched = [&]
    {
        ++touched;
    };
    knob->mouseDown (mouseAt (*knob, { 20, 20 }, juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier)));
    EXPECT_EQ (touched, 1);
    EXPECT_FALSE (knob->dragging);
    // The mean starts near 0.3 and the default 50 is 0.5 within 0 to 100, so the reset has to
    // shift the curve by about 0.2.
    EXPECT_NEAR (knob->getValue(), 0.5, 0.01);
}

TEST_F (EnvKnobTest, TypedValueSetsTheMean)
{
    make ({ { 0.0, 0.2 }, { 1000.0, 0.4 } });
    knob->valueLabel.setText ("70", juce::sendNotificationSync);
    EXPECT_NEAR (knob->getValue(), 0.7, 0.01);
    knob->valueLabel.setText ("250", juce::sendNotificationSync); // beyond the range: its end
    // The tree's offset moves all points together, so the check asks only for a mean near the top,
    // not for exactly 1.
    EXPECT_GT (knob->getValue(), 0.9);
}

TEST_F (EnvKnobTest, SmallKnobsHideTheirLabel)
{
    make ({ { 0.0, 0.5 } });
    knob->setSize (30, 30);
    EXPECT_FALSE (knob->valueLabel.isVisible());
    knob->setSize (31, 40);
    EXPECT_TRUE (knob->valueLabel.isVisible());
}
} // namespace
