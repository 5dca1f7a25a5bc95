// Inverse real FFT of the general plan: the pre-pass that splits the half
// spectrum into four lane spectra and the radix pass driver.

#include "fft/isa/RealFftKernels.h"

namespace hvfft
{
namespace HV_ISA_NS
{
using namespace kernels;

namespace
{
template <typename TW>
void radix4Pass (const float* src, float* dst, int ido, int l1, TW tw)
{
    switch (ido)
    {
        case 4: inverseRadix4<4, 0> (src, dst, ido, l1, tw); break;
        case 8: inverseRadix4<8, 0> (src, dst, ido, l1, tw); break;
        case 16: inverseRadix4<16, 0> (src, dst, ido, l1, tw); break;
        default: inverseRadix4<0, 0> (src, dst, ido, l1, tw); break;
    }
}

template <bool WIN>
void finalPass (int radix, const float* src, float* out, const float* window, int k0,
                int doubledUntil)
{
    if (radix == 8)
        inverseFinalPass<8, 0, WIN> (src, out, window, k0, doubledUntil);
    else
        inverseFinalPass<4, 0, WIN> (src, out, window, k0, doubledUntil);
}
} // namespace

void realSpectrumPrePass (const float* re, const float* im, float nyquist, float* dst,
                          const Block32* postTwiddles, int32_t n)
{
    prePass<0> (re, im, nyquist, dst, postTwiddles, n);
}

void complexFftInversePasses (float* out, const FftFactorization* passes,
                              const FloatPair* twiddleEnd, const Block32* broadcastEnd,
                              bool scaledSecondPass, float* scratch, const float* window)
{
    const uint64_t count = passes->count;
    const float* src = (count % 2 == 1) ? scratch : out;
    float* dst = (count % 2 == 1) ? out : scratch;
    for (uint64_t p = count - 1; p >= 1; --p)
    {
        const FftPass& pass = passes->passes[p];
        const int run = pass.subSize * (pass.radix - 1);
        twiddleEnd -= run;
        if (pass.groupCount >= 2 && run <= 256)
        {
            broadcastEnd -= run;
            radix4Pass (src, dst, pass.subSize, pass.groupCount, BlockTwiddles { broadcastEnd });
        }
        else
            radix4Pass (src, dst, pass.subSize, pass.groupCount, PairTwiddles { twiddleEnd });
        float* next = const_cast<float*> (src);
        src = dst;
        dst = next;
    }
    const FftPass& first = passes->passes[0];
    const int k0 = first.groupCount;
    const int doubledUntil = (scaledSecondPass && count >= 2) ? k0 / passes->passes[1].radix : k0;
    if (window != nullptr)
        finalPass<true> (first.radix, src, out, window, k0, doubledUntil);
    else
        finalPass<false> (first.radix, src, out, window, k0, doubledUntil);
}

void mixedRadixInverse (RealFftPlan* plan, const float* re, const float* im, float* out,
                        const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* dst = (p.inversePasses.count % 2 == 1) ? p.scratch.data : out;
    realSpectrumPrePass (re, im, re[p.n / 2], dst, p.postTwiddles.data, p.n);
    complexFftInversePasses (out, &p.inversePasses, p.inverseTwiddles.data + p.inverseTwiddles.size,
                             p.inverseBroadcast.data + p.inverseBroadcast.size,
                             p.inverseSecondPassScaled, p.scratch.data, window);
}

} // namespace HV_ISA_NS
} // namespace hvfft
