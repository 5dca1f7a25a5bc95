#include "reverb/engine/FastConvFade.h"

#include "framework/core/VectorLibraryBuild.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hvk
{

namespace
{
constexpr int bufferAlignment = 128;
// The smallest FFT the front end makes is 16, so partitions are 8 samples at least.
constexpr int minPartitionSize = 8;
// Peaks below this make an impulse part silent.
constexpr float silenceThreshold = 1e-5f;

float* re (SplitSpectrum& s) noexcept { return s.real.data; }
float* im (SplitSpectrum& s) noexcept { return s.imag.data; }
const float* re (const SplitSpectrum& s) noexcept { return s.real.data; }
const float* im (const SplitSpectrum& s) noexcept { return s.imag.data; }

void zero (float* p, int n) noexcept
{
    if (n > 0)
        std::memset (p, 0, sizeof (float) * (size_t) n);
}

void zero (AlignedBuffer& b) noexcept { zero (b.data, b.size); }

void zero (SplitSpectrum& s) noexcept
{
    zero (s.real);
    zero (s.imag);
}

void freeBuffer (AlignedBuffer& b) { b.release(); }

void freeSpectrum (SplitSpectrum& s)
{
    s.real.release();
    s.imag.release();
}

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
} // namespace

//==============================================================================
void FastConvFade::PartitionSet::clear()
{
    for (auto& p : partitions)
        freeSpectrum (p);
    partitions.clear();
    terms.clear();
    freeSpectrum (olderSum);
    freeSpectrum (accumulator);
    freeBuffer (blockResult);
    freeBuffer (overlap);
    layout = nullptr;
    silent = true;
    overlapValid = true;
}

bool FastConvFade::PartitionSet::allocate (const Layout& l, bool zeroLatencyMode)
{
    selectVectorBuildOnce();
    layout = &l;
    zeroLatency = zeroLatencyMode;
    silent = true;
    if ((int) partitions.size() < l.partitionCount)
        partitions.resize ((size_t) l.partitionCount);
    bool ok = true;
    for (int i = 0; i < l.partitionCount; ++i)
        ok = partitions[(size_t) i].resize (l.binCount) && ok;
    terms.resize ((size_t) l.partitionCount, hvvl::ComplexMacTerm {});
    if (zeroLatency)
        ok = olderSum.resize (l.binCount) && ok;
    ok = accumulator.resize (l.binCount) && ok;
    ok = blockResult.resize (l.fftSize) && ok;
    ok = overlap.resize (l.partitionSize) && ok;
    clearHistory();
    return ok;
}

void FastConvFade::PartitionSet::clearHistory()
{
    if (zeroLatency)
        zero (olderSum);
    zero (accumulator);
    zero (blockResult);
    zero (overlap);
    overlapValid = true;
}

void FastConvFade::PartitionSet::transformImpulse (const FloatSpan& impulse)
{
    const int P = layout->partitionSize;
    for (int i = 0; i < layout->partitionCount; ++i)
    {
        // A part shorter than promised reads as zeros past its end.
        const int k = std::clamp (impulse.count - i * P, 0, P);
        if (k > 0)
            std::memcpy (blockResult.data, impulse.data + (size_t) i * (size_t) P, sizeof (float) * (size_t) k);
        zero (blockResult.data + k, layout->fftSize - k);
        auto& dst = partitions[(size_t) i];
        hvfft::realFftForward (layout->wrapper->impl->handle, blockResult.data, re (dst), im (dst), nullptr);
    }
    silent = false;
    precomputeOlderSum();
}

void FastConvFade::PartitionSet::makeSilent()
{
    for (int i = 0; i < layout->partitionCount; ++i)
        zero (partitions[(size_t) i]);
    silent = true;
    precomputeOlderSum();
}

void FastConvFade::PartitionSet::precomputeOlderSum()
{
    if (zeroLatency && ! terms.empty())
    {
        const int count = layout->partitionCount;
        for (int i = 1; i < count; ++i)
        {
            const auto& ring = layout->inputSpectra[(size_t) ((layout->ringIndex + i) % count)];
            const auto& part = partitions[(size_t) i];
            terms[(size_t) i] = { re (ring), im (ring), re (part), im (part) };
        }
        hvvl::complexMultiplyAccumulate (terms.data() + 1, (size_t) (count - 1), nullptr,
                                         re (olderSum), im (olderSum), (size_t) layout->binCount);
    }
    overlapValid = false;
}

void FastConvFade::PartitionSet::computeBlock()
{
    if (silent)
    {
        zero (blockResult);
        return;
    }
    const int count = layout->partitionCount;
    if (zeroLatency)
    {
        const auto& ring = layout->inputSpectra[(size_t) (layout->ringIndex % count)];
        const hvvl::ComplexMacTerm term { re (ring), im (ring), re (partitions[0]), im (partitions[0]) };
        const hvvl::SplitComplexPtrs init { re (olderSum), im (olderSum) };
        hvvl::complexMultiplyAccumulate (&term, 1, &init, re (accumulator), im (accumulator),
                                         (size_t) layout->binCount);
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            const auto& ring = layout->inputSpectra[(size_t) ((layout->ringIndex + i) % count)];
            const auto& part = partitions[(size_t) i];
            terms[(size_t) i] = { re (ring), im (ring), re (part), im (part) };
        }
        hvvl::complexMultiplyAccumulate (terms.data(), (size_t) count, nullptr, re (accumulator),
                                         im (accumulator), (size_t) layout->binCount);
    }
    hvfft::realFftInverse (layout->wrapper->impl->handle, re (accumulator), im (accumulator), blockResult.data, nullptr);
}

void FastConvFade::PartitionSet::finishPeriod()
{
    const int P = layout->partitionSize;
    std::memcpy (overlap.data, blockResult.data + P, sizeof (float) * (size_t) P);
    if (zeroLatency)
        precomputeOlderSum();
    overlapValid = true;
}

//==============================================================================
FastConvFade::FastConvFade (bool zeroLatencyMode, FftWrapperMap* wrappers)
    : zeroLatency (zeroLatencyMode), sharedWrappers (wrappers)
{
    for (auto& s : sets)
        s.zeroLatency = zeroLatency;
}

FastConvFade::~FastConvFade() = default;

FastConvFade::LayoutResult FastConvFade::setLayout (int partitionRequest, int length, int offset)
{
    layout.impulseLength = std::max (0, length);
    layout.partitionSize = layout.fftSize = layout.partitionCount = layout.binCount = 0;
    if (partitionRequest <= 0)
        return LayoutResult::none;

    const int P = nextPowerOfTwo (partitionRequest);
    layout.partitionSize = P;
    if (layout.impulseLength == 0)
        return LayoutResult::empty;

    layout.fftSize = 2 * P;
    layout.partitionCount = (int) std::ceil ((float) layout.impulseLength / (float) P);
    layout.binCount = P + 1;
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
    if (layout.wrapper->impl == nullptr || layout.wrapper->impl->handle == nullptr)
        return LayoutResult::failed; // no transform for this size

    if ((int) layout.inputSpectra.size() < layout.partitionCount)
        layout.inputSpectra.resize ((size_t) layout.partitionCount);
    bool ok = true;
    for (int i = 0; i < layout.partitionCount; ++i)
        ok = layout.inputSpectra[(size_t) i].resize (layout.binCount) && ok;
    ok = inputBlock.resize (layout.fftSize) && ok;
    for (auto& s : sets)
        ok = s.allocate (layout, zeroLatency) && ok;
    if (! zeroLatency)
        ok = delayedOutput.resize (layout.partitionSize) && ok;
    if (! ok)
        return LayoutResult::failed;

    layout.ringIndex = 0;
    periodPosition = startOffset;
    zero (inputBlock);
    for (int i = 0; i < layout.partitionCount; ++i)
        zero (layout.inputSpectra[(size_t) i]);
    return LayoutResult::ready;
}

void FastConvFade::reserve (int partitionRequest, int maxImpulseLength)
{
    fading = false;
    fadePosition = 0;
    if (setLayout (partitionRequest, maxImpulseLength, startOffset) == LayoutResult::failed)
        release();
    // Keep the memory, but hold no impulse until one is set.
    layout.impulseLength = layout.partitionCount = 0;
    for (auto& s : sets)
        s.silent = true;
}

bool FastConvFade::setImpulse (int partitionRequest, const FloatSpan& impulse, int offset)
{
    fading = false;
    fadePosition = 0;
    layout.ringIndex = 0;
    periodPosition = 0;

    switch (setLayout (partitionRequest, impulse.count, offset))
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
            break;
        case LayoutResult::ready:
            loadInto (current(), impulse);
            break;
    }
    reset (sampleRate);
    return true;
}

void FastConvFade::loadInto (PartitionSet& set, const FloatSpan& impulse)
{
    if (impulseIsSilent (impulse))
        set.makeSilent();
    else
        set.transformImpulse (impulse);
}

void FastConvFade::replaceImpulse (const FloatSpan& impulse)
{
    if (layout.partitionCount == 0)
        return;

    PartitionSet& cur = current();
    PartitionSet& spr = spare();
    if (fading && spr.overlapValid)
    {
        // Fold the running crossfade into the current set, so the new one starts from
        // exactly what is heard now.
        float w = fadeLength <= 0 ? 1.0f : std::clamp ((float) fadePosition * fadeStep, 0.0f, 1.0f);
        const auto bins = (size_t) layout.binCount;
        for (int i = 0; i < layout.partitionCount; ++i)
        {
            auto& a = cur.partitions[(size_t) i];
            auto& b = spr.partitions[(size_t) i];
            hvvl::crossfadeFloat (re (a), re (b), re (a), bins, w);
            hvvl::crossfadeFloat (im (a), im (b), im (a), bins, w);
        }
        if (zeroLatency)
        {
            hvvl::crossfadeFloat (re (cur.olderSum), re (spr.olderSum), re (cur.olderSum), bins, w);
            hvvl::crossfadeFloat (im (cur.olderSum), im (spr.olderSum), im (cur.olderSum), bins, w);
        }
        hvvl::crossfadeFloat (cur.overlap.data, spr.overlap.data, cur.overlap.data, (size_t) layout.partitionSize, w);
        cur.silent = cur.silent && spr.silent;

        loadInto (spr, impulse);
        std::memcpy (spr.overlap.data, cur.overlap.data, sizeof (float) * (size_t) layout.partitionSize);
        spr.overlapValid = true;
    }
    else
    {
        // A replacement still waiting for its period end is simply overwritten.
        loadInto (spr, impulse);
    }
    fading = true;
    fadePosition = 0;
}

void FastConvFade::reset (double rate)
{
    sampleRate = rate;
    layout.ringIndex = 0;
    periodPosition = startOffset;
    zero (inputBlock);
    for (int i = 0; i < layout.partitionCount; ++i)
        zero (layout.inputSpectra[(size_t) i]);
    for (auto& s : sets)
        if (s.layout != nullptr)
            s.clearHistory();
    zero (delayedOutput);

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
}

void FastConvFade::process (const FloatSpan& input, float* output, unsigned count)
{
    if (layout.partitionCount == 0)
    {
        zero (output, (int) count);
        return;
    }
    const int P = layout.partitionSize;
    int pos = 0;
    while (pos < input.count)
    {
        const int k = std::min (P - periodPosition, input.count - pos);
        const int start = periodPosition;
        // Take the input before writing the output: they may share an array.
        std::memcpy (inputBlock.data + start, input.data + pos, sizeof (float) * (size_t) k);
        periodPosition += k;
        if (zeroLatency)
        {
            runBlock (start, k, output + pos);
            if (periodPosition == P)
                endPeriod();
        }
        else
        {
            std::memcpy (output + pos, delayedOutput.data + start, sizeof (float) * (size_t) k);
            if (periodPosition == P)
            {
                runBlock (0, P, delayedOutput.data);
                endPeriod();
            }
        }
        pos += k;
    }
}

void FastConvFade::runBlock (int start, int n, float* out)
{
    auto& ring = layout.inputSpectra[(size_t) layout.ringIndex];
    hvfft::realFftForward (layout.wrapper->impl->handle, inputBlock.data, re (ring), im (ring), nullptr);

    PartitionSet& cur = current();
    PartitionSet& spr = spare();
    const float scale = layout.wrapper->scale;
    cur.computeBlock();
    if (fading)
    {
        spr.computeBlock();
        if (spr.overlapValid)
        {
            const int g = std::clamp (fadeLength - fadePosition, 0, n);
            hvvl::rampCrossfade4Float (cur.blockResult.data + start, cur.overlap.data + start,
                                       spr.blockResult.data + start, spr.overlap.data + start, out, (size_t) g,
                                       (float) fadePosition * fadeStep, fadeStep, scale);
            if (g < n)
                hvvl::mixFloat (spr.blockResult.data + start + g, spr.overlap.data + start + g, out + g,
                                (size_t) (n - g), scale, scale);
            fadePosition += n;
            return;
        }
    }
    hvvl::mixFloat (cur.blockResult.data + start, cur.overlap.data + start, out, (size_t) n, scale, scale);
}

void FastConvFade::endPeriod()
{
    zero (inputBlock.data, layout.partitionSize);
    layout.ringIndex = (layout.ringIndex > 0 ? layout.ringIndex : layout.partitionCount) - 1;
    periodPosition = 0;
    current().finishPeriod();
    if (fading)
    {
        spare().finishPeriod();
        if (fadePosition >= fadeLength)
        {
            fading = false;
            fadePosition = 0;
            swapSets();
        }
    }
}

bool FastConvFade::isSilent() const noexcept
{
    return current().silent && (! fading || spare().silent);
}

void FastConvFade::release()
{
    for (auto& s : sets)
        s.clear();
    for (auto& e : layout.inputSpectra)
        freeSpectrum (e);
    layout.inputSpectra.clear();
    freeBuffer (inputBlock);
    freeBuffer (delayedOutput);
    layout.ringIndex = 0;
    periodPosition = 0;
    layout.impulseLength = layout.partitionSize = layout.fftSize = layout.partitionCount = layout.binCount = 0;
    fading = false;
    fadePosition = 0;
}

} // namespace hvk
