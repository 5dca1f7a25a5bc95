/*
 * Declares a JUCE editor in which unique_ptr members own the controls, while the EnvData rows and
 * tabGroups point to them by tab. A tab change starts at the "enveditmode" property:
 * editModeAction asks shownTab which tab applies, shows that tab's controls, attaches its row's
 * envelopes to the envelope editor and runs the enabling rules again. Actions that take a
 * juce::var react to a value and adjust controls or meters, while the ones without arguments read
 * the state they need from controls, envelopes or trees. The timer drives what moves by itself:
 * peak holds, pointer guides and the fading reset button.
 */
#pragma once

// The product's editor window: title and preset bar, the envelope area, the
// parameter panel on the right, five tabs of envelope knobs and controls,
// meters, key shortcuts and the settings page. It holds no state of its own
// beyond a second data controller for its displays: every control reads and
// writes the processor's tree through the processor's undo manager, and
// commands reach the processor as GUI events.

#include "framework/core/DataTree.h"
#include "framework/core/ParameterRange.h"
#include "framework/gui/ComboBoxVT.h"
#include "framework/gui/DragLabel.h"
#include "framework/gui/EnvKnob.h"
#include "framework/gui/EnvelopeEditorCS.h"
#include "framework/gui/GUIBlocker.h"
#include "framework/gui/GearButton.h"
#include "framework/gui/GrabRangeSlider.h"
#include "framework/gui/HvKnobVT.h"
#include "framework/gui/IconButtonVT.h"
#include "framework/gui/LabelColoredUnderlay.h"
#include "framework/gui/Meter.h"
#include "framework/gui/MeterSliderVT.h"
#include "framework/gui/PluginEditor.h"
#include "framework/gui/PresetSection.h"
#include "framework/gui/RadioButtonsEnumHelperVT.h"
#include "framework/gui/TextButtonVT.h"
#include "reverb/editor/TarvexImpulsePreviewSource.h"
#include "reverb/editor/TarvexSettingsPane.h"
#include "reverb/editor/TarvexTabButton.h"
#include "framework/envelope/CSplineEnvelopeController.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TarvexAudioProcessor;

namespace hvk
{
class ReverbDataController;
}

// Two kinds of notification arrive here. The ChangeListener side serves the undo manager alone,
// since changeListenerCallback ignores other sources. Tree changes go to the base class first, and
// a new colour scheme then replaces the whole editor instead of recolouring its controls.
class TarvexGUI : public hvk::PluginEditor, public juce::ChangeListener
{
public:
    // The processor must not be null, because it is kept as a reference. After a colour-scheme
    // change a second editor is built for the same processor while the first still exists, so
    // construction and destruction must tolerate two editors overlapping for a short time.
    explicit TarvexGUI (TarvexAudioProcessor* processor);
    ~TarvexGUI() override;

    static constexpr int baseWidth = 578;
    static constexpr int baseHeight = 336;

    // Clicks that land on the editor itself end here, and the base class's handler is not called.
    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void openProductPage() override;
    // Takes away only the blocker behind the settings page. The page itself is detached by
    // settingsCloseAction, which calls this first.
    void closeOverlay() override;
    void onTimer() override;
    bool keepUndoTransactionOpen() override { return false; }
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void showGlobalSettings();
    // The vector-PDF snapshot in the pictures folder; the file written, or an
    // empty file when it could not be (reported through showSnapshotFailure,
    // a message box when that is empty).
    juce::File writeSnapshot();
    // Called from inside writeSnapshot, before it returns its empty file. While it is set, the
    // message box does not appear.
    std::function<void (const juce::String& reason)> showSnapshotFailure;
    // Switches to the tab that holds the envelope and brings it to the front.
    void setEditMode (const juce::Identifier& envelopeId);

    // One envelope of a tab's knob row.
    struct EnvData
    {
        // Does double duty: it names the child looked up in envelopesTree, and it is compared with
        // the type of the tree attached to a handle control. Both must agree, or the envelope's
        // tab cannot bring it to the front.
        juce::Identifier envelopeId;
        // Resolved through schemeColour at each use: at full strength for the curve in the
        // envelope editor, and at about 30 per cent alpha behind the label of the active envelope.
        juce::Identifier colourId;
        // Handed to the envelope editor when the tab is shown. The volume record's range is also
        // dereferenced without a check in volumeSpanAction, so that one must be set.
        const hvk::ParameterRange* range = nullptr; // not owned
        std::string knobName;
        std::string labelText;
        std::string tooltip;
        // May be null: the highlighting in activeEnvelopeAction skips such a record, and
        // setControlsEnabled passes over null entries.
        hvk::LabelColoredUnderlay* label = nullptr; // not owned
        // Refers to a knob owned by one of the unique_ptr members further down. Replacing that
        // member leaves this pointer dangling until the record is filled again.
        hvk::EnvKnob* knob = nullptr;               // not owned
    };

    // The tab actually shown for an "enveditmode" value: stereo falls back to
    // main while the output is mono.
    int shownTab() const;
    // The controls of one tab, 0 main .. 4 dynamics.
    const std::vector<juce::Component*>& tabControls (int tab) const { return tabGroups[(size_t) tab]; }

    // Data bindings.
    hvk::DataTree paramsData { nullptr };
    // Compared by identity in valueTreePropertyChanged, so it must refer to the same underlying
    // tree that sends the change, not to a copy with equal contents.
    juce::ValueTree globalParamsTree;
    juce::ValueTree envelopesTree;
    // Its "timems" follows the time of the volume envelope's last point, written by
    // volumeEnvelopeAction without an undo step.
    hvk::DataTree reverbTimeData { nullptr };
    // A controller of its own for the volume curve. The envelope editor's handle controls carry
    // only what editModeAction attached, so they cannot be relied on for this curve while another
    // tab is shown.
    hvk::CSplineEnvelopeController volumeEnvelope;
    hvk::DataTree volumeEnvelopeData { nullptr };
    // Holds the zoomed section as "min" and "max" in milliseconds, whereas the slider works in
    // fractions of the full time span. rangeSliderAction and visibleRangeAction convert between
    // the two.
    hvk::DataTree visibleRangeData { nullptr };
    std::unique_ptr<hvk::ReverbDataController> reverbData;

    // Overlays.
    std::unique_ptr<hvk::TarvexSettingsPane> settingsPane;
    // Null means that no settings page is open. showGlobalSettings creates it and closeOverlay
    // gives it up, while settingsPane stays alive between showings.
    std::unique_ptr<hvk::GUIBlocker> settingsBlocker;

    // Top bar.
    std::unique_ptr<hvk::GearButton> settingsButton;
    std::unique_ptr<juce::TextButton> titleButton;
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<hvk::PresetSection> presetSection;
    std::unique_ptr<hvk::IconButtonVT> undoButton;
    std::unique_ptr<hvk::IconButtonVT> redoButton;
    std::unique_ptr<hvk::IconButtonVT> bypassButton;

    // Envelope area.
    std::unique_ptr<hvk::TarvexImpulsePreviewSource> previewSource;
    std::unique_ptr<hvk::EnvelopeEditorCS> envelopeEditor;
    std::unique_ptr<hvk::GrabRangeSlider> visibleRangeSlider;
    std::unique_ptr<hvk::ComboBoxVT> timeGridBox;
    std::unique_ptr<hvk::IconButtonVT> snapGridButton;

    // Parameter panel.
    std::unique_ptr<hvk::LabelColoredUnderlay> reverbTimeLabel;
    // Two knobs for one quantity, and timeBaseAction shows one of them: the first for time base 0,
    // the second for 1.
    std::unique_ptr<hvk::hvKnob2> reverbTimeMsKnob, reverbTimeBeatsKnob;
    std::unique_ptr<juce::TextButton> timeBaseMsButton, timeBaseBeatsButton;
    hvk::RadioButtonsEnumHelperVT timeBaseSelector;
    std::unique_ptr<hvk::LabelColoredUnderlay> preDelayLabel;
    // As with the reverb time, one knob per unit: preDelayBaseAction shows them for the values 0,
    // 1 and 2 in this order.
    std::unique_ptr<hvk::hvKnob2> preDelayMsKnob, preDelayMetersKnob, preDelayBeatsKnob;
    std::unique_ptr<juce::TextButton> preDelayBaseMsButton, preDelayBaseMetersButton, preDelayBaseBeatsButton;
    hvk::RadioButtonsEnumHelperVT preDelayBaseSelector;
    std::unique_ptr<hvk::LabelColoredUnderlay> dryLabel;
    std::unique_ptr<hvk::hvKnob2> dryKnob;
    std::unique_ptr<hvk::IconButtonVT> dryLockButton;
    std::unique_ptr<hvk::LabelColoredUnderlay> wetLabel;
    std::unique_ptr<hvk::hvKnob2> wetKnob;
    std::unique_ptr<hvk::IconButtonVT> wetLockButton;

    // Main tab.
    std::unique_ptr<juce::Label> reflectionsTitle;
    std::unique_ptr<hvk::LabelColoredUnderlay> reflectionsTypeLabel;
    std::unique_ptr<hvk::ComboBoxVT> reflectionsTypeBox;
    std::unique_ptr<hvk::LabelColoredUnderlay> roomSizeLabel;
    std::unique_ptr<hvk::hvKnob2> roomSizeKnob;
    std::unique_ptr<hvk::LabelColoredUnderlay> reflectionsLevelLabel;
    std::unique_ptr<hvk::hvKnob2> reflectionsLevelKnob;
    std::unique_ptr<juce::Label> bodyTitle;
    std::unique_ptr<hvk::TextButtonVT> variationButton;

    // Envelope rows, one vector per tab; the dynamics tab has none.
    std::vector<EnvData> mainRow, freqsRow, effectsRow, stereoRow, dynamicsRow;
    std::unique_ptr<hvk::LabelColoredUnderlay> volumeLabel, densityLabel;
    std::unique_ptr<hvk::EnvKnob> volumeKnob, densityKnob;
    std::unique_ptr<hvk::LabelColoredUnderlay> lowCutLabel, lowCutPolesLabel, highCutLabel, highCutPolesLabel;
    std::unique_ptr<hvk::EnvKnob> lowCutKnob, lowCutPolesKnob, highCutKnob, highCutPolesKnob;
    std::unique_ptr<hvk::LabelColoredUnderlay> peqAFreqLabel, peqAGainLabel, peqABandwidthLabel;
    std::unique_ptr<hvk::EnvKnob> peqAFreqKnob, peqAGainKnob, peqABandwidthKnob;
    std::unique_ptr<hvk::LabelColoredUnderlay> peqBFreqLabel, peqBGainLabel, peqBBandwidthLabel;
    std::unique_ptr<hvk::EnvKnob> peqBFreqKnob, peqBGainKnob, peqBBandwidthKnob;
    std::unique_ptr<hvk::LabelColoredUnderlay> fxLowLabel, fxHighLabel, chorusFreqLabel, chorusDepthLabel;
    std::unique_ptr<hvk::EnvKnob> fxLowKnob, fxHighKnob, chorusFreqKnob, chorusDepthKnob;
    std::unique_ptr<hvk::LabelColoredUnderlay> phaseDistLabel, saturationLabel;
    std::unique_ptr<hvk::EnvKnob> phaseDistKnob, saturationKnob;
    std::unique_ptr<hvk::LabelColoredUnderlay> inputXoverLabel, widthLowLabel, widthXoverLabel, widthHighLabel, balanceLabel;
    std::unique_ptr<hvk::EnvKnob> inputXoverKnob, widthLowKnob, widthXoverKnob, widthHighKnob, balanceKnob;
    std::unique_ptr<hvk::IconButtonVT> peqAEnableButton, peqBEnableButton, chorusEnableButton, phaseDistEnableButton,
        saturationEnableButton;

    // Dynamics tab.
    std::unique_ptr<juce::Label> transientsLabel;
    std::unique_ptr<hvk::IconButtonVT> transientResetButton;
    std::unique_ptr<juce::TextButton> resetTailButton;
    std::unique_ptr<hvk::MeterSliderVT> inputMeter;
    std::unique_ptr<hvk::LabelColoredUnderlay> thresholdLabel;
    std::unique_ptr<hvk::DragLabelVT> thresholdDragLabel;
    std::unique_ptr<hvk::LabelColoredUnderlay> lookaheadLabel;
    std::unique_ptr<hvk::DragLabelVT> lookaheadDragLabel;
    std::unique_ptr<juce::Label> duckingLabel;
    std::unique_ptr<hvk::IconButtonVT> duckingButton;
    std::unique_ptr<hvk::LabelColoredUnderlay> duckingAmountLabel;
    std::unique_ptr<hvk::hvKnob2> duckingAmountKnob;
    std::unique_ptr<hvk::LabelColoredUnderlay> duckingReleaseLabel;
    std::unique_ptr<hvk::hvKnob2> duckingReleaseKnob;
    std::unique_ptr<hvk::MeterVT> duckingMeter;

    // Tabs.
    std::array<std::unique_ptr<hvk::TarvexTabButton>, 5> tabButtons;
    hvk::RadioButtonsEnumHelperVT tabSelector;

    // When the reset-tail button last flashed (monotonic ms); -1 before any.
    double tailResetFlashStartMs = -1.0;

private:
    // The base class's processor, as the product's own class.
    TarvexAudioProcessor& tarvexProcessor;
    // May be null. Undo and redo then do nothing, and a setProperty call given a null manager
    // still writes the value but records no undo step.
    juce::UndoManager* undo = nullptr; // the processor's
    // A juce::ValueTree is a reference-counted handle, so writing through this member changes the
    // shared tree and notifies its listeners.
    juce::ValueTree params;
    // Indexed by tab number, with plain pointers that own nothing. A control belongs in one group
    // at most: editModeAction sets visibility group by group, so a control listed twice would
    // follow the later group alone.
    std::array<std::vector<juce::Component*>, 5> tabGroups;

    juce::Colour schemeColour (const juce::Identifier& id) const;
    void keepKeyboardFocus();

    // Construction.
    void addProductColours();
    void buildTopBar();
    void buildEnvelopeArea();
    void buildParameterPanel();
    void buildMainTab();
    void buildEnvelopeRows();
    void buildDynamicsTab();
    void buildTabs();
    // The order of the records is part of the contract, because actions address them by position.
    // In mainRow, 0 is volume and 1 density. In effectsRow, 0 and 1 are the low and high
    // crossovers, 2 and 3 chorus, 4 phase distortion and 5 saturation. Inserting a record in
    // between shifts which envelope gets enabled.
    void fillRowRecords();
    // tabGroups stores plain pointers, so the controls have to exist before the groups are filled.
    void collectTabGroups();

    void makeLabel (std::unique_ptr<hvk::LabelColoredUnderlay>& member, const char* text, const char* tooltip);
    void makeKnob (std::unique_ptr<hvk::hvKnob2>& member, const char* name, const juce::Identifier& property,
                   const hvk::ParameterRange* range, const juce::String& tooltip);
    void makeComboBox (std::unique_ptr<hvk::ComboBoxVT>& member, const juce::ValueTree& tree, const juce::Identifier& property,
                       const hvk::ParameterRange* range, const juce::String& tooltip);
    void makeToggleButton (std::unique_ptr<hvk::IconButtonVT>& member, const juce::ValueTree& tree,
                           const juce::Identifier& property, juce::Drawable* icon, const juce::String& tooltip);
    void makeEnableButton (std::unique_ptr<hvk::IconButtonVT>& member, const juce::ValueTree& tree,
                           const juce::Identifier& property, const juce::String& tooltip);
    void makeRadioButton (std::unique_ptr<juce::TextButton>& member, const juce::String& name, bool toggleable,
                          const juce::String& tooltip);
    void attachDragLabel (hvk::DragLabelVT& label, const juce::ValueTree& tree, const juce::Identifier& property,
                          const hvk::ParameterRange* range);
    void makeEnvelopeRow (std::unique_ptr<hvk::EnvKnob>& knob, std::unique_ptr<hvk::LabelColoredUnderlay>& label, EnvData& record);
    EnvData* findRecord (std::vector<EnvData>& row, const juce::Identifier& envelopeId);
    static void setParameterId (juce::Component& c, int index);
    double fullTimeSpanMs() const;

    // Actions.
    void editModeAction (const juce::var& value);
    void activeEnvelopeAction();
    void rangeSliderAction();
    void visibleRangeAction();
    void timeBaseAction (const juce::var& value);
    void preDelayBaseAction (const juce::var& value);
    void reflectionsLevelAction (const juce::var& value);
    void volumeSpanAction();
    void widthXoverSpanAction();
    // Here first is the position in freqsRow of a filter's first record. The two that follow must
    // belong to the same filter.
    void peqEnabledAction (bool enabled, int first);
    void chorusEnabledAction (const juce::var& value);
    void phaseDistEnabledAction (const juce::var& value);
    void saturationEnabledAction (const juce::var& value);
    void updateEffectCrossovers();
    void duckingEnabledAction (const juce::var& value);
    void reverbTimeAction (const juce::var& value);
    void volumeEnvelopeAction();
    void variationAction();
    void resetTailAction();
    void tailResetFlashAction (const juce::var& value);
    void inputMeterAction (const juce::var& value);
    void duckingMeterAction (const juce::var& value);
    void undoAction();
    void redoAction();
    void settingsAction();
    void settingsCloseAction();
    void bypassClickAction();
    void bypassAction (const juce::var& value);
    void refreshEnvelopes();
    void setEnvelopeEnabled (const juce::Identifier& envelopeId, bool enabled);
    void setControlsEnabled (std::initializer_list<juce::Component*> controls, bool enabled);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvexGUI)
};
