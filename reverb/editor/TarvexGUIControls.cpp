// The parameter panel, the main and dynamics tabs, the envelope knob rows and
// the tab buttons of the product editor.

#include "reverb/editor/TarvexGUI.h"

#include "framework/core/Identifiers.h"
#include "framework/core/StandardRanges.h"
#include "framework/gui/ColourIds.h"
#include "framework/gui/ColourScheme.h"
#include "framework/gui/DrawnIcons.h"
#include "framework/gui/FontOptions.h"
#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/editor/TarvexColourIds.h"
#include "reverb/processor/TarvexRanges.h"

using namespace hvk;

namespace
{
// The text is held as raw UTF-8 bytes, so both radio buttons that show it convert it with
// juce::String::fromUTF8. The plain juce::String constructor for char pointers is meant for ASCII
// and would not read these bytes as one character.
const char* const quarterNote = "\xe2\x99\xa9";

// The first index is the band, 0 for A and 1 for B. The second is 0 for frequency, 1 for gain and
// 2 for bandwidth. The freqsRow records 4 to 6 take row 0 and records 7 to 9 take row 1.
const char* const peqTooltips[2][3] = {
    { "Parametric eq A frequency.", "Parametric eq A gain in decibels.",
      "Parametric eq A bandwidth in octaves. This sets the distance between the frequencies where half the gain is applied." },
    { "Parametric eq B frequency.", "Parametric eq B gain in decibels.",
      "Parametric eq B bandwidth in octaves. This sets the distance between the frequencies where half the gain is applied." },
};
} // namespace

// Fills the four tables that describe each envelope knob. It has to run before buildEnvelopeRows,
// which picks records by fixed position, so inserting or reordering an entry here means changing
// the indexes there as well. Each assignment replaces a whole row, so running it again after the
// knobs exist would drop the knob and label pointers that makeEnvelopeRow stored in the records,
// and would invalidate pointers handed out by findRecord.
void TarvexGUI::fillRowRecords()
{
    // Builds one record from its static description. The label and knob pointers are not set here,
    // because the widgets do not exist yet; makeEnvelopeRow fills them in. The range is kept as a
    // pointer, so the range object has to outlive the record.
    const auto rec = [] (const juce::Identifier& env, const juce::Identifier& colour, const ParameterRange* range,
                         const char* knob, const char* label, const char* tooltip)
    {
        EnvData d;
        d.envelopeId = env;
        d.colourId = colour;
        d.range = range;
        d.knobName = knob;
        d.labelText = label;
        d.tooltip = tooltip;
        return d;
    };

    // Volume is record 0 and density is record 1, although buildEnvelopeRows creates the density
    // knob first. The order here is what the indexes refer to, not the order of creation.
    mainRow = {
        rec (id::volume, colourid::envvolume, &pr::levelRange, "body level", "level",
             "Reverb body level. This envelope has special min-value (off) handling. The first and last point of the "
             "envelope are always forced to off and control points at the off value do not get offset by this knob."),
        rec (id::density, colourid::envdensity, &pr::densityRange, "density", "density",
             "The reverb density in impulses (=delays) per second."),
    };

    // Positions 0 to 3 are the two cut filters, each as frequency then poles. Positions 4 to 6 are
    // parametric band A and 7 to 9 are band B, each as frequency, gain, bandwidth. The band
    // starts, 4 and 7, are also passed to peqEnabledAction, so the three records of a band must
    // stay together and in place.
    freqsRow = {
        rec (id::lowcut, colourid::envlowcut, &pr::frequencyRange, "low cut freq", "low", "Low cut filter frequency."),
        rec (id::lowcutpoles, colourid::envlowcutpoles, &pr::cutFilterPolesRange, "low cut poles", "poles",
             "Low cut filter slope. 1P (pole) = 6dB/oct. More poles = more resonance."),
        rec (id::highcut, colourid::envhighcut, &pr::frequencyRange, "high cut freq", "high", "High cut filter frequency."),
        rec (id::highcutpoles, colourid::envhighcutpoles, &pr::cutFilterPolesRange, "high cut poles", "poles",
             "High cut filter slope. 1P (pole) = 6dB/oct. More poles = more resonance."),
        rec (id::peqafreq, colourid::envpeqafreq, &pr::frequencyRange, "p-eq a freq", "freq", peqTooltips[0][0]),
        rec (id::peqagain, colourid::envpeqagain, &pr::eqGainRange, "p-eq a gain", "gain", peqTooltips[0][1]),
        rec (id::peqabandwidth, colourid::envpeqabandwidth, &pr::eqBandwidthRange, "p-eq a bw", "bw", peqTooltips[0][2]),
        rec (id::peqbfreq, colourid::envpeqbfreq, &pr::frequencyRange, "p-eq b freq", "freq", peqTooltips[1][0]),
        rec (id::peqbgain, colourid::envpeqbgain, &pr::eqGainRange, "p-eq b gain", "gain", peqTooltips[1][1]),
        rec (id::peqbbandwidth, colourid::envpeqbbandwidth, &pr::eqBandwidthRange, "p-eq b bw", "bw", peqTooltips[1][2]),
    };

    // Both crossover tooltips end in the same sentence, so only their first words differ.
    const char* const crossoverText = " crossover frequency for all effect types. Frequencies between high and low are "
                                      "crossfaded with the effect-less signal above and below.";
    // The joined text needs a named string, since rec receives a bare char pointer and the
    // characters must still exist while it reads them. Being static, the two strings are put
    // together once, on the first call.
    static const std::string fxLowTip = std::string ("Effect low") + crossoverText;
    static const std::string fxHighTip = std::string ("Effect high") + crossoverText;
    // Positions 0 and 1 are the crossover limits shared by the effects, 2 and 3 belong to the
    // chorus, 4 to the phase distortion and 5 to the saturation.
    effectsRow = {
        rec (id::fxminfreq, colourid::envfxlowfreq, &pr::frequencyRange, "fx low xover", "low", fxLowTip.c_str()),
        rec (id::fxmaxfreq, colourid::envfxhighfreq, &pr::frequencyRange, "fx high xover", "high", fxHighTip.c_str()),
        rec (id::chorusfreq, colourid::envchorusfreq, &pr::chorusRateRange, "chorus freq", "chorus freq", "Chorus frequency."),
        rec (id::chorusdepth, colourid::envchorusdepth, &percentRange, "chorus depth", "depth",
             "Chorus depth, defines how far the chorus delays are allowed to move in time."),
        rec (id::phasedist, colourid::envphasedist, &percentRange, "phase dist", "phase dist",
             "Phase distortion. The higher the value, the more tonal parts of the reverb signal get converted into noise "
             "by random phase modulation."),
        rec (id::saturationgain, colourid::envsaturation, &pr::saturationGainRange, "saturation drive", "saturation",
             "How hard to drive the reverb signal into saturation. Note: The output level is normalized against the input."),
    };

    // Input crossover sits last, at position 4, while buildEnvelopeRows creates its knob first.
    // Positions 0 to 2 are low width, width crossover and high width, and 3 is the balance.
    stereoRow = {
        rec (id::stereowidthlo, colourid::envstereowidthlow, &pr::stereoWidthRange, "stereo width low", "width low",
             "Low frequency stereo width."),
        rec (id::stereowidthxoverfreq, colourid::envstereocrossover, &pr::crossoverFrequencyRange, "stereo width xover",
             "crossover", "Stereo width crossover frequency. At minimum value, the high width is used for the full frequency range."),
        rec (id::stereowidthhi, colourid::envstereowidthhigh, &pr::stereoWidthRange, "stereo width high", "width high",
             "High frequency stereo width."),
        rec (id::stereobalance, colourid::envbalance, &pr::balanceRange, "balance", "balance",
             "Stereo balance. As balance is applied after width, width is reduced according to the distance to the center."),
        rec (id::inputxover, colourid::inputxover, &percentRange, "input xover", "input xover",
             "Input Crossover. The amount the stereo channels are crossfed into each other before applying reverb. At 0%, "
             "the channels are processed independently. At 100%, the input is turned into a mono signal before processing."),
    };
}

// Searches the row from the front and returns the first record with this envelope id, or nullptr
// when the row has none, so callers must test the result. The pointer refers to an element inside
// the vector and goes stale as soon as that row is refilled or resized.
TarvexGUI::EnvData* TarvexGUI::findRecord (std::vector<EnvData>& row, const juce::Identifier& envelopeId)
{
    for (auto& r : row)
        if (r.envelopeId == envelopeId)
            return &r;
    return nullptr;
}

// Creates the label and knob for one record, binds the knob to its envelope and makes both widgets
// select that envelope for editing. Ownership goes to the two unique_ptr arguments, while the
// record keeps plain pointers for later lookups. Anything specific to one knob, such as a default
// value or inversion, can only be set by the caller afterwards, because the knob is created in
// here.
void TarvexGUI::makeEnvelopeRow (std::unique_ptr<EnvKnob>& knob, std::unique_ptr<LabelColoredUnderlay>& label, EnvData& record)
{
    // The label has to be created first, as its onClick is assigned further down through the same
    // pointer.
    makeLabel (label, record.labelText.c_str(), record.tooltip.c_str());

    knob = std::make_unique<EnvKnob> (juce::String (record.knobName));
    knob->setTooltip (juce::String (record.tooltip));

    // The knob keeps its own controller; the tree it follows is the shared envelope.
    DataTree envelope (getPluginDataGrandChild (id::envelopes, record.envelopeId), undo);
    // The range comes from the record, so two knobs of the same kind, for example the low and high
    // cut frequencies, share one range object while following different envelopes.
    knob->attachToEnvelopeData (envelope, record.range, 20000.0);

    // The id is copied into a local so that both lambdas capture it by value. They live as long as
    // the widgets, whereas a captured reference to the record would dangle once its row is
    // refilled.
    const juce::Identifier envelopeId = record.envelopeId;
    // Touching the knob selects its envelope, just as a click on the label does, so the user can
    // reach the envelope from either widget.
    knob->onTouched = [this, envelopeId]
    {
        setEditMode (envelopeId);
    };
    addAndMakeVisible (*knob);
    knob->envelopeColour = schemeColour (record.colourId);

    // These are non-owning pointers. They stay valid only while the unique_ptr members keep the
    // same widgets, which is why the record is updated on each run of this method.
    record.label = label.get();
    record.knob = knob.get();
    label->onClick = [this, envelopeId]
    {
        setEditMode (envelopeId);
    };
}

// Builds the controls for reverb time, time base, dry and wet level and pre-delay. None of them is
// listed in collectTabGroups, so they belong to no tab. Within each group the label comes before
// its knobs, because the knobs copy their tooltip from it. Widgets that stand for the same
// parameter get the same number through setParameterId, as the time label and both time knobs do
// with 2.
void TarvexGUI::buildParameterPanel()
{
    makeLabel (reverbTimeLabel, "reverb time",
               "Reverb time in milliseconds/beats. This is the time position of the last control point of the volume "
               "envelope, where -inf dB is reached.\nChanging this value scales all 20 envelopes in time.");
    // Two knobs stand for one reverb time, one with a range in milliseconds and one with a range
    // in beats. Both name the same property, timems, so the unit is a matter of the range and not
    // of a second stored value.
    makeKnob (reverbTimeMsKnob, "reverb time", id::timems, &pr::reverbTimeMsRange, reverbTimeLabel->getTooltip());
    setParameterId (*reverbTimeMsKnob, 2);
    makeKnob (reverbTimeBeatsKnob, "reverb time", id::timems, &pr::reverbTimeBeatsRange, reverbTimeLabel->getTooltip());
    setParameterId (*reverbTimeBeatsKnob, 2);
    setParameterId (*reverbTimeLabel, 2);

    // The knobs show the volume envelope's end; a turn becomes a GUI event,
    // never a write of "params".
    reverbTimeData.tree = juce::ValueTree (id::dat);
    // This binds both knobs to the private tree created just above, which therefore has to exist
    // first. No undo manager is passed, so moving a knob does not itself add an undo step for this
    // display value.
    reverbTimeMsKnob->attachWithParamRange (reverbTimeData.tree, id::timems, &pr::reverbTimeMsRange, nullptr);
    reverbTimeBeatsKnob->attachWithParamRange (reverbTimeData.tree, id::timems, &pr::reverbTimeBeatsRange, nullptr);
    // Changes of the private time value end up in reverbTimeAction. Assigning through the index
    // keeps a single handler for the property and replaces an earlier one.
    reverbTimeData.propertyCallbacks[id::timems] = [this] (const juce::var& v)
    {
        reverbTimeAction (v);
    };

    // The tree must be set before the envelope attaches to it. In JUCE, looking up a child that
    // does not exist gives an invalid tree, so the volume envelope must already be present in
    // envelopesTree at this point.
    volumeEnvelopeData.tree = envelopesTree.getChildWithName (id::volume);
    volumeEnvelope.attachTo (volumeEnvelopeData);
    volumeEnvelope.onChange = [this]
    {
        volumeEnvelopeAction();
    };
    // The handler above only reports later changes, so it is run once by hand. Otherwise the time
    // knobs would not reflect the end of the current volume envelope until somebody edited it.
    volumeEnvelopeAction();

    // The caption comes from the first text of the time base range, in line with the button being
    // registered below under value 0.
    makeRadioButton (timeBaseMsButton, pr::timeBaseRange.texts[0], true,
                     "Use **milliseconds** as the time base for all envelopes, timing is independent of the project/host tempo.");
    setParameterId (*timeBaseMsButton, 1);
    makeRadioButton (timeBaseBeatsButton, juce::String::fromUTF8 (quarterNote), true,
                     "Use **beats per minute** as the time base for all envelopes, timing changes with project/host tempo.\n"
                     "Note: This recalculates/updates the reverb whenever the host tempo changes. Not all hosts correctly "
                     "supply tempo information.");
    setParameterId (*timeBaseBeatsButton, 1);
    // The edge flags only affect drawing: they make the two buttons look like one joined switch.
    timeBaseMsButton->setConnectedEdges (juce::Button::ConnectedOnRight);
    timeBaseBeatsButton->setConnectedEdges (juce::Button::ConnectedOnLeft);
    // The numbers are the values of the timebase property, 0 for milliseconds and 1 for beats, and
    // changing them would alter the meaning of stored settings. The buttons are registered before
    // the attach so that the selector already knows them when it meets the current value.
    timeBaseSelector.addButton (timeBaseMsButton.get(), 0);
    timeBaseSelector.addButton (timeBaseBeatsButton.get(), 1);
    timeBaseSelector.attach (params, id::timebase, undo);

    // One drawable serves both lock buttons and is destroyed when this method returns. Nothing may
    // therefore hold on to the raw pointer beyond the calls below.
    std::unique_ptr<juce::Drawable> lockIcon (createLockIcon (schemeColour (colourid::buttoncontent)));
    const char* const lockNote = "\nNote: Overwrite the 'Init' preset to start with a different default.";
    makeToggleButton (dryLockButton, params, id::leveldrylock, lockIcon.get(),
                      juce::String ("Dry level lock: When enabled, the dry level stays constant when presets are switched.") + lockNote);
    makeLabel (dryLabel, "dry",
               "Dry signal level. This is the input signal going directly to the output without any delay or processing "
               "besides the level change.");
    setParameterId (*dryLabel, 5);
    // The dry and wet knobs use the same range object, so changing its limits affects both.
    makeKnob (dryKnob, "dry level", id::leveldry, &pr::dryWetLevelRange, dryLabel->getTooltip());
    setParameterId (*dryKnob, 5);
    makeToggleButton (wetLockButton, params, id::levelwetlock, lockIcon.get(),
                      juce::String ("Wet level lock: When enabled, the wet level stays constant when presets are switched.") + lockNote);
    makeLabel (wetLabel, "wet", "The master level of everything the plugin adds to the signal going through.");
    setParameterId (*wetLabel, 6);
    makeKnob (wetKnob, "wet level", id::levelwet, &pr::dryWetLevelRange, wetLabel->getTooltip());
    setParameterId (*wetKnob, 6);

    makeLabel (preDelayLabel, "pre-delay",
               "The duration of the **pre-delay** applied to reflections and body.\nNote: if the pre-delay is short enough "
               "to fit inside the room size, this value affects the generation of the reflections based on room geometry.");
    setParameterId (*preDelayLabel, 4);
    // All three knobs edit the single property predelayms and differ only in their range, which
    // presents the value as milliseconds, beats or meters. They share one label and one parameter
    // number.
    makeKnob (preDelayMsKnob, "pre-delay", id::predelayms, &pr::preDelayMsRange, preDelayLabel->getTooltip());
    makeKnob (preDelayBeatsKnob, "pre-delay", id::predelayms, &pr::preDelayBeatsRange, preDelayLabel->getTooltip());
    makeKnob (preDelayMetersKnob, "pre-delay", id::predelayms, &pr::preDelayMetersRange, preDelayLabel->getTooltip());
    for (auto* k : { preDelayMsKnob.get(), preDelayBeatsKnob.get(), preDelayMetersKnob.get() })
        setParameterId (*k, 4);
    // A short pre-delay takes part in generating the reflections, so a change has to refresh the
    // envelopes. The handler ignores the value it is given, because refreshEnvelopes takes no
    // argument.
    paramsData.addPropertyCallback (id::predelayms, [this] (const juce::var&)
                                    {
                                        refreshEnvelopes();
                                    });

    // Captions 0 and 1 come from the range texts and match the selector values given below. The
    // beats button uses the note character instead of a range text.
    makeRadioButton (preDelayBaseMsButton, pr::preDelayBaseRange.texts[0], true,
                     "Use **milliseconds** as the time base for the pre-delay, timing is independent of the project/host tempo.");
    makeRadioButton (preDelayBaseMetersButton, pr::preDelayBaseRange.texts[1], true,
                     "Use **distance in meters** as the time base for the pre-delay, timing is independent of the project/host tempo.");
    makeRadioButton (preDelayBaseBeatsButton, juce::String::fromUTF8 (quarterNote), true,
                     "Use **beats per minute** as the time base for the pre-delay, timing changes with project/host tempo.\n"
                     "Note: **beats** time base recalculates/updates the reverb whenever the host tempo changes. Not all hosts "
                     "correctly supply tempo information.");
    for (auto* b : { preDelayBaseMsButton.get(), preDelayBaseMetersButton.get(), preDelayBaseBeatsButton.get() })
        setParameterId (*b, 3);
    preDelayBaseMsButton->setConnectedEdges (juce::Button::ConnectedOnRight);
    // The middle button is joined on both sides, so the order of the flags assumes milliseconds,
    // meters, beats from left to right.
    preDelayBaseMetersButton->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    preDelayBaseBeatsButton->setConnectedEdges (juce::Button::ConnectedOnLeft);
    // Here beats is value 2 and meters is value 1, unlike the time base selector above, where
    // beats is 1. Code that reads the two properties cannot share one set of constants.
    preDelayBaseSelector.addButton (preDelayBaseMsButton.get(), 0);
    preDelayBaseSelector.addButton (preDelayBaseMetersButton.get(), 1);
    preDelayBaseSelector.addButton (preDelayBaseBeatsButton.get(), 2);
    preDelayBaseSelector.attach (params, id::predelaybase, undo);
}

// Builds the variation button, the reflections controls and the two section titles. The density
// and level knobs of the same tab come from buildEnvelopeRows, and collectTabGroups joins the two
// sets afterwards.
void TarvexGUI::buildMainTab()
{
    variationButton = std::make_unique<TextButtonVT> ("variation button");
    addAndMakeVisible (*variationButton);
    variationButton->setTooltip (
        "The **impulse positions** of the velvet noise used to generate the reverb are based on constricted random values. "
        "The variation button creates a **different random sequence** which does alter sound. The lower the density, the "
        "greater the difference, since lower density pulses have more room for random shifts.\nNote: The variation seed "
        "value gets stored inside presets to ensure the same random sequence is used when a preset is reloaded.");
    variationButton->setButtonText (TRANS ("variation"));
    variationButton->onClick = [this]
    {
        variationAction();
    };
    // The refresh hangs on the seed property and not on the button click, so a new seed that
    // arrives with a preset is handled in the same way as one from the button.
    paramsData.propertyCallbacks[id::randomseed] = [this] (const juce::var&)
    {
        refreshEnvelopes();
    };

    reflectionsTitle = std::make_unique<juce::Label> ("reflections title", "REFLECTIONS");
    addAndMakeVisible (*reflectionsTitle);
    reflectionsTitle->setColour (juce::Label::textColourId, schemeColour (colourid::textmain));
    // Allows JUCE to squeeze the text down to 60 percent of its normal width before it is cut off,
    // which helps this longer title in a narrow area.
    reflectionsTitle->setMinimumHorizontalScale (0.6f);

    makeLabel (roomSizeLabel, "room size", "Reflections room size.");
    setParameterId (*roomSizeLabel, 10);
    makeKnob (roomSizeKnob, "room size", id::reflectionsroomsize, &pr::roomSizeRange, roomSizeLabel->getTooltip());
    setParameterId (*roomSizeKnob, 10);
    // Room size helps to determine the reflection delay times, so a change from any source,
    // whether knob, undo or preset, goes through this handler and refreshes the envelopes.
    paramsData.addPropertyCallback (id::reflectionsroomsize, [this] (const juce::var&)
                                    {
                                        refreshEnvelopes();
                                    });

    makeLabel (reflectionsTypeLabel, "type",
               "Select from various **room configs** to calculate the early reflections **delay times** with.\nThe resulting "
               "delays are based on this settings, the room size parameter and the predelay setting (if the pre-delay is "
               "short enough to be placed inside the room).\nNote: reflections are also fed through the equalizer (freqs "
               "tab), the effects and the stereo processing.");
    setParameterId (*reflectionsTypeLabel, 9);
    makeComboBox (reflectionsTypeBox, params, id::reflectionsconfig, &pr::reflectionsConfigRange, reflectionsTypeLabel->getTooltip());
    setParameterId (*reflectionsTypeBox, 9);
    reflectionsTypeBox->setJustificationType (juce::Justification::centred);
    // The room configuration is the other input of the delay times and gets the same refresh as
    // the room size.
    paramsData.addPropertyCallback (id::reflectionsconfig, [this] (const juce::var&)
                                    {
                                        refreshEnvelopes();
                                    });

    makeLabel (reflectionsLevelLabel, "level",
               "The level or the early reflections. At the minimum setting, early reflections are turned off.");
    setParameterId (*reflectionsLevelLabel, 11);
    makeKnob (reflectionsLevelKnob, "reflections level", id::reflectionslevel, &pr::levelRange, reflectionsLevelLabel->getTooltip());
    setParameterId (*reflectionsLevelKnob, 11);
    // The level has a handler of its own that receives the new value, since its minimum setting
    // has a special meaning: the reflections are turned off.
    paramsData.addPropertyCallback (id::reflectionslevel, [this] (const juce::var& v)
                                    {
                                        reflectionsLevelAction (v);
                                    });

    bodyTitle = std::make_unique<juce::Label> ("body title", "BODY");
    addAndMakeVisible (*bodyTitle);
    bodyTitle->setColour (juce::Label::textColourId, schemeColour (colourid::textmain));
}

// Creates all envelope knobs from the records and then adds what is particular to each.
// fillRowRecords must have run, as the indexes used here are not checked. Default values are given
// in the unit of the knob's range, and a knob without an assignment here keeps the default of
// EnvKnob itself. The enable buttons store their state in params, and the handlers registered next
// to them react to that property.
void TarvexGUI::buildEnvelopeRows()
{
    // Sets the colour of an enable button in its switched-on state, so each effect or band can
    // have its own.
    const auto onColour = [this] (IconButtonVT& b, const juce::Identifier& cid)
    {
        b.setColour (juce::TextButton::buttonOnColourId, schemeColour (cid));
    };

    makeEnvelopeRow (densityKnob, densityLabel, mainRow[1]);
    makeEnvelopeRow (volumeKnob, volumeLabel, mainRow[0]);
    // Assigning onChange replaces any handler set before, so the new one has to call
    // updateFromEnvelope itself. Without that call the knob would stop following its envelope. The
    // span action comes second and so runs after the knob is up to date.
    volumeKnob->controller.onChange = [this]
    {
        volumeKnob->updateFromEnvelope();
        volumeSpanAction();
    };

    makeEnvelopeRow (lowCutKnob, lowCutLabel, freqsRow[0]);
    // The default can only be set once makeEnvelopeRow has created the knob. The low cut starts at
    // 25 and the high cut at 10000, which leaves a wide band between them.
    lowCutKnob->defaultValue = 25.0f;
    makeEnvelopeRow (lowCutPolesKnob, lowCutPolesLabel, freqsRow[1]);
    lowCutPolesKnob->defaultValue = 1.0f;
    makeEnvelopeRow (highCutKnob, highCutLabel, freqsRow[2]);
    highCutKnob->defaultValue = 10000.0f;
    makeEnvelopeRow (highCutPolesKnob, highCutPolesLabel, freqsRow[3]);
    highCutPolesKnob->defaultValue = 1.0f;
    makeEnvelopeRow (peqAFreqKnob, peqAFreqLabel, freqsRow[4]);
    peqAFreqKnob->defaultValue = 250.0f;
    makeEnvelopeRow (peqAGainKnob, peqAGainLabel, freqsRow[5]);
    makeEnvelopeRow (peqABandwidthKnob, peqABandwidthLabel, freqsRow[6]);

    makeEnableButton (peqAEnableButton, params, id::peqaenabled, "Enable parametric eq A.");
    setParameterId (*peqAEnableButton, 16);
    onColour (*peqAEnableButton, colourid::peqaenablebutton);
    // The 4 is the position of band A's first record in freqsRow, so the band covers records 4, 5
    // and 6. Reacting to the property instead of the click also covers changes made by undo or a
    // preset.
    paramsData.addPropertyCallback (id::peqaenabled, [this] (const juce::var& v)
                                    {
                                        peqEnabledAction ((bool) v, 4);
                                    });

    makeEnvelopeRow (peqBFreqKnob, peqBFreqLabel, freqsRow[7]);
    peqBFreqKnob->defaultValue = 2000.0f;
    makeEnvelopeRow (peqBGainKnob, peqBGainLabel, freqsRow[8]);
    makeEnvelopeRow (peqBBandwidthKnob, peqBBandwidthLabel, freqsRow[9]);

    makeEnableButton (peqBEnableButton, params, id::peqbenabled, "Enable parametric eq B.");
    setParameterId (*peqBEnableButton, 17);
    onColour (*peqBEnableButton, colourid::peqbenablebutton);
    // Band B starts at record 7 and covers 7, 8 and 9. The same action serves both bands, and only
    // this start position tells them apart.
    paramsData.addPropertyCallback (id::peqbenabled, [this] (const juce::var& v)
                                    {
                                        peqEnabledAction ((bool) v, 7);
                                    });

    // The two crossover knobs apply to all effects together, so they have no enable button of
    // their own, unlike the three effects below.
    makeEnvelopeRow (fxLowKnob, fxLowLabel, effectsRow[0]);
    fxLowKnob->defaultValue = 25.0f;
    makeEnvelopeRow (fxHighKnob, fxHighLabel, effectsRow[1]);
    fxHighKnob->defaultValue = 4000.0f;
    makeEnvelopeRow (chorusFreqKnob, chorusFreqLabel, effectsRow[2]);
    // The first label of each effect, here and for phase distortion and saturation, is
    // left-aligned. The remaining labels keep the alignment that makeLabel gives them.
    chorusFreqLabel->setJustificationType (juce::Justification::centredLeft);
    makeEnvelopeRow (chorusDepthKnob, chorusDepthLabel, effectsRow[3]);
    chorusDepthKnob->defaultValue = 50.0f;

    makeEnableButton (chorusEnableButton, params, id::chorusenabled, "Enable chorus effect.");
    setParameterId (*chorusEnableButton, 20);
    onColour (*chorusEnableButton, colourid::chorusenablebutton);
    // One switch covers the whole chorus, that is both the frequency and the depth record at
    // positions 2 and 3.
    paramsData.addPropertyCallback (id::chorusenabled, [this] (const juce::var& v)
                                    {
                                        chorusEnabledAction (v);
                                    });

    makeEnvelopeRow (phaseDistKnob, phaseDistLabel, effectsRow[4]);
    phaseDistKnob->defaultValue = 25.0f;
    phaseDistLabel->setJustificationType (juce::Justification::centredLeft);
    makeEnableButton (phaseDistEnableButton, params, id::phasedistenabled, "Enable phase distortion effect.");
    setParameterId (*phaseDistEnableButton, 21);
    onColour (*phaseDistEnableButton, colourid::phasedistenablebutton);
    paramsData.addPropertyCallback (id::phasedistenabled, [this] (const juce::var& v)
                                    {
                                        phaseDistEnabledAction (v);
                                    });

    makeEnvelopeRow (saturationKnob, saturationLabel, effectsRow[5]);
    saturationLabel->setJustificationType (juce::Justification::centredLeft);
    makeEnableButton (saturationEnableButton, params, id::saturationenabled,
                      "Enable saturation effect. Warning: this applies high-quality saturation and can be very demanding "
                      "for the CPU, especially if saturation gain or effect crossfade frequencies change over time.");
    setParameterId (*saturationEnableButton, 22);
    onColour (*saturationEnableButton, colourid::saturationenablebutton);
    paramsData.addPropertyCallback (id::saturationenabled, [this] (const juce::var& v)
                                    {
                                        saturationEnabledAction (v);
                                    });

    // This takes record 4, the last one of the stereo row, so creation order and record order
    // differ here.
    makeEnvelopeRow (inputXoverKnob, inputXoverLabel, stereoRow[4]);
    inputXoverKnob->defaultValue = 50.0f;
    makeEnvelopeRow (widthLowKnob, widthLowLabel, stereoRow[0]);
    widthLowKnob->defaultValue = 0.0f;
    makeEnvelopeRow (widthXoverKnob, widthXoverLabel, stereoRow[1]);
    makeEnvelopeRow (widthHighKnob, widthHighLabel, stereoRow[2]);
    widthHighKnob->defaultValue = 75.0f;
    makeEnvelopeRow (balanceKnob, balanceLabel, stereoRow[3]);
    // The knob was already attached inside makeEnvelopeRow, before the inversion was known. The
    // extra update makes it show the current balance in the inverted direction right away, and not
    // just after the next change.
    balanceKnob->inverted = true;
    balanceKnob->updateFromEnvelope();
    // As with the volume knob, this handler takes the place of the previous one, so it updates the
    // knob first and then runs the extra action.
    widthXoverKnob->controller.onChange = [this]
    {
        widthXoverKnob->updateFromEnvelope();
        widthXoverSpanAction();
    };
    // Runs once now to match the current crossover, since the handler fires only on later changes.
    // It stands at the end so that the width knobs on both sides of the crossover exist by then.
    widthXoverSpanAction();
}

// Builds the controls for tail reset, ducking and input level. Several widgets are added with
// addChildComponent, which makes them children without showing them, so they stay hidden until
// something makes them visible. Meter readings arrive as properties of params, through the same
// callbacks as ordinary parameters.
void TarvexGUI::buildDynamicsTab()
{
    transientsLabel = std::make_unique<juce::Label> ("transients", "transients");
    addAndMakeVisible (*transientsLabel);
    transientsLabel->setFont (makeSmallFont());
    transientsLabel->setColour (juce::Label::textColourId, schemeColour (colourid::textmain));

    // The switch only turns automatic resets on or off. The button below triggers a reset by hand
    // and has its own parameter number, 25 instead of 27.
    makeEnableButton (transientResetButton, params, id::transienttailreset,
                      "Enable transient detection and trigger tail reset on transients.");
    setParameterId (*transientResetButton, 27);

    makeRadioButton (resetTailButton, "reset\ntail", false,
                     "Pushing this button clears/resets the reverb tail.\nTransient detection can automatically trigger "
                     "the resets.\nThe button is also controllable using DAW automation.");
    setParameterId (*resetTailButton, 25);
    resetTailButton->setButtonText ("reset\ntail");
    resetTailButton->setColour (juce::TextButton::buttonOnColourId, schemeColour (colourid::backgroundtopmost));
    // JUCE calls onStateChange for hovering, pressing and releasing alike. This lets the action
    // follow how long the button is held, which onClick could not do, but it also means that
    // resetTailAction must read the button state to tell these cases apart.
    resetTailButton->onStateChange = [this]
    {
        resetTailAction();
    };
    // A manual reset and an automatic one are separate properties but lead to the same action, so
    // the display reacts equally to both.
    paramsData.addPropertyCallback (id::usertailreset, [this] (const juce::var& v)
                                    {
                                        tailResetFlashAction (v);
                                    });
    paramsData.addPropertyCallback (id::autotailreset, [this] (const juce::var& v)
                                    {
                                        tailResetFlashAction (v);
                                    });

    duckingLabel = std::make_unique<juce::Label> ("ducking", "ducking");
    duckingLabel->setColour (juce::Label::textColourId, schemeColour (colourid::textmain));
    duckingLabel->setFont (makeSmallFont());
    setParameterId (*duckingLabel, 28);
    // Added hidden, unlike the transients label above, which is shown at once.
    addChildComponent (*duckingLabel);

    makeLabel (duckingAmountLabel, "amount",
               "The strength of the ducking applied. The wet signal gets attenuated by (peak - threshold) * amount dB.");
    setParameterId (*duckingAmountLabel, 29);
    makeKnob (duckingAmountKnob, "ducking amount", id::duckingamount, &pr::duckingAmountRange, duckingAmountLabel->getTooltip());
    setParameterId (*duckingAmountKnob, 29);

    makeLabel (duckingReleaseLabel, "release", "The time duration it takes the reduction amount to fall back to 0 dB.");
    setParameterId (*duckingReleaseLabel, 30);
    makeKnob (duckingReleaseKnob, "ducking release", id::duckingreleasetime, &pr::duckingReleaseRange,
              duckingReleaseLabel->getTooltip());
    setParameterId (*duckingReleaseKnob, 30);

    makeLabel (thresholdLabel, "threshold", "The input signal dynamics detection threshold (also adjustable on the input meter).");
    setParameterId (*thresholdLabel, 26);
    // The threshold can be set in two places, with this drag label and with the line on the input
    // meter below. Both edit inputthreshold and carry parameter number 26, so they have to stay
    // bound to the same property.
    thresholdDragLabel = std::make_unique<DragLabelVT> ("threshold slider");
    addChildComponent (*thresholdDragLabel);
    setParameterId (*thresholdDragLabel, 26);
    attachDragLabel (*thresholdDragLabel, params, id::inputthreshold, &pr::inputThresholdRange);
    thresholdDragLabel->setTooltip (thresholdLabel->getTooltip());

    makeLabel (lookaheadLabel, "lookahead",
               "How much to look into the future when detecting the dynamics level. Using this leads to overall plugin latency.");
    setParameterId (*lookaheadLabel, 31);
    // Latency depends on this value, according to its tooltip, so it concerns the host as well as
    // the sound.
    lookaheadDragLabel = std::make_unique<DragLabelVT> ("lookahead slider");
    addChildComponent (*lookaheadDragLabel);
    setParameterId (*lookaheadDragLabel, 31);
    attachDragLabel (*lookaheadDragLabel, params, id::lookahead, &pr::lookaheadRange);
    lookaheadDragLabel->setTooltip (lookaheadLabel->getTooltip());

    // Shows level reduction as a positive amount from 0 to 40 dB. Floor, level and held peak all
    // start at 0, the bottom of the scale, so the meter is empty until ducking sets in.
    duckingMeter = std::make_unique<MeterVT>();
    addChildComponent (*duckingMeter);
    duckingMeter->setTooltip ("The amount of level reduction applied to the wet signal by ducking.");
    duckingMeter->horizontal = true;
    duckingMeter->bottomValue = 0.0f;
    duckingMeter->topValue = 40.0f;
    duckingMeter->fallRate = 60.0f;
    duckingMeter->floorValue = 0.0f;
    duckingMeter->level = 0.0f;
    duckingMeter->heldPeak = 0.0f;
    // Assigning the fields above gives JUCE no reason to call resized(), so it is called directly
    // to let the meter lay itself out with the horizontal setting.
    duckingMeter->resized();
    duckingMeter->scaleLabels = { { 6.0f, "6", 8.0f }, { 12.0f, "12", 8.0f }, { 24.0f, "24", 8.0f } };
    duckingMeter->caption = "dB";
    duckingMeter->meterColour = schemeColour (colourid::dispsignal);

    makeEnableButton (duckingButton, params, id::duckingenabled,
                      "Enable ducking(=attenuation) of the tail based on the input signal envelope.");
    setParameterId (*duckingButton, 28);
    // Registered after the ducking label, knobs and meter have been created, so they exist
    // whenever the handler runs.
    paramsData.addPropertyCallback (id::duckingenabled, [this] (const juce::var& v)
                                    {
                                        duckingEnabledAction (v);
                                    });

    // A slider with a meter inside: the slider part edits the threshold, while the inner meter
    // displays the input level. The two are configured separately below.
    inputMeter = std::make_unique<MeterSliderVT>();
    addChildComponent (*inputMeter);
    setParameterId (*inputMeter, 26);
    inputMeter->setTooltip ("The plugin input level with the draggable threshold line on top. Transient detection and "
                            "ducking both use this threshold value to apply dynamic changes to the wet signal based on the "
                            "input(dry) signal.");
    inputMeter->horizontal = true;
    inputMeter->setSliderStyle (juce::Slider::LinearBar);
    inputMeter->meterInset = 4.0f;
    // The orientation is set again for the inner meter, because it has its own flag apart from
    // that of the slider.
    auto& m = *inputMeter->meter;
    m.horizontal = true;
    // The scale runs from -60 to 10 dB. Floor, level and held peak start at -60 and not at 0,
    // because 0 lies well up this scale and would look like a loud signal before any reading has
    // arrived.
    m.bottomValue = -60.0f;
    m.topValue = 10.0f;
    m.fallRate = 60.0f;
    m.floorValue = -60.0f;
    m.level = -60.0f;
    m.heldPeak = -60.0f;
    // The texts leave out the minus sign to save room: the mark at -20 reads "20". The first
    // number of each entry is the real position and must keep its sign.
    m.scaleLabels = { { 0.0f, "0", 12.0f }, { -20.0f, "20", 8.0f }, { -40.0f, "40", 8.0f }, { -60.0f, "60", 8.0f } };
    m.caption = "dB";
    m.meterColour = schemeColour (colourid::dispsignal);
    // The undo manager is passed here, so dragging the threshold line can be undone like other
    // parameter edits.
    inputMeter->attachToProperty (params, id::inputthreshold, undo);
    // Called by hand after the inset and both orientation flags are set, so that the layout takes
    // them into account.
    inputMeter->resized();

    // The input and ducking readings are two separate properties with a handler each, so each
    // meter is updated only by its own value.
    paramsData.addPropertyCallback (id::inputmeter, [this] (const juce::var& v)
                                    {
                                        inputMeterAction (v);
                                    });
    paramsData.addPropertyCallback (id::duckingmeter, [this] (const juce::var& v)
                                    {
                                        duckingMeterAction (v);
                                    });
}

// Creates the five tab buttons. The position of a name in the list is also the index of its
// tooltip, the value stored in enveditmode, the slot in tabButtons and the group in tabGroups.
// Adding or moving a tab therefore means changing all of these together, along with the loop
// limit.
void TarvexGUI::buildTabs()
{
    static const char* const names[] = { "main", "freqs", "effects", "stereo", "dynamics" };
    static const char* const tooltips[] = {
        "Show the main envelopes/tab with parameters for early reflections and body volume/density envelopes.",
        "Show the frequency envelopes/tab with parameters to change frequencies over time.",
        "Show the effects envelopes/tab with parameters for the chorus, phase distortion and saturation effect.",
        "Show the stereo envelopes/tab with parameters to control stereo width and balance.",
        "Show the dynamics tab with parameters to control tail reset, transient detection, and ducking.",
    };

    for (int i = 0; i < 5; ++i)
    {
        auto tab = std::make_unique<TarvexTabButton> (names[i]);
        tab->setButtonText (names[i]);
        tab->setTextOrientation (0);
        // The selector receives a plain pointer while the local variable still owns the button.
        // Moving the unique_ptr later does not change the address of the button, so this pointer
        // remains valid as long as tabButtons holds it.
        tabSelector.addButton (tab.get(), i);
        addAndMakeVisible (*tab);
        tab->setTooltip (tooltips[i]);
        // Ownership passes to the array here, which leaves the local pointer empty. Any further
        // setup of the button has to come before this line.
        tabButtons[(size_t) i] = std::move (tab);
    }

    // Switching tabs is not an edit: an undo right after a tab click must
    // revert the edit, not the tab.
    tabSelector.attach (params, id::enveditmode, nullptr);
}

// Lists the widgets that belong to each tab, with the group index equal to the tab index in
// buildTabs. The pointers are read with get() at this moment, so all build methods must have
// finished: a widget not yet created would be stored as null, and one replaced later would leave a
// stale pointer. A new tab widget has to be added here too, or it is not part of its tab.
void TarvexGUI::collectTabGroups()
{
    // The main tab combines the widgets of buildMainTab with the density and level rows from
    // buildEnvelopeRows.
    tabGroups[0] = { reflectionsTitle.get(), reflectionsTypeLabel.get(), reflectionsTypeBox.get(), roomSizeLabel.get(),
                     roomSizeKnob.get(), reflectionsLevelLabel.get(), reflectionsLevelKnob.get(), bodyTitle.get(),
                     variationButton.get(), densityLabel.get(), densityKnob.get(), volumeLabel.get(), volumeKnob.get() };
    // Both band switches are listed next to the knobs they control, so the group covers all ten
    // records of freqsRow plus the two buttons.
    tabGroups[1] = { lowCutLabel.get(), lowCutKnob.get(), lowCutPolesLabel.get(), lowCutPolesKnob.get(), highCutLabel.get(),
                     highCutKnob.get(), highCutPolesLabel.get(), highCutPolesKnob.get(), peqAEnableButton.get(),
                     peqBEnableButton.get(), peqAFreqLabel.get(), peqAFreqKnob.get(), peqAGainLabel.get(), peqAGainKnob.get(),
                     peqABandwidthLabel.get(), peqABandwidthKnob.get(), peqBFreqLabel.get(), peqBFreqKnob.get(),
                     peqBGainLabel.get(), peqBGainKnob.get(), peqBBandwidthLabel.get(), peqBBandwidthKnob.get() };
    // Holds the label and knob of the six effectsRow records and the three effect switches.
    tabGroups[2] = { chorusEnableButton.get(), phaseDistEnableButton.get(), saturationEnableButton.get(), chorusFreqLabel.get(),
                     chorusFreqKnob.get(), chorusDepthLabel.get(), chorusDepthKnob.get(), phaseDistLabel.get(),
                     phaseDistKnob.get(), saturationLabel.get(), saturationKnob.get(), fxLowLabel.get(), fxLowKnob.get(),
                     fxHighLabel.get(), fxHighKnob.get() };
    // The stereo tab has no switches, so it consists of just the five label and knob pairs of
    // stereoRow.
    tabGroups[3] = { inputXoverLabel.get(), inputXoverKnob.get(), widthLowLabel.get(), widthLowKnob.get(),
                     widthXoverLabel.get(), widthXoverKnob.get(), widthHighLabel.get(), widthHighKnob.get(),
                     balanceLabel.get(), balanceKnob.get() };
    // This group mixes widgets that were added visible with others that were added hidden, such as
    // both meters and both drag labels. None of them comes from the envelope records, as this tab
    // edits plain parameters only.
    tabGroups[4] = { transientResetButton.get(), transientsLabel.get(), resetTailButton.get(), inputMeter.get(),
                     thresholdLabel.get(), thresholdDragLabel.get(), lookaheadLabel.get(), lookaheadDragLabel.get(),
                     duckingButton.get(), duckingLabel.get(), duckingMeter.get(), duckingAmountLabel.get(),
                     duckingAmountKnob.get(), duckingReleaseLabel.get(), duckingReleaseKnob.get() };
}
