// State hooks, GUI events and the timer: what is stripped, upgraded and kept
// when states and presets are saved and loaded, and what the editor sees.

#include "reverb/processor/TarvexAudioProcessor.h"

#include "framework/core/HostParam.h"
#include "framework/core/ProductInfo.h"
#include "framework/core/TreeValues.h"
#include "framework/core/ValueText.h"
#include "framework/envelope/CSplineEnvelopeController.h"
#include "reverb/processor/ReverbIdentifiers.h"

#include <algorithm>
#include <cmath>

namespace id = hvk::id;

namespace
{
// Written into "params" when a state is refused, for the editor to show;
// never saved.
const juce::Identifier stateMessage { "statemessage" };

// The host's tempo when the state was saved, an attribute of the state's root.
const juce::Identifier& savedTempo = id::tempo;
constexpr double lowestTempo = 5.0, highestTempo = 500.0;

// States up to this version carry cut-filter slopes instead of pole envelopes.
constexpr int lastSlopeVersion = 65536 * 1 + 256 * 1 + 255;

// Normalised position of a pole count on the cut-filter pole range, in single
// precision as the range's own inverse.
float normalisedPoles (float poles)
{
    const float f = std::cbrt (std::sqrt (poles * poles + 0.8f) + poles);
    return 0.10772173f / f * (17.235477f * f * f - 16.0f) * 0.22683468f;
}
} // namespace

void TarvexAudioProcessor::timerUpdate()
{
    hvk::PluginProcessor::timerUpdate();
    params.setProperty (id::timestamp, elapsedSeconds.load(), nullptr);
    if (static_cast<double> (params.getProperty (id::editorsopen, 0)) > 0.0)
    {
        params.setProperty (id::bpm, tempo.load(), nullptr);
        detector->inputMeterReset.store (true);
        params.setProperty (id::inputmeter, static_cast<double> (detector->inputPeak.load()), nullptr);
        detector->duckMeterReset.store (true);
        params.setProperty (id::duckingmeter, static_cast<double> (detector->duckMin.load()), nullptr);
        params.setProperty (id::autotailreset, tailResetSeen.exchange (false), nullptr);
    }
}

void TarvexAudioProcessor::stripTransientState (juce::ValueTree& state)
{
    hvk::PluginProcessor::stripTransientState (state);
    auto p = state.getChildWithName (id::params);
    for (const auto* name : { &id::rendersegment, &id::bpm, &id::usertailreset, &id::autotailreset, &id::inputmeter,
                              &id::duckingmeter, &stateMessage })
        p.removeProperty (*name, nullptr);
    // Taken by upgradeState before the merge: never part of the live tree.
    state.removeProperty (savedTempo, nullptr);
}

void TarvexAudioProcessor::addSessionValues (juce::ValueTree& state)
{
    // A reopened session's first tail is at the tempo it last heard, even
    // where the host tells the tempo only once the stream runs.
    state.setProperty (savedTempo, tempo.load(), nullptr);
}

bool TarvexAudioProcessor::upgradeState (juce::ValueTree& loaded)
{
    const auto versionText = hvk::textOf (loaded.getProperty (id::version));
    int version = hvk::versionStringToInt (versionText);
    if (version > hvk::versionStringToInt (hvk::product::pluginVersion))
    {
        // Refused, and said so: the live state stays as it is.
        stateRejection = "This state was saved by a newer version of Tarvex (" + versionText
                         + ") and was not loaded. Update Tarvex to open it.";
        params.setProperty (stateMessage, stateRejection, nullptr);
        return false;
    }
    stateRejection.clear();
    params.removeProperty (stateMessage, nullptr);
    loadedTempo = loaded.getProperty (savedTempo);

    if (loaded.hasProperty (id::pluginversion))
        version = hvk::versionStringToInt (hvk::textOf (loaded.getProperty (id::pluginversion)));

    if (version <= lastSlopeVersion)
    {
        auto envelopes = loaded.getChildWithName (id::envelopes);
        const auto loadedParams = loaded.getChildWithName (id::params);
        static const float polesForSlope[] = { 0.0f, 1.0f, 2.0f, 4.0f, 8.0f };
        for (const auto& [poles, slope] : { std::pair { &id::lowcutpoles, &id::lowcutslope }, std::pair { &id::highcutpoles, &id::highcutslope } })
        {
            if (envelopes.getChildWithName (*poles).isValid())
                continue;
            const double s = static_cast<double> (loadedParams.getProperty (*slope, 0));
            const int index = std::isfinite (s) ? std::clamp (static_cast<int> (std::clamp (s, -1.0e6, 1.0e6)), 0, 4) : 0;
            hvk::CSplineEnvelopeController maker;
            maker.attachWithDefault (*poles, nullptr, normalisedPoles (polesForSlope[index]));
            if (envelopes.isValid())
                envelopes.appendChild (maker.envelopeTree.tree, nullptr);
        }
    }
    return true;
}

namespace
{
// Settings that no host parameter carries, with their ranges.
struct Setting
{
    const juce::Identifier& name;
    double lo, hi;
    const char* what;
};

const Setting settingRanges[] = {
    { id::timegrid, 0.0, 8.0, "The time grid" },
    { id::enveditmode, 0.0, 4.0, "The edit mode" },
    // Seeds are masked to 32 bits; any whole number a double holds exactly is one.
    { id::randomseed, -9007199254740992.0, 9007199254740992.0, "The noise seed" },
    { id::snapgrid, 0.0, 1.0, "Snap to grid" },
    { id::disperse, 0.0, 1.0, "Disperse" },
    { id::leveldrylock, 0.0, 1.0, "The dry level lock" },
    { id::levelwetlock, 0.0, 1.0, "The wet level lock" },
};

bool sameNumber (const juce::var& v, double d)
{
    double e = 0.0;
    return hvk::finiteNumber (v, e) && e == d;
}
} // namespace

void TarvexAudioProcessor::sanitizeLoadedState (juce::ValueTree& merged)
{
    auto mergedParams = merged.getChildWithName (id::params);
    const auto defaults = defaultState.getChildWithName (id::params);

    for (const auto& s : settingRanges)
    {
        if (! mergedParams.hasProperty (s.name))
            continue;
        const juce::var& loaded = mergedParams.getProperty (s.name);
        double d = 0.0;
        bool number = hvk::finiteNumber (loaded, d);
        // A seed beyond an int's range is kept in XML as its digits.
        if (! number && loaded.isString() && loaded.toString().containsOnly ("0123456789+-") && loaded.toString().isNotEmpty())
        {
            d = loaded.toString().getDoubleValue();
            number = std::isfinite (d);
        }
        // Whole numbers: the settings are counts, choices, switches and a seed.
        const double used = number ? std::floor (std::clamp (d, s.lo, s.hi)) : hvk::limitedNumber (defaults.getProperty (s.name), s.lo, s.hi, s.lo);
        if (! number || used != d || loaded.isString())
        {
            if (! number || used != d)
                noteLoadCorrection (s.what, loaded, juce::String ((juce::int64) used));
            mergedParams.setProperty (s.name, std::abs (used) <= 2147483647.0 ? juce::var ((int) used) : juce::var ((juce::int64) used), nullptr);
        }
    }

    // Any other number of "params" is at least a finite number.
    for (int i = 0; i < mergedParams.getNumProperties(); ++i)
    {
        const auto name = mergedParams.getPropertyName (i);
        const juce::var& fallback = defaults.getProperty (name);
        double d = 0.0;
        if (! hvk::finiteNumber (fallback, d) || hvk::finiteNumber (mergedParams.getProperty (name), d))
            continue;
        noteLoadCorrection (name.toString(), mergedParams.getProperty (name), fallback.toString());
        mergedParams.setProperty (name, fallback, nullptr);
    }

    // A session's tempo (a preset leaves the host's alone); a state without
    // one keeps the tempo last heard.
    if (! loadedTempo.isVoid() && ! isLoadingProgram)
    {
        // XML keeps the attribute as text.
        double bpm = 0.0;
        bool number = hvk::finiteNumber (loadedTempo, bpm);
        if (const auto text = loadedTempo.toString().trim(); ! number && loadedTempo.isString() && text.isNotEmpty()
                                                             && text.containsOnly ("0123456789.+-eE"))
        {
            bpm = text.getDoubleValue();
            number = std::isfinite (bpm);
        }
        if (number)
        {
            const double used = std::clamp (bpm, lowestTempo, highestTempo);
            if (used != bpm)
                noteLoadCorrection ("The tempo", loadedTempo, juce::String (used));
            tempo.store (used);
            restoredTempo.store (used);
        }
        else
            noteLoadCorrection ("The tempo", loadedTempo, "the tempo last heard (" + juce::String (tempo.load()) + ")");
    }
    loadedTempo = juce::var();

    auto envelopes = merged.getChildWithName (id::envelopes);
    for (auto envelope : envelopes)
    {
        if (envelope.hasType (id::visrange))
        {
            // At least the editor's narrowest range (4 ms), inside what it shows.
            auto range = hvk::readVisibleRange (envelope);
            constexpr double narrowest = 4.0;
            range.min = std::min (range.min, hvk::visibleTimeLimitMs - narrowest);
            range.max = std::max (range.max, range.min + narrowest);
            if (! sameNumber (envelope.getProperty (id::min), range.min) || ! sameNumber (envelope.getProperty (id::max), range.max))
            {
                loadCorrections.add ("The visible time range was no range of 4 to " + juce::String (hvk::visibleTimeLimitMs, 0)
                                     + " ms; " + juce::String (range.min) + " to " + juce::String (range.max) + " ms is used");
                envelope.setProperty (id::min, range.min, nullptr);
                envelope.setProperty (id::max, range.max, nullptr);
            }
            continue;
        }

        bool changed = false;
        const int order = hvk::readDisplayOrder (envelope);
        if (envelope.hasProperty (id::displayorder) && ! sameNumber (envelope.getProperty (id::displayorder), order))
        {
            envelope.setProperty (id::displayorder, order, nullptr);
            changed = true;
        }
        hvk::CSplineEnvelopeController points;
        hvk::DataTree data (envelope, nullptr);
        points.attachTo (data);
        changed |= points.repairLoadedPoints();
        if (changed)
            loadCorrections.add ("The " + envelope.getType().toString()
                                 + " envelope held numbers out of range or too many points; they were limited");
    }
}

void TarvexAudioProcessor::adjustLoadedState (juce::ValueTree& merged)
{
    sanitizeLoadedState (merged);
    dryLockKept = static_cast<bool> (params.getProperty (id::leveldrylock, false));
    wetLockKept = static_cast<bool> (params.getProperty (id::levelwetlock, false));
    cutEnvelopesToFirstEntries (pluginData.getChildWithName (id::envelopes), undoManager.get());
    auto mergedParams = merged.getChildWithName (id::params);
    if (dryLockKept)
        mergedParams.removeProperty (id::leveldry, nullptr);
    if (wetLockKept)
        mergedParams.removeProperty (id::levelwet, nullptr);
}

void TarvexAudioProcessor::hostValueTaken (hvk::HostParam& param)
{
    controller.takeHostValue (param);
}

void TarvexAudioProcessor::hostValueDropped (hvk::HostParam& param)
{
    if (param.tree == controller.paramsTree.tree)
        controller.republishFromTree (param.property);
}

void TarvexAudioProcessor::stateLoaded()
{
    if (isLoadingProgram)
    {
        // A preset never changes the lock switches.
        params.setProperty (id::leveldrylock, dryLockKept, nullptr);
        params.setProperty (id::levelwetlock, wetLockKept, nullptr);
    }
    if (static_cast<double> (params.getProperty (id::editorsopen, 0)) > 0.0)
        params.sendPropertyChangeMessage (id::enveditmode);
}

void TarvexAudioProcessor::handleGuiEvent (juce::ValueTree& event)
{
    if (event.hasType (id::changereverbtime))
        controller.changeReverbTime (static_cast<double> (event.getProperty (id::timems, 0.0)));
    else if (event.hasType (id::newnoiserandomseed))
        controller.newRandomSeed();
    hvk::PluginProcessor::handleGuiEvent (event);
}
