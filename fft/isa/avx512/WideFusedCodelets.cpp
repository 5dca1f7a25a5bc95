// Plan A's whole 512-point transforms: the 16 x 16 complex transform of the
// packed input in one straight run (column DFTs and transposes in registers,
// the second DFT through the plan's buffers) with the spectrum pass.

#include "fft/isa/avx512/WideBlockKernels.h"

namespace hvfft
{
namespace avx512
{
using namespace wideblock;
namespace
{
constexpr int32_t kPoints = 256;

template <bool Windowed>
void fusedForward (const WideBlockRealFftPlan* plan, const float* in, float* outRe, float* outIm,
                   const float* window)
{
    const WideTwoFactorPlan& complex = plan->complexPlan;
    float* zr = plan->halfSpectrum.data;
    float* zi = zr + plan->size / 2 + 16;
    columnPass<false, true> (complex, PackedRealInput<Windowed, false> { in, window, kPoints }, 1);
    SplitOut spectrum { zr, zi, 16 };
    rowPass<4, 16, true> (complex, kFixedOrder<16>.v, spectrum);
    wideSpectrumPostPass (kPoints, { plan->forwardTwiddleRe.data, plan->forwardTwiddleIm.data }, zr, zi,
                          { outRe, outIm });
    storeFixedBins (kPoints, zr, zi, outRe, outIm);
}

// ZeroImaginary: the zero-phase inverse, every imaginary part zero and inIm
// not read; the bits are those of the inverse of a zero array.
template <bool Windowed, bool ZeroImaginary = false>
void fusedInverse (const WideBlockRealFftPlan* plan, const float* inRe, const float* inIm, float* out,
                   const float* window)
{
    const WideTwoFactorPlan& complex = plan->complexPlan;
    float* zr = plan->halfSpectrum.data;
    float* zi = zr + plan->size / 2 + 16;
    const WideSpectrumTables tables { plan->inverseTwiddleRe.data, plan->inverseTwiddleIm.data };
    if constexpr (ZeroImaginary)
    {
        zeroPhaseWidePrePass (kPoints, tables, inRe, zr, zi);
        storeFixedEntries (kPoints, inRe, 0.0f, zr, zi);
    }
    else
    {
        wideSpectrumPrePass (kPoints, tables, { inRe, inIm }, zr, zi);
        storeFixedEntries (kPoints, inRe, inIm, zr, zi);
    }
    // The forward transform of the exchanged parts, exchanged back on output.
    columnPass<false, true> (complex, SplitInput { zi, zr }, 1);
    InterleavedOut<Windowed> samples { out, window, 16 };
    rowPass<4, 16, true> (complex, kFixedOrder<16>.v, samples);
}
} // namespace

void wideBlockFusedForward512 (const WideBlockRealFftPlan* plan, const float* in, float* outRe, float* outIm,
                               const float* window)
{
    if (window != nullptr)
        fusedForward<true> (plan, in, outRe, outIm, window);
    else
        fusedForward<false> (plan, in, outRe, outIm, nullptr);
}

void wideBlockFusedInverse512 (const WideBlockRealFftPlan* plan, const float* inRe, const float* inIm, float* out,
                               const float* window)
{
    if (window != nullptr)
        fusedInverse<true> (plan, inRe, inIm, out, window);
    else
        fusedInverse<false> (plan, inRe, inIm, out, nullptr);
}

void zeroPhaseIfft512 (const WideBlockRealFftPlan* plan, const float* spectrum, float* out)
{
    fusedInverse<false, true> (plan, spectrum, nullptr, out, nullptr);
}

} // namespace avx512
} // namespace hvfft
