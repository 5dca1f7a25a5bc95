// Keeping host parameters and the state tree in step: host values queued and
// written into the tree on the message thread, tree changes reported to the
// host inside begin/end gestures.

#include "framework/core/PluginProcessor.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace hvk
{
namespace
{
// How long after a newer host value the host may still hand a stale report
// back. JUCE 7.0.5's VST3 host flushes what it kept on its next 60 Hz tick (or
// at a save or a load); later, the reported value coming from the host is the
// host's own again (automation going back to it), not a copy.
constexpr juce::uint32 staleReportLifetimeMs = 250;

// While its loop runs, JUCE 7.0.5's VST3 host flushes every 1/60 s: a host
// value within about one flush of a report may have crossed it, the host
// still holding the report (HostParam::reportCrossed). A value that comes
// later found it flushed.
constexpr juce::uint32 crossingWindowMs = 20;

// The host hears the value kept after a stale report only once it has stopped
// sending the parameter for this long: a report made while it sends (say,
// automation) can overwrite its newer value in JUCE's host caches.
constexpr juce::uint32 hostQuietMs = 100;

void supersede (HostParam& param, juce::uint32 now)
{
    param.report = HostParam::Report::superseded;
    param.supersededAtMs = now;
}
} // namespace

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

void PluginProcessor::takeHostValue (HostParam& param, float normalised)
{
    const std::lock_guard<RecursivePiMutex> lock (hostSync->pendingLock);
    const juce::uint32 now = hostSyncMilliseconds();
    param.lastHostValueMs.store (now, std::memory_order_relaxed);

    if (param.report == HostParam::Report::superseded && ! param.reportCrossed && now - param.supersededAtMs > staleReportLifetimeMs)
        param.report = HostParam::Report::none;

    if (param.report != HostParam::Report::none)
    {
        if (normalised == param.reportedNormalised)
        {
            // JUCE 7.0.5's VST3 host keeps a report made off its message
            // thread for its next flush (a 60 Hz tick, a save or a load) and
            // then hands it to the plug-in as its own, even over a value it
            // set meanwhile. The host's newer value stays. It hands it back
            // twice (with a block, and through its controller), so the
            // report stays stale for every copy until its lifetime ends.
            if (param.report == HostParam::Report::superseded)
            {
                if (param.reportCrossed && --param.crossedCopiesLeft <= 0)
                    param.reportCrossed = false;
                param.reportDue = true;
                return;
            }
            param.report = HostParam::Report::none;
        }
        else if (param.report == HostParam::Report::outstanding)
        {
            param.reportCrossed = now - param.reportedAtMs <= crossingWindowMs;
            param.crossedCopiesLeft = 2;
            supersede (param, now);
        }
        else
        {
            // The host sends on (automation, say): the report ages as any
            // other, or the host's next values equal to it would be dropped
            // for as long as it sends.
            param.reportCrossed = false;
        }
    }

    param.hostNormalised.store (normalised, std::memory_order_relaxed);
    param.value.store (param.getRange().convertFrom0to1 (normalised), std::memory_order_relaxed);
    hostSync->pendingHostChanges.insert (&param);
    hostValueTaken (param);
}

void PluginProcessor::hostValueTaken (HostParam&) {}

void PluginProcessor::hostValueDropped (HostParam&) {}

bool PluginProcessor::isHostValueQueued (const HostParam& param) const
{
    const std::lock_guard<RecursivePiMutex> lock (hostSync->pendingLock);
    return hostSync->pendingHostChanges.count (const_cast<HostParam*> (&param)) != 0;
}

void PluginProcessor::reportOwnValue (HostParam& param)
{
    {
        const std::lock_guard<RecursivePiMutex> lock (hostSync->pendingLock);

        // The host holds the normalised value it set last: while that value
        // has not reached the tree, it keeps its meaning under the new range
        // (its tree write reads it so), and the host hears nothing it did
        // not send.
        if (param.treeWriteDue || hostSync->pendingHostChanges.count (&param) != 0)
        {
            param.value = param.getRange().convertFrom0to1 (param.hostNormalised.load());
            return;
        }

        // A load reports the value under its final range when complete.
        if (isMergingState)
            return;
    }

    requestReport (param, false);
}

void PluginProcessor::reportTreeValue (HostParam& param)
{
    {
        const std::lock_guard<RecursivePiMutex> lock (hostSync->pendingLock);

        // The edit is newer than a host value still queued for the tree; a
        // host value that came during a load stays (the load resyncs it).
        if (! isMergingState)
            hostSync->pendingHostChanges.erase (&param);
    }

    requestReport (param, false);
}

void PluginProcessor::requestReport (HostParam& param, bool quiet)
{
    float reported = 0.0f;

    {
        const std::lock_guard<RecursivePiMutex> lock (hostSync->pendingLock);

        // A load may pass a parameter through several values (a derived value
        // set again, a range switched) after its merge: a VST3 host can hand
        // any report back with a block, so it hears only the last, when the
        // load is complete.
        if (reportsHeld > 0)
        {
            param.reportRequested = true;
            param.reportQuiet = quiet;
            return;
        }

        reported = param.getValue();
        armReport (param, reported);
    }

    if (quiet)
        param.sendValueChangedMessageToListeners (reported);
    else
        notifyHostParameterChange (param.index, reported);
}

void PluginProcessor::flushReports()
{
    for (auto* p : hostParams)
    {
        bool quiet = false;

        {
            const std::lock_guard<RecursivePiMutex> lock (hostSync->pendingLock);

            if (! p->reportRequested)
                continue;

            p->reportRequested = false;

            // Set by the host after the load began: the host keeps its value.
            if (hostSync->pendingHostChanges.count (p) != 0)
                continue;

            quiet = p->reportQuiet;
        }

        requestReport (*p, quiet);
    }
}

void PluginProcessor::armReport (HostParam& param, float reported)
{
    // Armed under the same lock a host value takes, so a value the host sends
    // from here on counts as newer than the report. Only in VST3, where a
    // host's value reaches the plug-in twice (its controller, then the next
    // block): one taken for the stale report comes again.
    if (wrapperType != wrapperType_VST3)
        return;

    param.report = HostParam::Report::outstanding;
    param.reportedNormalised = reported;
    param.reportedAtMs = hostSyncMilliseconds();
    param.reportCrossed = false;
}

void PluginProcessor::supersedeReports()
{
    const std::lock_guard<RecursivePiMutex> lock (hostSync->pendingLock);

    const juce::uint32 now = hostSyncMilliseconds();
    for (auto* p : hostParams)
        if (p->report == HostParam::Report::outstanding)
            supersede (*p, now);
}

void PluginProcessor::discardPendingHostChanges()
{
    auto* keep = isLoadingProgram ? dynamic_cast<HostParam*> (getBypassParameter()) : nullptr;
    std::vector<HostParam*> dropped;
    dropped.reserve (hostParams.size());

    {
        const std::lock_guard<RecursivePiMutex> lock (hostSync->pendingLock);
        auto& pending = hostSync->pendingHostChanges;
        for (auto* p : pending)
            if (p != keep)
                dropped.push_back (p);
        const auto kept = keep != nullptr ? pending.find (keep) : pending.end();
        if (kept == pending.end())
            pending.clear();
        else
        {
            // Erase around the kept entry: nothing is inserted, so nothing can allocate.
            pending.erase (std::next (kept), pending.end());
            pending.erase (pending.begin(), kept);
        }
    }

    for (auto* p : dropped)
        hostValueDropped (*p);
}

void PluginProcessor::syncHostParamsWithTree()
{
    // An LV2 host's controls hear the plug-in only through its UI, and a
    // state saved by an older release holds none of their values: they hear
    // every value. Other formats read the values back themselves and hear
    // only what this sync changed.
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

        p->value = p->readTreeValue();
        const float after = p->getValue();

        if (announceAll || after != p->normalisedBeforeLoad)
            requestReport (*p, true);
    }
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

int PluginProcessor::currentLatency() const noexcept
{
    const int published = processingLatency.load (std::memory_order_acquire);
    return published >= 0 ? published : getLatencySamples();
}

bool PluginProcessor::reportLatency()
{
    const int published = processingLatency.load (std::memory_order_acquire);
    if (published < 0 || published == getLatencySamples())
        return false;
    setLatencySamples (published);
    return true;
}

void PluginProcessor::timerUpdate()
{
    reportLatency();

    if (isLoadingProgram)
        return;

    pushHostParameterChangesToPluginData (false);

    const juce::uint32 now = hostSyncMilliseconds();

    for (auto* p : hostParams)
        if (p->reportDue.load() && now - p->lastHostValueMs.load (std::memory_order_relaxed) >= hostQuietMs && p->reportDue.exchange (false))
            reportOwnValue (*p);

    if (! hostSync->openGestures.empty() && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
        && timerClock - lastHostChangeTime >= 0.1)
        closeAllGestures();

    const bool programChanged = programNameChanged.exchange (false);
    const bool infoChanged = parameterInfoChanged.exchange (false);

    if (programChanged || infoChanged)
        updateHostDisplay (ChangeDetails().withProgramChanged (programChanged).withParameterInfoChanged (infoChanged));
}

} // namespace hvk
