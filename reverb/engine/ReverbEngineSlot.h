#pragma once

#include "reverb/engine/ChorusProcessor.h"
#include "reverb/engine/FastConvFade.h"
#include "reverb/engine/PhaseDistortionChannel.h"
#include "reverb/engine/ReverbImpulseModel.h"
#include "reverb/engine/SaturationProcessor.h"
#include "reverb/engine/StereoWidthBalance.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace hvk
{

// The convolution of one segment: the convolvers of its head part (and, in
// slot 0, of its tail part) for both channels, and how far back in the input
// history each part reads so that it sounds at its place in the response.
struct SegmentConvolution
{
    SegmentConvolution (bool firstSlot, FftWrapperMap& wrappers, ConvolverMemory& memory);

    FastConvFade* head (int channel) const { return convolvers[channel].get(); }
    FastConvFade* tail (int channel) const { return convolvers[2 + channel].get(); }

    // Frees the convolvers' memory; the segment goes quiet.
    void release();
    // Clears the signal history of every convolver. Audio thread.
    void reset (double sampleRate, int channels);
    std::size_t memoryInUse() const noexcept;

    // Heads of channels 0 and 1, then tails of channels 0 and 1 (slot 0 only).
    std::unique_ptr<FastConvFade> convolvers[4];
    ImpulseSegmentLayout layout {};
    bool audible = false; // some convolver in use holds a sound
    bool hasTail = false;
    int headLength = 0;
    int64_t headLookback = 0;
    int64_t tailLookback = 0;
    // Engine time until which its heads' outputs are (or may still be) part
    // of a shared output: the slot's gain must not change before.
    int64_t outputSharedUntil = std::numeric_limits<int64_t>::min();
};

// One impulse segment's place in the engine: the segment playing, the one
// fading in over it when a new response arrives, and the segment's own wet
// effects, which run on the crossfaded sum of the two.
class ReverbEngineSlot
{
public:
    enum Effect
    {
        chorusEffect = 0,
        phaseDistortionEffect,
        saturationEffect,
        widthEffect,
        effectCount
    };

    ReverbEngineSlot (bool firstSlot, FftWrapperMap& wrappers, ConvolverMemory& memory);
    ~ReverbEngineSlot();

    ReverbEngineSlot (const ReverbEngineSlot&) = delete;
    ReverbEngineSlot& operator= (const ReverbEngineSlot&) = delete;

    // Clears the running state of the effects named by the mask (chorus, phase
    // distortion, saturation, width). Audio thread.
    void clearEffects (const bool mask[effectCount]);
    // Every effect the mask names, run as the engine runs it on `channels`
    // channels (width only in stereo), gives silence for silence and keeps its
    // memory as it is.
    bool effectsRestInSilence (const bool mask[effectCount], int channels, bool stereo) const;
    // Runs them on n samples of silence while effectsRestInSilence holds:
    // modulation, glides and counters move on as if worked through. Audio thread.
    void skipEffectsInSilence (const bool mask[effectCount], int channels, bool stereo, int n);

    SegmentConvolution& playing() noexcept { return convolution[playingIndex]; }
    SegmentConvolution& incoming() noexcept { return convolution[1 - playingIndex]; }
    const SegmentConvolution& playing() const noexcept { return convolution[playingIndex]; }
    const SegmentConvolution& incoming() const noexcept { return convolution[1 - playingIndex]; }

    // Sounds or is about to: the engine runs it.
    bool isLive() const noexcept { return fading || playing().audible; }
    // Audio thread: the faded-in segment takes over; the old one's memory goes back.
    void finishFade();

    SegmentConvolution convolution[2];
    int playingIndex = 0;
    bool fading = false;
    int fadePosition = 0;
    PhaseDistortionChannel phaseDistortion[2];
    SaturationProcessor saturation;
    StereoWidthBalance width;
    ChorusProcessor chorus;
    float inputCrossfeed = 0.5f;
    // The engine's prepare (rate, block size, channels) it was built for, and
    // whether it holds a response's effect values yet.
    int32_t generation = 0;
    bool settingsApplied = false;
};

} // namespace hvk
