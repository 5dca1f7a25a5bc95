#include "reverb/engine/FastConvFade.h"

#include "framework/core/VectorLibraryBuild.h"
#include "reverb/engine/SilenceShortcuts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace hvk
{

namespace
{
// The smallest FFT the front end makes is 16, so partitions are 8 samples at least.
constexpr int minPartitionSize = 8;
// Peaks below this make an impulse part silent.
constexpr float silenceThreshold = 1e-5f;
// Every region of a block starts on a 128-byte line.
constexpr std::size_t floatsPerLine = ConvolverMemory::alignment / sizeof (float);

std::size_t lineFloats (std::size_t n) noexcept
{
    return (n + floatsPerLine - 1) / floatsPerLine * floatsPerLine;
}

void zero (float* p, std::size_t n) noexcept
{
    if (p != nullptr && n > 0)
        std::memset (p, 0, sizeof (float) * n);
}

// Zeros that products with a silent period of input read in place of the
// period's spectrum and the partition's; never written.
constexpr std::size_t zeroSpectrumFloats = 32768 + 64;
alignas (128) float zeroSpectrum[zeroSpectrumFloats];

int nextPowerOfTwo (int request) noexcept
{
    int p = minPartitionSize;
    while (p < request && p < (1 << 29))
        p <<= 1;
    return p;
}

bool impulseIsSilent (const FloatSpan& impulse) noexcept
{
    if (impulse.data == nullptr || impulse.count <= 0)
        return true;
    const auto [lo, hi] = std::minmax_element (impulse.data, impulse.data + impulse.count);
    const float peak = std::max (std::abs (*lo), std::abs (*hi));
    return ! (peak >= silenceThreshold); // NaN counts as silence
}

// The vector library's build is chosen once per process, before the first kernel runs.
void selectVectorBuildOnce()
{
    static const int chosen = selectVectorLibraryBuild ({});
    (void) chosen;
}

// Float counts of the regions of the two kinds of block.
struct Regions
{
    std::size_t ring = 0, input = 0, pending = 0, delayed = 0, tags = 0;                           // layout block
    std::size_t partitions = 0, terms = 0, olderSum = 0, accumulator = 0, result = 0, overlap = 0; // set block

    std::size_t layoutFloats() const noexcept { return ring + input + pending + delayed + tags; }
    std::size_t setFloats() const noexcept { return partitions + terms + olderSum + accumulator + result + overlap; }
};

Regions regionsFor (bool zeroLatency, bool spread, int P, int K) noexcept
{
    const std::size_t stride = lineFloats ((std::size_t) P + 1);
    Regions r;
    r.ring = (std::size_t) K * 2 * stride;
    // Zero latency transforms its period as it fills, zeros after it; a
    // delayed period is transformed whole, through the wrapper's zero-padded
    // scratch.
    r.input = lineFloats ((zeroLatency ? 2 : 1) * (std::size_t) P);
    r.pending = spread ? r.input : 0;
    r.delayed = zeroLatency ? 0 : lineFloats ((std::size_t) P);
    r.tags = lineFloats ((std::size_t) K * 4); // one 16-byte tag per ring entry
    r.partitions = r.ring;
    r.terms = lineFloats (((std::size_t) K * sizeof (hvvl::ComplexMacTerm) + sizeof (float) - 1) / sizeof (float));
    r.olderSum = zeroLatency ? 2 * stride : 0;
    r.accumulator = 2 * stride;
    r.result = lineFloats (2 * (std::size_t) P);
    r.overlap = lineFloats ((std::size_t) P);
    return r;
}

// Relative cost of the spread work's steps, in one-bin complex products.
double transformUnits (int fftSize) noexcept
{
    return (double) fftSize * std::log2 ((double) fftSize) * 0.125;
}

// The terms moved on to bin `first`.
void shiftTerms (hvvl::ComplexMacTerm* terms, int count, int first) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        terms[i].aRe += first;
        terms[i].aIm += first;
        terms[i].bRe += first;
        terms[i].bIm += first;
    }
}

// The end of the next slice of a product pass over the bins from `done`,
// worth `units` at `perBin` units a bin: 256 bins at least (a slice's terms
// cost as much to set up as a few bins' products), to the end when the
// period is over.
int sliceEnd (int done, int bins, double units, double perBin, bool last) noexcept
{
    if (last || perBin <= 0.0)
        return bins;
    const int want = (int) std::min<double> (std::ceil (units / perBin), (double) bins);
    return std::min (bins, done + std::max (256, (want + 15) / 16 * 16));
}
} // namespace

//==============================================================================
void FastConvFade::PartitionSet::clear()
{
    storage.release();
    partitions = nullptr;
    terms = nullptr;
    olderSum = accumulator = blockResult = overlap = nullptr;
    layout = nullptr;
    silent = true;
    overlapValid = true;
    inWork = false;
}

bool FastConvFade::PartitionSet::allocate (const Layout& l, bool zeroLatencyMode)
{
    selectVectorBuildOnce();
    zeroLatency = zeroLatencyMode;
    silent = true;
    inWork = false;
    const Regions r = regionsFor (zeroLatency, false, l.partitionSize, l.partitionCount);
    if (! storage.reserve (r.setFloats() * sizeof (float)))
    {
        clear();
        return false;
    }
    layout = &l;
    float* p = reinterpret_cast<float*> (storage.data());
    partitions = p;
    p += r.partitions;
    terms = reinterpret_cast<hvvl::ComplexMacTerm*> (p);
    p += r.terms;
    olderSum = r.olderSum > 0 ? p : nullptr;
    p += r.olderSum;
    accumulator = p;
    p += r.accumulator;
    blockResult = p;
    p += r.result;
    overlap = p;
    std::memset (static_cast<void*> (terms), 0, sizeof (hvvl::ComplexMacTerm) * (std::size_t) l.partitionCount);
    clearHistory();
    return true;
}

void FastConvFade::PartitionSet::clearHistory()
{
    const auto stride = (std::size_t) layout->stride;
    if (zeroLatency)
        zero (olderSum, 2 * stride);
    zero (accumulator, 2 * stride);
    zero (blockResult, 2 * (std::size_t) layout->partitionSize);
    zero (overlap, (std::size_t) layout->partitionSize);
    overlapValid = true;
}

void FastConvFade::PartitionSet::transformImpulse (const FloatSpan& impulse, int first, int end)
{
    const int P = layout->partitionSize;
    for (int i = first; i < end; ++i)
    {
        // Samples [from, to) of the partition come from the impulse, after its
        // leading zeros; a part shorter than promised reads as zeros past its end.
        const int64_t at = (int64_t) i * P - impulse.lead;
        const int from = (int) std::clamp<int64_t> (-at, 0, P);
        const int to = impulse.data != nullptr ? (int) std::clamp<int64_t> (impulse.count - at, from, P) : from;
        zero (blockResult, (std::size_t) from);
        if (to > from)
            std::memcpy (blockResult + from, impulse.data + (at + from), sizeof (float) * (std::size_t) (to - from));
        zero (blockResult + to, (std::size_t) (layout->fftSize - to));
        hvfft::realFftForward (layout->wrapper->impl->handle, blockResult, partRe (i), partIm (i), nullptr);
    }
    silent = false;
}

void FastConvFade::PartitionSet::makeSilent()
{
    zero (partitions, (std::size_t) layout->partitionCount * 2 * (std::size_t) layout->stride);
    silent = true;
    precomputeOlderSum();
}

void FastConvFade::PartitionSet::setTerms (int from, int to)
{
    const int count = layout->partitionCount;
    for (int i = from; i < to; ++i)
    {
        const int entry = (layout->ringIndex + i) % count;
        terms[i] = layout->termFor (entry, partRe (i), partIm (i));
    }
}

void FastConvFade::PartitionSet::precomputeOlderSum()
{
    if (zeroLatency && layout->partitionCount > 0)
    {
        const int count = layout->partitionCount;
        setTerms (1, count);
        hvvl::complexMultiplyAccumulate (terms + 1, (std::size_t) (count - 1), nullptr, olderSum,
                                         olderSum + layout->stride, (std::size_t) layout->binCount);
    }
    overlapValid = false;
}

void FastConvFade::PartitionSet::multiplyAccumulate (int from, int to)
{
    if (to <= from)
        return;
    setTerms (from, to);
    float* re = accumulator;
    float* im = accumulator + layout->stride;
    const hvvl::SplitComplexPtrs sum { re, im };
    hvvl::complexMultiplyAccumulate (terms + from, (std::size_t) (to - from), from > 0 ? &sum : nullptr, re, im,
                                     (std::size_t) layout->binCount);
}

void FastConvFade::PartitionSet::multiplyBins (int first, int end)
{
    // Every partition in one sum, as prime makes it, whatever the slice: each
    // bin's sum is the same bits however the bins are cut.
    const int count = layout->partitionCount;
    if (end <= first || count == 0)
        return;
    setTerms (0, count);
    shiftTerms (terms, count, first);
    hvvl::complexMultiplyAccumulate (terms, (std::size_t) count, nullptr, accumulator + first,
                                     accumulator + layout->stride + first, (std::size_t) (end - first));
}

void FastConvFade::PartitionSet::inverse()
{
    hvfft::realFftInverse (layout->wrapper->impl->handle, accumulator, accumulator + layout->stride, blockResult,
                           nullptr);
}

void FastConvFade::PartitionSet::computeBlock()
{
    if (silent)
    {
        zero (blockResult, 2 * (std::size_t) layout->partitionSize);
        return;
    }
    if (zeroLatency)
    {
        const int entry = layout->ringIndex % layout->partitionCount;
        const hvvl::ComplexMacTerm term { layout->ringRe (entry), layout->ringIm (entry), partRe (0), partIm (0) };
        const hvvl::SplitComplexPtrs init { olderSum, olderSum + layout->stride };
        hvvl::complexMultiplyAccumulate (&term, 1, &init, accumulator, accumulator + layout->stride,
                                         (std::size_t) layout->binCount);
    }
    else
    {
        multiplyAccumulate (0, layout->partitionCount);
    }
    inverse();
}

void FastConvFade::PartitionSet::finishPeriod()
{
    const int P = layout->partitionSize;
    std::memcpy (overlap, blockResult + P, sizeof (float) * (std::size_t) P);
    if (zeroLatency)
        precomputeOlderSum();
    overlapValid = true;
}

//==============================================================================
FastConvFade::FastConvFade (bool zeroLatencyMode, FftWrapperMap* wrappers, ConvolverMemory& source)
    : zeroLatency (zeroLatencyMode),
      sharedWrappers (wrappers),
      layoutStorage (source),
      sets { PartitionSet (source), PartitionSet (source) }
{
    for (auto& s : sets)
        s.zeroLatency = zeroLatency;
    // The zeros' pages are mapped here, by a read, not on the audio thread.
    float sum = 0.0f;
    for (std::size_t i = 0; i < zeroSpectrumFloats; i += 1024)
        sum += static_cast<const volatile float&> (zeroSpectrum[i]);
    (void) sum;
}

FastConvFade::~FastConvFade()
{
    dropStepsOnIt();
}

FastConvFade::Footprint FastConvFade::footprint (bool zeroLatencyMode, bool spreadMode, int partitionRequest,
                                                 int impulseLength) noexcept
{
    if (partitionRequest <= 0 || impulseLength <= 0)
        return {};
    const int P = nextPowerOfTwo (partitionRequest);
    const int K = (int) std::ceil ((float) impulseLength / (float) P);
    const Regions r = regionsFor (zeroLatencyMode, spreadMode && ! zeroLatencyMode, P, K);
    return { ConvolverMemory::roundUp (r.layoutFloats() * sizeof (float)),
             ConvolverMemory::roundUp (r.setFloats() * sizeof (float)) };
}

FastConvFade::LayoutResult FastConvFade::setLayout (int partitionRequest, int length, int offset, bool reserveSpare)
{
    dropStepsOnIt();
    aheadValid = false;
    ++hostEpoch;
    periodHistory = pendingHistory = false;
    requestedLeader = workLeader = nullptr;
    dropLagPlan();
    groupMembers = nullptr;
    groupSize = 0;
    joinPending = false;
    periodGiven = false;
    layout.impulseLength = std::max (0, length);
    layout.partitionSize = layout.fftSize = layout.partitionCount = layout.binCount = layout.stride = 0;
    if (partitionRequest <= 0)
        return LayoutResult::none;

    const int P = nextPowerOfTwo (partitionRequest);
    layout.partitionSize = P;
    if (layout.impulseLength == 0)
        return LayoutResult::empty;

    spread = spreadRequested && ! zeroLatency;
    layout.fftSize = 2 * P;
    layout.partitionCount = (int) std::ceil ((float) layout.impulseLength / (float) P);
    layout.binCount = P + 1;
    layout.stride = (int) lineFloats ((std::size_t) layout.binCount);
    startOffset = std::clamp (offset, 0, P - 1);

    if (layout.wrapper == nullptr || layout.wrapper->size != 2 * P)
    {
        if (sharedWrappers != nullptr)
        {
            auto& entry = (*sharedWrappers)[2 * P];
            if (entry == nullptr)
                entry.reset (new FftWrapper (2 * P));
            layout.wrapper = entry.get();
        }
        else
        {
            ownedWrapper.reset (new FftWrapper (2 * P));
            layout.wrapper = ownedWrapper.get();
        }
    }
    if (layout.wrapper->impl == nullptr || layout.wrapper->impl->handle == nullptr
        || (! zeroLatency && layout.wrapper->impl->padded.data == nullptr))
        return LayoutResult::failed; // no transform for this size

    const Regions r = regionsFor (zeroLatency, spread, P, layout.partitionCount);
    if (! layoutStorage.reserve (r.layoutFloats() * sizeof (float)))
        return LayoutResult::failed;
    float* p = reinterpret_cast<float*> (layoutStorage.data());
    layout.ring = p;
    p += r.ring;
    layout.inputBlock = p;
    p += r.input;
    layout.pendingInput = r.pending > 0 ? p : nullptr;
    p += r.pending;
    layout.delayedOutput = r.delayed > 0 ? p : nullptr;
    delayedGiven = false;
    p += r.delayed;
    static_assert (sizeof (Layout::SpectrumTag) == 4 * sizeof (float));
    layout.tags = reinterpret_cast<Layout::SpectrumTag*> (p);
    zero (p, r.tags);

    if (! current().allocate (layout, zeroLatency))
        return LayoutResult::failed;
    // The spare takes memory only when a replacement needs it, unless it already has room.
    const std::size_t setBytes = r.setFloats() * sizeof (float);
    if (reserveSpare || spare().storage.capacity() >= setBytes)
    {
        if (! spare().allocate (layout, zeroLatency))
            return LayoutResult::failed;
    }
    else
        spare().clear();

    // The histories are cleared by the reset that follows every new layout.
    layout.ringIndex = 0;
    periodPosition = startOffset;
    return LayoutResult::ready;
}

void FastConvFade::reserve (int partitionRequest, int maxImpulseLength)
{
    fading = false;
    fadePosition = 0;
    if (setLayout (partitionRequest, maxImpulseLength, startOffset, true) == LayoutResult::failed)
        release();
    // Keep the memory, but hold no impulse until one is set.
    layout.impulseLength = layout.partitionCount = 0;
    for (auto& s : sets)
        s.silent = true;
}

bool FastConvFade::setImpulse (int partitionRequest, const FloatSpan& impulse, int offset)
{
    if (! beginImpulse (partitionRequest, impulse.count > 0 ? impulse.count + impulse.lead : 0, offset))
        return partitionRequest > 0 && impulse.count <= 0 && layout.partitionSize > 0;
    if (impulseIsSilent (impulse))
        current().makeSilent();
    else
        transformPartitions (impulse, 0, layout.partitionCount);
    finishImpulse();
    return true;
}

bool FastConvFade::beginImpulse (int partitionRequest, int length, int offset)
{
    fading = false;
    fadePosition = 0;
    layout.ringIndex = 0;
    periodPosition = 0;

    switch (setLayout (partitionRequest, length, offset, false))
    {
        case LayoutResult::none:
            for (auto& s : sets)
                s.clear();
            return false;
        case LayoutResult::failed:
            // Without memory or a transform the convolver stays empty and outputs silence.
            release();
            return false;
        case LayoutResult::empty:
            layout.partitionCount = 0;
            for (auto& s : sets)
                s.silent = true;
            reset (sampleRate);
            return false;
        case LayoutResult::ready:
            current().silent = true;
            break;
    }
    return true;
}

void FastConvFade::transformPartitions (const FloatSpan& impulse, int first, int count)
{
    ++hostEpoch;
    current().transformImpulse (impulse, first, std::min (first + count, layout.partitionCount));
}

void FastConvFade::finishImpulse()
{
    if (layout.partitionCount > 0)
        current().precomputeOlderSum();
    // Spectra transformed ahead stay for prime.
    clearState (sampleRate, aheadValid);
}

void FastConvFade::loadInto (PartitionSet& set, const FloatSpan& impulse)
{
    ++hostEpoch;
    if (impulseIsSilent (impulse))
        set.makeSilent();
    else
    {
        set.transformImpulse (impulse, 0, layout.partitionCount);
        set.precomputeOlderSum();
    }
}

void FastConvFade::replaceImpulse (const FloatSpan& impulse)
{
    if (layout.partitionCount == 0)
        return;

    PartitionSet& cur = current();
    PartitionSet& spr = spare();
    if (spr.layout == nullptr && ! spr.allocate (layout, zeroLatency))
    {
        // No memory for a second set: the new impulse replaces the old at once.
        loadInto (cur, impulse);
        return;
    }
    if (fading && spr.overlapValid)
    {
        // Fold the running crossfade into the current set, so the new one starts from
        // exactly what is heard now.
        float w = fadeLength <= 0 ? 1.0f : std::clamp ((float) fadePosition * fadeStep, 0.0f, 1.0f);
        const auto bins = (std::size_t) layout.binCount;
        for (int i = 0; i < layout.partitionCount; ++i)
        {
            hvvl::crossfadeFloat (cur.partRe (i), spr.partRe (i), cur.partRe (i), bins, w);
            hvvl::crossfadeFloat (cur.partIm (i), spr.partIm (i), cur.partIm (i), bins, w);
        }
        if (zeroLatency)
        {
            hvvl::crossfadeFloat (cur.olderSum, spr.olderSum, cur.olderSum, bins, w);
            hvvl::crossfadeFloat (cur.olderSum + layout.stride, spr.olderSum + layout.stride,
                                  cur.olderSum + layout.stride, bins, w);
        }
        hvvl::crossfadeFloat (cur.overlap, spr.overlap, cur.overlap, (std::size_t) layout.partitionSize, w);
        if (spread && spr.inWork)
        {
            // The period's work under way is linear in the partitions: blend it too.
            hvvl::crossfadeFloat (cur.accumulator, spr.accumulator, cur.accumulator, 2 * (std::size_t) layout.stride, w);
            hvvl::crossfadeFloat (cur.blockResult, spr.blockResult, cur.blockResult, (std::size_t) layout.fftSize, w);
        }
        cur.silent = cur.silent && spr.silent;

        loadInto (spr, impulse);
        std::memcpy (spr.overlap, cur.overlap, sizeof (float) * (std::size_t) layout.partitionSize);
        spr.overlapValid = true;
    }
    else
    {
        // A replacement still waiting for its period end is simply overwritten.
        loadInto (spr, impulse);
    }
    // Spread: the new set joins the work from the next period on.
    spr.inWork = false;
    fading = true;
    fadePosition = 0;
}

void FastConvFade::reset (double rate)
{
    aheadValid = false;
    clearState (rate, false);
}

void FastConvFade::clearState (double rate, bool keepRing)
{
    dropStepsOnIt();
    ++hostEpoch; // clears what it may hold for a leader
    stepValid = false;
    delayedGiven = false;
    sampleRate = rate;
    forgetTags(); // the ring's entries are cleared, or were transformed ahead unnamed
    layout.ringIndex = 0;
    periodPosition = startOffset;
    if (layout.partitionCount > 0)
    {
        // The ring comes first in the layout block.
        const Regions r = regionsFor (zeroLatency, spread, layout.partitionSize, layout.partitionCount);
        if (keepRing)
            zero (layout.ring + r.ring, r.layoutFloats() - r.ring); // the input blocks swap places
        else
        {
            zero (layout.ring, r.layoutFloats());
            markRingSilent();
        }
    }
    for (auto& s : sets)
        if (s.layout != nullptr)
            s.clearHistory();

    // In single precision, as the fade lengths are defined: 882 / 960 / 1920 samples
    // at 44.1 / 48 / 96 kHz.
    const float x = (float) rate * (fadeTimeMs * 0.001f);
    fadeLength = x >= 1.0f ? (int) std::min (x, 1.0e9f) : 0;
    fadeStep = fadeLength > 0 ? 1.0f / (float) fadeLength : 0.0f;

    if (fading)
    {
        fading = false;
        fadePosition = 0;
        swapSets();
    }

    // No spread work is under way: the first period end plays silence.
    workLeader = nullptr;
    joinPending = false;
    periodGiven = false;
    workTransformed = workInverted = true;
    workPartitions = layout.partitionCount;
    workUnitsDone = workUnitsTotal = 0.0;
    current().inWork = true;
    spare().inWork = false;
}

void FastConvFade::process (const FloatSpan& input, float* output, unsigned count)
{
    run (input, output, count, false);
}

void FastConvFade::processAdding (const FloatSpan& input, float* sum, unsigned count)
{
    if (zeroLatency)
    {
        // Its output is computed into place: no saving to be had.
        float* scratch = const_cast<float*> (input.data);
        run (input, scratch, count, false);
        hvvl::mixFloat (scratch, sum, sum, count, 1.0f, 1.0f);
        return;
    }
    run (input, sum, count, true);
}

void FastConvFade::run (const FloatSpan& input, float* output, unsigned count, bool adding)
{
    if (layout.partitionCount == 0)
    {
        inputNamed = false;
        inputDonor = nullptr;
        if (! adding)
            zero (output, count);
        return;
    }
    // Leaving a shared output: the spectra others held for it come in one a
    // call, before its own products need them (the rest at its period end).
    if (ringServed && requestedLeader != workLeader)
        keepServedSpectra (workTransformed ? -1 : layout.ringIndex, 1);
    const int P = layout.partitionSize;
    const bool named = inputNamed;
    const bool fromHistory = named && inputInHistory && historyReader != nullptr && ! zeroLatency;
    inputNamed = inputInHistory = false;
    const bool continues = named && inputTime == nextInputTime && inputTag == periodTag;
    int pos = 0;
    while (pos < input.count)
    {
        const int k = std::min (P - periodPosition, input.count - pos);
        const int start = periodPosition;
        // A period's spectrum can be shared when all its input was named.
        if (start == 0)
        {
            periodNamed = named;
            periodTag = inputTag;
            periodHistory = fromHistory;
        }
        else if (pos == 0 && (! continues || ! fromHistory))
        {
            if (! continues)
                periodNamed = false;
            keepPeriodInBlock (start);
        }
        periodEnd = inputTime + pos + k;
        // Take the input before writing the output: they may share an array.
        if (periodHistory)
            blocksStale = true;
        else
            std::memcpy (layout.inputBlock + start, input.data + pos, sizeof (float) * (std::size_t) k);
        periodPosition += k;
        if (zeroLatency)
        {
            runBlock (start, k, output + pos);
            if (periodPosition == P)
                endPeriod();
        }
        else
        {
            if (adding)
            {
                // A member of a shared output has nothing of its own to add.
                if (! delayedGiven)
                    hvvl::mixFloat (layout.delayedOutput + start, output + pos, output + pos, (std::size_t) k, 1.0f, 1.0f);
            }
            else if (delayedGiven)
                zero (output + pos, (std::size_t) k);
            else
                std::memcpy (output + pos, layout.delayedOutput + start, sizeof (float) * (std::size_t) k);
            if (periodPosition == P)
            {
                if (spread)
                {
                    advanceWork (1.0);
                    if (outputGivenAway())
                        delayedGiven = true; // the leader plays it
                    else
                    {
                        delayedGiven = false;
                        mixOutput (0, P, layout.delayedOutput);
                    }
                }
                else if (requestedLeader != nullptr || workLeader != nullptr)
                    runSharedPeriod();
                else
                {
                    delayedGiven = false;
                    runBlock (0, P, layout.delayedOutput);
                }
                endPeriod();
            }
            else if (spread)
                advanceWork ((double) periodPosition / (double) P);
        }
        pos += k;
    }
    nextInputTime = named ? inputTime + input.count : std::numeric_limits<int64_t>::min();
    inputDonor = nullptr;
}

void FastConvFade::skipSilence (unsigned count) noexcept
{
    const int K = layout.partitionCount;
    if (K == 0 || count == 0)
        return;
    // The input skipped is not named: the next period's spectrum is not shared.
    periodNamed = pendingNamed = false;
    // Nor read from the history: the input blocks hold its zeros.
    periodHistory = pendingHistory = false;
    if (blocksStale)
    {
        zero (layout.inputBlock, (std::size_t) layout.partitionSize);
        if (layout.pendingInput != nullptr)
            zero (layout.pendingInput, (std::size_t) layout.partitionSize);
        blocksStale = false;
    }
    nextInputTime = std::numeric_limits<int64_t>::min();
    // Every ring entry, sum and overlap is zero: a period end only moves the
    // ring on, and a spread period's work on zeros is zeros whenever it is done.
    const int P = layout.partitionSize;
    if ((int64_t) periodPosition + count < P)
    {
        periodPosition += (int) count; // inside the period: the common case with long partitions
        return;
    }
    const int64_t total = (int64_t) periodPosition + count;
    const int64_t periods = total / P;
    periodPosition = (int) (total % P);
    if (periods == 0)
        return;
    layout.ringIndex = (int) (((int64_t) layout.ringIndex - periods % K + K) % K);
    if (spread)
        startWork();
}

void FastConvFade::runBlock (int start, int n, float* out)
{
    if (zeroLatency)
    {
        // A part of the period: named in endPeriod once it is whole.
        layout.tags[layout.ringIndex].valid = 0;
        layout.tags[layout.ringIndex].zeros = 0;
        hvfft::realFftForward (layout.wrapper->impl->handle, layout.inputBlock, layout.ringRe (layout.ringIndex),
                               layout.ringIm (layout.ringIndex), nullptr);
    }
    else
        transformPeriod (layout.inputBlock, layout.ringIndex, periodNamed, periodEnd, periodTag, periodHistory);
    current().computeBlock();
    if (fading)
        spare().computeBlock();
    mixOutput (start, n, out);
}

void FastConvFade::runSharedPeriod()
{
    // A plain period's work, all at its end: the shared output asked for
    // holds from this period on (the leader's end comes after its members'
    // in every call).
    const int P = layout.partitionSize;
    FastConvFade* const before = workLeader;
    workLeader = fading ? nullptr : requestedLeader;
    transformPeriod (layout.inputBlock, layout.ringIndex, periodNamed, periodEnd, periodTag, periodHistory);
    periodGiven = outputGivenAway();
    if (periodGiven)
    {
        // The leader plays this period's result, and the overlap it played
        // itself until now when it just joined.
        joinPending = before != workLeader;
        delayedGiven = true;
        return;
    }
    joinPending = false;
    delayedGiven = false;
    if (workLeader != this)
    {
        // Its working memory is its own again: what a leader kept there goes,
        // and its last overlap went out with the leader's.
        ++hostEpoch;
        if (before != nullptr && before != this)
            zero (current().overlap, (std::size_t) P);
        current().computeBlock();
        if (fading)
            spare().computeBlock();
        mixOutput (0, P, layout.delayedOutput);
        return;
    }
    // Its members ended this period before it: their newest spectra lie one
    // entry on from their ring index while their products are taken.
    const auto stepMembers = [this] (int by)
    {
        for (int m = 0; m < groupSize; ++m)
            if (FastConvFade* member = groupMembers[m]; member != nullptr && member != this && member->periodGiven)
            {
                const int K = member->layout.partitionCount;
                member->layout.ringIndex = (member->layout.ringIndex + by + K) % K;
            }
    };
    for (int m = 0; m < groupSize; ++m)
    {
        FastConvFade* member = groupMembers[m];
        if (member == nullptr || member == this || ! member->periodGiven || ! member->joinPending)
            continue;
        hvvl::mixFloat (current().overlap, member->current().overlap, current().overlap, (std::size_t) P, 1.0f, 1.0f);
        zero (member->current().overlap, (std::size_t) P);
        member->joinPending = false;
    }
    stepMembers (1);
    lagWork = lagPlanReady();
    if (! lagWork && lagSummable)
        ++unplannedCount;
    PartitionSet& own = current();
    if (lagWork)
    {
        lagSumStarted = false;
        lagTermCount = 0;
        multiplyLags (0, lagCount, 0, layout.binCount);
        lagSumStarted = true;
    }
    else
    {
        own.multiplyAccumulate (0, layout.partitionCount);
        for (int m = 0; m < groupSize; ++m)
            if (FastConvFade* member = groupMembers[m]; member != nullptr && member != this && member->periodGiven)
                addMemberProducts (*member, 0, layout.binCount);
    }
    stepMembers (-1);
    for (int m = 0; m < groupSize; ++m)
        if (FastConvFade* member = groupMembers[m]; member != nullptr && member != this)
            member->periodGiven = false;
    lagWork = false;
    own.inverse();
    ++sharedOutputCount;
    mixOutput (0, P, layout.delayedOutput);
}

void FastConvFade::mixOutput (int start, int n, float* out)
{
    PartitionSet& cur = current();
    PartitionSet& spr = spare();
    const float scale = layout.wrapper->scale;
    if (fading && spr.overlapValid && (! spread || spr.inWork))
    {
        const int g = std::clamp (fadeLength - fadePosition, 0, n);
        hvvl::rampCrossfade4Float (cur.blockResult + start, cur.overlap + start, spr.blockResult + start,
                                   spr.overlap + start, out, (std::size_t) g, (float) fadePosition * fadeStep,
                                   fadeStep, scale);
        if (g < n)
            hvvl::mixFloat (spr.blockResult + start + g, spr.overlap + start + g, out + g, (std::size_t) (n - g),
                            scale, scale);
        fadePosition += n;
        return;
    }
    hvvl::mixFloat (cur.blockResult + start, cur.overlap + start, out, (std::size_t) n, scale, scale);
}

void FastConvFade::endPeriod()
{
    const int P = layout.partitionSize;
    if (spread)
    {
        // The period's input waits for its transform; the next period fills the
        // other block whole.
        std::swap (layout.inputBlock, layout.pendingInput);
        pendingNamed = periodNamed;
        pendingEnd = periodEnd;
        pendingTag = periodTag;
        pendingHistory = periodHistory;
    }
    else if (zeroLatency && periodNamed)
        layout.tags[layout.ringIndex] = { periodEnd, periodTag, 1, 0 };
    periodNamed = periodHistory = false;
    // Only zero latency transforms a period before it is whole; delayed
    // periods are written whole before their transform.
    if (zeroLatency)
        zero (layout.inputBlock, (std::size_t) P);
    layout.ringIndex = (layout.ringIndex > 0 ? layout.ringIndex : layout.partitionCount) - 1;
    periodPosition = 0;
    // A member whose output went to its leader has no overlap of its own
    // (its working memory may hold its leader's summed spectra).
    if (outputGivenAway())
        current().overlapValid = true;
    else
        current().finishPeriod();
    if (fading)
    {
        // Spread: a new set's overlap is its own once it has done a period's work.
        if (! spread || spare().inWork)
            spare().finishPeriod();
        if (fadePosition >= fadeLength)
        {
            fading = false;
            fadePosition = 0;
            swapSets();
        }
    }
    if (spread)
        startWork();
}

void FastConvFade::startWork()
{
    // Work left over (periods skipped in silence) starts again.
    dropSteps();
    workSetsInverted = 0;
    // The shared output asked for holds from this period's work on.
    FastConvFade* const before = workLeader;
    workLeader = fading ? nullptr : requestedLeader;
    joinPending = outputGivenAway() && before != workLeader;
    if (! outputGivenAway() && workLeader != this)
    {
        // Its working memory is its own again: what a leader kept there goes.
        ++hostEpoch;
        if (before != nullptr && before != this)
            zero (current().overlap, (std::size_t) layout.partitionSize);
    }
    // Its own products read its ring: what others held for it comes in now
    // (the entry of the period under way comes with its transform).
    if (! outputGivenAway())
        keepServedSpectra (layout.ringIndex);
    workMember = 0;
    workDonor = nullptr;
    lagWork = workLeader == this && lagPlanReady();
    if (workLeader == this && ! lagWork && lagSummable)
        ++unplannedCount;
    if (workLeader == this || lagPlanned)
        updateRingCover();
    lagDone = 0;
    builtAhead = 0;
    lagSumStarted = false;
    workBin = 0;
    double memberUnits = 0.0;
    if (workLeader == this)
        for (int m = 0; m < groupSize; ++m)
        {
            FastConvFade* member = groupMembers[m];
            if (member == this || member == nullptr || member->workLeader != this)
                continue;
            // A member that just joined played its overlap itself until now: it goes on in ours.
            if (member->joinPending)
            {
                hvvl::mixFloat (current().overlap, member->current().overlap, current().overlap,
                                (std::size_t) layout.partitionSize, 1.0f, 1.0f);
                zero (member->current().overlap, (std::size_t) layout.partitionSize);
                member->joinPending = false;
            }
            memberUnits += transformUnits (layout.fftSize) + (lagWork ? 0.0 : (double) layout.binCount * member->layout.partitionCount);
        }
    // One product a place, its own partitions' among them.
    if (lagWork)
        memberUnits += (double) layout.binCount * (lagCount - layout.partitionCount);

    const int setCount = fading ? 2 : 1;
    current().inWork = true;
    spare().inWork = fading;
    // A silent set's products are zeros; its sums must read so too.
    for (int s = 0; s < setCount; ++s)
    {
        PartitionSet& set = s == 0 ? current() : spare();
        if (set.silent)
            zero (set.accumulator, 2 * (std::size_t) layout.stride);
    }
    workTransformed = workInverted = false;
    workPartitions = lagWork ? layout.partitionCount : 0; // its products go with the places
    workUnitsDone = 0.0;
    const double transform = transformUnits (layout.fftSize);
    workUnitsTotal = outputGivenAway() ? transform
                                       : transform * (1 + setCount) + (double) layout.binCount * layout.partitionCount * setCount
                                             + memberUnits;
}

void FastConvFade::addMemberProducts (FastConvFade& member, int first, int end)
{
    PartitionSet& theirs = member.current();
    const int K = member.layout.partitionCount;
    if (theirs.silent || K == 0 || member.layout.binCount != layout.binCount || end <= first)
        return;
    theirs.setTerms (0, K);
    if (member.ringServed)
        for (int i = 0; i < K; ++i)
            theirs.terms[i] = member.heldTerm ((member.layout.ringIndex + i) % K, theirs.partRe (i), theirs.partIm (i));
    shiftTerms (theirs.terms, K, first);
    PartitionSet& own = current();
    float* re = own.accumulator + first;
    float* im = own.accumulator + layout.stride + first;
    const hvvl::SplitComplexPtrs sum { re, im };
    hvvl::complexMultiplyAccumulate (theirs.terms, (std::size_t) K, &sum, re, im, (std::size_t) (end - first));
}

void FastConvFade::transformPending()
{
    transformPeriod (layout.pendingInput, layout.ringIndex, pendingNamed, pendingEnd, pendingTag, pendingHistory);
}

void FastConvFade::keepPeriodInBlock (int start) noexcept
{
    if (periodHistory && start > 0)
        historyReader (historyContext, periodEnd - start, periodTag, layout.inputBlock, start);
    periodHistory = false;
}

void FastConvFade::transformPeriod (const float* input, int entry, bool named, int64_t end, float tag, bool fromHistory)
{
    auto& t = layout.tags[entry];
    // The input block is not written when the period comes from the history
    // or a donor: whether it is silence is read from what stands in.
    int16_t zeros = 0;
    int held = 0;
    const FastConvFade* holder = named && servedPeriod ? holderOf (end, tag, held) : nullptr;
    if (holder != nullptr)
    {
        // Other members' rings hold it at every place this one meets it.
        t = { end, tag, 2, holder->layout.tags[held].zeros };
        ringServed = true;
        ++servedCount;
        return;
    }
    const float* re = named ? donorSpectrum (end, tag, zeros) : nullptr;
    if (re != nullptr)
    {
        const auto bytes = sizeof (float) * (std::size_t) layout.binCount;
        std::memcpy (layout.ringRe (entry), re, bytes);
        std::memcpy (layout.ringIm (entry), re + layout.stride, bytes);
        t = { end, tag, 1, zeros };
        ++sharedCount;
        return;
    }
    float* padded = readPeriod (input, end, tag, fromHistory, zeros);
    hvfft::realFftForward (layout.wrapper->impl->handle, padded, layout.ringRe (entry), layout.ringIm (entry), nullptr);
    t = { named ? end : 0, tag, (int16_t) (named ? 1 : 0), zeros };
}

float* FastConvFade::readPeriod (const float* input, int64_t end, float tag, bool fromHistory, int16_t& zeros)
{
    float* padded = layout.wrapper->impl->padded.data;
    if (fromHistory)
    {
        historyReader (historyContext, end - layout.partitionSize, tag, padded, layout.partitionSize);
        ++historyCount;
    }
    else
        std::memcpy (padded, input, sizeof (float) * (std::size_t) layout.partitionSize);
    zeros = isAllZero (padded, layout.partitionSize) ? 1 : 0;
    return padded;
}

bool FastConvFade::stepsWorthIt (const Layout& l, bool lastCall) const noexcept
{
    // Not in the window's last call (it finishes the work), nor before the
    // load has a mean (its estimate until it settles); only where the step
    // memory is free.
    if (lastCall || workLoad == nullptr || ! workLoad->knownMean() || l.wrapper == nullptr)
        return false;
    const FftWrapperImpl* w = l.wrapper->impl.get();
    if (w == nullptr || ! w->stepWorkFree())
        return false;
    // A transform that would hold up a block: more than half its mean share.
    return transformUnits (l.fftSize) > 0.5 * workLoad->stepMean();
}

void FastConvFade::touchStepWorkFor (const SpreadWorkLoad& load) const noexcept
{
    if (spread && layout.wrapper != nullptr && layout.wrapper->impl != nullptr && load.knownMean()
        && transformUnits (layout.fftSize) > 0.5 * load.stepMean())
        layout.wrapper->impl->touchStepWork();
}

double FastConvFade::spreadWorkPerSample() const noexcept
{
    // A forward and an inverse transform and a product per partition, as startWork counts them.
    if (! spread || layout.partitionCount == 0 || layout.partitionSize <= 0)
        return 0.0;
    const double period = 2.0 * transformUnits (layout.fftSize) + (double) layout.binCount * layout.partitionCount;
    return period / (double) layout.partitionSize;
}

int FastConvFade::nextStep (double transform, bool lastCall, double& units) noexcept
{
    const double unit = transform / std::max (1, steps.fft.count);
    if (putOff (unit, lastCall))
        return -1;
    units += unit;
    if (! hvfft::runRealFftSteps (steps.fft, 1))
        return 0;
    if (steps.owner != nullptr)
    {
        steps.owner->layout.tags[steps.entry] = steps.tag;
        steps.owner->steppedBy = nullptr;
    }
    steps.wrapper->releaseStepWork (steps.fft.args.work);
    steps = {};
    ++steppedCount;
    return 1;
}

void FastConvFade::dropSteps() noexcept
{
    if (steps.wrapper == nullptr)
        return;
    // The entry keeps what it held (written only by the last step); its tag
    // stays unnamed.
    if (steps.owner != nullptr)
        steps.owner->steppedBy = nullptr;
    steps.wrapper->releaseStepWork (steps.fft.args.work);
    steps = {};
}

void FastConvFade::dropStepsOnIt() noexcept
{
    dropSteps();
    if (steppedBy != nullptr)
        steppedBy->dropSteps();
}

int FastConvFade::periodTransformStep (FastConvFade& owner, bool lastCall, double& units)
{
    const double transform = transformUnits (owner.layout.fftSize);
    if (steps.wrapper != nullptr)
        return nextStep (transform, lastCall, units);
    FftWrapperImpl& w = *owner.layout.wrapper->impl;
    int16_t zeros = 0;
    // A period other members' rings hold for it costs nothing.
    int held = 0;
    if (owner.servedPeriod && owner.pendingNamed && owner.holderOf (owner.pendingEnd, owner.pendingTag, held) != nullptr)
    {
        owner.transformPending();
        return 1;
    }
    // A copy from the donor is no transform.
    const bool stepped = stepsWorthIt (owner.layout, lastCall)
                         && ! (owner.pendingNamed
                               && owner.donorSpectrum (owner.pendingEnd, owner.pendingTag, zeros) != nullptr);
    const int count = stepped ? hvfft::realFftStepCount (w.handle, false) : 1;
    if (putOff (transform / count, lastCall))
        return -1;
    if (count <= 1)
    {
        owner.transformPending();
        units += transform;
        return 1;
    }
    const int entry = owner.layout.ringIndex;
    const float* padded = owner.readPeriod (owner.layout.pendingInput, owner.pendingEnd, owner.pendingTag,
                                            owner.pendingHistory, zeros);
    hvfft::beginRealFftForward (steps.fft, w.handle, padded, owner.layout.ringRe (entry), owner.layout.ringIm (entry),
                                w.claimStepWork (this));
    steps.wrapper = &w;
    steps.owner = &owner;
    steps.entry = entry;
    steps.tag = { owner.pendingNamed ? owner.pendingEnd : 0, owner.pendingTag, (int16_t) (owner.pendingNamed ? 1 : 0),
                  zeros };
    owner.steppedBy = this;
    owner.layout.tags[entry].valid = 0; // no donor copies it until it is whole
    // The first step reads the input from the shared scratch at once.
    hvfft::runRealFftSteps (steps.fft, 1);
    units += transform / count;
    return 0;
}

int FastConvFade::inverseStep (PartitionSet& set, bool lastCall, double& units)
{
    const double transform = transformUnits (layout.fftSize);
    if (steps.wrapper != nullptr)
        return nextStep (transform, lastCall, units);
    FftWrapperImpl& w = *layout.wrapper->impl;
    const bool stepped = ! set.silent && stepsWorthIt (layout, lastCall);
    const int count = stepped ? hvfft::realFftStepCount (w.handle, true) : 1;
    if (putOff (transform / count, lastCall))
        return -1;
    units += transform / count;
    if (count <= 1)
    {
        if (set.silent)
            zero (set.blockResult, (std::size_t) layout.fftSize);
        else
            set.inverse();
        return 1;
    }
    hvfft::beginRealFftInverse (steps.fft, w.handle, set.accumulator, set.accumulator + layout.stride, set.blockResult,
                                w.claimStepWork (this));
    steps.wrapper = &w;
    hvfft::runRealFftSteps (steps.fft, 1);
    return 0;
}

const float* FastConvFade::donorSpectrum (int64_t end, float tag, int16_t& zeros) const noexcept
{
    const FastConvFade* d = inputDonor;
    if (d == nullptr || d == this || d->layout.partitionSize != layout.partitionSize || d->layout.tags == nullptr)
        return nullptr;
    // Where the donor's ring does not hold the period, another member of its shared output may.
    int entry = 0;
    const FastConvFade* h = d->holderOf (end, tag, entry);
    if (h == nullptr || h == this)
        return nullptr;
    zeros = h->layout.tags[entry].zeros;
    return h->layout.ringRe (entry);
}

const FastConvFade* FastConvFade::holderOf (int64_t end, float tag, int& entry) const noexcept
{
    const auto heldIn = [&] (const FastConvFade* c)
    {
        if (c == nullptr || c->layout.tags == nullptr || c->layout.partitionSize != layout.partitionSize)
            return false;
        for (int i = 0; i < c->layout.partitionCount; ++i)
        {
            const auto& t = c->layout.tags[i];
            if (t.valid == 1 && t.end == end && t.tag == tag)
            {
                entry = i;
                return true;
            }
        }
        return false;
    };
    if (heldIn (this))
        return this;
    for (int m = 0; groupMembers != nullptr && m < groupSize; ++m)
        if (groupMembers[m] != this && heldIn (groupMembers[m]))
            return groupMembers[m];
    return nullptr;
}

hvvl::ComplexMacTerm FastConvFade::heldTerm (int entry, const float* partRe, const float* partIm) const noexcept
{
    const auto& t = layout.tags[entry];
    if (t.valid == 2)
    {
        int held = 0;
        if (const FastConvFade* h = holderOf (t.end, t.tag, held))
            return h->layout.termFor (held, partRe, partIm);
        ++unheldCount;
    }
    return layout.termFor (entry, partRe, partIm);
}

void FastConvFade::keepServedSpectra (int pending, int limit) noexcept
{
    if (! ringServed)
        return;
    ringServed = false;
    const auto bytes = sizeof (float) * (std::size_t) layout.binCount;
    for (int i = 0; i < layout.partitionCount; ++i)
    {
        auto& t = layout.tags[i];
        if (t.valid != 2)
            continue;
        if (limit-- <= 0)
        {
            ringServed = true;
            return;
        }
        int held = 0;
        const FastConvFade* h = i != pending ? holderOf (t.end, t.tag, held) : nullptr;
        if (h != nullptr)
        {
            std::memcpy (layout.ringRe (i), h->layout.ringRe (held), bytes);
            std::memcpy (layout.ringIm (i), h->layout.ringIm (held), bytes);
            t.valid = 1;
            continue;
        }
        if (i != pending)
            ++unheldCount;
        // Nothing to copy: silence, so that what reads it reads zeros.
        zero (layout.ringRe (i), 2 * (std::size_t) layout.stride);
        t = { 0, 0.0f, 0, 1 };
    }
}

void FastConvFade::markRingSilent() noexcept
{
    if (layout.tags != nullptr)
        for (int i = 0; i < layout.partitionCount; ++i)
            layout.tags[i].zeros = 1;
}

hvvl::ComplexMacTerm FastConvFade::Layout::termFor (int i, const float* partRe, const float* partIm) const noexcept
{
    if (tags[i].zeros != 0 && (std::size_t) binCount <= zeroSpectrumFloats)
        return { zeroSpectrum, zeroSpectrum, zeroSpectrum, zeroSpectrum };
    return { ringRe (i), ringIm (i), partRe, partIm };
}

void FastConvFade::forgetTags() noexcept
{
    // What an entry holds stays as it is: whether it is silence too (one
    // that another member held holds no period of its own: it becomes zeros).
    if (layout.tags != nullptr)
        for (int i = 0; i < layout.partitionCount; ++i)
        {
            if (layout.tags[i].valid == 2)
            {
                zero (layout.ringRe (i), 2 * (std::size_t) layout.stride);
                layout.tags[i].zeros = 1;
            }
            layout.tags[i] = { 0, 0.0f, 0, layout.tags[i].zeros };
        }
    ringServed = false;
    periodNamed = pendingNamed = periodHistory = pendingHistory = false;
    nextInputTime = std::numeric_limits<int64_t>::min();
}

void FastConvFade::advanceWork (double fraction)
{
    // A member's work (the transform of its period of input) is its
    // leader's, spread over the leader's period with the products.
    if (outputGivenAway())
        return;
    const int count = layout.partitionCount;
    const int setCount = spare().inWork ? 2 : 1;
    // The work takes half the period from its skew on: the forward
    // transforms of convolvers whose periods end together fall in different
    // blocks, and so do their inverses. A leader is done by three quarters
    // of the period, before the block in which its members end theirs (its
    // partition spans four blocks at least).
    const double start = workLeader == this ? 0.5 * workSkew : workSkew;
    const double paced = std::clamp ((fraction - start) * 2.0, 0.0, 1.0);
    const double target = fraction >= 1.0 ? workUnitsTotal + 1.0 : paced * workUnitsTotal;
    // The window's last call does what is left, light block or not.
    const bool lastCall = paced >= 1.0;
    const double before = workUnitsDone;
    while (workUnitsDone < target && ! workInverted)
    {
        if (! workTransformed)
        {
            const int r = periodTransformStep (*this, lastCall, workUnitsDone);
            if (r < 0)
                break;
            workTransformed = r > 0;
        }
        else if (workPartitions < count)
        {
            // Every partition's product at once, a slice of the bins a step:
            // one pass over the accumulator serves them all, and no step
            // outweighs the period's share of a block.
            const double perBin = (double) count * setCount;
            const int end = sliceEnd (workBin, layout.binCount, target - workUnitsDone, perBin, fraction >= 1.0);
            for (int s = 0; s < setCount; ++s)
            {
                PartitionSet& set = s == 0 ? current() : spare();
                if (! set.silent)
                    set.multiplyBins (workBin, end);
            }
            workUnitsDone += perBin * (end - workBin);
            workBin = end;
            if (workBin == layout.binCount)
            {
                workPartitions = count;
                workBin = 0;
            }
        }
        else if (workLeader == this && workMember < groupSize)
        {
            // One member's transform of its period of input (a copy where the
            // member before it transformed the same input) a step, then its
            // products.
            FastConvFade* member = groupMembers[workMember];
            if (member == nullptr || member == this || member->workLeader != this)
                ++workMember;
            else if (! member->workTransformed)
            {
                member->inputDonor = workDonor;
                member->servedPeriod = coverValid && coverServed[workMember] != 0 && member->requestedLeader == this;
                const int r = periodTransformStep (*member, lastCall, workUnitsDone);
                member->servedPeriod = false;
                member->inputDonor = nullptr;
                if (r < 0)
                    break;
                member->workTransformed = r > 0;
            }
            else
            {
                int end = layout.binCount;
                if (! lagWork)
                {
                    const double perBin = (double) member->layout.partitionCount;
                    end = sliceEnd (workBin, layout.binCount, target - workUnitsDone, perBin, fraction >= 1.0);
                    if (! current().silent)
                        addMemberProducts (*member, workBin, end);
                    workUnitsDone += perBin * (end - workBin);
                }
                workBin = end < layout.binCount ? end : 0;
                if (workBin == 0)
                {
                    workDonor = member;
                    ++workMember;
                }
            }
        }
        else if (lagWork && lagDone < lagCount)
        {
            // Every member's input is in: the products of every place at
            // once, a slice of the bins a step.
            const double perBin = (double) lagCount;
            const int end = sliceEnd (workBin, layout.binCount, target - workUnitsDone, perBin, fraction >= 1.0);
            multiplyLags (0, lagCount, workBin, end);
            workUnitsDone += perBin * (end - workBin);
            workBin = end;
            if (workBin == layout.binCount)
            {
                lagDone = lagCount;
                lagSumStarted = true;
                workBin = 0;
            }
        }
        else
        {
            // The sets' inverses one after the other.
            const int r = inverseStep (workSetsInverted == 0 ? current() : spare(), lastCall, workUnitsDone);
            if (r < 0)
                break;
            if (r > 0 && ++workSetsInverted == setCount)
            {
                if (workLeader == this)
                    ++sharedOutputCount;
                workInverted = true;
            }
        }
    }
    if (workLoad != nullptr)
        workLoad->spent += workUnitsDone - before;
    // A summed spectrum the products ahead will need, one a call: a new plan
    // would otherwise sum them all in its first products. It is the same sum
    // whenever it is made.
    if (lagWork && fraction < 1.0)
        buildNextMerged();
}

void FastConvFade::buildNextMerged()
{
    for (; builtAhead < lagCount; ++builtAhead)
    {
        const int k = builtAhead >= lagDone ? lagMerged[builtAhead] : -1;
        if (k >= 0 && mergedBuilt[k] == 0)
        {
            mergedSpectrum (builtAhead++);
            return;
        }
    }
}

//==============================================================================
void FastConvFade::dropLagPlan() noexcept
{
    lagPlanned = lagWork = lagSummable = false;
    lagMemory = nullptr;
    lagMemoryBytes = 0;
    lagHosted = nullptr;
    lagHostedFloats = 0;
    lagCount = lagDone = mergedCount = 0;
    lagFirst = lagMerged = plannedCounts = nullptr;
    mergedBuilt = nullptr;
    coverServed = nullptr;
    coverTags = nullptr;
    coverValid = false;
    covers = nullptr;
    mergedSpectra = nullptr;
    lagTerms = nullptr;
}

namespace
{
// The plan's indices and terms: per place a spectrum, two indices and a
// flag, per cover a term and a cover entry, per member its partition count,
// a tag and a flag.
std::size_t lagIndexBytes (int places, int coverCount, int members) noexcept
{
    return (std::size_t) places * sizeof (float*) + (std::size_t) coverCount * (sizeof (hvvl::ComplexMacTerm) + 2 * sizeof (int32_t))
           + (std::size_t) (2 * places + 1 + 2 * members) * sizeof (int32_t) + (std::size_t) (places + members);
}
} // namespace

bool FastConvFade::lagSpan (int64_t& lo, int64_t& span, int& places, int& coverCount) const noexcept
{
    if (groupMembers == nullptr || groupSize < 2 || layout.partitionCount == 0)
        return false;
    lo = std::numeric_limits<int64_t>::max();
    int64_t hi = std::numeric_limits<int64_t>::min();
    coverCount = 0;
    for (int m = 0; m < groupSize; ++m)
    {
        const FastConvFade* member = groupMembers[m];
        if (member == nullptr || member->outputLag < 0 || member->layout.partitionSize != layout.partitionSize)
            return false;
        lo = std::min (lo, member->outputLag);
        hi = std::max (hi, member->outputLag + member->layout.partitionCount);
        coverCount += member->layout.partitionCount;
    }
    // A member far from the others (the short last segment) leaves a gap
    // of places no member covers: the plan keeps only covered places.
    span = hi - lo;
    places = (int) std::min<int64_t> (span, coverCount);
    return true;
}

std::size_t FastConvFade::lagPlanBytes() const noexcept
{
    int64_t lo = 0, span = 0;
    int places = 0, coverCount = 0;
    return lagSpan (lo, span, places, coverCount) ? lagIndexBytes (places, coverCount, groupSize) : 0;
}

std::size_t FastConvFade::lagHostFloats() const noexcept
{
    // A plain member's working memory keeps a couple of summed spectra, where
    // its partitions overlap its neighbour's at many places.
    int64_t lo = 0, span = 0;
    int places = 0, coverCount = 0;
    if (spread || ! lagSpan (lo, span, places, coverCount))
        return 0;
    int64_t summable = 0;
    for (int64_t at = lo; at < lo + span; ++at)
    {
        int n = 0;
        for (int m = 0; m < groupSize; ++m)
            n += at >= groupMembers[m]->outputLag && at < groupMembers[m]->outputLag + groupMembers[m]->layout.partitionCount ? 1 : 0;
        summable += n >= 2 ? 1 : 0;
    }
    for (int m = 0; m < groupSize; ++m)
        if (groupMembers[m] != this)
            summable -= groupMembers[m]->hostCapacity();
    return (std::size_t) std::max<int64_t> (summable, 0) * 2 * (std::size_t) layout.stride;
}

bool FastConvFade::planMergedLags (void* memory, std::size_t bytes, float* hosted, std::size_t hostedFloats) noexcept
{
    dropLagPlan();
    lagHosted = hosted;
    lagHostedFloats = hostedFloats;
    int64_t lo = 0, span = 0;
    int places = 0, coverCount = 0;
    if (memory == nullptr || ! lagSpan (lo, span, places, coverCount) || bytes < lagIndexBytes (places, coverCount, groupSize))
        return false;
    lagMemory = memory;
    lagMemoryBytes = bytes;
    char* p = static_cast<char*> (memory);
    lagTerms = reinterpret_cast<hvvl::ComplexMacTerm*> (p);
    p += (std::size_t) coverCount * sizeof (hvvl::ComplexMacTerm);
    mergedSpectra = reinterpret_cast<float**> (p);
    p += (std::size_t) places * sizeof (float*);
    covers = reinterpret_cast<LagCover*> (p);
    p += (std::size_t) coverCount * sizeof (LagCover);
    lagFirst = reinterpret_cast<int32_t*> (p);
    p += (std::size_t) (places + 1) * sizeof (int32_t);
    lagMerged = reinterpret_cast<int32_t*> (p);
    p += (std::size_t) places * sizeof (int32_t);
    plannedCounts = reinterpret_cast<int32_t*> (p);
    p += (std::size_t) groupSize * sizeof (int32_t);
    coverTags = reinterpret_cast<float*> (p);
    p += (std::size_t) groupSize * sizeof (float);
    coverServed = reinterpret_cast<uint8_t*> (p);
    p += (std::size_t) groupSize;
    mergedBuilt = reinterpret_cast<uint8_t*> (p);

    // The members other than the leader hand their output to it and keep no
    // working memory of their own meanwhile: it holds the summed spectra, as
    // many as it has room for; other places keep each member's products.
    const std::size_t spectrumFloats = 2 * (std::size_t) layout.stride;
    int hostMember = 0, hostSlot = 0;
    std::size_t hostedUsed = 0;
    auto nextHost = [&]() -> float*
    {
        for (; hostMember < groupSize; ++hostMember, hostSlot = 0)
        {
            const FastConvFade* host = groupMembers[hostMember];
            if (host != this && hostSlot < host->hostCapacity())
                return host->current().accumulator + (std::size_t) hostSlot++ * spectrumFloats;
        }
        // Then the memory given for them beside the plan.
        if (hosted == nullptr || hostedUsed + spectrumFloats > hostedFloats)
            return nullptr;
        hostedUsed += spectrumFloats;
        return hosted + hostedUsed - spectrumFloats;
    };
    int c = 0, j = 0;
    mergedCount = 0;
    for (int64_t at = lo; at < lo + span && j < places; ++at)
    {
        lagFirst[j] = c;
        for (int m = 0; m < groupSize; ++m)
        {
            const int64_t i = at - groupMembers[m]->outputLag;
            if (i >= 0 && i < groupMembers[m]->layout.partitionCount)
                covers[c++] = { m, (int32_t) i };
        }
        if (c == lagFirst[j])
            continue;
        lagSummable = lagSummable || c - lagFirst[j] >= 2;
        float* host = c - lagFirst[j] >= 2 ? nextHost() : nullptr;
        lagMerged[j] = host != nullptr ? mergedCount : -1;
        if (host != nullptr)
            mergedSpectra[mergedCount++] = host;
        ++j;
    }
    places = j;
    lagFirst[places] = c;
    for (int m = 0; m < groupSize; ++m)
        plannedCounts[m] = groupMembers[m]->layout.partitionCount;
    std::memset (mergedBuilt, 0, (std::size_t) mergedCount);
    builtEpochs = 0;
    for (int m = 0; m < groupSize; ++m)
        builtEpochs += groupMembers[m]->hostEpoch;
    lagCount = places;
    lagPlanned = mergedCount > 0;
    coverValid = false;
    return lagPlanned;
}

void FastConvFade::updateRingCover() noexcept
{
    // The cover holds while every member takes in the same stretches of the
    // stream as when it was planned (named, with the same cross-feed), so
    // that the rings it counts on receive each period it counts on them for.
    bool on = workLeader == this && lagWork && ringCover && coverServed != nullptr;
    bool same = on && coverValid;
    for (int m = 0; on && m < groupSize; ++m)
    {
        const FastConvFade* member = groupMembers[m];
        on = member->pendingNamed;
        same = same && on && coverTags[m] == member->pendingTag;
    }
    if (same)
        return;
    // Before any of this period's transforms: what the members' rings hold now is all there.
    for (int m = 0; groupMembers != nullptr && m < groupSize; ++m)
        if (FastConvFade* member = groupMembers[m])
            member->keepServedSpectra (member->layout.ringIndex);
    coverValid = on;
    if (! on)
        return;
    for (int m = 0; m < groupSize; ++m)
        coverTags[m] = groupMembers[m]->pendingTag;
    planRingCover();
}

void FastConvFade::planRingCover() noexcept
{
    // Rings that hold the places for the others, per input (members with one
    // cross-feed): a place is held for sure where it lies strictly inside a
    // holder's places (its first place waits for the period's transform,
    // and past its last the entry takes the next period). From the start,
    // the first place not held takes as holder the member holding it that
    // reaches furthest, one that can copy its periods from the holders
    // before it where there is one. The leader's ring stays whole. A member
    // whose every place is held keeps none of them itself.
    const auto lagOf = [this] (int m)
    {
        return groupMembers[m]->outputLag;
    };
    const auto endOf = [this] (int m)
    {
        return groupMembers[m]->outputLag + groupMembers[m]->layout.partitionCount;
    };
    uint8_t* chain = coverServed; // first the holders, then the members they serve
    for (int m = 0; m < groupSize; ++m)
        chain[m] = groupMembers[m] == this ? 1 : 0;
    const auto held = [&] (int64_t place, float tag)
    {
        for (int h = 0; h < groupSize; ++h)
            if (chain[h] == 1 && coverTags[h] == tag && lagOf (h) < place && place < endOf (h))
                return true;
        return false;
    };
    for (;;)
    {
        int64_t place = std::numeric_limits<int64_t>::max();
        float tag = 0.0f;
        for (int m = 0; m < groupSize; ++m)
            for (int64_t p = lagOf (m); chain[m] == 0 && p < std::min (endOf (m), place); ++p)
                if (! held (p, coverTags[m]))
                {
                    place = p;
                    tag = coverTags[m];
                    break;
                }
        if (place == std::numeric_limits<int64_t>::max())
            break;
        int next = -1;
        for (int pass = 0; pass < 2 && next < 0; ++pass)
            for (int m = 0; m < groupSize; ++m)
                if (chain[m] == 0 && coverTags[m] == tag && place < endOf (m)
                    && (pass == 0 ? lagOf (m) < place && held (lagOf (m), tag) : lagOf (m) <= place)
                    && (next < 0 || endOf (m) > endOf (next)))
                    next = m;
        if (next < 0)
            break;
        chain[next] = 1;
    }
    for (int m = 0; m < groupSize; ++m)
    {
        bool all = chain[m] == 0;
        for (int64_t p = lagOf (m); all && p < endOf (m); ++p)
            all = held (p, coverTags[m]);
        chain[m] = all ? 2 : chain[m];
    }
    for (int m = 0; m < groupSize; ++m)
        coverServed[m] = chain[m] == 2 ? 1 : 0;
}

int FastConvFade::hostCapacity() const noexcept
{
    const PartitionSet& set = current();
    if (zeroLatency || set.layout == nullptr || layout.partitionCount == 0)
        return 0;
    return hostedSpectra (layout.partitionSize);
}

std::size_t FastConvFade::spectrumBytes (int partitionRequest) noexcept
{
    return partitionRequest > 0 ? 2 * lineFloats ((std::size_t) nextPowerOfTwo (partitionRequest) + 1) * sizeof (float) : 0;
}

int FastConvFade::hostedSpectra (int partitionRequest) noexcept
{
    // Its accumulator, block result and overlap, one after the other.
    if (partitionRequest <= 0)
        return 0;
    const auto P = (std::size_t) nextPowerOfTwo (partitionRequest);
    const std::size_t floats = 2 * lineFloats (P + 1) + lineFloats (2 * P) + lineFloats (P);
    return (int) (floats * sizeof (float) / spectrumBytes (partitionRequest));
}

bool FastConvFade::lagPlanHolds() const noexcept
{
    // Every member in this period's work, with the partitions planned for.
    if (! lagPlanned || fading || current().silent)
        return false;
    for (int m = 0; m < groupSize; ++m)
    {
        const FastConvFade* member = groupMembers[m];
        if (member == nullptr || member->workLeader != this || member->fading || member->current().silent
            || member->layout.partitionCount != plannedCounts[m] || member->layout.partitionSize != layout.partitionSize
            || (! spread && member != this && ! member->periodGiven))
            return false;
    }
    return true;
}

bool FastConvFade::lagPlanReady() noexcept
{
    if (! lagPlanHolds())
        return false;
    // Summed spectra kept in a member's working memory, or built from
    // partitions that changed since, are built again.
    uint64_t epochs = 0;
    for (int m = 0; m < groupSize; ++m)
        epochs += groupMembers[m]->hostEpoch;
    // (the plan again: where the members keep them may have moved).
    return epochs == builtEpochs || (planMergedLags (lagMemory, lagMemoryBytes, lagHosted, lagHostedFloats) && lagPlanHolds());
}

const float* FastConvFade::mergedSpectrum (int place)
{
    const int k = lagMerged[place];
    const std::size_t floats = 2 * (std::size_t) layout.stride;
    float* out = mergedSpectra[k];
    if (mergedBuilt[k] == 0)
    {
        // Summed in the members' order, once.
        const LagCover* c = covers + lagFirst[place];
        const int n = lagFirst[place + 1] - lagFirst[place];
        const auto part = [this] (const LagCover& e)
        {
            return groupMembers[e.member]->current().partRe (e.partition);
        };
        hvvl::mixFloat (part (c[0]), part (c[1]), out, floats, 1.0f, 1.0f);
        for (int e = 2; e < n; ++e)
            hvvl::mixFloat (out, part (c[e]), out, floats, 1.0f, 1.0f);
        mergedBuilt[k] = 1;
    }
    return out;
}

void FastConvFade::multiplyLags (int first, int end, int firstBin, int endBin)
{
    // The terms are made at a pass's first slice and moved on for the next.
    if (firstBin == 0 || lagTermCount == 0)
    {
        lagTermCount = makeLagTerms (first, end);
        lagTermsAt = 0;
    }
    const int t = lagTermCount;
    if (t == 0 || endBin <= firstBin)
        return;
    shiftTerms (lagTerms, t, firstBin - lagTermsAt);
    lagTermsAt = firstBin;
    PartitionSet& own = current();
    float* re = own.accumulator + firstBin;
    float* im = own.accumulator + layout.stride + firstBin;
    const hvvl::SplitComplexPtrs sum { re, im };
    hvvl::complexMultiplyAccumulate (lagTerms, (std::size_t) t, lagSumStarted ? &sum : nullptr, re, im,
                                     (std::size_t) (endBin - firstBin));
}

int FastConvFade::makeLagTerms (int first, int end)
{
    int t = 0;
    for (int j = first; j < end; ++j)
    {
        const LagCover* c = covers + lagFirst[j];
        const int n = lagFirst[j + 1] - lagFirst[j];
        if (n == 0)
            continue; // a gap between the members' places
        const auto entryOf = [this] (const LagCover& e)
        {
            const FastConvFade& member = *groupMembers[e.member];
            return (member.layout.ringIndex + e.partition) % member.layout.partitionCount;
        };
        // The members meet one period of input here when each took in the
        // same stretch of the stream with the same cross-feed.
        bool same = true;
        const int e0 = entryOf (c[0]);
        const auto& t0 = groupMembers[c[0].member]->layout.tags[e0];
        for (int e = 1; e < n && same; ++e)
        {
            const auto& te = groupMembers[c[e].member]->layout.tags[entryOf (c[e])];
            same = t0.valid != 0 && te.valid != 0 && te.end == t0.end && te.tag == t0.tag;
        }
        // Read from a member that holds it in its own ring.
        const FastConvFade* m0 = groupMembers[c[0].member];
        int h0 = e0;
        for (int e = 0; same && m0->layout.tags[h0].valid == 2 && e < n; ++e)
        {
            m0 = groupMembers[c[e].member];
            h0 = entryOf (c[e]);
        }
        if (same && m0->layout.tags[h0].valid == 2)
        {
            const auto& t = m0->layout.tags[h0];
            if (const FastConvFade* h = m0->holderOf (t.end, t.tag, h0))
                m0 = h;
            else
                same = false; // each member's own (counted as not held)
        }
        if (same && lagMerged[j] >= 0)
        {
            // Silence here: a zero product, and the summed spectrum waits for sound.
            hvvl::ComplexMacTerm term = m0->layout.termFor (h0, nullptr, nullptr);
            if (term.bRe == nullptr)
            {
                const float* spectrum = mergedSpectrum (j);
                term.bRe = spectrum;
                term.bIm = spectrum + layout.stride;
            }
            lagTerms[t++] = term;
            mergedProductCount += n - 1;
            continue;
        }
        for (int e = 0; e < n; ++e)
        {
            // One period's spectrum is the same bits in every member's ring:
            // read from one, it stays in the cache for the others' products.
            const FastConvFade& m = *groupMembers[c[e].member];
            const PartitionSet& set = m.current();
            const float* re = set.partRe (c[e].partition);
            const float* im = set.partIm (c[e].partition);
            lagTerms[t++] = same ? m0->layout.termFor (h0, re, im) : m.heldTerm (entryOf (c[e]), re, im);
        }
    }
    return t;
}

int FastConvFade::ringEntryOf (int64_t period) const noexcept
{
    // Entry (ringIndex + j) holds the period j back, and ringIndex steps down a
    // period at a time: a period keeps its entry for as long as it is needed.
    const int64_t K = layout.partitionCount;
    return (int) ((-period % K + K) % K);
}

bool FastConvFade::transformHistory (int samplesAgo, int ringEntry, InputReader read, void* context)
{
    const int P = layout.partitionSize;
    float* scratch = current().blockResult;
    layout.tags[ringEntry].valid = 0;
    layout.tags[ringEntry].zeros = 0;
    if (! read (context, samplesAgo, scratch, P))
    {
        zero (layout.ringRe (ringEntry), 2 * (std::size_t) layout.stride);
        layout.tags[ringEntry].zeros = 1;
        return false;
    }
    zero (scratch + P, (std::size_t) P);
    hvfft::realFftForward (layout.wrapper->impl->handle, scratch, layout.ringRe (ringEntry), layout.ringIm (ringEntry),
                           nullptr);
    return true;
}

int FastConvFade::primeAhead (int64_t position, InputReader read, void* context, int maxTransforms)
{
    const int K = layout.partitionCount;
    // Once results are being built, the ring holds newer periods than the ones ahead.
    if (K == 0 || read == nullptr || layout.ring == nullptr || stepValid)
        return 0;
    const int P = layout.partitionSize;
    position = std::max<int64_t> (position, 0);
    const int64_t now = position / P;
    const int at = (int) (position % P);
    const int64_t first = now - primeResults() - K + 1;
    const int64_t last = now - primeResults();
    if (aheadValid && aheadEnd > last + 1)
        aheadValid = false; // the grid went back: start again
    if (! aheadValid || aheadEnd <= first)
    {
        aheadValid = true;
        aheadFirst = aheadEnd = first;
        aheadHeard = first - 1;
    }
    aheadFirst = std::max (aheadFirst, first);
    int done = 0;
    for (; aheadEnd <= last && done < maxTransforms; ++aheadEnd, ++done)
        if (transformHistory ((int) (at + (now - aheadEnd) * P), ringEntryOf (aheadEnd), read, context))
            aheadHeard = aheadEnd;
    return done;
}

bool FastConvFade::prime (int64_t position, InputReader read, void* context)
{
    const int K = layout.partitionCount;
    if (K == 0 || read == nullptr)
    {
        aheadValid = false;
        return false;
    }
    if (fading)
    {
        fading = false;
        fadePosition = 0;
        swapSets();
    }
    const int P = layout.partitionSize;
    PartitionSet& set = current();
    forgetTags();
    position = std::max<int64_t> (position, 0);
    const int64_t now = position / P;
    // Results primeStep has built for this period: only the current period's
    // input is left to read.
    const bool built = stepValid && stepNext == 0 && stepNow == now && ! set.silent;
    stepValid = false;
    periodPosition = (int) (position % P);
    // What is not rebuilt below starts from silence; the ring entries all are.
    zero (layout.inputBlock, (std::size_t) P);
    zero (layout.pendingInput, (std::size_t) P);
    workLeader = nullptr; // a primed convolver plays its own output
    joinPending = false;
    periodGiven = false;
    workTransformed = workInverted = true;
    workPartitions = K;
    workUnitsDone = workUnitsTotal = 0.0;
    set.inWork = true;
    if (! built)
        set.clearHistory();
    bool heard = periodPosition > 0 && read (context, periodPosition, layout.inputBlock, periodPosition);
    if (! heard)
        zero (layout.inputBlock, (std::size_t) P);
    if (built)
    {
        aheadValid = false;
        layout.ringIndex = ringEntryOf (now - 1);
        set.overlapValid = true;
        return heard || resultHeard[1] >= now - (primeResults() + K - 1);
    }
    // Work ahead on a grid that has since gone back (the history started again) is of no use.
    const bool held = aheadValid;
    const bool ahead = held && aheadEnd <= now - primeResults() + 1;
    aheadValid = false;
    if (set.silent)
    {
        if (held)
        {
            zero (layout.ring, (std::size_t) K * 2 * (std::size_t) layout.stride);
            markRingSilent();
        }
        return false;
    }

    // Results r periods back are built from the spectra of periods r .. r + K - 1,
    // which sit in the ring so that entry (ringIndex + i) holds period r + i: one
    // result needs one spectrum more than the last. Zero-latency mode needs the
    // last period's result (its tail), delayed mode the two last (the output now
    // playing), spread mode three (its work on the last period is then complete).
    // Periods transformed ahead are already in place.
    const int results = primeResults();
    auto entry = [this, now] (int periodsBack)
    {
        return ringEntryOf (now - periodsBack);
    };
    auto samplesAgo = [this, P] (int periodsBack)
    {
        return periodPosition + periodsBack * P;
    };
    const bool heardNow = heard;
    heard = ahead && aheadHeard >= now - (results + K - 1);
    for (int j = results; j < results + K; ++j)
        if (! (ahead && now - j >= aheadFirst && now - j < aheadEnd))
            heard = transformHistory (samplesAgo (j), entry (j), read, context) || heard;
    for (int r = results; r >= 1; --r)
    {
        if (r < results)
            heard = transformHistory (samplesAgo (r), entry (r), read, context) || heard;
        computeResult (r, entry (r), heard);
    }
    layout.ringIndex = entry (spread ? 1 : 0);
    if (zeroLatency)
        set.precomputeOlderSum();
    set.overlapValid = true;
    // Spread: the work on the last period is done; its result waits in blockResult.
    return heard || heardNow;
}

void FastConvFade::buildResult (int r, int64_t now, int at, InputReader read, void* context)
{
    // Result r (the period r back) as prime builds it: the spectrum of that
    // period joins the ring (the older ones are in), then the result.
    const int K = layout.partitionCount;
    const int P = layout.partitionSize;
    const int results = primeResults();
    if (r < results && transformHistory ((int) (at + r * (int64_t) P), ringEntryOf (now - r), read, context))
        stepNewestHeard = now - r;
    resultHeard[r] = stepNewestHeard;
    computeResult (r, ringEntryOf (now - r), stepNewestHeard >= now - (results + K - 1));
}

void FastConvFade::computeResult (int r, int ringEntry, bool heard)
{
    // The products and the inverse, unless nothing in the history so far held
    // sound; then what the mode keeps of the result r periods back.
    const int K = layout.partitionCount;
    const int P = layout.partitionSize;
    PartitionSet& set = current();
    layout.ringIndex = ringEntry;
    if (heard)
    {
        set.multiplyAccumulate (0, K);
        set.inverse();
    }
    else
        zero (set.blockResult, (std::size_t) layout.fftSize);

    const float* head = set.blockResult;
    const float* tail = set.blockResult + P;
    const auto bytes = sizeof (float) * (std::size_t) P;
    const float scale = layout.wrapper->scale;
    delayedGiven = false;
    if (spread && r == 3)
        std::memcpy (layout.delayedOutput, tail, bytes);
    else if (spread && r == 2)
    {
        hvvl::mixFloat (head, layout.delayedOutput, layout.delayedOutput, (std::size_t) P, scale, scale);
        std::memcpy (set.overlap, tail, bytes);
    }
    else if (! spread && r == 2)
        std::memcpy (set.overlap, tail, bytes);
    else if (! zeroLatency && ! spread && r == 1)
    {
        hvvl::mixFloat (head, set.overlap, layout.delayedOutput, (std::size_t) P, scale, scale);
        std::memcpy (set.overlap, tail, bytes);
    }
    else if (zeroLatency)
        std::memcpy (set.overlap, tail, bytes);
}

bool FastConvFade::shiftSteppedResults (int64_t now)
{
    // The grid moved one period on since every result was built: the results of
    // periods 1 and 2 back become those of 2 and 3 back, as a period end would
    // make them, when they read the same sound as prime would now (a result
    // whose only sound was in the period that leaves the history is built anew).
    const int K = layout.partitionCount;
    const int64_t oldest = now - (primeResults() + K - 1);
    for (int r = 1; r <= 2; ++r)
        if ((resultHeard[r] >= oldest) != (resultHeard[r] >= oldest - 1))
            return false;
    PartitionSet& set = current();
    const int P = layout.partitionSize;
    const float scale = layout.wrapper->scale;
    delayedGiven = false;
    hvvl::mixFloat (set.blockResult, set.overlap, layout.delayedOutput, (std::size_t) P, scale, scale);
    std::memcpy (set.overlap, set.blockResult + P, sizeof (float) * (std::size_t) P);
    resultHeard[3] = resultHeard[2];
    resultHeard[2] = resultHeard[1];
    stepNow = now;
    stepNext = 1;
    return true;
}

bool FastConvFade::primeStep (int64_t position, InputReader read, void* context, int maxSteps)
{
    const int K = layout.partitionCount;
    if (! spread || K == 0 || read == nullptr || fading || current().silent || layout.ring == nullptr)
        return true;
    const int P = layout.partitionSize;
    position = std::max<int64_t> (position, 0);
    const int64_t now = position / P;
    const int at = (int) (position % P);
    const int results = primeResults();
    if (stepValid && stepNow != now && ! (stepNext == 0 && stepNow + 1 == now && shiftSteppedResults (now)))
        stepValid = false;
    for (int steps = 0; steps < maxSteps;)
    {
        if (! stepValid)
        {
            // The older periods first, as far as primeAhead has not brought
            // them: a transform a step, so that no call does many.
            const int done = primeAhead (position, read, context, maxSteps - steps);
            steps += done;
            if (aheadEnd <= now - results)
            {
                if (done == 0)
                    break;
                continue;
            }
            stepValid = true;
            stepNow = now;
            stepNext = results;
            stepNewestHeard = aheadHeard;
            aheadValid = false;
            continue;
        }
        if (stepNext == 0)
            break;
        buildResult (stepNext, now, at, read, context);
        --stepNext;
        ++steps;
    }
    return stepValid && stepNext == 0;
}

bool FastConvFade::isSilent() const noexcept
{
    return current().silent && (! fading || spare().silent);
}

void FastConvFade::release()
{
    dropStepsOnIt();
    ++hostEpoch;
    for (auto& s : sets)
        s.clear();
    layoutStorage.release();
    layout.ring = layout.inputBlock = layout.pendingInput = layout.delayedOutput = nullptr;
    delayedGiven = false;
    layout.tags = nullptr;
    layout.ringIndex = 0;
    periodPosition = 0;
    layout.impulseLength = layout.partitionSize = layout.fftSize = layout.partitionCount = layout.binCount = 0;
    layout.stride = 0;
    aheadValid = stepValid = false;
    fading = false;
    fadePosition = 0;
    requestedLeader = workLeader = nullptr;
    dropLagPlan();
    groupMembers = nullptr;
    groupSize = 0;
    joinPending = false;
    periodGiven = false;
    workTransformed = workInverted = true;
    workPartitions = 0;
    workUnitsDone = workUnitsTotal = 0.0;
}

} // namespace hvk
