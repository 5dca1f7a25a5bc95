#pragma once

// The 8-lane block plans' machinery, written over a lane type: Lanes8
// (256-bit vectors with the AVX-512 VL mask and permute forms), for plan B
// and the split-complex kind's 8 x 16 plan. Only the AVX-512 build includes
// it.

#include "fft/isa/FftBuild.h"
#include "fft/isa/avx512/BlockPlanRecords.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifndef HV_ISA_AVX512
#error "the block plans belong to the AVX-512 build"
#endif

namespace hvfft
{
namespace avx512
{
namespace blockplan
{

// The lane vocabulary's 8-lane type with what only these plans use: loads
// of the first `count` lanes (the rest zero), gathers and the index vector of
// a stride.
struct Lanes8 : simd::F<8>
{
    static V loadMasked (const float* p, int count)
    {
        return _mm256_maskz_loadu_ps (__mmask8 ((1u << count) - 1u), p);
    }
    static V gather (const float* base, I index) { return _mm256_i32gather_ps (base, index, 4); }
    static I strideIndex (int stride)
    {
        return _mm256_mullo_epi32 (_mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32 (stride));
    }
};

// A failed allocation fails the build; the caller releases what was made.
[[nodiscard]] inline bool resizeZeroed (AlignedVector<float>& v, uint64_t count)
{
    return growZeroed (v, count);
}

inline void moveVector (AlignedVector<float>& dst, AlignedVector<float>& src)
{
    if (&dst == &src)
        return;
    releaseBuffer (dst);
    dst = src;
    src = AlignedVector<float> {};
}

// (x + iy)(c + is), the inner products rounded first.
template <class Ln>
inline void complexMultiply (typename Ln::V& x, typename Ln::V& y, typename Ln::V c,
                             typename Ln::V s)
{
    typename Ln::V re, im;
    simd::cmul (x, y, c, s, re, im);
    x = re;
    y = im;
}

template <int L>
bool buildTwoFactorPlan (BlockTwoFactorPlan<L>& plan, int32_t N, int32_t d)
{
    const int32_t m = N / d;
    plan.firstFactor = d;
    plan.secondFactor = m;
    plan.columnPadding = 1;
    if (! resizeZeroed (plan.firstFactorTwiddles, 2 * uint64_t (d)) || ! resizeZeroed (plan.secondFactorTwiddles, 2 * uint64_t (m)) || ! resizeZeroed (plan.crossTwiddlesEarly, uint64_t (N) * 2) || ! resizeZeroed (plan.workBuffer, 2 * uint64_t (std::max (d, m)) * 2 * L) || ! resizeZeroed (plan.scratch, uint64_t (m) * (d / L + 1) * 2 * L))
        return false;
    for (int32_t j = 0; j < d; ++j)
        evaluateTwiddle (j, d, &plan.firstFactorTwiddles.data[2 * j],
                         &plan.firstFactorTwiddles.data[2 * j + 1]);
    for (int32_t j = 0; j < m; ++j)
        evaluateTwiddle (j, m, &plan.secondFactorTwiddles.data[2 * j],
                         &plan.secondFactorTwiddles.data[2 * j + 1]);
    float* cross = plan.crossTwiddlesEarly.data;
    for (int32_t g = 0; g < m / L; ++g)
        for (int32_t r = 0; r < d; ++r)
        {
            float* block = cross + (uint64_t (g) * d + r) * 2 * L;
            for (int k = 0; k < L; ++k)
                evaluateTwiddle (int64_t (r) * (int64_t (L) * g + k), N, &block[k], &block[L + k]);
        }
    return true;
}

template <int L>
void releaseTwoFactorPlan (BlockTwoFactorPlan<L>& plan)
{
    releaseBuffer (plan.scratch);
    releaseBuffer (plan.workBuffer);
    releaseBuffer (plan.crossTwiddlesEarly);
    releaseBuffer (plan.secondFactorTwiddles);
    releaseBuffer (plan.firstFactorTwiddles);
}

template <int L>
void moveTwoFactorPlan (BlockTwoFactorPlan<L>& dst, BlockTwoFactorPlan<L>& src)
{
    moveVector (dst.firstFactorTwiddles, src.firstFactorTwiddles);
    moveVector (dst.secondFactorTwiddles, src.secondFactorTwiddles);
    moveVector (dst.crossTwiddlesEarly, src.crossTwiddlesEarly);
    moveVector (dst.workBuffer, src.workBuffer);
    moveVector (dst.scratch, src.scratch);
    dst.firstFactor = src.firstFactor;
    dst.secondFactor = src.secondFactor;
    dst.columnPadding = src.columnPadding;
}

// Radix-4 butterfly in place: (a, b, c, e) -> y0 .. y3 of a forward 4-point DFT.
template <class Ln>
inline void radix4 (typename Ln::V* re, typename Ln::V* im, int i0, int i1, int i2, int i3)
{
    using V = typename Ln::V;
    const V apcR = Ln::add (re[i0], re[i2]), apcI = Ln::add (im[i0], im[i2]);
    const V amcR = Ln::sub (re[i0], re[i2]), amcI = Ln::sub (im[i0], im[i2]);
    const V bpdR = Ln::add (re[i1], re[i3]), bpdI = Ln::add (im[i1], im[i3]);
    const V bmdR = Ln::sub (re[i1], re[i3]), bmdI = Ln::sub (im[i1], im[i3]);
    re[i0] = Ln::add (apcR, bpdR);
    im[i0] = Ln::add (apcI, bpdI);
    re[i2] = Ln::sub (apcR, bpdR);
    im[i2] = Ln::sub (apcI, bpdI);
    re[i1] = Ln::add (amcR, bmdI);
    im[i1] = Ln::sub (amcI, bmdR);
    re[i3] = Ln::sub (amcR, bmdI);
    im[i3] = Ln::add (amcI, bmdR);
}

// K-point DFT (K = 4, 8 or 16) of K vectors in registers, lane by lane,
// results in natural order. tw holds W_K^j as pairs. Audio thread.
template <class Ln, int K>
inline void registerDft (typename Ln::V* re, typename Ln::V* im, const float* tw)
{
    using V = typename Ln::V;
    if constexpr (K == 4)
    {
        radix4<Ln> (re, im, 0, 1, 2, 3);
    }
    else if constexpr (K == 8)
    {
        // Even and odd halves, the odd one twiddled by W_8^k.
        V er[4] = { re[0], re[2], re[4], re[6] }, ei[4] = { im[0], im[2], im[4], im[6] };
        V orr[4] = { re[1], re[3], re[5], re[7] }, oi[4] = { im[1], im[3], im[5], im[7] };
        radix4<Ln> (er, ei, 0, 1, 2, 3);
        radix4<Ln> (orr, oi, 0, 1, 2, 3);
        for (int k = 1; k < 4; ++k)
            complexMultiply<Ln> (orr[k], oi[k], Ln::set1 (tw[2 * k]), Ln::set1 (tw[2 * k + 1]));
        for (int k = 0; k < 4; ++k)
        {
            re[k] = Ln::add (er[k], orr[k]);
            im[k] = Ln::add (ei[k], oi[k]);
            re[k + 4] = Ln::sub (er[k], orr[k]);
            im[k + 4] = Ln::sub (ei[k], oi[k]);
        }
    }
    else
    {
        static_assert (K == 16, "register DFTs of 4, 8 and 16 points");
        // Four 4-point DFTs down (j, j+4, j+8, j+12), twiddles W_16^(j*q),
        // then 4-point DFTs across j: X[q + 4s].
        for (int j = 0; j < 4; ++j)
        {
            radix4<Ln> (re, im, j, j + 4, j + 8, j + 12);
            for (int q = 1; q < 4 && j > 0; ++q)
                complexMultiply<Ln> (re[j + 4 * q], im[j + 4 * q], Ln::set1 (tw[2 * j * q]),
                                     Ln::set1 (tw[2 * j * q + 1]));
        }
        V xr[16], xi[16];
        for (int q = 0; q < 4; ++q)
        {
            V ar[4] = { re[4 * q], re[4 * q + 1], re[4 * q + 2], re[4 * q + 3] };
            V ai[4] = { im[4 * q], im[4 * q + 1], im[4 * q + 2], im[4 * q + 3] };
            radix4<Ln> (ar, ai, 0, 1, 2, 3);
            for (int s2 = 0; s2 < 4; ++s2)
            {
                xr[q + 4 * s2] = ar[s2];
                xi[q + 4 * s2] = ai[s2];
            }
        }
        for (int k = 0; k < 16; ++k)
        {
            re[k] = xr[k];
            im[k] = xi[k];
        }
    }
}

// K-point DFT of K blocks (block j: L real parts then L imaginary parts), lane
// by lane: Stockham radix-4 stages and one radix-2 stage when log2 K is odd,
// ping-ponging between a and b. tw holds W_K^j as pairs. Returns the buffer
// that holds the result in natural order. Audio thread.
template <class Ln>
float* blockDft (float* a, float* b, int32_t K, const float* tw)
{
    using V = typename Ln::V;
    constexpr int L = Ln::width;
    constexpr int B = 2 * L; // floats per block
    int32_t n = K, s = 1;
    float* x = a;
    float* y = b;
    while (n >= 4)
    {
        const int32_t q4 = n / 4;
        for (int32_t p = 0; p < q4; ++p)
        {
            const int64_t e = int64_t (p) * s;
            const V w1r = Ln::set1 (tw[2 * e]), w1i = Ln::set1 (tw[2 * e + 1]);
            const V w2r = Ln::set1 (tw[4 * e]), w2i = Ln::set1 (tw[4 * e + 1]);
            const V w3r = Ln::set1 (tw[6 * e]), w3i = Ln::set1 (tw[6 * e + 1]);
            for (int32_t q = 0; q < s; ++q)
            {
                const float* pa = x + (int64_t (q) + int64_t (s) * p) * B;
                const int64_t step = int64_t (s) * q4 * B;
                const V ar = Ln::load (pa), ai = Ln::load (pa + L);
                const V br = Ln::load (pa + step), bi = Ln::load (pa + step + L);
                const V cr = Ln::load (pa + 2 * step), ci = Ln::load (pa + 2 * step + L);
                const V dr = Ln::load (pa + 3 * step), di = Ln::load (pa + 3 * step + L);
                const V apcR = Ln::add (ar, cr), apcI = Ln::add (ai, ci);
                const V amcR = Ln::sub (ar, cr), amcI = Ln::sub (ai, ci);
                const V bpdR = Ln::add (br, dr), bpdI = Ln::add (bi, di);
                const V bmdR = Ln::sub (br, dr), bmdI = Ln::sub (bi, di);
                V y0r = Ln::add (apcR, bpdR), y0i = Ln::add (apcI, bpdI);
                V y2r = Ln::sub (apcR, bpdR), y2i = Ln::sub (apcI, bpdI);
                // (a - c) - i(b - d) and (a - c) + i(b - d)
                V y1r = Ln::add (amcR, bmdI), y1i = Ln::sub (amcI, bmdR);
                V y3r = Ln::sub (amcR, bmdI), y3i = Ln::add (amcI, bmdR);
                if (p != 0)
                {
                    complexMultiply<Ln> (y1r, y1i, w1r, w1i);
                    complexMultiply<Ln> (y2r, y2i, w2r, w2i);
                    complexMultiply<Ln> (y3r, y3i, w3r, w3i);
                }
                float* py = y + (int64_t (q) + int64_t (s) * 4 * p) * B;
                const int64_t ystep = int64_t (s) * B;
                Ln::store (py, y0r);
                Ln::store (py + L, y0i);
                Ln::store (py + ystep, y1r);
                Ln::store (py + ystep + L, y1i);
                Ln::store (py + 2 * ystep, y2r);
                Ln::store (py + 2 * ystep + L, y2i);
                Ln::store (py + 3 * ystep, y3r);
                Ln::store (py + 3 * ystep + L, y3i);
            }
        }
        n = q4;
        s *= 4;
        std::swap (x, y);
    }
    if (n == 2)
    {
        for (int32_t q = 0; q < s; ++q)
        {
            const float* pa = x + int64_t (q) * B;
            const float* pb = x + (int64_t (q) + s) * B;
            const V ar = Ln::load (pa), ai = Ln::load (pa + L);
            const V br = Ln::load (pb), bi = Ln::load (pb + L);
            float* py = y + int64_t (q) * B;
            Ln::store (py, Ln::add (ar, br));
            Ln::store (py + L, Ln::add (ai, bi));
            Ln::store (py + int64_t (s) * B, Ln::sub (ar, br));
            Ln::store (py + int64_t (s) * B + L, Ln::sub (ai, bi));
        }
        std::swap (x, y);
    }
    return x;
}

// Stores rows L*t .. L*t + L-1 (real parts re[], imaginary parts im[], lanes
// are columns c0 .. c0 + L-1) transposed into the columns' scratch blocks t.
template <class Ln, int L>
inline void storeTransposed (BlockTwoFactorPlan<L>& plan, typename Ln::V* re, typename Ln::V* im,
                             int32_t c0, int32_t t)
{
    constexpr int B = 2 * L;
    const int64_t columnStride = plan.firstFactor / L + plan.columnPadding;
    Ln::transpose (re);
    Ln::transpose (im);
    float* column = plan.scratch.data + (int64_t (c0) * columnStride + t) * B;
    for (int k = 0; k < L; ++k)
    {
        Ln::store (column + k * columnStride * B, re[k]);
        Ln::store (column + k * columnStride * B + L, im[k]);
    }
}

// First stage: for every group of L columns, load the d rows with `load`
// (row l, first column c0, real and imaginary vectors), run the d-point DFTs
// down the columns, apply the cross twiddles and store the columns transposed
// into scratch. Audio thread.
template <class Ln, int L, class Loader>
void firstStage (BlockTwoFactorPlan<L>& plan, Loader&& load)
{
    using V = typename Ln::V;
    constexpr int B = 2 * L;
    const int32_t d = plan.firstFactor, m = plan.secondFactor;
    const float* tw = plan.firstFactorTwiddles.data;
    if (d == L)
    {
        // The whole column DFT and its transpose stay in registers.
        for (int32_t g = 0; g < m / L; ++g)
        {
            const float* cross = plan.crossTwiddlesEarly.data + int64_t (g) * d * B;
            V re[L], im[L];
            for (int l = 0; l < L; ++l)
                load (l, g * L, re[l], im[l]);
            registerDft<Ln, L> (re, im, tw);
            for (int r = 1; r < L; ++r)
                complexMultiply<Ln> (re[r], im[r], Ln::load (cross + r * B),
                                     Ln::load (cross + r * B + L));
            storeTransposed<Ln, L> (plan, re, im, g * L, 0);
        }
        return;
    }
    float* a = plan.workBuffer.data;
    float* b = a + int64_t (std::max (d, m)) * B;
    for (int32_t g = 0; g < m / L; ++g)
    {
        for (int32_t l = 0; l < d; ++l)
        {
            V re, im;
            load (l, g * L, re, im);
            Ln::store (a + int64_t (l) * B, re);
            Ln::store (a + int64_t (l) * B + L, im);
        }
        const float* y = blockDft<Ln> (a, b, d, tw);
        const float* cross = plan.crossTwiddlesEarly.data + int64_t (g) * d * B;
        for (int32_t t = 0; t < d / L; ++t)
        {
            V re[L], im[L];
            for (int j = 0; j < L; ++j)
            {
                const int64_t r = int64_t (t) * L + j;
                re[j] = Ln::load (y + r * B);
                im[j] = Ln::load (y + r * B + L);
                if (r != 0)
                    complexMultiply<Ln> (re[j], im[j], Ln::load (cross + r * B),
                                         Ln::load (cross + r * B + L));
            }
            storeTransposed<Ln, L> (plan, re, im, g * L, t);
        }
    }
}

// Second stage of a plan whose m-point DFTs fit in registers (m = 8, 16).
template <class Ln, int L, int M, class Storer>
inline void registerSecondStage (BlockTwoFactorPlan<L>& plan, Storer& store)
{
    using V = typename Ln::V;
    constexpr int B = 2 * L;
    const int32_t rowGroups = plan.firstFactor / L;
    const int64_t columnStride = rowGroups + plan.columnPadding;
    for (int32_t t = 0; t < rowGroups; ++t)
    {
        V re[M], im[M];
        const float* src = plan.scratch.data + int64_t (t) * B;
        for (int c = 0; c < M; ++c)
        {
            re[c] = Ln::load (src + c * columnStride * B);
            im[c] = Ln::load (src + c * columnStride * B + L);
        }
        registerDft<Ln, M> (re, im, plan.secondFactorTwiddles.data);
        for (int s = 0; s < M; ++s)
            store (t, s, re[s], im[s]);
    }
}

// Second stage: for every group of L rows, the m-point DFT across the columns
// in scratch; `store`(t, s, re, im) receives X[L*t + d*s ...] in natural
// order. Audio thread.
template <class Ln, int L, class Storer>
void secondStage (BlockTwoFactorPlan<L>& plan, Storer&& store)
{
    constexpr int B = 2 * L;
    const int32_t d = plan.firstFactor, m = plan.secondFactor;
    const int32_t rowGroups = d / L;
    const int64_t columnStride = rowGroups + plan.columnPadding;
    const float* tw = plan.secondFactorTwiddles.data;
    if (m == 8)
    {
        registerSecondStage<Ln, L, 8> (plan, store);
        return;
    }
    if (m == 16)
    {
        registerSecondStage<Ln, L, 16> (plan, store);
        return;
    }
    float* a = plan.workBuffer.data;
    float* b = a + int64_t (std::max (d, m)) * B;
    for (int32_t t = 0; t < rowGroups; ++t)
    {
        for (int32_t c = 0; c < m; ++c)
        {
            const float* src = plan.scratch.data + (int64_t (c) * columnStride + t) * B;
            Ln::store (a + int64_t (c) * B, Ln::load (src));
            Ln::store (a + int64_t (c) * B + L, Ln::load (src + L));
        }
        const float* y = blockDft<Ln> (a, b, m, tw);
        for (int32_t s = 0; s < m; ++s)
            store (t, s, Ln::load (y + int64_t (s) * B), Ln::load (y + int64_t (s) * B + L));
    }
}

template <int L>
bool buildRealPlan (BlockRealFftPlan<L>& plan, int32_t n, int32_t zeroPadFactor, int32_t d)
{
    const int32_t N = n / 2;
    plan.size = n;
    plan.dataLength = zeroPadFactor > 0 ? N / zeroPadFactor : N;
    if (! buildTwoFactorPlan<L> (plan.complexPlan, N, d) || ! buildRealPostTwiddles (n, plan.forwardTwiddleRe, plan.forwardTwiddleIm, plan.inverseTwiddleRe, plan.inverseTwiddleIm) || ! resizeZeroed (plan.halfSpectrum, 2 * uint64_t (N) + 16))
        return false;
    return true;
}

template <int L>
void releaseRealPlan (BlockRealFftPlan<L>& plan)
{
    releaseBuffer (plan.halfSpectrum);
    releaseBuffer (plan.inverseTwiddleIm);
    releaseBuffer (plan.inverseTwiddleRe);
    releaseBuffer (plan.forwardTwiddleIm);
    releaseBuffer (plan.forwardTwiddleRe);
    releaseTwoFactorPlan<L> (plan.complexPlan);
}

template <int L>
void moveRealPlan (BlockRealFftPlan<L>& dst, BlockRealFftPlan<L>& src)
{
    if (&dst == &src)
        return;
    moveTwoFactorPlan<L> (dst.complexPlan, src.complexPlan);
    moveVector (dst.forwardTwiddleRe, src.forwardTwiddleRe);
    moveVector (dst.forwardTwiddleIm, src.forwardTwiddleIm);
    moveVector (dst.inverseTwiddleRe, src.inverseTwiddleRe);
    moveVector (dst.inverseTwiddleIm, src.inverseTwiddleIm);
    moveVector (dst.halfSpectrum, src.halfSpectrum);
    dst.size = src.size;
    dst.dataLength = src.dataLength;
}

// Forward post-pass: Z (u points) to bins 1 .. u/2-1 and u/2+1 .. u-1;
// bins 0, u/2 and u are the exec's. Both ends walked at once, L bins a step.
template <class Ln>
void spectrumPostPass (int32_t u, const float* twRe, const float* twIm, const float* zr,
                       const float* zi, float* outRe, float* outIm)
{
    using V = typename Ln::V;
    constexpr int L = Ln::width;
    const V half = Ln::set1 (0.5f), minusHalf = Ln::set1 (-0.5f);
    // The last block is moved back to end at u/2 - 1; the bins it shares with
    // the block before get the same values again.
    int32_t k = 1;
    for (int32_t next = 1; u / 2 - 1 >= L && next < u / 2; next += L)
    {
        k = std::min (next, u / 2 - L);
        const int32_t mk = u - k - (L - 1); // lowest mirror index of the block
        const V ar = Ln::loadu (zr + k), ai = Ln::loadu (zi + k);
        const V br = Ln::reverse (Ln::loadu (zr + mk)), bi = Ln::reverse (Ln::loadu (zi + mk));
        const V sr = Ln::add (ar, br), dr = Ln::sub (ar, br);
        const V si = Ln::add (ai, bi), di = Ln::sub (ai, bi);
        const V h = Ln::mul (half, sr);
        const V A = Ln::loadu (twRe + k), Bt = Ln::loadu (twIm + k);
        const V t1 = Ln::fmsub (dr, A, Ln::mul (si, Bt));
        const V t2 = Ln::fmadd (si, A, Ln::mul (dr, Bt));
        Ln::storeu (outRe + k, Ln::add (t2, h));
        Ln::storeu (outIm + k, Ln::fmsub (half, di, t1));
        Ln::storeu (outRe + mk, Ln::reverse (Ln::sub (h, t2)));
        Ln::storeu (outIm + mk, Ln::reverse (Ln::fmsub (minusHalf, di, t1)));
    }
    if (u / 2 - 1 >= L)
        k = u / 2;
    for (; k < u / 2; ++k)
    {
        const float sr = zr[k] + zr[u - k], dr = zr[k] - zr[u - k];
        const float si = zi[k] + zi[u - k], di = zi[k] - zi[u - k];
        const float h = 0.5f * sr;
        const float t1 = __builtin_fmaf (dr, twRe[k], -(si * twIm[k]));
        const float t2 = __builtin_fmaf (si, twRe[k], dr * twIm[k]);
        outRe[k] = t2 + h;
        outIm[k] = __builtin_fmaf (0.5f, di, -t1);
        outRe[u - k] = h - t2;
        outIm[u - k] = __builtin_fmaf (-0.5f, di, -t1);
    }
}

// Inverse pre-pass: the real spectrum to 2*Z for entries 1 .. u-1 other than
// u/2 (those and entry 0 are the exec's).
template <class Ln>
void spectrumPrePass (int32_t u, const float* twRe, const float* twIm, const float* inRe,
                      const float* inIm, float* zr, float* zi)
{
    using V = typename Ln::V;
    constexpr int L = Ln::width;
    // The last block is moved back to end at u/2 - 1; the bins it shares with
    // the block before get the same values again.
    int32_t k = 1;
    for (int32_t next = 1; u / 2 - 1 >= L && next < u / 2; next += L)
    {
        k = std::min (next, u / 2 - L);
        const int32_t mk = u - k - (L - 1);
        const V ar = Ln::loadu (inRe + k), ai = Ln::loadu (inIm + k);
        const V br = Ln::reverse (Ln::loadu (inRe + mk)), bi = Ln::reverse (Ln::loadu (inIm + mk));
        const V sr = Ln::add (ar, br), dr = Ln::sub (ar, br);
        const V si = Ln::add (ai, bi), di = Ln::sub (ai, bi);
        const V C = Ln::loadu (twRe + k), S = Ln::loadu (twIm + k);
        const V t1 = Ln::fmadd (S, si, Ln::mul (C, dr));
        const V t2 = Ln::fmsub (C, si, Ln::mul (S, dr));
        Ln::storeu (zr + k, Ln::sub (sr, t2));
        Ln::storeu (zi + k, Ln::add (t1, di));
        Ln::storeu (zr + mk, Ln::reverse (Ln::add (t2, sr)));
        Ln::storeu (zi + mk, Ln::reverse (Ln::sub (t1, di)));
    }
    if (u / 2 - 1 >= L)
        k = u / 2;
    for (; k < u / 2; ++k)
    {
        const float sr = inRe[k] + inRe[u - k], dr = inRe[k] - inRe[u - k];
        const float si = inIm[k] + inIm[u - k], di = inIm[k] - inIm[u - k];
        const float t1 = __builtin_fmaf (twIm[k], si, twRe[k] * dr);
        const float t2 = __builtin_fmaf (twRe[k], si, -(twIm[k] * dr));
        zr[k] = sr - t2;
        zi[k] = t1 + di;
        zr[u - k] = t2 + sr;
        zi[u - k] = t1 - di;
    }
}

// Forward transform of a real plan. Audio thread.
template <class Ln, int L>
void forwardExec (BlockRealFftPlan<L>& plan, const float* in, float* outRe, float* outIm,
                  const float* window)
{
    using V = typename Ln::V;
    const int32_t n = plan.size, u = n / 2;
    const int32_t m = plan.complexPlan.secondFactor, d = plan.complexPlan.firstFactor;
    const int32_t dataLength = plan.dataLength > 0 && plan.dataLength < u ? plan.dataLength : u;
    // Row l, columns c0 ..: L packed points, the points from dataLength on
    // taken as zero without reading them.
    auto load = [=] (int32_t l, int32_t c0, V& re, V& im)
    {
        const int64_t first = int64_t (l) * m + c0;
        const int64_t valid = std::clamp<int64_t> (dataLength - first, 0, L);
        const float* src = in + 2 * first;
        const int lo = int (std::min<int64_t> (2 * valid, L));
        const int hi = int (std::max<int64_t> (2 * valid - L, 0));
        V a = lo == L ? Ln::loadu (src) : Ln::loadMasked (src, lo);
        V b = hi == L ? Ln::loadu (src + L) : Ln::loadMasked (src + L, hi);
        if (window != nullptr)
        {
            const float* w = window + 2 * first;
            a = Ln::mul (a, lo == L ? Ln::loadu (w) : Ln::loadMasked (w, lo));
            b = Ln::mul (b, hi == L ? Ln::loadu (w + L) : Ln::loadMasked (w + L, hi));
        }
        Ln::deinterleave (a, b, re, im);
    };
    // Unpadded input needs no masks.
    auto loadFull = [=] (int32_t l, int32_t c0, V& re, V& im)
    {
        const int64_t first = int64_t (l) * m + c0;
        V a = Ln::loadu (in + 2 * first), b = Ln::loadu (in + 2 * first + L);
        if (window != nullptr)
        {
            a = Ln::mul (a, Ln::loadu (window + 2 * first));
            b = Ln::mul (b, Ln::loadu (window + 2 * first + L));
        }
        Ln::deinterleave (a, b, re, im);
    };
    if (dataLength == u)
        firstStage<Ln, L> (plan.complexPlan, loadFull);
    else
        firstStage<Ln, L> (plan.complexPlan, load);
    float* zr = plan.halfSpectrum.data;
    float* zi = zr + u + 16;
    secondStage<Ln, L> (plan.complexPlan, [=] (int32_t t, int32_t s, V re, V im)
                        {
                            const int64_t k = int64_t (t) * L + int64_t (d) * s;
                            Ln::store (zr + k, re);
                            Ln::storeu (zi + k, im);
                        });
    spectrumPostPass<Ln> (u, plan.forwardTwiddleRe.data, plan.forwardTwiddleIm.data, zr, zi,
                          outRe, outIm);
    outRe[0] = zr[0] + zi[0];
    outIm[0] = 0.0f;
    outRe[u] = zr[0] - zi[0];
    outIm[u] = 0.0f;
    outRe[u / 2] = zr[u / 2];
    outIm[u / 2] = -zi[u / 2];
}

// Inverse transform of a real plan: unscaled, inIm[0] and inIm[u] ignored.
// Audio thread.
template <class Ln, int L>
void inverseExec (BlockRealFftPlan<L>& plan, const float* inRe, const float* inIm, float* out,
                  const float* window)
{
    using V = typename Ln::V;
    const int32_t n = plan.size, u = n / 2;
    const int32_t m = plan.complexPlan.secondFactor, d = plan.complexPlan.firstFactor;
    float* zr = plan.halfSpectrum.data;
    float* zi = zr + u + 16;
    spectrumPrePass<Ln> (u, plan.inverseTwiddleRe.data, plan.inverseTwiddleIm.data, inRe, inIm,
                         zr, zi);
    zr[0] = inRe[u] + inRe[0];
    zi[0] = inRe[0] - inRe[u];
    zr[u / 2] = inRe[u / 2] + inRe[u / 2];
    zi[u / 2] = -2.0f * inIm[u / 2];
    // A forward DFT of (im, re) is the conjugated inverse with parts exchanged.
    firstStage<Ln, L> (plan.complexPlan, [=] (int32_t l, int32_t c0, V& re, V& im)
                       {
                           const int64_t first = int64_t (l) * m + c0;
                           re = Ln::loadu (zi + first);
                           im = Ln::load (zr + first);
                       });
    secondStage<Ln, L> (plan.complexPlan, [=] (int32_t t, int32_t s, V re, V im)
                        {
                            const int64_t k = int64_t (t) * L + int64_t (d) * s;
                            V a, b;
                            Ln::interleave (im, re, a, b);
                            float* dst = out + 2 * k;
                            if (window != nullptr)
                            {
                                a = Ln::mul (a, Ln::loadu (window + 2 * k));
                                b = Ln::mul (b, Ln::loadu (window + 2 * k + L));
                            }
                            Ln::storeu (dst, a);
                            Ln::storeu (dst + L, b);
                        });
}

} // namespace blockplan
} // namespace avx512
} // namespace hvfft
