// The general real-FFT plan: pass schedules, twiddle tables and scratch.

#include "fft/isa/FftBuild.h"

#include <cstring>

namespace hvfft
{
namespace HV_ISA_NS
{
namespace
{
// Builds everything a general real-FFT plan holds for a length n, working on a transform of size m
// = n / 4. The size is first factorized into passes, then each direction gets one twiddle list in
// pass order, and short passes get a second copy spread over four lanes. The inverse list is
// conjugated and partly doubled in between, so the copies have to be made last. Buffers belong to
// the plan: a failed build releases them all, and a move hands them over and empties the source.
void twiddle (int64_t t, int64_t period, FloatPair* out)
{
    // The angle in half turns, negative for the forward direction; the inverse conjugates the
    // results later.
    const float e = static_cast<float> (t) * -2.0f / static_cast<float> (period);
#if defined(HV_ISA_SSE2)
    sinCosPi (e, &out->re, &out->im);
#else
    halfTurnSinCos (e, &out->re, &out->im);
#endif
}

// Pairs of passes 1 .. count-1: for every sub-size position j and radix
// index k >= 1 the twiddle w_m^(k*j*a).
uint64_t twiddleCount (const FftFactorization& f)
{
    // Each pass adds subSize * (radix - 1), the growth of the running product, so the sum is m
    // minus the first radix. For m = 64 as 4, 4, 4 it is 12 + 48 = 60.
    uint64_t total = 0;
    for (uint64_t i = 1; i < f.count; ++i)
        total += uint64_t (f.passes[i].subSize) * uint64_t (f.passes[i].radix - 1);
    return total;
}

bool buildTwiddles (const FftFactorization& f, AlignedVector<FloatPair>& dst)
{
    AlignedVector<FloatPair> tmp;
    const int64_t m = f.size;
    // m entries are enough, since the passes together need m minus the first radix.
    if (! growZeroed (tmp, uint64_t (m)))
        return false;
    uint64_t w = 0;
    for (uint64_t i = 1; i < f.count; ++i)
    {
        const FftPass& pass = f.passes[i];
        // The radix index runs fastest, so the radix - 1 twiddles of one position j lie side by
        // side.
        for (int64_t j = 0; j < pass.subSize; ++j)
            for (int64_t k = 1; k < pass.radix; ++k)
                twiddle ((k * j * pass.groupCount) % m, m, &tmp.data[w++]);
    }
    // Cut to the entries written, because buildMixedRadixPlan compares this size with
    // twiddleCount.
    tmp.size = w;
    releaseBuffer (dst);
    dst = tmp;
    return true;
}

// The last pass has a groupCount of 1 and so never qualifies; it reads the plain pairs. The limit
// of 256 twiddles bounds the size of the copy.
bool usesBroadcast (const FftPass& pass)
{
    return pass.groupCount >= 2 && pass.subSize * (pass.radix - 1) <= 256;
}

bool buildBroadcast (const FftFactorization& f, const AlignedVector<FloatPair>& pairs,
                     AlignedVector<Block32>& dst)
{
    uint64_t blocks = 0;
    for (uint64_t i = 1; i < f.count; ++i)
        if (usesBroadcast (f.passes[i]))
            blocks += uint64_t (f.passes[i].subSize) * uint64_t (f.passes[i].radix - 1);
    if (! growZeroed (dst, blocks))
        return false;
    uint64_t src = 0, out = 0;
    for (uint64_t i = 1; i < f.count; ++i)
    {
        const uint64_t run = uint64_t (f.passes[i].subSize) * uint64_t (f.passes[i].radix - 1);
        if (usesBroadcast (f.passes[i]))
            for (uint64_t t = 0; t < run; ++t)
                for (int l = 0; l < 4; ++l)
                {
                    dst.data[out + t].re[l] = pairs.data[src + t].re;
                    dst.data[out + t].im[l] = pairs.data[src + t].im;
                }
        // The source position moves past every pass, but the output only past passes that were
        // copied. A kernel's offset into the broadcast table therefore counts only qualifying
        // passes.
        if (usesBroadcast (f.passes[i]))
            out += run;
        src += run;
    }
    return true;
}

bool buildPostTwiddles (int32_t n, AlignedVector<Block32>& dst)
{
    const int64_t g = n / 32 > 1 ? n / 32 : 1;
    // Three blocks for each group of four bins, plus three closing blocks for the rearranged copy
    // filled at the end.
    if (! growZeroed (dst, uint64_t (3 * g + 3)))
        return false;
    FloatPair w;
    for (int64_t i = 0; i < g; ++i)
        for (int64_t j = 1; j <= 3; ++j)
            for (int64_t k = 0; k < 4; ++k)
            {
                twiddle ((j * (4 * i + k)) % n, n, &w);
                dst.data[3 * i + j - 1].re[k] = w.re;
                dst.data[3 * i + j - 1].im[k] = w.im;
            }
    // The twiddles of positions 1 to 3 again, conjugated and transposed: one block per position k,
    // with j across the lanes. Lane 3 is not written and stays zero.
    for (int64_t k = 1; k <= 3; ++k)
        for (int64_t j = 1; j <= 3; ++j)
        {
            twiddle ((k * j) % n, n, &w);
            dst.data[3 * g + k - 1].re[j - 1] = w.re;
            dst.data[3 * g + k - 1].im[j - 1] = -w.im;
        }
    return true;
}

// Hands the buffer over and empties the source, so that just one of them releases it. Whatever dst
// held must have been released before.
template <typename T>
void take (AlignedVector<T>& dst, AlignedVector<T>& src)
{
    dst = src;
    src = AlignedVector<T> {};
}

} // namespace

// Expects m to be a power of two, and at least 16 when the first radix is forced. A forced radix
// other than 16 is ignored.
void factorizeFftSize (FftFactorization* out, int32_t m, int32_t forcedFirstRadix)
{
    std::memset (out, 0, sizeof (*out));
    out->size = m;
    int32_t radices[32];
    uint64_t count = 0;
    if (forcedFirstRadix == 16)
    {
        int c = 0;
        while (c < 31 && ((m >> c) & 1) == 0)
            ++c;
        // What is left after the radix-16 pass, in bits: m = 128 has 7, leaving 3, so the radices
        // are 16, 4, 2.
        const int d = c - 4;
        radices[count++] = 16;
        for (int i = 0; i < d / 2 && count < 32; ++i)
            radices[count++] = 4;
        if (d % 2 != 0 && count < 32)
            radices[count++] = 2;
    }
    else
    {
        int32_t taken[32];
        uint64_t t = 0;
        // Takes factors from the end of the schedule, so the odd one, a radix 8, ends up first
        // after the reversal: 128 gives 4, 4, 8 and becomes 8, 4, 4. Radix 2 appears only for m =
        // 2.
        for (int32_t r = m; r > 1 && t < 32;)
        {
            const int32_t radix = r == 8 ? 8 : (r % 4 == 0 ? 4 : 2);
            taken[t++] = radix;
            r /= radix;
        }
        for (uint64_t i = 0; i < t; ++i)
            radices[count++] = taken[t - 1 - i];
    }
    out->count = count;
    int64_t product = 1;
    for (uint64_t i = 0; i < count; ++i)
    {
        const int64_t before = product;
        product *= radices[i];
        out->passes[i].radix = radices[i];
        out->passes[i].groupCount = int32_t (m / product);
        out->passes[i].subSize = int32_t (before);
    }
    // The first pass's sub-size is never read; it holds r0 when more follow.
    if (count > 1)
        out->passes[0].subSize = radices[0];
}

bool buildMixedRadixPlan (MixedRadixPlan* plan, int32_t n, int32_t forwardForcedRadix,
                          int32_t inverseForcedRadix, int32_t zeroPadFactor)
{
    std::memset (static_cast<void*> (plan), 0, sizeof (*plan));
    plan->n = n;
    plan->zeroPadFactor = zeroPadFactor;
    const int32_t m = n / 4;
    // Two work areas of n floats each, between which the passes alternate.
    bool ok = growZeroed (plan->scratch, uint64_t (2) * uint64_t (n));
    factorizeFftSize (&plan->forwardPasses, m, forwardForcedRadix);
    factorizeFftSize (&plan->inversePasses, m, inverseForcedRadix);
    ok = ok && buildTwiddles (plan->forwardPasses, plan->forwardTwiddles);
    ok = ok && buildTwiddles (plan->inversePasses, plan->inverseTwiddles);
    if (ok)
    {
        for (uint64_t i = 0; i < plan->inverseTwiddles.size; ++i)
            plan->inverseTwiddles.data[i].im = -plan->inverseTwiddles.data[i].im;
        const FftFactorization& inv = plan->inversePasses;
        // True for m = 64 with first radix 4 (64 / 4 = 16), false for m = 32 with first radix 8
        // (32 / 8 = 4).
        const bool scaled = inv.count >= 2 && m / inv.passes[0].radix >= 16;
        if (scaled)
        {
            const uint64_t run = uint64_t (inv.passes[1].radix - 1) * uint64_t (inv.passes[1].subSize);
            // The first pass stores no twiddles, so the second pass's entries start at index 0.
            // Terms with radix index 0 have no entry and are not doubled by this.
            for (uint64_t i = 0; i < run; ++i)
            {
                plan->inverseTwiddles.data[i].re *= 2.0f;
                plan->inverseTwiddles.data[i].im *= 2.0f;
            }
        }
        plan->inverseSecondPassScaled = scaled;
    }
    ok = ok && twiddleCount (plan->forwardPasses) == plan->forwardTwiddles.size;
    // Comes after the sign change and doubling above, so the inverse copies carry both.
    ok = ok && buildBroadcast (plan->forwardPasses, plan->forwardTwiddles, plan->forwardBroadcast);
    ok = ok && buildBroadcast (plan->inversePasses, plan->inverseTwiddles, plan->inverseBroadcast);
    ok = ok && buildPostTwiddles (n, plan->postTwiddles);
    if (! ok)
        freeRealFftPlan (plan);
    return ok;
}

void moveMixedRadixPlan (MixedRadixPlan* dst, MixedRadixPlan* src)
{
    dst->n = src->n;
    dst->forwardPasses = src->forwardPasses;
    dst->inversePasses = src->inversePasses;
    // Moving a plan onto itself must skip this block, which would release the buffers it is about
    // to take.
    if (dst != src)
    {
        releaseBuffer (dst->forwardTwiddles);
        take (dst->forwardTwiddles, src->forwardTwiddles);
        releaseBuffer (dst->inverseTwiddles);
        take (dst->inverseTwiddles, src->inverseTwiddles);
        releaseBuffer (dst->forwardBroadcast);
        take (dst->forwardBroadcast, src->forwardBroadcast);
        releaseBuffer (dst->inverseBroadcast);
        take (dst->inverseBroadcast, src->inverseBroadcast);
        releaseBuffer (dst->postTwiddles);
        take (dst->postTwiddles, src->postTwiddles);
        releaseBuffer (dst->scratch);
        take (dst->scratch, src->scratch);
    }
    dst->inverseSecondPassScaled = src->inverseSecondPassScaled;
    dst->zeroPadFactor = src->zeroPadFactor;
}

// Releases the tables and scratch but not the plan object, which stays with the caller.
void freeRealFftPlan (MixedRadixPlan* plan)
{
    releaseBuffer (plan->scratch);
    releaseBuffer (plan->postTwiddles);
    releaseBuffer (plan->inverseBroadcast);
    releaseBuffer (plan->forwardBroadcast);
    releaseBuffer (plan->inverseTwiddles);
    releaseBuffer (plan->forwardTwiddles);
}

} // namespace HV_ISA_NS
} // namespace hvfft
