// Plan B's whole real transforms of 128 and 256 points: the pass road's
// arithmetic in one routine per size, the columns kept in registers between
// the two stages, so the results are those of the pass road bit for bit.

#include "fft/isa/avx512/NarrowBlockKernels.h"

namespace hvfft
{
namespace avx512
{
using namespace narrowblock;

namespace
{
template <int M, bool Windowed>
HV_NARROW_INLINE void fusedForward (NarrowBlockRealFftPlan& plan, const float* in, float* outRe,
                                    float* outIm, const float* window)
{
    constexpr int u = 8 * M;
    const NarrowTwoFactorPlan& complexPlan = plan.complexPlan;
    Cv col[M];
    for (int g = 0; g < M / 8; ++g)
        columnGroupDfts (complexPlan.firstFactorTwiddles.data, [&] (int l)
                         { return packedRow<Windowed> (in, window, M, l, g); },
                         col + 8 * g);
    secondStage<M> (complexPlan, col, col);
    float* zr = plan.halfSpectrum.data;
    float* zi = zr + u + 16;
    for (int s = 0; s < M; ++s)
    {
        store (zr + 8 * s, col[s].re);
        store (zi + 8 * s, col[s].im);
    }
    postPass (u, plan.forwardTwiddleRe.data, plan.forwardTwiddleIm.data, zr, zi, outRe, outIm);
    forwardFixedBins (u, zr, zi, outRe, outIm);
}

template <int M, bool Windowed>
HV_NARROW_INLINE void fusedInverse (NarrowBlockRealFftPlan& plan, const float* inRe,
                                    const float* inIm, float* out, const float* window)
{
    constexpr int u = 8 * M;
    const NarrowTwoFactorPlan& complexPlan = plan.complexPlan;
    float* zr = plan.halfSpectrum.data;
    float* zi = zr + u + 16;
    prePass (u, plan.inverseTwiddleRe.data, plan.inverseTwiddleIm.data, inRe, inIm, zr, zi);
    inverseFixedEntries (u, inRe, inIm, zr, zi);
    Cv col[M];
    for (int g = 0; g < M / 8; ++g)
        columnGroupDfts (complexPlan.firstFactorTwiddles.data, [&] (int l)
                         { return splitRow (zi, zr, M, l, g); },
                         col + 8 * g);
    secondStage<M> (complexPlan, col, col);
    for (int s = 0; s < M; ++s)
        storeUnpacked<Windowed> (out, window, 8 * s, col[s]);
}
} // namespace

void narrowBlockFusedForward128 (NarrowBlockRealFftPlan* plan, const float* in, float* outRe,
                                 float* outIm, const float* window)
{
    if (window != nullptr)
        fusedForward<8, true> (*plan, in, outRe, outIm, window);
    else
        fusedForward<8, false> (*plan, in, outRe, outIm, nullptr);
}

void narrowBlockFusedInverse128 (NarrowBlockRealFftPlan* plan, const float* inRe,
                                 const float* inIm, float* out, const float* window)
{
    if (window != nullptr)
        fusedInverse<8, true> (*plan, inRe, inIm, out, window);
    else
        fusedInverse<8, false> (*plan, inRe, inIm, out, nullptr);
}

void narrowBlockFusedForward256 (NarrowBlockRealFftPlan* plan, const float* in, float* outRe,
                                 float* outIm, const float* window)
{
    if (window != nullptr)
        fusedForward<16, true> (*plan, in, outRe, outIm, window);
    else
        fusedForward<16, false> (*plan, in, outRe, outIm, nullptr);
}

void narrowBlockFusedInverse256 (NarrowBlockRealFftPlan* plan, const float* inRe,
                                 const float* inIm, float* out, const float* window)
{
    if (window != nullptr)
        fusedInverse<16, true> (*plan, inRe, inIm, out, window);
    else
        fusedInverse<16, false> (*plan, inRe, inIm, out, nullptr);
}

} // namespace avx512
} // namespace hvfft
