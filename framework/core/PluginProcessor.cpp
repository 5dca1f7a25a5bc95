/*
 * Builds the processor's state tree, listens to it, and manages the timer and the calls posted to
 * the message thread until teardown. Changes anywhere under pluginData arrive in
 * valueTreePropertyChanged, which reapplies tuning or timer rate and raises flags that other
 * threads can read. Timer ticks and posted calls both lock the shared LifeGuard and run only while
 * its processor pointer is set. Teardown therefore has to clear that pointer before any member
 * goes away.
 */
#include "framework/core/PluginProcessor.h"

#include "framework/core/GlobalSettings.h"
#include "framework/core/Identifiers.h"
#include "framework/core/ProductInfo.h"
#include "framework/core/VectorLibraryBuild.h"

#include <cmath>

namespace hvk
{
PluginProcessor::PluginProcessor (int numHostParams)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // Clamped first because the count is cast to size_t below, where a negative number would
    // become a huge reservation.
    numHostParams = std::max (0, numHostParams);
    masterReference.getSharedPointer (this); // made here so audio-thread copies never create it
    hostSync = std::make_unique<HostSync>();
    lifeGuard = std::make_shared<LifeGuard>();
    lifeGuard->processor = this;

    // A function-local static, so the selection runs once per process, with the first instance.
    static const int vectorBuild = selectVectorLibraryBuild ({});
    juce::ignoreUnused (vectorBuild);

    // With both limits at 1, older transactions are dropped as a new one arrives, so undo reaches
    // back one transaction.
    undoManager = std::make_unique<juce::UndoManager> (1, 1);

    pluginData = juce::ValueTree (id::plugindata);
    pluginData.addListener (this);

    // ValueTree members are handles to shared nodes, so these stay the same nodes as the children
    // of pluginData, and its listener hears their changes.
    guiEvents = juce::ValueTree (id::guievents);
    params = juce::ValueTree (id::params);
    pluginData.appendChild (guiEvents, nullptr);
    pluginData.appendChild (params, nullptr);
    params.setProperty (id::wrappertype, (int) wrapperType, nullptr);
    params.setProperty (id::presetdesc, "", nullptr);

    globalParams = juce::ValueTree (id::globalparams);
    pluginData.appendChild (globalParams, nullptr);

    globalSettings = std::make_unique<GlobalSettings> (pluginData);

    const std::pair<juce::Identifier, juce::var> globalDefaults[] = {
        { id::tooltips, true },
        { id::cycleallpresets, false },
        { id::guiscale, 125.0 },
        { id::tuning, 440.0 },
        { id::guicolorscheme, "bright" },
        { id::guirate, 30.0 },
    };

    // Runs after GlobalSettings is constructed, so a value already present wins. Setting guirate
    // here already starts the timer through the listener, which is why lifeGuard must exist by
    // now.
    for (const auto& [key, value] : globalDefaults)
        if (! globalParams.hasProperty (key))
            globalParams.setProperty (key, value, nullptr);

    applyTuning();

    textProperties = { id::progname, id::presetdesc, id::filepath, id::guicolorscheme, id::lastexportfolder };

    hostSync->openGestures.reserve (32);
    // A set holds each parameter once, so this capacity lets the audio thread queue all of
    // hostParams without allocating.
    hostSync->pendingHostChanges.reserve ((size_t) numHostParams);
    hostSync->drainedHostChanges.reserve ((size_t) numHostParams);

    for (int i = 0; i < numHostParams; ++i)
    {
        auto* p = new HostParam ("reserve" + juce::String (i), i);
        hostParams.push_back (p);
        // The AudioProcessor base takes ownership; hostParams keeps plain pointers in the same
        // order.
        addParameter (p);
    }

    applyGuiRate();
}

PluginProcessor::~PluginProcessor()
{
    beginTeardown();
    masterReference.clear();
    closeAllGestures();

    // The parameters are deleted by the AudioProcessor base after this body, so they outlive the
    // members they point back to and must be cut loose here.
    for (auto* p : hostParams)
    {
        p->owner = nullptr; // host calls from now on are ignored
        p->tree.removeListener (p);
    }

    pluginData.removeListener (this);
    hostSync.reset();
    undoManager.reset();
    globalSettings.reset();
}

const juce::String PluginProcessor::getName() const
{
    return product::name;
}

int PluginProcessor::getNumPrograms()
{
    return wrapperType == wrapperType_AudioUnit ? 0 : 1;
}

void PluginProcessor::prepareProcessing (double, int) {}
void PluginProcessor::processAudio (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
void PluginProcessor::processAudioDouble (juce::AudioBuffer<double>&, juce::MidiBuffer&) {}
void PluginProcessor::afterProcessBlock() {}
bool PluginProcessor::isReadyToProcess() { return true; }
void PluginProcessor::addSessionValues (juce::ValueTree&) {}

void PluginProcessor::adjustLoadedState (juce::ValueTree&) {}
void PluginProcessor::stateLoaded() {}
bool PluginProcessor::upgradeState (juce::ValueTree&) { return true; }

void PluginProcessor::reportFileError (const juce::String& message)
{
    lastFileError = message;
    juce::Logger::writeToLog (message);
}

void PluginProcessor::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (changedTree == globalParams)
    {
        if (property == id::tuning)
            applyTuning();
        else if (property == id::guirate)
            applyGuiRate();
    }
    else if (changedTree == params)
    {
        if (property == id::progname)
            programNameChanged = true;
        else if (property == id::editorsopen)
            editorsOpen = (int) params.getProperty (id::editorsopen);
    }
}

void PluginProcessor::applyTuning()
{
    double hz = (double) (float) (double) globalParams.getProperty (id::tuning, 440.0);

    // Tested before limiting, since NaN passes through jlimit unchanged. Infinity also becomes
    // 440, not 500.
    if (! std::isfinite (hz))
        hz = 440.0;

    hz = juce::jlimit (400.0, 500.0, hz);
    tuningHz = hz;
    tuningLog2 = std::log2 (hz);
}

void PluginProcessor::applyGuiRate()
{
    float rate = (float) (double) globalParams.getProperty (id::guirate, 30.0);

    if (! std::isfinite (rate))
        rate = 30.0f;

    // 30 gives 33 ms and anything from 250 up gives 4 ms. Zero and negative rates take the 1000 ms
    // branch and never reach the division.
    const int intervalMs = rate < 1.0f ? 1000 : std::max (1, (int) (1000.0f / std::min (rate, 250.0f)));
    startTimer (intervalMs);
}

void PluginProcessor::timerCallback()
{
    // A host may destroy the processor on its own thread while a tick runs:
    // the destructor waits for the tick, and no tick runs after it began.
    const std::lock_guard<std::recursive_mutex> hold (lifeGuard->lock);

    if (lifeGuard->processor == nullptr)
        return;

    timerUpdate();
    // Adds the nominal interval, so the clock counts ticks and falls behind real time when ticks
    // come late.
    timerClock += getTimerInterval() * 0.001;
}

// The write may still be pending on return when called from another thread, so it must capture its
// values by copy.
void PluginProcessor::writeOnMessageThread (std::function<void()> write)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        write();
        return;
    }

    postWhileAlive (std::move (write));
}

void PluginProcessor::beginTeardown()
{
    // Lock order: the message thread first, then the guard of posted calls
    // (a tick holds the guard only while the message thread runs it).
    messageThread.acquire();
    stopPostedCalls();
    stopTimer();
}

void PluginProcessor::stopPostedCalls()
{
    // Waits for a running call on another thread; being recursive, the lock does not block a call
    // that tears down the processor itself.
    const std::lock_guard<std::recursive_mutex> hold (lifeGuard->lock);
    lifeGuard->processor = nullptr;
}

bool PluginProcessor::postWhileAlive (std::function<void()> call)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;

    // The captured shared pointer keeps the lock valid even if the call is delivered after the
    // processor is gone.
    return juce::MessageManager::callAsync ([guard = lifeGuard, call = std::move (call)]
                                            {
                                                const std::lock_guard<std::recursive_mutex> hold (guard->lock);

                                                if (guard->processor != nullptr)
                                                    call();
                                            });
}
} // namespace hvk
