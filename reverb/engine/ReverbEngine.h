#pragma once

#include "reverb/engine/ConvolverPool.h"
#include "reverb/engine/FftWrapper.h"
#include "reverb/engine/ImpulseSegmentLayout.h"
#include "reverb/engine/MemoryWorker.h"
#include "reverb/engine/OutputAllpassStage.h"
#include "reverb/engine/PageMemory.h"
#include "reverb/engine/ReverbEngineSlot.h"
#include "reverb/engine/SmoothFade.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace hvk
{

// Test seam: switched off, the effects of slots that could run together, in
// lanes, run one slot at a time, so that tests can compare the two roads bit
// for bit.
inline std::atomic<bool>& slotGroupsFlag() noexcept
{
    static std::atomic<bool> enabled { true };
    return enabled;
}

class ReverbImpulseModel;

// Recent input of one channel, which every slot reads at its own delay.
struct SampleRing
{
    PageFloats data;
    int32_t writePos = 0;
    int32_t highWater = 0; // indices at or above read as zero
    int32_t size = 0;      // any size: rings follow the reach of the response in use

    // Where sample `s` of the stream (s >= 0) lies.
    int32_t indexOf (int64_t s) const noexcept { return (int32_t) (s % size); }
    // An index from -size to 2 size - 1 brought into the ring.
    int32_t wrap (int64_t i) const noexcept { return (int32_t) (i < 0 ? i + size : i >= size ? i - size
                                                                                             : i); }
};

// The real-time half of the reverb: one slot per impulse segment, the sum of
// their wet outputs, the wet effects per slot or on the sum, a slowly
// modulated all-pass stage on the output and the tail reset.
//
// A new response replaces the old one segment by segment: each new segment is
// set up beside the one playing, given the input history it would have heard,
// and crossfaded in over 20 ms, whatever its length, so the sound already in
// the reverb keeps its tail. The slots, the convolver memory and the input
// history hold what the responses in use need: they grow (and the memory and
// history shrink) off the audio thread (a worker thread takes and frees the
// memory; the audio thread adopts it without locks).
class ReverbEngine
{
public:
    static constexpr int maxSlots = ImpulseLayoutTable::capacity;

    ReverbEngine();
    ~ReverbEngine();

    ReverbEngine (const ReverbEngine&) = delete;
    ReverbEngine& operator= (const ReverbEngine&) = delete;

    // Sizes the input history and scratch, resets the output stage, the reset
    // cycle and every slot built. With sizes already prepared it allocates
    // nothing, so it may run on the audio thread. Slots are built as responses
    // need them (reserveMemory, or the worker).
    void prepare (int blockSize, int numChannels, double sampleRate);
    // Brings one slot to the current rate, block size and channel count and
    // clears its history, ending a crossfade at once. Audio thread.
    void resetSlot (int index);

    // Audio thread. A new response (the model's current layout) begins: from
    // now on every slot changes by its deadline, the sample (counted from now)
    // at which the input heard `delay` samples from now would first reach its
    // old or new segment. A delay gives the render of the early segments that
    // many more samples of time.
    void beginResponse (const ReverbImpulseModel& model, int64_t delay = 0);
    // The deadline of a slot for the response begun last; the largest value
    // where the slot need not change.
    int64_t deadlineOf (int index) const noexcept
    {
        return index >= 0 && index < maxSlots ? slotDeadline[(size_t) index] : std::numeric_limits<int64_t>::max();
    }
    // When its render must be finished, so that the hand-over a piece at a time
    // is done by the deadline. The hand-over takes at most the last quarter of
    // the time before the deadline (it speeds up to fit: its transforms cost
    // far less than the synthesis), so that the render of the early segments
    // is not all pulled into the first blocks.
    int64_t renderDeadlineOf (int index) const noexcept
    {
        const int64_t d = deadlineOf (index);
        return d == std::numeric_limits<int64_t>::max() ? d : d - std::min (slotLoadLead[(size_t) index], d / 4);
    }
    // Samples of the new response that must be rendered and loaded before
    // processing input up to `blockEnd` samples after the response began.
    int renderTarget (const ReverbImpulseModel& model, int64_t blockEnd) const;
    // Samples to render in a block of n starting at `blockStart`, so that
    // what each segment still lacks is spread evenly over the blocks left
    // before its render deadline rather than done whole when it comes.
    int renderPace (const ReverbImpulseModel& model, int64_t blockStart, int n) const;
    // Hands one rendered segment to its slot, crossfading from what plays
    // there. False when it has to wait (a crossfade still runs there, or the
    // pool is short or the history does not reach far enough yet, in which
    // case more memory has been asked for). Audio thread.
    bool loadImpulseSegment (const ReverbImpulseModel& model, int segmentIndex);

    // The same a piece at a time, so that no block carries a whole segment:
    // each call brings in partitions covering about `sampleBudget` samples of
    // the segment (at least one; all that remain when negative). The model
    // keeps the segment's samples until it is done. Audio thread.
    enum class LoadProgress
    {
        done,
        underWay,
        waiting
    };
    LoadProgress continueLoad (const ReverbImpulseModel& model, int segmentIndex, int& sampleBudget);
    // The budget of samples of segments a block of n samples hands over: twice
    // what the render finishes in it (one and a half blocks, both channels,
    // each sample in two overlapping segments), with room to catch up.
    static int loadBudget (int n) noexcept { return 8 * n; }
    // The budget for segment `index` in a block of n starting at `blockStart`:
    // at least loadBudget, and more where what it still lacks would otherwise
    // not be in by its deadline.
    int loadPace (const ReverbImpulseModel& model, int index, int64_t blockStart, int n) const;
    // Fades out, once their deadline comes, the slots the new response leaves
    // unused. Audio thread.
    void retireUnusedSlots (int64_t blockEnd);
    // Ends every slot's fade and gives its convolver memory back at once: for
    // a response that has heard nothing, which the next one replaces without
    // a crossfade. Audio thread.
    void dropAllSlots() noexcept;

    // Convolver memory the model's layout needs while it replaces what plays
    // now. Audio thread.
    std::size_t memoryNeeded (const ReverbImpulseModel& model) const;
    // Grows the pool at once to that, and to what a later response of the
    // model's size needs beside it, the input history to the model's reach,
    // and builds a slot for each of its segments. Not on the audio thread
    // while it runs (or where it may allocate: offline).
    bool reserveMemory (const ReverbImpulseModel& model);
    ConvolverPool& convolverMemory() noexcept { return pool; }
    // Makes at once every FFT plan a response up to `responseLength` samples
    // could need: for a response that may change with the first block (one
    // that follows the tempo), whose segments must not wait for the worker.
    // Not on the audio thread while it runs.
    bool reserveTransforms (int responseLength);

    // The input history's ring size (a power of two) for the model's response
    // beside what plays now.
    int historySizeFor (const ReverbImpulseModel& model) const;
    // The pool holds what the model's response needs beside what plays now,
    // and a slot is built for each of its segments.
    // (The history may still be growing: a segment whose input reaches back
    // farther than it holds waits for it.) Audio thread.
    bool memoryReady (const ReverbImpulseModel& model) const;
    // Audio thread: asks for what the model's response needs; the worker
    // answers, and adoptMemory takes it in.
    void requestMemory (const ReverbImpulseModel& model) noexcept;
    // Audio thread, once per block: takes in what the worker offers (the
    // history moves to its new ring a piece at a time, or `whole` at once)
    // and wakes the worker when there is something for it to do.
    void adoptMemory (bool whole = false) noexcept;
    // Audio thread: with the model's response all in and no crossfade
    // running, hands back the memory it does not need. Slots the response
    // leaves silent go only where `slotsMayGo`: one made again later starts
    // its effects afresh where a kept one goes on, and when that happens
    // depends on the worker's pace, which an offline render must not hear.
    void trimMemory (const ReverbImpulseModel& model, bool slotsMayGo = true) noexcept;
    // Off the audio thread: one round of the worker's work.
    void serveMemory();
    // A request for memory is open and nothing has been offered for it yet.
    bool awaitingWorker() const noexcept;
    // Starts the thread that serves the audio thread's requests for memory
    // (message thread), with the owner's own work for it. Without it,
    // serveMemory is left to the owner.
    void startMemoryWorker (std::function<void()> alsoServe = {});
    // Test seam: how long the worker watches for more after a round before it
    // sleeps (see MemoryWorker); set before it starts.
    void setMemoryWorkerWatch (double seconds) noexcept { workerWatchSeconds = seconds; }
    // Any thread, without a lock: the owner has asked the worker for something
    // (a system call only when it sleeps). A change made on the message
    // thread wakes it there, so that the audio thread finds it awake.
    void wakeMemoryWorker() noexcept
    {
        if (worker != nullptr)
            worker->wake();
    }
    // Message thread: wakes the worker for what the audio thread left for it
    // without waking it (memory to give back).
    void wakeMemoryWorkerIfAsked() noexcept
    {
        if (worker != nullptr)
            worker->wakeIfAsked();
    }
    const MemoryWorker* memoryWorker() const noexcept { return worker.get(); }
    // Test seam: a worker that has not answered yet (see MemoryWorker::hold).
    void holdMemoryWorker (bool held) noexcept
    {
        if (worker != nullptr)
            worker->hold (held);
    }

    // Pushes every segment's effect values into its slot.
    void applySegmentSettings (const ReverbImpulseModel& model);

    // Replaces the block with the wet signal. Every split position starts a tail
    // reset; a pending reset applies to the first span. Audio thread.
    void process (float* left, int leftCount, float* right, int rightCount,
                  const int32_t* splitPositions, int splitCount);

    // Test seam: the output all-pass stage can be switched off so that the
    // wet signal is the plain convolution.
    void setOutputAllpassEnabled (bool enabled) { outputAllpassEnabled = enabled; }

    // Test seam: convolvers on the same grid share their input transforms
    // (the output is the same bit for bit either way).
    void setInputSharing (bool enabled) { inputSharing = enabled; }
    // Input periods whose transform a convolver copied from another.
    int64_t sharedTransforms() const;
    // Test seam: members of a shared output copy no input spectrum that
    // other members' rings hold for them (the output is the same bit for bit
    // either way).
    void setRingCover (bool enabled) { ringCover = enabled; }
    // Input periods a member of a shared output left in other members'
    // rings, and spectra it needed from them but found in none.
    int64_t servedTransforms() const;
    int64_t unheldSpectra() const;
    // Input periods a convolver read from the history when it transformed
    // them, in place of keeping each block of them.
    int64_t historyPeriods() const;
    // Transforms of the spread work run in steps over blocks (the same bits as whole).
    int64_t steppedTransforms() const;
    // The spread work of the last chunk processed, in the convolvers' cost
    // units (one-bin complex products): how evenly it falls on the blocks,
    // whatever the machine's load, for benchmarks.
    double spreadWorkOfLastChunk() const noexcept { return spreadLoad.spent; }

    // Test seam: heads of one partition size that end their periods
    // together share one inverse transform and one output where their
    // segments stay a while and nothing is heard per slot (the output is
    // the same within float rounding either way). Set before responses load.
    void setOutputSharing (bool enabled) { outputSharing = enabled; }
    // Periods in which one convolver's inverse transform served others too.
    int64_t sharedOutputPeriods() const;
    // Products of a shared output that the sum of neighbouring segments'
    // partitions at one place stood in for.
    int64_t mergedProducts() const;
    // Periods in which a shared output's products went member by member where
    // some of its members' partitions meet at a place and could be summed.
    int64_t unplannedSharedPeriods() const;
    // Later segments playing with a tail of larger partitions beside their head.
    int laterSegmentTails() const noexcept;

    // Samples of convolution that silence let the engine skip (each part of
    // each slot counts), for tests and benchmarks.
    int64_t silenceSkipped() const noexcept { return skippedSamples; }
    // Samples in which every slot rested whole, its effects included.
    int64_t silenceRested() const noexcept { return restedSamples; }

    // Samples of input the history can reach back: segments starting later are silent.
    int64_t historyReach() const;

    // The tail reset's fade curve, close to a 60 dB exponential, 0 at y = 0.
    static float fadeCurve (float y);

    SampleRing inputHistory[2];
    bool widthConstant = false;
    bool phaseDistEnabled = false;
    bool phaseDistConstant = false;
    bool saturationEnabled = false;
    bool saturationConstant = false;
    bool chorusEnabled = false;
    bool chorusConstant = false;
    bool perSlotActive[4] = {}; // where each effect runs now (it may be fading in or out there)
    bool summedActive[4] = {};
    ConvolverPool pool;
    FftWrapperMap fftWrappers;
    std::vector<std::unique_ptr<ReverbEngineSlot>> slots;
    int32_t numSlots = 0; // slots that sound or fade: those process visits
    AlignedBuffer headInput[2];
    AlignedBuffer tailInput[2];
    OutputAllpassStage outputAllpass;
    double sampleRate = 48000.0;
    int32_t numChannels = 2;
    int32_t blockSize = 512;
    int32_t resetState = 0; // 0 running, 1 fading out, 2 silent, 3 fading in
    int32_t stateSamplesLeft = -1;
    bool holdSilent = false;
    bool resetPending = false;
    int32_t fadeOutLength = 480;
    int32_t fadeInLength = 48;
    int32_t fadeCounter = 0;

    // Set by prepare when the channel count changed: the loaded segments no
    // longer match, and the owner must start a new render.
    bool renderRestartNeeded = false;

private:
    struct ChannelView
    {
        float* left = nullptr;
        int leftCount = 0;
        float* right = nullptr;
        int rightCount = 0;
    };

    // How one segment is convolved: partitions, where its parts read the input,
    // the latency each part's convolver adds.
    struct SegmentPlan
    {
        int headPartition = 0;
        int headLength = 0;
        int headOffset = 0;
        int headLead = 0; // zeros before the segment, putting the head's periods on the partition's grid
        bool headSpread = false;
        int64_t headLookback = 0;
        int tailPartition = 0;
        int tailOffset = 0; // where the tail begins in the segment
        int tailLength = 0;
        bool tailSpread = false;
        int64_t tailLookback = 0;
        int64_t loadLead = 0; // samples its hand-over takes a piece at a time
    };
    // `previous`: the layout of segment index - 1 of the same response, where there is one.
    SegmentPlan planFor (int index, const ImpulseSegmentLayout& layout, const ImpulseSegmentLayout* previous) const;
    SegmentPlan planFor (const ReverbImpulseModel& model, int index) const;
    // The model's plan: the one above, or a partition its predecessor's chain takes (`depth` segments on).
    SegmentPlan planFor (const ReverbImpulseModel& model, int index, int depth) const;
    // The plan planFor (model, index) keeps: the chain's, or a share in the head before's output.
    SegmentPlan makePlan (const ReverbImpulseModel& model, int index) const;
    // A segment's plan follows from its own layout and those before it (and
    // the engine's settings): kept per segment with a digest of what it
    // was made from, so that the looks at a new response (its deadlines,
    // memory, history, loads), each of which plans every segment, plan each
    // once. The first segments only: later ones are planned each time.
    struct PlanMemo
    {
        uint64_t inputs = 0;
        ImpulseSegmentLayout own {};
        bool valid = false;
        SegmentPlan plan {};
    };
    mutable std::array<PlanMemo, 64> planMemos {};
    // What a plan follows from besides the layouts: rate, block, channels, sharing.
    uint64_t planSettingsKey() const noexcept;
    // planFor (model, index), its memo checked against `chain`: the settings'
    // digest with the segments before index mixed in, in order.
    SegmentPlan planKept (const ReverbImpulseModel& model, int index, uint64_t chain) const;
    // The plans of one model asked for by rising index: the digest grows a
    // segment at a time, where planFor makes it anew over every segment
    // before (loops over a response's segments were quadratic in them).
    class PlanChain
    {
    public:
        PlanChain (const ReverbEngine& e, const ReverbImpulseModel& m) noexcept
            : engine (e), model (m), key (e.planSettingsKey())
        {
        }
        SegmentPlan at (int index);

    private:
        const ReverbEngine& engine;
        const ReverbImpulseModel& model;
        uint64_t key;
        int mixed = 0; // segments mixed into key
    };
    // historySizeFor's reach of a model's plans, and of what a slot plays
    // with the layouts of the slot before (two per slot: playing and incoming).
    struct ModelReachMemo
    {
        uint64_t inputs = 0;
        int64_t reach = 0;
        bool valid = false;
    };
    mutable ModelReachMemo modelReach {};
    struct SlotReachMemo
    {
        ImpulseSegmentLayout layout {}, beforePlaying {}, beforeIncoming {};
        uint64_t settings = 0;
        int64_t reach = 0;
        uint64_t age = 0;
        bool valid = false;
    };
    mutable std::array<std::array<SlotReachMemo, 2>, 64> slotReachMemos {};
    mutable uint64_t slotReachAge = 0;
    // The rest of a head's plan from its partition and whether it spreads its work.
    void placeHead (SegmentPlan& plan, int index, const ImpulseSegmentLayout& layout) const noexcept;
    // The partition of a part that spreads its work, starting `start` samples into the response.
    int spreadPartitionFor (int start, int length) const noexcept;
    // The smaller partition at which a head starting at `start` could share its output, or P.
    int sharedPartitionFor (int start, int P) const noexcept;
    // Gives a head that shares no output the plain partition of the head before it, and so a share in that
    // head's output, where that costs less.
    void joinPlainOutput (SegmentPlan& plan, const ReverbImpulseModel& model, int index) const;
    // Gives a later segment's far part a tail with larger partitions where that costs clearly less.
    void splitLongSegment (SegmentPlan& plan, int start, int length) const noexcept;
    // The model's effects run per slot (vary over the tail), so no output is shared.
    bool effectsRunPerSlot (const ReverbImpulseModel& model) const;
    // Heads of the response begun last take partitions at which they can share their output.
    bool sharedPartitions = true;
    // A head of this plan may join a shared output.
    bool mayShareOutput (int index, bool spread, int partitionSize, int64_t lookback) const noexcept;
    // The largest partition of a later segment starting at `start`.
    int latePartitionLimit (int start) const noexcept;
    int64_t loadLeadFor (const SegmentPlan& plan) const;
    // Parts of this partition size build their priming a step per block.
    bool stepsPriming (int partitionSize) const noexcept;
    // Parts of this partition size leave the transforms of older input to their priming steps.
    bool primesAheadInSteps (int partitionSize) const noexcept;
    std::size_t bytesFor (const ReverbImpulseModel& model, int index) const;
    std::size_t bytesFor (int index, const SegmentPlan& plan) const;
    struct MemoryPlan
    {
        std::size_t beside = 0;  // the new response replacing what plays now
        std::size_t alone = 0;   // a later response of its size replacing it
        std::size_t largest = 0; // its largest segment
    };
    MemoryPlan planMemory (const ReverbImpulseModel& model) const;
    // planMemory's memory of each segment and whether it sounds beside its
    // old one, with the digest of what they follow from.
    struct SegmentMemoryMemo
    {
        uint64_t inputs = 0;
        bool valid = false;
        std::array<std::size_t, maxSlots> bytes {};
        std::array<bool, maxSlots> early {};
    };
    mutable SegmentMemoryMemo segmentMemory {};
    std::size_t capacityFor (std::size_t need, std::size_t largest) const noexcept;
    static FloatSpan partData (const ImpulseSegment& segment, const SegmentPlan& plan, int part);
    static int partOffset (const SegmentPlan& plan, int part);
    void cancelPendingLoad();

    // The segment being handed over a piece at a time.
    struct PendingLoad
    {
        int index = -1;
        SegmentPlan plan {};
        int part = 0;      // head of channel 0 and 1, then tail of channel 0 and 1
        int partition = 0; // the part's next partition
        bool sounding[4] = {};
        bool finished = false;  // every partition in: the parts build what priming needs
        float crossfeed = 0.0f; // the slot's, when its history was first read
    };
    PendingLoad pending;

    // One channel of the input with the slot's cross-feed `a` (half its value) mixed in.
    static float crossfed (float own, float other, float a) noexcept { return (1.0f - a) * own + a * other; }
    // What a convolver reads its periods from: one channel of the input
    // history by stream time, with the cross-feed its tag names.
    struct StreamTap
    {
        const ReverbEngine* engine = nullptr;
        int channel = 0;
    };
    StreamTap streamTaps[2];
    static void readStream (const void* context, int64_t time, float tag, float* destination, int count);

    // What a convolver being primed reads.
    struct HistorySource;
    HistorySource historySource (int part, float crossfeed) const;
    // Where the pending segment's part stands on its convolver's period grid.
    int64_t gridPosition (int part, int partitionSize) const;
    // Input spectra transformed ahead for the pending segment no longer match the history.
    void dropPrimeAhead();

    void processSpan (ChannelView span, bool reset);
    void processChunk (float* left, float* right, int c);
    void runSegment (SegmentConvolution& seg, const ReverbEngineSlot& slot, AlignedBuffer* work, float* const* sum,
                     int c, int channels, bool stereo, int fadeFrom, int fadeDirection);
    void clearHistory();
    void resetActiveSlots();
    void readHistory (int64_t lookback, AlignedBuffer* dest, int c) const;
    bool canSkipSilence (const SegmentConvolution& seg, int part, int c) const noexcept;
    bool allSlotsAtRest (int active, int c) const noexcept;
    // The effects running per slot, in every slot the chunk would run, give silence for silence.
    bool slotEffectsAtRest (int active, int channels, bool stereo) const;
    void runEffects (ReverbEngineSlot& slot, float* l, float* r, int c, int channels, const bool placed[4]);
    // One of them: effect e of the chain, with its fade.
    void runEffect (ReverbEngineSlot& slot, float* l, float* r, int c, int channels, int e);
    // runEffects on the outputs of `count` slots (slotWet), stage by stage:
    // each effect in every slot before the next, the chorus's delay lines and
    // the width's shelves of all of them side by side. The same bits as slot
    // by slot.
    void runSlotEffects (ReverbEngineSlot* const* group, int count, int c, int channels, bool stereo);
    // Moves each effect towards where the settings want it: out of its old
    // place with a fade, cleared, warmed up and faded in at its new one.
    void updateEffectPlacement (const bool perSlot[4], const bool summed[4], int activeSlots);
    void advanceEffectFades (int c);

    // Each effect's fade between the signal without it (A) and with it (B),
    // and the samples it runs unheard after a clear, until its delays hold
    // what they would have held.
    SmoothFade effectFade[4];
    int32_t effectWarmup[4] = {};
    int32_t effectWarmupLength = 576;
    bool settleEffectsAtOnce = true; // after prepare: the stream starts from silence
    AlignedBuffer effectDry[2];
    // What every slot's effects work in within one call (they run one after another).
    EffectScratch effectScratch;
    // The outputs of the slots whose effects run together (two channels
    // each), and their choruses' delays; a block each.
    AlignedBuffer slotWet[2 * ChorusProcessor::maxGroup];
    AlignedBuffer chorusDelays[2 * ChorusProcessor::maxGroup];
    AlignedBuffer chorusLines[2 * ChorusProcessor::maxGroup];
    // The outer bands of their choruses' and saturations' band splits, four each.
    AlignedBuffer groupBands[4 * ChorusProcessor::maxGroup];
    // Their saturations' input and output levels, side by side (two lanes
    // each), and oversampled signals (two channels each, two blocks long).
    AlignedBuffer groupLevels;
    AlignedBuffer groupOversampled[2 * ChorusProcessor::maxGroup];
    bool slotGroupsReady = false;
    void refreshEffectFlags (const ReverbImpulseModel& model);
    void updateLiveCount() noexcept;
    void startFade (ReverbEngineSlot& slot);

    // History rings on their way between the worker and the audio thread.
    struct HistoryBuffers
    {
        PageFloats data[2];
        int32_t size = 0;
        int32_t channels = 0;
    };
    static std::unique_ptr<HistoryBuffers> makeHistory (int size, int channels);
    // Moves the history into `next` (up to `budget` samples a channel; all
    // when negative); true when it is in use.
    bool moveHistory (HistoryBuffers& next, int64_t budget) noexcept;
    bool retireHistory (HistoryBuffers* old) noexcept;
    // Wakes the worker when something new waits for it (block: once per
    // block); memory to give back only asks, without waking it.
    void notifyWorker (bool block) noexcept;
    int historyReachFor (const SegmentPlan& plan) const;
    int historySize() const noexcept; // the smallest ring of the channels in use
    // What trimMemory looks at, folded into one number.
    uint64_t trimKey (const ReverbImpulseModel& model) const noexcept;
    uint64_t settledTrimKey = 0;
    int trimChecksSkipped = 0;
    // FFT wrappers are made when a segment first needs one: at once where
    // memory is reserved, otherwise by the worker (bit k: size 2^k), taken
    // into the map's waiting entry.
    bool wrapperReady (int fftSize) noexcept;
    bool makeWrappersFor (const ReverbImpulseModel& model);
    std::atomic<uint32_t> wrappersWanted { 0 };
    std::array<std::atomic<FftWrapper*>, 32> wrappersOffered {};
    std::array<std::atomic<FftWrapper*>, 4> wrappersRetired {};
    int transformsReserved = 0; // the largest partition reserveTransforms keeps ready
    // Audio thread: hands the transforms of sizes nothing plays on and the
    // response does not use back to the worker.
    bool retireIdleWrappers (const ReverbImpulseModel& model) noexcept;
    std::atomic<int32_t> historyWanted { 0 };   // ring size asked for, 0 none
    std::atomic<int32_t> historyChannels { 2 }; // channels to allocate
    std::atomic<HistoryBuffers*> historyOffered { nullptr };
    std::array<std::atomic<HistoryBuffers*>, 4> historyRetired {};
    HistoryBuffers* historyIncoming = nullptr; // being filled by the audio thread
    int64_t historyMoved = 0;                  // stream position copied up to
    // What the worker was last woken for.
    std::size_t wokenPoolRequest = 0;
    int32_t wokenHistoryRequest = 0;
    uint32_t wokenWrappers = 0;
    uint32_t retiredCount = 0, wokenRetired = 0;
    int blocksSinceWake = 0;
    std::unique_ptr<MemoryWorker> worker;
    double workerWatchSeconds = 3.0;

    // Slots beyond those built are made for the prepare in force (its
    // generation), by the worker: slot k is offered at slotsOffered[k] and
    // taken in order; one made for an older prepare goes back through
    // slotsRetired.
    static void prepareSlot (ReverbEngineSlot& slot, double rate, int block, int channels, EffectScratch* scratch);
    bool buildSlots (int count);
    void adoptSlots() noexcept;
    // Audio thread: hands the last slot back to the worker where the response
    // in use leaves it silent.
    bool retireIdleSlot (const ReverbImpulseModel& model) noexcept;
    int slotsFor (const ReverbImpulseModel& model) const noexcept;
    // Pushes one segment's effect values into its slot.
    // `before`: the slot set just before, whose band designs this one may take.
    void applySettings (ReverbEngineSlot& slot, const ImpulseSegment& segment, const ReverbEngineSlot* before = nullptr);
    std::array<std::atomic<ReverbEngineSlot*>, maxSlots> slotsOffered {};
    std::array<std::atomic<ReverbEngineSlot*>, 4> slotsRetired {};
    ReverbEngineSlot* staleSlot = nullptr; // made for an older prepare, waiting for a way back
    std::atomic<int32_t> slotsWanted { 0 };
    std::atomic<bool> heapTrimWanted { false }; // a smaller response settled: free heap pages go back
    bool shrunkSinceTrim = false;
    std::atomic<int32_t> slotsBuilt { 0 };
    std::atomic<int32_t> slotGeneration { 0 };
    std::atomic<double> slotRate { 48000.0 };
    std::atomic<int32_t> slotBlock { 512 };
    std::atomic<int32_t> slotChannels { 2 };
    int32_t wokenSlots = 0;

    bool outputAllpassEnabled = true;
    bool inputSharing = true;
    bool ringCover = true;

    // Shared outputs: per channel and partition size (log2), the heads whose
    // products one of them (the last, which runs after the others) turns into
    // one output. They form where no effect runs per slot among heads a new
    // response will not change soon (all of them once it is in), and come
    // apart, a partition size at a time, before a new response's loads reach
    // their slots (at once for effects per slot): a head's part of the shared
    // output then takes up to three of its periods to play out, during which
    // its slot neither fades nor has effects of its own.
    bool outputSharing = true;
    // The shared outputs' plans of their products by place (indices only):
    // made with the engine, so forming a group takes no memory.
    static constexpr std::size_t lagIndexCapacity = 256 * 1024;
    std::unique_ptr<char[]> lagIndexMemory { new char[lagIndexCapacity] };
    std::size_t lagIndexUsed = 0;
    // Partition sizes (bit k: 2^k) sharing, or coming apart until their
    // busy time: both channels' groups of a size form and part together.
    uint32_t sizesActive = 0, sizesParting = 0;
    std::array<int64_t, 32> sizeBusyUntil {};
    bool sharingIdle() const noexcept { return (sizesActive | sizesParting) == 0; }
    int64_t responseBeganAt = 0;       // the engine's clock when the response began
    int64_t engineClock = 0;           // samples processed since construction
    SpreadWorkLoad spreadLoad;         // the spread convolvers' work per block
    uint32_t slotsInUseGeneration = 0; // counts changes of the slots in use
    uint32_t scannedGeneration = ~0u;  // the slots last looked through for shared outputs
    struct OutputGroup
    {
        FastConvFade* members[maxSlots] = {};
        int count = 0;
    };
    std::array<OutputGroup, 64> outputGroups {};
    std::array<bool, maxSlots> slotLoaded {}; // loaded since the response began
    bool responseSettled (int active) const noexcept;
    template <class Count>
    int64_t sumOverConvolvers (Count count) const;
    // `allowed`: no effect is to run per slot.
    void updateOutputSharing (bool allowed, int active) noexcept;
    void clearOutputSharing() noexcept;
    int headPartition (const SegmentConvolution& seg) const noexcept;
    // The slot's segment is about to change (within `margin` samples more than a shared output takes to come apart).
    bool slotNearsItsChange (int index, int partitionSize, int64_t margin) const noexcept;
    // Partition sizes (bit k: 2^k) whose shared outputs the new response is about to need apart.
    uint32_t sizesDueToPart (int active) const noexcept;
    // The shared outputs of one partition size begin to come apart.
    void partSize (int sizeLog2) noexcept;
    bool sharingOutput (const ReverbEngineSlot& slot) const noexcept
    {
        return slot.playing().outputSharedUntil > engineClock;
    }
    // Per channel and partition size (log2): the convolver that last took in
    // named input in this chunk, whose spectra the next one may copy.
    const FastConvFade* shareDonor[2][32] = {};
    int preparedChannels = 0;
    int64_t streamPosition = 0; // samples written into the history since it was last cleared
    int64_t silentRun = 0;      // input samples in a row that were zero, up to the newest
    int64_t skippedSamples = 0;
    int64_t restedSamples = 0;
    int slotFadeLength = 960;
    float slotFadeStep = 1.0f / 960.0f;
    int responseCount = 0;
    std::array<int64_t, maxSlots> slotDeadline {};
    std::array<int64_t, maxSlots> slotLoadLead {};
};

} // namespace hvk
