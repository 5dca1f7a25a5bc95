#include "reverb/engine/ReverbEngine.h"

#include "reverb/engine/PageMemory.h"
#include "reverb/engine/ReverbImpulseModel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace hvk
{

namespace
{
int nextPowerOfTwo (int64_t n)
{
    int64_t p = 1;
    while (p < n)
        p <<= 1;
    return (int) p;
}

// A history ring of at least n samples, in steps of an eighth of the power
// of two above it: within a quarter of what the response needs (a power of
// two held up to twice as much), with at most four sizes a doubling, so that
// a response growing a little at a time seldom takes a new ring.
int ringSizeFor (int64_t n)
{
    const int64_t p = nextPowerOfTwo (n);
    if (p < 64)
        return (int) p;
    const int64_t step = p / 8;
    return (int) ((n + step - 1) / step * step);
}

int powerOfTwoAtMost (int64_t n)
{
    int64_t p = 1;
    while (p * 2 <= n)
        p <<= 1;
    return (int) p;
}

constexpr int minPartition = 32;
// The least partition latePartitionLimit gives.
constexpr int leastLatePartition = 2048;

// Digests of what a plan follows from (FNV-1a over 64-bit values).
inline void mixKey (uint64_t& h, int64_t v) noexcept
{
    h = (h ^ (uint64_t) v) * 1099511628211ull;
}

// Whether segment i is there, and its layout.
inline void mixSegmentKey (uint64_t& h, const ReverbImpulseModel& model, int i) noexcept
{
    const auto* segment = i < (int) model.segments.size() ? model.segments[(size_t) i].get() : nullptr;
    mixKey (h, segment != nullptr ? 1 : 0);
    if (segment == nullptr)
        return;
    const auto& l = segment->layout;
    mixKey (h, l.start);
    mixKey (h, l.fadeInEnd);
    mixKey (h, l.middle);
    mixKey (h, l.fadeOutStart);
    mixKey (h, l.end);
    mixKey (h, l.partitionSize);
    mixKey (h, l.phase);
}

// `start` with the count of segments and each one's layout mixed in.
inline uint64_t layoutsKey (uint64_t start, const ReverbImpulseModel& model, int count) noexcept
{
    mixKey (start, count);
    for (int i = 0; i < count; ++i)
        mixSegmentKey (start, model, i);
    return start;
}

// The least free end of a pool region worth giving back.
constexpr std::size_t idleTailBytes = 256 << 10;
// What priming a part that spreads its work takes, in partitions' worth of
// transforms: three results of a transform and an inverse each. It is built
// in steps (each older period's spectrum not yet transformed ahead, then one
// result a step), for parts whose partition spans at least this many blocks.
constexpr int64_t primingSteps = 6;
constexpr int stepPrimingFrom = 32;
constexpr float slotFadeMs = 20.0f;
// Peaks below this make an impulse part silent, as in the convolver.
constexpr float silenceThreshold = 1e-5f;

bool isSilent (const FloatSpan& s)
{
    if (s.data == nullptr || s.count <= 0)
        return true;
    for (int i = 0; i < s.count; ++i)
        if (std::abs (s.data[i]) >= silenceThreshold)
            return false;
    return true;
}

// Slot effect inputs: the envelopes whose knot count decides each placement.
constexpr int widthEnvelopes[] = { 19, 20, 21, 22 };
constexpr int phaseDistEnvelopes[] = { 12, 13, 14 };
constexpr int saturationEnvelopes[] = { 15, 13, 14 };
constexpr int chorusEnvelopes[] = { 16, 17, 13, 14 };

template <size_t N>
bool allConstant (const ReverbImpulseModel& model, const int (&indices)[N])
{
    for (int i : indices)
        if (model.envelopes[i].knotCount != 1)
            return false;
    return true;
}

// What a convolver part costs per sample, in products: a product per
// partition, and half a transform's weight for each of its transforms per
// period (forward and inverse: two). Plans compare their choices by it.
double partCost (int partition, int64_t samples, double transforms = 2.0)
{
    if (samples <= 0)
        return 0.0;
    const int P = nextPowerOfTwo (std::max (partition, 8));
    return (double) ((samples + P - 1) / P) + 0.25 * transforms * std::log2 (2.0 * P);
}

} // namespace

// What a convolver being primed reads: one channel of the input history,
// `lookback` samples behind the newest, with the slot's cross-feed.
struct ReverbEngine::HistorySource
{
    const SampleRing* rings[2];
    int channel;
    int channels;
    int64_t lookback;
    int64_t available; // samples written since the history was cleared, at most its size
    float crossfeed;

    // n samples of a ring from idx on (no wrap), the other channel's cross-fed in where given.
    static void readRun (const SampleRing& own, const SampleRing* other, float a, int idx, float* d, int n) noexcept
    {
        const float* x = own.data.get() + idx;
        if (other == nullptr)
            std::memcpy (d, x, sizeof (float) * (size_t) n);
        else
        {
            const float* y = other->data.get() + idx;
            for (int i = 0; i < n; ++i)
                d[i] = crossfed (x[i], y[i], a);
        }
    }

    static bool read (void* context, int samplesAgo, float* destination, int count)
    {
        const auto& s = *static_cast<const HistorySource*> (context);
        // Sample k lies `back - k` samples before the next one to be written.
        const int64_t back = s.lookback + samplesAgo;
        if (back - count + 1 > s.available || back < 1)
            return false;
        const SampleRing& own = *s.rings[s.channel];
        const SampleRing* other = s.channels == 2 && s.crossfeed != 0.0f ? s.rings[1 - s.channel] : nullptr;
        const float a = s.crossfeed * 0.5f;
        // What lies beyond the samples written, or not yet written, reads as
        // zeros; between them the ring is read in runs (it wraps at most once),
        // so a long period of history costs copies, not a lookup per sample.
        const int from = (int) std::clamp<int64_t> (back - s.available, 0, count);
        const int to = (int) std::clamp<int64_t> (back, from, count);
        std::fill (destination, destination + from, 0.0f);
        std::fill (destination + to, destination + count, 0.0f);
        for (int k = from; k < to;)
        {
            const int idx = own.wrap ((int64_t) own.writePos - (back - k));
            const int n = std::min (to - k, own.size - idx);
            readRun (own, other, a, idx, destination + k, n);
            k += n;
        }
        return std::any_of (destination + from, destination + to, [] (float v)
                            {
                                return v != 0.0f;
                            });
    }
};

void ReverbEngine::readStream (const void* context, int64_t time, float tag, float* destination, int count)
{
    const auto& tap = *static_cast<const StreamTap*> (context);
    const ReverbEngine& e = *tap.engine;
    const SampleRing& own = e.inputHistory[tap.channel];
    // Stream sample s lies at indexOf (s); the caller asks only for what the
    // ring still holds. What came before the stream's start reads as silence,
    // as readHistory gives it.
    const SampleRing* other = e.numChannels == 2 && tag != 0.0f ? &e.inputHistory[1 - tap.channel] : nullptr;
    const float a = tag * 0.5f;
    for (int k = 0; k < count;)
    {
        const int64_t s = time + k;
        if (s < 0)
        {
            const int n = (int) std::min<int64_t> (count - k, -s);
            std::memset (destination + k, 0, sizeof (float) * (size_t) n);
            k += n;
            continue;
        }
        // One run up to the ring's end.
        const int idx = own.indexOf (s);
        const int n = std::min (count - k, own.size - idx);
        HistorySource::readRun (own, other, a, idx, destination + k, n);
        k += n;
    }
}

ReverbEngine::ReverbEngine()
{
    for (int c = 0; c < 2; ++c)
        streamTaps[c] = { this, c };
    fftWrappers.max_load_factor (1.0f);
    slots.reserve ((size_t) maxSlots); // slots added later never move the list
    // Every size has its entry from the start, so that the audio thread never
    // inserts one; each stays empty until a response needs it: the plans of
    // all sizes took 0.7 MB an engine, where a response uses a few of them
    // (and an editor's engine none).
    for (int n = 64; n <= 65536; n *= 2)
        fftWrappers[n] = nullptr;
    for (auto& b : headInput)
        b = AlignedBuffer (128);
    for (auto& b : tailInput)
        b = AlignedBuffer (128);
}

ReverbEngine::~ReverbEngine()
{
    worker.reset(); // nothing serves the memory from here on
    for (auto& w : wrappersOffered)
        delete w.exchange (nullptr);
    for (auto& w : wrappersRetired)
        delete w.exchange (nullptr);
    delete historyOffered.exchange (nullptr);
    for (auto& r : historyRetired)
        delete r.exchange (nullptr);
    delete historyIncoming;
    for (auto& o : slotsOffered)
        delete o.exchange (nullptr);
    for (auto& r : slotsRetired)
        delete r.exchange (nullptr);
    delete staleSlot;
    // Slots go last first, before the wrappers they borrow and the pool they draw on.
    while (! slots.empty())
        slots.pop_back();
}

int64_t ReverbEngine::historyReach() const
{
    int32_t size = inputHistory[0].size;
    if (numChannels > 1)
        size = std::min (size, inputHistory[1].size);
    return (int64_t) size - blockSize;
}

template <class Count>
int64_t ReverbEngine::sumOverConvolvers (Count count) const
{
    int64_t n = 0;
    for (const auto& slot : slots)
        for (const auto& seg : slot->convolution)
            for (const auto& conv : seg.convolvers)
                if (conv != nullptr)
                    n += count (*conv);
    return n;
}

int64_t ReverbEngine::sharedTransforms() const
{
    return sumOverConvolvers ([] (const FastConvFade& c)
                              {
                                  return c.sharedTransforms();
                              });
}

int64_t ReverbEngine::servedTransforms() const
{
    return sumOverConvolvers ([] (const FastConvFade& c)
                              {
                                  return c.servedTransforms();
                              });
}

int64_t ReverbEngine::unheldSpectra() const
{
    return sumOverConvolvers ([] (const FastConvFade& c)
                              {
                                  return c.unheldSpectra();
                              });
}

int64_t ReverbEngine::historyPeriods() const
{
    return sumOverConvolvers ([] (const FastConvFade& c)
                              {
                                  return c.historyPeriods();
                              });
}

int64_t ReverbEngine::steppedTransforms() const
{
    return sumOverConvolvers ([] (const FastConvFade& c)
                              {
                                  return c.steppedTransforms();
                              });
}

int64_t ReverbEngine::sharedOutputPeriods() const
{
    return sumOverConvolvers ([] (const FastConvFade& c)
                              {
                                  return c.sharedOutputPeriods();
                              });
}

int64_t ReverbEngine::mergedProducts() const
{
    return sumOverConvolvers ([] (const FastConvFade& c)
                              {
                                  return c.mergedProducts();
                              });
}

int64_t ReverbEngine::unplannedSharedPeriods() const
{
    return sumOverConvolvers ([] (const FastConvFade& c)
                              {
                                  return c.unplannedPeriods();
                              });
}

int ReverbEngine::laterSegmentTails() const noexcept
{
    int n = 0;
    for (std::size_t i = 1; i < slots.size(); ++i)
        if (slots[i]->playing().audible && slots[i]->playing().hasTail)
            ++n;
    return n;
}

bool ReverbEngine::responseSettled (int active) const noexcept
{
    // Every segment of the response in its slot, nothing fading, nothing
    // left over from a longer response.
    if (pending.index >= 0)
        return false;
    for (int i = 0; i < active; ++i)
    {
        const ReverbEngineSlot& slot = *slots[(size_t) i];
        if (slot.fading || (i < responseCount ? ! slotLoaded[(size_t) i] : slot.playing().audible))
            return false;
    }
    return true;
}

void ReverbEngine::clearOutputSharing() noexcept
{
    for (auto& group : outputGroups)
    {
        for (int m = 0; m < group.count; ++m)
            group.members[m]->setSharedOutput (nullptr, nullptr, 0);
        group.count = 0;
    }
    for (auto& slot : slots)
        for (auto& seg : slot->convolution)
            seg.outputSharedUntil = std::numeric_limits<int64_t>::min();
    sizesActive = sizesParting = 0;
    ++slotsInUseGeneration;
}

int ReverbEngine::headPartition (const SegmentConvolution& seg) const noexcept
{
    int P = 0;
    for (int c = 0; c < numChannels; ++c)
        if (seg.head (c) != nullptr)
            P = std::max (P, seg.head (c)->getPartitionSize());
    return P;
}

bool ReverbEngine::slotNearsItsChange (int index, int partitionSize, int64_t margin) const noexcept
{
    // A slot sharing its output must have it back before its new segment
    // can finish loading: when the loads come within a segment of it, or
    // when what is left before its render deadline is no more than the
    // shared output takes to come apart (and `margin`). A slot holding the
    // response's own segment changes only with the next response; one the
    // response leaves unused, at once (so that it fades out as it did when
    // every shared output came apart with the change).
    const ReverbEngineSlot& slot = *slots[(size_t) index];
    if (index >= responseCount || slot.fading || pending.index == index || pending.index == index - 1)
        return true;
    if (slotLoaded[(size_t) index])
        return false;
    if (slotLoaded[(size_t) index - 1])
        return true;
    const int64_t renderBy = renderDeadlineOf (index);
    const int64_t partTime = 3 * (int64_t) partitionSize + 3 * (int64_t) blockSize;
    return renderBy != std::numeric_limits<int64_t>::max() && engineClock - responseBeganAt + partTime + margin >= renderBy;
}

uint32_t ReverbEngine::sizesDueToPart (int active) const noexcept
{
    uint32_t due = 0;
    for (int i = 1; i < std::min (active, (int) slots.size()); ++i)
    {
        const ReverbEngineSlot& slot = *slots[(size_t) i];
        if (! sharingOutput (slot))
            continue;
        const int P = headPartition (slot.playing());
        if (slotNearsItsChange (i, P, 0))
            due |= 1u << (std::countr_zero ((unsigned) std::max (P, 1)) & 31);
    }
    return due;
}

void ReverbEngine::partSize (int sizeLog2) noexcept
{
    // Each head plays its own output again from its next period end on; the
    // leaders' outputs hold the others' last results for two more periods.
    const int P = 1 << sizeLog2;
    for (int c = 0; c < 2; ++c)
    {
        auto& group = outputGroups[(size_t) (c * 32 + sizeLog2)];
        for (int m = 0; m < group.count; ++m)
            group.members[m]->setSharedOutput (nullptr, group.members, group.count);
    }
    int64_t busyUntil = engineClock;
    for (auto& slot : slots)
        for (auto& seg : slot->convolution)
            if (seg.outputSharedUntil > engineClock && headPartition (seg) == P)
            {
                seg.outputSharedUntil = engineClock + 3 * (int64_t) P + blockSize;
                busyUntil = std::max (busyUntil, seg.outputSharedUntil);
            }
    sizeBusyUntil[(size_t) sizeLog2] = busyUntil;
    sizesActive &= ~(1u << sizeLog2);
    sizesParting |= 1u << sizeLog2;
}

void ReverbEngine::updateOutputSharing (bool allowed, int active) noexcept
{
    // Shared outputs come apart, one partition size at a time: all of them
    // where effects are to run per slot; while a new response comes in,
    // those whose slots it is about to reach (the later, longer heads go on
    // sharing meanwhile).
    if (sizesActive != 0 && (! allowed || ! responseSettled (active)))
    {
        const uint32_t due = sizesActive & (allowed ? sizesDueToPart (active) : ~0u);
        for (int k = 0; k < 32; ++k)
            if ((due & (1u << k)) != 0)
                partSize (k);
    }
    for (int k = 0; sizesParting != 0 && k < 32; ++k)
        if ((sizesParting & (1u << k)) != 0 && engineClock >= sizeBusyUntil[(size_t) k])
        {
            for (int c = 0; c < 2; ++c)
            {
                auto& group = outputGroups[(size_t) (c * 32 + k)];
                for (int m = 0; m < group.count; ++m)
                    group.members[m]->setSharedOutput (nullptr, nullptr, 0);
                group.count = 0;
            }
            sizesParting &= ~(1u << k);
            ++slotsInUseGeneration;
        }
    if (! allowed || scannedGeneration == slotsInUseGeneration)
        return;
    scannedGeneration = slotsInUseGeneration; // until slots change, the same heads would be found

    // Heads that spread their work, with a lookback long enough for a shared
    // output to come apart before a new response is due there, of partition
    // sizes that share nothing now. While a response comes in, only slots
    // its loads will not need apart for a while (or already loaded) join.
    if (sharingIdle())
        lagIndexUsed = 0;
    const uint32_t sizesFree = ~(sizesActive | sizesParting);
    for (int k = 0; k < 32; ++k)
        if ((sizesFree & (1u << k)) != 0)
            for (int c = 0; c < 2; ++c)
                outputGroups[(size_t) (c * 32 + k)].count = 0;
    std::array<int8_t, maxSlots> joined; // per slot, the size its heads would share at (log2), or -1
    joined.fill (-1);
    for (int i = 1; i < active; ++i)
    {
        ReverbEngineSlot& slot = *slots[(size_t) i];
        SegmentConvolution& seg = slot.playing();
        if (! seg.audible || slot.fading || seg.hasTail || seg.outputSharedUntil > engineClock)
            continue;
        for (int c = 0; c < numChannels; ++c)
        {
            FastConvFade* conv = seg.head (c);
            if (conv == nullptr || conv->isSilent() || conv->isFading() || conv->getPartitionCount() == 0
                || conv->sharesOutput())
                continue;
            const bool spreads = conv->spreadsWork();
            const int P = conv->getPartitionSize();
            const int k = std::countr_zero ((unsigned) P) & 31;
            if (! mayShareOutput (i, spreads, P, seg.headLookback) || (sizesFree & (1u << k)) == 0
                || slotNearsItsChange (i, P, 8 * (int64_t) P))
                continue;
            auto& group = outputGroups[(size_t) (c * 32 + k)];
            // One grid: the same place in the period as the first.
            if (group.count > 0 && group.members[0]->getPeriodPosition() != conv->getPeriodPosition())
                continue;
            // Plain heads read their input a partition before their start,
            // off the partition's grid: places count from below it.
            conv->setOutputLag (seg.headLookback % P == 0 || ! spreads ? seg.headLookback / P : -1);
            group.members[group.count++] = conv;
            joined[(size_t) i] = (int8_t) k;
        }
    }
    uint32_t formed = 0;
    for (int g = 0; g < (int) outputGroups.size(); ++g)
    {
        auto& group = outputGroups[(size_t) g];
        if ((sizesFree & (1u << (g % 32))) == 0)
            continue;
        if (group.count < 2)
        {
            group.count = 0;
            continue;
        }
        formed |= 1u << (g % 32);
        // The last runs last in every chunk: it leads.
        FastConvFade* leader = group.members[group.count - 1];
        for (int m = 0; m < group.count; ++m)
            group.members[m]->setSharedOutput (leader, group.members, group.count);
        // The plan's indices, from the engine's own memory for them.
        const std::size_t bytes = (leader->lagPlanBytes() + 63) / 64 * 64;
        if (bytes > 0 && lagIndexUsed + bytes <= lagIndexCapacity)
        {
            void* plan = lagIndexMemory.get() + lagIndexUsed;
            lagIndexUsed += bytes;
            // The summed spectra its members have no room for, as far as the rest reaches.
            char* from = lagIndexMemory.get() + lagIndexUsed;
            const std::size_t pad = (128 - (std::size_t) ((uintptr_t) from % 128)) % 128;
            const std::size_t room = lagIndexCapacity - lagIndexUsed > pad ? lagIndexCapacity - lagIndexUsed - pad : 0;
            const std::size_t hosted = std::min (leader->lagHostFloats() * sizeof (float), room);
            leader->planMergedLags (plan, bytes, hosted > 0 ? reinterpret_cast<float*> (from + pad) : nullptr,
                                    hosted / sizeof (float));
            lagIndexUsed += hosted > 0 ? pad + hosted : 0;
        }
    }
    if (formed == 0)
        return;
    sizesActive |= formed;
    // Only the heads that joined now: others of a size still coming apart
    // keep the time their part of a shared output plays out.
    for (int i = 1; i < active; ++i)
        if (joined[(size_t) i] >= 0 && (formed & (1u << joined[(size_t) i])) != 0)
            slots[(size_t) i]->playing().outputSharedUntil = std::numeric_limits<int64_t>::max();
}

void ReverbEngine::prepare (int newBlockSize, int channels, double rate)
{
    cancelPendingLoad();
    const int newChannels = std::clamp (channels, 0, 2);
    if (rate != sampleRate || std::max (newBlockSize, 1) != blockSize || newChannels != numChannels
        || slotGeneration.load() == 0)
    {
        // Slots the worker makes from now on are made for this prepare; those
        // made for an earlier one go back.
        slotRate.store (rate);
        slotBlock.store (std::max (newBlockSize, 1));
        slotChannels.store (newChannels);
        slotGeneration.store (slotGeneration.load() + 1);
    }
    sampleRate = rate;
    transformsReserved = 0;
    blockSize = std::max (newBlockSize, 1);
    numChannels = newChannels;
    // The spread work's mean starts again with the stream.
    spreadLoad = {};

    if (preparedChannels != 0 && numChannels != preparedChannels)
    {
        // Segments loaded for another channel count must not play on: every
        // convolver is emptied until the owner's new render reloads them.
        renderRestartNeeded = true;
        for (auto& slot : slots)
        {
            slot->finishFade();
            slot->playing().release();
        }
    }
    preparedChannels = numChannels;
    // Until the mean settles, the convolvers in place give a first estimate
    // of it, so that the first tail's large transforms go in steps as later
    // ones do. Counted convolver by convolver it comes out at 1.4 to 2.3
    // times the settled mean (shared outputs take one inverse, and summed
    // spectra one product, for several): 0.6 of it is close from short
    // responses and blocks to long ones.
    double spreadPerSample = 0.0;
    for (int i = 0; i < std::min ((int) numSlots, (int) slots.size()); ++i)
        for (const auto& conv : slots[(size_t) i]->playing().convolvers)
            if (conv != nullptr)
                spreadPerSample += conv->spreadWorkPerSample();
    spreadLoad.estimate = 0.6 * spreadPerSample * blockSize;
    for (int i = 0; i < std::min ((int) numSlots, (int) slots.size()); ++i)
        for (const auto& conv : slots[(size_t) i]->playing().convolvers)
            if (conv != nullptr)
                conv->touchStepWorkFor (spreadLoad);

    if (numChannels > 0)
    {
        // The history follows the response (reserveMemory grows it to the
        // response's reach); here it only has to hold a block. It never
        // shrinks here: a prepare on the audio thread (at full bypass) must
        // not allocate or free.
        const int needed = nextPowerOfTwo (2 * (int64_t) blockSize);
        if (historyIncoming != nullptr && historyIncoming->channels >= numChannels && historyIncoming->size >= needed)
        {
            streamPosition = 0; // the history starts again: nothing to copy
            moveHistory (*historyIncoming, -1);
        }
        for (int c = 0; c < numChannels; ++c)
        {
            headInput[c].resize (blockSize);
            tailInput[c].resize (blockSize);
            effectDry[c].resize (blockSize);
            auto& ring = inputHistory[c];
            if (ring.size < needed)
            {
                if (auto block = makePageFloats ((size_t) needed))
                {
                    ring.data = std::move (block);
                    ring.size = needed;
                }
                // Otherwise the old ring stays; slots beyond its reach are silent.
            }
            ring.writePos = 0;
            ring.highWater = 0;
        }
    }
    // Before the slots are prepared: their effects work in it.
    effectScratch.prepare (blockSize);
    slotGroupsReady = true;
    for (int i = 0; i < 2 * ChorusProcessor::maxGroup; ++i)
        slotGroupsReady = (slotWet[i].size >= blockSize || slotWet[i].resize (blockSize))
                          && (chorusDelays[i].size >= blockSize || chorusDelays[i].resize (blockSize))
                          && (chorusLines[i].size >= blockSize || chorusLines[i].resize (blockSize)) && slotGroupsReady;
    for (auto& b : groupBands)
        slotGroupsReady = (b.size >= blockSize || b.resize (blockSize)) && slotGroupsReady;
    for (auto& b : groupOversampled)
        slotGroupsReady = (b.size >= 2 * blockSize || b.resize (2 * blockSize)) && slotGroupsReady;
    const int levelLanes = 2 * ChorusProcessor::maxGroup * blockSize;
    slotGroupsReady = (groupLevels.size >= levelLanes || groupLevels.resize (levelLanes)) && slotGroupsReady;
    streamPosition = 0;
    silentRun = 0;

    outputAllpass.reset (sampleRate);

    resetState = 0;
    stateSamplesLeft = -1;
    fadeOutLength = (int32_t) (sampleRate * 0.009 + 0.5);
    fadeInLength = (int32_t) (sampleRate * 0.001 + 0.5);
    // In single precision, like the convolvers' own fades: 960 samples at 48 kHz.
    const float fade = (float) sampleRate * (slotFadeMs * 0.001f);
    slotFadeLength = fade >= 1.0f ? (int) std::min (fade, 1.0e9f) : 1;
    slotFadeStep = 1.0f / (float) slotFadeLength;

    // An effect switched on or off, or moved between the slots and the sum,
    // fades over 20 ms; it first runs unheard for 12 ms, longer than its
    // delays reach, so that it fades in from a full state.
    for (auto& f : effectFade)
        f.setLength ((int) (sampleRate * 0.02));
    effectWarmupLength = (int32_t) (sampleRate * 0.012);
    settleEffectsAtOnce = true;

    for (int i = 0; i < (int) slots.size(); ++i)
        resetSlot (i);
    updateLiveCount();
}

void ReverbEngine::resetSlot (int index)
{
    if (index < 0 || index >= (int) slots.size())
        return;
    auto& slot = *slots[(size_t) index];
    // A slot's history is cleared only with every other's: shared outputs end at once.
    if (! sharingIdle())
        clearOutputSharing();
    prepareSlot (slot, sampleRate, blockSize, numChannels, &effectScratch);
    slot.generation = slotGeneration.load (std::memory_order_relaxed);
}

void ReverbEngine::prepareSlot (ReverbEngineSlot& slot, double rate, int block, int channels, EffectScratch* scratch)
{
    slot.finishFade();
    slot.playing().reset (rate, channels);
    for (int c = 0; c < channels; ++c)
        slot.phaseDistortion[c].prepare (block, rate, scratch);
    slot.saturation.prepare (block, rate, scratch);
    slot.chorus.prepare (block, std::max (channels, 1), rate, scratch);
    if (! (slot.width.sampleRate == rate))
        slot.width.setSampleRate (rate);
    slot.width.reset();
}

int ReverbEngine::slotsFor (const ReverbImpulseModel& model) const noexcept
{
    return std::clamp (std::min (model.segmentCount, (int) model.segments.size()), 0, (int) maxSlots);
}

bool ReverbEngine::buildSlots (int count)
{
    count = std::min (count, (int) maxSlots);
    const int32_t generation = slotGeneration.load();
    while ((int) slots.size() < count)
    {
        const auto k = slots.size();
        std::unique_ptr<ReverbEngineSlot> slot (slotsOffered[k].exchange (nullptr));
        if (slot != nullptr && slot->generation != generation)
            slot.reset();
        if (slot == nullptr)
        {
            try
            {
                slot = std::make_unique<ReverbEngineSlot> (k == 0, fftWrappers, pool);
                prepareSlot (*slot, sampleRate, blockSize, numChannels, &effectScratch);
                slot->generation = generation;
            }
            catch (const std::bad_alloc&)
            {
                return false; // the slots built whole serve; the segments beyond them wait
            }
        }
        slot->settingsApplied = false;
        slots.push_back (std::move (slot));
        slotsBuilt.store ((int32_t) slots.size());
    }
    if (slotsWanted.load() <= (int) slots.size())
        slotsWanted.store (0);
    return true;
}

void ReverbEngine::adoptSlots() noexcept
{
    if (staleSlot != nullptr)
    {
        for (auto& r : slotsRetired)
        {
            ReverbEngineSlot* expected = nullptr;
            if (r.compare_exchange_strong (expected, staleSlot))
            {
                staleSlot = nullptr;
                ++retiredCount;
                break;
            }
        }
        if (staleSlot != nullptr)
            return;
    }
    const int32_t generation = slotGeneration.load (std::memory_order_relaxed);
    while ((int) slots.size() < maxSlots)
    {
        auto& offer = slotsOffered[slots.size()];
        if (offer.load (std::memory_order_relaxed) == nullptr)
            break;
        ReverbEngineSlot* slot = offer.exchange (nullptr);
        if (slot == nullptr)
            break; // only buildSlots takes these too, never while the audio runs
        if (slot->generation != generation)
        {
            staleSlot = slot; // goes back in a later block
            wokenSlots = 0;   // and the worker makes its place again: wake it
            break;
        }
        slot->settingsApplied = false;
        slots.push_back (std::unique_ptr<ReverbEngineSlot> (slot)); // within the capacity reserved
        slotsBuilt.store ((int32_t) slots.size());
    }
    if (slotsWanted.load (std::memory_order_relaxed) != 0 && slotsWanted.load() <= (int) slots.size())
        slotsWanted.store (0);
}

void ReverbEngine::updateLiveCount() noexcept
{
    ++slotsInUseGeneration;
    int count = 0;
    for (int i = 0; i < (int) slots.size(); ++i)
        if (slots[(size_t) i]->isLive())
            count = i + 1;
    numSlots = count;
}

ReverbEngine::SegmentPlan ReverbEngine::planFor (const ReverbImpulseModel& model, int index) const
{
    return PlanChain (*this, model).at (index);
}

ReverbEngine::SegmentPlan ReverbEngine::PlanChain::at (int index)
{
    // Every segment before: the chain of predecessors planFor follows, and
    // the plans of the heads a head may join, reach back further each.
    if (index < mixed)
    {
        key = engine.planSettingsKey();
        mixed = 0;
    }
    for (; mixed < index; ++mixed)
        mixSegmentKey (key, model, mixed);
    return engine.planKept (model, index, key);
}

ReverbEngine::SegmentPlan ReverbEngine::planKept (const ReverbImpulseModel& model, int index, uint64_t chain) const
{
    if (index < 0 || index >= (int) planMemos.size() || index >= (int) model.segments.size()
        || model.segments[(size_t) index] == nullptr)
        return makePlan (model, index);
    uint64_t h = chain;
    mixKey (h, index);
    PlanMemo& kept = planMemos[(size_t) index];
    const auto& own = model.segments[(size_t) index]->layout;
    if (! kept.valid || kept.inputs != h || ! (kept.own == own))
    {
        kept.plan = makePlan (model, index);
        kept.inputs = h;
        kept.own = own;
        kept.valid = true;
    }
    return kept.plan;
}

uint64_t ReverbEngine::planSettingsKey() const noexcept
{
    uint64_t h = 14695981039346656037ull;
    int64_t rateBits = 0;
    std::memcpy (&rateBits, &sampleRate, sizeof (rateBits));
    mixKey (h, rateBits);
    mixKey (h, blockSize);
    mixKey (h, numChannels);
    mixKey (h, outputSharing ? 1 : 0);
    mixKey (h, sharedPartitions ? 1 : 0);
    return h;
}

ReverbEngine::SegmentPlan ReverbEngine::makePlan (const ReverbImpulseModel& model, int index) const
{
    SegmentPlan plan = planFor (model, index, 0);
    if (index >= 2 && index < (int) model.segments.size() && model.segments[(size_t) index - 1] != nullptr)
        joinPlainOutput (plan, model, index);
    return plan;
}

void ReverbEngine::joinPlainOutput (SegmentPlan& plan, const ReverbImpulseModel& model, int index) const
{
    // A head that shares no output, after a plain head (no longer than the
    // block) that may share one, may take that head's partition on its grid:
    // it then joins its neighbour's output. Its periods' spectra come from
    // the neighbour's ring, the leader (the later head) takes both heads'
    // products in one sum, where their partitions meet the same periods
    // (the windows overlap by half) summed once, and makes one inverse
    // transform for both. Cost as for a split: a product per partition and
    // half a transform's weight per transform and period; the joined head
    // pays only for its products, less the places it shares with its
    // neighbour.
    if (! sharedPartitions || (plan.headSpread && mayShareOutput (index, true, plan.headPartition, plan.headLookback)))
        return;
    const auto& layout = model.segments[(size_t) index]->layout;
    const SegmentPlan before = planFor (model, index - 1);
    const int Q = before.headPartition;
    if (before.headSpread || before.tailLength > 0 || Q < minPartition || Q > blockSize || Q == plan.headPartition
        || ! mayShareOutput (index - 1, false, Q, before.headLookback))
        return;
    SegmentPlan joined;
    joined.headPartition = Q;
    joined.headLength = std::max (0, layout.end - layout.start);
    joined.headOffset = (Q - layout.start % Q) % Q;
    joined.headLookback = (int64_t) layout.start - Q;
    const int64_t back = joined.headLookback - before.headLookback;
    if (2 * joined.headLookback < layout.start || joined.headOffset != before.headOffset || back < 0 || back % Q != 0
        || ! mayShareOutput (index, false, Q, joined.headLookback))
        return;
    const int64_t partitions = (joined.headLength + Q - 1) / Q;
    const int64_t shared = std::clamp<int64_t> ((before.headLength + Q - 1) / Q - back / Q, 0, partitions);
    const bool forwardShared = back / Q < (before.headLength + Q - 1) / Q;
    const double cost = partCost (plan.headPartition, plan.headLength, plan.headSpread ? 2.0 : 1.0)
                        + partCost (plan.tailPartition, plan.tailLength);
    if ((double) (partitions - shared) + (forwardShared ? 0.0 : 0.25 * std::log2 (2.0 * Q)) >= cost)
        return;
    // No more memory than the plan it replaces, the summed spectra its
    // neighbour has no room for included.
    const int64_t hosted = std::max<int64_t> (0, shared - FastConvFade::hostedSpectra (Q));
    if (bytesFor (index, joined) + (std::size_t) (std::max (numChannels, 1) * hosted) * FastConvFade::spectrumBytes (Q)
        > bytesFor (index, plan))
        return;
    joined.loadLead = loadLeadFor (joined);
    plan = joined;
}

ReverbEngine::SegmentPlan ReverbEngine::planFor (const ReverbImpulseModel& model, int index, int depth) const
{
    const auto& layout = model.segments[(size_t) index]->layout;
    const auto* previous = index > 0 && index - 1 < (int) model.segments.size() && model.segments[(size_t) index - 1] != nullptr
                               ? &model.segments[(size_t) index - 1]->layout
                               : nullptr;
    SegmentPlan plan = planFor (index, layout, previous);
    // A head that spreads its work but shares no output transforms each
    // period of its input and inverts each period's sum on its own. Where its
    // predecessor spreads a smaller partition, it may take that one: its
    // periods then lie on the predecessor's grid, and their spectra come
    // from the predecessor's ring in place of a transform (segments of one
    // partition size read the same periods later). It pays where the
    // transform saved outweighs the further products: the cost is the
    // splitting's, a product per partition and half a transform's weight
    // for each transform per period. A smaller partition takes its input
    // later (its lookback grows), so the render's deadline only moves on.
    // The predecessor's plan may follow this rule too: the chain is
    // followed a few segments back, where the heads grow.
    if (! sharedPartitions || previous == nullptr || depth >= 4 || ! plan.headSpread
        || mayShareOutput (index, true, plan.headPartition, plan.headLookback))
        return plan;
    const SegmentPlan before = planFor (model, index - 1, depth + 1);
    const int Q = before.headPartition;
    if (! before.headSpread || Q >= plan.headPartition || Q <= blockSize || Q < minPartition)
        return plan;
    SegmentPlan smaller;
    smaller.headPartition = Q;
    smaller.headSpread = true;
    placeHead (smaller, index, layout);
    // The predecessor's ring holds this head's newest period.
    const int64_t back = smaller.headLookback - before.headLookback;
    if (back < 0 || back % Q != 0 || back / Q >= (before.headLength + Q - 1) / Q
        || mayShareOutput (index, true, Q, smaller.headLookback))
        return plan;
    auto cost = [] (const SegmentPlan& p, bool forwardShared)
    {
        return partCost (p.headPartition, p.headLength, forwardShared ? 1.0 : 2.0) + partCost (p.tailPartition, p.tailLength);
    };
    return cost (smaller, true) < cost (plan, false) ? smaller : plan;
}

ReverbEngine::SegmentPlan ReverbEngine::planFor (int index, const ImpulseSegmentLayout& layout,
                                                 const ImpulseSegmentLayout* previous) const
{
    SegmentPlan plan;
    const int length = std::max (0, layout.end - layout.start);
    if (index == 0)
    {
        // The head is at least 32 long, so that the tail's partition (at
        // least 32) never exceeds it and the two parts stay aligned.
        plan.headLength = std::min (std::max (nextPowerOfTwo (blockSize), minPartition), length);
        plan.headPartition = std::max ((int) blockSize, minPartition);
        plan.headLookback = 0;
        plan.tailLength = length - plan.headLength;
        if (plan.tailLength > 0)
        {
            plan.tailOffset = plan.headLength;
            plan.tailPartition = std::max (std::min (plan.tailLength, plan.headLength), minPartition);
            plan.tailLookback = plan.headLength - nextPowerOfTwo (plan.tailPartition);
        }
        plan.loadLead = loadLeadFor (plan);
        return plan;
    }
    // A later segment's convolver may take twice its partition of latency, and
    // so spread each period's work evenly over the next, when its start leaves
    // room. Partitions are kept to at most a quarter of the start: the
    // convolver then takes in new input no sooner than halfway to the start,
    // which leaves a render after a change that long to deliver the segment
    // (at half the start, the first block after a change had to render most of
    // the response), and no single transform of the spread work outweighs
    // many blocks.
    //
    // Within those bounds a segment takes one partition where it fits, up to
    // the limit below (8192 or 16 blocks at 48 kHz; twice that at 96 kHz, four
    // times at 192 kHz, where blocks are shorter in time and cost more): the number of products per period
    // then no longer grows with the segment's length, while no transform of the
    // spread work outweighs a few blocks. The partition is not bound by the
    // block size or the segment count: a short host block with a long response
    // would otherwise run thousands of small products per period.
    plan.headLength = length;
    int P = spreadPartitionFor (layout.start, length);
    // A partition no longer than the block needs no spreading: each block ends
    // at most one period (or several whole ones), and the work of a period
    // then belongs to its block anyway. Such a convolver takes one partition
    // of latency, so its partition may reach half its start, with the same
    // lead for the render.
    int plain = std::min ({ nextPowerOfTwo (std::max (length, minPartition)), powerOfTwoAtMost (blockSize),
                            latePartitionLimit (layout.start) });
    if (layout.start >= 2 * minPartition)
        plain = std::min (plain, powerOfTwoAtMost (layout.start / 2));
    // A partition small enough for the head to share its output (at least
    // four blocks, and a lookback that leaves a shared output room to come
    // apart) where one exists: shared, it needs no inverse transform of its
    // own and its products by place are summed with its neighbours'. With
    // longer blocks the partitions above would mostly be too large for that.
    // Where effects run per slot nothing is shared: the larger ones cost less.
    // Smaller partitions pay only where a neighbour takes the same (it does
    // once the segments stop growing): alone, a head shares nothing.
    if (sharedPartitions && index > 0)
    {
        const int shared = sharedPartitionFor (layout.start, P);
        auto headAt = [this] (int64_t start, int64_t span)
        {
            if (start <= 0 || span <= 0 || start + span > std::numeric_limits<int>::max())
                return 0;
            return sharedPartitionFor ((int) start, spreadPartitionFor ((int) start, (int) span));
        };
        // The previous segment ends where this one's fade-in ends, its second
        // half overlapping this one; the next is as long or twice as long.
        const int64_t previous = 2 * ((int64_t) layout.fadeInEnd - layout.start);
        if (shared < P
            && ((index >= 2 && headAt (layout.fadeInEnd - previous, previous) == shared)
                || headAt (layout.fadeOutStart, length) == shared || headAt (layout.fadeOutStart, 2 * (int64_t) length) == shared))
            P = shared;
    }
    // The short stretch at the end of the response where the last segment
    // fades out lies within that segment: it takes the same partition where
    // both can share their output, and so joins it (its one partition's
    // product a period, its input a copy of its neighbour's) in place of
    // transforms of its own, which cost as much as a whole segment's.
    bool joinsPrevious = false;
    if (sharedPartitions && previous != nullptr && index >= 2 && layout.end <= previous->end && layout.start > previous->start)
    {
        const SegmentPlan before = planFor (index - 1, *previous, nullptr);
        const int Q = before.headPartition;
        const int64_t lookback = (int64_t) layout.start - layout.start % Q - 2 * (int64_t) Q;
        // (Its input still taken in no sooner than halfway to its start.)
        joinsPrevious = before.headSpread && Q > P && 4 * (int64_t) Q <= layout.start && 2 * lookback >= layout.start
                        && mayShareOutput (index - 1, true, Q, before.headLookback) && mayShareOutput (index, true, Q, lookback);
        if (joinsPrevious)
            P = Q;
    }
    plan.headPartition = P;
    plan.headSpread = (int64_t) layout.start >= 2 * (int64_t) P;
    if (! joinsPrevious && plain >= P && plain >= minPartition && layout.start >= plain)
    {
        plan.headPartition = plain;
        plan.headSpread = false;
    }
    placeHead (plan, index, layout);
    return plan;
}

void ReverbEngine::placeHead (SegmentPlan& plan, int index, const ImpulseSegmentLayout& layout) const noexcept
{
    const int P = plan.headPartition;
    const int length = std::max (0, layout.end - layout.start);
    plan.headLength = length;
    // Every segment's periods of input end on one grid in stream time (a
    // multiple of the partition, after the lookback), so that segments of one
    // partition size transform each period of input once between them: the
    // next segment finds the spectrum in its neighbour's ring. Their period
    // ends still fall apart in time, by the segments' distance.
    //
    // A head that spreads its work starts its periods where the segment's
    // start falls back to a multiple of the partition, with zeros before the
    // segment's samples: every such head of one partition size then ends its
    // periods together with the others (per channel), and their outputs can
    // share one inverse transform.
    int64_t start = layout.start;
    if (plan.headSpread && outputSharing)
    {
        plan.headLead = (int) (start % P);
        plan.headLength = length + plan.headLead;
        start -= plan.headLead;
    }
    plan.headOffset = (int) ((P - start % P) % P);
    plan.headLookback = std::max<int64_t> (0, start - (plan.headSpread ? 2 : 1) * (int64_t) P);
    if (! plan.headSpread || ! mayShareOutput (index, true, P, plan.headLookback))
        splitLongSegment (plan, layout.start, length);
    plan.loadLead = loadLeadFor (plan);
}

int ReverbEngine::sharedPartitionFor (int start, int P) const noexcept
{
    // At least four blocks, and a lookback that leaves a shared output room
    // to come apart.
    const int64_t room = (int64_t) start - 2 * (int64_t) blockSize;
    int shared = P;
    while (shared > 4 * blockSize && 6 * (int64_t) shared > room)
        shared /= 2;
    return shared >= 4 * blockSize && 6 * (int64_t) shared <= room ? shared : P;
}

int ReverbEngine::spreadPartitionFor (int start, int length) const noexcept
{
    int P = std::min (nextPowerOfTwo (std::max (length, minPartition)), latePartitionLimit (start));
    if (start >= 4 * minPartition)
        P = std::min (P, powerOfTwoAtMost (start / 4));
    // Besides its partitions' spectra a convolver holds about four
    // partitions' worth of periods, sums and overlap: a segment takes two
    // partitions at least, where they stay as large as the late parts' least
    // and four blocks (a shared output's least).
    return std::min (P, std::max ({ powerOfTwoAtMost (length / 2), leastLatePartition, 4 * powerOfTwoAtMost (blockSize) }));
}

void ReverbEngine::splitLongSegment (SegmentPlan& plan, int start, int length) const noexcept
{
    // A long segment that starts early takes small partitions (bound by its
    // start), many of them. Its later part may go to a tail of its own,
    // which spreads its work and takes partitions bound by the tail's own
    // start, as a dedicated convolver's partitions grow with their delay.
    // The tail reads its input no sooner than halfway to its start, later
    // than the head, so the segment's render is needed no sooner. Cost per
    // sample: a product per partition, a transform and an inverse per period.
    const int P = nextPowerOfTwo (std::max (plan.headPartition, 8));
    const double whole = partCost (P, plan.headLength);
    double best = 0.85 * whole; // a split must pay for its second convolver clearly
    const int least = std::max (2 * P, 2 * powerOfTwoAtMost (blockSize));
    for (int Pt = least; Pt <= latePartitionLimit (std::max (start + length, 1)); Pt *= 2)
    {
        // The head ends on its own partitions, where the tail's start allows Pt.
        const int64_t reach = std::max<int64_t> (4 * (int64_t) Pt - start, P);
        const int64_t head = (reach + plan.headLead + P - 1) / P * P - plan.headLead;
        if (head <= 0 || head >= length)
            break;
        const int tailStart = start + (int) head;
        const int tailLength = length - (int) head;
        const int partition = spreadPartitionFor (tailStart, tailLength);
        if (partition <= P || partition <= blockSize || 2 * (int64_t) partition > tailStart)
            continue;
        const double split = partCost (P, head + plan.headLead) + partCost (partition, tailLength);
        if (split < best)
        {
            best = split;
            plan.tailOffset = (int) head;
            plan.tailLength = tailLength;
            plan.tailPartition = partition;
            plan.tailSpread = true;
            plan.tailLookback = tailStart - 2 * (int64_t) partition;
        }
    }
    if (plan.tailLength > 0)
        plan.headLength = plan.tailOffset + plan.headLead;
}

int ReverbEngine::latePartitionLimit (int start) const noexcept
{
    // The spread work's largest step, one transform of twice the partition,
    // stays within a few mean blocks. A block's mean cost grows with the
    // response, so partitions may grow with their start (a sixteenth of it),
    // from 32 blocks up to 16 blocks or 8192 at 48 kHz, whichever is larger:
    // short responses and short blocks take short partitions, the far parts
    // of long responses long ones.
    int top = std::clamp (16 * powerOfTwoAtMost (blockSize), 8192, 32768);
    for (double r = sampleRate; r >= 1.5 * 48000.0 && top < 32768; r *= 0.5)
        top *= 2;
    const int floor = std::clamp (32 * powerOfTwoAtMost (blockSize), leastLatePartition, top);
    return std::clamp (powerOfTwoAtMost (std::max (start, 1) / 16), floor, top);
}

bool ReverbEngine::stepsPriming (int partitionSize) const noexcept
{
    return (int64_t) partitionSize >= (int64_t) stepPrimingFrom * blockSize;
}

bool ReverbEngine::primesAheadInSteps (int partitionSize) const noexcept
{
    return (int64_t) partitionSize >= 2 * (int64_t) stepPrimingFrom * blockSize;
}

int64_t ReverbEngine::loadLeadFor (const SegmentPlan& plan) const
{
    // Blocks the hand-over takes at its budget per block, at least one
    // partition each, plus the block that finishes it.
    const int64_t budget = loadBudget (blockSize);
    auto blocksFor = [budget] (int partition, int length)
    {
        if (length <= 0)
            return (int64_t) 0;
        const int64_t P = nextPowerOfTwo (std::max (partition, 8));
        const int64_t partitions = (length + P - 1) / P;
        const int64_t perBlock = std::max<int64_t> (1, budget / P);
        return (partitions + perBlock - 1) / perBlock;
    };
    int64_t blocks = std::max (numChannels, 1) * (blocksFor (plan.headPartition, plan.headLength) + blocksFor (plan.tailPartition, plan.tailLength));
    // A head that primes in steps takes a block a step, one channel after the
    // other: at most a transform of each older period, then three results.
    if (plan.headSpread && stepsPriming (nextPowerOfTwo (std::max (plan.headPartition, 8))))
    {
        const int64_t P = nextPowerOfTwo (std::max (plan.headPartition, 8));
        blocks += std::max (numChannels, 1) * ((plan.headLength + P - 1) / P + 3);
    }
    if (plan.tailSpread && stepsPriming (nextPowerOfTwo (std::max (plan.tailPartition, 8))))
    {
        const int64_t P = nextPowerOfTwo (std::max (plan.tailPartition, 8));
        blocks += std::max (numChannels, 1) * ((plan.tailLength + P - 1) / P + 3);
    }
    return (blocks + 1) * blockSize;
}

std::size_t ReverbEngine::bytesFor (const ReverbImpulseModel& model, int index) const
{
    return bytesFor (index, planFor (model, index));
}

std::size_t ReverbEngine::bytesFor (int index, const SegmentPlan& plan) const
{
    const auto head = FastConvFade::footprint (index == 0, plan.headSpread, plan.headPartition, plan.headLength);
    const auto tail = FastConvFade::footprint (false, plan.tailSpread, plan.tailPartition, plan.tailLength);
    return (size_t) std::max (numChannels, 1)
           * (head.layoutBytes + head.setBytes + tail.layoutBytes + tail.setBytes);
}

bool ReverbEngine::mayShareOutput (int index, bool spread, int partitionSize, int64_t lookback) const noexcept
{
    // A lookback long enough for a shared output to come apart before a new
    // response is due there, and a partition spanning four blocks at least
    // where the work is spread (a plain head's, no longer than the block, is
    // all done at its period end).
    return outputSharing && index > 0 && (spread ? partitionSize >= 4 * blockSize : partitionSize <= blockSize)
           && lookback >= 3 * (int64_t) partitionSize + 2 * (int64_t) blockSize;
}

void ReverbEngine::beginResponse (const ReverbImpulseModel& model, int64_t delay)
{
    delay = std::max<int64_t> (delay, 0);
    cancelPendingLoad();
    slotLoaded.fill (false);
    responseBeganAt = engineClock;
    sharedPartitions = outputSharing && ! effectsRunPerSlot (model);
    responseCount = slotsFor (model);
    PlanChain plans (*this, model);
    for (int i = 0; i < maxSlots; ++i)
    {
        int64_t d = std::numeric_limits<int64_t>::max();
        const bool planned = i < responseCount && model.segments[(size_t) i] != nullptr;
        const SegmentPlan plan = planned ? plans.at (i) : SegmentPlan {};
        if (planned)
            d = plan.headLookback;
        if (i < (int) slots.size())
        {
            const auto& slot = *slots[(size_t) i];
            if (slot.playing().audible)
                d = std::min (d, slot.playing().headLookback);
            if (slot.fading && slot.incoming().audible)
                d = std::min (d, slot.incoming().headLookback);
        }
        slotDeadline[(size_t) i] = d == std::numeric_limits<int64_t>::max() ? d : d + delay;
        slotLoadLead[(size_t) i] = planned ? plan.loadLead : 0;
    }
}

int ReverbEngine::renderTarget (const ReverbImpulseModel& model, int64_t blockEnd) const
{
    int target = 0;
    for (int i = 0; i < responseCount; ++i)
        if (renderDeadlineOf (i) < blockEnd && model.segments[(size_t) i] != nullptr)
            target = std::max (target, model.segments[(size_t) i]->layout.end);
    return target;
}

int ReverbEngine::renderPace (const ReverbImpulseModel& model, int64_t blockStart, int n) const
{
    n = std::max (n, 1);
    int64_t pace = 0;
    for (int i = 0; i < responseCount; ++i)
    {
        const int64_t deadline = renderDeadlineOf (i);
        if (deadline == std::numeric_limits<int64_t>::max() || model.segments[(size_t) i] == nullptr)
            continue;
        const int64_t missing = (int64_t) model.segments[(size_t) i]->layout.end - model.renderedUpTo;
        if (missing <= 0)
            continue;
        // The segment is due in the block whose end passes its deadline: this
        // block and every one up to that one share its render.
        const int64_t blocksLeft = std::max<int64_t> (1, (deadline - blockStart) / n + 1);
        pace = std::max (pace, (missing + blocksLeft - 1) / blocksLeft);
    }
    return (int) std::min<int64_t> (pace, std::numeric_limits<int>::max());
}

ReverbEngine::MemoryPlan ReverbEngine::planMemory (const ReverbImpulseModel& model) const
{
    // A slot holds its old and its new segment while they fade, and frees the
    // old one 20 ms after. Segments arrive in order as the render finishes them,
    // so at most those due before the first fades end sound beside their old
    // ones all at once; every later one replaces a segment already faded out.
    MemoryPlan plan;
    const int count = std::min (model.segmentCount, (int) model.segments.size());
    const int planned = std::min (count, (int) maxSlots);
    // What each segment takes follows from the plans: kept with a digest of
    // what they follow from (asked for every block while a change waits for
    // memory, where only what the slots hold changes).
    uint64_t inputs = planSettingsKey();
    mixKey (inputs, model.predelaySamples);
    mixKey (inputs, slotFadeLength);
    inputs = layoutsKey (inputs, model, planned);
    auto& kept = segmentMemory;
    if (! kept.valid || kept.inputs != inputs)
    {
        const int64_t firstFades = (int64_t) slotFadeLength + blockSize;
        PlanChain plans (*this, model);
        for (int i = 0; i < planned; ++i)
        {
            kept.bytes[(size_t) i] = 0;
            kept.early[(size_t) i] = false;
            if (model.segments[(size_t) i] == nullptr)
                continue;
            const SegmentPlan segmentPlan = plans.at (i);
            // Segments that end within the pre-delay are silent and take nothing.
            if (model.segments[(size_t) i]->layout.end > model.predelaySamples || i == 0)
                kept.bytes[(size_t) i] = bytesFor (i, segmentPlan);
            kept.early[(size_t) i] = segmentPlan.headLookback < firstFades;
        }
        kept.inputs = inputs;
        kept.valid = true;
    }
    for (int i = 0; i < std::max ((int) slots.size(), planned); ++i)
    {
        std::size_t held = 0;
        if (i < (int) slots.size())
            held = slots[(size_t) i]->playing().memoryInUse() + slots[(size_t) i]->incoming().memoryInUse();
        const std::size_t next = i < planned ? kept.bytes[(size_t) i] : 0;
        const bool early = i < planned && kept.early[(size_t) i];
        plan.beside += std::max (held, next) + (early ? std::min (held, next) : 0);
        plan.alone += next + (early ? next : 0);
        plan.largest = std::max (plan.largest, next);
    }
    return plan;
}

std::size_t ReverbEngine::capacityFor (std::size_t need, std::size_t largest) const noexcept
{
    if (need <= pool.capacity())
        return need;
    // Memory added holds at least the largest segment in one piece, however
    // the free memory already there is cut up.
    return pool.capacity() + std::max (need - pool.capacity(), largest);
}

std::size_t ReverbEngine::memoryNeeded (const ReverbImpulseModel& model) const
{
    const auto plan = planMemory (model);
    return capacityFor (plan.beside, plan.largest);
}

bool ReverbEngine::wrapperReady (int fftSize) noexcept
{
    const auto it = fftWrappers.find (fftSize);
    if (it == fftWrappers.end() || it->second != nullptr)
        return true; // sizes without an entry are made by the convolver itself (never in use)
    int k = 0;
    while ((1 << k) < fftSize)
        ++k;
    wrappersWanted.fetch_or (1u << k);
    return false;
}

bool ReverbEngine::makeWrappersFor (const ReverbImpulseModel& model)
{
    bool ok = true;
    const int count = slotsFor (model);
    PlanChain plans (*this, model);
    for (int i = 0; i < count; ++i)
        if (model.segments[(size_t) i] != nullptr)
        {
            const SegmentPlan plan = plans.at (i);
            for (int P : { plan.headPartition, plan.tailLength > 0 ? plan.tailPartition : 0 })
            {
                const auto it = P > 0 ? fftWrappers.find (2 * nextPowerOfTwo (P)) : fftWrappers.end();
                if (it != fftWrappers.end() && it->second == nullptr)
                {
                    it->second.reset (new (std::nothrow) FftWrapper (it->first));
                    ok = ok && it->second != nullptr;
                }
            }
        }
    return ok;
}

bool ReverbEngine::reserveTransforms (int responseLength)
{
    // No segment's partition exceeds what the latest start allows, nor the
    // block where it follows the block.
    const int largest = std::max (latePartitionLimit (std::max (responseLength, 1)), nextPowerOfTwo (blockSize));
    transformsReserved = std::max (transformsReserved, largest);
    bool ok = true;
    for (auto& [n, wrapper] : fftWrappers)
        if (wrapper == nullptr && n <= 2 * largest)
        {
            wrapper.reset (new (std::nothrow) FftWrapper (n));
            ok = ok && wrapper != nullptr;
        }
    return ok;
}

bool ReverbEngine::reserveMemory (const ReverbImpulseModel& model)
{
    makeWrappersFor (model);
    buildSlots (slotsFor (model));
    // Room for this response beside what plays now, and later for the next
    // response of its size beside this one.
    const auto plan = planMemory (model);
    const std::size_t need = capacityFor (std::max (plan.beside, plan.alone), plan.largest);
    bool ok = need <= pool.capacity() || pool.grow (need - pool.capacity());

    // The history, at once: a move under way is finished first.
    if (historyIncoming != nullptr)
    {
        moveHistory (*historyIncoming, -1);
        if (historyIncoming != nullptr)
        {
            delete historyIncoming;
            historyIncoming = nullptr;
        }
    }
    const int size = historySizeFor (model);
    if (historySize() < size)
    {
        auto next = makeHistory (size, numChannels);
        if (next == nullptr)
            return false;
        HistoryBuffers* raw = next.release();
        historyMoved = 0;
        moveHistory (*raw, -1);
        delete raw; // now holds the old rings
        historyWanted.store (0);
    }
    return ok;
}

int ReverbEngine::historyReachFor (const SegmentPlan& plan) const
{
    // A part reads back its lookback, and while it is primed as far again as
    // its partitions cover, plus a period of each grid.
    auto reach = [] (int64_t lookback, int partition, int length)
    {
        if (length <= 0)
            return (int64_t) 0;
        const int64_t P = nextPowerOfTwo (std::max (partition, 8));
        return lookback + (length + P - 1) / P * P + 2 * P;
    };
    return (int) std::min<int64_t> (std::max (reach (plan.headLookback, plan.headPartition, plan.headLength),
                                              reach (plan.tailLookback, plan.tailPartition, plan.tailLength)),
                                    (int64_t) 1 << 29);
}

int ReverbEngine::historySizeFor (const ReverbImpulseModel& model) const
{
    // Asked several times a block around a change (memory, trim, load):
    // the model's reach is kept with a digest of every segment's layout and
    // the engine's settings, each slot's with the layouts it was found for.
    const uint64_t settings = planSettingsKey();
    const int count = slotsFor (model);
    const uint64_t inputs = layoutsKey (settings, model, count);
    if (! modelReach.valid || modelReach.inputs != inputs)
    {
        int64_t r = 0;
        PlanChain plans (*this, model);
        for (int i = 0; i < count; ++i)
            if (model.segments[(size_t) i] != nullptr)
                r = std::max<int64_t> (r, historyReachFor (plans.at (i)));
        modelReach = { inputs, r, true };
    }
    int64_t reach = modelReach.reach;
    // What plays now keeps reading the history until it has faded out.
    for (int i = 0; i < std::min ((int) numSlots, (int) slots.size()); ++i)
    {
        const auto& slot = *slots[(size_t) i];
        // A segment's plan may follow its predecessor's, which may be the
        // segment playing there or the one coming in: the farther reach.
        const auto* beforePlaying = i > 0 ? &slots[(size_t) i - 1]->playing().layout : nullptr;
        const auto* beforeIncoming = i > 0 ? &slots[(size_t) i - 1]->incoming().layout : nullptr;
        const auto reachOf = [&] (const ImpulseSegmentLayout& layout)
        {
            SlotReachMemo* kept = nullptr;
            if (i < (int) slotReachMemos.size())
            {
                auto& pair = slotReachMemos[(size_t) i];
                for (auto& m : pair)
                    if (m.valid && m.settings == settings && m.layout == layout
                        && (i == 0 || (m.beforePlaying == *beforePlaying && m.beforeIncoming == *beforeIncoming)))
                        return m.reach;
                kept = &pair[pair[0].age <= pair[1].age ? 0 : 1]; // the older (an empty one is oldest)
            }
            int r = historyReachFor (planFor (i, layout, nullptr));
            if (i > 0)
                for (const auto* before : { beforePlaying, beforeIncoming })
                    r = std::max (r, historyReachFor (planFor (i, layout, before)));
            if (kept != nullptr)
                *kept = { layout, i > 0 ? *beforePlaying : ImpulseSegmentLayout {}, i > 0 ? *beforeIncoming : ImpulseSegmentLayout {},
                          settings, (int64_t) r, ++slotReachAge, true };
            return (int64_t) r;
        };
        if (slot.playing().audible)
            reach = std::max<int64_t> (reach, reachOf (slot.playing().layout));
        if (slot.fading && slot.incoming().audible)
            reach = std::max<int64_t> (reach, reachOf (slot.incoming().layout));
    }
    return ringSizeFor (std::min<int64_t> ((int64_t) blockSize + std::max<int64_t> (reach, blockSize), (int64_t) 1 << 30));
}

int ReverbEngine::historySize() const noexcept
{
    if (numChannels <= 0)
        return std::numeric_limits<int>::max();
    int size = inputHistory[0].size;
    for (int c = 1; c < numChannels; ++c)
        size = std::min (size, (int) inputHistory[c].size);
    return size;
}

bool ReverbEngine::memoryReady (const ReverbImpulseModel& model) const
{
    return memoryNeeded (model) <= pool.capacity() && (int) slots.size() >= slotsFor (model);
}

void ReverbEngine::requestMemory (const ReverbImpulseModel& model) noexcept
{
    const auto need = memoryNeeded (model);
    if (need > pool.capacity())
        pool.request (need);
    if (slotsFor (model) > (int) slots.size())
        slotsWanted.store (slotsFor (model));
    const int size = historySizeFor (model);
    if (historySize() < size
        && (historyIncoming == nullptr || historyIncoming->size < size || historyIncoming->channels < numChannels))
    {
        historyChannels.store (numChannels);
        historyWanted.store (size);
    }
    notifyWorker (false);
}

std::unique_ptr<ReverbEngine::HistoryBuffers> ReverbEngine::makeHistory (int size, int channels)
{
    std::unique_ptr<HistoryBuffers> next (new (std::nothrow) HistoryBuffers);
    if (next == nullptr)
        return nullptr;
    for (int c = 0; c < channels; ++c)
    {
        next->data[c] = makePageFloats ((size_t) size);
        if (next->data[c] == nullptr)
            return nullptr;
    }
    next->size = size;
    next->channels = channels;
    return next;
}

bool ReverbEngine::moveHistory (HistoryBuffers& next, int64_t budget) noexcept
{
    // Sample s of the stream (counted since the history was last cleared)
    // lies at s % size in every ring: the newest samples of the old ring go
    // to their places in the new one, oldest first, before the old ring
    // overwrites them; the new ring takes over once it has caught up.
    const int channels = std::min (numChannels, next.channels);
    if (historyMoved > streamPosition)
        historyMoved = 0; // cleared meanwhile
    const int64_t from = std::max (historyMoved, streamPosition - next.size);
    const int64_t to = budget < 0 ? streamPosition : std::min (streamPosition, from + budget);
    for (int c = 0; c < channels; ++c)
    {
        const SampleRing& ring = inputHistory[c];
        if (ring.size == 0)
            continue;
        for (int64_t s = std::max (from, streamPosition - ring.size); s < to;)
        {
            const int oi = ring.indexOf (s);
            const int ni = (int) (s % next.size);
            const int64_t run = std::min ({ to - s, (int64_t) (ring.size - oi), (int64_t) (next.size - ni) });
            std::memcpy (next.data[c].get() + ni, ring.data.get() + oi, sizeof (float) * (size_t) run);
            s += run;
        }
    }
    historyMoved = std::max (from, to);
    if (historyMoved < streamPosition)
        return false;

    // Caught up: the rings change places, and the old ones go back.
    for (int c = 0; c < channels; ++c)
    {
        SampleRing& ring = inputHistory[c];
        std::swap (ring.data, next.data[c]); // `next` now holds the old ring
        ring.size = next.size;
        ring.writePos = ring.indexOf (streamPosition);
        ring.highWater = (int32_t) std::min<int64_t> (streamPosition, ring.size);
    }
    next.size = 0;
    historyMoved = 0;
    if (&next == historyIncoming)
    {
        historyIncoming = nullptr;
        if (! retireHistory (&next))
            historyIncoming = &next; // kept (holding the old rings) until a slot frees
    }
    return true;
}

bool ReverbEngine::retireHistory (HistoryBuffers* old) noexcept
{
    for (auto& slot : historyRetired)
    {
        HistoryBuffers* expected = nullptr;
        if (slot.compare_exchange_strong (expected, old))
        {
            ++retiredCount;
            return true;
        }
    }
    return false;
}

void ReverbEngine::adoptMemory (bool whole) noexcept
{
    pool.adoptOffered();
    adoptSlots();
    if (wrappersWanted.load (std::memory_order_relaxed) != 0)
        for (int k = 0; k < (int) wrappersOffered.size(); ++k)
            if (wrappersOffered[(size_t) k].load (std::memory_order_relaxed) != nullptr)
            {
                auto it = fftWrappers.find (1 << k);
                if (it != fftWrappers.end() && it->second == nullptr)
                {
                    it->second.reset (wrappersOffered[(size_t) k].exchange (nullptr));
                    wrappersWanted.fetch_and (~(1u << k));
                }
            }
    if (historyIncoming != nullptr && historyIncoming->size == 0)
    {
        // Old rings waiting for a way back.
        if (retireHistory (historyIncoming))
            historyIncoming = nullptr;
    }
    else if (historyIncoming == nullptr && historyOffered.load (std::memory_order_relaxed) != nullptr)
    {
        HistoryBuffers* offer = historyOffered.exchange (nullptr);
        if (offer->size == historyWanted.load() && offer->channels >= numChannels)
        {
            historyWanted.store (0);
            historyIncoming = offer;
            historyMoved = 0;
        }
        else if (! retireHistory (offer))
            historyOffered.store (offer); // stale, and nowhere to go yet
    }
    if (historyIncoming != nullptr && historyIncoming->size > 0)
        moveHistory (*historyIncoming, whole ? -1 : std::max<int64_t> (16384, 8 * (int64_t) blockSize));

    notifyWorker (true);
}

void ReverbEngine::notifyWorker (bool block) noexcept
{
    // The worker hears of each new request once (and again now and then
    // while one stays open, in case memory ran short).
    const std::size_t poolAsk = pool.requested();
    const int32_t historyAsk = historyWanted.load (std::memory_order_relaxed);
    const uint32_t wrappersAsk = wrappersWanted.load (std::memory_order_relaxed);
    const int32_t slotsAsk = slotsWanted.load (std::memory_order_relaxed);
    const bool open = poolAsk != 0 || historyAsk != 0 || wrappersAsk != 0 || slotsAsk != 0;
    const bool news = (poolAsk != 0 && poolAsk != wokenPoolRequest) || (historyAsk != 0 && historyAsk != wokenHistoryRequest)
                      || (wrappersAsk & ~wokenWrappers) != 0 || (slotsAsk != 0 && slotsAsk != wokenSlots);
    if (block)
        ++blocksSinceWake;
    if (worker != nullptr && (news || (open && blocksSinceWake > 512)))
    {
        worker->wake();
        blocksSinceWake = 0;
    }
    else if (worker != nullptr && retiredCount != wokenRetired)
        worker->ask(); // freeing can wait for the worker's next round
    wokenPoolRequest = poolAsk;
    wokenHistoryRequest = historyAsk;
    wokenWrappers = wrappersAsk;
    wokenSlots = slotsAsk;
    wokenRetired = retiredCount;
}

void ReverbEngine::trimMemory (const ReverbImpulseModel& model, bool slotsMayGo) noexcept
{
    trimChecksSkipped = std::max (0, trimChecksSkipped - 1);
    if (pending.index >= 0)
    {
        trimChecksSkipped = 0;
        return;
    }
    for (int i = 0; i < std::min ((int) numSlots, (int) slots.size()); ++i)
        if (slots[(size_t) i]->fading)
        {
            trimChecksSkipped = 0;
            return;
        }
    // A pass that found nothing to give back holds until the response, the
    // slots or the memory change, which mostly come through a load or a fade
    // (above); otherwise the blocks after it compare what it looked at, every
    // so often.
    if (trimChecksSkipped > 0)
        return;
    const uint64_t key = trimKey (model);
    if (key == settledTrimKey)
    {
        trimChecksSkipped = 64;
        return;
    }
    settledTrimKey = ~key;
    bool settled = pool.requested() == 0 && ! pool.releasing();
    // Convolver memory with nothing in it goes back, a region at a time, and
    // so does the free end of a region (room the plan kept for parts that
    // turned out silent, or for a response no longer in use).
    if (pool.requested() == 0 && (pool.releaseIdleRegion() || pool.releaseIdleTail (idleTailBytes)))
    {
        ++retiredCount; // the worker hands it back
        settled = false;
        shrunkSinceTrim = true;
    }
    // Slots past the response in use, silent, go back one a pass (or wait
    // for the worker to free the last ones).
    if (slotsMayGo && retireIdleSlot (model))
        settled = false;
    // The history shrinks to the response's reach once it is at least twice that.
    const int size = historySizeFor (model);
    if (historySize() >= 2 * size && historyIncoming == nullptr
        && historyWanted.load (std::memory_order_relaxed) == 0)
    {
        historyChannels.store (numChannels);
        historyWanted.store (size);
        shrunkSinceTrim = true;
    }
    notifyWorker (false);
    if (settled && historyIncoming == nullptr && historyWanted.load (std::memory_order_relaxed) == 0
        && historyOffered.load (std::memory_order_relaxed) == nullptr)
    {
        // After a shrink, what the old response held on the heap (its slots,
        // the render's working memory) is free by now: the worker returns
        // the heap's free pages, once.
        if (retireIdleWrappers (model))
            shrunkSinceTrim = true;
        if (shrunkSinceTrim)
        {
            heapTrimWanted.store (true);
            shrunkSinceTrim = false;
            ++retiredCount;
            notifyWorker (false);
        }
        settledTrimKey = key;
    }
}

bool ReverbEngine::retireIdleSlot (const ReverbImpulseModel& model) noexcept
{
    // Slot 0 stays whatever the response; a slot the response will fill
    // again is made again by the worker. Only the last goes, so the slots in
    // use keep their places.
    const int keep = std::max ({ 1, responseCount, slotsFor (model), (int) numSlots });
    if ((int) slots.size() <= keep || slotsWanted.load (std::memory_order_relaxed) != 0)
        return false;
    ReverbEngineSlot& slot = *slots.back();
    if (slot.isLive() || slot.incoming().audible || sharingOutput (slot))
        return false;
    if (staleSlot != nullptr)
        return true;
    for (auto& r : slotsRetired)
    {
        ReverbEngineSlot* expected = nullptr;
        if (r.load (std::memory_order_relaxed) != nullptr)
            continue;
        // Nothing of the pool's goes with it: the worker frees only the slot.
        slot.playing().release();
        slot.incoming().release();
        if (! r.compare_exchange_strong (expected, &slot))
            return false;
        slotLoaded[slots.size() - 1] = false;
        (void) slots.back().release();
        slots.pop_back(); // the capacity stays: nothing is freed here
        shrunkSinceTrim = true;
        slotsBuilt.store ((int32_t) slots.size());
        ++retiredCount;
        updateLiveCount();
        return true;
    }
    return true; // the worker has not freed the last ones yet
}

bool ReverbEngine::retireIdleWrappers (const ReverbImpulseModel& model) noexcept
{
    // The sizes the response plans for stay, and so do those kept ready for
    // a response stretched to the tempo.
    uint32_t keep = 0;
    PlanChain plans (*this, model);
    for (int i = 0; i < slotsFor (model); ++i)
        if (model.segments[(size_t) i] != nullptr)
        {
            const SegmentPlan plan = plans.at (i);
            for (int P : { plan.headPartition, plan.tailLength > 0 ? plan.tailPartition : 0 })
                if (P > 0)
                    keep |= 2u * (uint32_t) nextPowerOfTwo (P);
        }
    auto eachConvolver = [this] (auto&& visit)
    {
        for (auto& slot : slots)
            for (auto& convolution : slot->convolution)
                for (auto& conv : convolution.convolvers)
                    if (conv != nullptr)
                        visit (*conv);
    };
    bool retired = false;
    for (auto& [n, wrapper] : fftWrappers)
    {
        if (wrapper == nullptr || (keep & (uint32_t) n) != 0 || n <= 2 * std::max (transformsReserved, blockSize))
            continue;
        const FftWrapper* const w = wrapper.get();
        bool used = false;
        eachConvolver ([&] (const FastConvFade& conv)
                       {
                           used = used || conv.laidOutOn (w);
                       });
        if (used)
            continue;
        for (auto& place : wrappersRetired)
        {
            FftWrapper* expected = nullptr;
            if (place.load (std::memory_order_relaxed) != nullptr)
                continue;
            eachConvolver ([w] (FastConvFade& conv)
                           {
                               conv.forgetWrapper (w);
                           });
            if (place.compare_exchange_strong (expected, wrapper.get()))
            {
                (void) wrapper.release(); // the entry stays, empty: a later response asks the worker again
                ++retiredCount;
                retired = true;
            }
            break;
        }
    }
    return retired;
}

uint64_t ReverbEngine::trimKey (const ReverbImpulseModel& model) const noexcept
{
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h] (int64_t v)
    {
        h = (h ^ (uint64_t) v) * 1099511628211ull;
    };
    mix (pool.changes());
    mix ((int64_t) pool.capacity());
    mix (historySize());
    mix (blockSize);
    mix (numChannels);
    mix ((int64_t) sampleRate);
    mix (numSlots);
    mix ((int64_t) slots.size());
    const int count = std::min ({ model.segmentCount, (int) model.segments.size(), (int) slots.size() });
    mix (count);
    for (int i = 0; i < count; ++i)
        if (const auto* segment = model.segments[(size_t) i].get())
        {
            mix (segment->layout.start);
            mix (segment->layout.end);
        }
    for (int i = 0; i < std::min ((int) numSlots, (int) slots.size()); ++i)
    {
        const auto& slot = *slots[(size_t) i];
        mix (slot.playing().audible ? slot.playing().layout.start : -1);
        mix (slot.playing().layout.end);
        mix (slot.fading);
        mix (slot.incoming().audible ? slot.incoming().layout.start : -1);
        mix (slot.incoming().layout.end);
    }
    return h;
}

void ReverbEngine::serveMemory()
{
    const uint32_t wrappers = wrappersWanted.load();
    for (int k = 0; k < (int) wrappersOffered.size(); ++k)
        if ((wrappers & (1u << k)) != 0 && wrappersOffered[(size_t) k].load() == nullptr)
            wrappersOffered[(size_t) k].store (new (std::nothrow) FftWrapper (1 << k));
    for (auto& slot : historyRetired)
        delete slot.exchange (nullptr);
    for (auto& slot : slotsRetired)
        delete slot.exchange (nullptr);
    for (auto& w : wrappersRetired)
        delete w.exchange (nullptr);
    // Slots, for the prepare in force. Offers below those built are never
    // taken: they go. Those at or beyond them are the audio thread's to take
    // at any moment, so they stay where they are, never taken out even for a
    // look (the audio thread would find the place empty between its check
    // and its take); one made for an earlier prepare comes back through
    // slotsRetired and is made again then.
    const int32_t generation = slotGeneration.load();
    const double rate = slotRate.load();
    const int block = slotBlock.load();
    const int channels = slotChannels.load();
    const int32_t built = slotsBuilt.load();
    for (int k = 0; k < std::min (built, (int32_t) maxSlots); ++k)
        if (slotsOffered[(size_t) k].load() != nullptr)
            delete slotsOffered[(size_t) k].exchange (nullptr);
    for (int k = built; k < std::min (slotsWanted.load(), (int32_t) maxSlots); ++k)
        if (slotsOffered[(size_t) k].load() == nullptr)
        {
            try
            {
                auto slot = std::make_unique<ReverbEngineSlot> (k == 0, fftWrappers, pool);
                prepareSlot (*slot, rate, block, channels, &effectScratch);
                slot->generation = generation;
                slotsOffered[(size_t) k].store (slot.release());
            }
            catch (const std::bad_alloc&)
            {
                break;
            }
        }
    const int32_t want = historyWanted.load();
    if (want > 0 && historyOffered.load() == nullptr)
        if (auto next = makeHistory (want, std::clamp ((int) historyChannels.load(), 1, 2)))
            historyOffered.store (next.release());
    pool.serve();
    if (heapTrimWanted.exchange (false))
        returnFreeHeap();
}

bool ReverbEngine::awaitingWorker() const noexcept
{
    const int32_t want = historyWanted.load();
    bool wrapperMissing = false;
    const uint32_t wrappers = wrappersWanted.load();
    for (int k = 0; k < (int) wrappersOffered.size(); ++k)
        wrapperMissing = wrapperMissing || ((wrappers & (1u << k)) != 0 && wrappersOffered[(size_t) k].load() == nullptr);
    const int32_t slotsAsk = slotsWanted.load(), built = slotsBuilt.load();
    const bool slotMissing = slotsAsk > built && built < maxSlots && slotsOffered[(size_t) built].load() == nullptr;
    return pool.awaitingOffer() || (want > 0 && historyOffered.load() == nullptr) || wrapperMissing || slotMissing;
}

void ReverbEngine::startMemoryWorker (std::function<void()> alsoServe)
{
    if (worker == nullptr)
        worker = std::make_unique<MemoryWorker> (
            [this, alsoServe]
            {
                // The owner's render needs its part before any
                // segment reaches the engine: it goes first.
                if (alsoServe)
                    alsoServe();
                serveMemory();
            },
            workerWatchSeconds);
}

int ReverbEngine::partOffset (const SegmentPlan& plan, int part)
{
    // The right channel's head runs half a period after the left's, so the
    // pair's large steps never fall in the same block.
    if (part >= 2)
        return plan.tailSpread && part == 3 ? nextPowerOfTwo (std::max (plan.tailPartition, 8)) / 2 : 0;
    if (plan.headOffset < 0 || plan.headLookback == 0)
        return 0;
    const int P = nextPowerOfTwo (std::max (plan.headPartition, 8));
    return (plan.headOffset + (part == 1 ? P / 2 : 0)) % P;
}

FloatSpan ReverbEngine::partData (const ImpulseSegment& segment, const SegmentPlan& plan, int part)
{
    const int c = part % 2;
    const int offset = part < 2 ? 0 : plan.tailOffset;
    const int lead = part < 2 ? plan.headLead : 0;
    const int count = (part < 2 ? plan.headLength : plan.tailLength) - lead;
    const auto& buffer = segment.samples[c];
    if (buffer.data == nullptr || buffer.size < offset + count || count <= 0)
        return {};
    return { buffer.data + offset, count, lead };
}

int ReverbEngine::loadPace (const ReverbImpulseModel& model, int i, int64_t blockStart, int n) const
{
    n = std::max (n, 1);
    const int64_t deadline = deadlineOf (i);
    if (deadline == std::numeric_limits<int64_t>::max() || i >= (int) model.segments.size()
        || model.segments[(size_t) i] == nullptr)
        return loadBudget (n);
    // Samples of partitions still to transform, both parts of every channel.
    int64_t left = 0;
    if (pending.index == i)
    {
        const auto& next = slots[(size_t) i]->incoming();
        for (int part = pending.part; part < 4; ++part)
            if (pending.sounding[part])
            {
                const auto& conv = *next.convolvers[(size_t) part];
                const int done = part == pending.part ? pending.partition : 0;
                left += (int64_t) (conv.getPartitionCount() - done) * conv.getPartitionSize();
            }
    }
    else
    {
        const SegmentPlan plan = planFor (model, i);
        left = (int64_t) std::max (numChannels, 1) * (plan.headLength + plan.tailLength);
    }
    // The block that finishes the hand-over also primes it: the rest goes before.
    const int64_t blocksLeft = std::max<int64_t> (1, (deadline - blockStart) / n - 1);
    return (int) std::clamp<int64_t> ((left + blocksLeft - 1) / blocksLeft, loadBudget (n), std::numeric_limits<int>::max());
}

bool ReverbEngine::loadImpulseSegment (const ReverbImpulseModel& model, int i)
{
    int all = -1;
    return continueLoad (model, i, all) == LoadProgress::done;
}

ReverbEngine::LoadProgress ReverbEngine::continueLoad (const ReverbImpulseModel& model, int i, int& sampleBudget)
{
    if (i < 0 || i >= (int) model.segments.size() || model.segments[(size_t) i] == nullptr || i >= maxSlots)
        return LoadProgress::done; // beyond the slots there are: the segment stays silent
    if (i >= (int) slots.size())
    {
        // Its slot is still being made.
        if (slotsWanted.load (std::memory_order_relaxed) <= i)
            slotsWanted.store (slotsFor (model));
        notifyWorker (false);
        return LoadProgress::waiting;
    }
    ReverbEngineSlot& slot = *slots[(size_t) i];
    const ImpulseSegment& segment = *model.segments[(size_t) i];
    if (! slot.settingsApplied)
        applySettings (slot, segment);
    SegmentConvolution& next = slot.incoming();

    if (pending.index != i)
    {
        cancelPendingLoad();
        if (slot.fading)
            return LoadProgress::waiting; // the last change is still fading in: this one waits
        if (historyReachFor (planFor (model, i)) > historyReach())
        {
            // Its input reaches back farther than the history holds yet: it
            // waits for the history to grow (asked for when the render began).
            if (historyIncoming == nullptr && historyWanted.load (std::memory_order_relaxed) == 0)
                requestMemory (model);
            return LoadProgress::waiting;
        }
        const SegmentPlan plan = planFor (model, i);
        const bool headReady = wrapperReady (2 * nextPowerOfTwo (std::max (plan.headPartition, 1)));
        const bool tailReady = plan.tailLength <= 0 || wrapperReady (2 * nextPowerOfTwo (std::max (plan.tailPartition, 1)));
        if (! headReady || ! tailReady)
        {
            notifyWorker (false);
            return LoadProgress::waiting; // its transform size is being made
        }
        next.release();
        next.layout = segment.layout;
        next.headLength = plan.headLength;
        next.headLookback = plan.headLookback;
        next.tailLookback = plan.tailLookback;
        next.hasTail = plan.tailLength > 0;
        pending = PendingLoad { i, plan };
        pending.crossfeed = slot.inputCrossfeed;
        bool failed = false;
        for (int part = 0; part < 4 && ! failed; ++part)
        {
            auto* conv = next.convolvers[part].get();
            const bool used = (part % 2) < numChannels && (part < 2 || next.hasTail) && conv != nullptr;
            const FloatSpan data = partData (segment, plan, part);
            pending.sounding[part] = used && ! isSilent (data);
            if (! pending.sounding[part])
            {
                if (conv != nullptr)
                    conv->release();
                continue;
            }
            conv->setSpreadWork (part < 2 ? plan.headSpread : plan.tailSpread);
            conv->setWorkLoad (&spreadLoad);
            // Neighbours of one partition size end their periods where their
            // starts fall on the grid, some of them together: their work takes
            // different parts of the period (the golden ratio's steps never bunch).
            conv->setWorkSkew (0.5 * std::fmod ((double) i * 0.6180339887498949, 1.0));
            failed = ! conv->beginImpulse (part < 2 ? plan.headPartition : plan.tailPartition, data.count + data.lead,
                                           partOffset (plan, part));
        }
        if (failed)
        {
            // The pool is short. The segments fading out free theirs within 20 ms;
            // with none fading, more memory is asked for. Either way: try again later.
            next.release();
            pending.index = -1;
            if (std::none_of (slots.begin(), slots.end(), [] (const auto& s)
                              {
                                  return s->fading;
                              }))
                pool.request (pool.capacity() + bytesFor (model, i));
            notifyWorker (false);
            return LoadProgress::waiting;
        }
    }

    // Priming reads the input history through the slot's cross-feed: what was
    // transformed ahead with another one is done again.
    if (slot.inputCrossfeed != pending.crossfeed)
    {
        dropPrimeAhead();
        pending.crossfeed = slot.inputCrossfeed;
    }
    const bool piecewise = sampleBudget >= 0;
    auto primeAhead = [&] (int part, int maxTransforms)
    {
        auto& conv = *next.convolvers[(size_t) part];
        auto source = historySource (part, slot.inputCrossfeed);
        conv.primeAhead (gridPosition (part, conv.getPartitionSize()), HistorySource::read, &source, maxTransforms);
    };
    // Parts already in keep the input spectra their priming needs up to date,
    // so that the block that finishes the hand-over transforms little history.
    // Parts whose period spans many blocks (late ones, whose deadline is far)
    // leave those transforms to their priming steps, one a block, rather than
    // add them to the blocks that bring in partitions.
    if (piecewise)
        for (int part = 0; part < pending.part; ++part)
            if (pending.sounding[part] && ! primesAheadInSteps (next.convolvers[(size_t) part]->getPartitionSize()))
                primeAhead (part, std::numeric_limits<int>::max());

    // The partitions, a few per call: each takes its size from the budget, and
    // while any is left at least one goes in, with as many periods of the input
    // history its priming will need.
    while (pending.part < 4 && sampleBudget != 0)
    {
        auto* conv = next.convolvers[pending.part].get();
        if (! pending.sounding[pending.part] || pending.partition >= conv->getPartitionCount())
        {
            ++pending.part;
            pending.partition = 0;
            continue;
        }
        const int P = conv->getPartitionSize();
        int n = conv->getPartitionCount() - pending.partition;
        if (piecewise)
            n = std::clamp (sampleBudget / P, 1, n);
        conv->transformPartitions (partData (segment, pending.plan, pending.part), pending.partition, n);
        pending.partition += n;
        if (piecewise)
        {
            sampleBudget = std::max (0, sampleBudget - n * P);
            if (! primesAheadInSteps (P))
                primeAhead (pending.part, n);
        }
    }
    if (pending.part < 4)
        return LoadProgress::underWay;

    if (! pending.finished)
    {
        for (int part = 0; part < 4; ++part)
            if (pending.sounding[part])
                next.convolvers[(size_t) part]->finishImpulse();
        pending.finished = true;
    }
    // Priming a part with large partitions builds several periods' results
    // (a transform, the products and an inverse each): a few per block, from
    // the same budget, rather than all in the block that starts the crossfade.
    if (piecewise)
    {
        for (int part = 0; part < 4; ++part)
        {
            if (! pending.sounding[part])
                continue;
            auto& conv = *next.convolvers[(size_t) part];
            // Only where a period spans many blocks: there priming at once
            // outweighs a block many times over, while the steps delay the
            // hand-over (and the segments after it) by a small part of a period.
            const int P = conv.getPartitionSize();
            if (! stepsPriming (P))
                continue;
            // Enough steps per block that they all fit in half a period: a
            // period that ends midway lets the work begun in it go for nothing.
            const int cost = 2 * P;
            const int steps = std::max (sampleBudget / cost, (int) ((primingSteps * blockSize + P - 1) / P));
            auto source = historySource (part, slot.inputCrossfeed);
            // One part at a time (its steps then kept while the next part's
            // are built, or carried on a step where a period ends between),
            // so that a block holds one part's steps, not every channel's.
            if (! conv.primeStep (gridPosition (part, conv.getPartitionSize()), HistorySource::read, &source, steps))
                return LoadProgress::underWay;
        }
    }

    // The segment playing must first have its output to itself again.
    if (sharingOutput (slot))
        return LoadProgress::underWay;

    // Every partition is in: the parts play, each hearing its input as if it
    // had been loaded all along.
    bool audible = false, heard = false;
    for (int part = 0; part < 4; ++part)
    {
        if (! pending.sounding[part])
            continue;
        auto& conv = *next.convolvers[part];
        auto source = historySource (part, slot.inputCrossfeed);
        if (conv.prime (gridPosition (part, conv.getPartitionSize()), HistorySource::read, &source))
            heard = true;
        audible = true;
    }
    pending.index = -1;
    next.audible = audible;

    // A crossfade only where something sounds: from the segment playing, or into
    // a new one whose rebuilt history already holds sound.
    const bool wasAudible = slot.playing().audible;
    if (wasAudible || heard)
        startFade (slot);
    else
    {
        slot.playing().release();
        slot.playingIndex = 1 - slot.playingIndex;
    }
    if (! wasAudible && audible && numChannels > 0)
        slot.clearEffects (perSlotActive);

    slotLoaded[(size_t) i] = true;
    updateLiveCount();
    refreshEffectFlags (model);
    return LoadProgress::done;
}

ReverbEngine::HistorySource ReverbEngine::historySource (int part, float crossfeed) const
{
    const int c = part % 2;
    return { { &inputHistory[0], &inputHistory[1] },
             c,
             numChannels,
             part < 2 ? pending.plan.headLookback : pending.plan.tailLookback,
             std::min<int64_t> (streamPosition, inputHistory[c].size),
             crossfeed };
}

int64_t ReverbEngine::gridPosition (int part, int partitionSize) const
{
    // The part's periods run from its start offset at the stream's start.
    return (int64_t) std::clamp (partOffset (pending.plan, part), 0, partitionSize - 1) + streamPosition;
}

void ReverbEngine::dropPrimeAhead()
{
    if (pending.index < 0 || pending.index >= (int) slots.size())
        return;
    for (auto& conv : slots[(size_t) pending.index]->incoming().convolvers)
        if (conv != nullptr)
            conv->dropPrimeAhead();
}

void ReverbEngine::cancelPendingLoad()
{
    if (pending.index >= 0 && pending.index < (int) slots.size())
        slots[(size_t) pending.index]->incoming().release();
    pending.index = -1;
}

void ReverbEngine::startFade (ReverbEngineSlot& slot)
{
    slot.fading = true;
    slot.fadePosition = 0;
}

void ReverbEngine::dropAllSlots() noexcept
{
    clearOutputSharing();
    for (auto& slot : slots)
    {
        slot->finishFade();
        slot->playing().release();
    }
}

void ReverbEngine::retireUnusedSlots (int64_t blockEnd)
{
    bool changed = false;
    // Only live slots sound: those past numSlots have nothing to retire.
    for (int i = responseCount; i < std::min ((int) slots.size(), (int) numSlots); ++i)
    {
        auto& slot = *slots[(size_t) i];
        if (slot.fading || ! slot.playing().audible || slotDeadline[(size_t) i] >= blockEnd || sharingOutput (slot))
            continue;
        // Fade to an empty segment.
        slot.incoming().release();
        startFade (slot);
        changed = true;
    }
    if (changed)
        updateLiveCount();
}

bool ReverbEngine::effectsRunPerSlot (const ReverbImpulseModel& model) const
{
    // The placement the block processing takes from these flags.
    const auto& settings = model.settings;
    const bool stereo = numChannels == 2;
    const bool widthFixed = allConstant (model, widthEnvelopes);
    const bool w = widthFixed || ! stereo;
    const bool pd = (allConstant (model, phaseDistEnvelopes) || ! settings.phaseDistEnabled) && w;
    const bool sat = (allConstant (model, saturationEnvelopes) || ! settings.saturationEnabled) && pd;
    const bool ch = (allConstant (model, chorusEnvelopes) || ! settings.chorusEnabled) && sat;
    return (settings.chorusEnabled && ! ch) || (settings.phaseDistEnabled && ! pd) || (settings.saturationEnabled && ! sat)
           || (stereo && ! widthFixed);
}

void ReverbEngine::refreshEffectFlags (const ReverbImpulseModel& model)
{
    phaseDistEnabled = model.settings.phaseDistEnabled;
    saturationEnabled = model.settings.saturationEnabled;
    chorusEnabled = model.settings.chorusEnabled;
    phaseDistConstant = allConstant (model, phaseDistEnvelopes);
    saturationConstant = allConstant (model, saturationEnvelopes);
    chorusConstant = allConstant (model, chorusEnvelopes);
    widthConstant = allConstant (model, widthEnvelopes);
}

void ReverbEngine::applySegmentSettings (const ReverbImpulseModel& model)
{
    const int count = std::min (slotsFor (model), (int) slots.size());
    for (int i = 0; i < count; ++i)
        if (model.segments[(size_t) i] != nullptr)
            applySettings (*slots[(size_t) i], *model.segments[(size_t) i], i > 0 ? slots[(size_t) i - 1].get() : nullptr);
    refreshEffectFlags (model);
}

void ReverbEngine::applySettings (ReverbEngineSlot& slot, const ImpulseSegment& s, const ReverbEngineSlot* before)
{
    try
    {
        // Band filters designed for the same edges (both channels, both
        // splits, neighbouring slots) are designed once and taken by the others.
        for (int c = 0; c < numChannels; ++c)
            slot.phaseDistortion[c].setParameters (s.phaseDistAmount, s.effectLowHz, s.effectHighHz,
                                                   c > 0 ? &slot.phaseDistortion[0] : before != nullptr ? &before->phaseDistortion[0]
                                                                                                        : nullptr);
        slot.chorus.setParameters (s.chorusRateHz, s.chorusDepth);
        slot.chorus.bandSplit.setBands (0, false, s.effectLowHz, s.effectHighHz,
                                        before != nullptr ? &before->saturation.bandSplit : nullptr);
        slot.saturation.setDrive (s.saturationGainDb);
        slot.saturation.bandSplit.setBands (SaturationProcessor::latency, false, s.effectLowHz, s.effectHighHz,
                                            &slot.chorus.bandSplit);
        slot.width.setParameters (false, s.widthHigh, s.widthLow, s.widthCrossoverHz, s.balance);
        slot.inputCrossfeed = s.inputCrossfeed;
    }
    catch (const std::bad_alloc&)
    {
        // A delay line that could not grow keeps its old settings.
    }
    slot.settingsApplied = true;
}

} // namespace hvk
