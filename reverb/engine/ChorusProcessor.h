#pragma once

#include "reverb/engine/ChannelSpan.h"
#include "reverb/engine/EffectBandSplit.h"
#include "reverb/engine/ThiranDelayLine.h"

#include <cmath>

namespace hvk
{

// Chorus on the middle band: a delay of 3.5 ms moved by a sine LFO of
// +-3.4 ms x depth, in opposite directions on the two channels.
class ChorusProcessor
{
public:
    // `shared`: scratch for the band split, which then holds none of its own.
    void prepare (int blockSize, int channels, double sampleRate, EffectScratch* shared = nullptr);
    // Rate in Hz and depth 0..1; a depth change glides over 50 ms.
    void setParameters (float rateHz, float depth);
    // In place; channel 0's count governs. Audio thread.
    void process (const ChannelSpan* spans);
    // Choruses processed side by side at most.
    static constexpr int maxGroup = 8;
    // process of up to maxGroup choruses (spans[g] their two channels, all of
    // one count), the delay lines of the stereo ones in lanes; the same bits
    // as each alone. delays[2g], delays[2g + 1], wet[2g] and wet[2g + 1] are
    // arrays of a block for chorus g, bands[4g] .. bands[4g + 3] its outer
    // bands (EffectBandSplit::recombineGroup). Audio thread.
    static void processGroup (ChorusProcessor* const* group, const ChannelSpan* const* spans, int count,
                              float* const* delays, float* const* wet, float* const* bands);
    // Clears the delay lines and the band split, keeps rate, depth and phase. Audio thread.
    void clear();
    // Silence in gives silence out: lines and band split hold only zeros.
    bool restsInSilence() const;
    // process on n zeros while restsInSilence holds: only the LFO, the depth
    // glide and the band split's glides move on. Audio thread.
    void skipSilence (int n);

    double sampleRate = 48000.0;
    int channelCount = 2;
    float rate = 0.0f;
    float depthCurrent = 0.0f, depthTarget = 0.0f, depthStep = 0.0f, depthRemaining = 0.0f;
    float depthRampLength = 1.0f;
    float phase = 0.0f;
    float phaseIncrement = 0.0f;
    float amplitude = 0.0f;
    ThiranDelayLine left, right;
    EffectBandSplit bandSplit;

private:
    // One sample of the depth glide.
    void stepDepthGlide();
    // The LFO's delays for samples [from, from + count) of a block whose
    // first rampCount samples glide the depth.
    void lfoDelays (int from, int count, int rampCount, float* delayLeft, float* delayRight);
    // Notes the block's silence to the lines; when they rest in it, moves the
    // LFO on over it and says so (the lines then give zeros).
    bool restAtSilence (const ChannelSpan* spans, int channels);
    // The LFO and the depth glide over n samples of lines at rest.
    void advanceAtRest (int n);
    float increment() const { return (float) ((double) rate * 2.0 * M_PI / sampleRate); }
};

} // namespace hvk
