/*
 * Reads a ring of past samples at a delay that can change from sample to sample, filling in
 * between samples with a recursive all-pass filter. setDelay has to size the ring first. For each
 * sample the input is written, tapsFor locates four taps, and the output follows from these and
 * the last three outputs, kept in double precision. processPair and processLanes do the same
 * arithmetic for several lines at once and leave the same state behind, so the ways of processing
 * can be mixed. None of them counts silence: the caller reports each block through noteInput
 * beforehand.
 */
#include "reverb/engine/ThiranDelayLine.h"

#include "vector/hvvl.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <emmintrin.h>

namespace hvk
{

void ThiranDelayLine::setDelay (float base, float headroom)
{
    // maximumDelay stops 8 samples short of the ring's size, so the 16 extra keep base + headroom
    // within the clamp. With the same base and a large enough ring nothing is cleared, and the
    // sound in the line goes on.
    const int needed = (int) (base + headroom) + 16;
    if (base == baseDelay && ringSize >= needed)
        return;
    if (ringSize < needed)
    {
        // A power of two lets & ringMask wrap an index, even a negative one: in a ring of 64, -8 &
        // 63 is 56. Base 1000 with headroom 20 needs 1036 samples and gets 2048.
        int size = 1;
        while (size < needed)
            size <<= 1;
        ring.assign ((size_t) size, 0.0f);
        ringSize = size;
        ringMask = size - 1;
    }
    baseDelay = base;
    const double t = -(double) base;
    // A base of 10.25 gives f = 0.75, wrapped to -0.25, and so a delta of 4.25. The first
    // processed sample replaces these coefficients with those of its own delay.
    double f = t - std::floor (t);
    if (f > 0.381966)
        f -= 1.0;
    setCoefficients (4.0 - f);
    clear();
}

void ThiranDelayLine::clear()
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    // A ring just zeroed counts as silent for longer than its length, so restsInSilence holds at
    // once.
    silentRun = std::numeric_limits<int32_t>::max();
    std::fill (std::begin (history), std::end (history), 0.0);
}

void ThiranDelayLine::setCoefficients (double delta)
{
    // The wrapped fraction keeps delta between about 3.618 and 4.618, so the divisors stay well
    // above 0. At delta = 4 the three coefficients are 0 and the oldest tap passes unchanged.
    const double d4 = delta - 4.0, d3 = delta - 3.0, d2 = delta - 2.0;
    const double p1 = delta + 1.0, p2 = delta + 2.0, p3 = delta + 3.0;
    coeffs[0] = 1.0;
    coeffs[1] = -4.0 * d4 / p1;
    coeffs[2] = 6.0 * d4 * d3 / (p1 * p2);
    coeffs[3] = -4.0 * d4 * d3 * d2 / (p1 * p2 * p3);
}

ThiranDelayLine::Taps ThiranDelayLine::tapsFor (float d) const
{
    // At low rates the modulation can reach below the interpolator's reach:
    // clamp so that no tap reads a sample that has not been written yet.
    d = std::clamp (d, minimumDelay, maximumDelay());
    const float t = -d;
    // The shortest delay, 2.62, gives i = -3 and f = 0.38, which does not wrap: the taps lie 3, 2,
    // 1 and 0 samples back, the last being the newest sample.
    int i = (int) std::floor (t);
    float f = t - (float) i;
    if (f > 0.381966f)
    {
        // For a delay of 10.25, i = -11 and f = 0.75 become -10 and -0.25: the taps start 10
        // samples back, and delta = 4.25 accounts for the remaining quarter.
        f -= 1.0f;
        i += 1;
    }
    return { i, 4.0 - (double) f };
}

namespace
{
// tapsFor of four delays at once, with the same bits: the clamp, the floor
// (truncation, one less where it went up), the fraction and its wrap.
void tapsForFour (const float* d, float lo, float hi, int* start, float* fraction)
{
    const __m128 t = _mm_xor_ps (_mm_min_ps (_mm_max_ps (_mm_loadu_ps (d), _mm_set1_ps (lo)), _mm_set1_ps (hi)),
                                 _mm_set1_ps (-0.0f));
    __m128i i = _mm_cvttps_epi32 (t);
    // Truncation takes -10.25 up to -10. The comparison mask reads as -1 in integers, so adding it
    // gives the floor, -11; subtracting the wrap mask further down adds 1 in the same way.
    i = _mm_add_epi32 (i, _mm_castps_si128 (_mm_cmplt_ps (t, _mm_cvtepi32_ps (i))));
    __m128 f = _mm_sub_ps (t, _mm_cvtepi32_ps (i));
    const __m128 wrap = _mm_cmpgt_ps (f, _mm_set1_ps (0.381966f));
    f = _mm_sub_ps (f, _mm_and_ps (wrap, _mm_set1_ps (1.0f)));
    i = _mm_sub_epi32 (i, _mm_castps_si128 (wrap));
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (start), i);
    _mm_storeu_ps (fraction, f);
}
} // namespace

float ThiranDelayLine::processSample (float x, float d)
{
    if (ringSize == 0)
        return x;
    const Taps taps = tapsFor (d);
    setCoefficients (taps.delta);
    // Written before the taps are read, because at the shortest delay the fourth tap is this very
    // sample.
    ring[(size_t) writeIndex] = x;
    const int r = (writeIndex + taps.start) & ringMask;
    const double s0 = ring[(size_t) r];
    const double s1 = ring[(size_t) ((r + 1) & ringMask)];
    const double s2 = ring[(size_t) ((r + 2) & ringMask)];
    const double s3 = ring[(size_t) ((r + 3) & ringMask)];
    double& y1 = history[3];
    double& y2 = history[4];
    double& y3 = history[5];
    const double y = s0 + coeffs[1] * (s1 - y1) + coeffs[2] * (s2 - y2) + coeffs[3] * (s3 - y3);
    // Oldest first: in the opposite order the new output would end up in all three.
    y3 = y2;
    y2 = y1;
    y1 = y;
    writeIndex = (writeIndex + 1) & ringMask;
    return (float) y;
}

void ThiranDelayLine::processPair (ThiranDelayLine& a, ThiranDelayLine& b, float* xa, float* xb, const float* da,
                                   const float* db, int n)
{
    // processSample passes the input through when a line has no ring, so the pair is left to it.
    if (a.ringSize == 0 || b.ringSize == 0)
    {
        for (int k = 0; k < n; ++k)
        {
            xa[k] = a.processSample (xa[k], da[k]);
            xb[k] = b.processSample (xb[k], db[k]);
        }
        return;
    }
    // The coefficients hang on the delays alone: worked out ahead, two at a
    // time, away from the recursion.
    constexpr int chunk = 64;
    int start[2][chunk];
    double deltas[2][chunk];
    __m128d c1[chunk], c2[chunk], c3[chunk];
    // Lane 0 is a and lane 1 is b. The histories stay in these registers until they are saved at
    // the end, so a and b must be two different lines.
    __m128d y1 = _mm_setr_pd (a.history[3], b.history[3]);
    __m128d y2 = _mm_setr_pd (a.history[4], b.history[4]);
    __m128d y3 = _mm_setr_pd (a.history[5], b.history[5]);
    for (int from = 0; from < n; from += chunk)
    {
        const int m = std::min (chunk, n - from);
        int k4 = 0;
        for (; k4 + 4 <= m; k4 += 4)
        {
            const ThiranDelayLine* line[2] = { &a, &b };
            const float* d[2] = { da, db };
            for (int c = 0; c < 2; ++c)
            {
                float f[4];
                tapsForFour (d[c] + from + k4, minimumDelay, line[c]->maximumDelay(), start[c] + k4, f);
                for (int j = 0; j < 4; ++j)
                    deltas[c][k4 + j] = 4.0 - (double) f[j];
            }
        }
        // Up to three samples left over from the groups of four.
        for (; k4 < m; ++k4)
        {
            const Taps ta = a.tapsFor (da[from + k4]), tb = b.tapsFor (db[from + k4]);
            start[0][k4] = ta.start;
            start[1][k4] = tb.start;
            deltas[0][k4] = ta.delta;
            deltas[1][k4] = tb.delta;
        }
        for (int k = 0; k < m; ++k)
        {
            const __m128d delta = _mm_setr_pd (deltas[0][k], deltas[1][k]);
            const __m128d d4 = _mm_sub_pd (delta, _mm_set1_pd (4.0)), d3 = _mm_sub_pd (delta, _mm_set1_pd (3.0)),
                          d2 = _mm_sub_pd (delta, _mm_set1_pd (2.0));
            const __m128d p1 = _mm_add_pd (delta, _mm_set1_pd (1.0)), p2 = _mm_add_pd (delta, _mm_set1_pd (2.0)),
                          p3 = _mm_add_pd (delta, _mm_set1_pd (3.0));
            const __m128d p12 = _mm_mul_pd (p1, p2);
            // The factors are multiplied in the order setCoefficients uses; another order could
            // round differently and break the equality of bits.
            const __m128d m4d4 = _mm_mul_pd (_mm_set1_pd (-4.0), d4);
            c1[k] = _mm_div_pd (m4d4, p1);
            c2[k] = _mm_div_pd (_mm_mul_pd (_mm_mul_pd (_mm_set1_pd (6.0), d4), d3), p12);
            c3[k] = _mm_div_pd (_mm_mul_pd (_mm_mul_pd (m4d4, d3), d2), _mm_mul_pd (p12, p3));
        }
        for (int k = 0; k < m; ++k)
        {
            // Each output needs the three before it, so this loop goes sample by sample with only
            // the two lines in parallel. The input is read here before the output replaces it in
            // the same place.
            a.ring[(size_t) a.writeIndex] = xa[from + k];
            b.ring[(size_t) b.writeIndex] = xb[from + k];
            const int ra = (a.writeIndex + start[0][k]) & a.ringMask;
            const int rb = (b.writeIndex + start[1][k]) & b.ringMask;
            auto tap = [&] (int j)
            {
                return _mm_setr_pd ((double) a.ring[(size_t) ((ra + j) & a.ringMask)],
                                    (double) b.ring[(size_t) ((rb + j) & b.ringMask)]);
            };
            const __m128d y = _mm_add_pd (_mm_add_pd (_mm_add_pd (tap (0), _mm_mul_pd (c1[k], _mm_sub_pd (tap (1), y1))),
                                                      _mm_mul_pd (c2[k], _mm_sub_pd (tap (2), y2))),
                                          _mm_mul_pd (c3[k], _mm_sub_pd (tap (3), y3)));
            y3 = y2;
            y2 = y1;
            y1 = y;
            a.writeIndex = (a.writeIndex + 1) & a.ringMask;
            b.writeIndex = (b.writeIndex + 1) & b.ringMask;
            const __m128 out = _mm_cvtpd_ps (y);
            _mm_store_ss (xa + from + k, out);
            _mm_store_ss (xb + from + k, _mm_shuffle_ps (out, out, 1));
        }
        // Leaves each line with the coefficients of the chunk's last sample, as processSample
        // would.
        if (m > 0)
            for (int j = 1; j < 4; ++j)
            {
                const __m128d c = j == 1 ? c1[m - 1] : j == 2 ? c2[m - 1]
                                                              : c3[m - 1];
                _mm_storel_pd (&a.coeffs[j], c);
                _mm_storeh_pd (&b.coeffs[j], c);
            }
    }
    auto save = [] (__m128d v, double& la, double& lb)
    {
        _mm_storel_pd (&la, v);
        _mm_storeh_pd (&lb, v);
    };
    save (y1, a.history[3], b.history[3]);
    save (y2, a.history[4], b.history[4]);
    save (y3, a.history[5], b.history[5]);
}

// Runs ahead of the recursion: the ring and write index move on by n samples while history stays
// as it was. Each sample's taps are copied out right after its write, so later writes cannot
// change them.
void ThiranDelayLine::gatherTaps (const float* x, const float* d, int n, float* taps, double* deltas, int stride)
{
    // Locals, so that the index stays in a register across the stores.
    float* const data = ring.data();
    const int mask = ringMask, size = ringSize;
    const float hi = maximumDelay();
    int at = writeIndex;
    int k = 0;
    auto take = [&] (int from)
    {
        data[at] = x[k];
        // In a ring of 64, r = 60 can still be loaded in one go, but r = 62 has to read 62, 63, 0
        // and 1 singly.
        const int r = (at + from) & mask;
        float* t = taps + 4 * (std::size_t) k * (std::size_t) stride;
        // The four taps in a row, unless they pass the ring's end.
        if (r + 4 <= size)
            _mm_storeu_ps (t, _mm_loadu_ps (data + r));
        else
            for (int j = 0; j < 4; ++j)
                t[j] = data[(r + j) & mask];
        at = (at + 1) & mask;
    };
    // The inner loop advances k, which take also reads, so the header has no step.
    for (; k + 4 <= n;)
    {
        int start[4];
        float f[4];
        tapsForFour (d + k, minimumDelay, hi, start, f);
        for (int q = 0; q < 4; ++q, ++k)
        {
            deltas[(std::size_t) k * (std::size_t) stride] = 4.0 - (double) f[q];
            take (start[q]);
        }
    }
    for (; k < n; ++k)
    {
        const Taps t = tapsFor (d[k]);
        deltas[(std::size_t) k * (std::size_t) stride] = t.delta;
        take (t.start);
    }
    writeIndex = at;
}

void ThiranDelayLine::processLanes (ThiranDelayLine* const* lines, const float* const* in, float* const* out,
                                    const float* const* d, int count, int n)
{
    // Lanes and samples per kernel call: the taps of a chunk stay in the cache.
    constexpr int maxLanes = 16, chunk = 32;
    float taps[4 * chunk * maxLanes];
    double deltas[chunk * maxLanes], y[chunk * maxLanes], history[3 * maxLanes];
    for (int first = 0; first < count; first += maxLanes)
    {
        // 20 lines go as a group of 16 and one of 4.
        const int lanes = std::min (maxLanes, count - first);
        ThiranDelayLine* const* group = lines + first;
        // Grouped by age, then lane: y1 of each lane comes first, then y2, then y3.
        for (int l = 0; l < lanes; ++l)
            for (int j = 0; j < 3; ++j)
                history[j * lanes + l] = group[l]->history[3 + j];
        for (int from = 0; from < n; from += chunk)
        {
            const int m = std::min (chunk, n - from);
            // The group's inputs for this chunk are all in the rings before an output is written,
            // which is what allows out[i] to be in[i].
            for (int l = 0; l < lanes; ++l)
                group[l]->gatherTaps (in[first + l] + from, d[first + l] + from, m, taps + 4 * l, deltas + l, lanes);
            // The kernel also updates history in place, which carries the recursion into the next
            // chunk.
            hvvl::thiranAllpassLanesDouble (taps, deltas, history, y, (std::size_t) lanes, (std::size_t) m);
            for (int l = 0; l < lanes; ++l)
            {
                float* o = out[first + l] + from;
                for (int k = 0; k < m; ++k)
                    o[k] = (float) y[k * lanes + l];
            }
            // The kernel works from the deltas alone, so each line's own coefficients are set
            // once, from the block's last sample. With n = 0 they stay as they were.
            if (from + m == n)
                for (int l = 0; l < lanes; ++l)
                    group[l]->setCoefficients (deltas[(m - 1) * lanes + l]);
        }
        for (int l = 0; l < lanes; ++l)
            for (int j = 0; j < 3; ++j)
                group[l]->history[3 + j] = history[j * lanes + l];
    }
}

} // namespace hvk
