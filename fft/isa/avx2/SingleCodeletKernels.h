#pragma once

// Building blocks of the single-codelet transforms of the AVX2 large plan: an
// 8-point first stage over m/8 decimated columns, scattered by the digit-
// reversed block order, then radix-2 and radix-4 decimation-in-time stages in
// place. The general executor, the fixed-size codelets and the whole real
// codelets all run these templates, so they give the same values.

#include "fft/isa/avx2/RealSpectrumKernels.h"

#include <type_traits>
#include <utility>

namespace hvfft
{
namespace HV_ISA_NS
{
namespace large
{
// The radix stages after the 8-point first stage (spans from `base`): radix-4
// stages, and one radix-2 stage when log2(m/base) is odd, first below 16384
// points and last from there. A stage is large (scalar pairs times three lane
// blocks instead of a block per twiddle) when it is a radix-4 stage and,
// last, spans 2048 or more, or, not last, four times its span exceeds
// min(m, 2048).
struct StageList
{
    int count = 0;
    int radix[16] {};
    int span[16] {};
    bool large[16] {};
};

constexpr int trailingZeroBits (uint32_t x)
{
    int t = 0;
    while (x != 0 && (x & 1u) == 0)
    {
        x >>= 1;
        ++t;
    }
    return t;
}

constexpr StageList singleCodeletStages (int m, int base = 8)
{
    StageList list;
    const int t = trailingZeroBits (uint32_t (m / base));
    const int K = (t + 1) / 2;
    const int radix2At = (t & 1) == 0 ? -1 : (m >= 16384 ? K - 1 : 0);
    const int chunk = m < 2048 ? m : 2048;
    int L = base;
    for (int i = 0; i < K && i < 16; ++i)
    {
        const int r = i == radix2At ? 2 : 4;
        const bool last = i == K - 1;
        const bool small = r == 2 || (last ? L < 2048 : 4 * L <= chunk);
        list.radix[i] = r;
        list.span[i] = L;
        list.large[i] = ! small;
        L *= r;
    }
    list.count = K < 16 ? K : 16;
    return list;
}

// Blocks of stageBlockTwiddles and floats of stageCosines used by stages 0..n-1.
constexpr uint64_t stageBlockOffset (int m, int base, int n)
{
    const StageList list = singleCodeletStages (m, base);
    uint64_t total = 0;
    for (int j = 0; j < n && j < list.count; ++j)
        if (! list.large[j])
            total += uint64_t (list.radix[j] - 1) * uint64_t (list.span[j] / base);
    return total;
}

constexpr uint64_t stageScalarOffset (int m, int base, int n)
{
    const StageList list = singleCodeletStages (m, base);
    uint64_t total = 0;
    for (int j = 0; j < n && j < list.count; ++j)
        if (list.large[j])
            total += 3 * uint64_t (list.span[j] / base);
    return total;
}

constexpr int largeStagesBefore (int m, int n)
{
    const StageList list = singleCodeletStages (m);
    int count = 0;
    for (int j = 0; j < n && j < list.count; ++j)
        count += list.large[j] ? 1 : 0;
    return count;
}

// Leading stages whose output length fits one chunk of min(m, 2048) points.
constexpr int chunkedStages (int m)
{
    const StageList list = singleCodeletStages (m);
    const int chunk = m < 2048 ? m : 2048;
    int E = 0;
    while (E < list.count && list.radix[E] * list.span[E] <= chunk)
        ++E;
    return E;
}

// 8-point DFT across the rows, of which only the first Rows carry data (the
// others are zero and left out of the butterflies).
template <int Rows>
HV_LARGE_INLINE void dft8Rows (Cv* z)
{
    if constexpr (Rows == 8)
        dft8 (z);
    else
    {
        // E = DFT4 of rows 0, 2 (4, 6 zero), O = DFT4 of rows 1, 3 (5, 7 zero);
        // with 2 rows E and O are z0 and z1 in every output.
        Cv e[4], o[4];
        if constexpr (Rows == 4)
        {
            e[0] = add (z[0], z[2]);
            e[1] = addMinusI (z[0], z[2]);
            e[2] = sub (z[0], z[2]);
            e[3] = addPlusI (z[0], z[2]);
            o[0] = add (z[1], z[3]);
            o[1] = addMinusI (z[1], z[3]);
            o[2] = sub (z[1], z[3]);
            o[3] = addPlusI (z[1], z[3]);
        }
        else
        {
            static_assert (Rows == 2, "8, 4 or 2 rows");
            for (int q = 0; q < 4; ++q)
            {
                e[q] = z[0];
                o[q] = z[1];
            }
        }
        const F8::V h = F8::set1 (kSqrtHalf), nh = F8::set1 (-kSqrtHalf);
        const Cv w1 { F8::mul (F8::add (o[1].r, o[1].i), h), F8::mul (F8::sub (o[1].i, o[1].r), h) };
        const Cv w3 { F8::mul (F8::sub (o[3].i, o[3].r), h), F8::mul (F8::add (o[3].r, o[3].i), nh) };
        z[0] = add (e[0], o[0]);
        z[4] = sub (e[0], o[0]);
        z[1] = add (e[1], w1);
        z[5] = sub (e[1], w1);
        z[2] = addMinusI (e[2], o[2]);
        z[6] = addPlusI (e[2], o[2]);
        z[3] = add (e[3], w3);
        z[7] = sub (e[3], w3);
    }
}

// The 8 x 8 tile of rows r transposed into 8 rows of 8 floats at out +
// target[t], each stored whole: a half-row store costs a full store, so the
// exchange of 128-bit halves (an insert and a permute per pair of rows) is
// cheaper than twice the stores.
HV_LARGE_INLINE void storeTransposedRows (const F8::V* r, const int32_t* target, float* out)
{
    F8::V u[8];
    F8::transposeWithinHalves (r, u);
    for (int i = 0; i < 4; ++i)
    {
        F8::storeu (out + target[i], _mm256_insertf128_ps (u[i], _mm256_castps256_ps128 (u[4 + i]), 1));
        F8::storeu (out + target[4 + i], _mm256_permute2f128_ps (u[i], u[4 + i], 0x31));
    }
}

// First stage for the columns c..c+7: rows at c + M r, the 8-point DFT, a
// transpose, and column c + t's outputs to floats 8 order[c + t] .. + 7.
template <int Rows, typename Loader>
HV_LARGE_INLINE void firstStageGroup (const Loader& loadRow, int c, int M, const int32_t* order, float* re, float* im)
{
    Cv z[8];
    if (! loadRow.groupHasData (c))
    {
        for (int t = 0; t < 8; ++t)
        {
            F8::storeu (re + 8 * order[c + t], F8::zero());
            F8::storeu (im + 8 * order[c + t], F8::zero());
        }
        return;
    }
    for (int r = 0; r < Rows; ++r)
        z[r] = loadRow (c + M * r);
    dft8Rows<Rows> (z);
    int32_t target[8];
    for (int t = 0; t < 8; ++t)
        target[t] = 8 * order[c + Loader::laneColumn[t]];
    F8::V parts[8];
    for (int u = 0; u < 8; ++u)
        parts[u] = z[u].r;
    storeTransposedRows (parts, target, re);
    for (int u = 0; u < 8; ++u)
        parts[u] = z[u].i;
    storeTransposedRows (parts, target, im);
}

// The whole first stage of m points. Below 16384 points the column groups go
// in increasing order; from there each step takes the groups at c, c + M/4,
// c + M/2 and c + 3M/4, whose blocks the order puts side by side.
template <int Rows = 8, int MC = 0, typename Loader>
inline void firstStage (int m, const Loader& loadRow, const int32_t* order, float* re, float* im)
{
    const int M = MC != 0 ? MC / 8 : m / 8;
    if ((MC != 0 ? MC : m) < 16384)
    {
        for (int c = 0; c < M; c += 8)
            firstStageGroup<Rows> (loadRow, c, M, order, re, im);
        return;
    }
    for (int c = 0; c < M / 4; c += 8)
        for (int quarter = 0; quarter < 4; ++quarter)
            firstStageGroup<Rows> (loadRow, c + quarter * (M / 4), M, order, re, im);
}

// The twiddles of one stage: its first block (small stages) or its three lane
// blocks and scalar pairs (large stages).
struct StageTwiddles
{
    const Block64* blocks;
    const float* cosines;
    const float* sines;
};

// Butterfly of elements k..k+7 of a group (k a multiple of 8, span L) into y.
template <int Radix, bool Large>
HV_LARGE_INLINE void ditButterfly (const float* re, const float* im, int L, const StageTwiddles& tw, int k, Cv* y)
{
    const int g = k / 8;
    if constexpr (Radix == 2)
    {
        const Cv a { F8::loadu (re + k), F8::loadu (im + k) };
        const Cv b = mul (Cv { F8::loadu (re + k + L), F8::loadu (im + k + L) }, load (tw.blocks + g));
        y[0] = add (a, b);
        y[1] = sub (a, b);
    }
    else
    {
        Cv x[4];
        for (int q = 0; q < 4; ++q)
            x[q] = { F8::loadu (re + k + q * L), F8::loadu (im + k + q * L) };
        for (int q = 1; q < 4; ++q)
        {
            Cv w;
            if constexpr (Large)
                w = mul (Cv { F8::set1 (tw.cosines[3 * g + q - 1]), F8::set1 (tw.sines[3 * g + q - 1]) },
                         load (tw.blocks + q - 1));
            else
                w = load (tw.blocks + 3 * g + q - 1);
            x[q] = mul (x[q], w);
        }
        radix4 (x[0], x[1], x[2], x[3]);
        for (int q = 0; q < 4; ++q)
            y[q] = x[q];
    }
}

// One stage in place over [start, start + count). A non-zero SpanC fixes the span.
template <int Radix, bool Large, int SpanC = 0>
inline void ditStage (float* re, float* im, int span, int start, int count, const StageTwiddles& tw)
{
    const int L = SpanC != 0 ? SpanC : span;
    for (int g0 = start; g0 < start + count; g0 += Radix * L)
        for (int k = 0; k < L; k += 8)
        {
            Cv y[4];
            ditButterfly<Radix, Large> (re + g0, im + g0, L, tw, k, y);
            for (int q = 0; q < Radix; ++q)
            {
                F8::storeu (re + g0 + k + q * L, y[q].r);
                F8::storeu (im + g0 + k + q * L, y[q].i);
            }
        }
}

// A small radix-2 or radix-4 stage of span L and the small radix-4 stage
// after it (span RA L) in one pass over the data: each group of 4 RA L
// elements is loaded once, goes through the butterflies of the first stage
// and then those of the second, and is stored once. The butterflies are those
// of the two stages run one after the other.
// Results go back in place, or to storeOut (element index, 8 values) when given.
struct InPlace
{
};

template <int RA, int SpanC = 0, typename Storer = InPlace>
inline void ditStagePair (float* re, float* im, int span, int start, int count, const StageTwiddles& first,
                          const StageTwiddles& second, const Storer& storeOut = {})
{
    constexpr int count1 = 4 * RA;
    const int L = SpanC != 0 ? SpanC : span;
    for (int g0 = start; g0 < start + count; g0 += count1 * L)
        for (int k = 0; k < L; k += 8)
        {
            float* r = re + g0 + k;
            float* i = im + g0 + k;
            Cv x[count1];
            for (int j = 0; j < count1; ++j)
                x[j] = { F8::loadu (r + j * L), F8::loadu (i + j * L) };
            const int g = k / 8;
            for (int a = 0; a < 4; ++a)
            {
                Cv* y = x + RA * a;
                if constexpr (RA == 2)
                {
                    const Cv t = mul (y[1], load (first.blocks + g));
                    y[1] = sub (y[0], t);
                    y[0] = add (y[0], t);
                }
                else
                {
                    for (int q = 1; q < 4; ++q)
                        y[q] = mul (y[q], load (first.blocks + 3 * g + q - 1));
                    radix4 (y[0], y[1], y[2], y[3]);
                }
            }
            for (int b = 0; b < RA; ++b)
            {
                const int g2 = (k + b * L) / 8;
                for (int q = 1; q < 4; ++q)
                    x[b + RA * q] = mul (x[b + RA * q], load (second.blocks + 3 * g2 + q - 1));
                radix4 (x[b], x[b + RA], x[b + 2 * RA], x[b + 3 * RA]);
            }
            for (int j = 0; j < count1; ++j)
            {
                if constexpr (std::is_same_v<Storer, InPlace>)
                {
                    F8::storeu (r + j * L, x[j].r);
                    F8::storeu (i + j * L, x[j].i);
                }
                else
                    storeOut (g0 + k + j * L, x[j]);
            }
        }
}

// Whether stages i and i + 1 of a list run as a pair.
constexpr bool pairedStages (const StageList& list, int i)
{
    return i + 1 < list.count && list.radix[i + 1] == 4 && ! list.large[i] && ! list.large[i + 1];
}

// The twiddles of stage I of the m-point plan.
template <int M, int I>
inline StageTwiddles fixedStageTwiddles (const LargeTwoFactorPlan* plan)
{
    constexpr StageList list = singleCodeletStages (M);
    if constexpr (list.large[I])
        return { plan->stageLaneTwiddles.data + 3 * largeStagesBefore (M, I), plan->stageCosines.data + stageScalarOffset (M, 8, I),
                 plan->stageSines.data + stageScalarOffset (M, 8, I) };
    else
        return { plan->stageBlockTwiddles.data + stageBlockOffset (M, 8, I), nullptr, nullptr };
}

// Stage I of the m-point plan over [start, start + count), every constant fixed.
template <int M, int I>
inline void fixedStage (const LargeTwoFactorPlan* plan, float* re, float* im, int start, int count)
{
    constexpr StageList list = singleCodeletStages (M);
    ditStage<list.radix[I], list.large[I], list.span[I]> (re, im, list.span[I], start, count, fixedStageTwiddles<M, I> (plan));
}

// Stages First..Last-1 on one chunk.
// (Two small radix-4 stages in a row run as a pair.)
template <int M, int First, int Last>
inline void fixedStages (const LargeTwoFactorPlan* plan, float* re, float* im, int start, int count)
{
    if constexpr (First < Last)
    {
        constexpr StageList list = singleCodeletStages (M);
        if constexpr (First + 1 < Last && pairedStages (list, First))
        {
            ditStagePair<list.radix[First], list.span[First]> (re, im, list.span[First], start, count,
                                                               fixedStageTwiddles<M, First> (plan),
                                                               fixedStageTwiddles<M, First + 1> (plan));
            fixedStages<M, First + 2, Last> (plan, re, im, start, count);
        }
        else
        {
            fixedStage<M, First> (plan, re, im, start, count);
            fixedStages<M, First + 1, Last> (plan, re, im, start, count);
        }
    }
}

// The named chunk-stage kernel of the m-point codelets.
constexpr void (*chunkStagesOf (int m)) (const ChunkStageArgs&)
{
    return m == 512    ? fft512ChunkStages
           : m == 1024 ? fft1024ChunkStages
           : m == 2048 ? fft2048ChunkStages
           : m == 4096 ? fft4096ChunkStages
                       : fft8192ChunkStages;
}

// Stages First..Last-1 on the chunk at *start, stage Named (one of them) by
// its own kernel, which runs it over the whole chunk.
template <int M, int First, int Last, int Named>
inline void stagesThroughNamed (void (*kernel) (const StageKernelArgs&), const LargeTwoFactorPlan* plan, float* const* re,
                                float* const* im, const int32_t* start)
{
    static_assert (First <= Named && Named < Last);
    constexpr int count = M < 2048 ? M : 2048;
    fixedStages<M, First, Named> (plan, *re, *im, *start, count);
    kernel (StageKernelArgs { plan, start, re, im });
    fixedStages<M, Named + 1, Last> (plan, *re, *im, *start, count);
}

// The stage description of the plan's tables over two arrays.
struct StageDescription
{
    int32_t radix[16];
    int32_t span[16];
    const Block64* blocks[16];
    const float* cosines[16];
    const float* sines[16];
    float* re;
    float* im;
    int count;
    int chunked;
    StageList list;

    StageDescription (const LargeTwoFactorPlan* plan, int m, float* reArray, float* imArray)
        : re (reArray), im (imArray)
    {
        list = singleCodeletStages (m);
        count = list.count;
        chunked = chunkedStages (m);
        const Block64* block = plan->stageBlockTwiddles.data;
        const Block64* lane = plan->stageLaneTwiddles.data;
        const float* c = plan->stageCosines.data;
        const float* s = plan->stageSines.data;
        for (int i = 0; i < count; ++i)
        {
            radix[i] = list.radix[i];
            span[i] = list.span[i];
            if (list.large[i])
            {
                blocks[i] = lane;
                cosines[i] = c;
                sines[i] = s;
                lane += 3;
                c += 3 * (span[i] / 8);
                s += 3 * (span[i] / 8);
            }
            else
            {
                blocks[i] = block;
                cosines[i] = nullptr;
                sines[i] = nullptr;
                block += (radix[i] - 1) * (span[i] / 8);
            }
        }
    }

    SingleCodeletStagePlan plan() const { return { radix, blocks, span, &re, &im, cosines, sines }; }

    // Stages from..to-1 on [start, start + count), neighbours in pairs where they pair.
    void runStages (int from, int to, int start, int count) const
    {
        const SingleCodeletStagePlan p = plan();
        for (int i = from; i < to; ++i)
        {
            if (i + 1 >= to || ! pairedStages (list, i))
            {
                runDitStage (p, i, start, count);
                continue;
            }
            const StageTwiddles first { blocks[i], nullptr, nullptr }, second { blocks[i + 1], nullptr, nullptr };
            if (radix[i] == 2)
                ditStagePair<2> (re, im, span[i], start, count, first, second);
            else
                ditStagePair<4> (re, im, span[i], start, count, first, second);
            ++i;
        }
    }

    // The chunked stages before `last` (chunk by chunk), and where the rest begins.
    int chunkedBefore (int last) const { return chunked < last ? chunked : last; }

    // Stages 0..last-1: the chunked ones chunk by chunk, the rest over the whole array.
    void run (int m, int last) const
    {
        const int chunk = m < 2048 ? m : 2048;
        const int E = chunkedBefore (last);
        for (int start = 0; start < m; start += chunk)
            runStages (0, E, start, chunk);
        runStages (E, last, 0, m);
    }
};

} // namespace large
} // namespace HV_ISA_NS
} // namespace hvfft
