// Keeping host parameters and the state tree in step: host values queued and
// written into the tree on the message thread, tree changes reported to the
// host inside begin/end gestures.

#include "framework/core/PluginProcessor.h"

#include <algorithm>

namespace hvk
{
void PluginProcessor::closeAllGestures()
{
    const std::lock_guard<RecursivePiMutex> lock (hostSync->gestureLock);

    for (int index : hostSync->openGestures)
        if (index < (int) hostParams.size())
            hostParams[(size_t) index]->endChangeGesture();

    hostSync->openGestures.clear();
}

HostParam* PluginProcessor::attachHostParam (const juce::ValueTree& tree, const juce::Identifier& property, const ParameterRange* range,
                                             const juce::String& name, const juce::String& shortName, int index)
{
    if (index < 0 || index >= (int) hostParams.size())
        return nullptr;

    auto* p = hostParams[(size_t) index];
    const float current = (float) (double) tree.getProperty (property);
    p->attach (this, tree, property, range, name, current, shortName, index);
    return p;
}

void PluginProcessor::notifyHostParameterChange (int index, float normalisedValue)
{
    if (index < 0 || index >= (int) hostParams.size())
        return;

    auto* p = hostParams[(size_t) index];

    if (! initPresetState.isValid() || isLoadingProgram)
    {
        p->sendValueChangedMessageToListeners (normalisedValue);
        return;
    }

    {
        const std::lock_guard<RecursivePiMutex> lock (hostSync->gestureLock);

        if (hostSync->openGestures.find (index) == hostSync->openGestures.end())
        {
            hostSync->openGestures.insert (index);
            p->beginChangeGesture();
        }
    }

    lastHostChangeTime = timerClock;
    p->sendValueChangedMessageToListeners (normalisedValue);
}

void PluginProcessor::queueHostChange (HostParam* param)
{
    const std::lock_guard<RecursivePiMutex> lock (hostSync->pendingLock);
    hostSync->pendingHostChanges.insert (param);
}

void PluginProcessor::discardPendingHostChanges()
{
    auto* keep = isLoadingProgram ? dynamic_cast<HostParam*> (getBypassParameter()) : nullptr;
    const std::lock_guard<RecursivePiMutex> lock (hostSync->pendingLock);
    const bool keepBypass = keep != nullptr && hostSync->pendingHostChanges.count (keep) != 0;
    hostSync->pendingHostChanges.clear();

    if (keepBypass)
        hostSync->pendingHostChanges.insert (keep);
}

void PluginProcessor::syncHostParamsWithTree()
{
    // An LV2 host learns values only from the plug-in, and keeps none of its
    // own across a restore: it hears every value. Other formats read the
    // values back themselves and hear only what this sync changed.
    const bool announceAll = wrapperType == wrapperType_LV2;

    for (auto* p : hostParams)
    {
        if (p->owner.load() == nullptr || ! p->tree.isValid())
            continue;

        {
            const std::lock_guard<RecursivePiMutex> lock (hostSync->pendingLock);

            if (hostSync->pendingHostChanges.count (p) != 0)
                continue; // set by the host after the load began
        }

        const float before = p->getValue();
        p->value = p->readTreeValue();
        const float after = p->getValue();

        if (announceAll || after != before)
            p->sendValueChangedMessageToListeners (after);
    }
}

bool PluginProcessor::hasUnwrittenHostValue (const HostParam& param)
{
    if (param.treeWriteDue)
        return true;

    const std::lock_guard<RecursivePiMutex> lock (hostSync->pendingLock);
    return hostSync->pendingHostChanges.count (const_cast<HostParam*> (&param)) != 0;
}

void PluginProcessor::announceHostValues()
{
    for (auto* p : hostParams)
        if (p->owner.load() != nullptr)
            p->sendValueChangedMessageToListeners (p->getValue());
}

void PluginProcessor::pushHostParameterChangesToPluginData (bool asynchronous)
{
    if (asynchronous)
    {
        // Only the message thread writes the tree; from elsewhere the write
        // is posted there, once until it has run.
        {
            const std::lock_guard<RecursivePiMutex> lock (hostSync->pendingLock);

            if (hostSync->pendingHostChanges.empty())
                return;
        }

        if (asyncPushPending.exchange (true))
            return;

        const bool posted = postWhileAlive ([this]
                                            {
                                                asyncPushPending = false;
                                                pushHostParameterChangesToPluginData (false);
                                            });

        if (! posted)
            asyncPushPending = false;

        return;
    }

    auto& drained = hostSync->drainedHostChanges;

    {
        const std::lock_guard<RecursivePiMutex> lock (hostSync->pendingLock);

        if (hostSync->pendingHostChanges.empty())
            return;

        drained.assign (hostSync->pendingHostChanges.begin(), hostSync->pendingHostChanges.end());
        hostSync->pendingHostChanges.clear();
    }

    for (auto* p : drained)
        p->treeWriteDue = true;

    // In index order, so a base (time base, pre-delay base) switches its
    // dependant's range before the dependant's own value is written.
    std::sort (drained.begin(), drained.end(), [] (const HostParam* a, const HostParam* b)
               {
                   return a->index < b->index;
               });

    for (auto* p : drained)
    {
        p->treeWriteDue = false;

        if (! p->tree.isValid())
            continue;

        p->value = p->getRange().convertFrom0to1 (p->hostNormalised.load());
        p->updatingFromHost = true;
        p->tree.setProperty (p->property, (double) p->value.load(), nullptr);
        p->updatingFromHost = false;
    }

    drained.clear();
}

void PluginProcessor::timerUpdate()
{
    if (isLoadingProgram)
        return;

    pushHostParameterChangesToPluginData (false);

    if (! hostSync->openGestures.empty() && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
        && timerClock - lastHostChangeTime >= 0.1)
        closeAllGestures();

    const bool programChanged = programNameChanged.exchange (false);
    const bool infoChanged = parameterInfoChanged.exchange (false);

    if (programChanged || infoChanged)
        updateHostDisplay (ChangeDetails().withProgramChanged (programChanged).withParameterInfoChanged (infoChanged));
}

} // namespace hvk
