/*
 * Saturates the middle of the spectrum at twice the sample rate, then scales the result back to
 * the loudness it had going in. A block is upsampled, its outer bands are set aside, the shaper
 * works on the oversampled data, and the result is downsampled, equalised, level-matched and
 * joined with the outer bands. Process does this for one processor; processGroup runs the same
 * stages across several, so a stage changed in one path must change in the other. Prepare comes
 * first, since it sets block size, work buffers and follower speed. In silence, restsInSilence
 * tells whether skipSilence may stand in for processing.
 */
#include "reverb/engine/SaturationProcessor.h"

#include "reverb/engine/FastLevelMath.h"
#include "vector/hvvl.h"

#include <algorithm>
#include <cmath>

#include <xmmintrin.h>

namespace hvk
{

// One half of a symmetric 49-tap filter, outermost tap first and centre tap last. The gain at DC
// is 1.451 - 2 * 0.2255 = 1.0, so low frequencies pass unchanged, while at the top of the spectrum
// all taps add up and lift the treble.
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

// Filters x in place. The history holds the last 48 inputs, so block sizes may vary from call to
// call without a seam; 600 samples run as chunks of 256, 256 and 88.
void SaturationProcessor::Equaliser::process (float* x, int n)
{
    // Both tests are needed: with zero input but a non-zero history, the filter's tail still has
    // to come out.
    if (silenceShortcutsEnabled() && isAllZero (history, 48) && isAllZero (x, n))
    {
        // Zeros in, zeros out; the history stays zeros.
        historyZero = true;
        return;
    }
    // Cautious on purpose: the history may be all zeros after this block, but the flag turns true
    // again only at the next silent block or a reset.
    historyZero = false;
    // Each output takes the same products in the same order as one sample at
    // a time would; laid out in a line (the 48 samples before the chunk, then
    // the chunk) the samples are worked side by side.
    constexpr int chunk = 256;
    float line[48 + chunk];
    std::copy_n (history, 48, line);
    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        std::copy_n (x + start, m, line + 48);
        // The chunk's input is in the line: its place takes the output.
        hvvl::symmetricFirFloat (line, coefficients, 24, x + start, (std::size_t) m);
        // Moves the newest 48 inputs to the front for the next chunk. With a chunk shorter than
        // 48, some of them are older history, which this keeps in order.
        std::copy_n (line + m, 48, line);
    }
    std::copy_n (line, 48, history);
}

void SaturationProcessor::Equaliser::reset()
{
    std::fill (std::begin (history), std::end (history), 0.0f);
    historyZero = true;
}

SaturationProcessor::SaturationProcessor()
{
    // The level delay counts samples at the base rate. The oversampled delays count at the doubled
    // rate, so their length of 1 is half a base-rate sample.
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
    // Buffers 0 and 1 hold oversampled audio and need twice the block size; 2 and 3 hold one level
    // per sample. With a block of 512 that is 1024 and 512 floats. Shared scratch replaces all
    // four.
    for (int i = 0; i < 4; ++i)
    {
        if (shared != nullptr)
            ownScratch[i].release();
        else
            ownScratch[i].resize ((i < 2 ? 2 : 1) * newBlockSize);
    }
    // Follower coefficient that lets a level fall to a thousandth in 0.1 s. At 48000 Hz that is
    // 0.001^(1/4800), about 0.99856 per sample.
    const float a = std::pow (0.001f, 1.0f / ((float) rate * 0.1f));
    inputCoefficient = outputCoefficient = a;
    inputAccumulator = outputAccumulator = 0.0;
    bandSplit.prepare (newBlockSize, rate, shared);
    reset();
}

void SaturationProcessor::setDrive (float gainDb)
{
    linearDrive = fastDbToGain (gainDb);
    // Setting the same drive again must not restart the ramp. A new value is only flagged here;
    // the next processed or skipped block starts the ramp.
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

// True when further zeros would change nothing that skipSilence leaves alone. The equaliser flag
// is set only by its silence shortcut or a reset, so this stays false until one of them has
// happened.
bool SaturationProcessor::restsInSilence (int channels) const
{
    channels = std::min (channels, 2);
    // The oversampled delay is one sample long, so only the sample written last can still come
    // out.
    for (int c = 0; c < channels; ++c)
        if (! mainOversampler[c].isAtRest() || ! matchingOversampler[c].isAtRest() || ! equaliser[c].historyZero
            || oversampledDelay[c].samples[(size_t) ((oversampledDelay[c].writePos - 1) & oversampledDelay[c].mask)] != 0.0f)
            return false;
    // Exact comparison is intended: skipSilence doesn't advance the followers, so each must
    // already have reached the value its update rounds back to. A new drive moves the output
    // floor, which ends the rest until that follower settles again.
    return followSilence (inputAccumulator, inputCoefficient, 1e-6f) == inputAccumulator
           && followSilence (outputAccumulator, outputCoefficient, 1e-6f * linearDrive * linearDrive) == outputAccumulator
           && shaper.restsInSilence() && bandSplit.restsInSilence (channels);
}

// Moves the state on as n silent samples would, without touching audio. Call it only while
// restsInSilence holds; with a count out of range it changes nothing.
void SaturationProcessor::skipSilence (int n, int channels)
{
    channels = std::min (channels, 2);
    if (n <= 0 || n > blockSize || ! workHolds (n))
        return;
    // At rest the follower gives the same level for each sample, so the delay is fed that
    // constant.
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
    const int n = spans[0].count;
    channels = std::min (channels, 2);
    if (! canProcess (n))
        return;
    float* const inputLevel = work (2);
    float* const outputLevel = work (3);
    // A null outer argument makes the band split keep the outer bands itself, for recombine below.
    shape (spans, channels, nullptr, inputLevel, outputLevel, 1);
    FollowerLanes lanes;
    lanes.add (*this);
    hvvl::levelFollowLanesDouble (inputLevel, &lanes.accumulators[0], &lanes.coefficients[0], &lanes.floors[0], 1,
                                  (std::size_t) n);
    hvvl::levelFollowLanesDouble (outputLevel, &lanes.accumulators[1], &lanes.coefficients[1], &lanes.floors[1], 1,
                                  (std::size_t) n);
    lanes.give (*this, 0);
    // Needs both followed levels in work buffers 2 and 3. It runs before the recombining, so the
    // matching gain doesn't scale the outer bands.
    matchLevels (spans, channels);
    bandSplit.recombine (spans, channels);
}

// Runs each stage for all members before the next one. Members whose block length differs from the
// first, or that can't process it, run alone. The shared buffers are indexed by position among the
// joined members, not in the group: two oversampled and four band pointers each, and two level
// lanes.
void SaturationProcessor::processGroup (SaturationProcessor* const* group, const ChannelSpan* const* spans, int count,
                                        int channels, float* const* bands, float* const* oversampled, float* levels)
{
    channels = std::min (channels, 2);
    SaturationProcessor* joined[EffectBandSplit::maxGroup];
    EffectBandSplit* splits[EffectBandSplit::maxGroup];
    const ChannelSpan* joinedSpans[EffectBandSplit::maxGroup];
    int members = 0;
    const int n = count > 0 ? spans[0][0].count : 0;
    for (int g = 0; g < std::min (count, EffectBandSplit::maxGroup); ++g)
        if (spans[g][0].count == n && group[g]->canProcess (n))
        {
            joined[members] = group[g];
            splits[members] = &group[g]->bandSplit;
            joinedSpans[members++] = spans[g];
        }
        else
            group[g]->process (spans[g], channels);
    if (members == 0)
        return;
    // Each member's input and output level in two lanes of its own, the
    // followers of all of them side by side.
    const auto lanes = (std::size_t) (2 * members);
    // Every member's channels through their oversamplers side by side: up
    // and down through the matching pair, the curve member by member, then
    // down through the main pair. A member's second oversampled channel is
    // its own in stereo; in mono only the curve works in it, as alone.
    constexpr int maxChannels = 2 * EffectBandSplit::maxGroup;
    float* os[EffectBandSplit::maxGroup][2];
    HalfbandOversampler* ups[maxChannels];
    HalfbandOversampler* downs[maxChannels];
    HalfbandOversampler* mains[maxChannels];
    float* data[maxChannels];
    float* osOf[maxChannels];
    int laneCount = 0;
    for (int i = 0; i < members; ++i)
    {
        os[i][0] = oversampled[2 * i];
        os[i][1] = channels == 2 ? oversampled[2 * i + 1] : joined[i]->work (1);
        for (int c = 0; c < channels; ++c)
        {
            ups[laneCount] = &joined[i]->mainOversampler[c];
            downs[laneCount] = &joined[i]->matchingOversampler[c];
            mains[laneCount] = &joined[i]->mainOversampler[c];
            data[laneCount] = joinedSpans[i][c].data;
            osOf[laneCount++] = os[i][c];
        }
    }
    // Leaves the upsampled signal in osOf and puts the filtered dry signal back in data, where the
    // input power and outer bands are taken from next.
    HalfbandOversampler::upThenDownLanes (ups, downs, data, osOf, data, laneCount, n);
    FollowerLanes followers;
    for (int i = 0; i < members; ++i)
    {
        joined[i]->shapeOversampled (joinedSpans[i], channels, os[i], bands + 4 * i, levels + 2 * i, lanes);
        followers.add (*joined[i]);
    }
    // Overwrites the dry signal, so it must follow shapeOversampled for every member.
    HalfbandOversampler::downsampleLanes (mains, osOf, data, laneCount, n);
    for (int i = 0; i < members; ++i)
        joined[i]->finishShape (joinedSpans[i], channels, levels + 2 * i + 1, lanes);
    // Runs in place once finishShape has filled the output lanes.
    hvvl::levelFollowLanesDouble (levels, followers.accumulators, followers.coefficients, followers.floors, lanes,
                                  (std::size_t) n);
    for (int i = 0; i < members; ++i)
    {
        SaturationProcessor& p = *joined[i];
        followers.give (p, i);
        float* const inputLevel = p.work (2);
        float* const outputLevel = p.work (3);
        // Undoes the interleaving, since matchLevels reads work buffers. With three members there
        // are six lanes, and member 1's output level for sample 10 sits at 10 * 6 + 3 = 63.
        for (int k = 0; k < n; ++k)
        {
            inputLevel[k] = levels[(std::size_t) k * lanes + (std::size_t) (2 * i)];
            outputLevel[k] = levels[(std::size_t) k * lanes + (std::size_t) (2 * i + 1)];
        }
        p.matchLevels (joinedSpans[i], channels);
    }
    EffectBandSplit::filterOuterBandsGroup (splits, members, channels, bands, n);
    EffectBandSplit::recombineGroup (splits, joinedSpans, members, channels, bands);
}

// Appends two lanes, input then output. With a linear drive of 4 the output floor is 16e-6, so in
// silence the gain tends to sqrt(1e-6 / 16e-6) = 1/4.
void SaturationProcessor::FollowerLanes::add (const SaturationProcessor& p)
{
    // The output's floor follows the drive, so that in silence the matching
    // gain tends to the drive's inverse.
    const float floorsOf[2] = { 1e-6f, 1e-6f * p.linearDrive * p.linearDrive };
    const float coefficientsOf[2] = { p.inputCoefficient, p.outputCoefficient };
    const double accumulatorsOf[2] = { p.inputAccumulator, p.outputAccumulator };
    for (int j = 0; j < 2; ++j)
    {
        accumulators[count] = accumulatorsOf[j];
        coefficients[count] = (double) coefficientsOf[j];
        floors[count++] = (double) floorsOf[j];
    }
}

// The member number is the order in which add was called, as each call took two lanes.
void SaturationProcessor::FollowerLanes::give (SaturationProcessor& p, int member) const
{
    p.inputAccumulator = accumulators[2 * member];
    p.outputAccumulator = accumulators[2 * member + 1];
}

namespace
{
// The level followers' inputs: the mid signal's power, at dest[k · stride].
void midPower (const ChannelSpan* spans, int channels, float* dest, std::size_t stride)
{
    const int n = spans[0].count;
    const float* x0 = spans[0].data;
    if (channels > 1)
    {
        const float* x1 = spans[1].data;
        for (int k = 0; k < n; ++k)
        {
            // Samples of 0.5 and 0.3 give a mid of 0.4 and a power of 0.16. Opposite channels
            // cancel, so pure side signal doesn't count towards the level.
            const float mid = (x0[k] + x1[k]) * 0.5f;
            dest[(std::size_t) k * stride] = mid * mid;
        }
    }
    else
        for (int k = 0; k < n; ++k)
            dest[(std::size_t) k * stride] = x0[k] * x0[k];
}
} // namespace

void SaturationProcessor::shape (const ChannelSpan* spans, int channels, float* const* outer, float* inputPower,
                                 float* outputPower, std::size_t stride)
{
    const int n = spans[0].count;
    float* os[2] = { work (0), work (1) };
    float* data[2] = { spans[0].data, channels > 1 ? spans[1].data : nullptr };
    // The dry path takes the same filters, so the outer bands line up.
    if (channels == 2)
        HalfbandOversampler::upThenDownStereo (mainOversampler, matchingOversampler, data, os, data, n);
    else
    {
        // The upsampled copy goes to the shaper, while data takes the dry signal back through the
        // matching filter.
        mainOversampler[0].upsample (data[0], os[0], n);
        matchingOversampler[0].downsample (os[0], data[0], n);
    }
    shapeOversampled (spans, channels, os, outer, inputPower, stride);
    if (channels == 2)
        HalfbandOversampler::downsampleStereo (mainOversampler, os, data, n);
    else
        mainOversampler[0].downsample (os[0], data[0], n);
    finishShape (spans, channels, outputPower, stride);
}

void SaturationProcessor::shapeOversampled (const ChannelSpan* spans, int channels, float* const* os,
                                            float* const* outer, float* inputPower, std::size_t stride)
{
    const int n = spans[0].count;
    // The followers run once the output is known, side by side.
    midPower (spans, channels, inputPower, stride);

    if (outer != nullptr)
        bandSplit.takeOuterBands (spans, channels, outer);
    else
        bandSplit.splitOuterBands (spans, channels);

    // The flag is cleared as the ramp starts, so one change of drive starts one ramp, at a block
    // boundary.
    if (shaper.parametersChanged)
    {
        shaper.parametersChanged = false;
        shaper.startParameterRamp();
    }
    shaper.process (os, n);

    // The delay works at the doubled rate, hence 2 * n samples.
    for (int c = 0; c < channels; ++c)
        oversampledDelay[c].process (os[c], 2 * n);
}

void SaturationProcessor::finishShape (const ChannelSpan* spans, int channels, float* outputPower, std::size_t stride)
{
    const int n = spans[0].count;
    // Equalising comes before the measurement, so the matching gain also makes up for the treble
    // lift.
    for (int c = 0; c < channels; ++c)
        equaliser[c].process (spans[c].data, n);
    midPower (spans, channels, outputPower, stride);
}

void SaturationProcessor::matchLevels (const ChannelSpan* spans, int channels)
{
    const int n = spans[0].count;
    float* const inputLevel = work (2);
    const float* const outputLevel = work (3);
    // Lines the input level up with the later output. It comes before the silence return, because
    // the delay must advance on silent blocks too.
    levelDelay.process (inputLevel, n);

    // The matching gain is finite, so silence stays as it is.
    bool silent = silenceShortcutsEnabled();
    for (int c = 0; c < channels && silent; ++c)
        silent = isAllZero (spans[c].data, n);
    if (silent)
        return;
    // Four at a time: the quotient and root round as one at a time do.
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        // The levels are powers, so the root of their ratio is the gain: 0.04 in and 0.16 out give
        // 0.5. Both channels share it, which keeps the stereo balance.
        const __m128 g = _mm_sqrt_ps (_mm_div_ps (_mm_loadu_ps (inputLevel + k), _mm_loadu_ps (outputLevel + k)));
        for (int c = 0; c < channels; ++c)
            _mm_storeu_ps (spans[c].data + k, _mm_mul_ps (_mm_loadu_ps (spans[c].data + k), g));
    }
    // Takes the last samples that don't fill a group of four: 8 and 9 when n is 10.
    for (; k < n; ++k)
    {
        const float g = std::sqrt (inputLevel[k] / outputLevel[k]);
        for (int c = 0; c < channels; ++c)
            spans[c].data[k] *= g;
    }
}

} // namespace hvk
