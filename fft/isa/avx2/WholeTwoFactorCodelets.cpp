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

// splitInline's values, its bin blocks from 1 taken from the aligned rows the
// second pass stored (lanes 1..7 of one row, lane 0 of the next) instead of
// loads that span two recent row stores and cannot take their data from them.
template <int N>
void splitRows (const float* cosines, const float* sines, const float* Zr, const float* Zi, float* re, float* im)
{
    static_assert (N % 16 == 0 && N >= 32, "rows of 8 on both sides of N/2");
    const FullTwiddles tw { cosines, sines };
    const __m256i downOneLane = _mm256_setr_epi32 (1, 2, 3, 4, 5, 6, 7, 0);
    const auto fromRows = [&] (const float* Z, int32_t row) HV_LARGE_INLINE_LAMBDA
    {
        return _mm256_blend_ps (_mm256_permutevar8x32_ps (F8::loadu (Z + row), downOneLane),
                                _mm256_permutevar8x32_ps (F8::loadu (Z + row + 8), downOneLane), 0x80);
    };
    const auto bins = [&] (int32_t k0, V8 zr, V8 zi, V8 mr, V8 mi) HV_LARGE_INLINE_LAMBDA
    {
        const int32_t m0 = N - k0 - 7;
        V8 a, b, reK, imK, reM, imM;
        tw (k0, a, b);
        splitBins<true> (zr, zi, F8::reverse (mr), F8::reverse (mi), a, b, reK, imK, reM, imM);
        F8::storeu (re + k0, reK);
        F8::storeu (im + k0, imK);
        F8::storeu (re + m0, F8::reverse (reM));
        F8::storeu (im + m0, F8::reverse (imM));
    };
    for (int32_t k0 = 1; k0 < N / 2 - 8; k0 += 8)
        bins (k0, fromRows (Zr, k0 - 1), fromRows (Zi, k0 - 1), F8::loadu (Zr + N - k0 - 7), F8::loadu (Zi + N - k0 - 7));
    bins (N / 2 - 8, F8::loadu (Zr + N / 2 - 8), F8::loadu (Zi + N / 2 - 8), fromRows (Zr, N / 2), fromRows (Zi, N / 2));
}

template <int D, int S>
void realWholeForward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window)
{
    constexpr int N = D * S;
    LargeTwoFactorPlan* cp = &plan->complexPlan;
    float* Zr = plan->scratch.data;
    float* Zi = plan->scratch.data + N + 16;
    if (window != nullptr)
        wholeTransform<D, S> (cp, InterleavedLoader<true, false, S != 8> { in, window, N }, SplitStorer { Zr, Zi });
    else
        wholeTransform<D, S> (cp, InterleavedLoader<false, false, S != 8> { in, nullptr, N }, SplitStorer { Zr, Zi });
    splitRows<N> (plan->splitCos.data, plan->splitSin.data, Zr, Zi, re, im);
    storeFixedBins (N, Zr, Zi, re, im);
}

// The merge of mergeInline and mergeFixups, the same values, stored as the
// aligned 8-float rows the first pass loads. mergeInline's bin blocks start at
// 1 and its fixed bins are single floats, so each row load spanned two or
// three recent stores; such a load cannot take its data from the stores and,
// depending on timing, waited for them to reach the cache (a process ran at
// one of two steady speeds). The bin blocks from 1 are moved up one lane,
// taking the lane before from the previous block or the fixed bin; the
// mirrors of blocks from 8j + 1 are aligned already, the last one moves down
// one lane under the fixed bin N/2.
template <int N, bool ZeroImaginary>
void mergeRows (const float* cosines, const float* sines, const float* re, const float* im, float* Zr, float* Zi)
{
    static_assert (N % 16 == 0 && N >= 32, "rows of 8 on both sides of N/2");
    const MergeBins<FullTwiddles, ZeroImaginary> bins { N, { cosines, sines }, re, im, Zr, Zi };
    const auto values = [&] (int32_t k0, V8& zrK, V8& ziK, V8& zrM, V8& ziM) HV_LARGE_INLINE_LAMBDA
    {
        const int32_t m0 = N - k0 - 7;
        V8 c, d;
        bins.tw (k0, c, d);
        mergeBins (F8::loadu (re + k0), bins.imBlock (k0), F8::reverse (F8::loadu (re + m0)),
                   F8::reverse (bins.imBlock (m0)), c, d, zrK, ziK, zrM, ziM);
        zrM = F8::reverse (zrM);
        ziM = F8::reverse (ziM);
    };
    const __m256i upOneLane = _mm256_setr_epi32 (7, 0, 1, 2, 3, 4, 5, 6);
    const auto shiftUp = [&] (V8 x, V8 lane0) HV_LARGE_INLINE_LAMBDA
    {
        return _mm256_blend_ps (_mm256_permutevar8x32_ps (x, upOneLane), lane0, 1);
    };
    const MergedFixedBins fixed = mergedFixedBins<ZeroImaginary> (N, re, im);
    V8 carryR = F8::set1 (fixed.zr0), carryI = F8::set1 (fixed.zi0);
    for (int32_t k0 = 1; k0 < N / 2 - 8; k0 += 8)
    {
        V8 zrK, ziK, zrM, ziM;
        values (k0, zrK, ziK, zrM, ziM);
        F8::storeu (Zr + k0 - 1, shiftUp (zrK, carryR));
        F8::storeu (Zi + k0 - 1, shiftUp (ziK, carryI));
        carryR = _mm256_permutevar8x32_ps (zrK, upOneLane);
        carryI = _mm256_permutevar8x32_ps (ziK, upOneLane);
        F8::storeu (Zr + N - k0 - 7, zrM);
        F8::storeu (Zi + N - k0 - 7, ziM);
    }
    V8 zrK, ziK, zrM, ziM;
    values (N / 2 - 8, zrK, ziK, zrM, ziM);
    F8::storeu (Zr + N / 2 - 8, zrK);
    F8::storeu (Zi + N / 2 - 8, ziK);
    F8::storeu (Zr + N / 2, shiftUp (zrM, F8::set1 (fixed.zrHalf)));
    F8::storeu (Zi + N / 2, shiftUp (ziM, F8::set1 (fixed.ziHalf)));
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
    mergeRows<N, ZeroImaginary> (plan->mergeCos.data, plan->mergeSin.data, re, im, Zr, Zi);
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
