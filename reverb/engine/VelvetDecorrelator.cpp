#include "reverb/engine/VelvetDecorrelator.h"

#include "reverb/engine/ModulationSeed.h"
#include "reverb/engine/SilenceShortcuts.h"
#include "vector/hvvl.h"

#include <algorithm>
#include <cmath>

#include <xmmintrin.h>

namespace hvk
{

VelvetDecorrelator::VelvetDecorrelator()
    : generator (toMinStdSeed (drawModulationSeed())), glideSums (new float[maxTabledGlide + 1])
{
    ring.assign (512, 0.0f);
    ringSize = 512;
    ringMask = 511;
}

int32_t VelvetDecorrelator::randomInt (int32_t lo, int32_t hi)
{
    if (lo == hi)
        return hi;
    // Rejection of the draws beyond the largest multiple of the range keeps
    // the result uniform; the generator yields 1 .. 2^31 - 2.
    const uint64_t range = (uint64_t) ((int64_t) hi - (int64_t) lo) + 1u;
    const uint64_t span = 2147483646u;
    if (range > span)
        return lo; // no draw can fall in a range this wide
    // Ranges and draws fit in 32 bits, whose division is far cheaper.
    const uint32_t r32 = (uint32_t) range;
    const uint32_t limit = (uint32_t) span - (uint32_t) span % r32;
    uint32_t x;
    do
    {
        // 48271 g mod (2^31 - 1) without a division: 2^31 is 1 modulo it.
        const uint64_t p = (uint64_t) generator * 48271u;
        uint32_t g = (uint32_t) (p & 0x7fffffffu) + (uint32_t) (p >> 31);
        if (g >= 2147483647u)
            g -= 2147483647u;
        generator = g;
        x = generator - 1u;
    } while (x >= limit);
    return (int32_t) ((int64_t) lo + (int64_t) (x % r32));
}

void VelvetDecorrelator::clearRing()
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    silentRun = ringSize;
}

void VelvetDecorrelator::setTaps (int count, int spacing)
{
    tapCount = count;
    const int64_t needed = (int64_t) count * spacing + extraRingLength;
    if (ringSize < needed)
    {
        int32_t size = 1;
        while (size < needed)
            size <<= 1;
        ring.assign ((size_t) size, 0.0f);
        ringSize = size;
        ringMask = size - 1;
    }
    clearRing();
    tapSpacing = std::max (spacing, 1);

    std::lock_guard<std::mutex> lock (mutex);
    positiveTaps.clear();
    negativeTaps.clear();
    positiveTaps.reserve ((size_t) count);
    negativeTaps.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        const int32_t u = randomInt (0, tapSpacing - 1);
        const int32_t position = -(i * tapSpacing + u);
        if (randomInt (signLow, signHigh) == 1)
            positiveTaps.push_back (position);
        else
            negativeTaps.push_back (position);
    }
    outputGain = (float) (1.0 / std::sqrt ((double) std::max (count, 1)));
    if (glideRate > 0.0f)
    {
        incomingPosition = 1;
        startNextTapMove();
    }
}

void VelvetDecorrelator::startNextTapMove()
{
    if (incomingPosition <= 0)
        (incomingSign >= 0.0f ? positiveTaps : negativeTaps).push_back (incomingPosition);

    bool fromPositive;
    if (positiveTaps.size() == negativeTaps.size())
        fromPositive = randomInt (0, 1) == 1;
    else
        fromPositive = positiveTaps.size() > negativeTaps.size();
    auto& list = fromPositive ? positiveTaps : negativeTaps;
    if (list.empty())
    {
        incomingPosition = 1;
        glideProgress = 0.0f;
        return;
    }
    const int32_t j = randomInt (0, std::max ((int32_t) list.size(), 1) - 1);
    outgoingPosition = list[(size_t) j];
    outgoingSign = fromPositive ? 1.0f : -1.0f;
    const int32_t m = outgoingPosition / tapSpacing;
    list[(size_t) j] = list.back();
    list.pop_back();

    int32_t next = m * tapSpacing - randomInt (0, std::max (tapSpacing - 2, 0));
    if (next <= outgoingPosition)
        next -= 1;
    incomingPosition = next;
    incomingSign = randomInt (0, 1) == 1 ? 1.0f : -1.0f;
    glideProgress = 0.0f;
}

void VelvetDecorrelator::skipSilence (int n)
{
    if (n <= 0 || ringSize == 0)
        return;
    silentRun += n;
    // Every tap reads zero: only the gliding tap moves on.
    std::lock_guard<std::mutex> lock (mutex);
    for (int k = 0; k < n && glideRate > 0.0f && incomingPosition <= 0;)
    {
        // A glide from its start always takes the same sums: whole ones go
        // at once, leaving only the moves' draws, and a part of one is read
        // from the table of its sums.
        if (const int length = glideLength(); length > 0)
        {
            const float* sums = glideSums.get();
            const int at = (int) (std::lower_bound (sums, sums + length, glideProgress) - sums);
            if (at < length && sums[at] == glideProgress)
            {
                if (n - k >= length - at)
                {
                    k += length - at;
                    startNextTapMove();
                    continue;
                }
                glideProgress = sums[at + n - k];
                break;
            }
        }
        // Sums that stay below 1 go in bulk, with the same bits.
        k += addRepeatedly (glideProgress, glideRate, n - k, 1.0f);
        if (k == n)
            break;
        glideProgress = glideProgress + glideRate;
        if (glideProgress > 1.0f)
            startNextTapMove();
        ++k;
    }
    writeIndex = (int32_t) ((writeIndex + (int64_t) n) & ringMask);
}

int VelvetDecorrelator::glideLength()
{
    if (glideLengthRate == glideRate)
        return glideLengthCached;
    // The sums one sample at a time from 0 until one passes 1, as process
    // takes them; longer glides go by addRepeatedly.
    float g = 0.0f;
    int length = 0;
    glideSums[0] = g;
    while (length < maxTabledGlide && g <= 1.0f)
    {
        g = g + glideRate;
        glideSums[(size_t) ++length] = g;
    }
    glideLengthRate = glideRate;
    glideLengthCached = g > 1.0f ? length : 0;
    return glideLengthCached;
}

void VelvetDecorrelator::process (float* s, int n)
{
    if (n <= 0 || ringSize == 0)
        return;
    const bool silent = isAllZero (s, n);
    if (silent && ringIsSilent() && silenceShortcutsEnabled())
    {
        skipSilence (n);
        return;
    }
    silentRun = silent ? silentRun + n : 0;
    // Into the ring in runs up to its end.
    for (int k = 0, at = writeIndex; k < n;)
    {
        const int run = std::min (n - k, ringSize - at);
        std::copy_n (s + k, run, ring.data() + at);
        k += run;
        at = (at + run) & ringMask;
    }

    std::lock_guard<std::mutex> lock (mutex);
    int32_t w = writeIndex;
    const float* r = ring.data();
    // The taps stay put from one move of the gliding tap to the next: over
    // each such span every output takes the taps in the order one sample at
    // a time takes them, neighbouring outputs side by side.
    // The block's input is in the ring, so its place gathers the sums. A
    // glide's progress is summed once, as one sample at a time sums it, and
    // its weights are taken four at a time; a long glide goes in pieces.
    constexpr int glideChunk = 256;
    float progress[glideChunk + 4], rising[glideChunk + 4], falling[glideChunk + 4];
    for (int k0 = 0; k0 < n;)
    {
        const bool gliding = glideRate > 0.0f && incomingPosition <= 0;
        int k1 = n;
        if (gliding)
        {
            float g = glideProgress;
            progress[0] = g;
            for (k1 = k0; k1 < n && k1 - k0 < glideChunk;)
            {
                g = g + glideRate;
                ++k1;
                progress[k1 - k0] = g;
                if (g > 1.0f)
                    break;
            }
            const int count = k1 - k0;
            std::fill_n (progress + count + 1, 3, 0.0f);
            for (int i = 0; i < count; i += 4)
            {
                // Lanes past the count are computed and not used.
                const __m128 p = _mm_loadu_ps (progress + i);
                _mm_storeu_ps (rising + i, _mm_sqrt_ps (p));
                _mm_storeu_ps (falling + i, _mm_sqrt_ps (_mm_sub_ps (_mm_set1_ps (1.0f), p)));
            }
        }
        const int m = k1 - k0;
        float* out = s + k0;
        // Each output takes its taps in the order they are listed (the
        // positive ones, then the negative), neighbouring outputs in lanes.
        hvvl::sparseTapSumFloat (r, ringMask, w, positiveTaps.data(), positiveTaps.size(), negativeTaps.data(),
                                 negativeTaps.size(), out, (std::size_t) m);
        if (gliding)
        {
            // Four at a time where neither tap's four samples wrap round the
            // ring: the same products and sums as one at a time.
            const float inSign = incomingSign, outSign = outgoingSign;
            const int32_t inAt = w + incomingPosition, outAt = w + outgoingPosition, mask = ringMask;
            auto one = [&] (int i)
            {
                out[i] += inSign * rising[i] * r[(inAt + i) & mask] + outSign * falling[i] * r[(outAt + i) & mask];
            };
            int i = 0;
            for (; i + 4 <= m; i += 4)
            {
                const int32_t a = (inAt + i) & mask, b = (outAt + i) & mask;
                if (a + 3 > mask || b + 3 > mask)
                {
                    for (int j = i; j < i + 4; ++j)
                        one (j);
                    continue;
                }
                const __m128 rise = _mm_mul_ps (_mm_set1_ps (inSign), _mm_loadu_ps (rising + i));
                const __m128 fall = _mm_mul_ps (_mm_set1_ps (outSign), _mm_loadu_ps (falling + i));
                const __m128 glide = _mm_add_ps (_mm_mul_ps (rise, _mm_loadu_ps (r + a)), _mm_mul_ps (fall, _mm_loadu_ps (r + b)));
                _mm_storeu_ps (out + i, _mm_add_ps (_mm_loadu_ps (out + i), glide));
            }
            for (; i < m; ++i)
                one (i);
            glideProgress = progress[m];
            if (glideProgress > 1.0f)
                startNextTapMove();
        }
        const float gain = outputGain;
        for (int i = 0; i < m; ++i)
            out[i] *= gain;
        w = (w + m) & ringMask;
        k0 = k1;
    }
    writeIndex = w;
}

} // namespace hvk
