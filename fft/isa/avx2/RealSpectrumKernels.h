#pragma once

// Real split and merge of the AVX2 large plan, and the loaders and storers
// that pack real input into complex rows and unpack complex results into real
// output. The pass road and the whole codelets share them, so the two give
// the same values.

#include "fft/isa/RealSpectrumEnds.h"
#include "fft/isa/avx2/LargeFftKernels.h"

#include <type_traits>

namespace hvfft
{
namespace HV_ISA_NS
{
namespace large
{
using V8 = F8::V;

// Twiddles of 8 bins from k0 from full tables.
struct FullTwiddles
{
    const float* cosines;
    const float* sines;
    HV_LARGE_INLINE void operator() (int32_t k0, V8& c, V8& s) const
    {
        c = F8::loadu (cosines + k0);
        s = F8::loadu (sines + k0);
    }
    void scalar (int32_t k, float& c, float& s) const
    {
        c = cosines[k];
        s = sines[k];
    }
};

// Twiddles of 8 bins from k0 = 8q as coarse pair q times the fine row.
struct CoarseTwiddles
{
    const CoarseTwiddleTables* t;
    HV_LARGE_INLINE void operator() (int32_t k0, V8& c, V8& s) const
    {
        const FloatPair pr = t->coarse[k0 / 8];
        const V8 p = F8::set1 (pr.re), r = F8::set1 (pr.im);
        const V8 F = F8::loadu (t->fineCos), G = F8::loadu (t->fineSin);
        c = F8::fmsub (p, F, F8::mul (r, G));
        s = F8::fmadd (p, G, F8::mul (r, F));
    }
    void scalar (int32_t k, float& c, float& s) const
    {
        const FloatPair pr = t->coarse[k / 8];
        const float F = t->fineCos[k % 8], G = t->fineSin[k % 8];
        c = std::fma (pr.re, F, -(pr.im * G));
        s = std::fma (pr.re, G, pr.im * F);
    }
};

// Split of 8 bins: A = Z[k..k+7], B = Z[N-k..] lane-reversed; results for
// bins k.. and, lane-reversed back by the caller, for N-k.. . InlineGrouping
// takes P = b Dr + (a Si) as the inline split does, else a Si + (b Dr).
template <bool InlineGrouping>
HV_LARGE_INLINE void splitBins (V8 zr, V8 zi, V8 mr, V8 mi, V8 a, V8 b, V8& reK, V8& imK, V8& reM, V8& imM)
{
    const V8 half = F8::set1 (0.5f);
    const V8 Sr = F8::add (zr, mr), Dr = F8::sub (zr, mr);
    const V8 Si = F8::add (zi, mi), Di = F8::sub (zi, mi);
    const V8 P = InlineGrouping ? F8::fmadd (b, Dr, F8::mul (a, Si)) : F8::fmadd (a, Si, F8::mul (b, Dr));
    const V8 Q = F8::fmsub (a, Dr, F8::mul (b, Si));
    const V8 H = F8::mul (half, Sr);
    reK = F8::add (H, P);
    imK = F8::fmsub (half, Di, Q);
    reM = F8::sub (H, P);
    imM = F8::fnmsub (half, Di, Q);
}

HV_LARGE_INLINE void mergeBins (V8 xr, V8 xi, V8 mr, V8 mi, V8 c, V8 d, V8& zrK, V8& ziK, V8& zrM, V8& ziM)
{
    const V8 Sr = F8::add (xr, mr), Dr = F8::sub (xr, mr);
    const V8 Si = F8::add (xi, mi), Di = F8::sub (xi, mi);
    const V8 U = F8::fmadd (d, Si, F8::mul (c, Dr));
    const V8 V = F8::fmsub (Si, c, F8::mul (d, Dr));
    zrK = F8::sub (Sr, V);
    ziK = F8::add (Di, U);
    zrM = F8::add (V, Sr);
    ziM = F8::sub (U, Di);
}

// The split of bin k and its mirror N - k from the half-size spectrum Z: one
// bin at a time (scalar) or 8 bins from k0 with the mirrors reversed (block).
template <bool InlineGrouping, typename Tw>
struct SplitBins
{
    int32_t N;
    Tw tw;
    const float* Zr;
    const float* Zi;
    float* re;
    float* im;
    void scalar (int32_t k) const
    {
        float a, b;
        tw.scalar (k, a, b);
        const float Sr = Zr[k] + Zr[N - k], Dr = Zr[k] - Zr[N - k];
        const float Si = Zi[k] + Zi[N - k], Di = Zi[k] - Zi[N - k];
        const float P = std::fma (a, Si, b * Dr);
        const float Q = std::fma (a, Dr, -(b * Si));
        const float H = 0.5f * Sr;
        re[k] = H + P;
        im[k] = std::fma (0.5f, Di, -Q);
        re[N - k] = H - P;
        im[N - k] = std::fma (-0.5f, Di, -Q);
    }
    HV_LARGE_INLINE void block (int32_t k0) const
    {
        const int32_t m0 = N - k0 - 7;
        V8 a, b, reK, imK, reM, imM;
        tw (k0, a, b);
        splitBins<InlineGrouping> (F8::loadu (Zr + k0), F8::loadu (Zi + k0), F8::reverse (F8::loadu (Zr + m0)),
                                   F8::reverse (F8::loadu (Zi + m0)), a, b, reK, imK, reM, imM);
        F8::storeu (re + k0, reK);
        F8::storeu (im + k0, imK);
        F8::storeu (re + m0, F8::reverse (reM));
        F8::storeu (im + m0, F8::reverse (imM));
    }
};

// The merge of bin k and its mirror from the real spectrum, the same two ways.
// ZeroImaginary takes every imaginary part as zero without reading im (the
// zero-phase inverse): the zeros go through the same arithmetic as read ones
// would, so the bits are those of a merge of a zero array.
template <typename Tw, bool ZeroImaginary = false>
struct MergeBins
{
    int32_t N;
    Tw tw;
    const float* re;
    const float* im;
    float* Zr;
    float* Zi;
    float imAt (int32_t k) const { return ZeroImaginary ? 0.0f : im[k]; }
    HV_LARGE_INLINE V8 imBlock (int32_t k0) const { return ZeroImaginary ? F8::zero() : F8::loadu (im + k0); }
    void scalar (int32_t k) const
    {
        float c, d;
        tw.scalar (k, c, d);
        const float Sr = re[k] + re[N - k], Dr = re[k] - re[N - k];
        const float Si = imAt (k) + imAt (N - k), Di = imAt (k) - imAt (N - k);
        const float U = std::fma (d, Si, c * Dr);
        const float V = std::fma (Si, c, -(d * Dr));
        Zr[k] = Sr - V;
        Zi[k] = Di + U;
        Zr[N - k] = V + Sr;
        Zi[N - k] = U - Di;
    }
    HV_LARGE_INLINE void block (int32_t k0) const
    {
        const int32_t m0 = N - k0 - 7;
        V8 c, d, zrK, ziK, zrM, ziM;
        tw (k0, c, d);
        mergeBins (F8::loadu (re + k0), imBlock (k0), F8::reverse (F8::loadu (re + m0)), F8::reverse (imBlock (m0)),
                   c, d, zrK, ziK, zrM, ziM);
        F8::storeu (Zr + k0, zrK);
        F8::storeu (Zi + k0, ziK);
        F8::storeu (Zr + m0, F8::reverse (zrM));
        F8::storeu (Zi + m0, F8::reverse (ziM));
    }
};

// The routines' blocking (n >= 4096): bins 1..7 one at a time, then blocks of
// 8 from k = 8 (block 0 would read one past the arrays' ends).
// The vector stores may alias anything, so the bins' fields would be
// reloaded after each of them: the loops run on a local copy.
template <typename Bins>
void routineBlocks (int32_t N, const Bins& binsIn)
{
    const Bins bins = binsIn;
    for (int32_t k = 1; k < 8 && k < N / 2; ++k)
        bins.scalar (k);
    for (int32_t k0 = 8; k0 < N / 2; k0 += 8)
        bins.block (k0);
}

// The inline blocking (n < 4096): blocks of 8 bins from k = 1 while the block
// starts below N/2 - 8, then the block ending at N/2 - 1, which may repeat
// bins of the one before with the same values.
template <typename Bins>
void inlineBlocks (int32_t N, const Bins& binsIn)
{
    const Bins bins = binsIn;
    for (int32_t k0 = 1; k0 < N / 2 - 8; k0 += 8)
        bins.block (k0);
    bins.block (N / 2 - 8);
}

template <typename Tw>
void splitCore (int32_t N, const Tw& tw, const float* Zr, const float* Zi, float* re, float* im)
{
    routineBlocks (N, SplitBins<false, Tw> { N, tw, Zr, Zi, re, im });
}

template <typename Tw>
void mergeCore (int32_t N, const Tw& tw, const float* re, const float* im, float* Zr, float* Zi)
{
    routineBlocks (N, MergeBins<Tw> { N, tw, re, im, Zr, Zi });
}

inline void splitInline (int32_t N, const float* cosines, const float* sines, const float* Zr, const float* Zi,
                         float* re, float* im)
{
    inlineBlocks (N, SplitBins<true, FullTwiddles> { N, { cosines, sines }, Zr, Zi, re, im });
}

template <bool ZeroImaginary = false>
void mergeInline (int32_t N, const float* cosines, const float* sines, const float* re, const float* im,
                  float* Zr, float* Zi)
{
    inlineBlocks (N, MergeBins<FullTwiddles, ZeroImaginary> { N, { cosines, sines }, re, im, Zr, Zi });
}

// Z[0] and Z[N/2] of a merge; im[0] and im[N] are never read, nor im[N/2]
// with ZeroImaginary.
struct MergedFixedBins
{
    float zr0, zi0, zrHalf, ziHalf;
};

template <bool ZeroImaginary = false>
MergedFixedBins mergedFixedBins (int32_t N, const float* re, const float* im)
{
    return { re[N] + re[0], re[0] - re[N], 2.0f * re[N / 2], -2.0f * (ZeroImaginary ? 0.0f : im[N / 2]) };
}

template <bool ZeroImaginary = false>
void mergeFixups (int32_t N, const float* re, const float* im, float* Zr, float* Zi)
{
    const MergedFixedBins f = mergedFixedBins<ZeroImaginary> (N, re, im);
    Zr[0] = f.zr0;
    Zi[0] = f.zi0;
    Zr[N / 2] = f.zrHalf;
    Zi[N / 2] = f.ziHalf;
}

// The coarse argument record: rows 0 and 1 of fineTwiddles and the split or merge pairs.
inline CoarseTwiddleTables coarseTables (const LargeRealFftPlan* plan, const FloatPair* coarse)
{
    CoarseTwiddleTables t;
    std::memcpy (t.fineCos, plan->fineTwiddles[0], sizeof (t.fineCos));
    std::memcpy (t.fineSin, plan->fineTwiddles[1], sizeof (t.fineSin));
    t.coarse = coarse;
    return t;
}

// The split (or merge) by size, as the exec and the whole codelets run it:
// the coarse tables from 16384 points, the full ones from 4096, inline below.
template <bool Split, bool ZeroImaginary = false>
void bySize (LargeRealFftPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    const int32_t n = plan->size, N = n / 2;
    const float* cosines = Split ? plan->splitCos.data : plan->mergeCos.data;
    const float* sines = Split ? plan->splitSin.data : plan->mergeSin.data;
    // The named split and merge routines where there is one; the merge of a
    // spectrum without imaginary parts has its own instance.
    if (n >= 16384)
    {
        const CoarseTwiddleTables t = coarseTables (plan, Split ? plan->splitCoarse.data : plan->mergeCoarse.data);
        if constexpr (Split)
        {
            const SpectrumArrays out { outRe, outIm };
            splitRealSpectrumCoarse (N, &t, inRe, inIm, &out);
        }
        else if constexpr (ZeroImaginary)
            routineBlocks (N, MergeBins<CoarseTwiddles, true> { N, CoarseTwiddles { &t }, inRe, inIm, outRe, outIm });
        else
        {
            const SpectrumArrays in { const_cast<float*> (inRe), const_cast<float*> (inIm) };
            mergeRealSpectrumCoarse (N, &t, &in, outRe, outIm);
        }
    }
    else if (n >= 4096)
    {
        const SplitTwiddleTables t { cosines, sines };
        if constexpr (Split)
        {
            const SpectrumArrays out { outRe, outIm };
            splitRealSpectrum (N, &t, inRe, inIm, &out);
        }
        else if constexpr (ZeroImaginary)
            routineBlocks (N, MergeBins<FullTwiddles, true> { N, FullTwiddles { cosines, sines }, inRe, inIm, outRe, outIm });
        else
        {
            const SpectrumArrays in { const_cast<float*> (inRe), const_cast<float*> (inIm) };
            mergeRealSpectrum (N, &t, &in, outRe, outIm);
        }
    }
    else if (Split)
        splitInline (N, cosines, sines, inRe, inIm, outRe, outIm);
    else
        mergeInline<ZeroImaginary> (N, cosines, sines, inRe, inIm, outRe, outIm);
    if (Split)
        storeFixedBins (N, inRe, inIm, outRe, outIm);
    else
        mergeFixups<ZeroImaginary> (N, inRe, inIm, outRe, outIm);
}

inline void splitBySize (LargeRealFftPlan* plan, const float* Zr, const float* Zi, float* re, float* im)
{
    bySize<true> (plan, Zr, Zi, re, im);
}

template <bool ZeroImaginary = false>
void mergeBySize (LargeRealFftPlan* plan, const float* re, const float* im, float* Zr, float* Zi)
{
    bySize<false, ZeroImaginary> (plan, re, im, Zr, Zi);
}

// Packed input z[p] = x[2p] + i x[2p+1], optionally windowed, zero from dataPoints on.
// Unordered leaves the 8 points in lanes 0 1 4 5 2 3 6 7 (laneColumn gives the
// point of a lane), sparing the deinterleave its lane-crossing steps.
template <bool Windowed, bool Padded, bool Unordered = false>
struct InterleavedLoader
{
    static constexpr int laneColumn[8] = { 0, 1, Unordered ? 4 : 2, Unordered ? 5 : 3,
                                           Unordered ? 2 : 4, Unordered ? 3 : 5, 6, 7 };

    const float* in;
    const float* window;
    int32_t dataPoints;
    bool groupHasData (int32_t position) const { return ! Padded || position < dataPoints; }
    HV_LARGE_INLINE Cv operator() (int32_t position) const
    {
        if (Padded && position >= dataPoints)
            return { F8::zero(), F8::zero() };
        V8 a, b;
        if (Padded && position + 8 > dataPoints)
        {
            // A group that straddles the end of the data reads only the data:
            // the caller's samples past it may be absent.
            const __m256i lane = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
            const int32_t valid = 2 * (dataPoints - position);
            const __m256i maskA = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (valid), lane);
            const __m256i maskB = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (valid - 8), lane);
            a = _mm256_maskload_ps (in + 2 * position, maskA);
            b = _mm256_maskload_ps (in + 2 * position + 8, maskB);
            if (Windowed)
            {
                a = F8::mul (a, _mm256_maskload_ps (window + 2 * position, maskA));
                b = F8::mul (b, _mm256_maskload_ps (window + 2 * position + 8, maskB));
            }
        }
        else
        {
            a = F8::loadu (in + 2 * position);
            b = F8::loadu (in + 2 * position + 8);
            if (Windowed)
            {
                a = F8::mul (a, F8::loadu (window + 2 * position));
                b = F8::mul (b, F8::loadu (window + 2 * position + 8));
            }
        }
        Cv z;
        if constexpr (Unordered)
        {
            z.r = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
            z.i = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
        }
        else
            F8::deinterleave (a, b, z.r, z.i);
        return z;
    }
};

// Inverse output: out[2k] = Im Y[k], out[2k+1] = Re Y[k], optionally windowed.
template <bool Windowed>
struct SwappedStorer
{
    float* out;
    const float* window;
    HV_LARGE_INLINE void operator() (int32_t position, Cv y) const
    {
        V8 a, b;
        F8::interleave (y.i, y.r, a, b);
        if (Windowed)
        {
            a = F8::mul (a, F8::loadu (window + 2 * position));
            b = F8::mul (b, F8::loadu (window + 2 * position + 8));
        }
        F8::storeu (out + 2 * position, a);
        F8::storeu (out + 2 * position + 8, b);
    }
};

} // namespace large
} // namespace HV_ISA_NS
} // namespace hvfft
