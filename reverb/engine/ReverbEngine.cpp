#include "reverb/engine/ReverbEngine.h"

#include "reverb/engine/ReverbImpulseModel.h"

#include <algorithm>
#include <cmath>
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
} // namespace

ReverbEngine::ReverbEngine()
{
    fftWrappers.max_load_factor (1.0f);
    for (int n = 64; n <= 65536; n *= 2)
        fftWrappers[n] = std::make_unique<FftWrapper> (n);
    for (auto& b : headInput)
        b = AlignedBuffer (128);
    for (auto& b : tailInput)
        b = AlignedBuffer (128);
}

ReverbEngine::~ReverbEngine()
{
    // Slots go last first, before the wrappers they borrow.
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

void ReverbEngine::prepare (int newBlockSize, int channels, double rate)
{
    sampleRate = rate;
    blockSize = std::max (newBlockSize, 1);
    numChannels = std::clamp (channels, 0, 2);

    if (preparedChannels != 0 && numChannels != preparedChannels)
    {
        // Segments loaded for another channel count must not play on: every
        // convolver is emptied until the owner's new render reloads them.
        renderRestartNeeded = true;
        for (auto& slot : slots)
            if (slot != nullptr)
                for (auto& conv : slot->convolvers)
                    if (conv != nullptr)
                        conv->release();
    }
    preparedChannels = numChannels;

    if (numChannels > 0)
    {
        // The farthest segment start a layout can reach: the longest pre-delay
        // (500 ms) stretched by a beat-based scale at 5 BPM (x24) plus a 20 s tail.
        const int64_t predelay = (int64_t) ((float) sampleRate * 0.5f * 24.0f + 0.5f);
        const int64_t tail = (int64_t) (sampleRate * 20.0 + 0.5);
        const int64_t needed = (int64_t) blockSize + predelay + tail;
        for (int c = 0; c < numChannels; ++c)
        {
            headInput[c].resize (blockSize);
            tailInput[c].resize (blockSize);
            auto& ring = inputHistory[c];
            if (ring.size < needed && needed <= (int64_t) 1 << 30)
            {
                const int size = nextPowerOfTwo (needed);
                float* block = new (std::nothrow) float[(size_t) size];
                if (block != nullptr)
                {
                    ring.data.reset (block);
                    ring.size = size;
                    ring.mask = size - 1;
                }
                // Otherwise the old ring stays; slots beyond its reach are silent.
            }
            ring.writePos = 0;
            ring.highWater = 0;
        }
    }

    outputAllpass.reset (sampleRate);

    resetState = 0;
    stateSamplesLeft = -1;
    fadeOutLength = (int32_t) (sampleRate * 0.009 + 0.5);
    fadeInLength = (int32_t) (sampleRate * 0.001 + 0.5);

    for (int i = 0; i < (int) slots.size(); ++i)
        resetSlot (i);

    for (int i = std::max (numSlots, 0); i < (int) slots.size(); ++i)
        for (auto& conv : slots[(size_t) i]->convolvers)
            if (conv != nullptr)
                conv->release();
}

void ReverbEngine::buildSlot (int index)
{
    auto slot = std::make_unique<ReverbEngineSlot>();
    // Convolvers for both channels from the start, so that a later stereo
    // prepare finds everything it needs.
    for (int c = 0; c < 2; ++c)
    {
        slot->convolvers[c] = std::make_unique<FastConvFade> (index == 0, &fftWrappers);
        if (index == 0)
            slot->convolvers[2 + c] = std::make_unique<FastConvFade> (false, &fftWrappers);
    }
    slots[(size_t) index] = std::move (slot);
}

void ReverbEngine::setNumSlots (int count)
{
    count = std::max (count, 0);
    const int n = (int) slots.size();
    if (count > n)
    {
        try
        {
            slots.resize ((size_t) count);
            for (int i = n; i < count; ++i)
            {
                buildSlot (i);
                resetSlot (i);
            }
        }
        catch (const std::bad_alloc&)
        {
            // Keep the slots that were built whole; numSlots is limited to them.
            while (! slots.empty() && slots.back() == nullptr)
                slots.pop_back();
        }
    }
    else if (count < n)
    {
        while ((int) slots.size() > count)
            slots.pop_back();
    }
}

void ReverbEngine::resetSlot (int index)
{
    if (index < 0 || index >= (int) slots.size() || slots[(size_t) index] == nullptr)
        return;
    auto& slot = *slots[(size_t) index];
    for (int c = 0; c < numChannels; ++c)
    {
        if (auto* h = slot.head (c))
            h->reset (sampleRate);
        if (slot.hasTail)
            if (auto* t = slot.tail (c))
                t->reset (sampleRate);
        slot.phaseDistortion[c].prepare (blockSize, sampleRate);
    }
    slot.saturation.prepare (blockSize, sampleRate);
    slot.chorus.prepare (blockSize, std::max (numChannels, 1), sampleRate);
    if (! (slot.width.sampleRate == sampleRate))
        slot.width.setSampleRate (sampleRate);
    slot.width.reset();
}

int ReverbEngine::activeSlotCount() const
{
    return std::clamp (numSlots, 0, (int) slots.size());
}

void ReverbEngine::loadImpulseSegment (const ReverbImpulseModel& model, int i)
{
    if (i < 0 || i >= (int) model.segments.size() || model.segments[(size_t) i] == nullptr)
        return;
    if (i >= numSlots)
    {
        const int old = numSlots;
        numSlots = i + 1;
        setNumSlots (i + 1);
        for (int k = old; k <= i; ++k)
            resetSlot (k);
    }
    if (i >= (int) slots.size())
        return;

    const ImpulseSegment& segment = *model.segments[(size_t) i];
    ReverbEngineSlot& slot = *slots[(size_t) i];

    auto audible = [this, &slot]
    {
        for (int c = 0; c < numChannels; ++c)
        {
            if (! slot.head (c)->isSilent())
                return true;
            if (slot.hasTail && ! slot.tail (c)->isSilent())
                return true;
        }
        return false;
    };
    const bool wasAudible = audible();

    slot.layout = segment.layout;
    const int length = segment.layout.end - segment.layout.start;

    auto channelData = [&segment] (int c, int offset, int count)
    {
        const auto& buffer = segment.samples[c];
        if (buffer.data == nullptr || buffer.size < offset + count)
            return FloatSpan { nullptr, 0 };
        return FloatSpan { buffer.data + offset, count };
    };

    try
    {
        if (i == 0)
        {
            // The head is at least 32 long, so that the tail's partition (at
            // least 32) never exceeds it and the two parts stay aligned.
            const int headLen = std::min (std::max (nextPowerOfTwo (blockSize), 32), length);
            const int tailLen = length - headLen;
            for (int c = 0; c < numChannels; ++c)
            {
                auto* h = slot.head (c);
                const FloatSpan data = channelData (c, 0, headLen);
                if (h->impulseLength() == headLen && data.count == headLen)
                    h->replaceImpulse (data);
                else
                    h->setImpulse (std::max (blockSize, 32), data, 0);
            }
            const bool hadTail = slot.hasTail;
            slot.hasTail = tailLen > 0;
            if (tailLen > 0)
            {
                slot.headLength = headLen;
                const int partition = std::max (std::min (tailLen, headLen), 32);
                for (int c = 0; c < numChannels; ++c)
                {
                    auto* t = slot.tail (c);
                    const FloatSpan data = channelData (c, headLen, tailLen);
                    if (hadTail && t->impulseLength() == tailLen && data.count == tailLen)
                        t->replaceImpulse (data);
                    else
                        t->setImpulse (partition, data, 0);
                }
            }
        }
        else
        {
            for (int c = 0; c < numChannels; ++c)
            {
                auto* h = slot.head (c);
                const FloatSpan data = channelData (c, 0, length);
                if (h->impulseLength() == data.count && data.count > 0)
                    h->replaceImpulse (data);
                else
                    h->setImpulse (segment.layout.partitionSize, data, segment.layout.phase);
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory on the audio thread: this slot goes quiet instead of
        // taking the host down.
        for (auto& conv : slot.convolvers)
            if (conv != nullptr)
                conv->release();
        slot.hasTail = false;
    }

    if (! wasAudible && numChannels > 0 && audible())
        slot.clearEffects (perSlotActive);

    refreshEffectFlags (model);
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
    const int old = numSlots;
    numSlots = model.segmentCount;
    setNumSlots (numSlots);
    for (int k = old; k < activeSlotCount(); ++k)
        resetSlot (k);

    const int count = std::min ({ model.segmentCount, (int) model.segments.size(), (int) slots.size() });
    for (int i = 0; i < count; ++i)
        try
        {
            if (model.segments[(size_t) i] == nullptr)
                continue;
            const ImpulseSegment& s = *model.segments[(size_t) i];
            ReverbEngineSlot& slot = *slots[(size_t) i];
            for (int c = 0; c < numChannels; ++c)
                slot.phaseDistortion[c].setParameters (s.phaseDistAmount, s.effectLowHz, s.effectHighHz);
            slot.chorus.setParameters (s.chorusRateHz, s.chorusDepth);
            slot.chorus.bandSplit.setBands (0, false, s.effectLowHz, s.effectHighHz);
            slot.saturation.setDrive (s.saturationGainDb);
            slot.saturation.bandSplit.setBands (SaturationProcessor::latency, false, s.effectLowHz, s.effectHighHz);
            slot.width.setParameters (false, s.widthHigh, s.widthLow, s.widthCrossoverHz, s.balance);
            slot.inputCrossfeed = s.inputCrossfeed;
        }
        catch (const std::bad_alloc&)
        {
            // A delay line that could not grow keeps its old settings.
        }
    refreshEffectFlags (model);
}

} // namespace hvk
