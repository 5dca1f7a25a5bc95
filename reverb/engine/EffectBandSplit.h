#pragma once

#include "framework/core/DelayLine.h"
#include "reverb/engine/BiquadFilterBank.h"
#include "reverb/engine/ChannelSpan.h"
#include "reverb/engine/AlignedBuffer.h"
#include "reverb/engine/EffectScratch.h"

namespace hvk
{

// Three-band split around an effect: the outer bands are taken from the input
// before the effect, the effect's own output is filtered to the middle band,
// and the three are added. Without an effect the sum is an all-pass.
class EffectBandSplit
{
public:
    EffectBandSplit();

    // Redesigns for the rate, sizes scratch (or takes `shared`'s bands, which
    // must hold a block while it is in use), restarts the delays, resets the banks.
    void prepare (int blockSize, double sampleRate, EffectScratch* shared = nullptr);
    // Band edges in Hz (redesign only on change or when forced) and the outer
    // bands' delay in samples.
    // `like`: a split that may hold the design for the same edges already,
    // which this one then takes in place of a design of its own.
    void setBands (int delay, bool force, float lowHz, float highHz, const EffectBandSplit* like = nullptr);
    // Fills the low and high band buffers from the unprocessed input. Audio thread.
    void splitOuterBands (const ChannelSpan* spans, int channels);
    // Middle band of the processed spans plus the stored outer bands. Audio thread.
    void recombine (const ChannelSpan* spans, int channels);

    // The same for up to maxGroup splits, each with its outer bands in
    // bands[4 * i] .. bands[4 * i + 3] (low of channels 0 and 1, then high)
    // in place of its own: takeOuterBands copies the input as splitOuterBands
    // does but leaves it unfiltered; filterOuterBandsGroup then filters every
    // split's, and recombineGroup recombines every split, their banks side by
    // side in lanes. The same bits as each split alone. Audio thread.
    static constexpr int maxGroup = 8;
    void takeOuterBands (const ChannelSpan* spans, int channels, float* const* bands);
    static void filterOuterBandsGroup (EffectBandSplit* const* splits, int count, int channels, float* const* bands, int n);
    static void recombineGroup (EffectBandSplit* const* splits, const ChannelSpan* const* spans, int count, int channels,
                                float* const* bands);
    // Restarts the delay lines and clears the banks. Audio thread.
    void clear();
    // Silence in gives silence out: the delays and the banks hold only zeros.
    bool restsInSilence (int channels) const;
    // splitOuterBands and recombine on n zeros while restsInSilence holds:
    // the delays take the zeros, the banks' glides move on. Audio thread.
    void skipSilence (int n, int channels);

    double sampleRate = 44100.0;
    int blockSize = 512;
    DelayLine<float> delayA, delayB;
    BiquadFilterBank<2, 2> lowBand, midBand, highBand;
    AlignedBuffer buffers[4]; // low band of channels 0, 1; high band of channels 0, 1 (without shared scratch)
    EffectScratch* scratch = nullptr;
    float lowHz = 100.0f, highHz = 1000.0f;
    int delay = 0;
    bool designed = false; // the banks hold the design for lowHz and highHz at sampleRate

private:
    static void addOuterBands (const ChannelSpan* spans, int channels, const float* const* bands);
    mutable int delaysSilentFor = 0; // channels whose delay is known to hold only zeros
};

} // namespace hvk
