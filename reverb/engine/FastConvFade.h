#pragma once

#include "reverb/engine/ConvolverMemory.h"
#include "reverb/engine/FftWrapper.h"

#include "vector/hvvl.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

namespace hvk
{

// A block of samples handed to the convolver: an impulse part or a block of input.
// Null data with a nonzero count reads as silence. An impulse part may start
// with `lead` zeros before its samples (count does not include them).
struct FloatSpan
{
    const float* data = nullptr;
    int count = 0;
    int lead = 0;
};

// The spread work of one engine's convolvers in the block under way, in the
// convolvers' cost units, and its mean over recent blocks: a convolver puts
// off a large step (a transform) while the block already holds more than its
// share, so that large steps land in light blocks. Audio thread.
struct SpreadWorkLoad
{
    double spent = 0.0;
    double mean = 0.0;
    int blocks = 0; // blocks the mean has seen, up to `settled`
    static constexpr int settled = 256;
    // What the convolvers' periods ask per block, as the owner estimates it
    // from their layouts (0: no estimate). It stands in for the mean until
    // the mean has settled.
    double estimate = 0.0;

    // Between blocks.
    void nextBlock() noexcept
    {
        mean += (spent - mean) * (1.0 / 64.0);
        spent = 0.0;
        blocks = std::min (blocks + 1, settled);
    }
    // Until the mean has settled (the first blocks after prepare) nothing waits.
    bool settledMean() const noexcept { return blocks >= settled; }
    // The mean the size of a step is measured against, where there is one:
    // from the first block on with an estimate.
    bool knownMean() const noexcept { return settledMean() || estimate > 0.0; }
    double stepMean() const noexcept { return settledMean() ? mean : std::max (mean, estimate); }
};

// Uniformly partitioned FFT convolution of one channel with one impulse part. A new
// impulse of the same length is crossfaded in linearly over 20 ms; a new length is
// installed at once. Zero-latency mode outputs in the same call; delayed mode outputs
// one partition late and does all the work of a period at its end, or, with its work
// spread, two partitions late with each period's work spread evenly over the next.
// Working memory comes from a ConvolverMemory in two or three blocks.
class FastConvFade
{
public:
    FastConvFade (bool zeroLatency, FftWrapperMap* sharedWrappers, ConvolverMemory& memory = ConvolverMemory::heap());
    virtual ~FastConvFade();

    FastConvFade (const FastConvFade&) = delete;
    FastConvFade& operator= (const FastConvFade&) = delete;

    // Sizes the working memory for partitions of the request's size and impulses of up
    // to maxImpulseLength samples, so that later setImpulse and replaceImpulse calls
    // within these bounds take no memory. Leaves the convolver empty.
    void reserve (int partitionRequest, int maxImpulseLength);

    // Installs an impulse part with a new layout and clears all history. The partition
    // size is the smallest power of two >= the request (8 at least, the smallest FFT
    // of 16). Returns false for a request of 0 or less, which empties the convolver,
    // and when memory cannot be had, which leaves it empty too. Audio thread.
    bool setImpulse (int partitionRequest, const FloatSpan& impulse, int startOffset);

    // The same, a piece at a time: beginImpulse lays out and takes the memory
    // (false, leaving the convolver empty, for a request of 0, an empty impulse
    // or no memory), transformPartitions brings in partitions [first, first +
    // count) of a sounding impulse, and finishImpulse makes it play. A silent
    // impulse needs no partitions. Audio thread.
    bool beginImpulse (int partitionRequest, int impulseLength, int startOffset);
    void transformPartitions (const FloatSpan& impulse, int first, int count);
    void finishImpulse();

    // Loads an impulse part of the current length and starts the crossfade. Audio thread.
    void replaceImpulse (const FloatSpan& impulse);

    // Clears all history, sets the fade length for the rate and completes any fade. Audio thread.
    void reset (double sampleRate);

    // Consumes input.count samples and writes as many; output may alias the input.
    // Without partitions, writes `count` zeros. Audio thread.
    void process (const FloatSpan& input, float* output, unsigned count);
    // The same, adding the output into `sum` (not aliasing the input). The
    // input may be used as scratch. Audio thread.
    void processAdding (const FloatSpan& input, float* sum, unsigned count);

    // The same as process on `count` zeros, without the arithmetic, for a
    // convolver whose input has been silent for longer than its impulse and
    // its latency (every spectrum and sum it holds is zero) and that is not
    // crossfading: only its place on the period grid moves on. Audio thread.
    void skipSilence (unsigned count) noexcept;
    // Input samples of silence after which skipSilence may stand in for process.
    int64_t silenceReach() const noexcept
    {
        return (int64_t) (layout.partitionCount + 4) * layout.partitionSize + startOffset;
    }

    // Names the input of the next process call so that convolvers fed the same
    // input on the same period grid transform each period once between them:
    // `time` is the stream time of its first sample, `tag` what else it depends
    // on (the cross-feed). A delayed convolver whose period of input the donor
    // (of the same partition size) has already transformed copies that
    // spectrum, bit for bit what its own transform gives. Holds for one call.
    // Audio thread.
    // `historyHolds`: the history reader (below) can give this call's input
    // and the period before it, up to two partitions later.
    void shareInput (int64_t time, float tag, const FastConvFade* donor, bool historyHolds = false) noexcept
    {
        inputTime = time;
        inputTag = tag;
        inputNamed = true;
        inputDonor = donor;
        inputInHistory = historyHolds;
    }

    // Gives `count` samples of the input stream from stream time `time` on,
    // with the cross-feed named by `tag` (the time and tag of shareInput).
    using HistoryReader = void (*) (const void* context, int64_t time, float tag, float* destination, int count);
    // A delayed convolver whose input is named and held by the reader reads a
    // period from it once, when it transforms it (not at all when a donor has
    // its spectrum), in place of keeping each call's input. Audio thread.
    void setHistoryReader (HistoryReader reader, const void* context) noexcept
    {
        historyReader = reader;
        historyContext = context;
    }
    // Periods read from the history for their transform, since construction.
    int64_t historyPeriods() const noexcept { return historyCount; }
    // After shareInput: whether the next process call reads its input span
    // (false: it may hold anything).
    bool needsInput() const noexcept
    {
        if (zeroLatency || historyReader == nullptr || ! inputNamed || ! inputInHistory || layout.partitionCount == 0)
            return true;
        return periodPosition != 0 && ! (periodHistory && inputTime == nextInputTime && inputTag == periodTag);
    }
    // Periods whose spectrum came from a donor, since construction.
    int64_t sharedTransforms() const noexcept { return sharedCount; }
    // Periods whose spectrum it did not copy, since construction: as a member
    // of a shared output, other members' rings held it at every place it meets.
    int64_t servedTransforms() const noexcept { return servedCount; }
    // Spectra it needed of another member's ring and found in none, since
    // construction (none, where the members' rings are kept as they should be).
    int64_t unheldSpectra() const noexcept { return unheldCount; }
    // Transforms of the spread work run in steps over calls, since construction.
    int64_t steppedTransforms() const noexcept { return steppedCount; }

    // Shared output: convolvers that spread their work, have one partition size
    // and end their periods together, and whose outputs go into one sum with
    // the same gain, may give their period's work to one of them, the leader,
    // which transforms their input and adds their products to its own, done
    // by three quarters of its period (so its partition must span four calls
    // at least), and makes one inverse transform and one output for all. A
    // member then outputs nothing of its own. Plain convolvers (not spread,
    // not zero latency) of one partition size may share an output too: at
    // each period end a member transforms its period and the leader takes
    // every member's products with its own there. The
    // request takes effect at the next period end of each (the leader's
    // coming after its members' in every call order: it runs last); members
    // must keep running until it does. Leaving is exact from that period end
    // on, but the leader's output holds a member's last two periods' results
    // for two more periods: meanwhile the member's gain must stay as it is.
    // `members` (the leader's own, may include itself) must outlive the group.
    // Null leader: own output. Audio thread.
    void setSharedOutput (FastConvFade* leader, FastConvFade* const* members, int memberCount) noexcept
    {
        requestedLeader = zeroLatency ? nullptr : leader;
        if (members != groupMembers || memberCount != groupSize)
        {
            keepServedSpectra (workTransformed ? -1 : layout.ringIndex); // while the old group holds them
            dropLagPlan();
        }
        groupMembers = members;
        groupSize = memberCount;
    }
    // Shared output: where the convolver's partition 0 meets the input on
    // the group's grid, in periods (its lookback over its partition size;
    // negative: not on the grid). Partitions of different members at the
    // same place meet the same period of input when their input is the same.
    void setOutputLag (int64_t periods) noexcept { outputLag = periods; }
    // Leader, after setSharedOutput: plans one product per place on the grid
    // for its group, the members' partitions at one place summed once (at
    // the first period that uses them) into a spectrum kept in the working
    // memory of a member that gives its output away (while it does: a
    // member's own work would clear it, and the plan is made again). The
    // windows of neighbouring segments overlap by half, so this halves the
    // products, as far as that memory reaches. Periods where not every
    // member is in, or where the members' inputs at a place differ, take
    // every member's products as before. The plan also picks the members
    // whose rings, one taking each period from the one before, hold every
    // place; the others copy no spectrum while the plan holds (their places
    // are read from those rings), and copy what they lack once when they
    // need their own ring again. `memory` holds the plan's indices
    // (lagPlanBytes), the caller's until the plan is dropped. False (no plan)
    // when a member is off the grid or there is nothing to sum.
    // `hosted` (128-byte aligned, `hostedFloats` long, the caller's as
    // `memory`) keeps the summed spectra the members have no room for
    // (lagHostFloats: a plain group's).
    bool planMergedLags (void* memory, std::size_t bytes, float* hosted = nullptr, std::size_t hostedFloats = 0) noexcept;
    std::size_t lagPlanBytes() const noexcept;
    std::size_t lagHostFloats() const noexcept;
    // Bytes of one spectrum of partitions of the request's size (a summed one included).
    static std::size_t spectrumBytes (int partitionRequest) noexcept;
    // Summed spectra a delayed member's working memory keeps for its leader while it gives its output away.
    static int hostedSpectra (int partitionRequest) noexcept;
    // Products a summed spectrum stood in for, since construction.
    int64_t mergedProducts() const noexcept { return mergedProductCount; }
    // Periods this leader took its members' products one by one although
    // some of them meet at a place and could have been summed.
    int64_t unplannedPeriods() const noexcept { return unplannedCount; }
    // Requested or still in effect for the period's work under way.
    bool sharesOutput() const noexcept { return requestedLeader != nullptr || workLeader != nullptr; }
    // The sample position within the period: convolvers of one partition size
    // with equal positions end their periods together.
    int getPeriodPosition() const noexcept { return periodPosition; }
    // Periods whose inverse transform served other convolvers too, since construction.
    int64_t sharedOutputPeriods() const noexcept { return sharedOutputCount; }

    // Delayed mode only: spread each period's work over the next period, at the cost
    // of a second partition of latency. Takes effect at the next setImpulse.
    void setSpreadWork (bool on) noexcept { spreadRequested = on && ! zeroLatency; }
    // Spread work only: each period's work is done by (1 - skew) of the next
    // period, so that convolvers whose periods end together take their large
    // steps (the inverse transform) in different blocks. Below 0.5.
    void setWorkSkew (double skew) noexcept { workSkew = std::clamp (skew, 0.0, 0.5); }
    // Spread work only: the engine's load record, shared by its convolvers (or null).
    void setWorkLoad (SpreadWorkLoad* load) noexcept { workLoad = load; }

    // Gives `count` input samples starting `samplesAgo` samples before the next sample
    // the convolver will receive; false when they are all zero (destination unused).
    using InputReader = bool (*) (void* context, int samplesAgo, float* destination, int count);

    // Rebuilds the whole signal history from the input it would have received, so the
    // loaded impulse sounds as if it had been running all along: `position` samples
    // of the period grid have arrived (the current period is position / P, and
    // position % P of its samples are in). A silent impulse keeps an empty history.
    // Call after setImpulse or finishImpulse, before the next process. Returns
    // whether the history holds any sound. Audio thread.
    bool prime (int64_t position, InputReader read, void* context);

    // Part of prime's work done earlier, between beginImpulse and prime: the
    // spectra of at most `maxTransforms` input periods that are complete at grid
    // position `position` (the same grid as prime's, read through the same
    // reader) and that prime will still need; prime then transforms only the
    // periods that end later. The result is exactly that of prime alone. Keep
    // the reader's history continuous until prime, or drop this work. Returns
    // the transforms done. Audio thread.
    int primeAhead (int64_t position, InputReader read, void* context, int maxTransforms);
    void dropPrimeAhead() noexcept { aheadValid = stepValid = false; }

    // The rest of prime's work a step at a time, between finishImpulse and
    // prime, for a convolver that spreads its work (whose partitions are large):
    // at most `maxSteps` steps (first the transforms of the older periods that
    // primeAhead has not brought, one a step; then a period's transform,
    // products and inverse a step) towards the results prime builds at grid
    // position `position`, kept while
    // the position stays in the same period, carried on by one step when it
    // passes into the next. Returns whether prime at `position` has nothing
    // left to build (always, for other convolvers: their prime is small). The
    // result is exactly that of prime alone. Keep the reader's history
    // continuous until prime, or drop this work. Audio thread.
    bool primeStep (int64_t position, InputReader read, void* context, int maxSteps);

    // Test seam: a shared output's members copy every period's spectrum
    // into their own rings (the output is the same bit for bit either way).
    void setRingCover (bool on) noexcept { ringCover = on; }

    // Audio thread.
    bool isSilent() const noexcept;
    int impulseLength() const noexcept { return layout.impulseLength; }
    int getPartitionSize() const noexcept { return layout.partitionSize; }
    // The engine's transforms of one size are going away: one laid out on
    // them keeps them, one that only remembers them forgets them.
    bool laidOutOn (const FftWrapper* w) const noexcept { return layout.wrapper == w && layout.partitionSize > 0; }
    void forgetWrapper (const FftWrapper* w) noexcept
    {
        if (layout.wrapper == w)
            layout.wrapper = nullptr;
    }
    int getPartitionCount() const noexcept { return layout.partitionCount; }
    int getFadeLength() const noexcept { return fadeLength; }
    bool isFading() const noexcept { return fading; }
    bool spreadsWork() const noexcept { return spread; }
    // The spread work of one period per input sample, in the load's units (0
    // when it does not spread): a first estimate of its share of the load.
    double spreadWorkPerSample() const noexcept;
    // Off the stream: where this one's transforms will go in steps against
    // `load`, their step work's pages come in now.
    void touchStepWorkFor (const SpreadWorkLoad& load) const noexcept;
    // Samples from an input sample to its first effect on the output: 0, one
    // partition, or two with the work spread.
    int getLatency() const noexcept { return zeroLatency ? 0 : (spread ? 2 : 1) * layout.partitionSize; }

    // Working memory of one impulse part: the layout block, and one partition set
    // (a replacement takes a second one).
    struct Footprint
    {
        std::size_t layoutBytes = 0;
        std::size_t setBytes = 0;
    };
    static Footprint footprint (bool zeroLatencyMode, bool spreadMode, int partitionRequest, int impulseLength) noexcept;

    // Bytes of working memory held now.
    std::size_t memoryInUse() const noexcept
    {
        return layoutStorage.capacity() + sets[0].storage.capacity() + sets[1].storage.capacity();
    }

    // Frees all working memory; keeps the start offset and the wrappers.
    void release();

private:
    struct Layout
    {
        FftWrapper* wrapper = nullptr;
        int impulseLength = 0;
        int partitionSize = 0;
        int fftSize = 0;
        int partitionCount = 0;
        int binCount = 0;
        int stride = 0;                 // floats from one spectrum part to the next (bins rounded up)
        float* ring = nullptr;          // input-period spectra: entry i is re at 2·i·stride, im after it
        int ringIndex = 0;              // the entry of the current period
        float* inputBlock = nullptr;    // current period's input (zero latency: then zeros up to 2P)
        float* pendingInput = nullptr;  // spread: the last period's input
        float* delayedOutput = nullptr; // delayed: the output of the current period
        struct SpectrumTag
        {
            int64_t end;   // stream time one past the period's last input sample
            float tag;     // the input's tag
            int16_t valid; // 0: the entry holds no named period; 2: another member's ring holds it for this one
            int16_t zeros; // 1: the entry holds a period of silence (its spectrum is zeros)
        };
        SpectrumTag* tags = nullptr; // per ring entry: the period of input it holds

        float* ringRe (int i) const noexcept { return ring + (std::size_t) i * 2 * (std::size_t) stride; }
        float* ringIm (int i) const noexcept { return ringRe (i) + stride; }
        // A product term for ring entry i and a partition: where the entry
        // holds silence, zeros that stay in the cache stand in for both (the
        // product is zero either way), so a period of silence never reads
        // partitions that have left the cache.
        hvvl::ComplexMacTerm termFor (int i, const float* partRe, const float* partIm) const noexcept;
    };

    // One impulse's partition spectra and working memory.
    struct PartitionSet
    {
        explicit PartitionSet (ConvolverMemory& m) : storage (m) {}

        ConvolverBlock storage;
        const Layout* layout = nullptr;
        bool zeroLatency = false;
        bool silent = true;
        bool overlapValid = true; // false until the period end after new partitions
        bool inWork = false;      // spread: takes part in the period's work under way
        float* partitions = nullptr;
        hvvl::ComplexMacTerm* terms = nullptr;
        float* olderSum = nullptr; // zero-latency only: partitions 1.. times their ring entries
        float* accumulator = nullptr;
        float* blockResult = nullptr; // unscaled inverse of accumulator; scratch while transforming
        float* overlap = nullptr;

        float* partRe (int i) const noexcept { return partitions + (std::size_t) i * 2 * (std::size_t) layout->stride; }
        float* partIm (int i) const noexcept { return partRe (i) + layout->stride; }

        void clear();
        bool allocate (const Layout& l, bool zeroLatencyMode); // false when memory ran out
        void transformImpulse (const FloatSpan& impulse, int first, int end);
        void makeSilent();
        void precomputeOlderSum();
        void setTerms (int from, int to);
        void computeBlock();
        void multiplyAccumulate (int from, int to);
        // Every partition's product, bins [first, end) of the accumulator.
        void multiplyBins (int first, int end);
        void inverse();
        void finishPeriod();
        void clearHistory();
    };

    PartitionSet& current() noexcept { return sets[currentIndex]; }
    PartitionSet& spare() noexcept { return sets[1 - currentIndex]; }
    const PartitionSet& current() const noexcept { return sets[currentIndex]; }
    const PartitionSet& spare() const noexcept { return sets[1 - currentIndex]; }

    enum class LayoutResult
    {
        none,  // request of 0: no layout
        empty, // a partition size but no impulse samples
        ready, // partitions sized and history cleared
        failed // no memory or no transform of that size
    };
    LayoutResult setLayout (int partitionRequest, int length, int offset, bool reserveSpare);
    void loadInto (PartitionSet& set, const FloatSpan& impulse);
    void run (const FloatSpan& input, float* output, unsigned count, bool adding);
    void runBlock (int start, int n, float* out);
    void mixOutput (int start, int n, float* out);
    // A plain (not spread) convolver's period end in a shared output: a
    // member transforms its period and hands its products to the leader,
    // which takes them with its own into one inverse transform and output.
    void runSharedPeriod();
    void endPeriod();
    void swapSets() noexcept
    {
        currentIndex = 1 - currentIndex;
        ++hostEpoch;
    }

    // Spread work: forward transform of the last period, the products partition by
    // partition, the inverse; done in proportion to the current period's progress.
    void startWork();
    void advanceWork (double fraction);
    // A member of a shared output whose last period's work went to its leader.
    bool outputGivenAway() const noexcept { return workLeader != nullptr && workLeader != this; }
    // Leader: adds a member's products for the period under way to its sum.
    void addMemberProducts (FastConvFade& member, int first, int end);
    void transformPending();
    // The input transform of a whole period into ring entry `entry`, or its
    // copy from the donor; `end` is the period's end time (named or not).
    void transformPeriod (const float* input, int entry, bool named, int64_t end, float tag, bool fromHistory);
    // The period's input zero-padded in the wrapper's scratch, and whether it is silence.
    float* readPeriod (const float* input, int64_t end, float tag, bool fromHistory, int16_t& zeros);

    // Spread work: a transform large against the block's share of the work
    // runs in steps, in its wrapper's step memory (two transforms of a size
    // at a time; a third runs whole), the same bits as whole. The forward of a period (its own or
    // a member's) and each set's inverse, whole or the next step: -1 when put
    // off, 0 after a step, 1 when done; `units` grows by the work done.
    int periodTransformStep (FastConvFade& owner, bool lastCall, double& units);
    int inverseStep (PartitionSet& set, bool lastCall, double& units);
    bool stepsWorthIt (const Layout& l, bool lastCall) const noexcept;
    int nextStep (double transform, bool lastCall, double& units) noexcept;
    void dropSteps() noexcept;
    // Its own steps and another's that write into its ring: its layout or history goes.
    void dropStepsOnIt() noexcept;
    struct TransformSteps
    {
        hvfft::RealFftSteps fft;
        FftWrapperImpl* wrapper = nullptr; // holds the step memory; null: none under way
        FastConvFade* owner = nullptr;     // forward: whose period
        int entry = 0;                     // forward: its ring entry
        Layout::SpectrumTag tag {};        // forward: the entry's tag once done
    };
    TransformSteps steps;
    FastConvFade* steppedBy = nullptr; // the convolver transforming this one's period in steps
    int workSetsInverted = 0;
    int64_t steppedCount = 0;
    // The period under way reads from the history: its first `start` samples go into the input block.
    void keepPeriodInBlock (int start) noexcept;
    const float* donorSpectrum (int64_t end, float tag, int16_t& zeros) const noexcept;
    // The ring entry holding a named period (not for another), here or in another member of its shared output.
    const FastConvFade* holderOf (int64_t end, float tag, int& entry) const noexcept;
    // A product term for its ring entry, read where the period is held.
    hvvl::ComplexMacTerm heldTerm (int entry, const float* partRe, const float* partIm) const noexcept;
    // Copies into its ring the spectra other members held for it, but for
    // entry `pending` (about to be written), before it reads its ring itself;
    // at most `limit` of them (the rest wait for the next call).
    void keepServedSpectra (int pending, int limit = std::numeric_limits<int>::max()) noexcept;
    void forgetTags() noexcept;
    // Marks every ring entry as holding zeros (after the ring was cleared).
    void markRingSilent() noexcept;

    bool transformHistory (int samplesAgo, int ringEntry, InputReader read, void* context);
    void clearState (double rate, bool keepRing);
    // The results prime builds: the last period's in zero-latency mode, the two last
    // delayed, the three last spread.
    int primeResults() const noexcept { return zeroLatency ? 1 : (spread ? 3 : 2); }
    // The ring entry of a period in prime's placement, by its number on the grid.
    int ringEntryOf (int64_t period) const noexcept;

    bool zeroLatency;
    FftWrapperMap* sharedWrappers;
    std::unique_ptr<FftWrapper> ownedWrapper;
    Layout layout;
    ConvolverBlock layoutStorage;
    int startOffset = 0;
    int periodPosition = 0;
    // A member's delayed output, which the leader plays: none of its own to
    // play, and delayedOutput is not read until a period's result is written
    // there again (zeroing it cost a partition's samples per channel and
    // member in the block where a shared output forms).
    bool delayedGiven = false;
    PartitionSet sets[2];
    int currentIndex = 0; // swapping the sets is flipping this index
    bool fading = false;
    int fadePosition = 0;
    double sampleRate = 48000.0;
    const float fadeTimeMs = 20.0f;
    int fadeLength = 1024;
    float fadeStep = 1.0f / 1024.0f;

    bool spreadRequested = false;
    bool spread = false;
    // Progress of the spread work: the forward transform, the partitions multiplied
    // so far, the inverse; in cost units of a one-bin complex product.
    bool workTransformed = true;
    int workPartitions = 0;
    int workBin = 0; // bins of the product pass under way that are done
    bool workInverted = true;
    double workUnitsDone = 0.0;
    double workUnitsTotal = 0.0;
    double workSkew = 0.0;
    SpreadWorkLoad* workLoad = nullptr;
    // Whether a large step of `units` waits for a lighter block.
    bool putOff (double units, bool lastCall) const noexcept
    {
        return workLoad != nullptr && ! lastCall && workLoad->settledMean() && units > 0.5 * workLoad->mean
               && workLoad->spent > workLoad->mean;
    }

    // Input sharing: what the caller named for the current call, and whether the
    // current period's input is all named (contiguous in time, one tag).
    int64_t inputTime = 0;
    float inputTag = 0.0f;
    bool inputNamed = false;
    const FastConvFade* inputDonor = nullptr;
    bool periodNamed = false;
    float periodTag = 0.0f;
    int64_t periodEnd = 0; // stream time one past the current period's input
    int64_t nextInputTime = 0;
    bool pendingNamed = false; // spread: the last period's, with its end time
    int64_t pendingEnd = 0;
    float pendingTag = 0.0f;
    int64_t sharedCount = 0;
    int64_t servedCount = 0;
    mutable int64_t unheldCount = 0;
    bool ringServed = false; // some ring entry is held by another member
    bool ringCover = true;
    bool servedPeriod = false; // the transform under way may leave its spectrum where it is held
    // Input read from the history: whether this call's may be, whether the
    // period under way and the one waiting for its transform are, and whether
    // the input blocks hold stale samples meanwhile.
    HistoryReader historyReader = nullptr;
    const void* historyContext = nullptr;
    bool inputInHistory = false;
    bool periodHistory = false;
    bool pendingHistory = false;
    bool blocksStale = false;
    int64_t historyCount = 0;

    // Shared output: what the engine asks for, and what holds for the
    // period's work under way (latched at its start).
    FastConvFade* requestedLeader = nullptr;
    FastConvFade* workLeader = nullptr;
    FastConvFade* const* groupMembers = nullptr;
    int groupSize = 0;
    bool joinPending = false;                // joined at the last period end: the leader takes its overlap
    bool periodGiven = false;                // plain member: its ended period's products wait for its leader
    int workMember = 0;                      // leader: members whose products are in
    const FastConvFade* workDonor = nullptr; // leader: the member transformed last
    int64_t sharedOutputCount = 0;

    // Leader of a shared output: its members' partitions by place on the
    // grid. Place j (from the group's first) is covered by the cover entries
    // [lagFirst[j], lagFirst[j + 1]); where two or more cover it, summed
    // spectrum lagMerged[j] (or -1) stands in for them.
    struct LagCover
    {
        int32_t member;    // index in groupMembers
        int32_t partition; // the member's partition at this place
    };
    void* lagMemory = nullptr;
    std::size_t lagMemoryBytes = 0;
    float* lagHosted = nullptr;
    std::size_t lagHostedFloats = 0;
    bool lagPlanned = false;
    bool lagWork = false; // the period's work under way takes one product per place
    int lagCount = 0;
    int lagDone = 0;    // places whose products are in
    int builtAhead = 0; // places before it have their summed spectra (or need none)
    bool lagSumStarted = false;
    int mergedCount = 0;
    int32_t* lagFirst = nullptr;
    int32_t* lagMerged = nullptr;
    int32_t* plannedCounts = nullptr; // each member's partition count when planned
    uint8_t* mergedBuilt = nullptr;
    uint8_t* coverServed = nullptr; // per member: other members' rings hold its places
    float* coverTags = nullptr;     // per member: the cross-feed the cover was planned for
    bool coverValid = false;
    LagCover* covers = nullptr;
    float** mergedSpectra = nullptr; // in the members' working memory
    uint64_t builtEpochs = 0;        // the members' epochs summed when the spectra were built
    hvvl::ComplexMacTerm* lagTerms = nullptr;
    int64_t outputLag = -1;
    // Counts every change of this convolver's partitions and every use of its
    // working memory for itself: a leader's spectra kept there hold while it
    // stays the same.
    uint64_t hostEpoch = 0;
    // Summed spectra its working memory can keep for a leader while its output is given away.
    int hostCapacity() const noexcept;
    int64_t mergedProductCount = 0;
    int64_t unplannedCount = 0;
    bool lagSummable = false; // the plan found members' partitions meeting at a place
    void dropLagPlan() noexcept;
    // The members' places on the grid: from `lo`, `span` long, at most `places` of them covered.
    bool lagSpan (int64_t& lo, int64_t& span, int& places, int& coverCount) const noexcept;
    bool lagPlanHolds() const noexcept;
    // The plan holds and its summed spectra are where it keeps them (it is made again where they moved).
    bool lagPlanReady() noexcept;
    // Which members' rings hold the group's places for the others, for
    // the members' inputs of the period under way (leader, at its start).
    void updateRingCover() noexcept;
    void planRingCover() noexcept;
    // Adds the products of places [first, end) to bins [firstBin, endBin) of the accumulator.
    void multiplyLags (int first, int end, int firstBin, int endBin);
    // The terms of places [first, end) at bin 0, in lagTerms; returns their count.
    int makeLagTerms (int first, int end);
    int lagTermCount = 0;
    int lagTermsAt = 0; // the bin lagTerms point at
    const float* mergedSpectrum (int place);
    void buildNextMerged();

    // Input spectra transformed ahead of prime: grid periods [aheadFirst, aheadEnd),
    // the newest of them that held sound (below aheadFirst when none did).
    bool aheadValid = false;
    int64_t aheadFirst = 0;
    int64_t aheadEnd = 0;
    int64_t aheadHeard = 0;

    // Results built by primeStep for the grid period stepNow: those stepNext
    // periods back and more recent are still to build (0: all built). Each
    // result r keeps the newest period heard among those it was built from.
    bool stepValid = false;
    int64_t stepNow = 0;
    int stepNext = 0;
    int64_t stepNewestHeard = 0;
    int64_t resultHeard[4] = {};
    void buildResult (int r, int64_t now, int at, InputReader read, void* context);
    void computeResult (int r, int ringEntry, bool heard);
    bool shiftSteppedResults (int64_t now);
};

} // namespace hvk
