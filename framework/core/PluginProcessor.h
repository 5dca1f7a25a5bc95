#pragma once

// The framework's processor base: state tree, undo manager, host parameters
// kept in step with the tree, global settings, presets, the timer and the
// audio wrapper with its bypass crossfade. Products derive from it.

#include "framework/core/DelayLine.h"
#include "framework/core/HostParam.h"
#include "framework/core/MessageThreadAccess.h"
#include "framework/core/RecursivePiMutex.h"
#include "framework/core/StateTree.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <boost/container/flat_set.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace hvk
{
class GlobalSettings;

namespace detail
{
// The processor's first base, so the first part of it built and the last
// destroyed. A host may create or destroy an instance off the message thread:
// from here to the end of loadOrCreateInitPreset, and from the first line of
// the product's destructor until the whole processor is gone, the message
// thread must not run anything (settings broadcasts, timers, tree listeners)
// that reaches it.
struct MessageThreadHold
{
    ScopedMessageThreadAccess messageThread { true };
};
} // namespace detail

class PluginProcessor : private detail::MessageThreadHold, public juce::AudioProcessor, public juce::ValueTree::Listener, public juce::Timer
{
public:
    using TreePathElement = hvk::TreePathElement;

    // Locks and containers that keep host parameters and the tree in step.
    struct HostSync
    {
        RecursivePiMutex gestureLock;
        boost::container::flat_set<int> openGestures;
        RecursivePiMutex pendingLock;
        boost::container::flat_set<HostParam*> pendingHostChanges;
        std::vector<HostParam*> drainedHostChanges;
    };

    // numHostParams pre-built host parameters, named "reserve<i>" until bound.
    explicit PluginProcessor (int numHostParams);
    ~PluginProcessor() override;

    //==========================================================================
    // juce::AudioProcessor
    const juce::String getName() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return nullptr; }
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    int getNumPrograms() override;
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // Audio thread.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Audio thread.
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    // Audio thread.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Audio thread.
    void processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==========================================================================
    // Hooks for the product.
    virtual void prepareProcessing (double sampleRate, int maximumBlockSize);
    // Audio thread: one sanitised block of at most maxBlockSize samples.
    virtual void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    // Audio thread.
    virtual void processAudioDouble (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi);
    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    virtual void loadProgramFile (const juce::File& file);
    virtual void handleGuiEvent (juce::ValueTree& event);
    // Audio thread: end of a block in which the bypass crossfade completed.
    virtual void afterProcessBlock();
    virtual bool isReadyToProcess();
    virtual void stripTransientState (juce::ValueTree& state);
    // What a host's saved session carries beyond the tree (after
    // stripTransientState); preset files do not carry it.
    virtual void addSessionValues (juce::ValueTree& state);
    virtual void adjustLoadedState (juce::ValueTree& mergedState);
    virtual void stateLoaded();
    // False rejects a loaded state.
    virtual bool upgradeState (juce::ValueTree& loadedState);
    virtual void timerUpdate();
    void timerCallback() override;
    // The millisecond clock by which host values and reports are told apart
    // in time (any thread; tests turn it by hand).
    virtual juce::uint32 hostSyncMilliseconds() const { return juce::Time::getMillisecondCounter(); }
    // Audio thread: the latency the processing has from now on. The host
    // hears of it from the message thread (timer or reportLatency), since
    // telling it takes a lock and allocates.
    void publishLatency (int samples) noexcept { processingLatency.store (samples, std::memory_order_release); }
    // The latency the audio path works with now: the one published last, or
    // the reported one where none was published.
    int currentLatency() const noexcept;
    // Message thread: reports a latency the audio thread published to the
    // host. True when it changed the reported value.
    bool reportLatency();
    // A file operation failed: the base writes the message to the log and
    // keeps it in lastFileError.
    virtual void reportFileError (const juce::String& message);

    //==========================================================================
    // State
    bool isValidState (const juce::ValueTree& state) const;
    void convertNumericStrings (juce::ValueTree& tree, juce::UndoManager* um) const;
    void mergeState (juce::ValueTree& destination, const juce::ValueTree& source, juce::UndoManager* um);
    // Restores state bytes; false when they were refused (nothing changed).
    bool restoreState (const void* data, size_t size);
    // What the last restored state held that was no number, out of its range
    // or too long, each with what was used instead; message thread.
    juce::StringArray loadCorrections;
    void noteLoadCorrection (const juce::String& what, const juce::var& loaded, const juce::String& used);

    //==========================================================================
    // Presets and files
    juce::File getDataFolder() const;
    juce::File getDataSubFolder (const juce::String& name) const;
    // Writes the current state to a file; false (reported) when it failed.
    bool exportProgramFile (const juce::File& file);
    // The last call of a product's constructor: the Init preset and the
    // default state, then the message thread runs again.
    // Where a new instance's state comes from: the user's Init preset (made
    // from the factory state when there is none), or the factory state alone,
    // whatever the user's folders hold.
    enum class InitSource
    {
        usersInitPreset,
        factoryState
    };
    void loadOrCreateInitPreset (InitSource source = InitSource::usersInitPreset);

    //==========================================================================
    // Host parameters
    HostParam* attachHostParam (const juce::ValueTree& tree, const juce::Identifier& property, const ParameterRange* range,
                                const juce::String& name, const juce::String& shortName, int index);
    void notifyHostParameterChange (int index, float normalisedValue);
    // Writes the host's queued values into the tree: at once on the message
    // thread, or posted there when asynchronous.
    void pushHostParameterChangesToPluginData (bool asynchronous);
    // Host threads, including the audio thread: stores a value the host set
    // and queues the parameter for the tree write; a stale report of the
    // plug-in's own coming back is dropped instead.
    void takeHostValue (HostParam& param, float normalised);
    // Host threads, under the pending lock: a value the host set was taken.
    // What the audio path reads of it may follow at once, so it sounds from
    // the next block whenever the message thread writes it into the tree
    // (no locks, no allocation).
    virtual void hostValueTaken (HostParam& param);
    // Message thread: a host value the tree never took was dropped (a load
    // superseded it); what the audio path reads follows the tree again.
    virtual void hostValueDropped (HostParam& param);
    // Whether the host set a value the tree has not taken yet (any thread).
    bool isHostValueQueued (const HostParam& param) const;
    // Message thread: tells the host the parameter's value after its range
    // changed; a value the host set and the tree has not taken yet keeps its
    // meaning under the new range instead, and the host hears nothing.
    void reportOwnValue (HostParam& param);
    // Message thread: tells the host the value the tree now holds (an editor
    // edit, a preset, an undo), as a report the host may hand back (during a
    // load, once it is complete); outside a load, a host value still queued
    // for the parameter is dropped as older.
    void reportTreeValue (HostParam& param);
    // While a load merges: parameters take and report their values once it is
    // complete, not the ones the merge passes through.
    bool isMergingLoadedState() const { return isMergingState; }
    // A state load is newer than every report the host may still hand back.
    void supersedeReports();
    // Host changes not yet written into the tree are dropped (a state load
    // supersedes them); while a preset loads, a bypass change stays queued.
    void discardPendingHostChanges();
    // After a load: every host parameter takes the loaded tree's value (unless
    // the host set it again meanwhile), and the host hears it.
    void syncHostParamsWithTree();
    int getNumHostParams() const { return (int) hostParams.size(); }

    //==========================================================================
    std::unique_ptr<GlobalSettings> globalSettings;
    std::unique_ptr<juce::UndoManager> undoManager;

    juce::ValueTree pluginData;
    juce::ValueTree guiEvents;
    juce::ValueTree globalParams;
    juce::ValueTree params;
    juce::ValueTree initPresetState;
    juce::ValueTree defaultState;

    std::atomic<bool> programNameChanged { false };
    std::atomic<bool> parameterInfoChanged { false };
    std::atomic<bool> isLoadingProgram { false };
    bool isSavingProgram = false; // a preset file's state is being made (message thread)
    bool useXmlState = false;
    std::vector<HostParam*> hostParams; // owned by juce::AudioProcessor
    double timerClock = 0.0;
    double lastHostChangeTime = 0.0;
    std::unique_ptr<HostSync> hostSync;
    juce::String lastFileError;

    // Properties whose text is never turned into a number on load.
    std::set<juce::Identifier> textProperties;

    //==========================================================================
    // Audio path (audio thread unless noted)
    double sampleRate = 44100.0;
    bool bypassed = false;
    int lastLatency = 0;
    int samplesSinceResume = 0;
    float fadeSeconds = 0.05f;
    double fadeGain = 1.0;
    double fadeTarget = 1.0;
    double fadeStep = 0.0;
    double fadeRemaining = 0.0;
    double fadeLength = 1024.0;
    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<double> dryBufferDouble;
    DelayLine<float> dryDelays[2];
    DelayLine<double> dryDelaysDouble[2];
    juce::MidiBuffer subBlockMidi;
    int maxBlockSize = 1024;
    int blockSizeCap = 1024;
    int subBlockOffset = 0;
    bool insideBypassWrapper = false;
    bool hostBypassed = false; // inside processBlockBypassed
    // The dry delay lines are sized in prepareToPlay for at least this much
    // latency, so a later latency change does not allocate on the audio thread.
    double maximumLatencySeconds = 0.1;

protected:
    // Audio thread: every host block of either precision passes through here
    // (sub-blocks, sanitising, dry copy, bypass crossfade).
    template <typename Sample>
    void processWrapped (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi);

    // "editorsopen" of "params", mirrored for reading on the audio thread.
    std::atomic<int> editorsOpen { 0 };
    // -1 while the audio thread has published no latency.
    std::atomic<int> processingLatency { -1 };
    // Timer ticks and calls this processor posted to the message thread do
    // nothing from now on; one that is running is waited for.
    void stopPostedCalls();
    // The first thing a product's destructor does: keeps the message thread
    // still until the processor is gone, then stops posted calls and the timer.
    // The base destructor does it too, for products that do not.
    void beginTeardown();

    // True while a loaded state is merged into the live tree: GUI events
    // arriving then are dropped.
    bool isMergingState = false;

private:
    template <typename Sample>
    void processCore (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi);
    template <typename Sample>
    void processAudioHook (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi);
    template <typename Sample>
    juce::AudioBuffer<Sample>& dryBufferFor();
    template <typename Sample>
    DelayLine<Sample>* dryDelaysFor();

    void writeOnMessageThread (std::function<void()> write);
    // Under the pending lock: marks a value the plug-in is about to report as
    // one the host may hand back.
    void armReport (HostParam& param, float reported);
    // Reports the parameter's value to the host (quiet: without a gesture);
    // while reports are held, marks it for flushReports, which reports each
    // marked parameter once, with its final value.
    void requestReport (HostParam& param, bool quiet);
    void flushReports();
    // Posts a call to the message thread that runs only while this processor
    // lives; false when nothing could be posted.
    bool postWhileAlive (std::function<void()> call);
    void applyTuning();
    void applyGuiRate();
    void limitHostParamValues (juce::ValueTree& mergedState);
    void limitStateTexts (juce::ValueTree& mergedState);
    void replaceNonFiniteNumbers (juce::ValueTree& tree);
    void closeAllGestures();

    juce::WeakReference<PluginProcessor>::Master masterReference;
    friend class juce::WeakReference<PluginProcessor>;
    std::atomic<bool> asyncPushPending { false };
    // Above zero while a load runs (on the message thread, or with it held).
    int reportsHeld = 0;

    // Shared with every posted call. The destructor clears the pointer under
    // the lock, so a posted call either has finished or never runs.
    struct LifeGuard
    {
        std::recursive_mutex lock;
        PluginProcessor* processor = nullptr;
    };
    std::shared_ptr<LifeGuard> lifeGuard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
} // namespace hvk
