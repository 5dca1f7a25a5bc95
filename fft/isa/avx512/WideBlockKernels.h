#pragma once

// Building blocks of plan A's codelets: 16 lanes of split complex values in
// two 512-bit registers, the forward butterflies, the column pass (the
// d-point DFTs down 16 columns at a time, transposed into scratch) and the
// row pass (the m-point DFTs across the columns, 16 outputs per vector).
// Every codelet of the plan is an instance of these templates, so members
// fixed to one size compute the same floats as the general ones.

#include "fft/isa/FftBuild.h"
#include "fft/isa/RealSpectrumEnds.h"
#include "fft/isa/avx512/WidePlanRecords.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#ifndef HV_ISA_AVX512
#error "plan A belongs to the AVX-512 build"
#endif

namespace hvfft
{
namespace avx512
{
namespace wideblock
{
// The butterflies must melt into their callers' register code.
#define HV_WIDE_INLINE [[gnu::always_inline]] inline
// Loops over the four or sixteen values of a butterfly group are unrolled
// so the values stay in registers.
#define HV_UNROLL _Pragma ("GCC unroll 16")

using F16 = simd::F<16>;
using V = F16::V;

struct Cx
{
    V re, im;
};

HV_WIDE_INLINE Cx cadd (Cx a, Cx b) { return { F16::add (a.re, b.re), F16::add (a.im, b.im) }; }
HV_WIDE_INLINE Cx csub (Cx a, Cx b) { return { F16::sub (a.re, b.re), F16::sub (a.im, b.im) }; }

// (x + iy)(c + is): real fma(x, c, -(y*s)), imaginary fma(x, s, y*c).
HV_WIDE_INLINE Cx cmulBy (Cx x, V c, V s)
{
    Cx r;
    simd::cmul (x.re, x.im, c, s, r.re, r.im);
    return r;
}
HV_WIDE_INLINE Cx cmulBy (Cx x, ComplexPair w) { return cmulBy (x, F16::set1 (w.re), F16::set1 (w.im)); }
HV_WIDE_INLINE Cx cmulBy (Cx x, const SplitComplexBlock& w) { return cmulBy (x, F16::load (w.v), F16::load (w.v + 16)); }

HV_WIDE_INLINE Cx loadBlock (const SplitComplexBlock& b) { return { F16::load (b.v), F16::load (b.v + 16) }; }
HV_WIDE_INLINE void storeBlock (SplitComplexBlock& b, Cx x)
{
    F16::store (b.v, x.re);
    F16::store (b.v + 16, x.im);
}
HV_WIDE_INLINE Cx zeroCx() { return { F16::zero(), F16::zero() }; }

// Forward radix-4 butterfly in place: y0 = (a0 + a2) + (a1 + a3),
// y1 = (a0 - a2) - i(a1 - a3), y2 = (a0 + a2) - (a1 + a3),
// y3 = (a0 - a2) + i(a1 - a3).
HV_WIDE_INLINE void butterfly4 (Cx& a0, Cx& a1, Cx& a2, Cx& a3)
{
    const Cx s = cadd (a0, a2), t = csub (a0, a2), u = cadd (a1, a3), v = csub (a1, a3);
    a0 = cadd (s, u);
    a2 = csub (s, u);
    a1 = { F16::add (t.re, v.im), F16::sub (t.im, v.re) };
    a3 = { F16::sub (t.re, v.im), F16::add (t.im, v.re) };
}

// Butterfly, then y1..y3 times W^k, W^2k, W^3k from three consecutive pairs
// (skipped for k = 0, whose pairs are all one): a decimation-in-frequency step.
HV_WIDE_INLINE void butterfly4Twiddled (Cx& a0, Cx& a1, Cx& a2, Cx& a3, const ComplexPair* w, bool twiddled)
{
    butterfly4 (a0, a1, a2, a3);
    if (twiddled)
    {
        a1 = cmulBy (a1, w[0]);
        a2 = cmulBy (a2, w[1]);
        a3 = cmulBy (a3, w[2]);
    }
}

// ---- row loaders of the column pass -------------------------------------------

// Lane c of row vector `first` is point first + c.
struct SplitInput
{
    const float* re;
    const float* im;
    Cx operator() (int64_t first) const { return { F16::loadu (re + first), F16::loadu (im + first) }; }
};

// Packed real input z[k] = x[2k] + i*x[2k+1], times the window of the same
// index before anything else; points from dataLength on count as zero and
// are not read (rows never straddle it: both are multiples of 16).
template <bool Windowed, bool Padded>
struct PackedRealInput
{
    const float* in;
    const float* window;
    int64_t dataLength;
    Cx operator() (int64_t first) const
    {
        if constexpr (Padded)
            if (first >= dataLength)
                return zeroCx();
        V a = F16::loadu (in + 2 * first), b = F16::loadu (in + 2 * first + 16);
        if constexpr (Windowed)
        {
            a = F16::mul (a, F16::loadu (window + 2 * first));
            b = F16::mul (b, F16::loadu (window + 2 * first + 16));
        }
        Cx z;
        F16::deinterleave (a, b, z.re, z.im);
        return z;
    }
};

// ---- column pass ---------------------------------------------------------------

// 16-point DFT of x[0..15] (lane by lane) in place, natural order: the two
// radix-4 stages of the column pass for d = 16, with the span-16 twiddles
// (pairs 3k .. 3k+2 for k = 1..3).
HV_WIDE_INLINE void dft16Columns (Cx* x, const ComplexPair* tw)
{
    Cx y[16];
    HV_UNROLL
    for (int k = 0; k < 4; ++k)
    {
        Cx a0 = x[k], a1 = x[k + 4], a2 = x[k + 8], a3 = x[k + 12];
        butterfly4Twiddled (a0, a1, a2, a3, tw + 3 * k, k != 0);
        y[4 * k] = a0;
        y[4 * k + 1] = a1;
        y[4 * k + 2] = a2;
        y[4 * k + 3] = a3;
    }
    HV_UNROLL
    for (int i = 0; i < 4; ++i)
    {
        Cx a0 = y[i], a1 = y[i + 4], a2 = y[i + 8], a3 = y[i + 12];
        butterfly4 (a0, a1, a2, a3);
        x[i] = a0;
        x[i + 4] = a1;
        x[i + 8] = a2;
        x[i + 12] = a3;
    }
}

// One twiddled Stockham stage of the column DFT (sub-length s, span
// d/s): butterfly (k, i) reads blocks k*s + i + q*d/4 and writes blocks
// 4s*k + q*s + i.
inline void stockhamStage (const SplitComplexBlock* src, SplitComplexBlock* dst, int32_t d, int32_t s,
                           const ComplexPair* tw)
{
    const int32_t quarter = d / 4, groups = d / (4 * s);
    for (int32_t k = 0; k < groups; ++k)
        for (int32_t i = 0; i < s; ++i)
        {
            const SplitComplexBlock* in = src + k * s + i;
            Cx a0 = loadBlock (in[0]), a1 = loadBlock (in[quarter]), a2 = loadBlock (in[2 * quarter]),
               a3 = loadBlock (in[3 * quarter]);
            butterfly4Twiddled (a0, a1, a2, a3, tw != nullptr ? tw + 3 * k : nullptr, tw != nullptr && k != 0);
            SplitComplexBlock* out = dst + 4 * s * k + i;
            storeBlock (out[0], a0);
            storeBlock (out[s], a1);
            storeBlock (out[2 * s], a2);
            storeBlock (out[3 * s], a3);
        }
}

// Column DFTs of one group in the work buffer: Stockham radix 4, decimation
// in frequency, radix 2 last when log2 d is odd; stage 0 reads row l through
// row (l). Returns the half that holds X[r] at block r.
template <class Row>
inline SplitComplexBlock* columnDft (int32_t d, const ComplexPair* tw, const Row& row, SplitComplexBlock* src,
                                     SplitComplexBlock* dst)
{
    const int32_t quarter = d / 4;
    for (int32_t k = 0; k < quarter; ++k)
    {
        Cx a0 = row (k), a1 = row (k + quarter), a2 = row (k + 2 * quarter), a3 = row (k + 3 * quarter);
        butterfly4Twiddled (a0, a1, a2, a3, tw + 3 * k, k != 0);
        storeBlock (src[4 * k], a0);
        storeBlock (src[4 * k + 1], a1);
        storeBlock (src[4 * k + 2], a2);
        storeBlock (src[4 * k + 3], a3);
    }
    tw += 3 * quarter;
    int32_t s = 4, span = quarter;
    for (; span >= 8; span /= 4, s *= 4)
    {
        stockhamStage (src, dst, d, s, tw);
        tw += 3 * (span / 4);
        std::swap (src, dst);
    }
    if (span == 4)
    {
        stockhamStage (src, dst, d, s, nullptr);
        return dst;
    }
    const int32_t h = d / 2;
    for (int32_t i = 0; i < h; ++i)
    {
        const Cx a = loadBlock (src[i]), b = loadBlock (src[i + h]);
        storeBlock (dst[i], cadd (a, b));
        storeBlock (dst[i + h], csub (a, b));
    }
    return dst;
}

// Rows r of one tile (16 real and 16 imaginary vectors, lane = column)
// transposed: column lambda's 16 values go to block lambda*stride of dst.
// The transposes are inlined too (flatten): called, they would send both
// tiles through the stack and back.
[[gnu::always_inline, gnu::flatten]] inline void storeTransposedTile (V* re, V* im, SplitComplexBlock* dst,
                                                                      int64_t stride)
{
    F16::transpose (re);
    HV_UNROLL
    for (int l = 0; l < 16; ++l)
        F16::store (dst[l * stride].v, re[l]);
    F16::transpose (im);
    HV_UNROLL
    for (int l = 0; l < 16; ++l)
        F16::store (dst[l * stride].v + 16, im[l]);
}

// d = 64: the column DFTs' first two radix-4 stages in registers, 16 rows at
// a time: the first stage's butterflies k1, k1+4, k1+8, k1+12 feed exactly
// the second stage's butterflies (k1, i), whose 16 outputs are rows
// 16*k1 .. 16*k1+15 of the last stage's input. That 16 x 16 tile is
// transposed at once into tile k1 of `quarters` (lane = row, block 4*l + k1
// = column l): the last stage's butterflies work lane by lane, so they run
// as well on the transposed tiles and write each column's four blocks of
// scratch directly. The same operations on the same values as stage by
// stage then transposing, with two passes over memory instead of three
// (split input) or four (packed input).
// Kept out of line: inlined into the pass, its registers spill badly.
template <class Row>
[[gnu::noinline, gnu::flatten]] void columnQuarter64 (int k1, const ComplexPair* tw, const Row& row,
                                                      SplitComplexBlock* quarters)
{
    const ComplexPair* tw16 = tw + 3 * 16;
    Cx t[16];
    HV_UNROLL
    for (int j = 0; j < 4; ++j)
    {
        const int k = k1 + 4 * j;
        Cx a0 = row (k), a1 = row (k + 16), a2 = row (k + 32), a3 = row (k + 48);
        butterfly4Twiddled (a0, a1, a2, a3, tw + 3 * k, k != 0);
        t[4 * j] = a0;
        t[4 * j + 1] = a1;
        t[4 * j + 2] = a2;
        t[4 * j + 3] = a3;
    }
    V re[16], im[16];
    HV_UNROLL
    for (int i = 0; i < 4; ++i)
    {
        Cx a0 = t[i], a1 = t[4 + i], a2 = t[8 + i], a3 = t[12 + i];
        butterfly4Twiddled (a0, a1, a2, a3, tw16 + 3 * k1, k1 != 0);
        const Cx y[4] = { a0, a1, a2, a3 };
        HV_UNROLL
        for (int v = 0; v < 4; ++v)
        {
            re[4 * v + i] = y[v].re;
            im[4 * v + i] = y[v].im;
        }
    }
    storeTransposedTile (re, im, quarters + k1, 4);
}

// The last radix-4 stage of a d = 64 group on the transposed tiles, times
// the early cross twiddles when PreTwiddled (block q*m + l: column l's
// W_N^(c*r) for the rows r of tile q), into column l's blocks of scratch.
template <bool PreTwiddled>
inline void columnLastStage64 (const SplitComplexBlock* quarters, SplitComplexBlock* columns, int64_t stride,
                               const SplitComplexBlock* cross, int64_t m)
{
#pragma GCC unroll 2
    for (int l = 0; l < 16; ++l)
    {
        const SplitComplexBlock* in = quarters + 4 * l;
        Cx a[4] = { loadBlock (in[0]), loadBlock (in[1]), loadBlock (in[2]), loadBlock (in[3]) };
        butterfly4 (a[0], a[1], a[2], a[3]);
        SplitComplexBlock* out = columns + l * stride;
        HV_UNROLL
        for (int q = 0; q < 4; ++q)
            storeBlock (out[q], PreTwiddled ? cmulBy (a[q], cross[q * m + l]) : a[q]);
    }
}

// The first stage of the two-factor plan on 16 columns at a time: column
// DFTs (times the early cross twiddles when PreTwiddled), transposed into
// scratch. Groups from groupsWithData on hold only zeros and get zero blocks
// without arithmetic. Fixed16: d = 16, p = 1 in registers.
// Flattened so that the tile transposes are inlined too: called, they
// would send both tiles through the stack and back.
// Groups [firstGroup, endGroup) alone: a transform in steps runs the pass a
// slice at a time, each group the same operations.
template <bool PreTwiddled, bool Fixed16, class Input>
[[gnu::flatten]] inline void columnPass (const WideTwoFactorPlan& plan, const Input& input, int64_t groupsWithData,
                                         int64_t firstGroup = 0, int64_t endGroup = INT64_MAX)
{
    const int32_t m = plan.secondFactor;
    if (m < 16)
        return;
    const int32_t d = Fixed16 ? 16 : plan.firstFactor;
    const int64_t tiles = d / 16, stride = Fixed16 ? 2 : tiles + plan.columnPadding;
    const int64_t groups = std::min<int64_t> (m / 16, endGroup);
    const ComplexPair* tw = plan.firstFactorTwiddles.data;
    SplitComplexBlock* scratch = plan.scratch.data;
    const int64_t busy = std::min (groups, groupsWithData);
    // The early cross twiddles of tile q and column c are W_N^(c*(16q +
    // lane)); the early table holds exactly these at block q*d + c when d = m.
    const bool transposedLastStage = ! Fixed16 && d == 64 && (! PreTwiddled || m == d);
    for (int64_t g = firstGroup; g < busy; ++g)
    {
        const SplitComplexBlock* cross = PreTwiddled ? plan.crossTwiddlesEarly.data + g * d : nullptr;
        SplitComplexBlock* columns = scratch + 16 * g * stride;
        if constexpr (Fixed16)
        {
            Cx x[16];
            HV_UNROLL
            for (int l = 0; l < 16; ++l)
                x[l] = input (16 * g + int64_t (m) * l);
            dft16Columns (x, tw);
            V re[16], im[16];
            HV_UNROLL
            for (int r = 0; r < 16; ++r)
            {
                const Cx y = PreTwiddled ? cmulBy (x[r], cross[r]) : x[r];
                re[r] = y.re;
                im[r] = y.im;
            }
            storeTransposedTile (re, im, columns, 2);
        }
        else if (transposedLastStage)
        {
            const auto row = [&] (int32_t l)
            {
                return input (16 * g + int64_t (m) * l);
            };
            SplitComplexBlock* quarters = plan.workBuffer.data;
#pragma GCC unroll 1
            for (int k1 = 0; k1 < 4; ++k1)
                columnQuarter64 (k1, tw, row, quarters);
            columnLastStage64<PreTwiddled> (quarters, columns, stride,
                                            PreTwiddled ? plan.crossTwiddlesEarly.data + 16 * g : nullptr, m);
        }
        else
        {
            SplitComplexBlock* half = plan.workBuffer.data;
            SplitComplexBlock* other = half + plan.workBuffer.size / 2;
            const auto row = [&] (int32_t l)
            {
                return input (16 * g + int64_t (m) * l);
            };
            const SplitComplexBlock* y = columnDft (d, tw, row, half, other);
            for (int64_t t = 0; t < tiles; ++t)
            {
                V re[16], im[16];
                HV_UNROLL
                for (int r = 0; r < 16; ++r)
                {
                    Cx v = loadBlock (y[16 * t + r]);
                    if constexpr (PreTwiddled)
                        v = cmulBy (v, cross[16 * t + r]);
                    re[r] = v.re;
                    im[r] = v.im;
                }
                storeTransposedTile (re, im, columns + t, stride);
            }
        }
    }
    for (int64_t g = std::max (busy, firstGroup); g < groups; ++g)
        for (int64_t c = 16 * g; c < 16 * g + 16; ++c)
        {
            if constexpr (Fixed16)
                storeBlock (scratch[c * 2], zeroCx());
            else
                std::memset (static_cast<void*> (scratch + c * stride), 0, size_t (tiles) * sizeof (SplitComplexBlock));
        }
}

// ---- row pass ------------------------------------------------------------------

// Forward H-point DFTs (H = 4, 8, 16) lane by lane in place, natural order,
// with the internal twiddles as single-precision constants.
constexpr float kSqrtHalf = 0.70710677f;
constexpr float kCos8 = 0.9238795f; // cos(pi/8)
constexpr float kSin8 = 0.38268343f;

// x times W_8 = sqrt(1/2)(1 - i), W_8^3 = -sqrt(1/2)(1 + i), W_16 = cos - i sin
// and W_16^3 = sin - i cos of pi/8.
HV_WIDE_INLINE Cx timesW8 (Cx x)
{
    const V h = F16::set1 (kSqrtHalf);
    return { F16::mul (h, F16::add (x.re, x.im)), F16::mul (h, F16::sub (x.im, x.re)) };
}
HV_WIDE_INLINE Cx timesW8Cubed (Cx x)
{
    const V h = F16::set1 (kSqrtHalf);
    return { F16::mul (h, F16::sub (x.im, x.re)), F16::mul (F16::set1 (-kSqrtHalf), F16::add (x.re, x.im)) };
}
HV_WIDE_INLINE Cx timesMinusI (Cx x) { return { x.im, F16::sub (F16::zero(), x.re) }; }
HV_WIDE_INLINE Cx rotate (Cx x, float c, float s) // x * (c - i s)
{
    const V vc = F16::set1 (c), vs = F16::set1 (s);
    return { F16::fmadd (x.re, vc, F16::mul (x.im, vs)), F16::fmsub (x.im, vc, F16::mul (x.re, vs)) };
}

// The 16-point DFT of dftConstant<16>, its inputs taken from load (k)
// as the first butterflies need them and its outputs handed to store (k,
// value) as the last ones make them, so fewer values are live at once.
template <class Load, class Store>
HV_WIDE_INLINE void dft16Streamed (const Load& load, const Store& store)
{
    // 4 x 4: butterflies down (k, k+4, k+8, k+12), twiddles W_16^(k*q),
    // butterflies across k.
    Cx t[16];
    HV_UNROLL
    for (int k = 0; k < 4; ++k)
    {
        Cx a0 = load (k), a1 = load (k + 4), a2 = load (k + 8), a3 = load (k + 12);
        butterfly4 (a0, a1, a2, a3);
        t[4 * k] = a0;
        t[4 * k + 1] = a1;
        t[4 * k + 2] = a2;
        t[4 * k + 3] = a3;
    }
    t[5] = rotate (t[5], kCos8, kSin8);     // W_16
    t[6] = timesW8 (t[6]);                  // W_16^2
    t[7] = rotate (t[7], kSin8, kCos8);     // W_16^3
    t[9] = timesW8 (t[9]);                  // W_16^2
    t[10] = timesMinusI (t[10]);            // W_16^4
    t[11] = timesW8Cubed (t[11]);           // W_16^6
    t[13] = rotate (t[13], kSin8, kCos8);   // W_16^3
    t[14] = timesW8Cubed (t[14]);           // W_16^6
    t[15] = rotate (t[15], -kCos8, -kSin8); // W_16^9 = -W_16
    HV_UNROLL
    for (int q = 0; q < 4; ++q)
    {
        Cx a0 = t[q], a1 = t[4 + q], a2 = t[8 + q], a3 = t[12 + q];
        butterfly4 (a0, a1, a2, a3);
        store (q, a0);
        store (q + 4, a1);
        store (q + 8, a2);
        store (q + 12, a3);
    }
}

template <int H>
HV_WIDE_INLINE void dftConstant (Cx* a)
{
    if constexpr (H == 4)
    {
        butterfly4 (a[0], a[1], a[2], a[3]);
    }
    else if constexpr (H == 8)
    {
        // Two 4-point DFTs on the even and odd inputs, joined by W_8^k.
        Cx e0 = a[0], e1 = a[2], e2 = a[4], e3 = a[6];
        Cx o0 = a[1], o1 = a[3], o2 = a[5], o3 = a[7];
        butterfly4 (e0, e1, e2, e3);
        butterfly4 (o0, o1, o2, o3);
        o1 = timesW8 (o1);
        o2 = timesMinusI (o2);
        o3 = timesW8Cubed (o3);
        a[0] = cadd (e0, o0);
        a[4] = csub (e0, o0);
        a[1] = cadd (e1, o1);
        a[5] = csub (e1, o1);
        a[2] = cadd (e2, o2);
        a[6] = csub (e2, o2);
        a[3] = cadd (e3, o3);
        a[7] = csub (e3, o3);
    }
    else
    {
        static_assert (H == 16, "first radix 4, 8 or 16");
        dft16Streamed ([&] (int k)
                       {
                           return a[k];
                       },
                       [&] (int k, Cx v)
                       {
                           a[k] = v;
                       });
    }
}

// Decimation-in-time radix-4 step: a1..a3 times W^k, W^2k, W^3k (skipped
// for k = 0), then the butterfly.
HV_WIDE_INLINE void twiddledButterfly4 (Cx& a0, Cx& a1, Cx& a2, Cx& a3, const ComplexPair* w, bool twiddled)
{
    if (twiddled)
    {
        a1 = cmulBy (a1, w[0]);
        a2 = cmulBy (a2, w[1]);
        a3 = cmulBy (a3, w[2]);
    }
    butterfly4 (a0, a1, a2, a3);
}

// One radix-4 pass of span L over the work area (in place; the last pass
// hands X[k2] to out (k2, value) instead).
template <class Out>
inline void radix4Pass (int32_t m, int32_t span, const ComplexPair* tw, SplitComplexBlock* work, bool last, Out& out)
{
    const int32_t q = span / 4;
    for (int32_t k = 0; k < q; ++k)
        for (int32_t b = 0; b < m; b += span)
        {
            SplitComplexBlock* x = work + b + k;
            Cx a0 = loadBlock (x[0]), a1 = loadBlock (x[q]), a2 = loadBlock (x[2 * q]), a3 = loadBlock (x[3 * q]);
            twiddledButterfly4 (a0, a1, a2, a3, tw + 3 * k, k != 0);
            if (last)
            {
                out (k, a0);
                out (k + q, a1);
                out (k + 2 * q, a2);
                out (k + 3 * q, a3);
            }
            else
            {
                storeBlock (x[0], a0);
                storeBlock (x[q], a1);
                storeBlock (x[2 * q], a2);
                storeBlock (x[3 * q], a3);
            }
        }
}

// The passes of spans L and 4L in registers: four butterflies of the first
// feed exactly four of the second, so their 16 blocks make one round trip.
template <class Out>
inline void radix4PassPair (int32_t m, int32_t span, const ComplexPair* tw, SplitComplexBlock* work, bool last,
                            Out& out)
{
    const int32_t q = span / 4;
    const ComplexPair* tw2 = tw + 3 * q;
    for (int32_t k = 0; k < q; ++k)
        for (int32_t b = 0; b < m; b += 4 * span)
        {
            SplitComplexBlock* x = work + b + k;
            Cx y[4][4];
            HV_UNROLL
            for (int32_t w = 0; w < 4; ++w)
            {
                HV_UNROLL
                for (int32_t v = 0; v < 4; ++v)
                    y[w][v] = loadBlock (x[span * w + q * v]);
                twiddledButterfly4 (y[w][0], y[w][1], y[w][2], y[w][3], tw + 3 * k, k != 0);
            }
            HV_UNROLL
            for (int32_t u = 0; u < 4; ++u)
            {
                const int32_t k2 = k + q * u;
                twiddledButterfly4 (y[0][u], y[1][u], y[2][u], y[3][u], tw2 + 3 * k2, k2 != 0);
                HV_UNROLL
                for (int32_t w = 0; w < 4; ++w)
                {
                    if (last)
                        out (k2 + span * w, y[w][u]);
                    else
                        storeBlock (x[span * w + q * u], y[w][u]);
                }
            }
        }
}

constexpr int32_t kPairedPassesFrom = 512;
// Blocks of the work area a row pass keeps together (32 KB).
constexpr int32_t kChunkBlocks = 256;

// The radix-4 passes of spans from, 4*from, ... m over the whole work area,
// each with its twiddle set (pair 3k + v - 1 is W_span^(v*k)), in pairs
// where two remain and the area outgrows the first-level cache; the last
// one hands X[k2] to out.
template <class Out>
inline void radix4Passes (int32_t m, int32_t from, const ComplexPair* tw, SplitComplexBlock* work, Out& out)
{
    int32_t passes = 0;
    for (int32_t span = from; span <= m; span *= 4)
        ++passes;
    const int32_t singles = m >= kPairedPassesFrom ? passes % 2 : passes;
    int32_t span = from;
    for (int32_t j = 0; j < singles; ++j, span *= 4)
    {
        radix4Pass (m, span, tw, work, span == m, out);
        tw += 3 * (span / 4);
    }
    for (; span <= m; span *= 16)
    {
        radix4PassPair (m, span, tw, work, 4 * span == m, out);
        tw += 3 * (span / 4) + 3 * span;
    }
}

// The 16-point span pass of m = 16 on values held in registers.
template <class Out>
HV_WIDE_INLINE void span16Pass (Cx* x, const ComplexPair* tw, Out& out)
{
    HV_UNROLL
    for (int k = 0; k < 4; ++k)
    {
        Cx a0 = x[k], a1 = x[k + 4], a2 = x[k + 8], a3 = x[k + 12];
        if (k != 0)
        {
            a1 = cmulBy (a1, tw[3 * k]);
            a2 = cmulBy (a2, tw[3 * k + 1]);
            a3 = cmulBy (a3, tw[3 * k + 2]);
        }
        butterfly4 (a0, a1, a2, a3);
        out (k, a0);
        out (k + 4, a1);
        out (k + 8, a2);
        out (k + 12, a3);
    }
}

// The second stage of the two-factor plan, one group of 16 outputs r at a
// time: the first pass of radix H reads the columns in digit-reversed order
// (times the late cross twiddles when Late), then the radix-4 passes; out
// (t, k2, value) receives X[16t + lane + d*k2]. FixedM (16 or 32) builds
// the size and the column order into the code.
// Tiles [firstTile, endTile) alone, for a transform in steps.
template <int H, int FixedM, bool Late, class Out>
inline void rowPass (const WideTwoFactorPlan& plan, const uint32_t* order, Out& out, int64_t firstTile = 0,
                     int64_t endTile = INT64_MAX)
{
    const int32_t m = FixedM != 0 ? FixedM : plan.secondFactor;
    const int64_t tiles = std::min<int64_t> (plan.firstFactor / 16, endTile),
                  stride = plan.firstFactor / 16 + plan.columnPadding;
    SplitComplexBlock* work = plan.workBuffer.data;
    // The vector stores may alias anything, so fields read through `out`
    // would be loaded again after each one; a local copy stays in registers.
    const Out sink = out;
    for (int64_t t = firstTile; t < tiles; ++t)
    {
        const SplitComplexBlock* column = plan.scratch.data + t;
        const SplitComplexBlock* cross = Late ? plan.crossTwiddlesLate.data + t * m : nullptr;
        auto emit = [sink, t] (int32_t k2, Cx v)
        {
            sink (t, k2, v);
        };
        if constexpr (FixedM == 16)
        {
            Cx x[16];
            HV_UNROLL
            for (int g = 0; g < 4; ++g)
            {
                HV_UNROLL
                for (int k = 0; k < 4; ++k)
                {
                    const int j = 4 * g + k;
                    x[j] = loadBlock (column[order[j] * stride]);
                    if constexpr (Late)
                        x[j] = cmulBy (x[j], cross[j]);
                }
                dftConstant<4> (x + 4 * g);
            }
            span16Pass (x, plan.secondFactorTwiddles.data, emit);
        }
        else
        {
            // Spans up to `chunk` only mix blocks within a chunk of that
            // many: each chunk runs the first pass and those spans while it
            // stays in the first-level cache, then the wider spans run over
            // the whole area. The order of operations per value is the same.
            int32_t chunk = H;
            while (4 * chunk <= std::min (m, kChunkBlocks))
                chunk *= 4;
            for (int32_t c0 = 0; c0 < m; c0 += chunk)
            {
                for (int32_t g = c0 / H; g < (c0 + chunk) / H; ++g)
                {
                    if constexpr (H == 16 && ! Late)
                    {
                        const auto load = [&] (int k)
                        {
                            const int32_t j = H * g + k;
                            const Cx v = loadBlock (column[order[j] * stride]);
                            return Late ? cmulBy (v, cross[j]) : v;
                        };
                        const auto store = [&] (int k, Cx v)
                        {
                            if (m == H)
                                emit (k, v);
                            else
                                storeBlock (work[H * g + k], v);
                        };
                        dft16Streamed (load, store);
                        continue;
                    }
                    Cx a[H];
                    HV_UNROLL
                    for (int k = 0; k < H; ++k)
                    {
                        const int32_t j = H * g + k;
                        a[k] = loadBlock (column[order[j] * stride]);
                        if constexpr (Late)
                            a[k] = cmulBy (a[k], cross[j]);
                    }
                    dftConstant<H> (a);
                    HV_UNROLL
                    for (int k = 0; k < H; ++k)
                    {
                        if (m == H)
                            emit (k, a[k]);
                        else
                            storeBlock (work[H * g + k], a[k]);
                    }
                }
                const ComplexPair* tw = plan.secondFactorTwiddles.data;
                for (int32_t span = 4 * H; span <= chunk; span *= 4)
                {
                    radix4Pass (chunk, span, tw, work + c0, span == m, emit);
                    tw += 3 * (span / 4);
                }
            }
            const ComplexPair* tw = plan.secondFactorTwiddles.data;
            for (int32_t span = 4 * H; span <= chunk; span *= 4)
                tw += 3 * (span / 4);
            radix4Passes (m, 4 * chunk, tw, work, emit);
        }
    }
}

// Column order of the fixed members: base-4 digit reversal for m = 16, and
// 4*(j mod 8) + j/8 for m = 32.
template <int M>
struct FixedOrder
{
    uint32_t v[M];
    constexpr FixedOrder() : v()
    {
        for (int j = 0; j < M; ++j)
            v[j] = M == 16 ? uint32_t (4 * (j % 4) + j / 4) : uint32_t (4 * (j % 8) + j / 8);
    }
};
template <int M>
inline constexpr FixedOrder<M> kFixedOrder {};

// The general row pass: the first radix follows m as the builder laid out
// rowOrder and the twiddle sets.
template <bool Late, class Out>
inline void rowPassGeneral (const WideTwoFactorPlan& plan, Out& out, int64_t firstTile = 0,
                            int64_t endTile = INT64_MAX)
{
    const uint32_t* order = plan.rowOrder.data;
    switch (wideSecondStageFirstRadix (plan.secondFactor, 16))
    {
        case 4: rowPass<4, 0, Late> (plan, order, out, firstTile, endTile); break;
        case 8: rowPass<8, 0, Late> (plan, order, out, firstTile, endTile); break;
        default: rowPass<16, 0, Late> (plan, order, out, firstTile, endTile); break;
    }
}

// Outputs of the row pass.
struct SplitOut
{
    float* re;
    float* im;
    int32_t d;
    void operator() (int64_t t, int32_t k2, Cx v) const
    {
        const int64_t k = 16 * t + int64_t (d) * k2;
        F16::storeu (re + k, v.re);
        F16::storeu (im + k, v.im);
    }
};

// The inverse's real output: the exchange undone, point s = r + d*k2 to
// floats 2s (imaginary part) and 2s + 1 (real part), times the window.
template <bool Windowed>
struct InterleavedOut
{
    float* out;
    const float* window;
    int32_t d;
    void operator() (int64_t t, int32_t k2, Cx v) const
    {
        const int64_t k = 2 * (16 * t + int64_t (d) * k2);
        V lo, hi;
        F16::interleave (v.im, v.re, lo, hi);
        if constexpr (Windowed)
        {
            lo = F16::mul (lo, F16::loadu (window + k));
            hi = F16::mul (hi, F16::loadu (window + k + 16));
        }
        F16::storeu (out + k, lo);
        F16::storeu (out + k + 16, hi);
    }
};

} // namespace wideblock
} // namespace avx512
} // namespace hvfft
