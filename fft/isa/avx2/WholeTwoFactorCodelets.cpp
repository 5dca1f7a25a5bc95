// Whole-transform codelets of the AVX2 build's three small two-factor plans
// (8 x 8, 16 x 8, 8 x 32), complex and real: the first pass, the second pass
// and, for real transforms, the split or merge, run in one call on the same
// cores as the pass road with every size fixed, so the values are the same.
// The zero-phase inverses are the real inverses of a spectrum with zero
// imaginary parts.

#include "fft/isa/avx2/RealSpectrumKernels.h"

namespace hvfft
{
namespace HV_ISA_NS
{
using namespace large;

namespace
{
// The whole transform of one plan shape. With one column group (s = 8) the
// first pass's transposed tiles are the second pass's inputs and stay in
// registers; the values are those of the pass road, which goes through
// intermediate.
template <int D, int S, typename Loader, typename Storer>
void wholeTransform (LargeTwoFactorPlan* plan, const Loader& loadRowIn, const Storer& storeOutIn)
{
    // Local copies: the vector stores may alias anything, so the fields of
    // the caller's loader and storer would be reloaded after every store.
    const Loader loadRow = loadRowIn;
    const Storer storeOut = storeOutIn;
    if constexpr (S == 8)
    {
        Cv y[D];
        firstPassValues<D> (plan->firstFactorTwiddles.data, loadRow, 0, S, y);
        const Block64* tw = plan->secondPassTwiddles.data;
        for (int e = 0; e < D / 8; ++e)
        {
            Cv* z = y + 8 * e;
            transposeTile (z);
            for (int c = 0; c < 8; ++c)
                z[c] = mul (z[c], load (tw + 8 * e + c));
            dft8 (z);
            for (int q = 0; q < 8; ++q)
                storeOut (8 * e + D * q, z[q]);
        }
    }
    else
    {
        firstPassCore<false, D> (plan, loadRow);
        secondPassCore<true, S> (plan, storeOut);
    }
}

template <int D, int S>
void complexWhole (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    wholeTransform<D, S> (plan, SplitLoader { inRe, inIm }, SplitStorer { outRe, outIm });
}

template <int D, int S>
void realWholeForward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window)
{
    constexpr int N = D * S;
    LargeTwoFactorPlan* cp = &plan->complexPlan;
    float* Zr = plan->scratch.data;
    float* Zi = plan->scratch.data + N + 16;
    if (window != nullptr)
        wholeTransform<D, S> (cp, InterleavedLoader<true, false> { in, window, N }, SplitStorer { Zr, Zi });
    else
        wholeTransform<D, S> (cp, InterleavedLoader<false, false> { in, nullptr, N }, SplitStorer { Zr, Zi });
    splitInline<N> (N, plan->splitCos.data, plan->splitSin.data, Zr, Zi, re, im);
    storeFixedBins (N, Zr, Zi, re, im);
}

// ZeroImaginary: the zero-phase inverse, every imaginary part zero and im
// not read; the bits are those of the inverse of a zero array.
template <int D, int S, bool ZeroImaginary = false>
void realWholeInverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out, const float* window)
{
    constexpr int N = D * S;
    LargeTwoFactorPlan* cp = &plan->complexPlan;
    float* Zr = plan->scratch.data;
    float* Zi = plan->scratch.data + N + 16;
    mergeInline<N, ZeroImaginary> (N, plan->mergeCos.data, plan->mergeSin.data, re, im, Zr, Zi);
    mergeFixups<ZeroImaginary> (N, re, im, Zr, Zi);
    if (window != nullptr)
        wholeTransform<D, S> (cp, SplitLoader { Zi, Zr }, SwappedStorer<true> { out, window });
    else
        wholeTransform<D, S> (cp, SplitLoader { Zi, Zr }, SwappedStorer<false> { out, nullptr });
}
} // namespace

void twoFactorWhole8x8 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    complexWhole<8, 8> (plan, inRe, inIm, outRe, outIm);
}
void twoFactorWhole8x32 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    complexWhole<8, 32> (plan, inRe, inIm, outRe, outIm);
}
void twoFactorWhole16x8 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    complexWhole<16, 8> (plan, inRe, inIm, outRe, outIm);
}

void wholeRealFft8x8Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window)
{
    realWholeForward<8, 8> (plan, in, re, im, window);
}
void wholeRealFft8x8Inverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out, const float* window)
{
    realWholeInverse<8, 8> (plan, re, im, out, window);
}
void wholeRealFft16x8Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window)
{
    realWholeForward<16, 8> (plan, in, re, im, window);
}
void wholeRealFft16x8Inverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out,
                              const float* window)
{
    realWholeInverse<16, 8> (plan, re, im, out, window);
}
void wholeRealFft8x32Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window)
{
    realWholeForward<8, 32> (plan, in, re, im, window);
}
void wholeRealFft8x32Inverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out,
                              const float* window)
{
    realWholeInverse<8, 32> (plan, re, im, out, window);
}

void zeroPhaseIfft128 (LargeRealFftPlan* plan, const float* spectrum, float* out)
{
    realWholeInverse<8, 8, true> (plan, spectrum, nullptr, out, nullptr);
}
void zeroPhaseIfft256 (LargeRealFftPlan* plan, const float* spectrum, float* out)
{
    realWholeInverse<16, 8, true> (plan, spectrum, nullptr, out, nullptr);
}
void zeroPhaseIfft512 (LargeRealFftPlan* plan, const float* spectrum, float* out)
{
    realWholeInverse<8, 32, true> (plan, spectrum, nullptr, out, nullptr);
}

} // namespace HV_ISA_NS
} // namespace hvfft
