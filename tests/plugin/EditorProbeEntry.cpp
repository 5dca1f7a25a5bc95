// The plug-in's processor behind its usual wrappers, with two entry points a
// host test calls to act as the plug-in's own editor: a control moved (the
// tree written through the undo manager, as a knob does) and a preset chosen
// from the preset menu (a load event posted to the processor). Both run on the
// plug-in's message thread, where the editor runs, and return once done.
// Two more fix the seeds of the output's modulation for the instances made
// next, so that two instances can be compared sample for sample.
#include "EditorProbeEntry.h"

#include "framework/core/HostParam.h"
#include "framework/core/Identifiers.h"
#include "reverb/editor/TarvexEditorFactory.h"
#include "reverb/engine/ModulationSeed.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

namespace
{
std::mutex instancesLock;
std::vector<TarvexAudioProcessor*> instances;

struct ProbedProcessor : TarvexAudioProcessor
{
    ProbedProcessor()
        : TarvexAudioProcessor (&createTarvexEditor)
    {
        const std::lock_guard<std::mutex> lock (instancesLock);
        instances.push_back (this);
    }

    ~ProbedProcessor() override
    {
        const std::lock_guard<std::mutex> lock (instancesLock);
        instances.erase (std::find (instances.begin(), instances.end(), this));
    }
};

// Runs the action on the newest instance, on the plug-in's message thread.
bool onNewestInstance (const std::function<bool (TarvexAudioProcessor&)>& action)
{
    struct Call
    {
        const std::function<bool (TarvexAudioProcessor&)>& action;
        bool done = false;
    } call { action };

    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* data) -> void*
        {
            auto& c = *static_cast<Call*> (data);
            TarvexAudioProcessor* newest = nullptr;
            {
                const std::lock_guard<std::mutex> lock (instancesLock);
                newest = instances.empty() ? nullptr : instances.back();
            }
            c.done = newest != nullptr && c.action (*newest);
            return nullptr;
        },
        &call);
    return call.done;
}
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ProbedProcessor();
}

extern "C" __attribute__ ((visibility ("default"))) bool tarvexProbeEditorSet (const char* parameterName, float normalised)
{
    const auto name = juce::String::fromUTF8 (parameterName);
    return onNewestInstance ([&] (TarvexAudioProcessor& processor)
                             {
                                 for (auto* p : processor.hostParams)
                                 {
                                     if (p->owner.load() == nullptr || p->getName (100) != name)
                                         continue;

                                     const auto& range = p->getRange();
                                     processor.undoManager->beginNewTransaction();
                                     p->tree.setProperty (p->property, (double) range.convertFrom0to1 (normalised), processor.undoManager.get());
                                     return true;
                                 }
                                 return false;
                             });
}

// Chooses a preset file, as the editor's preset menu does.
extern "C" __attribute__ ((visibility ("default"))) bool tarvexProbeEditorLoadPreset (const char* path)
{
    const auto file = juce::String::fromUTF8 (path);
    return onNewestInstance ([&] (TarvexAudioProcessor& processor)
                             {
                                 if (! processor.guiEvents.isValid())
                                     return false;

                                 juce::ValueTree event (hvk::id::loadprogram);
                                 event.setProperty (hvk::id::filepath, file, nullptr);
                                 processor.guiEvents.appendChild (event, nullptr);
                                 return true;
                             });
}

// Returns once the plug-in's message thread has handled everything posted to
// it so far and has done its timer's work once more, at once: what the
// plug-in had to tell the host has been told.
extern "C" __attribute__ ((visibility ("default"))) bool tarvexProbeCatchUp()
{
    return onNewestInstance ([] (TarvexAudioProcessor& processor)
                             {
                                 processor.timerUpdate();
                                 return true;
                             });
}

extern "C" __attribute__ ((visibility ("default"))) void tarvexProbeFixModulationSeeds (uint32_t base)
{
    hvk::setModulationSeedOverride (base);
}

extern "C" __attribute__ ((visibility ("default"))) void tarvexProbeDrawModulationSeeds()
{
    hvk::clearModulationSeedOverride();
}
