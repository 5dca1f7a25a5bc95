#pragma once

// Vector helpers of the AVX2 large-size plans (AVX2 build only).

#include "fft/isa/FftBuild.h"
#include "fft/isa/avx2/LargeFftPlans.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifndef HV_ISA_AVX2
#error "the large-size plans belong to the AVX2 build"
#endif

namespace hvfft
{
namespace HV_ISA_NS
{
void* allocateBlock (uint64_t bytes);
void freeBlock (void* block, uint64_t bytes);

namespace large
{
// The butterflies and loaders below work on arrays of registers; inlined, the
// arrays stay in registers.
#define HV_LARGE_INLINE inline __attribute__ ((always_inline))
#define HV_LARGE_INLINE_LAMBDA __attribute__ ((always_inline))

// Grows to count elements, zero-filling from the old size on. False, with
// the vector as it was, when memory runs out or the count cannot be held.
template <typename T>
[[nodiscard]] bool growZeroed (AlignedVector<T>& v, uint64_t count)
{
    if (v.capacity < count)
    {
        constexpr uint64_t unit = sizeof (T) >= 64 ? 1 : 64 / sizeof (T);
        // Largest counts by width: 2^62 - 17 (4 bytes), 2^61 - 9 (8), 2^58 - 2 (64).
        constexpr uint64_t limit = sizeof (T) == 4   ? (uint64_t (1) << 62) - 17
                                   : sizeof (T) == 8 ? (uint64_t (1) << 61) - 9
                                                     : (uint64_t (1) << 58) - 2;
        if (count > limit)
            return false;
        const uint64_t rounded = (count + unit - 1) / unit * unit;
        void* block = allocateBlock (rounded * sizeof (T));
        if (block == nullptr)
            return false;
        if (v.size > 0)
            std::memcpy (block, static_cast<const void*> (v.data), v.size * sizeof (T));
        freeBlock (v.data, v.capacity * sizeof (T));
        v.data = static_cast<T*> (block);
        v.capacity = rounded;
    }
    if (count > v.size)
        std::memset (static_cast<void*> (v.data + v.size), 0, (count - v.size) * sizeof (T));
    v.size = count;
    return true;
}

template <typename T>
void release (AlignedVector<T>& v)
{
    freeBlock (v.data, v.capacity * sizeof (T));
    v.data = nullptr;
    v.capacity = 0;
}

template <typename T>
void take (AlignedVector<T>& target, AlignedVector<T>& source)
{
    release (target);
    target = source;
    source.data = nullptr;
    source.size = 0;
    source.capacity = 0;
}

using F8 = simd::F<8>;

// Eight complex values, split.
struct Cv
{
    F8::V r;
    F8::V i;
};

HV_LARGE_INLINE Cv load (const Block64* b)
{
    return { F8::load (b->v), F8::load (b->v + 8) };
}
HV_LARGE_INLINE void store (Block64* b, Cv x)
{
    F8::store (b->v, x.r);
    F8::store (b->v + 8, x.i);
}
HV_LARGE_INLINE Cv add (Cv a, Cv b)
{
    return { F8::add (a.r, b.r), F8::add (a.i, b.i) };
}
HV_LARGE_INLINE Cv sub (Cv a, Cv b)
{
    return { F8::sub (a.r, b.r), F8::sub (a.i, b.i) };
}
// x times w: Re = Re w Re x - (Im w Im x), Im = Im w Re x + (Re w Im x).
HV_LARGE_INLINE Cv mul (Cv x, Cv w)
{
    Cv y;
    simd::cmul (x.r, x.i, w.r, w.i, y.r, y.i);
    return y;
}
HV_LARGE_INLINE Cv mulConst (Cv x, float wr, float wi)
{
    return mul (x, Cv { F8::set1 (wr), F8::set1 (wi) });
}
// b - i x and b + i x: the exchange of x's parts folded into the sums.
HV_LARGE_INLINE Cv addMinusI (Cv b, Cv x)
{
    return { F8::add (b.r, x.i), F8::sub (b.i, x.r) };
}
HV_LARGE_INLINE Cv addPlusI (Cv b, Cv x)
{
    return { F8::sub (b.r, x.i), F8::add (b.i, x.r) };
}

// y_q = sum_u z_u (-i)^(uq).
HV_LARGE_INLINE void radix4 (Cv& z0, Cv& z1, Cv& z2, Cv& z3)
{
    const Cv a = add (z0, z2), b = sub (z0, z2), c = add (z1, z3), e = sub (z1, z3);
    z0 = add (a, c);
    z1 = addMinusI (b, e);
    z2 = sub (a, c);
    z3 = addPlusI (b, e);
}

constexpr float kSqrtHalf = 0.70710677f;
constexpr float kCos8 = 0.9238795f;
constexpr float kSin8 = 0.38268343f;

// 8-point forward DFT in place, 2 x 4, the rotations by w8 made of constants.
HV_LARGE_INLINE void dft8 (Cv* z)
{
    Cv e0 = z[0], e1 = z[2], e2 = z[4], e3 = z[6];
    Cv o0 = z[1], o1 = z[3], o2 = z[5], o3 = z[7];
    radix4 (e0, e1, e2, e3);
    radix4 (o0, o1, o2, o3);
    const F8::V h = F8::set1 (kSqrtHalf), nh = F8::set1 (-kSqrtHalf);
    const Cv w1 { F8::mul (F8::add (o1.r, o1.i), h), F8::mul (F8::sub (o1.i, o1.r), h) };
    const Cv w3 { F8::mul (F8::sub (o3.i, o3.r), h), F8::mul (F8::add (o3.r, o3.i), nh) };
    z[0] = add (e0, o0);
    z[4] = sub (e0, o0);
    z[1] = add (e1, w1);
    z[5] = sub (e1, w1);
    z[2] = addMinusI (e2, o2);
    z[6] = addPlusI (e2, o2);
    z[3] = add (e3, w3);
    z[7] = sub (e3, w3);
}

// (cos, -sin) of 2 pi k / 16 for k = 0..9: the 16-point DFT's inner twiddles.
constexpr float kDft16Cos[10] = { 1.0f, kCos8, kSqrtHalf, kSin8, 0.0f, -kSin8, -kSqrtHalf, -kCos8, -1.0f, -kCos8 };
constexpr float kDft16Sin[10] = { -0.0f, -kSin8, -kSqrtHalf, -kCos8, -1.0f, -kCos8, -kSqrtHalf, -kSin8, -0.0f, kSin8 };

// The first radix-4 step of the 16-point DFT for column j (inputs z[j + 4m]),
// with its twiddles: a[m] is the value the second step takes as its input j.
HV_LARGE_INLINE void dft16FirstStep (int j, Cv z0, Cv z1, Cv z2, Cv z3, Cv* a)
{
    radix4 (z0, z1, z2, z3);
    a[0] = z0;
    a[1] = j == 0 ? z1 : mulConst (z1, kDft16Cos[j], kDft16Sin[j]);
    a[2] = j == 0 ? z2 : mulConst (z2, kDft16Cos[2 * j], kDft16Sin[2 * j]);
    a[3] = j == 0 ? z3 : mulConst (z3, kDft16Cos[3 * j], kDft16Sin[3 * j]);
}

// 16-point forward DFT in place (4 x 4).
HV_LARGE_INLINE void dft16 (Cv* z)
{
    Cv a[4][4];
    for (int j = 0; j < 4; ++j)
        dft16FirstStep (j, z[j], z[j + 4], z[j + 8], z[j + 12], a[j]);
    for (int q1 = 0; q1 < 4; ++q1)
    {
        Cv b0 = a[0][q1], b1 = a[1][q1], b2 = a[2][q1], b3 = a[3][q1];
        radix4 (b0, b1, b2, b3);
        z[q1] = b0;
        z[q1 + 4] = b1;
        z[q1 + 8] = b2;
        z[q1 + 12] = b3;
    }
}

// Output Q of radix4 alone, by the same operations radix4 gives it with.
template <int Q>
HV_LARGE_INLINE Cv radix4Output (Cv z0, Cv z1, Cv z2, Cv z3)
{
    if constexpr (Q == 0)
        return add (add (z0, z2), add (z1, z3));
    else if constexpr (Q == 1)
        return addMinusI (sub (z0, z2), sub (z1, z3));
    else if constexpr (Q == 2)
        return sub (add (z0, z2), add (z1, z3));
    else
        return addPlusI (sub (z0, z2), sub (z1, z3));
}

inline int trailingZeros (uint32_t x)
{
    return x == 0 ? 32 : __builtin_ctz (x);
}

// Base radix of the second factor.
inline int secondFactorRadix (int s, int radixLimit)
{
    if (trailingZeros (uint32_t (s)) & 1)
        return 8;
    return (s <= 16 || radixLimit < 16) ? 4 : 16;
}

// Column loaders of the first passes: load(row r, first column c) gives 8
// columns; groupHasData tells whether a column group reads anything at all.
struct SplitLoader
{
    const float* re;
    const float* im;
    HV_LARGE_INLINE Cv operator() (int32_t position) const
    {
        return { F8::loadu (re + position), F8::loadu (im + position) };
    }
    bool groupHasData (int32_t) const { return true; }
    static constexpr int laneColumn[8] = { 0, 1, 2, 3, 4, 5, 6, 7 };
};

// Output storers of the second passes: 8 consecutive outputs from position k.
struct SplitStorer
{
    float* re;
    float* im;
    HV_LARGE_INLINE void operator() (int32_t position, Cv x) const
    {
        F8::storeu (re + position, x.r);
        F8::storeu (im + position, x.i);
    }
};

// An 8 x 8 tile of complex values transposed in place (real and imaginary parts alike).
HV_LARGE_INLINE void transposeTile (Cv* y)
{
    F8::V rr[8], ii[8];
    for (int u = 0; u < 8; ++u)
    {
        rr[u] = y[u].r;
        ii[u] = y[u].i;
    }
    F8::transpose (rr);
    F8::transpose (ii);
    for (int u = 0; u < 8; ++u)
        y[u] = { rr[u], ii[u] };
}

// Eight result blocks (k1 = 8e + u, lanes = the 8 columns of group g) into
// block e of the runs of those columns: lane u of column 8g + laneColumn[t]
// is y[u] lane t (a loader may leave its columns out of lane order).
template <const int* laneColumn>
HV_LARGE_INLINE void storeTransposed (const Cv* y, Block64* intermediate, int g, int J, int e)
{
    Cv tile[8];
    for (int u = 0; u < 8; ++u)
        tile[u] = y[u];
    transposeTile (tile);
    for (int t = 0; t < 8; ++t)
        store (intermediate + size_t (8 * g + laneColumn[t]) * J + e, tile[t]);
}

// Eight or sixteen points in registers, as the first pass's stages compute
// them: a radix-4 stage with the table's twiddles (tw: 3 blocks per butterfly),
// then radix 2 (8 points) or radix 4 (16 points) without twiddles. at(idx)
// gives input idx; y[k] is output k.
template <typename At>
HV_LARGE_INLINE void stagedDft8Points (const Block64* tw, const At& at, Cv* y)
{
    Cv e[4], o[4];
    for (int q = 0; q < 4; ++q)
    {
        e[q] = at (2 * q);
        o[q] = at (2 * q + 1);
    }
    radix4 (e[0], e[1], e[2], e[3]);
    radix4 (o[0], o[1], o[2], o[3]);
    for (int q = 1; q < 4; ++q)
        o[q] = mul (o[q], load (tw + 2 + q));
    for (int q = 0; q < 4; ++q)
    {
        y[q] = add (e[q], o[q]);
        y[q + 4] = sub (e[q], o[q]);
    }
}

template <typename At>
HV_LARGE_INLINE void stagedDft16Points (const Block64* tw, const At& at, Cv* y)
{
    Cv f[4][4];
    for (int j = 0; j < 4; ++j)
    {
        Cv z[4];
        for (int q = 0; q < 4; ++q)
            z[q] = at (j + 4 * q);
        radix4 (z[0], z[1], z[2], z[3]);
        f[j][0] = z[0];
        for (int q = 1; q < 4; ++q)
            f[j][q] = j == 0 ? z[q] : mul (z[q], load (tw + 3 * j + q - 1));
    }
    for (int tp = 0; tp < 4; ++tp)
    {
        Cv z0 = f[0][tp], z1 = f[1][tp], z2 = f[2][tp], z3 = f[3][tp];
        radix4 (z0, z1, z2, z3);
        y[tp] = z0;
        y[tp + 4] = z1;
        y[tp + 8] = z2;
        y[tp + 12] = z3;
    }
}

template <int Points, typename At>
HV_LARGE_INLINE void stagedDft (const Block64* tw, const At& at, Cv* y)
{
    static_assert (Points == 8 || Points == 16);
    if constexpr (Points == 8)
        stagedDft8Points (tw, at, y);
    else
        stagedDft16Points (tw, at, y);
}

// d = 8 or 16, a column group's rows in registers; y[k1] holds the 8 columns.
template <int D, typename Loader>
HV_LARGE_INLINE void firstPassValues (const Block64* tw, const Loader& loadRow, int g, int s, Cv* y)
{
    stagedDft<D> (
        tw, [&] (int idx) HV_LARGE_INLINE_LAMBDA
        {
            return loadRow (8 * g + s * idx);
        },
        y);
}

template <int D, typename Loader>
HV_LARGE_INLINE void firstPassGroup (const Block64* tw, const Loader& loadRow, int g, int s, Block64* intermediate, int J)
{
    Cv y[D];
    firstPassValues<D> (tw, loadRow, g, s, y);
    for (int e = 0; e < D / 8; ++e)
        storeTransposed<Loader::laneColumn> (y + 8 * e, intermediate, g, J, e);
}

// The first pass of d = 64, the same operations as the general core below
// with its stage loop unrolled: a radix-4 stage from the input rows into the
// first half of passWork, then the four 16-point sub-transforms in registers
// into the second half (times the inter-pass twiddles in a column-twiddled
// pass), then the tiles transposed into intermediate.
template <bool ColumnTwiddled, typename Loader>
void firstPass64 (LargeTwoFactorPlan* plan, const Loader& loadRow)
{
    // Local copies: the vector stores may alias the plan and the loader.
    const Loader rows = loadRow;
    const int s = plan->secondFactor;
    const int J = 8 + plan->rowPadding;
    Block64* const intermediate = plan->intermediate.data;
    Block64* const half0 = plan->passWork.data;
    Block64* const half1 = plan->passWork.data + plan->passWork.size / 2;
    const Block64* const stageTw = plan->firstFactorTwiddles.data;
    const Block64* const columnTw = plan->firstPassTwiddles.data;
    for (int g = 0; g < s / 8; ++g)
    {
        if (! rows.groupHasData (8 * g))
        {
            for (int t = 0; t < 8; ++t)
                std::memset (static_cast<void*> (intermediate + size_t (8 * g + t) * J), 0, 8 * sizeof (Block64));
            continue;
        }
        for (int j = 0; j < 16; ++j)
        {
            Cv z[4];
            for (int q = 0; q < 4; ++q)
                z[q] = rows (8 * g + s * (j + 16 * q));
            radix4 (z[0], z[1], z[2], z[3]);
            store (half0 + 4 * j, z[0]);
            for (int q = 1; q < 4; ++q)
                store (half0 + q + 4 * j, j == 0 ? z[q] : mul (z[q], load (stageTw + 3 * j + q - 1)));
        }
        const Block64* ct = ColumnTwiddled ? columnTw + size_t (g) * 64 : nullptr;
        for (int tp = 0; tp < 4; ++tp)
        {
            Cv y[16];
            stagedDft<16> (
                stageTw + 48, [&] (int idx) HV_LARGE_INLINE_LAMBDA
                {
                    return load (half0 + tp + 4 * idx);
                },
                y);
            for (int k = 0; k < 16; ++k)
                store (half1 + tp + 4 * k, ColumnTwiddled ? mul (y[k], load (ct + tp + 4 * k)) : y[k]);
        }
        for (int e = 0; e < 8; ++e)
        {
            Cv y[8];
            for (int u = 0; u < 8; ++u)
                y[u] = load (half1 + 8 * e + u);
            storeTransposed<Loader::laneColumn> (y, intermediate, g, J, e);
        }
    }
}

// Core of every first pass: the d-point FFTs of 8 columns at a time into
// intermediate. A non-zero D fixes d at compile time (the fixed members);
// d = 8 and 16 keep a column group in registers.
template <bool ColumnTwiddled, int D, typename Loader>
void firstPassCoreSized (LargeTwoFactorPlan* plan, const Loader& loadRow)
{
    if constexpr (D == 64)
    {
        firstPass64<ColumnTwiddled> (plan, loadRow);
        return;
    }
    const int d = D != 0 ? D : plan->firstFactor, s = plan->secondFactor;
    const int J = d / 8 + plan->rowPadding;
    Block64* half0 = plan->passWork.data;
    Block64* half1 = plan->passWork.data + plan->passWork.size / 2;
    const Block64* stageTw = plan->firstFactorTwiddles.data;
    for (int g = 0; g < s / 8; ++g)
    {
        if (! loadRow.groupHasData (8 * g))
        {
            for (int t = 0; t < 8; ++t)
                for (int e = 0; e < d / 8; ++e)
                    std::memset (static_cast<void*> (plan->intermediate.data + size_t (8 * g + t) * J + e), 0, sizeof (Block64));
            continue;
        }
        if constexpr (! ColumnTwiddled && (D == 8 || D == 16))
        {
            firstPassGroup<D> (stageTw, loadRow, g, s, plan->intermediate.data, J);
            continue;
        }
        const Block64* tw = stageTw;
        Block64* src = nullptr;
        Block64* dst = half0;
        int L = d;
        int G = 1;
        auto fetch = [&] (int idx) HV_LARGE_INLINE_LAMBDA
        {
            return src == nullptr ? loadRow (8 * g + s * idx) : load (src + idx);
        };
        // Radix-4 stages with twiddles through passWork, the first one straight
        // from the input rows, until the G sub-transforms left have 16 or 8 points.
        while (L > 16)
        {
            const int q4 = L / 4;
            for (int tp = 0; tp < G; ++tp)
                for (int j = 0; j < q4; ++j)
                {
                    Cv z[4];
                    for (int q = 0; q < 4; ++q)
                        z[q] = fetch (tp + G * (j + q4 * q));
                    radix4 (z[0], z[1], z[2], z[3]);
                    store (dst + tp + G * (4 * j), z[0]);
                    for (int q = 1; q < 4; ++q)
                    {
                        const Cv y = j == 0 ? z[q] : mul (z[q], load (tw + 3 * j + q - 1));
                        store (dst + tp + G * (q + 4 * j), y);
                    }
                }
            tw += 3 * q4;
            src = dst;
            dst = dst == half0 ? half1 : half0;
            L /= 4;
            G *= 4;
        }
        // The last two stages of each sub-transform in registers; a
        // column-twiddled pass multiplies its outputs by the inter-pass
        // twiddles as it stores them.
        const Block64* ct = ColumnTwiddled ? plan->firstPassTwiddles.data + size_t (g) * d : nullptr;
        auto storeResult = [&] (int k1, Cv y) HV_LARGE_INLINE_LAMBDA
        {
            store (dst + k1, ColumnTwiddled ? mul (y, load (ct + k1)) : y);
        };
        for (int tp = 0; tp < G; ++tp)
        {
            const auto at = [&] (int idx) HV_LARGE_INLINE_LAMBDA
            {
                return fetch (tp + G * idx);
            };
            Cv y[16];
            if (L == 16)
                stagedDft<16> (tw, at, y);
            else
                stagedDft<8> (tw, at, y);
            for (int k = 0; k < L; ++k)
                storeResult (tp + G * k, y[k]);
        }
        Block64* result = dst;
        for (int e = 0; e < d / 8; ++e)
        {
            Cv y[8];
            for (int u = 0; u < 8; ++u)
                y[u] = load (result + 8 * e + u);
            storeTransposed<Loader::laneColumn> (y, plan->intermediate.data, g, J, e);
        }
    }
}

// Butterfly K of the last radix-4 stage of s = 64 (16-point DFTs h = 0..3,
// then radix 4 across them). Its inputs, output K of each 16-point DFT, are
// the second radix-4 step of that DFT taken for this one output from the
// first step's values in `first` (block 16h + 4j + m: first step j, value m).
template <int K, typename Storer>
HV_LARGE_INLINE void lastStage64Butterfly (const Block64* first, const Block64* tw, int32_t base, int d,
                                           const Storer& storeOut)
{
    constexpr int q1 = K % 4, b = K / 4;
    Cv z[4];
    for (int h = 0; h < 4; ++h)
    {
        const Block64* a = first + 16 * h + q1;
        z[h] = radix4Output<b> (load (a), load (a + 4), load (a + 8), load (a + 12));
    }
    if constexpr (K != 0)
        for (int q = 1; q < 4; ++q)
            z[q] = mul (z[q], load (tw + 3 * K + q - 1));
    radix4 (z[0], z[1], z[2], z[3]);
    for (int q = 0; q < 4; ++q)
        storeOut (base + d * (K + 16 * q), z[q]);
}

template <typename Storer, int... K>
HV_LARGE_INLINE void lastStage64 (const Block64* first, const Block64* tw, int32_t base, int d,
                                  const Storer& storeOut, std::integer_sequence<int, K...>)
{
    (lastStage64Butterfly<K> (first, tw, base, d, storeOut), ...);
}

// The second pass of s = 64, the same operations as the general one: only
// the first step of each 16-point DFT goes through passWork, and its second
// step is taken output by output as the last stage reads it. Held whole, a
// 16-point DFT spills, and its outputs would make another round through memory.
template <bool RowTwiddled, int D, typename Storer>
void secondPass64 (LargeTwoFactorPlan* plan, const Storer& storeOut)
{
    // Local copies: the vector stores may alias the plan and the storer.
    const int d = D != 0 ? D : plan->firstFactor;
    const int J = d / 8 + plan->rowPadding;
    const int32_t* const order = plan->secondFactorOrder.data;
    const Block64* const intermediate = plan->intermediate.data;
    const Block64* const stageTw = plan->secondFactorTwiddles.data;
    const Block64* const rowTwiddles = plan->secondPassTwiddles.data;
    Block64* const first = plan->passWork.data;
    const Storer out = storeOut;
    for (int e = 0; e < d / 8; ++e)
    {
        const Block64* rowTw = RowTwiddled ? rowTwiddles + size_t (e) * 64 : nullptr;
        for (int h = 0; h < 4; ++h)
            for (int j = 0; j < 4; ++j)
            {
                Cv z[4];
                for (int m = 0; m < 4; ++m)
                {
                    const int t = 16 * h + j + 4 * m;
                    z[m] = load (intermediate + size_t (order[t]) * J + e);
                    if (RowTwiddled)
                        z[m] = mul (z[m], load (rowTw + t));
                }
                Cv a[4];
                dft16FirstStep (j, z[0], z[1], z[2], z[3], a);
                for (int m = 0; m < 4; ++m)
                    store (first + 16 * h + 4 * j + m, a[m]);
            }
        lastStage64 (first, stageTw, 8 * e, d, out, std::make_integer_sequence<int, 16> {});
    }
}

// Core of every second pass: the s-point FFTs across intermediate. A non-zero
// S fixes s at compile time (the fixed members).
template <bool RowTwiddled, int S, typename Storer>
void secondPassCoreSized (LargeTwoFactorPlan* plan, const Storer& storeOut)
{
    if constexpr (S == 64)
    {
        if (plan->firstFactor == 64)
            secondPass64<RowTwiddled, 64> (plan, storeOut);
        else if (plan->firstFactor >= 8)
            secondPass64<RowTwiddled, 0> (plan, storeOut);
        return;
    }
    const int d = plan->firstFactor, s = S != 0 ? S : plan->secondFactor;
    if (d < 8 || s < 8)
        return;
    const int J = d / 8 + plan->rowPadding;
    const int r = secondFactorRadix (s, 16);
    const int32_t* order = plan->secondFactorOrder.data;
    Block64* work = plan->passWork.data;
    for (int e = 0; e < d / 8; ++e)
    {
        const Block64* rowTw = RowTwiddled ? plan->secondPassTwiddles.data + size_t (e) * s : nullptr;
        for (int h = 0; h < s / r; ++h)
        {
            Cv z[16];
            for (int tp = 0; tp < r; ++tp)
            {
                const int j = r * h + tp;
                z[tp] = load (plan->intermediate.data + size_t (order[j]) * J + e);
                if (RowTwiddled)
                    z[tp] = mul (z[tp], load (rowTw + j));
            }
            if (r == 4)
                radix4 (z[0], z[1], z[2], z[3]);
            else if (r == 8)
                dft8 (z);
            else
                dft16 (z);
            if (r == s)
            {
                for (int q = 0; q < r; ++q)
                    storeOut (8 * e + d * q, z[q]);
            }
            else
            {
                for (int q = 0; q < r; ++q)
                    store (work + r * h + q, z[q]);
            }
        }
        const Block64* tw = plan->secondFactorTwiddles.data;
        for (int L = 4 * r; L <= s; L *= 4)
        {
            const int q4 = L / 4;
            const bool last = L == s;
            for (int b = 0; b < s; b += L)
                for (int k = 0; k < q4; ++k)
                {
                    Cv z0 = load (work + b + k);
                    Cv z1 = load (work + b + k + q4);
                    Cv z2 = load (work + b + k + 2 * q4);
                    Cv z3 = load (work + b + k + 3 * q4);
                    if (k != 0)
                    {
                        z1 = mul (z1, load (tw + 3 * k));
                        z2 = mul (z2, load (tw + 3 * k + 1));
                        z3 = mul (z3, load (tw + 3 * k + 2));
                    }
                    radix4 (z0, z1, z2, z3);
                    if (last)
                    {
                        storeOut (8 * e + d * k, z0);
                        storeOut (8 * e + d * (k + q4), z1);
                        storeOut (8 * e + d * (k + 2 * q4), z2);
                        storeOut (8 * e + d * (k + 3 * q4), z3);
                    }
                    else
                    {
                        store (work + b + k, z0);
                        store (work + b + k + q4, z1);
                        store (work + b + k + 2 * q4, z2);
                        store (work + b + k + 3 * q4, z3);
                    }
                }
            tw += 3 * q4;
        }
    }
}

// The passes with their factor fixed at compile time where the plans have it:
// the same operations, with the loops and strides folded.
template <bool ColumnTwiddled, int D, typename Loader>
void firstPassCore (LargeTwoFactorPlan* plan, const Loader& loadRow)
{
    if constexpr (D != 0)
        firstPassCoreSized<ColumnTwiddled, D> (plan, loadRow);
    else
        switch (plan->firstFactor)
        {
            case 8:
                return firstPassCoreSized<ColumnTwiddled, 8> (plan, loadRow);
            case 16:
                return firstPassCoreSized<ColumnTwiddled, 16> (plan, loadRow);
            case 64:
                return firstPassCoreSized<ColumnTwiddled, 64> (plan, loadRow);
            case 128:
                return firstPassCoreSized<ColumnTwiddled, 128> (plan, loadRow);
            default:
                return firstPassCoreSized<ColumnTwiddled, 0> (plan, loadRow);
        }
}

template <bool RowTwiddled, int S, typename Storer>
void secondPassCore (LargeTwoFactorPlan* plan, const Storer& storeOut)
{
    if constexpr (S != 0)
        secondPassCoreSized<RowTwiddled, S> (plan, storeOut);
    else
        switch (plan->secondFactor)
        {
            case 8:
                return secondPassCoreSized<RowTwiddled, 8> (plan, storeOut);
            case 64:
                return secondPassCoreSized<RowTwiddled, 64> (plan, storeOut);
            case 128:
                return secondPassCoreSized<RowTwiddled, 128> (plan, storeOut);
            case 256:
                return secondPassCoreSized<RowTwiddled, 256> (plan, storeOut);
            case 512:
                return secondPassCoreSized<RowTwiddled, 512> (plan, storeOut);
            default:
                return secondPassCoreSized<RowTwiddled, 0> (plan, storeOut);
        }
}

} // namespace large
} // namespace HV_ISA_NS
} // namespace hvfft
