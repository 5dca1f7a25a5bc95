/*
 * Holds the two convolutions of one impulse segment and swaps their roles when a crossfade ends,
 * so the convolver objects are built once and reused for later responses. Releasing a convolution
 * empties it but keeps those objects. The effect functions share one mask: effectsRestInSilence
 * must hold before skipEffectsInSilence may stand in for real processing, and both count width
 * only in stereo.
 */
#include "reverb/engine/ReverbEngineSlot.h"

#include <algorithm>

namespace hvk
{

SegmentConvolution::SegmentConvolution (bool firstSlot, FftWrapperMap& wrappers, ConvolverMemory& memory)
{
    // Convolvers for both channels from the start, so that a later stereo
    // prepare finds everything it needs. Only slot 0 has a zero-latency head;
    // a long later segment may have a tail too.
    for (int c = 0; c < 2; ++c)
    {
        // Channel c has its head at index c and its tail at 2 + c, which head() and tail() rely
        // on.
        convolvers[c] = std::make_unique<FastConvFade> (firstSlot, &wrappers, memory);
        convolvers[2 + c] = std::make_unique<FastConvFade> (false, &wrappers, memory);
    }
}

void SegmentConvolution::release()
{
    for (auto& conv : convolvers)
        if (conv != nullptr)
            conv->release();
    audible = false;
    hasTail = false;
    // The lowest time means that no shared output holds back a gain change.
    outputSharedUntil = std::numeric_limits<int64_t>::min();
}

void SegmentConvolution::reset (double sampleRate, int channels)
{
    for (int c = 0; c < channels; ++c)
    {
        if (auto* h = head (c))
            h->reset (sampleRate);
        if (auto* t = tail (c))
            t->reset (sampleRate);
    }
}

std::size_t SegmentConvolution::memoryInUse() const noexcept
{
    std::size_t bytes = 0;
    for (const auto& conv : convolvers)
        if (conv != nullptr)
            bytes += conv->memoryInUse();
    return bytes;
}

// Both convolutions get the same firstSlot, because either can be the playing one after a fade.
ReverbEngineSlot::ReverbEngineSlot (bool firstSlot, FftWrapperMap& wrappers, ConvolverMemory& memory)
    : convolution { SegmentConvolution (firstSlot, wrappers, memory), SegmentConvolution (firstSlot, wrappers, memory) }
{
}

// Members go in reverse order: effects first, convolvers last.
ReverbEngineSlot::~ReverbEngineSlot() = default;

void ReverbEngineSlot::finishFade()
{
    if (! fading)
        return;
    // Released before the index flips: afterwards playing() would name the new segment, and its
    // sound would be lost.
    playing().release();
    playingIndex = 1 - playingIndex;
    fading = false;
    fadePosition = 0;
}

bool ReverbEngineSlot::effectsRestInSilence (const bool mask[effectCount], int channels, bool stereo) const
{
    if (mask[chorusEffect] && ! chorus.restsInSilence())
        return false;
    if (mask[phaseDistortionEffect])
        for (int c = 0; c < std::min (channels, 2); ++c)
            if (! phaseDistortion[c].restsInSilence())
                return false;
    if (mask[saturationEffect] && ! saturation.restsInSilence (channels))
        return false;
    return ! (mask[widthEffect] && stereo) || width.restsInSilence();
}

void ReverbEngineSlot::skipEffectsInSilence (const bool mask[effectCount], int channels, bool stereo, int n)
{
    if (mask[chorusEffect])
        chorus.skipSilence (n);
    if (mask[phaseDistortionEffect])
        for (int c = 0; c < std::min (channels, 2); ++c)
            phaseDistortion[c].skipSilence (n);
    if (mask[saturationEffect])
        saturation.skipSilence (n, channels);
    if (mask[widthEffect] && stereo)
        width.skipSilence (n);
}

void ReverbEngineSlot::clearEffects (const bool mask[effectCount])
{
    if (mask[chorusEffect])
        chorus.clear();
    // Both channels are cleared whatever the channel count, so no old state waits for a later
    // stereo run.
    if (mask[phaseDistortionEffect])
        for (auto& p : phaseDistortion)
            p.clear();
    if (mask[saturationEffect])
        saturation.reset();
    if (mask[widthEffect])
        width.reset();
}

} // namespace hvk
