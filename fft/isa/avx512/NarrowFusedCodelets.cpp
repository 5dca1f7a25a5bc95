// Plan B's whole real transforms of 128 and 256 points: the pass road's
// arithmetic in one routine per size, with the columns and the packed
// spectrum kept in registers instead of the plan's buffers, so the results
// are those of the pass road bit for bit.

#include "fft/isa/avx512/NarrowBlockKernels.h"

namespace hvfft
{
namespace avx512
{
using namespace narrowblock;

namespace
{
// Z (u = 8M points) stays in registers as M blocks of eight.
template <int M, bool Windowed>
HV_NARROW_INLINE void fusedForward (const NarrowBlockRealFftPlan& plan, const float* in, float* outRe,
                                    float* outIm, const float* window)
{
    constexpr int u = 8 * M;
    const NarrowTwoFactorPlan& complexPlan = plan.complexPlan;
    Cv z[M];
    for (int g = 0; g < M / 8; ++g)
        columnGroupDfts (
            complexPlan.firstFactorTwiddles.data, [&] (int l)
            {
                return packedRow<Windowed> (in, window, M, l, g);
            },
            z + 8 * g, kPackedLanes);
    secondStageGroup<M> (complexPlan, 0, z);
    postPass (u, plan.forwardTwiddleRe.data, plan.forwardTwiddleIm.data, SpectrumRegisters { z },
              SpectrumStores { outRe, outIm });
    storeFixedBins (u, lane0 (z[0].re), lane0 (z[0].im), lane0 (z[M / 2].re),
                    lane0 (z[M / 2].im), outRe, outIm);
}

// The half spectrum comes from `in` (blocks of eight bins), its fixed
// entries from `fixed`.
template <int M, bool Windowed, class Spectrum>
HV_NARROW_INLINE void fusedInverse (const NarrowBlockRealFftPlan& plan, Spectrum in,
                                    const InverseFixedEntries& fixed, float* out, const float* window)
{
    constexpr int u = 8 * M;
    const NarrowTwoFactorPlan& complexPlan = plan.complexPlan;
    Cv z[M];
    prePass (u, plan.inverseTwiddleRe.data, plan.inverseTwiddleIm.data, in, SpectrumRegisters { z });
    z[0] = { withLane0 (z[0].re, fixed.z0Re), withLane0 (z[0].im, fixed.z0Im) };
    z[M / 2] = { withLane0 (z[M / 2].re, fixed.zHalfRe), withLane0 (z[M / 2].im, fixed.zHalfIm) };
    // Row l of column group g is block l*M/8 + g, its parts exchanged.
    Cv col[M];
    for (int g = 0; g < M / 8; ++g)
        columnGroupDfts (
            complexPlan.firstFactorTwiddles.data, [&] (int l)
            {
                const Cv row = z[l * M / 8 + g];
                return Cv { row.im, row.re };
            },
            col + 8 * g);
    secondStageGroup<M> (complexPlan, 0, col);
    for (int s = 0; s < M; ++s)
        storeUnpacked<Windowed> (out, window, 8 * s, col[s]);
}

// The window is the only branch: each size has a body with and one without.
template <int M>
void fusedForwardEntry (NarrowBlockRealFftPlan* plan, const float* in, float* outRe, float* outIm,
                        const float* window)
{
    if (window != nullptr)
        fusedForward<M, true> (*plan, in, outRe, outIm, window);
    else
        fusedForward<M, false> (*plan, in, outRe, outIm, nullptr);
}

template <int M>
void fusedInverseEntry (NarrowBlockRealFftPlan* plan, const float* inRe, const float* inIm,
                        float* out, const float* window)
{
    const SpectrumArrays in { inRe, inIm };
    const InverseFixedEntries fixed (8 * M, inRe, inIm);
    if (window != nullptr)
        fusedInverse<M, true> (*plan, in, fixed, out, window);
    else
        fusedInverse<M, false> (*plan, in, fixed, out, nullptr);
}

template <int M>
void zeroPhaseEntry (NarrowBlockRealFftPlan* plan, const float* spectrum, float* out)
{
    fusedInverse<M, false> (*plan, RealSpectrumArray { spectrum }, InverseFixedEntries (8 * M, spectrum),
                            out, nullptr);
}
} // namespace

void narrowBlockFusedForward128 (NarrowBlockRealFftPlan* plan, const float* in, float* outRe,
                                 float* outIm, const float* window)
{
    fusedForwardEntry<8> (plan, in, outRe, outIm, window);
}

void narrowBlockFusedInverse128 (NarrowBlockRealFftPlan* plan, const float* inRe,
                                 const float* inIm, float* out, const float* window)
{
    fusedInverseEntry<8> (plan, inRe, inIm, out, window);
}

void narrowBlockFusedForward256 (NarrowBlockRealFftPlan* plan, const float* in, float* outRe,
                                 float* outIm, const float* window)
{
    fusedForwardEntry<16> (plan, in, outRe, outIm, window);
}

void narrowBlockFusedInverse256 (NarrowBlockRealFftPlan* plan, const float* inRe,
                                 const float* inIm, float* out, const float* window)
{
    fusedInverseEntry<16> (plan, inRe, inIm, out, window);
}

void zeroPhaseIfft128 (NarrowBlockRealFftPlan* plan, const float* spectrum, float* out)
{
    zeroPhaseEntry<8> (plan, spectrum, out);
}

void zeroPhaseIfft256 (NarrowBlockRealFftPlan* plan, const float* spectrum, float* out)
{
    zeroPhaseEntry<16> (plan, spectrum, out);
}

} // namespace avx512
} // namespace hvfft
