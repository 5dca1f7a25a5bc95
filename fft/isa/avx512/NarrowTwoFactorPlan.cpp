// Plan B's two-factor complex plan: its tables, and the codelets for first
// factor 8 (the first stage, the second stages of 8 and 16 columns and the
// whole 64- and 128-point transforms).

#include "fft/isa/avx512/BlockPlanMoves.h"
#include "fft/isa/avx512/BlockPlanRecords.h"
#include "fft/isa/avx512/NarrowBlockKernels.h"

#include <algorithm>
#include <bit>

namespace hvfft
{
namespace avx512
{
using namespace narrowblock;

namespace
{
// A block is B floats, eight real parts followed by eight imaginary parts. The count is widened
// before the multiplication, and false means the storage could not be had.
bool resizeBlocks (AlignedVector<float>& v, int64_t blocks)
{
    return growZeroed (v, uint64_t (blocks) * B);
}

// Puts the one twiddle W_a^k in all eight lanes, so a butterfly on eight columns can load it as a
// whole vector.
void storeBroadcast (float* block, int64_t k, int64_t a)
{
    float c, s;
    evaluateTwiddle (k, a, &c, &s);
    for (int lane = 0; lane < 8; ++lane)
    {
        block[lane] = c;
        block[8 + lane] = s;
    }
}

// Lengths of the radix-4 stages that use a table: each section holds W_L^k,
// W_L^2k, W_L^3k for k < L/4 as three broadcast blocks.
template <class Fn>
void forEachFirstFactorSection (int32_t d, Fn&& fn)
{
    // The section for L is visited before the test, so even d = 8 gets one. For d = 64 the lengths
    // are 64 and 16, for d = 128 they are 128, 32 and 8; what remains after the last is a factor
    // of 4 or 2 that needs no table.
    for (int32_t L = d;; L /= 4)
    {
        fn (L);
        if (L < 32)
            break;
    }
}

// The first pass has its twiddles built in, so the table starts at four times its radix: m = 128
// with radix 8 gives 32 and 128, while m = 8 gives no section. L is 64 bits wide so that the last
// multiplication by 4 cannot overflow.
template <class Fn>
void forEachSecondFactorSection (int32_t m, int32_t firstRadix, Fn&& fn)
{
    for (int64_t L = 4 * int64_t (firstRadix); L <= m; L *= 4)
        fn (int32_t (L));
}

// Walks the sections twice, once to count blocks and once to fill them, so forEachSection must
// give the same lengths in the same order both times. The four extra blocks keep the table from
// being empty when there are no sections.
template <class ForEach>
bool buildStageTwiddles (AlignedVector<float>& table, ForEach&& forEachSection)
{
    int64_t blocks = 4;
    forEachSection ([&] (int32_t L)
                    {
                        blocks += 3 * (L / 4);
                    });
    if (! resizeBlocks (table, blocks))
        return false;
    float* out = table.data;
    forEachSection ([&] (int32_t L)
                    {
                        // Block 3k + g - 1 of a section holds W_L^(g*k). For L = 16 the section
                        // has 12 blocks, and k = 2, g = 3 puts W_16^6 in block 8.
                        for (int32_t k = 0; k < L / 4; ++k)
                            for (int g = 1; g <= 3; ++g)
                                storeBroadcast (out + (3 * k + g - 1) * B, int64_t (g) * k, L);
                        out += 3 * (L / 4) * B;
                    });
    return true;
}

// The radix of the second factor's first pass: 8 for an odd power of two,
// else 4 where 16 would not pay.
int32_t firstRadixOf (int32_t m, int32_t radixParameter)
{
    // Taking 8 out of an odd power of two leaves a power of four, so all later passes can be radix
    // 4: 32 = 8 * 4 and 128 = 8 * 16. The bit count relies on m being a power of two.
    if ((std::countr_zero (uint32_t (m)) & 1) != 0)
        return 8;
    // With radixParameter 16, m = 16 gives 4 and m = 64 gives 16; with a smaller parameter m = 64
    // gives 4.
    return radixParameter < 16 || m <= 16 ? 4 : 16;
}

// Mixed-radix digit reversal of i < m: the first digit has base h, the
// others base 4.
uint32_t digitReversed (uint32_t i, int32_t m, int32_t h)
{
    if (m == 1)
        return 0;
    const int shift = std::countr_zero (uint32_t (h));
    const uint32_t top = uint32_t (m) >> shift;
    // The lowest digit of i becomes the most significant one of the result. For m = 32, h = 8 and
    // i = 10, top is 4 and the digit is 2, giving 8; the loop then adds the remaining digit 1 with
    // weight 1, giving 9.
    uint32_t index = top * (i % uint32_t (h));
    // When m equals h there is only one digit and the order is the identity.
    if (top < 2)
        return index;
    uint32_t weight = top, rest = i >> shift;
    for (;;)
    {
        const uint32_t next = weight >> 2;
        index += next * (rest % 4);
        rest >>= 2;
        // Weights fall by four down to 1. A weight of 4 means the digit just added had weight 1
        // and was the last.
        if (weight <= 7)
            break;
        weight = next;
    }
    return index;
}

// Block `block` of an 8-lane table: W_N^(e*(8g + lane)).
void fillCrossBlock (float* block, int64_t e, int64_t g, int64_t N)
{
    for (int lane = 0; lane < 8; ++lane)
    {
        float c, s;
        // The product is formed in 64 bits and reduced modulo N, which leaves the twiddle
        // unchanged because W_N has period N.
        evaluateTwiddle ((e * (8 * g + lane)) % N, N, &c, &s);
        block[lane] = c;
        block[8 + lane] = s;
    }
}
} // namespace

// Returns false at the first allocation that fails, leaving the plan partly built and not fit to
// run. N must be a multiple of d, and the tables assume both factors are multiples of 8.
bool buildNarrowTwoFactorPlan (NarrowTwoFactorPlan& plan, int32_t N, int32_t d, int32_t p,
                               int32_t radixParameter, int32_t flags)
{
    const int32_t m = N / d;
    plan.firstFactor = d;
    plan.secondFactor = m;
    plan.columnPadding = p;
    // The same h shapes the twiddle sections and the row order, and the second stage's first pass
    // must use this radix too, or it would read columns in the wrong order.
    const int32_t h = firstRadixOf (m, radixParameter);
    if (! buildStageTwiddles (plan.firstFactorTwiddles, [d] (auto&& fn)
                              {
                                  forEachFirstFactorSection (d, fn);
                              })
        || ! buildStageTwiddles (plan.secondFactorTwiddles, [m, h] (auto&& fn)
                                 {
                                     forEachSecondFactorSection (m, h, fn);
                                 }))
        return false;
    if (! growZeroed (plan.rowOrder, uint64_t (m)))
        return false;
    // Entry j is the column that the second stage takes as its j-th input. For m = 16 and h = 4,
    // entry 1 is column 4. The late table below reads this array, so it has to be filled first.
    for (int32_t j = 0; j < m; ++j)
        plan.rowOrder.data[j] = digitReversed (uint32_t (j), m, h);
    // Early twiddles are laid out by column group, then by first-stage output r, the order in
    // which that stage produces its blocks. With N = 128 and d = 8, block 11 is g = 1, r = 3, and
    // its lane 2 holds W_128^30.
    if ((flags & 1) != 0)
    {
        if (! resizeBlocks (plan.crossTwiddlesEarly, int64_t (m / 8) * d))
            return false;
        for (int32_t g = 0; g < m / 8; ++g)
            for (int32_t r = 0; r < d; ++r)
                fillCrossBlock (plan.crossTwiddlesEarly.data + (int64_t (g) * d + r) * B, r, g, N);
    }
    // Late twiddles are laid out by group of eight outputs, then by input position j rather than
    // column number, so the second stage can read them in sequence while it picks columns through
    // rowOrder.
    if ((flags & 256) != 0)
    {
        if (! resizeBlocks (plan.crossTwiddlesLate, int64_t (d / 8) * m))
            return false;
        for (int32_t g = 0; g < d / 8; ++g)
            for (int32_t j = 0; j < m; ++j)
                fillCrossBlock (plan.crossTwiddlesLate.data + (int64_t (g) * m + j) * B,
                                plan.rowOrder.data[j], g, N);
    }
    // The second bound gives each of the m columns d/8 blocks plus p of padding. For d = 8, m = 16
    // and p = 1 the bounds are 17 and 32, so scratch gets 40 blocks with the extra 8. The first
    // bound multiplies before dividing by 16, so small group counts are not rounded away.
    const int64_t groups = int64_t (d / 8) * (m / 8);
    const int64_t scratchBlocks = std::max ((8 * int64_t (p) + 128) * groups / 16,
                                            int64_t (m) * (p + d / 8))
                                  + 8;
    return resizeBlocks (plan.workBuffer, 2 * int64_t (std::max (d, m)))
           && resizeBlocks (plan.scratch, scratchBlocks);
}

NarrowTwoFactorPlan& moveTwoFactorPlanB (NarrowTwoFactorPlan& dst, NarrowTwoFactorPlan& src)
{
    return moveTwoFactorRecord (dst, src);
}

void releaseTwoFactorTablesB (NarrowTwoFactorPlan& plan)
{
    releaseTwoFactorRecord (plan);
}

// Serves first factor 8 only, since col has room for eight output blocks. The result stays in the
// plan, so one plan cannot serve two transforms at once, and a second stage must follow.
void narrowFirstStage (NarrowTwoFactorPlan* plan, const float* re, const float* im)
{
    const int32_t m = plan->secondFactor;
    for (int32_t g = 0; g < m / 8; ++g)
    {
        Cv col[8];
        columnGroupDfts (
            plan->firstFactorTwiddles.data, [&] (int l)
            {
                return splitRow (re, im, m, l, g);
            },
            col);
        storeColumnGroup (*plan, g, col);
    }
}

namespace
{
// Needs the first stage's results in scratch and a plan whose second factor is M. Each call of the
// lambda writes eight consecutive outputs from k on, with no alignment asked of re and im.
template <int M>
void secondStageToArrays (const NarrowTwoFactorPlan& plan, float* re, float* im)
{
    secondStageFromScratch<M> (plan, [&] (int k, Cv v)
                               {
                                   storeu (re + k, v.re);
                                   storeu (im + k, v.im);
                               });
}

// First factor 8, second factor M: every input is read before the first
// output is written, so the outputs may be the inputs.
template <int M>
void wholeTransform (const NarrowTwoFactorPlan& plan, const float* inRe, const float* inIm,
                     float* outRe, float* outIm)
{
    // The array takes the place of scratch between the stages: group g fills blocks 8g to 8g + 7.
    Cv col[M];
    for (int g = 0; g < M / 8; ++g)
        columnGroupDfts (
            plan.firstFactorTwiddles.data, [&] (int l)
            {
                return splitRow (inRe, inIm, M, l, g);
            },
            col + 8 * g);
    // A first factor of 8 has a single group of eight outputs, so group 0 is the whole second
    // stage. It works in place and leaves outputs 8s to 8s + 7 in block s.
    secondStageGroup<M> (plan, 0, col);
    for (int s = 0; s < M; ++s)
    {
        storeu (outRe + 8 * s, col[s].re);
        storeu (outIm + 8 * s, col[s].im);
    }
}
} // namespace

void narrowSecondStage8 (NarrowTwoFactorPlan* plan, float* re, float* im)
{
    secondStageToArrays<8> (*plan, re, im);
}

void narrowSecondStage16 (NarrowTwoFactorPlan* plan, float* re, float* im)
{
    secondStageToArrays<16> (*plan, re, im);
}

// Needs a plan with both factors equal to 8.
void narrowWholeTransform64 (NarrowTwoFactorPlan* plan, const float* inRe, const float* inIm,
                             float* outRe, float* outIm)
{
    wholeTransform<8> (*plan, inRe, inIm, outRe, outIm);
}

// Needs factors 8 and 16 in that order; a plan of 16 by 8 has other tables.
void narrowWholeTransform128 (NarrowTwoFactorPlan* plan, const float* inRe, const float* inIm,
                              float* outRe, float* outIm)
{
    wholeTransform<16> (*plan, inRe, inIm, outRe, outIm);
}

} // namespace avx512
} // namespace hvfft
