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

// A radix other than 8 runs as radix 4, so pass 0 of an inverse schedule has to be one of these
// two.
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

namespace
{
// Has to select the same passes as the layout of the inverse broadcast table, because the callers
// step their pointer back under this test.
bool broadcastRun (const FftPass& pass, int run)
{
    return pass.groupCount >= 2 && run <= 256;
}

void inversePass (const FftPass& pass, const float* src, float* dst, const FloatPair* twiddles,
                  const Block32* broadcast)
{
    if (broadcastRun (pass, pass.subSize * (pass.radix - 1)))
        radix4Pass (src, dst, pass.subSize, pass.groupCount, BlockTwiddles { broadcast });
    else
        radix4Pass (src, dst, pass.subSize, pass.groupCount, PairTwiddles { twiddles });
}

void inverseFinalPass (const FftFactorization* passes, bool scaledSecondPass, const float* src, float* out,
                       const float* window)
{
    const uint64_t count = passes->count;
    const FftPass& first = passes->passes[0];
    const int k0 = first.groupCount;
    // Groups below this limit still need their pair terms doubled in the final pass. With scaled
    // twiddles, the radix-4 pass before leaves its output j = 0 untwiddled and so undoubled, and
    // that output fills the first k0 / 4 groups. For k0 = 64 the limit is 16: groups 0 to 15 are
    // doubled in the final pass, 16 to 63 are not. Without scaling, or with one pass, the limit is
    // k0.
    const int doubledUntil = (scaledSecondPass && count >= 2) ? k0 / passes->passes[1].radix : k0;
    if (window != nullptr)
        finalPass<true> (first.radix, src, out, window, k0, doubledUntil);
    else
        finalPass<false> (first.radix, src, out, window, k0, doubledUntil);
}
} // namespace

void complexFftInversePasses (float* out, const FftFactorization* passes,
                              const FloatPair* twiddleEnd, const Block32* broadcastEnd,
                              bool scaledSecondPass, float* scratch, const float* window)
{
    const uint64_t count = passes->count;
    // The caller must have put the lane spectra in this buffer. The parity makes the final pass
    // read scratch and write out: three passes go scratch, out, scratch, out. With an even count,
    // out also serves as work space and starts with the spectra.
    const float* src = (count % 2 == 1) ? scratch : out;
    float* dst = (count % 2 == 1) ? out : scratch;
    // The count must be at least 1, since count - 1 is unsigned and would wrap from 0. A count of
    // 1 skips the loop.
    for (uint64_t p = count - 1; p >= 1; --p)
    {
        const FftPass& pass = passes->passes[p];
        const int run = pass.subSize * (pass.radix - 1);
        // The tables are stored in ascending pass order but used from the last pass down, so the
        // pointer steps back to the start of a run before that run is read.
        twiddleEnd -= run;
        if (broadcastRun (pass, run))
            broadcastEnd -= run;
        inversePass (pass, src, dst, twiddleEnd, broadcastEnd);
        // src points at either scratch or out, both passed in as writable, so casting the const
        // away is valid.
        float* next = const_cast<float*> (src);
        src = dst;
        dst = next;
    }
    inverseFinalPass (passes, scaledSecondPass, src, out, window);
}

void mixedRadixInverse (RealFftPlan* plan, const float* re, const float* im, float* out,
                        const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    // Repeats the parity choice of complexFftInversePasses; the two must agree or the passes start
    // from the wrong buffer.
    float* dst = (p.inversePasses.count % 2 == 1) ? p.scratch.data : out;
    // The Nyquist bin comes from re[n/2]. The imaginary parts at 0 and n/2 are not read.
    realSpectrumPrePass (re, im, re[p.n / 2], dst, p.postTwiddles.data, p.n);
    complexFftInversePasses (out, &p.inversePasses, p.inverseTwiddles.data + p.inverseTwiddles.size,
                             p.inverseBroadcast.data + p.inverseBroadcast.size,
                             p.inverseSecondPassScaled, p.scratch.data, window);
}

// Step 0 is the pre-pass, step j pass count - j, the last one with the
// final pass; the halves of the work stand for the plan's scratch and the
// output until the final pass, which reads the first half.
void mixedRadixInverseStep (MixedRadixPlan* plan, const RealFftStepArgs* args, int32_t step)
{
    MixedRadixPlan& p = *plan;
    const FftFactorization* passes = &p.inversePasses;
    const int32_t count = int32_t (passes->count);
    float* scratch = args->work;
    float* out = args->work + p.n;
    float* const first = count % 2 == 1 ? scratch : out;
    // Buffer holding the result of step j. Step count - 1 comes out as scratch for odd and even
    // counts alike.
    const auto written = [&] (int32_t j)
    {
        return j % 2 == 0 ? first : (first == scratch ? out : scratch);
    };
    if (step == 0)
        realSpectrumPrePass (args->inRe, args->inIm, args->inRe[p.n / 2], first, p.postTwiddles.data, p.n);
    else
    {
        const int32_t pass = count - step;
        const FloatPair* twiddles = p.inverseTwiddles.data + p.inverseTwiddles.size;
        const Block32* broadcast = p.inverseBroadcast.data + p.inverseBroadcast.size;
        // Steps back over the runs from the last pass down to this one, its own included, to land
        // on its start. With 4 passes, step 2 runs pass 2 and skips back over runs 3 and 2.
        for (int32_t q = count - 1; q >= pass; --q)
        {
            const FftPass& earlier = passes->passes[q];
            const int run = earlier.subSize * (earlier.radix - 1);
            twiddles -= run;
            if (broadcastRun (earlier, run))
                broadcast -= run;
        }
        inversePass (passes->passes[pass], written (step - 1), written (step), twiddles, broadcast);
    }
    if (step == count - 1)
        inverseFinalPass (passes, p.inverseSecondPassScaled, written (count - 1), args->outRe, nullptr);
}

} // namespace HV_ISA_NS
} // namespace hvfft
