// Large real-FFT execution of the AVX2 build: the pass road with the real split
// and merge, and the real plan's own first and last passes.

#include "fft/isa/avx2/LargeFftKernels.h"

namespace hvfft
{
namespace HV_ISA_NS
{
using namespace large;

namespace
{
using V8 = F8::V;

// Twiddles of 8 bins from k0 from full tables.
struct FullTwiddles
{
    const float* cosines;
    const float* sines;
    void operator() (int32_t k0, V8& c, V8& s) const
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
    void operator() (int32_t k0, V8& c, V8& s) const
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

// Bins 1..7 one at a time (block 0 would read one past the arrays' ends).
template <typename Tw>
void splitHead (int32_t N, const Tw& tw, const float* Zr, const float* Zi, float* re, float* im)
{
    for (int32_t k = 1; k < 8 && k < N / 2; ++k)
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
}

template <typename Tw>
void splitCore (int32_t N, const Tw& tw, const float* Zr, const float* Zi, float* re, float* im)
{
    splitHead (N, tw, Zr, Zi, re, im);
    const V8 half = F8::set1 (0.5f), minusHalf = F8::set1 (-0.5f);
    const V8 zero = F8::zero();
    for (int32_t k0 = 8; k0 < N / 2; k0 += 8)
    {
        const int32_t m0 = N - k0 - 7;
        const V8 zr = F8::loadu (Zr + k0), zi = F8::loadu (Zi + k0);
        const V8 mr = F8::reverse (F8::loadu (Zr + m0)), mi = F8::reverse (F8::loadu (Zi + m0));
        V8 a, b;
        tw (k0, a, b);
        const V8 Sr = F8::add (zr, mr), Dr = F8::sub (zr, mr);
        const V8 Si = F8::add (zi, mi), Di = F8::sub (zi, mi);
        const V8 P = F8::fmadd (a, Si, F8::mul (b, Dr));
        const V8 Q = F8::fmadd (a, Dr, F8::sub (zero, F8::mul (b, Si)));
        const V8 H = F8::mul (half, Sr);
        const V8 negQ = F8::sub (zero, Q);
        F8::storeu (re + k0, F8::add (H, P));
        F8::storeu (im + k0, F8::fmadd (half, Di, negQ));
        F8::storeu (re + m0, F8::reverse (F8::sub (H, P)));
        F8::storeu (im + m0, F8::reverse (F8::fmadd (minusHalf, Di, negQ)));
    }
}

template <typename Tw>
void mergeCore (int32_t N, const Tw& tw, const float* re, const float* im, float* Zr, float* Zi)
{
    for (int32_t k = 1; k < 8 && k < N / 2; ++k)
    {
        float c, d;
        tw.scalar (k, c, d);
        const float Sr = re[k] + re[N - k], Dr = re[k] - re[N - k];
        const float Si = im[k] + im[N - k], Di = im[k] - im[N - k];
        const float U = std::fma (d, Si, c * Dr);
        const float V = std::fma (Si, c, -(d * Dr));
        Zr[k] = Sr - V;
        Zi[k] = Di + U;
        Zr[N - k] = V + Sr;
        Zi[N - k] = U - Di;
    }
    const V8 zero = F8::zero();
    for (int32_t k0 = 8; k0 < N / 2; k0 += 8)
    {
        const int32_t m0 = N - k0 - 7;
        const V8 xr = F8::loadu (re + k0), xi = F8::loadu (im + k0);
        const V8 mr = F8::reverse (F8::loadu (re + m0)), mi = F8::reverse (F8::loadu (im + m0));
        V8 c, d;
        tw (k0, c, d);
        const V8 Sr = F8::add (xr, mr), Dr = F8::sub (xr, mr);
        const V8 Si = F8::add (xi, mi), Di = F8::sub (xi, mi);
        const V8 U = F8::fmadd (d, Si, F8::mul (c, Dr));
        const V8 V = F8::fmadd (Si, c, F8::sub (zero, F8::mul (d, Dr)));
        F8::storeu (Zr + k0, F8::sub (Sr, V));
        F8::storeu (Zi + k0, F8::add (Di, U));
        F8::storeu (Zr + m0, F8::reverse (F8::add (V, Sr)));
        F8::storeu (Zi + m0, F8::reverse (F8::sub (U, Di)));
    }
}

// Packed input z[p] = x[2p] + i x[2p+1], optionally windowed, zero from dataPoints on.
template <bool Windowed, bool Padded>
struct InterleavedLoader
{
    const float* in;
    const float* window;
    int32_t dataPoints;
    Cv operator() (int32_t position) const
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
    void operator() (int32_t position, Cv y) const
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

template <bool ColumnTwiddled, bool Windowed, bool Padded, int D = 0>
void realFirstPass (LargeRealFftPlan* plan, const float* in, const float* window)
{
    firstPassCore<ColumnTwiddled, D> (&plan->complexPlan,
                                      InterleavedLoader<Windowed, Padded> { in, window, plan->dataPoints });
}
} // namespace

void splitRealSpectrum (int32_t N, const SplitTwiddleTables* tables, const float* Zr,
                        const float* Zi, const SpectrumArrays* out)
{
    splitCore (N, FullTwiddles { tables->cosines, tables->sines }, Zr, Zi, out->re, out->im);
}

void splitRealSpectrumCoarse (int32_t N, const CoarseTwiddleTables* tables, const float* Zr,
                              const float* Zi, const SpectrumArrays* out)
{
    splitCore (N, CoarseTwiddles { tables }, Zr, Zi, out->re, out->im);
}

void mergeRealSpectrum (int32_t N, const SplitTwiddleTables* tables, const SpectrumArrays* in,
                        float* Zr, float* Zi)
{
    mergeCore (N, FullTwiddles { tables->cosines, tables->sines }, in->re, in->im, Zr, Zi);
}

void mergeRealSpectrumCoarse (int32_t N, const CoarseTwiddleTables* tables,
                              const SpectrumArrays* in, float* Zr, float* Zi)
{
    mergeCore (N, CoarseTwiddles { tables }, in->re, in->im, Zr, Zi);
}

void largeFirstPass (LargeRealFftPlan* plan, const float* in)
{
    realFirstPass<false, false, false> (plan, in, nullptr);
}
void largeFirstPassWindowed (LargeRealFftPlan* plan, const float* in, const float* window)
{
    realFirstPass<false, true, false> (plan, in, window);
}
void largeFirstPassPadded (LargeRealFftPlan* plan, const float* in)
{
    realFirstPass<false, false, true> (plan, in, nullptr);
}
void largeFirstPassPaddedWindowed (LargeRealFftPlan* plan, const float* in, const float* window)
{
    realFirstPass<false, true, true> (plan, in, window);
}
void largeFirstPass8 (LargeRealFftPlan* plan, const float* in)
{
    realFirstPass<false, false, false, 8> (plan, in, nullptr);
}
void largeFirstPass8Windowed (LargeRealFftPlan* plan, const float* in, const float* window)
{
    realFirstPass<false, true, false, 8> (plan, in, window);
}
void largeFirstPass8Padded (LargeRealFftPlan* plan, const float* in)
{
    realFirstPass<false, false, true, 8> (plan, in, nullptr);
}
void largeFirstPass8PaddedWindowed (LargeRealFftPlan* plan, const float* in, const float* window)
{
    realFirstPass<false, true, true, 8> (plan, in, window);
}
void largeFirstPass16 (LargeRealFftPlan* plan, const float* in)
{
    realFirstPass<false, false, false, 16> (plan, in, nullptr);
}
void largeFirstPass16Windowed (LargeRealFftPlan* plan, const float* in, const float* window)
{
    realFirstPass<false, true, false, 16> (plan, in, window);
}
void largeFirstPass16Padded (LargeRealFftPlan* plan, const float* in)
{
    realFirstPass<false, false, true, 16> (plan, in, nullptr);
}
void largeFirstPass16PaddedWindowed (LargeRealFftPlan* plan, const float* in, const float* window)
{
    realFirstPass<false, true, true, 16> (plan, in, window);
}
void columnTwiddledFirstPass (LargeRealFftPlan* plan, const float* in)
{
    realFirstPass<true, false, false> (plan, in, nullptr);
}
void columnTwiddledFirstPassWindowed (LargeRealFftPlan* plan, const float* in, const float* window)
{
    realFirstPass<true, true, false> (plan, in, window);
}
void columnTwiddledFirstPassPadded (LargeRealFftPlan* plan, const float* in)
{
    realFirstPass<true, false, true> (plan, in, nullptr);
}
void columnTwiddledFirstPassPaddedWindowed (LargeRealFftPlan* plan, const float* in,
                                            const float* window)
{
    realFirstPass<true, true, true> (plan, in, window);
}

void rowTwiddledLastPass (LargeRealFftPlan* plan, float* out, const float*)
{
    secondPassCore<true, 0> (&plan->complexPlan, SwappedStorer<false> { out, nullptr });
}
void rowTwiddledLastPassWindowed (LargeRealFftPlan* plan, float* out, const float* window)
{
    secondPassCore<true, 0> (&plan->complexPlan, SwappedStorer<true> { out, window });
}
void rowTwiddledLastPass16 (LargeRealFftPlan* plan, float* out, const float*)
{
    secondPassCore<true, 16> (&plan->complexPlan, SwappedStorer<false> { out, nullptr });
}
void rowTwiddledLastPass16Windowed (LargeRealFftPlan* plan, float* out, const float* window)
{
    secondPassCore<true, 16> (&plan->complexPlan, SwappedStorer<true> { out, window });
}
void rowTwiddledLastPass32 (LargeRealFftPlan* plan, float* out, const float*)
{
    secondPassCore<true, 32> (&plan->complexPlan, SwappedStorer<false> { out, nullptr });
}
void rowTwiddledLastPass32Windowed (LargeRealFftPlan* plan, float* out, const float* window)
{
    secondPassCore<true, 32> (&plan->complexPlan, SwappedStorer<true> { out, window });
}
void columnTwiddledLastPass (LargeRealFftPlan* plan, float* out, const float*)
{
    secondPassCore<false, 0> (&plan->complexPlan, SwappedStorer<false> { out, nullptr });
}
void columnTwiddledLastPassWindowed (LargeRealFftPlan* plan, float* out, const float* window)
{
    secondPassCore<false, 0> (&plan->complexPlan, SwappedStorer<true> { out, window });
}

void executeLargeRealForward (LargeRealFftPlan* plan, const float* in, float* re, float* im,
                              const float* window)
{
    if (plan->wholeForward != nullptr)
    {
        plan->wholeForward (plan, in, re, im, window);
        return;
    }
    if (window != nullptr)
        plan->forwardFirstPassWindowed (plan, in, window);
    else
        plan->forwardFirstPass (plan, in);
    const int32_t n = plan->size, N = n / 2;
    float* Zr = plan->scratch.data;
    float* Zi = plan->scratch.data + N + 16;
    plan->complexPlan.secondPass (&plan->complexPlan, Zr, Zi);
    if (n >= 16384)
    {
        CoarseTwiddleTables t;
        std::memcpy (t.fineCos, plan->fineTwiddles[0], sizeof (t.fineCos));
        std::memcpy (t.fineSin, plan->fineTwiddles[1], sizeof (t.fineSin));
        t.coarse = plan->splitCoarse.data;
        splitCore (N, CoarseTwiddles { &t }, Zr, Zi, re, im);
    }
    else
    {
        splitCore (N, FullTwiddles { plan->splitCos.data, plan->splitSin.data }, Zr, Zi, re, im);
    }
    re[0] = Zi[0] + Zr[0];
    im[0] = 0.0f;
    re[N] = Zr[0] - Zi[0];
    im[N] = 0.0f;
    re[N / 2] = Zr[N / 2];
    im[N / 2] = -Zi[N / 2];
}

void executeLargeRealInverse (LargeRealFftPlan* plan, const float* re, const float* im,
                              float* out, const float* window)
{
    if (plan->wholeInverse != nullptr)
    {
        plan->wholeInverse (plan, re, im, out, window);
        return;
    }
    const int32_t n = plan->size, N = n / 2;
    float* Zr = plan->scratch.data;
    float* Zi = plan->scratch.data + N + 16;
    if (n >= 16384)
    {
        CoarseTwiddleTables t;
        std::memcpy (t.fineCos, plan->fineTwiddles[0], sizeof (t.fineCos));
        std::memcpy (t.fineSin, plan->fineTwiddles[1], sizeof (t.fineSin));
        t.coarse = plan->mergeCoarse.data;
        mergeCore (N, CoarseTwiddles { &t }, re, im, Zr, Zi);
    }
    else
    {
        mergeCore (N, FullTwiddles { plan->mergeCos.data, plan->mergeSin.data }, re, im, Zr, Zi);
    }
    Zr[0] = re[N] + re[0];
    Zi[0] = re[0] - re[N];
    Zr[N / 2] = 2.0f * re[N / 2];
    Zi[N / 2] = -2.0f * im[N / 2];
    plan->complexPlan.firstPass (&plan->complexPlan, Zi, Zr);
    if (window != nullptr)
        plan->inverseLastPassWindowed (plan, out, window);
    else
        plan->inverseLastPass (plan, out, nullptr);
}

} // namespace HV_ISA_NS
} // namespace hvfft
