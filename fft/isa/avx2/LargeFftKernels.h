#pragma once

// Vector helpers of the AVX2 large-size plans (AVX2 build only).

#include "fft/isa/FftBuild.h"
#include "fft/isa/avx2/LargeFftPlans.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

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
// Grows to count elements, zero-filling from the old size on; out of memory ends the process.
template <typename T>
void growZeroed (AlignedVector<T>& v, uint64_t count)
{
    if (v.capacity < count)
    {
        constexpr uint64_t unit = sizeof (T) >= 64 ? 1 : 64 / sizeof (T);
        // Largest counts by width: 2^62 - 17 (4 bytes), 2^61 - 9 (8), 2^58 - 2 (64).
        constexpr uint64_t limit = sizeof (T) == 4   ? (uint64_t (1) << 62) - 17
                                   : sizeof (T) == 8 ? (uint64_t (1) << 61) - 9
                                                     : (uint64_t (1) << 58) - 2;
        if (count > limit)
            std::abort();
        const uint64_t rounded = (count + unit - 1) / unit * unit;
        void* block = allocateBlock (rounded * sizeof (T));
        if (block == nullptr)
            std::abort();
        if (v.size > 0)
            std::memcpy (block, static_cast<const void*> (v.data), v.size * sizeof (T));
        freeBlock (v.data, v.capacity * sizeof (T));
        v.data = static_cast<T*> (block);
        v.capacity = rounded;
    }
    if (count > v.size)
        std::memset (static_cast<void*> (v.data + v.size), 0, (count - v.size) * sizeof (T));
    v.size = count;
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

inline Cv load (const Block64* b)
{
    return { F8::load (b->v), F8::load (b->v + 8) };
}
inline void store (Block64* b, Cv x)
{
    F8::store (b->v, x.r);
    F8::store (b->v + 8, x.i);
}
inline Cv add (Cv a, Cv b)
{
    return { F8::add (a.r, b.r), F8::add (a.i, b.i) };
}
inline Cv sub (Cv a, Cv b)
{
    return { F8::sub (a.r, b.r), F8::sub (a.i, b.i) };
}
// x times w: Re = Re w Re x - (Im w Im x), Im = Im w Re x + (Re w Im x).
inline Cv mul (Cv x, Cv w)
{
    Cv y;
    simd::cmul (x.r, x.i, w.r, w.i, y.r, y.i);
    return y;
}
inline Cv mulConst (Cv x, float wr, float wi)
{
    return mul (x, Cv { F8::set1 (wr), F8::set1 (wi) });
}
// -i x and +i x; the negation is a subtraction from +0.
inline Cv mulMinusI (Cv x)
{
    return { x.i, F8::sub (F8::zero(), x.r) };
}
inline Cv mulPlusI (Cv x)
{
    return { F8::sub (F8::zero(), x.i), x.r };
}

// y_q = sum_u z_u (-i)^(uq).
inline void radix4 (Cv& z0, Cv& z1, Cv& z2, Cv& z3)
{
    const Cv a = add (z0, z2), b = sub (z0, z2), c = add (z1, z3), e = sub (z1, z3);
    z0 = add (a, c);
    z1 = add (b, mulMinusI (e));
    z2 = sub (a, c);
    z3 = add (b, mulPlusI (e));
}

constexpr float kSqrtHalf = 0.70710677f;
constexpr float kCos8 = 0.9238795f;
constexpr float kSin8 = 0.38268343f;

// 8-point forward DFT in place.
inline void dft8 (Cv* z)
{
    Cv e0 = z[0], e1 = z[2], e2 = z[4], e3 = z[6];
    Cv o0 = z[1], o1 = z[3], o2 = z[5], o3 = z[7];
    radix4 (e0, e1, e2, e3);
    radix4 (o0, o1, o2, o3);
    const F8::V h = F8::set1 (kSqrtHalf);
    const Cv w1 { F8::mul (F8::add (o1.r, o1.i), h), F8::mul (F8::sub (o1.i, o1.r), h) };
    const Cv w2 = mulMinusI (o2);
    const Cv w3 { F8::mul (F8::sub (o3.i, o3.r), h), F8::sub (F8::zero(), F8::mul (F8::add (o3.r, o3.i), h)) };
    z[0] = add (e0, o0);
    z[4] = sub (e0, o0);
    z[1] = add (e1, w1);
    z[5] = sub (e1, w1);
    z[2] = add (e2, w2);
    z[6] = sub (e2, w2);
    z[3] = add (e3, w3);
    z[7] = sub (e3, w3);
}

// 16-point forward DFT in place (4 x 4).
inline void dft16 (Cv* z)
{
    // (cos, -sin) of 2 pi k / 16 for k = 0..9.
    static const float wc[10] = { 1.0f, kCos8, kSqrtHalf, kSin8, 0.0f, -kSin8, -kSqrtHalf, -kCos8, -1.0f, -kCos8 };
    static const float ws[10] = { -0.0f, -kSin8, -kSqrtHalf, -kCos8, -1.0f, -kCos8, -kSqrtHalf, -kSin8, -0.0f, kSin8 };
    Cv a[4][4];
    for (int j = 0; j < 4; ++j)
    {
        Cv z0 = z[j], z1 = z[j + 4], z2 = z[j + 8], z3 = z[j + 12];
        radix4 (z0, z1, z2, z3);
        a[j][0] = z0;
        a[j][1] = j == 0 ? z1 : mulConst (z1, wc[j], ws[j]);
        a[j][2] = j == 0 ? z2 : mulConst (z2, wc[2 * j], ws[2 * j]);
        a[j][3] = j == 0 ? z3 : mulConst (z3, wc[3 * j], ws[3 * j]);
    }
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

// Column loaders of the first passes: load(row r, first column c) gives 8 columns.
struct SplitLoader
{
    const float* re;
    const float* im;
    Cv operator() (int32_t position) const
    {
        return { F8::loadu (re + position), F8::loadu (im + position) };
    }
};

// Output storers of the second passes: 8 consecutive outputs from position k.
struct SplitStorer
{
    float* re;
    float* im;
    void operator() (int32_t position, Cv x) const
    {
        F8::storeu (re + position, x.r);
        F8::storeu (im + position, x.i);
    }
};

// Core of every first pass: the d-point FFTs of 8 columns at a time into
// intermediate. A non-zero D fixes d at compile time (the fixed members).
template <bool ColumnTwiddled, int D, typename Loader>
void firstPassCore (LargeTwoFactorPlan* plan, const Loader& loadRow)
{
    const int d = D != 0 ? D : plan->firstFactor, s = plan->secondFactor;
    const int J = d / 8 + plan->rowPadding;
    Block64* half0 = plan->passWork.data;
    Block64* half1 = plan->passWork.data + plan->passWork.size / 2;
    const Block64* stageTw = plan->firstFactorTwiddles.data;
    for (int g = 0; g < s / 8; ++g)
    {
        const Block64* tw = stageTw;
        Block64* src = nullptr;
        Block64* dst = half0;
        int L = d;
        int G = 1;
        // Radix-4 stages with twiddles, first one straight from the input rows.
        while (L >= 8)
        {
            const int q4 = L / 4;
            for (int tp = 0; tp < G; ++tp)
                for (int j = 0; j < q4; ++j)
                {
                    Cv z[4];
                    for (int q = 0; q < 4; ++q)
                    {
                        const int idx = tp + G * (j + q4 * q);
                        z[q] = src == nullptr ? loadRow (8 * g + s * idx) : load (src + idx);
                    }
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
        if (L == 4)
        {
            for (int tp = 0; tp < G; ++tp)
            {
                Cv z0 = load (src + tp), z1 = load (src + tp + G), z2 = load (src + tp + 2 * G),
                   z3 = load (src + tp + 3 * G);
                radix4 (z0, z1, z2, z3);
                store (dst + tp, z0);
                store (dst + tp + G, z1);
                store (dst + tp + 2 * G, z2);
                store (dst + tp + 3 * G, z3);
            }
        }
        else
        {
            for (int tp = 0; tp < G; ++tp)
            {
                const Cv a = load (src + tp), b = load (src + tp + G);
                store (dst + tp, add (a, b));
                store (dst + tp + G, sub (a, b));
            }
        }
        Block64* result = dst;
        if (ColumnTwiddled)
        {
            const Block64* ct = plan->firstPassTwiddles.data + size_t (g) * d;
            for (int k1 = 0; k1 < d; ++k1)
                store (result + k1, mul (load (result + k1), load (ct + k1)));
        }
        // Transpose tiles: block e of column 8g + t gets lane u = Y[8e + u][8g + t].
        for (int e = 0; e < d / 8; ++e)
        {
            F8::V rr[8], ii[8];
            for (int u = 0; u < 8; ++u)
            {
                rr[u] = F8::load (result[8 * e + u].v);
                ii[u] = F8::load (result[8 * e + u].v + 8);
            }
            F8::transpose (rr);
            F8::transpose (ii);
            for (int t = 0; t < 8; ++t)
            {
                Block64* out = plan->intermediate.data + size_t (8 * g + t) * J + e;
                F8::store (out->v, rr[t]);
                F8::store (out->v + 8, ii[t]);
            }
        }
    }
}

// Core of every second pass: the s-point FFTs across intermediate. A non-zero
// S fixes s at compile time (the fixed members).
template <bool RowTwiddled, int S, typename Storer>
void secondPassCore (LargeTwoFactorPlan* plan, const Storer& storeOut)
{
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

} // namespace large
} // namespace HV_ISA_NS
} // namespace hvfft
