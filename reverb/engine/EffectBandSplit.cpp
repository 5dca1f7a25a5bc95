/*
 * Splits a signal into three bands around processing done elsewhere and sums them again. The outer
 * bands are taken from a delayed copy of the input and filtered in separate buffers, while the
 * middle filter runs in place on whatever the spans hold at recombination. Splitting therefore has
 * to come before recombining, with the same block length and the band buffers left intact between.
 * The group methods do the same work for several splits at once. Filter memories and delay lines
 * carry over from block to block until clear.
 */
#include "reverb/engine/EffectBandSplit.h"

#include "reverb/engine/CrossoverDesign.h"

#include <algorithm>
#include <cstring>

namespace hvk
{

EffectBandSplit::EffectBandSplit()
    : lowBand (2), midBand (2), highBand (2)
{
    delayA.setLength (128);
    delayB.setLength (128);
}

// The new rate must be stored before setBands, which designs with it. The design is forced because
// unchanged band edges in Hz still need new coefficients at another rate. A shared scratch is
// borrowed, not owned, so it must outlive its use here.
void EffectBandSplit::prepare (int newBlockSize, double rate, EffectScratch* shared)
{
    blockSize = newBlockSize;
    sampleRate = rate;
    setBands (delay, true, lowHz, highHz);
    scratch = shared;
    // The high-band buffers are sized here too so that processing never allocates.
    for (auto& b : buffers)
    {
        if (shared != nullptr)
            b.release();
        else
            b.resize (blockSize);
    }
    clear();
}

void EffectBandSplit::clear()
{
    // Zero means nothing is known about the delays, so the next silence query scans them.
    delaysSilentFor = 0;
    delayA.restart();
    delayB.restart();
    lowBand.resetToTargets();
    midBand.resetToTargets();
    highBand.resetToTargets();
}

// Unchanged edges only update the delay, unless force is set. Otherwise the filter targets are
// copied from like when it was designed for matching edges at the same rate, which saves a new
// design.
void EffectBandSplit::setBands (int newDelay, bool force, float lo, float hi, const EffectBandSplit* like)
{
    if (lo == lowHz && hi == highHz && ! force)
    {
        delay = newDelay;
        // A longer line can bring older samples into reach that the last scan did not cover, so
        // its result is dropped.
        if (delayA.length != delay || delayB.length != delay)
            delaysSilentFor = 0;
        delayA.setLength (delay);
        delayB.setLength (delay);
        return;
    }
    lowHz = lo;
    highHz = hi;
    if (like != nullptr && like != this && like->designed && sameDesignEdge (lo, like->lowHz) && sameDesignEdge (hi, like->highHz)
        && like->sampleRate == sampleRate)
    {
        lowBand.takeTargets (like->lowBand);
        midBand.takeTargets (like->midBand);
        highBand.takeTargets (like->highBand);
    }
    else
    {
        // The design takes edges in cycles per sample: 480 Hz at 48000 Hz is 0.01.
        const float fLow = (float) ((double) lo * (1.0 / sampleRate));
        const float fHigh = (float) ((double) hi * (1.0 / sampleRate));
        ZpkPair low, mid, high;
        designThreeBandSplit (low, mid, high, fLow, fHigh);
        lowBand.setTargets (low.sections, low.count);
        midBand.setTargets (mid.sections, mid.count);
        highBand.setTargets (high.sections, high.count);
    }
    designed = true;
    delay = newDelay;
    if (delayA.length != delay || delayB.length != delay)
        delaysSilentFor = 0;
    delayA.setLength (delay);
    delayB.setLength (delay);
}

namespace
{
// Checks the last length samples behind the write position; the mask wraps the index around the
// buffer. A NaN counts as sound.
bool holdsSilence (const DelayLine<float>& d)
{
    for (int i = 1; i <= d.length; ++i)
        if (d.samples[(size_t) ((d.writePos - i) & d.mask)] != 0.0f)
            return false;
    return true;
}
} // namespace

// True when the delays hold only zeros and all three filters report rest. The scan of the delays
// is remembered as the number of channels it covered, so a query for two channels after a scan for
// one scans again.
bool EffectBandSplit::restsInSilence (int channels) const
{
    channels = std::min (channels, 2);
    // Delays found holding zeros keep holding them while they take only zeros.
    if (delaysSilentFor < channels)
    {
        if (! holdsSilence (delayA) || (channels > 1 && ! holdsSilence (delayB)))
            return false;
        delaysSilentFor = channels;
    }
    return lowBand.restsInSilence (channels) && midBand.restsInSilence (channels) && highBand.restsInSilence (channels);
}

// Moves the state on by n samples of silence without touching any audio buffer. delaysSilentFor
// may stay as it is, since zeros cannot end a silence.
void EffectBandSplit::skipSilence (int n, int channels)
{
    channels = std::min (channels, 2);
    for (int c = 0; c < channels; ++c)
        (c == 0 ? delayA : delayB).take (0.0f, n);
    lowBand.skipSilence (n, channels);
    highBand.skipSilence (n, channels);
    midBand.skipSilence (n, channels);
}

// Fills bands in the order low 0, low 1, high 0, high 1. The delay runs once per channel and its
// output is copied, because a second run would push the block into the line twice. The spans
// themselves stay unchanged for the middle band.
void EffectBandSplit::takeOuterBands (const ChannelSpan* spans, int channels, float* const* bands)
{
    const int n = spans[0].count;
    channels = std::min (channels, 2);
    // New input may hold sound, so the remembered silence ends here.
    delaysSilentFor = 0;
    for (int c = 0; c < channels; ++c)
    {
        std::memcpy (bands[c], spans[c].data, sizeof (float) * (size_t) n);
        (c == 0 ? delayA : delayB).process (bands[c], n);
        std::memcpy (bands[2 + c], bands[c], sizeof (float) * (size_t) n);
    }
}

void EffectBandSplit::splitOuterBands (const ChannelSpan* spans, int channels)
{
    const int n = spans[0].count;
    channels = std::min (channels, 2);
    float* bands[4] = {};
    for (int c = 0; c < channels; ++c)
    {
        auto& lb = scratch != nullptr ? scratch->band[c] : buffers[c];
        auto& hb = scratch != nullptr ? scratch->band[2 + c] : buffers[2 + c];
        if (scratch == nullptr)
        {
            // Own buffers are resized only when the block length differs from their size; a block
            // of the prepared size allocates nothing. Shared scratch is not resized and must
            // already hold n samples.
            if (lb.size != n)
                lb.resize (n);
            if (hb.size != n)
                hb.resize (n);
        }
        bands[c] = lb.data;
        bands[2 + c] = hb.data;
    }
    takeOuterBands (spans, channels, bands);
    EffectBandSplit* self = this;
    filterOuterBandsGroup (&self, 1, channels, bands, n);
}

// Expects the delayed input in bands already, as takeOuterBands leaves it, and filters it in
// place. Splits beyond maxGroup are not processed, so larger sets have to be passed in portions.
void EffectBandSplit::filterOuterBandsGroup (EffectBandSplit* const* splits, int count, int channels, float* const* bands,
                                             int n)
{
    // Both outer bands of every split at once, a channel in each lane.
    count = std::min (count, maxGroup);
    BiquadFilterBank<2, 2>* banks[2 * maxGroup];
    float* const* channelsOf[2 * maxGroup];
    for (int i = 0; i < count; ++i)
    {
        banks[2 * i] = &splits[i]->lowBand;
        banks[2 * i + 1] = &splits[i]->highBand;
        // Each split owns four consecutive pointers: split 1 has its low band at 4 and 5 and its
        // high band at 6 and 7.
        channelsOf[2 * i] = bands + 4 * i;
        channelsOf[2 * i + 1] = bands + 4 * i + 2;
    }
    BiquadFilterBank<2, 2>::processBanks (banks, channelsOf, 2 * count, std::min (channels, 2), n);
}

// Finds the outer bands where splitOuterBands put them, so the same scratch must be in place and
// no other split may have overwritten it.
void EffectBandSplit::recombine (const ChannelSpan* spans, int channels)
{
    channels = std::min (channels, 2);
    float* bands[4] = {};
    for (int c = 0; c < channels; ++c)
    {
        bands[c] = (scratch != nullptr ? scratch->band[c] : buffers[c]).data;
        bands[2 + c] = (scratch != nullptr ? scratch->band[2 + c] : buffers[2 + c]).data;
    }
    // The middle bank alone, as the banks' lanes pay only across splits.
    const int n = spans[0].count;
    float* mid[2] = {};
    for (int c = 0; c < channels; ++c)
        mid[c] = spans[c].data;
    midBand.process (mid, n, channels);
    addOuterBands (spans, channels, bands);
}

void EffectBandSplit::recombineGroup (EffectBandSplit* const* splits, const ChannelSpan* const* spans, int count,
                                      int channels, float* const* bands)
{
    count = std::min (count, maxGroup);
    channels = std::min (channels, 2);
    BiquadFilterBank<2, 2>* banks[maxGroup];
    float* mid[maxGroup][2] = {};
    float* const* channelsOf[maxGroup];
    for (int i = 0; i < count; ++i)
    {
        banks[i] = &splits[i]->midBand;
        for (int c = 0; c < channels; ++c)
            mid[i][c] = spans[i][c].data;
        channelsOf[i] = mid[i];
    }
    // One sample count, from the first span, serves the whole group, so all splits need equal
    // block lengths. The test keeps an empty group from reading that span.
    if (count > 0)
        BiquadFilterBank<2, 2>::processBanks (banks, channelsOf, count, channels, spans[0][0].count);
    for (int i = 0; i < count; ++i)
        addOuterBands (spans[i], channels, bands + 4 * i);
}

// Runs after the middle filter, since out is that filter's buffer; adding earlier would send the
// outer bands through it as well.
void EffectBandSplit::addOuterBands (const ChannelSpan* spans, int channels, const float* const* bands)
{
    const int n = spans[0].count;
    for (int c = 0; c < channels; ++c)
    {
        const float* lo = bands[c];
        const float* hi = bands[2 + c];
        float* out = spans[c].data;
        for (int k = 0; k < n; ++k)
            out[k] += lo[k] + hi[k];
    }
}

} // namespace hvk
