// The incremental render of the impulse response: early reflections, velvet
// noise, the filter bank, the closing fade and the completion of segments,
// a bounded number of samples per call.

#include "reverb/engine/ReverbImpulseModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace hvk
{

namespace
{
constexpr float kLevelMinDb = -60.0f;
constexpr int kFilterBlock = 64;

// sin(a) by a polynomial for cos(pi f) on |f| <= 0.5, in single precision so
// that the windows are the same on every machine.
float windowSine (float a)
{
    const float t = a * 0.31830987f;
    const float k = std::floor (t);
    const float f = t - k - 0.5f;
    const float f2 = f * f;
    const float c = (((0.22017372f * f2 - 1.3321544f) * f2 + 4.0584617f) * f2 - 4.934796f) * f2 + 1.0f;
    const bool odd = ((long long) k & 1) != 0;
    return odd ? -std::fabs (c) : std::fabs (c);
}

constexpr float kPiF = 3.14159265f;
constexpr float kHalfPiF = 1.57079633f;
} // namespace

void ReverbImpulseModel::renderStepMono (int budget)
{
    renderStep (budget, 1);
}

void ReverbImpulseModel::renderStepStereo (int budget)
{
    renderStep (budget, 2);
}

void ReverbImpulseModel::renderStep (int budget, int channels)
{
    if (renderPosition < 0 || renderPosition >= segmentCount || budget <= 0)
        return;
    // A stereo render needs both buffers; a model prepared for one channel
    // renders the one it has.
    if (channels == 2 && renderBuffers[1].size < renderBuffers[0].size)
        channels = 1;

    int pos = renderedUpTo;
    const int target = (int) std::min<long long> ((long long) pos + budget, impulseLength);
    while (pos < target && renderPosition < segmentCount)
    {
        const ImpulseSegment& S = *segments[(std::size_t) renderPosition];
        const int segStart = S.layout.start;
        // Buffers too short for this segment (not yet grown, or not to be
        // had): render no more rather than write past them. What the
        // segments before it finished in this call still counts.
        bool bufferShort = false;
        for (int c = 0; c < channels; ++c)
            bufferShort = bufferShort || renderBuffers[c].data == nullptr || renderBuffers[c].size < S.layout.end - segStart;
        if (bufferShort)
            break;
        int chunkEnd = std::min (target, S.layout.end);
        // Segments with nowhere to keep their samples wait one sample short of their end.
        if (chunkEnd == S.layout.end && ! canFinishAt (chunkEnd, channels))
        {
            chunkEnd = S.layout.end - 1;
            if (chunkEnd <= pos)
                break;
        }

        // The chunk's samples gather from zero. Cleared here, a chunk at a
        // time, rather than a whole segment's length when the last one ends.
        for (int c = 0; c < channels; ++c)
            std::fill (renderBuffers[c].data + (pos - segStart), renderBuffers[c].data + (chunkEnd - segStart), 0.0f);
        if (renderSettings.reflectionsLevel > kLevelMinDb)
            mixEarlyReflections (pos, chunkEnd, channels, segStart);

        float* buf0 = renderBuffers[0].data;
        float* buf1 = channels == 2 ? renderBuffers[1].data : nullptr;
        for (int i = pos; i < chunkEnd; ++i)
        {
            const VelvetImpulse q = stepVelvetNoise (i);
            if (! q.impulse)
                continue;
            if (channels == 1)
            {
                buf0[i - segStart] += q.q0 + q.q1;
            }
            else
            {
                buf0[i - segStart] += q.q0;
                buf1[i - segStart] += q.q1;
            }
            updateVelvetFrame (i);
        }

        applyFilter (pos, chunkEnd, channels, segStart);
        applyEndFade (pos, chunkEnd, channels, segStart);
        buildWindowsAhead (S.layout, 2 * (chunkEnd - pos));
        completeSegments (chunkEnd, channels);
        pos = chunkEnd;
        if (chunkEnd < S.layout.end && chunkEnd < target)
            break; // waiting for a sample buffer
    }

    renderedUpTo = pos;
    if (pos >= impulseLength)
        renderPosition = segmentCount;
}

void ReverbImpulseModel::mixEarlyReflections (int pos, int chunkEnd, int channels, int segStart)
{
    for (int c = 0; c < channels; ++c)
    {
        float* buf = renderBuffers[c].data;
        for (const EarlyReflectionVoice& v : earlyReflectionVoices[c].voices)
        {
            const long long k0 = (long long) pos - ((long long) v.start + predelaySamples);
            const long long i0 = std::max (0LL, -k0);
            long long count = std::min<long long> ((long long) v.length - k0, chunkEnd - pos) - i0;
            if (count <= 0)
                continue;
            float* dst = buf + (pos - segStart) + i0;
            long long k = k0 + i0;
            const double a = v.gainA;
            const double r = v.decayPowers[1];
            if (k == 0)
            {
                *dst++ += (float) a;
                --count;
                k = 1;
            }
            double value = std::pow (r, (double) (k - 1)) * (a * r + (double) v.gainB);
            const double r2 = v.decayPowers[2];
            const double r3 = v.decayPowers[3];
            const double r4 = v.decayPowers[4];
            while (count >= 4)
            {
                dst[0] += (float) value;
                dst[1] += (float) (value * r);
                dst[2] += (float) (value * r2);
                dst[3] += (float) (value * r3);
                value *= r4;
                dst += 4;
                count -= 4;
            }
            while (count-- > 0)
            {
                *dst++ += (float) value;
                value *= r;
            }
        }
    }
}

void ReverbImpulseModel::applyFilter (int pos, int chunkEnd, int channels, int segStart)
{
    const ReverbRenderSettings& s = renderSettings;
    const double pdExact = (double) (s.predelayMs * 0.001f) * renderSampleRate * s.predelayScale + 0.5;
    ImpulseFilterValues vals;
    for (int b = pos; b < chunkEnd; b += kFilterBlock)
    {
        const int len = std::min (kFilterBlock, chunkEnd - b);
        const double t = std::max (0.0, ((double) b - pdExact) * (double) renderMsPerSample * s.timeScale);
        evaluateFilterValues (vals, t);
        if (vals != filterValues)
        {
            filterValues = vals;
            designFilter();
        }
        float* ptrs[2] = { renderBuffers[0].data + (b - segStart),
                           channels == 2 ? renderBuffers[1].data + (b - segStart) : nullptr };
        filterBank.process (ptrs, len, channels);
    }
}

void ReverbImpulseModel::applyEndFade (int pos, int chunkEnd, int channels, int segStart)
{
    const int F = std::max (1, (int) std::trunc (renderSampleRate * 0.1 + 0.5));
    if (chunkEnd <= impulseLength - F)
        return;
    const float invF = 1.0f / (float) F;
    for (int i = std::max (pos, impulseLength - F); i < chunkEnd; ++i)
    {
        const float x = std::min (1.0f, (float) (impulseLength - i) * invF);
        const float g = x * x * (3.0f - 2.0f * x);
        for (int c = 0; c < channels; ++c)
            renderBuffers[c].data[i - segStart] *= g;
    }
}

void ReverbImpulseModel::completeSegments (int chunkEnd, int channels)
{
    while (renderPosition < segmentCount)
    {
        ImpulseSegment& S = *segments[(std::size_t) renderPosition];
        if (chunkEnd < S.layout.end)
            break;
        ImpulseSegmentLayout rel = S.layout;
        rel.start -= S.layout.start;
        rel.fadeInEnd -= S.layout.start;
        rel.middle -= S.layout.start;
        rel.fadeOutStart -= S.layout.start;
        rel.end -= S.layout.start;

        // Segments that end within the pre-delay hold only zeros: they keep
        // no samples, and the engine hears them as silent.
        const bool silent = S.layout.end <= predelaySamples;
        if (silent)
            releaseSegmentSamples (renderPosition);
        const bool stored = ! silent && takeSampleBuffers (S, rel.end - rel.start, channels);
        for (int c = 0; c < channels; ++c)
        {
            AlignedBuffer& buf = renderBuffers[c];
            if (stored)
                finishSegmentChannel (buf.data, buf.size, rel, S.samples[c], &windows);
            else
                S.samples[c].size = 0;
            // The overlap with the next segment moves to the front; the rest
            // is cleared as the next segment renders into it.
            const int L = rel.end - rel.fadeOutStart;
            if (L > 0)
                std::memmove (buf.data, buf.data + rel.fadeOutStart, (std::size_t) L * sizeof (float));
        }
        ++renderPosition;
    }
}

namespace
{
// Gain j of a fade over n samples: rising (fade-in) or falling (fade-out).
float fadeGain (int j, float inv, bool rising)
{
    const float x = inv * (float) (j + 1);
    return 0.5f * windowSine ((rising ? 1.0f - x : x) * kPiF + kHalfPiF) + 0.5f;
}

// Builds the gains of a fade of length n in the table up to entry upTo,
// going on from where an earlier call for the same length stopped. False
// where the table has no room for them.
bool buildFadeGains (SegmentWindowCache::Table& table, int n, bool rising, int upTo)
{
    if (n <= 0 || table.gains.capacity < n)
        return false;
    if (table.length == n)
        return true;
    if (table.building != n)
    {
        table.length = 0; // its gains of another length are being overwritten
        table.building = n;
        table.built = 0;
    }
    upTo = std::min (upTo, n);
    const float inv = 1.0f / (float) n;
    for (int j = table.built; j < upTo; ++j)
        table.gains.data[j] = fadeGain (j, inv, rising);
    table.built = std::max (table.built, upTo);
    if (table.built == n)
        table.length = n;
    return true;
}

// The gains of a fade of length n: from the window cache when it has room,
// computed again only when the length changed (segments of the steady size
// all share it), and then only what the render did not build ahead.
const float* fadeGains (SegmentWindowCache::Table* table, int n, bool rising)
{
    if (table == nullptr || ! buildFadeGains (*table, n, rising, n))
        return nullptr;
    return table->gains.data;
}

void applyFade (float* d, int n, bool rising, SegmentWindowCache::Table* table)
{
    if (const float* g = fadeGains (table, n, rising))
    {
        for (int j = 0; j < n; ++j)
            d[j] *= g[j];
        return;
    }
    const float inv = 1.0f / (float) n;
    for (int j = 0; j < n; ++j)
        d[j] *= fadeGain (j, inv, rising);
}
} // namespace

void ReverbImpulseModel::buildWindowsAhead (const ImpulseSegmentLayout& layout, int entries)
{
    // The window gains of the segment being rendered, a few per rendered
    // sample, so that a segment whose fades change length does not compute
    // them all in the block that finishes it.
    const int n = layout.fadeInEnd - layout.start;
    const int m = layout.end - layout.fadeOutStart;
    for (auto [table, length, rising] : { std::tuple { &windows.fadeIn, n, true }, std::tuple { &windows.fadeOut, m, false } })
    {
        if (entries <= 0 || length <= 0 || table->length == length)
            continue;
        const int from = table->building == length ? table->built : 0;
        const int upTo = std::min (length, from + entries);
        if (buildFadeGains (*table, length, rising, upTo))
            entries -= upTo - from;
    }
}

void ReverbImpulseModel::finishSegmentChannel (const float* source, int count, const ImpulseSegmentLayout& rel,
                                               AlignedBuffer& destination, SegmentWindowCache* cache)
{
    const int len = rel.end - rel.start;
    if (len <= 0 || ! destination.resize (len) || destination.data == nullptr)
        return;
    const int available = std::max (0, std::min (len, count - rel.start));
    if (available > 0)
        std::memcpy (destination.data, source + rel.start, (std::size_t) available * sizeof (float));
    if (available < len)
        std::fill (destination.data + available, destination.data + len, 0.0f);

    float* d = destination.data;
    const int n = rel.fadeInEnd - rel.start;
    if (n > 0)
        applyFade (d, n, true, cache != nullptr ? &cache->fadeIn : nullptr);
    const int m = rel.end - rel.fadeOutStart;
    if (m > 0)
        applyFade (d + (rel.fadeOutStart - rel.start), m, false, cache != nullptr ? &cache->fadeOut : nullptr);
}

} // namespace hvk
