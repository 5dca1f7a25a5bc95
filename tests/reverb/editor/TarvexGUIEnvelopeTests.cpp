// The editor's envelope display: which envelopes each tab shows, selection
// from the knob rows, the visible range and the time base.

#include "EditorTestSupport.h"

#include "reverb/processor/TarvexRanges.h"

namespace
{
using editortest::EditorTest;
namespace id = hvk::id;

// Lists the envelope types in the order of the controls, holding the editor's lock while it walks
// them. isVisible reads the control's own flag, so the window need not be on screen.
std::vector<juce::Identifier> visibleEnvelopes (TarvexGUI& g)
{
    std::vector<juce::Identifier> result;
    const juce::ScopedLock sl (g.envelopeEditor->lock);
    for (auto& c : g.envelopeEditor->handleControls)
        if (c->isVisible())
            result.push_back (c->controller.envelopeTree.tree.getType());
    return result;
}

// False both for a hidden envelope and for one without a control; use controlFor to tell them
// apart.
bool shows (TarvexGUI& g, const juce::Identifier& type)
{
    const auto v = visibleEnvelopes (g);
    return std::find (v.begin(), v.end(), type) != v.end();
}

// Finds hidden controls too, and returns null if no control has the type. The editor keeps
// ownership, and the lock is released on return.
hvk::CSplineHandlesControl* controlFor (TarvexGUI& g, const juce::Identifier& type)
{
    const juce::ScopedLock sl (g.envelopeEditor->lock);
    for (auto& c : g.envelopeEditor->handleControls)
        if (c->controller.envelopeTree.tree.hasType (type))
            return c.get();
    return nullptr;
}

// A one-point envelope is a constant and the display hides it: give the
// envelope a second point so that its visibility says what the editor chose.
void addSecondPoint (juce::ValueTree root, const juce::Identifier& type)
{
    auto points = root.getChildWithName (id::envelopes).getChildWithName (type).getChildWithName (id::points);
    // A missing level in the path gives an invalid tree with no children, so it fails here too.
    // The assertion leaves only this helper; the calling test runs on, marked as failed.
    ASSERT_GT (points.getNumChildren(), 0);
    if (points.getNumChildren() > 1)
        return;
    // A node can have only one parent, so the point is copied. Just the time differs, which leaves
    // the curve flat but with two points. Without an undo manager the addition cannot be undone by
    // a test's undo().
    auto second = points.getChild (0).createCopy();
    second.setProperty (id::timems, 800.0, nullptr);
    points.appendChild (second, nullptr);
}

// The editor's activeEnvelope is an index into handleControls and is used here without a range
// check.
juce::Identifier activeEnvelope (TarvexGUI& g)
{
    auto& e = *g.envelopeEditor;
    return e.handleControls[(size_t) e.activeEnvelope]->controller.envelopeTree.tree.getType();
}

TEST_F (EditorTest, EachTabShowsTheEnvelopesOfItsRow)
{
    // Effects and bands that are switched off hide their envelopes, so all are switched on before
    // the rows are compared with what is visible.
    params().setProperty (id::chorusenabled, true, undo());
    params().setProperty (id::phasedistenabled, true, undo());
    params().setProperty (id::saturationenabled, true, undo());
    params().setProperty (id::peqaenabled, true, undo());
    params().setProperty (id::peqbenabled, true, undo());
    params().setProperty (id::numoutch, 2, nullptr);

    struct Case
    {
        int mode;
        std::vector<TarvexGUI::EnvData>* row;
    };
    auto& g = gui();
    const Case cases[] = { { 1, &g.freqsRow }, { 2, &g.effectsRow }, { 3, &g.stereoRow } };
    for (const auto& c : cases)
    {
        // Tree listeners run inside setProperty, so the tab has to be up to date when the call
        // returns; no messages are pumped before the checks.
        params().setProperty (id::enveditmode, c.mode, undo());
        for (const auto& record : *c.row)
        {
            auto* control = controlFor (g, record.envelopeId);
            ASSERT_NE (control, nullptr) << "mode " << c.mode << " " << record.envelopeId.toString();
            EXPECT_TRUE (control->isVisible()) << record.envelopeId.toString();
            // An inactive envelope with one point shows no handles; it shows them once it is
            // active or has, say, two points.
            EXPECT_EQ (control->handlesShown, control->active || control->controller.getNumPoints() != 1)
                << record.envelopeId.toString();
        }
        // The other direction: nothing left over from the previous tab may still be visible.
        for (const auto& type : visibleEnvelopes (g))
        {
            bool inRow = false;
            for (const auto& record : *c.row)
                inRow = inRow || record.envelopeId == type;
            EXPECT_TRUE (inRow) << "mode " << c.mode << " shows " << type.toString();
        }
        EXPECT_FALSE (g.envelopeEditor->mainEditMode);
    }

    // Mode 4 shows no envelopes at all, and going back to 0 must bring back the main mode and the
    // volume envelope.
    params().setProperty (id::enveditmode, 4, undo());
    EXPECT_TRUE (visibleEnvelopes (g).empty());
    params().setProperty (id::enveditmode, 0, undo());
    EXPECT_TRUE (g.envelopeEditor->mainEditMode);
    EXPECT_TRUE (shows (g, id::volume));
}

TEST_F (EditorTest, DisabledBandsStayHiddenAcrossTabChanges)
{
    auto& g = gui();
    for (const auto* t : { &id::peqafreq, &id::peqbfreq, &id::peqbgain, &id::fxminfreq, &id::chorusfreq })
        addSecondPoint (processor->pluginData, *t);
    params().setProperty (id::peqbenabled, false, undo());
    params().setProperty (id::peqaenabled, true, undo());
    // Going through 0 makes the write of 1 a real change whichever tab was open, since a tree does
    // not notify for an equal value.
    params().setProperty (id::enveditmode, 0, undo());
    params().setProperty (id::enveditmode, 1, undo());
    EXPECT_FALSE (shows (g, id::peqbfreq));
    EXPECT_FALSE (shows (g, id::peqbgain));
    // The enabled band proves that the tab is showing its row, so the two hidden envelopes above
    // are hidden by their switch.
    EXPECT_TRUE (shows (g, id::peqafreq));

    for (const auto* p : { &id::chorusenabled, &id::phasedistenabled, &id::saturationenabled })
        params().setProperty (*p, false, undo());
    params().setProperty (id::enveditmode, 2, undo());
    EXPECT_TRUE (visibleEnvelopes (g).empty()) << "no effect on: neither the effects nor their crossovers";
    // One effect is enough to bring the crossover back, and it must happen while the tab is
    // already open.
    params().setProperty (id::chorusenabled, true, undo());
    EXPECT_TRUE (shows (g, id::fxminfreq));
    EXPECT_TRUE (shows (g, id::chorusfreq));
}

TEST_F (EditorTest, SelectingAnEnvelopeSwitchesTabAndBringsItToTheFront)
{
    auto& g = gui();
    addSecondPoint (processor->pluginData, id::peqbfreq);
    addSecondPoint (processor->pluginData, id::lowcutpoles);
    params().setProperty (id::peqbenabled, true, undo());
    // Starting on tab 0 means that the 1 read below can only come from setEditMode.
    params().setProperty (id::enveditmode, 0, undo());

    g.setEditMode (id::peqbfreq);
    EXPECT_EQ ((int) params().getProperty (id::enveditmode), 1);
    EXPECT_EQ (activeEnvelope (g), id::peqbfreq);

    // The row label of the envelope in front is tinted in its colour.
    EXPECT_EQ (g.peqBFreqLabel->underlayColour.getAlpha(), 0x4c);
    // A label whose envelope is not in front has a fully transparent underlay; the one in front
    // has alpha 0x4c, 76 of 255 or about 30 %.
    EXPECT_EQ (g.peqAFreqLabel->underlayColour, juce::Colour (0x00000000));

    g.lowCutPolesLabel->onClick();
    EXPECT_EQ (activeEnvelope (g), id::lowcutpoles);
}

TEST_F (EditorTest, RangeSliderWritesOnlyTheDraggedEnd)
{
    auto& g = gui();
    // A ValueTree refers to shared data, so this handle sees what the slider writes later.
    auto visrange = processor->pluginData.getChildWithName (id::envelopes).getChildWithName (id::visrange);
    ASSERT_TRUE (visrange.isValid());
    const double span = g.envelopeEditor->timeExtent;
    const double max0 = visrange.getProperty (id::max);

    auto& slider = *g.visibleRangeSlider;
    // Stands in for the mouse: it tells the slider which end is being dragged, and so which
    // property may be written.
    slider.grabTarget = hvk::GrabRangeSlider::grabStart;
    // The synchronous notification runs the listeners before the call returns, so the tree can be
    // read on the next line. The slider works in fractions of the time extent: 0.1 means a tenth
    // of it.
    slider.setMinAndMaxValues (0.1, slider.getMaxValue(), juce::sendNotificationSync);
    EXPECT_NEAR ((double) visrange.getProperty (id::min), 0.1 * span, 1.0e-6 * span);
    // Compared exactly, because even a rewrite of the same end through the slider's fraction could
    // change its last digits.
    EXPECT_EQ ((double) visrange.getProperty (id::max), max0);

    // The slider follows the tree, and never shows less than 4 ms.
    visrange.setProperty (id::min, 0.0, nullptr);
    visrange.setProperty (id::max, 0.5 * g.envelopeEditor->timeExtent, nullptr);
    EXPECT_NEAR (slider.getMaxValue(), 0.5, 1.0e-6);
    // The 4 ms become a fraction of the extent: with an extent of 2000 ms the smallest span would
    // be 0.002.
    EXPECT_NEAR (slider.minimumSpan, 4.0 / g.envelopeEditor->timeExtent, 1.0e-6);
}

TEST_F (EditorTest, BeatsTimeBaseSwitchesTheTimeReadout)
{
    auto& g = gui();
    params().setProperty (id::timebase, 1, undo());
    EXPECT_TRUE (g.envelopeEditor->timeAxisInBeats);
    // Compared by address: the readout must point to the shared beats range itself, and to none
    // once the base is back at 0.
    EXPECT_EQ (g.envelopeEditor->timeGuide->readout->readoutRange, &hvk::pr::beatsReadoutRange);
    params().setProperty (id::timebase, 0, undo());
    EXPECT_FALSE (g.envelopeEditor->timeAxisInBeats);
    EXPECT_EQ (g.envelopeEditor->timeGuide->readout->readoutRange, nullptr);
}

TEST_F (EditorTest, EnvelopeKnobsShowTheirEnvelopeAtOnce)
{
    // The follow callback ran during construction: the knob shows the mean.
    auto& g = gui();
    const float mean = g.densityKnob->controller.getValueStats().mean;
    EXPECT_NEAR (g.densityKnob->getValue(), mean, 1.0e-4);
    EXPECT_TRUE (g.balanceKnob->inverted);
    EXPECT_FALSE (g.volumeKnob->inverted);
    EXPECT_FLOAT_EQ (g.lowCutKnob->defaultValue, 25.0f);
    EXPECT_FLOAT_EQ (g.widthHighKnob->defaultValue, 75.0f);
}
} // namespace

namespace
{
using editortest::EditorTest;
namespace id = hvk::id;

TEST_F (EditorTest, SilencedBodyDisablesDensityAndVariation)
{
    auto& g = gui();
    params().setProperty (id::enveditmode, 0, undo());
    // Without this check the disabled state below could have been there from the start.
    ASSERT_TRUE (g.densityKnob->isEnabled());

    g.volumeKnob->applyOffset (-1.0f); // every point down to "off"
    EXPECT_FALSE (g.densityKnob->isEnabled());
    EXPECT_FALSE (g.densityLabel->isEnabled());
    EXPECT_FALSE (g.variationButton->isEnabled());
    // The volume knob has to stay usable, or the body could not be turned up again with it.
    EXPECT_TRUE (g.volumeKnob->isEnabled());

    // Takes back the last transaction as a whole; the density knob must follow the restored points
    // without being told separately.
    undo()->undo();
    EXPECT_TRUE (g.densityKnob->isEnabled());
}

TEST_F (EditorTest, ReverbTimeKnobsShowTheEndOfTheVolumeEnvelope)
{
    auto& g = gui();
    auto& volume = g.volumeEnvelope;
    const int n = volume.getNumPoints();
    // With a single point the end would also be the start, and there would be nothing to stretch.
    ASSERT_GT (n, 1);
    const double end = volume.getPoint (n - 1).timems;
    EXPECT_EQ ((double) g.reverbTimeData.tree.getProperty (id::timems), end);

    // Stretching the reverb moves the last point; the knobs follow it.
    g.reverbTimeMsKnob->setValue (hvk::pr::reverbTimeMsRange.convertTo0to1 (3000.0f), juce::sendNotificationSync);
    // The count is read again instead of reusing n, so the check holds even if stretching changes
    // the number of points.
    const double after = volume.getPoint (volume.getNumPoints() - 1).timems;
    // The time passes through the knob's 0 to 1 value and back, so 1 ms of rounding is allowed;
    // the tree must then hold exactly the time of the point.
    EXPECT_NEAR (after, 3000.0, 1.0);
    EXPECT_EQ ((double) g.reverbTimeData.tree.getProperty (id::timems), after);
}
} // namespace
