#pragma once

#include "reverb/engine/BiquadFilterBank.h"
#include "reverb/engine/AlignedBuffer.h"
#include "reverb/engine/EffectScratch.h"
#include "reverb/engine/VelvetDecorrelator.h"

#include <limits>

namespace hvk
{

// Phase distortion of one channel: an equal-power mix of the signal and its
// velvet-noise scrambled copy, applied between two band edges.
class PhaseDistortionChannel
{
public:
    PhaseDistortionChannel();

    // `shared`: scratch for the dry copy and the bands, which then hold none of their own.
    void prepare (int blockSize, double sampleRate, EffectScratch* shared = nullptr);
    // Amount 0..1 and band edges in Hz. `like`: a channel whose bands may
    // have been designed for the same edges already, whose design they then take.
    void setParameters (float amount, float lowHz, float highHz, const PhaseDistortionChannel* like = nullptr);
    // In place on one channel. Audio thread.
    void process (float* samples, int n);
    // process of both channels of a pair, with the same bits; their band
    // filters run side by side where their designs agree. Audio thread.
    static void processStereo (PhaseDistortionChannel (&pair)[2], float* left, float* right, int n);
    // processStereo of up to maxGroup pairs (pairs[g] the first of pair g,
    // left[g] and right[g] its channels, n samples each), the band filters of
    // all of them side by side; work[4g] .. work[4g + 3] are arrays of a
    // block for pair g. The same bits as each alone. Audio thread.
    static constexpr int maxGroup = 8;
    static void processStereoGroup (PhaseDistortionChannel* const* pairs, float* const* left, float* const* right,
                                    int count, int n, float* const* work);
    // output = low(lowSrc) + middle(midSrc) + high(highSrc). Audio thread.
    void recombineBands (const float* lowSrc, int lowCount, const float* midSrc, int midCount,
                         const float* highSrc, int highCount, float* out, int outCount);
    // Clears the decorrelator ring and the band banks. Audio thread.
    void clear();
    // Silence in gives silence out and leaves every memory as it is.
    bool restsInSilence() const;
    // process on n zeros while restsInSilence holds: the decorrelator's
    // gliding tap and the bands' glides move on. Audio thread.
    void skipSilence (int n);

    double sampleRate = 48000.0;
    AlignedBuffer dry;
    float amount = 0.0f, wetWeight = 0.0f, dryWeight = 1.0f;
    float lowHz = 100.0f, highHz = 5000.0f;
    VelvetDecorrelator decorrelator;
    AlignedBuffer lowScratch, midScratch;
    EffectScratch* scratch = nullptr;
    BiquadFilterBank<2, 1> lowBank, midBank, highBank;

private:
    void designBands (const PhaseDistortionChannel* like = nullptr);
    // The normalised edges the banks' targets were designed for (NaN: none yet).
    float designedLow = std::numeric_limits<float>::quiet_NaN(), designedHigh = std::numeric_limits<float>::quiet_NaN();
    // The scrambled copy of both channels x of a pair, mixed into mid; dry
    // keeps the input, which x takes back.
    static void decorrelatePair (PhaseDistortionChannel* pair, float* const* x, float* const* dry, float* const* mid,
                                 int n);
    // The bands of `count` pairs, filtered side by side, added into x.
    static void filterBandsGroup (PhaseDistortionChannel* const* pairs, float* const* const* x, float* const* const* dry,
                                  float* const* const* mid, int count, int n);
    // Dry copy (0), low (1) or middle band (2) for n samples; null when the
    // shared scratch is smaller. `side` 1 is the second channel of a pair
    // run together, which needs shared arrays of its own.
    float* workArray (int i, int n, int side = 0);
};

} // namespace hvk
