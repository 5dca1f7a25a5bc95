/*
 * Runs a mono or stereo chorus in which one LFO sweeps two delay lines in opposite directions,
 * while bandSplit takes the outer bands from the input and recombines them with the delayed
 * signal. For each block lfoDelays turns the phase and the depth glide into delay times for the
 * lines. When the input is silent and the lines are at rest, the lines are skipped but phase and
 * glide still move on. processGroup does this work for several instances side by side. prepare
 * comes first, as it sets the values that depend on the sample rate.
 */
#include "reverb/engine/ChorusProcessor.h"

#include "reverb/engine/SilenceShortcuts.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

namespace hvk
{

namespace
{
constexpr float twoPi = 6.2831855f;
} // namespace

void ChorusProcessor::prepare (int blockSize, int channels, double rateHz, EffectScratch* shared)
{
    const float s = 0.001f * (float) rateHz;
    channelCount = channels;
    sampleRate = rateHz;
    // The glide lasts 50 ms, 2400 samples at 48 kHz; the floor of 1 keeps the division in
    // setParameters valid.
    const int ramp = (int) (50.0f * s);
    depthRampLength = ramp < 2 ? 1.0f : (float) ramp;
    depthCurrent = depthTarget;
    depthRemaining = 0.0f;
    phaseIncrement = increment();
    // The swing reaches 3.4 ms per unit of depth, under the 3.5 ms base: at 48 kHz and depth 1 the
    // delay stays between about 4.8 and 331.2 samples.
    amplitude = depthTarget * 3.4f * s;
    phase = 0.0f;
    left.setDelay (3.5f * s, 3.45f * s);
    right.setDelay (3.5f * s, 3.45f * s);
    phase += phaseIncrement;
    if (phase >= twoPi)
        phase -= twoPi;
    bandSplit.prepare (blockSize, rateHz, shared);
    left.clear();
    right.clear();
}

void ChorusProcessor::setParameters (float rateHz, float depth)
{
    rate = rateHz;
    if (depth != depthTarget)
    {
        depthTarget = depth;
        // A change during a glide starts again from the depth reached so far, over the full
        // length.
        depthStep = (depth - depthCurrent) / depthRampLength;
        depthRemaining = depthRampLength;
    }
    phaseIncrement = increment();
    amplitude = (float) sampleRate * 0.001f * (depthCurrent * 3.4f);
}

void ChorusProcessor::clear()
{
    left.clear();
    right.clear();
    bandSplit.clear();
}

void ChorusProcessor::stepDepthGlide()
{
    depthRemaining -= 1.0f;
    // Counting back from the target avoids piling up rounding errors and lands exactly on
    // depthTarget when depthRemaining reaches 0. Callers make sure that at least one step is left.
    depthCurrent = depthTarget - depthRemaining * depthStep;
    phaseIncrement = increment();
    amplitude = depthCurrent * 3.4f * (0.001f * (float) sampleRate);
}

void ChorusProcessor::advanceAtRest (int n)
{
    // Lines at rest give zeros: only the LFO and the depth glide move on. Each
    // glide step sets the depth from the steps left alone, and leaves the
    // increment as it was, so the last step alone gives the same bits.
    const int rampCount = std::min (n, (int) depthRemaining);
    if (rampCount > 0)
    {
        // With 2400 steps left and n = 512, this takes off 511 and the call below one more,
        // leaving 1888.
        depthRemaining -= (float) (rampCount - 1);
        stepDepthGlide();
    }
    for (int k = 0; k < n;)
    {
        k += addRepeatedly (phase, phaseIncrement, n - k, twoPi);
        if (k == n)
            break;
        phase += phaseIncrement;
        if (phase >= twoPi)
            phase -= twoPi;
        ++k;
    }
    left.skipSilence (n);
    if (std::min (channelCount, 2) > 1)
        right.skipSilence (n);
}

bool ChorusProcessor::restsInSilence() const
{
    const int channels = std::min (channelCount, 2);
    return left.restsInSilence() && (channels < 2 || right.restsInSilence()) && bandSplit.restsInSilence (channels);
}

void ChorusProcessor::skipSilence (int n)
{
    if (n <= 0)
        return;
    bandSplit.skipSilence (n, std::min (channelCount, 2));
    left.noteInput (true, n);
    right.noteInput (true, n);
    advanceAtRest (n);
}

namespace
{
// fastSine of four phases, operation for operation.
__m128 fastSineFour (__m128 x)
{
    // k is the nearest whole number of turns; the small constant on the next line makes up for 2
    // pi being rounded to a float.
    const __m128 k = _mm_cvtepi32_ps (_mm_cvtps_epi32 (_mm_mul_ps (x, _mm_set1_ps (0.159154937f))));
    const __m128 r = _mm_add_ps (_mm_sub_ps (x, _mm_mul_ps (k, _mm_set1_ps (6.28318548f))), _mm_mul_ps (k, _mm_set1_ps (1.74845553e-7f)));
    const __m128 sign = _mm_set1_ps (-0.0f);
    // A parabola through the sine's zeros and peaks, corrected on the return line: for pi/6 it
    // gives 0.5556, then about 0.5017 against a true 0.5. Regrouping the operations could change
    // the last bits and break the match with fastSine.
    const __m128 y = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (1.27323954f), r),
                                 _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.405284735f), r), _mm_andnot_ps (sign, r)));
    return _mm_add_ps (y, _mm_mul_ps (_mm_set1_ps (0.217921764f), _mm_sub_ps (_mm_mul_ps (y, _mm_andnot_ps (sign, y)), y)));
}
} // namespace

void ChorusProcessor::lfoDelays (int from, int count, int rampCount, float* delayLeft, float* delayRight)
{
    const float base = left.getBaseDelay();
    // While the depth glides, sample by sample; then the phases in a row and
    // their sines four at a time, with the same bits.
    const int gliding = std::clamp (rampCount - from, 0, count);
    // rampCount counts from the start of the block: with 300 steps and chunks of 256, the first
    // chunk glides throughout and the second for 44 samples.
    for (int k = 0; k < gliding; ++k)
    {
        stepDepthGlide();
        const float m = amplitude * fastSine (phase);
        phase += phaseIncrement;
        if (phase >= twoPi)
            phase -= twoPi;
        delayLeft[k] = base + m;
        delayRight[k] = base - m;
    }
    for (int k = gliding; k < count; ++k)
    {
        // delayLeft holds the phases for now; the loops below read each one before overwriting it
        // with its delay.
        delayLeft[k] = phase;
        phase += phaseIncrement;
        if (phase >= twoPi)
            phase -= twoPi;
    }
    int k = gliding;
    for (; k + 4 <= count; k += 4)
    {
        const __m128 m = _mm_mul_ps (_mm_set1_ps (amplitude), fastSineFour (_mm_loadu_ps (delayLeft + k)));
        _mm_storeu_ps (delayLeft + k, _mm_add_ps (_mm_set1_ps (base), m));
        _mm_storeu_ps (delayRight + k, _mm_sub_ps (_mm_set1_ps (base), m));
    }
    for (; k < count; ++k)
    {
        const float m = amplitude * fastSine (delayLeft[k]);
        delayLeft[k] = base + m;
        delayRight[k] = base - m;
    }
}

// Does more than answer, so it runs once per block: the lines are told whether the input was
// silent, and on true the phase and glide have already moved on. The samples stay as they are,
// since resting lines would give zeros too.
bool ChorusProcessor::restAtSilence (const ChannelSpan* spans, int channels)
{
    const int n = spans[0].count;
    const float* l = spans[0].data;
    const float* r = channels > 1 ? spans[1].data : nullptr;
    const bool silent = isAllZero (l, n) && (r == nullptr || isAllZero (r, n));
    left.noteInput (silent, n);
    right.noteInput (silent, n);
    if (! (silent && silenceShortcutsEnabled() && left.isAtRest() && (r == nullptr || right.isAtRest())))
        return false;
    advanceAtRest (n);
    return true;
}

void ChorusProcessor::process (const ChannelSpan* spans)
{
    const int n = spans[0].count;
    if (n <= 0 || (bandSplit.scratch != nullptr && n > bandSplit.scratch->blockSize))
        return;
    const int channels = std::min (channelCount, 2);
    bandSplit.splitOuterBands (spans, channels);

    float* l = spans[0].data;
    float* r = channels > 1 ? spans[1].data : nullptr;
    const int rampCount = std::min (n, (int) depthRemaining);
    if (restAtSilence (spans, channels))
    {
        // The band split still has to run: resting lines do not mean that it rests too, and
        // restsInSilence tests it separately.
        bandSplit.recombine (spans, channels);
        return;
    }
    // The LFO first, then the lines over the chunk (side by side in stereo).
    constexpr int chunk = 256;
    float delayLeft[chunk], delayRight[chunk];
    for (int from = 0; from < n; from += chunk)
    {
        const int count = std::min (chunk, n - from);
        lfoDelays (from, count, rampCount, delayLeft, delayRight);
        if (r != nullptr)
            ThiranDelayLine::processPair (left, right, l + from, r + from, delayLeft, delayRight, count);
        else
            for (int k = 0; k < count; ++k)
                l[from + k] = left.processSample (l[from + k], delayLeft[k]);
    }
    bandSplit.recombine (spans, channels);
}

static_assert (ChorusProcessor::maxGroup == EffectBandSplit::maxGroup, "a group's band splits run together");

// Stereo choruses with non-empty rings and the same block length as the first one joined share a
// single processLanes call; those that differ go through process alone. delays and wet hold two
// buffers per group index, each at least a block long, while bands holds four per joined member.
void ChorusProcessor::processGroup (ChorusProcessor* const* group, const ChannelSpan* const* spans, int count,
                                    float* const* delays, float* const* wet, float* const* bands)
{
    ThiranDelayLine* lines[2 * maxGroup];
    const float* in[2 * maxGroup];
    float* out[2 * maxGroup];
    const float* d[2 * maxGroup];
    int joined[maxGroup];
    int members = 0, n = 0;
    count = std::min (count, (int) maxGroup);
    for (int g = 0; g < count; ++g)
    {
        ChorusProcessor& chorus = *group[g];
        const ChannelSpan* sp = spans[g];
        const int samples = sp[0].count;
        const bool stereo = std::min (chorus.channelCount, 2) == 2 && sp[1].data != nullptr;
        if (! stereo || chorus.left.getRingSize() == 0 || chorus.right.getRingSize() == 0 || (members > 0 && samples != n))
        {
            chorus.process (sp);
            continue;
        }
        if (samples <= 0 || (chorus.bandSplit.scratch != nullptr && samples > chorus.bandSplit.scratch->blockSize))
            continue;
        const int rampCount = std::min (samples, (int) chorus.depthRemaining);
        if (chorus.restAtSilence (sp, 2))
        {
            chorus.bandSplit.splitOuterBands (sp, 2);
            chorus.bandSplit.recombine (sp, 2);
            continue;
        }
        n = samples;
        float* dl = delays[2 * g];
        float* dr = delays[2 * g + 1];
        chorus.lfoDelays (0, n, rampCount, dl, dr);
        for (int c = 0; c < 2; ++c)
        {
            lines[2 * members + c] = c == 0 ? &chorus.left : &chorus.right;
            in[2 * members + c] = sp[c].data;
            out[2 * members + c] = wet[2 * g + c];
            d[2 * members + c] = c == 0 ? dl : dr;
        }
        joined[members++] = g;
    }
    if (members == 0)
        return;
    ThiranDelayLine::processLanes (lines, in, out, d, 2 * members, n);
    // The outer bands come from the input, which the lines left as it was;
    // the band splits of all of them then run side by side.
    EffectBandSplit* splits[maxGroup];
    const ChannelSpan* joinedSpans[maxGroup];
    for (int i = 0; i < members; ++i)
    {
        const int g = joined[i];
        const ChannelSpan* sp = spans[g];
        splits[i] = &group[g]->bandSplit;
        joinedSpans[i] = sp;
        // Has to precede the copy below, which overwrites the input with the delayed signal.
        splits[i]->takeOuterBands (sp, 2, bands + 4 * i);
        for (int c = 0; c < 2; ++c)
            std::copy_n (wet[2 * g + c], n, sp[c].data);
    }
    EffectBandSplit::filterOuterBandsGroup (splits, members, 2, bands, n);
    EffectBandSplit::recombineGroup (splits, joinedSpans, members, 2, bands);
}

} // namespace hvk
