// Forward real FFT: the general pass driver and the lane combination.

#include "fft/isa/RealFftKernels.h"

namespace hvfft
{
namespace HV_ISA_NS
{
using namespace kernels;

namespace
{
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

bool broadcastPass (const FftPass& pass)
{
    return pass.groupCount >= 2 && pass.subSize * (pass.radix - 1) <= 256;
}
} // namespace

void complexFftForwardPasses (const float* in, float* bufferB, const FftFactorization* passes,
                              const FloatPair* twiddles, const Block32* broadcast,
                              float* bufferA, const float* window, int32_t zeroPadFactor)
{
    const uint64_t count = passes->count;
    float* dst = (count % 2 == 0) ? bufferB : bufferA;
    float* other = (dst == bufferA) ? bufferB : bufferA;
    const FftPass& first = passes->passes[0];
    const int factor = zeroPadFactor > 0 ? zeroPadFactor : 1;
    const int nonZero = first.radix / factor > 0 ? first.radix / factor : 1;
    if (window != nullptr)
        firstPass<true> (first.radix, in, dst, window, first.groupCount, nonZero);
    else
        firstPass<false> (first.radix, in, dst, window, first.groupCount, nonZero);

    for (uint64_t i = 1; i < count; ++i)
    {
        const FftPass& pass = passes->passes[i];
        const int run = pass.subSize * (pass.radix - 1);
        const bool bc = broadcastPass (pass);
        if (pass.radix == 4)
        {
            if (bc)
                radix4Pass (dst, other, pass.subSize, pass.groupCount, BlockTwiddles { broadcast });
            else
                radix4Pass (dst, other, pass.subSize, pass.groupCount, PairTwiddles { twiddles });
        }
        else if (bc)
            forwardRadix2 (dst, other, pass.subSize, pass.groupCount, BlockTwiddles { broadcast });
        else
            forwardRadix2 (dst, other, pass.subSize, pass.groupCount, PairTwiddles { twiddles });
        twiddles += run;
        if (bc)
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

} // namespace HV_ISA_NS
} // namespace hvfft
