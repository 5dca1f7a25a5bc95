// Plan A's two-factor complex plan: its builder, tables, move and release.

#include "fft/isa/FftBuild.h"
#include "fft/isa/avx512/BlockPlanMoves.h"
#include "fft/isa/avx512/BlockPlanRecords.h"
#include "fft/isa/avx512/WideBlockKernels.h"

#include <algorithm>
#include <bit>

namespace hvfft
{
namespace avx512
{
namespace
{
// Position i of the second stage's first pass reads column
// i0*(m/h) + i1*(m/4h) + i2*(m/16h) + ... for i = i0 + h*(i1 + 4*(i2 + ...)).
uint32_t digitReversal (uint32_t i, int32_t m, int32_t h)
{
    // A single column has only position 0. For larger sizes both m and h must be powers of two,
    // since the code divides by shifting.
    if (m <= 1)
        return 0;
    const int shift = std::countr_zero (uint32_t (h));
    const uint32_t C = uint32_t (m) >> shift;
    // The lowest digit of i, in base h, carries the largest weight, m/h. With m 64, h 4 and i 7,
    // the digits are 3 and 1, so the index is 3*16 + 1*4 = 52.
    uint32_t index = C * (i % uint32_t (h));
    if (C < 2)
        return index;
    uint32_t D = C, E = i >> shift;
    for (;;)
    {
        const uint32_t next = D >> 2;
        index += next * (E % 4);
        E >>= 2;
        // At a weight of 4 the step just added was 1, the last base-4 digit, so going on would
        // only add zeros.
        if (D <= 7)
            break;
        D = next;
    }
    return index;
}

// The column DFT's twiddled stages: spans d, d/4, ... while the span just
// filled is 32 or more.
template <class Fn>
void forEachFirstFactorSpan (int32_t d, Fn&& fn)
{
    for (int32_t span = d;; span /= 4)
    {
        fn (span);
        // The test comes after the call, so at least one span is visited: d 16 gives 16 alone, d
        // 128 gives 128, 32 and 8.
        if (span < 32)
            break;
    }
}
} // namespace

int32_t wideSecondStageFirstRadix (int32_t m, int32_t radixParameter)
{
    // An odd power of two takes one radix-8 pass, which leaves a power of four for the passes
    // after it: 128 = 8 * 16. Even powers start with 4 or 16.
    if ((std::countr_zero (uint32_t (m)) & 1) != 0)
        return 8;
    return radixParameter < 16 || m <= 16 ? 4 : 16;
}

bool wideLateFamily (int32_t m)
{
    // The test is on the parity of the exponent: 32 and 128 pass, 64 and 256 do not, and sizes up
    // to 16 pass whatever their parity.
    return m <= 16 || (std::countr_zero (uint32_t (m)) & 1) != 0;
}

void fillTwiddles (int32_t a, int32_t start, int32_t count, ComplexPair* out)
{
    for (int32_t i = 0; i < count; ++i)
        for (int32_t j = 1; j <= 3; ++j)
        {
            // The three factors of one index lie side by side, so out needs room for 3 * count
            // pairs. Index i 2 with start 0 fills pairs 6 to 8 with exponents 2, 4 and 6 over a.
            ComplexPair& w = out[3 * i + j - 1];
            evaluateTwiddle (int64_t (j) * (start + i), a, &w.re, &w.im);
        }
}

void fillEarlyCrossTwiddles (int32_t N, int32_t d, int32_t m, SplitComplexBlock* out)
{
    if (m < 16 || d < 1)
        return;
    for (int64_t g = 0; g < m / 16; ++g)
        for (int64_t r = 0; r < d; ++r)
        {
            // One block serves row r and the 16 columns from 16*g, real parts first and imaginary
            // parts after them. With d 16, block 19 is g 1 and r 3, and its lane 2 has exponent 3
            // * 18 = 54.
            SplitComplexBlock& block = out[g * d + r];
            for (int64_t k = 0; k < 16; ++k)
                evaluateTwiddle (r * (16 * g + k), N, &block.v[k], &block.v[16 + k]);
        }
}

void fillLateCrossTwiddles (int32_t groups, int32_t m, int32_t N, SplitComplexBlock* out, int32_t orderM,
                            int32_t h)
{
    if (groups < 1 || m < 1)
        return;
    for (int64_t g = 0; g < groups; ++g)
        for (int64_t j = 0; j < m; ++j)
        {
            SplitComplexBlock& block = out[g * m + j];
            // Blocks follow the order in which the second stage reads its columns, not the natural
            // one, so orderM and h must match those used for rowOrder. With orderM 64 and h 4,
            // block j 7 belongs to column 52.
            const int64_t column = digitReversal (uint32_t (j), orderM, h);
            for (int64_t k = 0; k < 16; ++k)
                evaluateTwiddle ((column * (16 * g + k)) % N, N, &block.v[k], &block.v[16 + k]);
        }
}

bool buildWideTwoFactorPlan (WideTwoFactorPlan& plan, int32_t N, int32_t d, int32_t p, int32_t radixParameter,
                             int32_t flags)
{
    // The reset comes first, so settings made on the plan before the build are lost. When a table
    // cannot be grown, the build returns false at once and leaves the earlier tables in the plan.
    plan = WideTwoFactorPlan {};
    const int32_t m = N / d;
    plan.firstFactor = d;
    plan.secondFactor = m;
    plan.columnPadding = p;

    // This count and the fill below walk the same spans and must stay in step, or the fill would
    // run past the table. For d 256 the spans 256, 64 and 16 need 3 * (64 + 16 + 4) = 252 pairs,
    // plus the 4 extra.
    uint64_t firstPairs = 4;
    forEachFirstFactorSpan (d, [&] (int32_t span)
                            {
                                firstPairs += 3 * uint64_t (span / 4);
                            });
    if (! growZeroed (plan.firstFactorTwiddles, firstPairs))
        return false;
    ComplexPair* first = plan.firstFactorTwiddles.data;
    forEachFirstFactorSpan (d,
                            [&] (int32_t span)
                            {
                                fillTwiddles (span, 0, span / 4, first);
                                first += 3 * (span / 4);
                            });

    const int32_t h = wideSecondStageFirstRadix (m, radixParameter);
    // Here the spans grow from 4h to m, so the smallest span's factors come first. With m 256 and
    // h 16, spans 64 and 256 give 48 + 192 pairs plus 4; with m equal to h no span is left.
    uint64_t secondPairs = 4;
    for (int64_t span = 4 * int64_t (h); span <= m; span *= 4)
        secondPairs += 3 * uint64_t (span / 4);
    if (! growZeroed (plan.secondFactorTwiddles, secondPairs))
        return false;
    {
        ComplexPair* out = plan.secondFactorTwiddles.data;
        for (int64_t span = 4 * int64_t (h); span <= m; span *= 4)
        {
            fillTwiddles (int32_t (span), 0, int32_t (span / 4), out);
            out += 3 * (span / 4);
        }
    }

    // The two flag bits are independent: a plan may get both cross tables, one or neither.
    if ((flags & 1) != 0)
    {
        if (! growZeroed (plan.crossTwiddlesEarly, uint64_t (d) * uint64_t (m / 16)))
            return false;
        fillEarlyCrossTwiddles (N, d, m, plan.crossTwiddlesEarly.data);
    }
    if ((flags & 256) != 0)
    {
        if (! growZeroed (plan.crossTwiddlesLate, uint64_t (d / 16) * uint64_t (m)))
            return false;
        fillLateCrossTwiddles (d / 16, m, N, plan.crossTwiddlesLate.data, m, h);
    }

    if (! growZeroed (plan.rowOrder, uint64_t (m)))
        return false;
    for (int32_t i = 0; i < m; ++i)
        plan.rowOrder.data[i] = digitReversal (uint32_t (i), m, h);

    if (! growZeroed (plan.workBuffer, 2 * uint64_t (std::max (d, m))))
        return false;
    const uint64_t tiles = uint64_t (d / 16), groups = uint64_t (m / 16);
    // Either bound can be the larger one. With m 256 and p 1, d 64 gives 1056 against 1280 blocks,
    // while d 1024 gives 16896 against 16640.
    const uint64_t scratchBlocks = std::max ((16 * uint64_t (p) + 512) * tiles * groups / 32, uint64_t (m) * (p + tiles));
    return growZeroed (plan.scratch, scratchBlocks + 8);
}

WideTwoFactorPlan& moveTwoFactorPlanA (WideTwoFactorPlan& dst, WideTwoFactorPlan& src)
{
    return moveTwoFactorRecord (dst, src);
}

void releaseTwoFactorTablesA (WideTwoFactorPlan& plan)
{
    releaseTwoFactorRecord (plan);
}

// Reads the sizes and lateCrossTwiddles from the plan, so it has to run after the build, which
// resets them, and after that switch is set.
void installWideTwoFactorCodelets (WideTwoFactorPlan& plan)
{
    const int32_t d = plan.firstFactor, m = plan.secondFactor;
    const bool sixteen = d == 16 && plan.columnPadding == 1;
    if (plan.lateCrossTwiddles)
    {
        plan.firstStage = sixteen ? wideFirstStage16 : wideFirstStage;
        plan.secondStage = m == 16 ? wideSecondStage16 : m == 32 ? wideSecondStage32
                                                                 : wideSecondStage;
        // Only the 16 by 16 case without extra padding has a single codelet for the whole
        // transform; otherwise the pointer is null.
        plan.wholeTransform = sixteen && m == 16 ? wideWholeTransform256 : nullptr;
    }
    else
    {
        plan.firstStage = sixteen ? wideFirstStagePreTwiddled16 : wideFirstStagePreTwiddled;
        plan.secondStage = wideSecondStagePreTwiddled;
        plan.wholeTransform = nullptr;
    }
}

} // namespace avx512
} // namespace hvfft
