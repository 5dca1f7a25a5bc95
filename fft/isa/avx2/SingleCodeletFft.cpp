// Single-codelet complex FFT of the AVX2 build: its tables, the general
// executor and the fixed-size codelets of 512 to 8192 points, which run the
// executor's operations in the same order with every bound fixed.

#include "fft/isa/avx2/SingleCodeletKernels.h"

namespace hvfft
{
namespace HV_ISA_NS
{
using namespace large;

// Counts the Block64 entries used by the first stageCount stages, large stages adding nothing, so
// the result serves both as a table size and as the start of the next stage. For m = 512 and base
// 8, spans 8, 32 and 128 take 3, 12 and 48 blocks, 63 in all. A count of zero or less gives 0.
uint64_t blockTwiddleOffset (int32_t m, int32_t base, int32_t stageCount)
{
    return stageCount <= 0 ? 0 : stageBlockOffset (m, base, stageCount);
}

// Counterpart for the cosine and sine floats, where small stages add nothing. At 8192 points just
// the span 2048 stage is large, taking 3 * 256 = 768 floats in each of the two tables.
uint64_t scalarTwiddleOffset (int32_t m, int32_t base, int32_t stageCount)
{
    return stageCount <= 0 ? 0 : stageScalarOffset (m, base, stageCount);
}

// Returns false as soon as one table cannot be grown, with the later ones not yet filled. Stages
// are written in list order without gaps, because StageDescription and fixedStageTwiddles find a
// stage by adding up the sizes of those before it.
bool buildSingleCodeletTables (int32_t m, LargeTwoFactorPlan* plan)
{
    const StageList list = singleCodeletStages (m);
    const int K = list.count;
    const int M = m / 8;

    // Digit reversal of the column index: its lowest digit, in the radix of
    // the last stage, becomes the highest digit of the block position.
    if (! growZeroed (plan->blockOrder, uint64_t (M)))
        return false;
    for (int c = 0; c < M; ++c)
    {
        // For m = 1024 the radices are 2, 4, 4, 4, so column 1 has its lowest digit weighted by 2
        // * 4 * 4 and goes to position 32, while column 64 goes to position 1.
        int x = c, position = 0;
        for (int i = K - 1; i >= 0; --i)
        {
            int below = 1;
            for (int j = 0; j < i; ++j)
                below *= list.radix[j];
            position += (x % list.radix[i]) * below;
            x /= list.radix[i];
        }
        plan->blockOrder.data[c] = position;
    }

    int largeCount = 0;
    for (int i = 0; i < K; ++i)
        largeCount += list.large[i] ? 1 : 0;
    if (! growZeroed (plan->stageBlockTwiddles, blockTwiddleOffset (m, 8, K))
        || ! growZeroed (plan->stageLaneTwiddles, uint64_t (3 * largeCount))
        || ! growZeroed (plan->stageCosines, scalarTwiddleOffset (m, 8, K))
        || ! growZeroed (plan->stageSines, scalarTwiddleOffset (m, 8, K)))
        return false;
    Block64* blocks = plan->stageBlockTwiddles.data;
    Block64* lanes = plan->stageLaneTwiddles.data;
    float* cosines = plan->stageCosines.data;
    float* sines = plan->stageSines.data;
    for (int i = 0; i < K; ++i)
    {
        const int L = list.span[i], H = list.radix[i] * L;
        if (! list.large[i])
        {
            // Small stage: one block per group g and factor r, eight cosines followed by eight
            // sines. With r running fastest, ditButterfly finds factor q of a radix-4 group at 3 *
            // g + q - 1.
            for (int g = 0; g < L / 8; ++g)
                for (int r = 1; r < list.radix[i]; ++r, ++blocks)
                    for (int t = 0; t < 8; ++t)
                        unitRoot (int64_t (r) * (8 * g + t), H, blocks->v + t, blocks->v + 8 + t);
            continue;
        }
        // Large stage: the exponent r * (8g + t) is split into r * t, kept in the lane blocks, and
        // 8 * r * g, kept in the scalar pairs; multiplying the two roots restores the twiddle. At
        // span 2048, 3 blocks and 768 pairs stand in for 768 full blocks.
        for (int r = 1; r <= 3; ++r, ++lanes)
            for (int t = 0; t < 8; ++t)
                unitRoot (int64_t (r) * t, H, lanes->v + t, lanes->v + 8 + t);
        for (int g = 0; g < L / 8; ++g)
            for (int r = 1; r <= 3; ++r)
                unitRoot (int64_t (8) * r * g, H, cosines++, sines++);
    }
    return true;
}

// Runs one stage alone over a range that must begin on a group boundary and cover whole groups of
// radix * span elements. A null cosine pointer marks a small stage; radix 2 is tested first since
// such a stage is small by construction.
void runDitStage (const SingleCodeletStagePlan& stages, int32_t stage, int32_t start, int32_t count)
{
    const StageTwiddles tw { stages.blockTwiddles[stage], stages.cosines[stage], stages.sines[stage] };
    float* re = *stages.re;
    float* im = *stages.im;
    const int L = stages.span[stage];
    if (stages.radix[stage] == 2)
        ditStage<2, false> (re, im, L, start, count, tw);
    else if (tw.cosines != nullptr)
        ditStage<4, true> (re, im, L, start, count, tw);
    else
        ditStage<4, false> (re, im, L, start, count, tw);
}

namespace
{
// The first stage scatters its outputs over the whole output arrays, so it
// may not read from them: input that overlaps the output (an in-place
// transform) is first copied into the plan's intermediate, which the builder
// sizes for it. Transforms out of place write nothing of the plan.
bool overlaps (const float* a, const float* b, int m)
{
    // Compared as integers, since ordering pointers into unrelated arrays is unspecified in C++.
    // The ranges are half open, so arrays that merely touch do not count as overlapping.
    const uintptr_t x = reinterpret_cast<uintptr_t> (a), y = reinterpret_cast<uintptr_t> (b);
    const uintptr_t bytes = uintptr_t (m) * sizeof (float);
    return x < y + bytes && y < x + bytes;
}

void stageOverlappingInput (LargeTwoFactorPlan* plan, int m, const float*& inRe, const float*& inIm,
                            const float* outRe, const float* outIm)
{
    // All four pairings matter, because the real output may also lie over the imaginary input. One
    // hit moves both parts, and the caller's pointers are redirected to the copies.
    if (! (overlaps (inRe, outRe, m) || overlaps (inRe, outIm, m) || overlaps (inIm, outRe, m)
           || overlaps (inIm, outIm, m)))
        return;
    // The two copies lie m + 16 floats apart, so the intermediate must hold at least 2m + 16
    // floats.
    float* stagedRe = plan->intermediate.data->v;
    float* stagedIm = stagedRe + m + 16;
    std::memmove (stagedRe, inRe, size_t (m) * sizeof (float));
    std::memmove (stagedIm, inIm, size_t (m) * sizeof (float));
    inRe = stagedRe;
    inIm = stagedIm;
}

template <int M>
void fixedChunkStages (const ChunkStageArgs& args)
{
    // Stage count and chunk length come from M; the matching fields of args are not read here.
    fixedStages<M, 0, chunkedStages (M)> (args.plan, *args.re, *args.im, *args.start, M < 2048 ? M : 2048);
}

template <int M, int I>
void fixedStageKernel (const StageKernelArgs& args)
{
    fixedStage<M, I> (args.plan, *args.re, *args.im, *args.start, M < 2048 ? M : 2048);
}

// First stage, the chunk kernel chunk by chunk, then the stages over the whole array.
template <int M>
void complexFftFixed (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    stageOverlappingInput (plan, M, inRe, inIm, outRe, outIm);
    firstStage<8, M> (M, SplitLoader { inRe, inIm }, plan->blockOrder.data, outRe, outIm);
    constexpr int chunkLength = M < 2048 ? M : 2048;
    const int32_t stageCount = chunkedStages (M), chunk = chunkLength;
    int32_t start = 0;
    // args holds the address of start, so the loop below moves the kernel to the next chunk
    // without rebuilding args.
    const ChunkStageArgs args { &stageCount, plan, &start, &chunk, &outRe, &outIm };
    constexpr auto chunkStages = chunkStagesOf (M);
    for (start = 0; start < M; start += chunkLength)
        chunkStages (args);
    // Up to 2048 points the chunk stages were the whole list and this expands to nothing. At 4096
    // and 8192 one radix-4 stage is left, of span 1024 or 2048, whose groups cross chunk borders.
    fixedStages<M, chunkedStages (M), singleCodeletStages (M).count> (plan, outRe, outIm, 0, M);
}
} // namespace

void singleCodeletFft (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    const int m = plan->secondFactor;
    stageOverlappingInput (plan, m, inRe, inIm, outRe, outIm);
    firstStage (m, SplitLoader { inRe, inIm }, plan->blockOrder.data, outRe, outIm);
    const StageDescription stages (plan, m, outRe, outIm);
    stages.run (m, stages.count);
}

void fft512ChunkStages (const ChunkStageArgs& args)
{
    // Running stage 1 by its own kernel keeps it out of a pair, so stages 0, 1 and 2 each make
    // their own pass here.
    stagesThroughNamed<512, 0, chunkedStages (512), 1> (fft512Stage32, args.plan, args.re, args.im, args.start);
}
void fft1024ChunkStages (const ChunkStageArgs& args)
{
    fixedChunkStages<1024> (args);
}
void fft2048ChunkStages (const ChunkStageArgs& args)
{
    stagesThroughNamed<2048, 0, chunkedStages (2048), 1> (fft2048Stage32, args.plan, args.re, args.im, args.start);
}
void fft4096ChunkStages (const ChunkStageArgs& args)
{
    // Stages 0 and 1 (radix 2, then 4) run as a pair, stage 2 alone, and stage 3, of span 256, by
    // its named kernel.
    stagesThroughNamed<4096, 0, chunkedStages (4096), 3> (fft4096Stage256, args.plan, args.re, args.im, args.start);
}
// The chunk stages of 8192 points are those of 2048 with the same tables.
void fft8192ChunkStages (const ChunkStageArgs& args)
{
    // Both lists begin with small radix-4 stages of spans 8, 32, 128 and 512, so their block
    // offsets 0, 3, 15 and 63 agree.
    stagesThroughNamed<2048, 0, chunkedStages (2048), 1> (fft8192Stage32, args.plan, args.re, args.im, args.start);
}
void fft512Stage32 (const StageKernelArgs& args)
{
    fixedStageKernel<512, 1> (args);
}
void fft2048Stage32 (const StageKernelArgs& args)
{
    fixedStageKernel<2048, 1> (args);
}
void fft8192Stage32 (const StageKernelArgs& args)
{
    fixedStageKernel<2048, 1> (args);
}
void fft4096Stage256 (const StageKernelArgs& args)
{
    fixedStageKernel<4096, 3> (args);
}

void complexFft512 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    complexFftFixed<512> (plan, inRe, inIm, outRe, outIm);
}
void complexFft1024 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    complexFftFixed<1024> (plan, inRe, inIm, outRe, outIm);
}
void complexFft2048 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    complexFftFixed<2048> (plan, inRe, inIm, outRe, outIm);
}
void complexFft4096 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    complexFftFixed<4096> (plan, inRe, inIm, outRe, outIm);
}
void complexFft8192 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    complexFftFixed<8192> (plan, inRe, inIm, outRe, outIm);
}

// Sizes double from one entry to the next, so m is at index log2(m) - 9, for example 2048 at 2.
const LargeWholeEntry powerOfTwoCodelets[5] = { complexFft512, complexFft1024, complexFft2048, complexFft4096,
                                                complexFft8192 };

} // namespace HV_ISA_NS
} // namespace hvfft
