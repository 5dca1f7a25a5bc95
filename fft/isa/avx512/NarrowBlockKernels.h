#pragma once

// Building blocks of plan B's codelets, on 8-lane registers: one register of
// real parts and one of imaginary parts per complex vector, eight columns (or
// eight frequency indices) side by side. The stage codelets, the passes and
// the fused transforms are all strung together from these, so where they
// compute the same thing they round the same way.

#include "fft/isa/FftBuild.h"
#include "fft/isa/RealSpectrumEnds.h"
#include "fft/isa/avx512/NarrowBlockPlanRecords.h"

#include <algorithm>

#ifndef HV_ISA_AVX512
#error "plan B belongs to the AVX-512 build"
#endif

#define HV_NARROW_INLINE [[gnu::always_inline]] inline

namespace hvfft
{
namespace avx512
{
namespace narrowblock
{
using namespace simd;

constexpr int B = kNarrowBlockFloats;

struct Cv
{
    V8 re, im;
};

HV_NARROW_INLINE Cv loadBlock (const float* block)
{
    return { load<V8> (block), load<V8> (block + 8) };
}

HV_NARROW_INLINE void storeBlock (float* block, Cv v)
{
    store (block, v.re);
    store (block + 8, v.im);
}

HV_NARROW_INLINE Cv plus (Cv a, Cv b)
{
    return { add (a.re, b.re), add (a.im, b.im) };
}

HV_NARROW_INLINE Cv minus (Cv a, Cv b)
{
    return { sub (a.re, b.re), sub (a.im, b.im) };
}

// x * w with the products x.im*w.im and x.im*w.re rounded first.
HV_NARROW_INLINE Cv times (Cv x, Cv w)
{
    Cv r;
    cmul (x.re, x.im, w.re, w.im, r.re, r.im);
    return r;
}

// 4-point forward DFT in place: (a, b, c, e) -> (a+c) + (b+e),
// (a-c) - i(b-e), (a+c) - (b+e), (a-c) + i(b-e). The factors -i and +i are
// folded into the sums, so no sign is flipped.
HV_NARROW_INLINE void radix4 (Cv& a, Cv& b, Cv& c, Cv& e)
{
    const Cv apc = plus (a, c), amc = minus (a, c);
    const Cv bpe = plus (b, e), bme = minus (b, e);
    a = plus (apc, bpe);
    c = minus (apc, bpe);
    b = { add (amc.re, bme.im), sub (amc.im, bme.re) };
    e = { sub (amc.re, bme.im), add (amc.im, bme.re) };
}

// W_8^1..W_8^3 from broadcast blocks of the plan's first-factor table.
struct TableEighths
{
    Cv w1, w2, w3;
    explicit TableEighths (const float* tw)
        : w1 (loadBlock (tw + 3 * B)), w2 (loadBlock (tw + 4 * B)), w3 (loadBlock (tw + 5 * B))
    {
    }
    HV_NARROW_INLINE void apply (Cv& o1, Cv& o2, Cv& o3) const
    {
        o1 = times (o1, w1);
        o2 = times (o2, w2);
        o3 = times (o3, w3);
    }
};

// The same eighths from the single-precision constants: W_8^1 (x + iy) =
// r(x + y) + i r(y - x) and W_8^3 (x + iy) = (-r x - -r y) + i(-r x + -r y),
// r = sqrt(1/2); W_8^2 (x + iy) = y - ix needs no arithmetic.
struct ConstantEighths
{
    HV_NARROW_INLINE void apply (Cv& o1, Cv& o2, Cv& o3) const
    {
        const V8 r = set1<V8> (0.70710677f), mr = set1<V8> (-0.70710677f);
        o1 = { mul (r, add (o1.re, o1.im)), mul (r, sub (o1.im, o1.re)) };
        o2 = { o2.im, neg (o2.re) };
        const V8 x = mul (mr, o3.re), y = mul (mr, o3.im);
        o3 = { sub (x, y), add (x, y) };
    }
};

// 8-point forward DFT of z[0..7] in place, results in natural order: the
// 4-point DFTs of the even and the odd points, the odd ones turned by W_8^k.
template <class Eighths>
HV_NARROW_INLINE void dft8 (Cv* z, const Eighths& eighths)
{
    Cv e0 = z[0], e1 = z[2], e2 = z[4], e3 = z[6];
    Cv o0 = z[1], o1 = z[3], o2 = z[5], o3 = z[7];
    radix4 (e0, e1, e2, e3);
    radix4 (o0, o1, o2, o3);
    eighths.apply (o1, o2, o3);
    z[0] = plus (e0, o0);
    z[4] = minus (e0, o0);
    z[1] = plus (e1, o1);
    z[5] = minus (e1, o1);
    z[2] = plus (e2, o2);
    z[6] = minus (e2, o2);
    z[3] = plus (e3, o3);
    z[7] = minus (e3, o3);
}

// Which column each lane holds: rows loaded as they lie, and rows of packed
// points, whose in-lane split leaves the points in the order below.
constexpr int kNaturalLanes[8] = { 0, 1, 2, 3, 4, 5, 6, 7 };
constexpr int kPackedLanes[8] = { 0, 1, 4, 5, 2, 3, 6, 7 };

// First stage of one group of eight columns: rowAt (l) gives row l's eight
// points (lane j holds column laneColumn[j]); the 8-point DFTs run down the
// columns and the results are transposed, so col[c] holds Y_c[0..7] in its
// lanes.
template <class RowAt>
HV_NARROW_INLINE void columnGroupDfts (const float* firstFactorTwiddles, RowAt&& rowAt, Cv* col,
                                       const int (&laneColumn)[8] = kNaturalLanes)
{
    Cv z[8];
    for (int l = 0; l < 8; ++l)
        z[l] = rowAt (l);
    dft8 (z, TableEighths (firstFactorTwiddles));
    V8 re[8], im[8];
    for (int k = 0; k < 8; ++k)
    {
        re[k] = z[k].re;
        im[k] = z[k].im;
    }
    transpose (re);
    transpose (im);
    for (int j = 0; j < 8; ++j)
        col[laneColumn[j]] = { re[j], im[j] };
}

// Second stage of one group of eight frequency indices r, m = 8: col[c] is
// Y_c[r] of column c, cross[c] the block of W_N^(c r). Output s (the
// transform at r + d s) replaces col[s].
HV_NARROW_INLINE void secondStage8Group (Cv* col, const float* cross)
{
    for (int c = 0; c < 8; ++c)
        col[c] = times (col[c], loadBlock (cross + c * B));
    dft8 (col, ConstantEighths {});
}

// Second stage of one group, m = 16: the columns are taken in the digit-
// reversed order of the cross-twiddle blocks (block 4q + t is column q + 4t),
// a radix-4 pass over t, then a radix-4 pass over q after the W_16^(qu)
// twiddles (blocks 3u + q - 1 of the second-factor table). Output s replaces
// col[s], in natural order.
HV_NARROW_INLINE void secondStage16Group (Cv* col, const float* cross, const float* sixteenths)
{
    Cv w[16];
    for (int q = 0; q < 4; ++q)
    {
        Cv a[4];
        for (int t = 0; t < 4; ++t)
            a[t] = times (col[q + 4 * t], loadBlock (cross + (4 * q + t) * B));
        radix4 (a[0], a[1], a[2], a[3]);
        for (int u = 0; u < 4; ++u)
            w[4 * q + u] = a[u];
    }
    for (int u = 0; u < 4; ++u)
    {
        Cv b[4] = { w[u], w[4 + u], w[8 + u], w[12 + u] };
        if (u != 0)
            for (int q = 1; q < 4; ++q)
                b[q] = times (b[q], loadBlock (sixteenths + (3 * u + q - 1) * B));
        radix4 (b[0], b[1], b[2], b[3]);
        for (int p = 0; p < 4; ++p)
            col[u + 4 * p] = b[p];
    }
}

// Second stage of group g (frequency indices 8g .. 8g+7) of a plan with M
// columns: col[c] = Y_c[8g .. 8g+7] in, output s (the transform at 8g + d s)
// out in col[s].
template <int M>
HV_NARROW_INLINE void secondStageGroup (const NarrowTwoFactorPlan& plan, int32_t g, Cv* col)
{
    const float* cross = plan.crossTwiddlesLate.data + int64_t (g) * M * B;
    if constexpr (M == 8)
        secondStage8Group (col, cross);
    else
        secondStage16Group (col, cross, plan.secondFactorTwiddles.data);
}

// Second stage of M columns from scratch, for every group of eight frequency
// indices: store (k, v) receives the transform at k .. k+7.
template <int M, class Store>
HV_NARROW_INLINE void secondStageFromScratch (const NarrowTwoFactorPlan& plan, Store&& store)
{
    const int32_t d = plan.firstFactor;
    const int64_t columnStride = d / 8 + plan.columnPadding;
    for (int32_t g = 0; g < d / 8; ++g)
    {
        Cv col[M];
        for (int c = 0; c < M; ++c)
            col[c] = loadBlock (plan.scratch.data + (c * columnStride + g) * B);
        secondStageGroup<M> (plan, g, col);
        for (int s = 0; s < M; ++s)
            store (8 * g + d * s, col[s]);
    }
}

// First-stage results of column group g into scratch, column c at block 2c
// (column padding 1).
HV_NARROW_INLINE void storeColumnGroup (const NarrowTwoFactorPlan& plan, int32_t g, const Cv* col)
{
    for (int c = 0; c < 8; ++c)
        storeBlock (plan.scratch.data + (8 * g + c) * 2 * B, col[c]);
}

// Row l of column group g of split arrays (re[l*m + 8g ..]).
HV_NARROW_INLINE Cv splitRow (const float* re, const float* im, int m, int l, int g)
{
    const int at = l * m + 8 * g;
    return { loadu<V8> (re + at), loadu<V8> (im + at) };
}

// The 16 floats x[at .. at+15] as eight packed points, even floats the real
// parts and odd ones the imaginary parts, split within each 128-bit half:
// the lanes hold points 0, 1, 4, 5, 2, 3, 6, 7 (kPackedLanes). a and b are
// the two halves.
template <bool Windowed>
HV_NARROW_INLINE Cv packPoints (V8 a, V8 b, const float* window, int at)
{
    if constexpr (Windowed)
    {
        a = mul (a, loadu<V8> (window + at));
        b = mul (b, loadu<V8> (window + at + 8));
    }
    return { _mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)), _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)) };
}

// Row l of column group g of the packed real input: points l*m + 8g ...
template <bool Windowed>
HV_NARROW_INLINE Cv packedRow (const float* in, const float* window, int m, int l, int g)
{
    const int at = 2 * (l * m + 8 * g);
    return packPoints<Windowed> (loadu<V8> (in + at), loadu<V8> (in + at + 8), window, at);
}

// The same when only the points below `length` carry data: the others are
// zero and neither they nor their window samples are read.
template <bool Windowed>
HV_NARROW_INLINE Cv paddedRow (const float* in, const float* window, int m, int l, int g,
                               int length)
{
    const int first = l * m + 8 * g;
    const int valid = length - first;
    if (valid >= 8)
        return packedRow<Windowed> (in, window, m, l, g);
    if (valid <= 0)
        return { zero<V8>(), zero<V8>() };
    const int at = 2 * first;
    const auto low = __mmask8 ((1u << std::min (2 * valid, 8)) - 1u);
    const auto high = __mmask8 ((1u << std::max (2 * valid - 8, 0)) - 1u);
    V8 a = _mm256_maskz_loadu_ps (low, in + at), b = _mm256_maskz_loadu_ps (high, in + at + 8);
    if constexpr (Windowed)
    {
        a = mul (a, _mm256_maskz_loadu_ps (low, window + at));
        b = mul (b, _mm256_maskz_loadu_ps (high, window + at + 8));
    }
    return packPoints<false> (a, b, nullptr, at);
}

// Writes the complex result k .. k+7 of an inverse (computed on exchanged
// parts) as the real samples 2k .. 2k+15: imaginary part first.
template <bool Windowed>
HV_NARROW_INLINE void storeUnpacked (float* out, const float* window, int k, Cv v)
{
    V8 a, b;
    interleave (v.im, v.re, a, b);
    if constexpr (Windowed)
    {
        a = mul (a, loadu<V8> (window + 2 * k));
        b = mul (b, loadu<V8> (window + 2 * k + 8));
    }
    storeu (out + 2 * k, a);
    storeu (out + 2 * k + 8, b);
}

// Lane 0 from b, lane j from a[8 - j]: the mirror partners of a block of
// eight bins (bin k0 + j pairs with u - k0 - j) from the two vectors that
// hold them, and the mirrored results of two blocks as one vector.
HV_NARROW_INLINE V8 mirrorJoin (V8 a, V8 b)
{
    return _mm256_permutex2var_ps (a, _mm256_setr_epi32 (8, 7, 6, 5, 4, 3, 2, 1), b);
}

// A spectrum of u points seen as u/8 blocks of eight: blockAt (i) gives
// points 8i .. 8i+7, put (i, v) takes them.
struct SpectrumArrays
{
    const float* re;
    const float* im;
    HV_NARROW_INLINE Cv operator() (int i) const { return { loadu<V8> (re + 8 * i), loadu<V8> (im + 8 * i) }; }
};

// A half spectrum whose imaginary parts are all zero (the zero-phase
// inverse): the zeros go through the same arithmetic as read ones would, so
// the results are those of the general road with a zero array.
struct RealSpectrumArray
{
    const float* re;
    HV_NARROW_INLINE Cv operator() (int i) const { return { loadu<V8> (re + 8 * i), zero<V8>() }; }
};

struct SpectrumStores
{
    float* re;
    float* im;
    HV_NARROW_INLINE void operator() (int i, Cv v) const
    {
        storeu (re + 8 * i, v.re);
        storeu (im + 8 * i, v.im);
    }
};

// The same in registers, for the fused transforms.
struct SpectrumRegisters
{
    Cv* blocks;
    HV_NARROW_INLINE Cv operator() (int i) const { return blocks[i]; }
    HV_NARROW_INLINE void operator() (int i, Cv v) const { blocks[i] = v; }
};

// Walks the bins k0 .. k0+7 (k0 = 0, 8, .. up to u/2 - 8) of a spectrum pass
// with their mirrors: step (k0, own, partner, mirrored) gets the bins and
// their partners (lane j: bin u - k0 - j) and returns the bins' results,
// leaving the partners' results in mirrored. The mirrored results of two
// blocks are joined into whole output blocks. Lane 0 of the first block
// pairs with u - 8 instead of u and bin u is never put; bins 0 and u/2 get
// values the callers replace.
template <class BlockAt, class Put, class Step>
HV_NARROW_INLINE void mirroredBlocks (int u, BlockAt&& blockAt, Put&& put, Step&& step)
{
    const int last = u / 8 - 1;
    Cv upper = blockAt (last), previous {};
    for (int j = 0; 8 * j + 8 <= u / 2; ++j)
    {
        const Cv lower = blockAt (last - j);
        Cv mirrored;
        put (j, step (8 * j, blockAt (j), Cv { mirrorJoin (lower.re, upper.re), mirrorJoin (lower.im, upper.im) }, mirrored));
        if (j != 0)
            put (last + 1 - j, Cv { mirrorJoin (previous.re, mirrored.re), mirrorJoin (previous.im, mirrored.im) });
        upper = lower;
        previous = mirrored;
    }
    put (u / 16, Cv { mirrorJoin (previous.re, previous.re), mirrorJoin (previous.im, previous.im) });
}

// Forward post-pass: with S, D the sums and differences of Z[k] and Z[u-k]
// and A + iB = 0.5 W_n^k: out[k] = (T2 + 0.5 Sr) + i(0.5 Di - T1) and
// out[u-k] = (0.5 Sr - T2) + i(-0.5 Di - T1), T1 = Dr A - Si B,
// T2 = Si A + Dr B (the second products rounded first).
template <class BlockAt>
HV_NARROW_INLINE void postPass (int u, const float* twRe, const float* twIm, BlockAt&& z, SpectrumStores out)
{
    mirroredBlocks (u, z, out, [&] (int k0, Cv a, Cv b, Cv& mirrored)
                    {
                        const V8 half = set1<V8> (0.5f), minusHalf = set1<V8> (-0.5f);
                        const V8 sr = add (a.re, b.re), dr = sub (a.re, b.re);
                        const V8 si = add (a.im, b.im), di = sub (a.im, b.im);
                        const V8 h = mul (half, sr);
                        const V8 A = loadu<V8> (twRe + k0), Bt = loadu<V8> (twIm + k0);
                        const V8 t1 = fmsub (dr, A, mul (si, Bt));
                        const V8 t2 = fmadd (si, A, mul (dr, Bt));
                        mirrored = { sub (h, t2), fmsub (minusHalf, di, t1) };
                        return Cv { add (t2, h), fmsub (half, di, t1) };
                    });
}

// Inverse pre-pass: with C + iS = W_n^k, T1 = S Si + C Dr, T2 = C Si - S Dr
// (the second products rounded first): Z[k] = (Sr - T2) + i(T1 + Di) and
// Z[u-k] = (T2 + Sr) + i(T1 - Di), twice the packed spectrum.
template <class BlockAt, class Put>
HV_NARROW_INLINE void prePass (int u, const float* twRe, const float* twIm, BlockAt&& in, Put&& z)
{
    mirroredBlocks (u, in, z, [&] (int k0, Cv a, Cv b, Cv& mirrored)
                    {
                        const V8 sr = add (a.re, b.re), dr = sub (a.re, b.re);
                        const V8 si = add (a.im, b.im), di = sub (a.im, b.im);
                        const V8 C = loadu<V8> (twRe + k0), S = loadu<V8> (twIm + k0);
                        const V8 t1 = fmadd (S, si, mul (C, dr));
                        const V8 t2 = fmsub (C, si, mul (S, dr));
                        mirrored = { add (t2, sr), sub (t1, di) };
                        return Cv { sub (sr, t2), add (t1, di) };
                    });
}

// Entries 0 and u/2 of twice the packed spectrum; inIm[0] and inIm[u] are
// not read.
struct InverseFixedEntries
{
    float z0Re, z0Im, zHalfRe, zHalfIm;
    InverseFixedEntries (int u, const float* inRe, const float* inIm)
        : InverseFixedEntries (u, inRe, inIm[u / 2])
    {
    }
    // With every imaginary part zero.
    InverseFixedEntries (int u, const float* inRe)
        : InverseFixedEntries (u, inRe, 0.0f)
    {
    }

private:
    InverseFixedEntries (int u, const float* inRe, float halfIm)
        : z0Re (inRe[u] + inRe[0]), z0Im (inRe[0] - inRe[u]), zHalfRe (inRe[u / 2] + inRe[u / 2]),
          zHalfIm (-2.0f * halfIm)
    {
    }
};

// v with lane 0 replaced by x.
HV_NARROW_INLINE V8 withLane0 (V8 v, float x)
{
    return _mm256_blend_ps (v, _mm256_set1_ps (x), 1);
}

} // namespace narrowblock
} // namespace avx512
} // namespace hvfft
