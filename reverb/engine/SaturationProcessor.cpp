#include "reverb/engine/SaturationProcessor.h"

#include "reverb/engine/FastLevelMath.h"
#include "vector/hvvl.h"

#include <algorithm>
#include <cmath>

#include <xmmintrin.h>

namespace hvk
{

const float SaturationProcessor::Equaliser::coefficients[25] = {
    0.000131245513f,
    -0.000149809581f,
    0.000186459103f,
    -0.000245741161f,
    0.00033320146f,
    -0.000455682864f,
    0.000621740823f,
    -0.00084222958f,
    0.00113114435f,
    -0.0015068521f,
    0.0019939302f,
    -0.00262597459f,
    0.00345000788f,
    -0.00453360472f,
    0.00597682083f,
    -0.00793298241f,
    0.0106466701f,
    -0.0145271625f,
    0.0203005672f,
    -0.029353274f,
    0.0445988402f,
    -0.0730245486f,
    0.135045394f,
    -0.314726621f,
    1.4510169f,
};

void SaturationProcessor::Equaliser::process (float* x, int n)
{
    if (silenceShortcutsEnabled() && isAllZero (history, 98) && isAllZero (x, n))
    {
        // Zeros in, zeros out; the history only turns.
        historyZero = true;
        skipSilence (n);
        return;
    }
    historyZero = false;
    // Each output takes the same products in the same order as one sample at
    // a time would; laid out in a line (the 48 samples before the chunk, then
    // the chunk) the samples are worked side by side.
    constexpr int chunk = 256;
    float line[48 + chunk];
    float out[chunk];
    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        // history[index + j] is the sample j + 1 before the chunk.
        for (int j = 1; j <= 48; ++j)
            line[48 - j] = history[index + j - 1];
        std::copy_n (x + start, m, line + 48);
        hvvl::symmetricFirFloat (line, coefficients, 24, out, (std::size_t) m);
        std::copy_n (out, m, x + start);
        // The history as one sample at a time leaves it: the newest at the new index.
        index = (int) (((index - (int64_t) m) % 49 + 49) % 49);
        for (int j = 0; j <= 48; ++j)
        {
            const float v = line[48 + m - 1 - j];
            const int p = index + j;
            history[p] = v;
            history[p < 49 ? p + 49 : p - 49] = v;
        }
    }
}

void SaturationProcessor::Equaliser::reset()
{
    std::fill (std::begin (history), std::end (history), 0.0f);
    index = 0;
    historyZero = true;
}

SaturationProcessor::SaturationProcessor()
{
    levelDelay.setLength (latency);
    oversampledDelay[0].setLength (1);
    oversampledDelay[1].setLength (1);
    bandSplit.setBands (latency, false, bandSplit.lowHz, bandSplit.highHz);
}

void SaturationProcessor::prepare (int newBlockSize, double rate, EffectScratch* shared)
{
    sampleRate = rate;
    blockSize = newBlockSize;
    scratch = shared;
    for (int i = 0; i < 4; ++i)
    {
        if (shared != nullptr)
            ownScratch[i].release();
        else
            ownScratch[i].resize ((i < 2 ? 2 : 1) * newBlockSize);
    }
    const float a = std::pow (0.001f, 1.0f / ((float) rate * 0.1f));
    inputCoefficient = outputCoefficient = a;
    inputAccumulator = outputAccumulator = 0.0;
    bandSplit.prepare (newBlockSize, rate, shared);
    reset();
}

void SaturationProcessor::setDrive (float gainDb)
{
    linearDrive = fastDbToGain (gainDb);
    if ((double) linearDrive != shaper.pendingDrive)
    {
        shaper.pendingDrive = linearDrive;
        shaper.parametersChanged = true;
    }
}

void SaturationProcessor::reset()
{
    inputAccumulator = outputAccumulator = 0.0;
    levelDelay.restart();
    shaper.resetState();
    for (int c = 0; c < 2; ++c)
    {
        mainOversampler[c].reset();
        matchingOversampler[c].reset();
        oversampledDelay[c].restart();
        equaliser[c].reset();
    }
    bandSplit.clear();
}

namespace
{
// The level follower's next value on silence (the floor): at its fixed point
// when that is the value itself.
double followSilence (double acc, float a, float floor)
{
    return acc * a + (double) floor * (1.0 - a);
}
} // namespace

bool SaturationProcessor::restsInSilence (int channels) const
{
    channels = std::min (channels, 2);
    for (int c = 0; c < channels; ++c)
        if (! mainOversampler[c].isAtRest() || ! matchingOversampler[c].isAtRest() || ! equaliser[c].historyZero
            || oversampledDelay[c].samples[(size_t) ((oversampledDelay[c].writePos - 1) & oversampledDelay[c].mask)] != 0.0f)
            return false;
    return followSilence (inputAccumulator, inputCoefficient, 1e-6f) == inputAccumulator
           && followSilence (outputAccumulator, outputCoefficient, 1e-6f * linearDrive * linearDrive) == outputAccumulator
           && shaper.restsInSilence() && bandSplit.restsInSilence (channels);
}

void SaturationProcessor::skipSilence (int n, int channels)
{
    channels = std::min (channels, 2);
    if (n <= 0 || n > blockSize || ! workHolds (n))
        return;
    levelDelay.take ((float) inputAccumulator, n);
    bandSplit.skipSilence (n, channels);
    if (shaper.parametersChanged)
    {
        shaper.parametersChanged = false;
        shaper.startParameterRamp();
    }
    shaper.skipSilence (n);
    for (int c = 0; c < channels; ++c)
    {
        oversampledDelay[c].take (0.0f, 2 * n);
        equaliser[c].skipSilence (n);
    }
}

void SaturationProcessor::process (const ChannelSpan* spans, int channels)
{
    if (processMiddle (spans, std::min (channels, 2), nullptr))
        bandSplit.recombine (spans, std::min (channels, 2));
}

void SaturationProcessor::processGroup (SaturationProcessor* const* group, const ChannelSpan* const* spans, int count,
                                        int channels, float* const* bands)
{
    channels = std::min (channels, 2);
    EffectBandSplit* splits[EffectBandSplit::maxGroup];
    const ChannelSpan* joinedSpans[EffectBandSplit::maxGroup];
    int members = 0;
    for (int g = 0; g < std::min (count, EffectBandSplit::maxGroup); ++g)
        if (group[g]->processMiddle (spans[g], channels, bands + 4 * members))
        {
            splits[members] = &group[g]->bandSplit;
            joinedSpans[members++] = spans[g];
        }
    if (members == 0)
        return;
    EffectBandSplit::filterOuterBandsGroup (splits, members, channels, bands, joinedSpans[0][0].count);
    EffectBandSplit::recombineGroup (splits, joinedSpans, members, channels, bands);
}

bool SaturationProcessor::processMiddle (const ChannelSpan* spans, int channels, float* const* outer)
{
    const int n = spans[0].count;
    if (n <= 0 || n > blockSize || ! workHolds (n))
        return false;

    float* os[2] = { work (0), work (1) };
    float* const inputLevel = work (2);
    float* const outputLevel = work (3);
    float* data[2] = { spans[0].data, channels > 1 ? spans[1].data : nullptr };
    // The dry path takes the same filters, so the outer bands line up.
    if (channels == 2)
        HalfbandOversampler::upThenDownStereo (mainOversampler, matchingOversampler, data, os, data, n);
    else
    {
        mainOversampler[0].upsample (data[0], os[0], n);
        matchingOversampler[0].downsample (os[0], data[0], n);
    }

    // The level followers' inputs: the mid signal's power. Both followers run
    // once the output is known, side by side.
    auto power = [&] (float* dest)
    {
        const float* x0 = data[0];
        const float* x1 = data[1];
        if (x1 != nullptr)
            for (int k = 0; k < n; ++k)
            {
                const float mid = (x0[k] + x1[k]) * 0.5f;
                dest[k] = mid * mid;
            }
        else
            for (int k = 0; k < n; ++k)
                dest[k] = x0[k] * x0[k];
    };
    power (inputLevel);

    if (outer != nullptr)
        bandSplit.takeOuterBands (spans, channels, outer);
    else
        bandSplit.splitOuterBands (spans, channels);

    if (shaper.parametersChanged)
    {
        shaper.parametersChanged = false;
        shaper.startParameterRamp();
    }
    shaper.process (os, n);

    for (int c = 0; c < channels; ++c)
        oversampledDelay[c].process (os[c], 2 * n);
    if (channels == 2)
        HalfbandOversampler::downsampleStereo (mainOversampler, os, data, n);
    else
        mainOversampler[0].downsample (os[0], data[0], n);
    for (int c = 0; c < channels; ++c)
        equaliser[c].process (data[c], n);

    power (outputLevel);
    {
        const float inFloor = 1e-6f, outFloor = 1e-6f * linearDrive * linearDrive;
        const float ai = inputCoefficient, ao = outputCoefficient;
        double accIn = inputAccumulator, accOut = outputAccumulator;
        float* in = inputLevel;
        float* out = outputLevel;
        for (int k = 0; k < n; ++k)
        {
            accIn = accIn * ai + (double) std::max (in[k], inFloor) * (1.0 - ai);
            accOut = accOut * ao + (double) std::max (out[k], outFloor) * (1.0 - ao);
            in[k] = (float) accIn;
            out[k] = (float) accOut;
        }
        inputAccumulator = accIn;
        outputAccumulator = accOut;
    }
    levelDelay.process (inputLevel, n);

    // The matching gain is finite, so silence stays as it is.
    bool silent = silenceShortcutsEnabled();
    for (int c = 0; c < channels && silent; ++c)
        silent = isAllZero (spans[c].data, n);
    if (! silent)
    {
        // Four at a time: the quotient and root round as one at a time do.
        int k = 0;
        for (; k + 4 <= n; k += 4)
        {
            const __m128 g = _mm_sqrt_ps (_mm_div_ps (_mm_loadu_ps (inputLevel + k), _mm_loadu_ps (outputLevel + k)));
            for (int c = 0; c < channels; ++c)
                _mm_storeu_ps (spans[c].data + k, _mm_mul_ps (_mm_loadu_ps (spans[c].data + k), g));
        }
        for (; k < n; ++k)
        {
            const float g = std::sqrt (inputLevel[k] / outputLevel[k]);
            for (int c = 0; c < channels; ++c)
                spans[c].data[k] *= g;
        }
    }
    return true;
}

} // namespace hvk
