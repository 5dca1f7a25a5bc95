// State hooks, GUI events and the timer: what is stripped, upgraded and kept
// when states and presets are saved and loaded, and what the editor sees.

#include "reverb/processor/TarvexAudioProcessor.h"

#include "framework/core/ProductInfo.h"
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
    // A render waiting for convolver memory gets it here, off the audio thread.
    controller.engine.convolverMemory().serve();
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
}

bool TarvexAudioProcessor::upgradeState (juce::ValueTree& loaded)
{
    const auto versionText = loaded.getProperty (id::version).toString();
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

    if (loaded.hasProperty (id::pluginversion))
        version = hvk::versionStringToInt (loaded.getProperty (id::pluginversion).toString());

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

void TarvexAudioProcessor::adjustLoadedState (juce::ValueTree& merged)
{
    dryLockKept = static_cast<bool> (params.getProperty (id::leveldrylock, false));
    wetLockKept = static_cast<bool> (params.getProperty (id::levelwetlock, false));
    cutEnvelopesToFirstEntries (pluginData.getChildWithName (id::envelopes), undoManager.get());
    auto mergedParams = merged.getChildWithName (id::params);
    if (dryLockKept)
        mergedParams.removeProperty (id::leveldry, nullptr);
    if (wetLockKept)
        mergedParams.removeProperty (id::levelwet, nullptr);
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
