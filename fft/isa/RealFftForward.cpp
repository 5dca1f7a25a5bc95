// Forward real FFT: the general pass driver and the lane combination.

#include "fft/isa/RealFftKernels.h"

namespace hvfft
{
namespace HV_ISA_NS
{
using namespace kernels;

namespace
{
// Turns the run-time count of non-zero blocks into the template argument NZ, so the kernel's test
// for padding is settled at compile time. Radix 16 with a count of 4 reads 4 blocks and feeds
// zeros to the other 12. A count without its own case reads just block 0, so padding factors are
// expected to be powers of two.
template <int R, bool WIN>
void firstPassFor (const float* in, float* dst, const float* window, int L, int nonZero)
{
    if constexpr (R == 4)
    {
        switch (nonZero)
        {
            case 4: forwardFirstPass<4, 4, WIN, 0> (in, dst, window, L); break;
            case 2: forwardFirstPass<4, 2, WIN, 0> (in, dst, window, L); break;
            default: forwardFirstPass<4, 1, WIN, 0> (in, dst, window, L); break;
        }
    }
    else
    {
        switch (nonZero)
        {
            case R: forwardFirstPass<R, R, WIN, 0> (in, dst, window, L); break;
            case R / 2: forwardFirstPass<R, R / 2, WIN, 0> (in, dst, window, L); break;
            case R / 4: forwardFirstPass<R, R / 4, WIN, 0> (in, dst, window, L); break;
            case R / 8: forwardFirstPass<R, (R >= 8 ? R / 8 : 1), WIN, 0> (in, dst, window, L); break;
            default: forwardFirstPass<R, 1, WIN, 0> (in, dst, window, L); break;
        }
    }
}

template <bool WIN>
void firstPass (int radix, const float* in, float* dst, const float* window, int L, int nonZero)
{
    if (radix == 4)
        firstPassFor<4, WIN> (in, dst, window, L, nonZero);
    else if (radix == 8)
        firstPassFor<8, WIN> (in, dst, window, L, nonZero);
    else
        firstPassFor<16, WIN> (in, dst, window, L, nonZero);
}

template <typename TW>
void radix4Pass (const float* src, float* dst, int ido, int l1, TW tw)
{
    switch (ido)
    {
        case 4: forwardRadix4<4, 0> (src, dst, ido, l1, tw); break;
        case 8: forwardRadix4<8, 0> (src, dst, ido, l1, tw); break;
        case 16: forwardRadix4<16, 0> (src, dst, ido, l1, tw); break;
        default: forwardRadix4<0, 0> (src, dst, ido, l1, tw); break;
    }
}

// Tells whether a pass has entries in the broadcast table. The same test picks the reader in
// forwardPass and advances the pointer in both drivers, so the table must be laid out by this rule
// too, or later passes read the wrong twiddles. With two groups, radix 4 at sub-size 64 needs 192
// entries and qualifies; sub-size 128 needs 384 and does not.
bool broadcastPass (const FftPass& pass)
{
    return pass.groupCount >= 2 && pass.subSize * (pass.radix - 1) <= 256;
}

// Pass i (1 .. count - 1) of a forward schedule from src to dst; twiddles
// and broadcast are that pass's own.
void forwardPass (const FftPass& pass, const float* src, float* dst, const FloatPair* twiddles,
                  const Block32* broadcast)
{
    const bool bc = broadcastPass (pass);
    if (pass.radix == 4)
    {
        if (bc)
            radix4Pass (src, dst, pass.subSize, pass.groupCount, BlockTwiddles { broadcast });
        else
            radix4Pass (src, dst, pass.subSize, pass.groupCount, PairTwiddles { twiddles });
    }
    else if (bc)
        forwardRadix2 (src, dst, pass.subSize, pass.groupCount, BlockTwiddles { broadcast });
    else
        forwardRadix2 (src, dst, pass.subSize, pass.groupCount, PairTwiddles { twiddles });
}

void forwardFirstPass (const FftFactorization* passes, const float* in, float* dst, const float* window,
                       int32_t zeroPadFactor)
{
    const FftPass& first = passes->passes[0];
    const int factor = zeroPadFactor > 0 ? zeroPadFactor : 1;
    // Radix 16 with padding factor 4 leaves 4 blocks holding samples. Radix 4 with factor 8
    // divides to 0 and is raised to 1, since block 0 is still read.
    const int nonZero = first.radix / factor > 0 ? first.radix / factor : 1;
    if (window != nullptr)
        firstPass<true> (first.radix, in, dst, window, first.groupCount, nonZero);
    else
        firstPass<false> (first.radix, in, dst, window, first.groupCount, nonZero);
}
} // namespace

void complexFftForwardPasses (const float* in, float* bufferB, const FftFactorization* passes,
                              const FloatPair* twiddles, const Block32* broadcast,
                              float* bufferA, const float* window, int32_t zeroPadFactor)
{
    const uint64_t count = passes->count;
    // The starting buffer follows the parity of the count so that the last pass lands in bufferA,
    // where the post-pass reads. Three passes write A, B, A; two write B, A.
    float* dst = (count % 2 == 0) ? bufferB : bufferA;
    float* other = (dst == bufferA) ? bufferB : bufferA;
    forwardFirstPass (passes, in, dst, window, zeroPadFactor);

    for (uint64_t i = 1; i < count; ++i)
    {
        const FftPass& pass = passes->passes[i];
        const int run = pass.subSize * (pass.radix - 1);
        forwardPass (pass, dst, other, twiddles, broadcast);
        // The pair table has a run for each pass after the first, so this pointer advances even
        // when the pass read the broadcast table instead.
        twiddles += run;
        if (broadcastPass (pass))
            broadcast += run;
        float* t = dst;
        dst = other;
        other = t;
    }
}

void realSpectrumPostPass (const float* bufferA, float* re, float* im, const Block32* postTwiddles,
                           int32_t n)
{
    postPass<0> (bufferA, re, im, postTwiddles, n);
}

// The scratch holds 2n floats and belongs to the plan, so two transforms running at once on one
// plan would overwrite each other. re and im need n/2 + 1 entries, because finishSpectrum writes
// index n/2.
void mixedRadixForward (RealFftPlan* plan, const float* in, float* re, float* im,
                        const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* bufferA = p.scratch.data;
    float* bufferB = p.scratch.data + p.n;
    complexFftForwardPasses (in, bufferB, &p.forwardPasses, p.forwardTwiddles.data,
                             p.forwardBroadcast.data, bufferA, window, p.zeroPadFactor);
    realSpectrumPostPass (bufferA, re, im, p.postTwiddles.data, p.n);
    finishSpectrum (re, im, p.n);
}

// The inverse needs no extra step for its pre-pass, because its final pass shares the last step.
int32_t mixedRadixStepCount (const MixedRadixPlan* plan, int32_t inverse)
{
    return int32_t (inverse != 0 ? plan->inversePasses.count : plan->forwardPasses.count);
}

// Step 0 is the first pass, step i pass i, the last one with the lane
// combination; the passes ping-pong between the two halves of the work as
// between the plan's buffers A and B, ending in A.
void mixedRadixForwardStep (MixedRadixPlan* plan, const RealFftStepArgs* args, int32_t step)
{
    MixedRadixPlan& p = *plan;
    const FftFactorization* passes = &p.forwardPasses;
    const int32_t count = int32_t (passes->count);
    float* bufferA = args->work;
    float* bufferB = args->work + p.n;
    // Buffer that pass i writes: with a count of 3, passes 0, 1 and 2 give A, B, A.
    const auto written = [&] (int32_t i)
    {
        return (count - i) % 2 == 0 ? bufferB : bufferA;
    };
    if (step == 0)
        forwardFirstPass (passes, args->inRe, written (0), nullptr, p.zeroPadFactor);
    else
    {
        const FloatPair* twiddles = p.forwardTwiddles.data;
        const Block32* broadcast = p.forwardBroadcast.data;
        // No table position is kept between calls, so it is rebuilt by skipping the runs of passes
        // 1 to step - 1. The steps must still run in order on one work area, as each later step
        // reads what the one before left there.
        for (int32_t i = 1; i < step; ++i)
        {
            const FftPass& pass = passes->passes[i];
            const int run = pass.subSize * (pass.radix - 1);
            twiddles += run;
            if (broadcastPass (pass))
                broadcast += run;
        }
        forwardPass (passes->passes[step], written (step - 1), written (step), twiddles, broadcast);
    }
    // With a single pass, step 0 does both the first pass and this combination.
    if (step == count - 1)
    {
        realSpectrumPostPass (bufferA, args->outRe, args->outIm, p.postTwiddles.data, p.n);
        finishSpectrum (args->outRe, args->outIm, p.n);
    }
}

} // namespace HV_ISA_NS
} // namespace hvfft
