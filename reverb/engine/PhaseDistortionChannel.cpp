/*
 * Blends a channel with its decorrelated copy in the middle band: one filter bank takes the dry
 * signal for the lows, one the mix, one the dry signal for the highs, and their sum is the output.
 * setParameters sets the weights, the decorrelator's glide and the band edges; prepare goes before
 * it, as it sets the rate these use and chooses shared or own work arrays. process runs one
 * channel, while the stereo and group paths take the same steps with the filters of several
 * channels batched. A dry weight of exactly 1 bypasses both audio and state.
 */
#include "reverb/engine/PhaseDistortionChannel.h"

#include "reverb/engine/CrossoverDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hvk
{

PhaseDistortionChannel::PhaseDistortionChannel()
    : lowBank (2), midBank (2), highBank (2)
{
}

void PhaseDistortionChannel::designBands (const PhaseDistortionChannel* like)
{
    const float inv = 1.0f / (float) sampleRate;
    // Edges are compared as fractions of the rate, so a new rate calls for a new design even at
    // the same Hz: 5000 Hz is about 0.104 at 48 kHz but 0.052 at 96 kHz.
    const float fLow = lowHz * inv, fHigh = highHz * inv;
    // Every segment's values are handed to both channels on each change,
    // mostly the same edges as before or as the channel or slot before: the
    // banks then take the targets designed for them (the same targets and
    // ramp as a design of their own gives).
    const auto designedFor = [fLow, fHigh] (const PhaseDistortionChannel* c)
    {
        return c != nullptr && sameDesignEdge (fLow, c->designedLow) && sameDesignEdge (fHigh, c->designedHigh);
    };
    // Its own targets are tried first, then those of `like`; the full design runs where neither
    // matches.
    if (const auto* source = designedFor (this) ? this : designedFor (like) ? like
                                                                            : nullptr)
    {
        lowBank.takeTargets (source->lowBank);
        midBank.takeTargets (source->midBank);
        highBank.takeTargets (source->highBank);
        // Recorded here too, so that this channel can in turn be the source for the next one.
        designedLow = fLow;
        designedHigh = fHigh;
        return;
    }
    designedLow = fLow;
    designedHigh = fHigh;
    ZpkPair low, mid, high;
    designThreeBandSplit (low, mid, high, fLow, fHigh);
    lowBank.setTargets (low.sections, low.count);
    midBank.setTargets (mid.sections, mid.count);
    highBank.setTargets (high.sections, high.count);
}

void PhaseDistortionChannel::prepare (int blockSize, double rate, EffectScratch* shared)
{
    sampleRate = rate;
    decorrelator.sampleRate = rate;
    scratch = shared;
    for (auto* b : { &dry, &lowScratch, &midScratch })
    {
        if (shared != nullptr)
            b->release();
        else
            b->resize (blockSize);
    }
    decorrelator.extraRingLength = blockSize;
    // Fifteen taps spread over 10 ms, rounded to whole samples: 480 samples at 48 kHz give a
    // spacing of 32.
    const int spacing = (int) ((float) (rate * 0.001) * 10.0f * 0.06666667f + 0.5f);
    decorrelator.setTaps (15, spacing);
    decorrelator.startNextTapMove();
    decorrelator.clearRing();
    lowBank.resetToTargets();
    midBank.resetToTargets();
    highBank.resetToTargets();
    designBands();
}

void PhaseDistortionChannel::setParameters (float v, float lo, float hi, const PhaseDistortionChannel* like)
{
    // Written so that NaN fails the comparison and becomes 0, as negative amounts do.
    const float a = v > 0.0f ? std::min (v, 1.0f) : 0.0f;
    if (a != amount)
    {
        amount = a;
        // The squares of the two weights add up to one, which keeps the power of uncorrelated
        // signals: an amount of 0.25 gives 0.5 wet and about 0.866 dry.
        wetWeight = std::sqrt (a);
        dryWeight = std::sqrt (1.0f - a);
        const float k = 250.0f * a * a;
        // This is tapCount * k / sampleRate. An amount of 0.5 gives k = 62.5, and with 15 taps at
        // 48 kHz a rate of about 0.0195; k = 0 stops the glide and avoids the division.
        decorrelator.glideRate = k > 0.0f ? (float) decorrelator.tapCount / ((float) sampleRate * (1.0f / k)) : 0.0f;
    }
    lowHz = lo;
    highHz = hi;
    designBands (like);
}

void PhaseDistortionChannel::clear()
{
    decorrelator.clearRing();
    lowBank.resetToTargets();
    midBank.resetToTargets();
    highBank.resetToTargets();
}

bool PhaseDistortionChannel::restsInSilence() const
{
    // At full dry, process returns before it touches samples or state, so whatever the memories
    // hold cannot sound.
    return dryWeight == 1.0f
           || (decorrelator.ringIsSilent() && lowBank.restsInSilence (1) && midBank.restsInSilence (1)
               && highBank.restsInSilence (1));
}

void PhaseDistortionChannel::skipSilence (int n)
{
    // The same early exit as in process: state that process would have left alone must not move on
    // here either.
    if (dryWeight == 1.0f || n <= 0)
        return;
    decorrelator.skipSilence (n);
    lowBank.skipSilence (n, 1);
    midBank.skipSilence (n, 1);
    highBank.skipSilence (n, 1);
}

void PhaseDistortionChannel::process (float* x, int n)
{
    // The exact comparison holds because sqrt (1 - 0) is exactly 1; an amount too small to change
    // 1.0f when subtracted bypasses as well.
    if (dryWeight == 1.0f || n <= 0)
        return;
    float* const d = workArray (0, n);
    if (d == nullptr)
        return;
    std::memcpy (d, x, sizeof (float) * (size_t) n);
    decorrelator.process (x, n);
    for (int k = 0; k < n; ++k)
        x[k] = dryWeight * d[k] + wetWeight * x[k];
    // x is both the middle band's source and the output. That works because recombineBands copies
    // the low and middle sources away before it writes to the output.
    recombineBands (d, n, x, n, d, n, x, n);
}

float* PhaseDistortionChannel::workArray (int i, int n, int side)
{
    // Six shared arrays, three a side: the second channel's dry copy is at 3 and its middle band
    // at 5. Own arrays need no side, as each channel object has its own set.
    if (scratch != nullptr)
        return n <= scratch->blockSize ? scratch->channel[3 * side + i].data : nullptr;
    AlignedBuffer* const own[3] = { &dry, &lowScratch, &midScratch };
    auto& b = *own[i];
    if (b.size != n)
        b.resize (n);
    return b.data;
}

void PhaseDistortionChannel::processStereo (PhaseDistortionChannel (&pair)[2], float* left, float* right, int n)
{
    // With one channel bypassed there is no pair to batch; process then leaves that channel alone
    // and runs the other in full.
    if (pair[0].dryWeight == 1.0f || pair[1].dryWeight == 1.0f || n <= 0)
    {
        pair[0].process (left, n);
        pair[1].process (right, n);
        return;
    }
    float* x[2] = { left, right };
    // Both channels may point to the same scratch, so without the side argument the second dry
    // copy would overwrite the first. No low array is asked for: the dry copy is filtered in place
    // as the low band.
    float* dry[2] = { pair[0].workArray (0, n, 0), pair[1].workArray (0, n, 1) };
    float* mid[2] = { pair[0].workArray (2, n, 0), pair[1].workArray (2, n, 1) };
    if (dry[0] == nullptr || dry[1] == nullptr || mid[0] == nullptr || mid[1] == nullptr)
        return;
    decorrelatePair (pair, x, dry, mid, n);
    PhaseDistortionChannel* pairs[1] = { pair };
    float* const* xs[1] = { x };
    float* const* drys[1] = { dry };
    float* const* mids[1] = { mid };
    filterBandsGroup (pairs, xs, drys, mids, 1, n);
}

void PhaseDistortionChannel::processStereoGroup (PhaseDistortionChannel* const* pairs, float* const* left,
                                                 float* const* right, int count, int n, float* const* work)
{
    PhaseDistortionChannel* joined[maxGroup];
    float* x[maxGroup][2];
    float* const* xs[maxGroup];
    float* const* drys[maxGroup];
    float* const* mids[maxGroup];
    int members = 0;
    for (int g = 0; g < std::min (count, maxGroup); ++g)
    {
        PhaseDistortionChannel* pair = pairs[g];
        if (pair[0].dryWeight == 1.0f || pair[1].dryWeight == 1.0f || n <= 0)
        {
            pair[0].process (left[g], n);
            pair[1].process (right[g], n);
            continue;
        }
        x[members][0] = left[g];
        x[members][1] = right[g];
        xs[members] = x[members];
        // Work arrays go by joined members, not by g, two dry then two middle: if pair 0 is
        // bypassed, pair 1 takes work[0] to work[3]. As members never exceeds g, this stays within
        // the arrays given for the pairs.
        drys[members] = work + 4 * members;
        mids[members] = work + 4 * members + 2;
        decorrelatePair (pair, xs[members], drys[members], mids[members], n);
        joined[members++] = pair;
    }
    if (members > 0)
        filterBandsGroup (joined, xs, drys, mids, members, n);
}

void PhaseDistortionChannel::decorrelatePair (PhaseDistortionChannel* pair, float* const* x, float* const* dry,
                                              float* const* mid, int n)
{
    for (int c = 0; c < 2; ++c)
    {
        PhaseDistortionChannel& p = pair[c];
        // The copy must come first, as the decorrelator overwrites x in place.
        std::memcpy (dry[c], x[c], sizeof (float) * (size_t) n);
        p.decorrelator.process (x[c], n);
        // The mix goes to the middle band's buffer, the dry signal back in
        // place for the high band; the low band takes the dry copy itself.
        for (int k = 0; k < n; ++k)
            mid[c][k] = p.dryWeight * dry[c][k] + p.wetWeight * x[c][k];
        std::memcpy (x[c], dry[c], sizeof (float) * (size_t) n);
    }
}

void PhaseDistortionChannel::filterBandsGroup (PhaseDistortionChannel* const* pairs, float* const* const* x,
                                               float* const* const* dry, float* const* const* mid, int count, int n)
{
    // Six one-channel banks a pair; the lanes take sixteen at most, so the
    // banks go in runs of sixteen.
    using Bank = BiquadFilterBank<2, 1>;
    constexpr int perPair = 6;
    Bank* banks[perPair * maxGroup];
    float* bandArrays[perPair * maxGroup];
    float* const* bandChannels[perPair * maxGroup];
    int total = 0;
    for (int g = 0; g < count; ++g)
    {
        PhaseDistortionChannel* pair = pairs[g];
        Bank* const own[perPair] = { &pair[0].lowBank, &pair[1].lowBank, &pair[0].midBank, &pair[1].midBank, &pair[0].highBank, &pair[1].highBank };
        // Same order as `own` above: entry b here is what bank b filters in place, so the two
        // lists must change together.
        float* const arrays[perPair] = { dry[g][0], dry[g][1], mid[g][0], mid[g][1], x[g][0], x[g][1] };
        for (int b = 0; b < perPair; ++b, ++total)
        {
            banks[total] = own[b];
            bandArrays[total] = arrays[b];
            // A one-channel bank still takes a list of channels; this entry serves as a list of
            // one.
            bandChannels[total] = &bandArrays[total];
        }
    }
    constexpr int run = (int) Bank::maxLaneBanks;
    // Three pairs make 18 banks, run as 16 and then 2; a full group of eight makes 48, in three
    // runs.
    for (int first = 0; first < total; first += run)
        Bank::processBanks (banks + first, bandChannels + first, std::min (run, total - first), 1, n);
    // Summed after the last run, since a run may end in the middle of a pair, with some of its
    // bands still unfiltered.
    for (int g = 0; g < count; ++g)
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < n; ++k)
                x[g][c][k] = dry[g][c][k] + mid[g][c][k] + x[g][c][k];
}

void PhaseDistortionChannel::recombineBands (const float* lowSrc, int lowCount, const float* midSrc, int midCount,
                                             const float* highSrc, int highCount, float* out, int outCount)
{
    float* const low = workArray (1, outCount);
    float* const middle = workArray (2, outCount);
    // Leaves the output as it was and the banks unadvanced.
    if (low == nullptr || middle == nullptr)
        return;
    std::memcpy (low, lowSrc, sizeof (float) * (size_t) std::min (lowCount, outCount));
    float* lo[1] = { low };
    lowBank.process (lo, outCount, 1);
    std::memcpy (middle, midSrc, sizeof (float) * (size_t) std::min (midCount, outCount));
    float* mi[1] = { middle };
    midBank.process (mi, outCount, 1);
    // The output is overwritten from here on, so both other sources must have been copied by now.
    // memmove lets highSrc be the output itself.
    std::memmove (out, highSrc, sizeof (float) * (size_t) std::min (highCount, outCount));
    float* hi[1] = { out };
    highBank.process (hi, outCount, 1);
    for (int k = 0; k < outCount; ++k)
        out[k] = low[k] + middle[k] + out[k];
}

} // namespace hvk
