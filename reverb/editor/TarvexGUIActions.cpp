// What the product editor does in answer to its controls, to the processor's
// tree, to keys and to its timer: tab switching, dependent enables, GUI
// events, meters, the reset flash, the settings page and the rebuild after a
// colour-scheme change.

#include "reverb/editor/TarvexGUI.h"

#include "framework/core/Identifiers.h"
#include "framework/core/ProductInfo.h"
#include "framework/gui/ColourIds.h"
#include "framework/gui/ColourScheme.h"
#include "framework/gui/DesktopOpener.h"
#include "framework/gui/ScalablePluginEditor.h"
#include "reverb/editor/TarvexWebAddresses.h"
#include "reverb/engine/FastLevelMath.h"
#include "reverb/processor/ReverbDataController.h"
#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/processor/TarvexAudioProcessor.h"
#include "reverb/processor/TarvexRanges.h"

#include <algorithm>

using namespace hvk;

// The stored value is clamped first, so 7 gives tab 4 and -2 gives tab 0, and a missing property
// reads as 0. The property itself is not corrected: with "enveditmode" at 3 and one output channel
// the result is 0, and the stereo tab comes back once the channel count is no longer 1.
int TarvexGUI::shownTab() const
{
    int t = juce::jlimit (0, 4, (int) params.getProperty (id::enveditmode));
    if (t == 3 && (int) params.getProperty (id::numoutch) == 1)
        t = 0;
    return t;
}

void TarvexGUI::refreshEnvelopes()
{
    envelopeEditor->refreshEnvelopes();
}

void TarvexGUI::setEnvelopeEnabled (const juce::Identifier& envelopeId, bool enabled)
{
    // Only an envelope of the tab shown: a control still attached from another
    // tab (the dynamics tab attaches none) stays hidden.
    const std::vector<EnvData>* rows[] = { &mainRow, &freqsRow, &effectsRow, &stereoRow, &dynamicsRow };
    // shownTab stays within 0 to 4, which keeps this index inside the array. The rows must be
    // listed in tab order. An envelope ignored here gets its state later, when editModeAction runs
    // the enabling rules for its tab.
    const auto& row = *rows[shownTab()];
    if (std::none_of (row.begin(), row.end(), [&] (const EnvData& record)
                      {
                          return record.envelopeId == envelopeId;
                      }))
        return;

    envelopeEditor->setEnvelopeEnabled (envelopeId, enabled);
}

// Read afresh on each call, as the span belongs to the envelope editor. rangeSliderAction
// multiplies by it and visibleRangeAction divides by it, so it must not be zero.
double TarvexGUI::fullTimeSpanMs() const
{
    return envelopeEditor->timeExtent;
}

// Null entries are skipped, so callers can pass a record's label and knob without testing them
// first.
void TarvexGUI::setControlsEnabled (std::initializer_list<juce::Component*> controls, bool enabled)
{
    for (auto* c : controls)
        if (c != nullptr)
            c->setEnabled (enabled);
}

// An id found in none of the four rows changes nothing. If the tab is already the stored one,
// setProperty notifies nobody and only the drawing order changes.
void TarvexGUI::setEditMode (const juce::Identifier& envelopeId)
{
    const std::vector<EnvData>* rows[] = { &mainRow, &freqsRow, &effectsRow, &stereoRow };

    for (int tab = 0; tab < 4; ++tab)
        for (const auto& record : *rows[tab])
            if (record.envelopeId == envelopeId)
            {
                // The property has to change before the search below, because the handle controls
                // are matched by the envelopes currently attached to them.
                params.setProperty (id::enveditmode, tab, nullptr); // showing a tab is no edit to undo

                int index = -1;
                {
                    // The lock covers only the search. It is released at the end of this block,
                    // before moveEnvelopeInOrder is called with the index.
                    const juce::ScopedLock sl (envelopeEditor->lock);
                    auto& controls = envelopeEditor->handleControls;
                    for (size_t i = 0; i < controls.size() && index < 0; ++i)
                        if (controls[i]->controller.envelopeTree.tree.hasType (envelopeId))
                            index = (int) i;
                }
                // The index stays at -1 when no handle control carries the envelope. The tab
                // choice then stands and the order is left alone.
                if (index >= 0)
                    envelopeEditor->moveEnvelopeInOrder (index, true);
                return;
            }
}

// The argument is ignored and the tab is taken from shownTab, so the fallback from stereo to main
// applies here too. The order matters: old handles are hidden, the new row is attached, and only
// then are the enabling rules run, since they act on attached envelopes.
void TarvexGUI::editModeAction (const juce::var&)
{
    const int t = shownTab();

    {
        // Rows differ in length and attaching starts again at slot 0. Without hiding all handles
        // first, those beyond the end of a shorter row would stay on screen; the dynamics tab
        // attaches none at all.
        const juce::ScopedLock sl (envelopeEditor->lock);
        for (auto& control : envelopeEditor->handleControls)
            control->setVisible (false);
    }

    for (int tab = 0; tab < 5; ++tab)
        for (auto* c : tabGroups[(size_t) tab])
            c->setVisible (tab == t);

    const std::vector<EnvData>* rows[] = { &mainRow, &freqsRow, &effectsRow, &stereoRow, &dynamicsRow };
    int index = 0;
    // The position in the row becomes the slot in the envelope editor, so slot 0 carries the row's
    // first envelope.
    for (const auto& record : *rows[t])
        envelopeEditor->attachEnvelopeVT (index++, envelopesTree.getChildWithName (record.envelopeId),
                                          schemeColour (record.colourId), record.range);

    if (envelopeEditor->mainEditMode != (t == 0))
    {
        envelopeEditor->mainEditMode = t == 0;
        envelopeEditor->repaint();
    }

    // setEnvelopeEnabled drops changes for tabs that are not shown, so a switch flipped meanwhile
    // has not reached its envelope. Each tab with dependent envelopes therefore has its rules
    // applied again here.
    switch (t)
    {
        case 0: volumeSpanAction(); break;
        case 1:
            // Sends the change notification again with the value untouched, so listeners rerun for
            // the current setting and no undo step arises.
            for (const auto* p : { &id::lowcutslope, &id::highcutslope, &id::peqaenabled, &id::peqbenabled })
                params.sendPropertyChangeMessage (*p);
            break;
        case 2:
            for (const auto* p : { &id::chorusenabled, &id::phasedistenabled, &id::saturationenabled })
                params.sendPropertyChangeMessage (*p);
            break;
        case 3: widthXoverSpanAction(); break;
        default: break;
    }

    // Only this tab's envelopes and selection show; a tab without envelopes
    // has no active one, so no value axis either.
    envelopeEditor->envelopesShownChanged();
    repaint();
}

// Marks the label of the envelope being edited. The active slot is turned into an envelope id, and
// each record of the row is compared with it. With no usable active envelope the id stays empty
// and every label in the row loses its highlight.
void TarvexGUI::activeEnvelopeAction()
{
    juce::Identifier active;
    {
        // Only the id is copied out under the lock; the labels are recoloured after it is
        // released.
        const juce::ScopedLock sl (envelopeEditor->lock);
        const auto& controls = envelopeEditor->handleControls;
        const int i = envelopeEditor->activeEnvelope;
        // The index may be negative or past the end. A hidden control may still carry an envelope
        // of an earlier tab, so it does not count as active.
        if (i >= 0 && i < (int) controls.size() && controls[(size_t) i]->isVisible()
            && controls[(size_t) i]->controller.envelopeTree.tree.isValid())
            active = controls[(size_t) i]->controller.envelopeTree.tree.getType();
    }

    const int mode = (int) params.getProperty (id::enveditmode);
    const std::vector<EnvData> rows = mode == 1 ? freqsRow : mode == 2 ? effectsRow
                                                         : mode == 3   ? stereoRow
                                                                       : mainRow;

    for (const auto& record : rows)
    {
        if (record.label == nullptr)
            continue;
        // 0x4c is 76 of 255, about 30 per cent alpha. The other labels get a fully transparent
        // underlay.
        const auto colour = record.envelopeId == active && active.isValid()
                                ? schemeColour (record.colourId).withAlpha ((juce::uint8) 0x4c)
                                : juce::Colour (0x00000000);
        // The setter is called only on a real change, so labels that already look right are left
        // alone.
        if (record.label->underlayColour != colour)
            record.label->setUnderlayColour (colour);
    }
}

// Converts slider fractions to milliseconds: with a span of 2000, a lower position of 0.25 is
// stored as 500. Only the end being dragged is written, so the other keeps its exact stored value.
void TarvexGUI::rangeSliderAction()
{
    auto& tree = visibleRangeData.tree;
    if (! tree.isValid())
        return;

    const double span = fullTimeSpanMs();

    switch (visibleRangeSlider->grabTarget)
    {
        case GrabRangeSlider::grabNothing: break;
        case GrabRangeSlider::grabStart: tree.setProperty (id::min, visibleRangeSlider->getMinValue() * span, undo); break;
        case GrabRangeSlider::grabEnd: tree.setProperty (id::max, visibleRangeSlider->getMaxValue() * span, undo); break;
        // Any other grab target moves the section as a whole, so both ends are stored.
        default:
            tree.setProperty (id::min, visibleRangeSlider->getMinValue() * span, undo);
            tree.setProperty (id::max, visibleRangeSlider->getMaxValue() * span, undo);
            break;
    }
}

void TarvexGUI::visibleRangeAction()
{
    const auto range = readVisibleRange (visibleRangeData.tree);
    const double span = fullTimeSpanMs();

    visibleRangeSlider->setMinAndMaxValues (range.min / span, range.max / span, juce::dontSendNotification);
    // Keeps the two ends at least 4 ms apart, expressed as a fraction: 0.002 for a span of 2000.
    visibleRangeSlider->minimumSpan = (float) (4.0 / span);
}

// Value 0 selects milliseconds and 1 beats; any other value hides both knobs. The knobs and grid
// controls are set on every call, while the envelope display is rebuilt only if the axis unit
// really changed.
void TarvexGUI::timeBaseAction (const juce::var& value)
{
    const int v = (int) value;
    const bool beats = v == 1;
    if (beats != envelopeEditor->timeAxisInBeats)
    {
        envelopeEditor->timeAxisInBeats = beats;
        auto& readout = *envelopeEditor->timeGuide->readout;
        const ParameterRange* range = beats ? &pr::beatsReadoutRange : nullptr;
        if (readout.readoutRange != range)
        {
            readout.readoutRange = range;
            readout.repaint();
        }
        // The cached background was made for the old unit, so it is dropped before the refresh.
        envelopeEditor->backgroundImage.reset();
        refreshEnvelopes();
    }
    reverbTimeMsKnob->setVisible (v == 0);
    reverbTimeBeatsKnob->setVisible (v == 1);
    timeGridBox->setVisible (v == 1);
    snapGridButton->setVisible (v == 1);
    // The layout runs last, once the visibility of the knobs and grid controls is settled.
    resized();
}

void TarvexGUI::preDelayBaseAction (const juce::var& value)
{
    const int v = (int) value;
    preDelayMsKnob->setVisible (v == 0);
    preDelayMetersKnob->setVisible (v == 1);
    preDelayBeatsKnob->setVisible (v == 2);
}

// A level at the bottom of its range counts as off, and anything above it as on. The level knob is
// not in the list, so it can still be turned up again to bring the others back.
void TarvexGUI::reflectionsLevelAction (const juce::var& value)
{
    const bool on = (double) value > (double) pr::levelRange.minimum;
    setControlsEnabled ({ reflectionsTypeLabel.get(), reflectionsLevelLabel.get(), roomSizeKnob.get(), roomSizeLabel.get(),
                          reflectionsTypeBox.get() },
                        on);
    refreshEnvelopes();
}

// Judges the whole curve, not one point: the mean of the normalised values is converted to the
// parameter's units and must lie above the minimum. Otherwise the volume envelope counts as off,
// and density and the variation button are disabled with it.
void TarvexGUI::volumeSpanAction()
{
    const auto* range = mainRow[0].range;
    const float mean = volumeKnob->controller.getValueStats().mean;
    const bool on = range->convertFrom0to1 (mean) > range->minimum;
    setControlsEnabled ({ densityLabel.get(), densityKnob.get(), variationButton.get() }, on);
    setEnvelopeEnabled (mainRow[1].envelopeId, on);
}

// With the mean crossover at its minimum there is no low band left to widen, so the low width
// control goes off. The knob's own range converts the mean while crossoverFrequencyRange supplies
// the floor, so both must share that minimum.
void TarvexGUI::widthXoverSpanAction()
{
    const auto* range = widthXoverKnob->range;
    const float mean = widthXoverKnob->controller.getValueStats().mean;
    const bool on = range->convertFrom0to1 (mean) > pr::crossoverFrequencyRange.minimum;
    setControlsEnabled ({ widthLowLabel.get(), widthLowKnob.get() }, on);
    setEnvelopeEnabled (id::stereowidthlo, on);
}

// Switches three neighbouring records together: first = 4 would cover 4, 5 and 6. The row must
// hold at least first + 3 records, as the index is not checked.
void TarvexGUI::peqEnabledAction (bool enabled, int first)
{
    refreshEnvelopes();
    for (int i = first; i < first + 3; ++i)
    {
        auto& record = freqsRow[(size_t) i];
        setControlsEnabled ({ record.label, record.knob }, enabled);
        setEnvelopeEnabled (record.envelopeId, enabled);
    }
}

// The chorus owns two envelopes outright and shares the crossovers with the other effects. That is
// why the shared pair is decided separately at the end.
void TarvexGUI::chorusEnabledAction (const juce::var& value)
{
    refreshEnvelopes();
    const bool on = (bool) value;
    setControlsEnabled ({ chorusFreqKnob.get(), chorusFreqLabel.get(), chorusDepthKnob.get(), chorusDepthLabel.get() }, on);
    setEnvelopeEnabled (effectsRow[2].envelopeId, on);
    setEnvelopeEnabled (effectsRow[3].envelopeId, on);
    updateEffectCrossovers();
}

void TarvexGUI::phaseDistEnabledAction (const juce::var& value)
{
    refreshEnvelopes();
    const bool on = (bool) value;
    setControlsEnabled ({ phaseDistKnob.get(), phaseDistLabel.get() }, on);
    setEnvelopeEnabled (effectsRow[4].envelopeId, on);
    updateEffectCrossovers();
}

void TarvexGUI::saturationEnabledAction (const juce::var& value)
{
    refreshEnvelopes();
    const bool on = (bool) value;
    setControlsEnabled ({ saturationKnob.get(), saturationLabel.get() }, on);
    setEnvelopeEnabled (effectsRow[5].envelopeId, on);
    updateEffectCrossovers();
}

// The low and high crossovers serve three effects, so they stay enabled while at least one is on:
// chorus off with phase distortion on leaves them enabled. The state comes from the tree, so the
// changed property must already be stored when this runs.
void TarvexGUI::updateEffectCrossovers()
{
    const bool any = (bool) params.getProperty (id::chorusenabled) || (bool) params.getProperty (id::phasedistenabled)
                     || (bool) params.getProperty (id::saturationenabled);
    setControlsEnabled ({ fxLowKnob.get(), fxLowLabel.get(), fxHighKnob.get(), fxHighLabel.get() }, any);
    setEnvelopeEnabled (effectsRow[0].envelopeId, any);
    setEnvelopeEnabled (effectsRow[1].envelopeId, any);
}

void TarvexGUI::duckingEnabledAction (const juce::var& value)
{
    setControlsEnabled ({ duckingAmountKnob.get(), duckingReleaseKnob.get() }, (bool) value);
}

// Asks for the new time through a GUI event instead of editing the envelope here. The opposite
// direction is volumeEnvelopeAction, which derives the time from the curve.
void TarvexGUI::reverbTimeAction (const juce::var& value)
{
    juce::ValueTree event (id::changereverbtime);
    event.setProperty (id::timems, (double) value, nullptr);
    postGuiEvent (event);
}

// The last point's time is the reverb time. It is a derived value, so it gets no undo step of its
// own, and writing an unchanged value notifies no listener. An envelope without points leaves the
// old time in place.
void TarvexGUI::volumeEnvelopeAction()
{
    const int n = volumeEnvelope.getNumPoints();
    if (n <= 0)
        return;

    reverbTimeData.tree.setProperty (id::timems, volumeEnvelope.getPoint (n - 1).timems, nullptr);
}

// Each click appends a new child, so repeated requests remain separate events. Nothing is recorded
// for undo.
void TarvexGUI::variationAction()
{
    pluginData.getChildWithName (id::guievents).appendChild (juce::ValueTree (id::newnoiserandomseed), nullptr);
}

// Mirrors the button: true while it is held, false once released. It therefore has to be called
// for both changes, or the property would stay at true.
void TarvexGUI::resetTailAction()
{
    params.setProperty (id::usertailreset, resetTailButton->isDown(), undo);
}

// Only the change to true restarts the flash. The change back to false is ignored, so the fade
// already running continues.
void TarvexGUI::tailResetFlashAction (const juce::var& value)
{
    if ((bool) value)
        tailResetFlashStartMs = juce::Time::getMillisecondCounterHiRes();
}

// The value is a linear gain, shown in decibels: 0.5 is about -6 dB. Without a meter the value is
// dropped.
void TarvexGUI::inputMeterAction (const juce::var& value)
{
    if (inputMeter != nullptr)
        inputMeter->meter->setLevel (fastGainToDb ((float) (double) value));
}

// The sign is turned so that the meter grows with the reduction: a gain of 0.5, about -6 dB, is
// shown as 6.
void TarvexGUI::duckingMeterAction (const juce::var& value)
{
    if (duckingMeter != nullptr)
        duckingMeter->setLevel (-fastGainToDb ((float) (double) value));
}

void TarvexGUI::undoAction()
{
    if (undo != nullptr)
        undo->undo();
}

void TarvexGUI::redoAction()
{
    if (undo != nullptr)
        undo->redo();
}

void TarvexGUI::settingsAction()
{
    showGlobalSettings();
}

void TarvexGUI::bypassClickAction()
{
    params.setProperty (id::bypass, ! (bool) params.getProperty (id::bypass), undo);
}

// The button is lit while the effect is active, the inverse of the property. Suppressing the
// notification keeps this update from acting as a click and flipping the bypass again.
void TarvexGUI::bypassAction (const juce::var& value)
{
    bypassButton->setToggleState (! (bool) value, juce::dontSendNotification);
}

//==============================================================================
// Events, timer and overlays

bool TarvexGUI::keyPressed (const juce::KeyPress& key)
{
    // The modifiers must match exactly, so Shift held with the undo key does not also match plain
    // undo. Codes up to 255 are compared without regard to case: 90 and 122 both match 'Z'. Higher
    // codes must be equal as they stand.
    const auto matches = [&key] (int modifiers, int letter)
    {
        if (key.getModifiers().getRawFlags() != modifiers)
            return false;
        const int code = key.getKeyCode();
        return code == letter || (code <= 255 && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code) == juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) letter));
    };
    // In JUCE this is the Command key on macOS and Ctrl on other platforms. The snapshot shortcut
    // uses ctrlModifier instead and so stays on Ctrl everywhere.
    const int cmd = juce::ModifierKeys::commandModifier;
    const int shift = juce::ModifierKeys::shiftModifier;

    if (matches (cmd, 'Z'))
    {
        // Calls the handler directly, so it must have been assigned, and the button's enabled
        // state plays no part.
        undoButton->onClick();
        return true;
    }
    if (matches (cmd | shift, 'Z') || matches (cmd, 'Y'))
    {
        redoButton->onClick();
        return true;
    }
    if (matches (juce::ModifierKeys::ctrlModifier, 'S'))
    {
        // The key counts as handled even if the snapshot fails, since writeSnapshot reports that
        // itself.
        writeSnapshot();
        return true;
    }
    return false;
}

juce::File TarvexGUI::writeSnapshot()
{
    // A fresh home may have no pictures folder yet: it is made, and a snapshot
    // that cannot be written says where and why.
    const auto folder = juce::File::getSpecialLocation (juce::File::userPicturesDirectory);
    // This also succeeds when the folder already exists.
    const auto made = folder.createDirectory();
    juce::String reason;
    juce::File written;

    if (made.failed())
        reason = "The folder " + folder.getFullPathName() + " could not be created: " + made.getErrorMessage();
    else if ((written = renderToPdf (*this, folder.getChildFile (juce::String (product::name) + ".pdf"))) == juce::File())
        reason = "The PDF file could not be written in " + folder.getFullPathName() + ".";

    if (reason.isNotEmpty())
    {
        if (showSnapshotFailure)
            showSnapshotFailure (reason);
        else
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "The snapshot was not saved.", reason, " OK ", this);
    }

    return written;
}

void TarvexGUI::keepKeyboardFocus()
{
    // While the window has the focus and nothing in it holds the keyboard
    // (at start-up, after an inline edit ended), the editor takes it, so its
    // shortcuts work without a click first.
    if (! isShowing() || isCurrentlyBlockedByAnotherModalComponent())
        return;

    // Focus held by the editor itself or by something inside it is left alone, so an inline edit
    // keeps its keyboard and the editor does not grab again on each tick. Only no focus at all, or
    // focus on an enclosing component, lets the code go on.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && ! focused->isParentOf (this))
        return;

    // The native window must have the focus already; otherwise the timer would pull the keyboard
    // away from another window.
    if (auto* peer = getPeer(); peer != nullptr && peer->isFocused())
        grabKeyboardFocus();
}

void TarvexGUI::onTimer()
{
    settingsButton->advanceAnimation();
    keepKeyboardFocus();

    // Meters on a hidden tab are skipped, so their peak hold advances only while they can be seen.
    if (inputMeter->isVisible())
        inputMeter->meter->updatePeakHold();
    if (duckingMeter->isVisible())
        duckingMeter->updatePeakHold();

    for (auto* guide : { envelopeEditor->timeGuide.get(), envelopeEditor->valueGuide.get() })
        if (guide != nullptr)
        {
            guide->followPointer();
            guide->applyPendingUpdate();
        }

    if (resetTailButton->isVisible())
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        // While the reset is held the start time moves along with the clock, so the button stays
        // at full highlight and the fade begins on release.
        if ((bool) params.getProperty (id::usertailreset))
            tailResetFlashStartMs = now;

        // The factor is 1/172, so the fade lasts 172 ms: after 86 ms e is 0.5 and the highlight is
        // half gone. A start time later than now gives a negative e, which counts as full
        // highlight.
        const auto e = (float) ((now - tailResetFlashStartMs) * 0.005813953488372093);
        const float a = e < 0.0f ? 1.0f : 1.0f - juce::jmin (e, 1.0f);
        const auto colour = schemeColour (colourid::backgroundtopmost).interpolatedWith (schemeColour (colourid::selectionmain), a);
        // Both colour ids get the same value, so the button's toggle state does not alter the
        // fade.
        resetTailButton->setColour (juce::TextButton::buttonColourId, colour);
        resetTailButton->setColour (juce::TextButton::buttonOnColourId, colour);
    }
}

// Reuses a blocker that is still there. The blocker goes in before the page and the page is then
// brought to the front, which also gives it the keyboard; the other way round, the blocker would
// cover the page. Releasing the mouse on the blocker closes both.
void TarvexGUI::showGlobalSettings()
{
    if (settingsBlocker == nullptr)
        settingsBlocker = std::make_unique<GUIBlocker>();

    addAndMakeVisible (*settingsBlocker);
    addAndMakeVisible (*settingsPane);
    settingsBlocker->setBounds (0, 0, getWidth(), getHeight());
    settingsPane->centreWithSize (settingsPane->getWidth(), settingsPane->getHeight());
    settingsPane->toFront (true);
    settingsBlocker->onMouseUp = [this]
    {
        settingsCloseAction();
    };
}

// After release() the member is null, so a second call returns early and the next showing makes a
// new blocker. The shared_ptr is there because the callback has to be copyable.
void TarvexGUI::closeOverlay()
{
    if (settingsBlocker == nullptr)
        return;

    removeChildComponent (settingsBlocker.get());
    // The blocker may be running the click that closes it: delete it after the event.
    juce::MessageManager::callAsync ([blocker = std::shared_ptr<GUIBlocker> (settingsBlocker.release())] {});
}

void TarvexGUI::settingsCloseAction()
{
    if (! settingsPane->isVisible())
        return;

    closeOverlay();
    // The page is detached, not deleted, so it can be shown again. Detaching leaves its own
    // visible flag set, so calling this again passes the check above but finds nothing more to
    // remove.
    if (auto* parent = settingsPane->getParentComponent())
        parent->removeChildComponent (settingsPane.get());
}

void TarvexGUI::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    PluginEditor::valueTreePropertyChanged (tree, property);

    // ValueTree's comparison tests for the same underlying object, so an equal copy would not
    // match.
    if (tree != globalParamsTree || property != id::guicolorscheme)
        return;

    // A closed page keeps its visible flag, so having a parent is part of the test. The answer is
    // taken now, before the message runs.
    const bool pageShown = settingsPane->getParentComponent() != nullptr && settingsPane->isVisible();
    // The host component or this editor may be gone by the time the message runs, and these
    // pointers then read as null.
    juce::Component::SafePointer<juce::Component> owner (getParentComponent());
    juce::Component::SafePointer<TarvexGUI> self (this);
    auto* proc = &tarvexProcessor;

    // Replacing the editor destroys this object, which must not happen inside its own listener
    // callback, so the work waits for the message loop.
    juce::MessageManager::callAsync ([owner, self, proc, pageShown]
                                     {
                                         auto* scalable = dynamic_cast<ScalablePluginEditor*> (owner.getComponent());
                                         // Goes ahead only if this editor is still the one on
                                         // display. When two scheme changes are queued, the second
                                         // message finds it replaced and does nothing.
                                         if (scalable == nullptr || self == nullptr || scalable->innerEditor.get() != self.getComponent())
                                             return;

                                         std::unique_ptr<TarvexGUI> fresh;
                                         try
                                         {
                                             fresh = std::make_unique<TarvexGUI> (proc);
                                         }
                                         catch (...)
                                         {
                                             // If construction fails, the present editor stays in
                                             // place and the exception does not reach the message
                                             // loop.
                                             return;
                                         }

                                         // The settings page is reopened before the swap, so a
                                         // user who changed the scheme there finds it still open.
                                         if (pageShown)
                                             fresh->showGlobalSettings();
                                         scalable->replaceInnerEditor (std::move (fresh));
                                     });
}

// Only the processor's undo manager counts as a source. Both buttons are set on each of its
// changes, as a single edit can make undo possible and clear the redo history.
void TarvexGUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (undo == nullptr || source != undo)
        return;

    undoButton->setEnabled (undo->canUndo());
    redoButton->setEnabled (undo->canRedo());
}

void TarvexGUI::openProductPage()
{
    hvk::openInDesktopOrReport (web::productPage, "The web page could not be opened.", this);
}
