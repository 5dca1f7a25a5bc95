#pragma once

#include "framework/core/DelayLine.h"
#include "reverb/engine/ChannelSpan.h"
#include "reverb/engine/AlignedBuffer.h"
#include "reverb/engine/EffectBandSplit.h"
#include "reverb/engine/EffectScratch.h"
#include "reverb/engine/HalfbandOversampler.h"
#include "reverb/engine/SoftSaturatorKnee.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace hvk
{

// Saturation of the middle band: a soft-knee tanh curve at twice the rate by
// second-order antiderivatives, an equaliser for the scheme's own treble
// loss, and level matching so the tail gains harmonics, not loudness.
class SaturationProcessor
{
public:
    // Linear-phase equaliser (49 taps, delay 24) that undoes the high-frequency
    // loss of the three-sample average at the oversampled rate.
    struct Equaliser
    {
        static const float coefficients[25];
        float history[48] = {};  // the 48 samples before the next, oldest first
        bool historyZero = true; // known to hold only zeros
        // In place. Audio thread.
        void process (float* x, int n);
        // process on n zeros while historyZero holds: zeros shift into zeros. Audio thread.
        void skipSilence (int) {}
        void reset();
    };

    SaturationProcessor();

    // `shared`: scratch for the oversampled signal, the levels and the band
    // split, which then hold none of their own.
    void prepare (int blockSize, double sampleRate, EffectScratch* shared = nullptr);
    // Drive in dB (0..40).
    void setDrive (float gainDb);
    // In place; channel 0's count governs. Audio thread.
    void process (const ChannelSpan* spans, int channels);
    // process of up to EffectBandSplit::maxGroup processors (spans[g] their
    // channels, all of one count), their oversamplers, level followers and
    // band splits side by side in lanes; bands[4g] .. bands[4g + 3] are
    // arrays of a block and oversampled[2g], oversampled[2g + 1] arrays of two
    // blocks for processor g, `levels` an array of 2 · maxGroup blocks. The
    // same bits as each alone. Audio thread.
    static void processGroup (SaturationProcessor* const* group, const ChannelSpan* const* spans, int count,
                              int channels, float* const* bands, float* const* oversampled, float* levels);
    // Clears every running state. Audio thread.
    void reset();
    // Silence in gives silence out and leaves every memory as it is: filters
    // and delays hold zeros, the level followers sit at their floors.
    bool restsInSilence (int channels) const;
    // process on n zeros while restsInSilence holds: the glides move on and
    // the delays take what they would. Audio thread.
    void skipSilence (int n, int channels);

    // Without shared scratch: the oversampled signal (two channels of twice
    // the block) and the input and output levels.
    AlignedBuffer ownScratch[4];
    EffectScratch* scratch = nullptr;
    double inputAccumulator = 0.0, outputAccumulator = 0.0;
    float inputCoefficient = 0.0f, outputCoefficient = 0.0f;
    DelayLine<float> levelDelay;
    EffectBandSplit bandSplit;
    DelayLine<float> oversampledDelay[2];
    Equaliser equaliser[2];
    SoftSaturatorKnee<2, nonlinearFunctions::TanhFnc, 2> shaper;
    HalfbandOversampler mainOversampler[2];
    HalfbandOversampler matchingOversampler[2];
    float linearDrive = 1.0f;
    double sampleRate = 48000.0;
    int blockSize = 512;

    static constexpr int latency = 25;

private:
    bool canProcess (int n) const noexcept { return n > 0 && n <= blockSize && workHolds (n); }
    // process up to the level followers: the shaped middle in place, the
    // powers of input and output at inputPower[k · stride] and
    // outputPower[k · stride]; the outer bands go to `outer` unfiltered (or,
    // without it, through the split's own filters).
    void shape (const ChannelSpan* spans, int channels, float* const* outer, float* inputPower, float* outputPower,
                std::size_t stride);
    // Its stages between the oversamplers: with the dry signal filtered in
    // spans and its oversampled form in os, the input's power, the outer
    // bands, the curve and the oversampled delay.
    void shapeOversampled (const ChannelSpan* spans, int channels, float* const* os, float* const* outer,
                           float* inputPower, std::size_t stride);
    // And after the way down: the equaliser and the output's power.
    void finishShape (const ChannelSpan* spans, int channels, float* outputPower, std::size_t stride);
    // The rest up to the band split's recombination, from the followed input
    // and output levels in work (2) and work (3).
    void matchLevels (const ChannelSpan* spans, int channels);
    // The two followers of each of several processors, as the vector
    // library's lanes take them.
    struct FollowerLanes
    {
        double accumulators[2 * EffectBandSplit::maxGroup];
        double coefficients[2 * EffectBandSplit::maxGroup];
        double floors[2 * EffectBandSplit::maxGroup];
        int count = 0;
        void add (const SaturationProcessor& p);
        void give (SaturationProcessor& p, int member) const;
    };
    // The arrays process works in: oversampled 0 and 1, input and output levels.
    float* work (int i) const noexcept
    {
        if (scratch != nullptr)
            return (i < 2 ? scratch->oversampled[i] : scratch->level[i - 2]).data;
        return ownScratch[i].data;
    }
    bool workHolds (int n) const noexcept { return scratch != nullptr ? n <= scratch->blockSize : n <= ownScratch[3].size; }
};

} // namespace hvk
