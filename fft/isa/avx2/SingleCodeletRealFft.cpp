// Whole real-FFT codelets of the AVX2 large plan on the single-codelet tables
// (n >= 1024): the forward ones by zero-pad factor, the inverse one that runs
// its stages in the complex plan's intermediate, and the same two with every
// count fixed for the sizes 1024 to 16384. The general and fixed forms run
// the same templates in the same order, so they give the same values.

#include "fft/isa/avx2/SingleCodeletKernels.h"

namespace hvfft
{
namespace HV_ISA_NS
{
using namespace large;

namespace
{
// The first stage from the caller's interleaved samples (packing and window
// folded in). Rows: how many rows of the 8 can hold data; Padded: rows and
// groups from dataPoints on read as zero.
template <int Rows, bool Padded, int NC = 0>
void packedFirstStage (LargeRealFftPlan* plan, const float* in, const float* window, float* Sre, float* Sim)
{
    // N counts complex points, half the real length. A non-zero NC must equal plan->size / 2,
    // because it replaces the plan's value in every bound.
    const int N = NC != 0 ? NC : plan->size / 2;
    const int32_t* order = plan->complexPlan.blockOrder.data;
    // The window test picks a loader type once, so the choice is not repeated for each load inside
    // the stage.
    if (window != nullptr)
        firstStage<Rows, NC> (N, InterleavedLoader<true, Padded, true> { in, window, plan->dataPoints }, order, Sre,
                              Sim);
    else
        firstStage<Rows, NC> (N, InterleavedLoader<false, Padded, true> { in, nullptr, plan->dataPoints }, order,
                              Sre, Sim);
}

// The last radix-2 stage (span N/2) fused with the coarse split: Z[k] and
// Z[N - k] are formed in registers from the halves E and O of the array and
// split at once, saving a pass over the array.
void fusedRadix2Split (LargeRealFftPlan* plan, const Block64* tw, const float* Sre, const float* Sim, float* re,
                       float* im)
{
    // H is both the span of the fused stage and the distance between the halves E and O. The
    // stages before it must already have run over the whole array.
    const int32_t N = plan->size / 2, H = N / 2;
    const CoarseTwiddleTables tables = coarseTables (plan, plan->splitCoarse.data);
    const CoarseTwiddles coarse { &tables };
    // Block 0's partner of lane 0 would be bin N, past the imaginary half:
    // lane 0 has no partner, so it takes any value from inside the array.
    const __m256i partnerOfBlock0 = _mm256_setr_epi32 (0, 7, 6, 5, 4, 3, 2, 1);
    for (int32_t k0 = 0; k0 < H; k0 += 8)
    {
        // w holds the roots for k0..k0+7, and E[k] + w O[k] gives Z[k] in zr and zi.
        const Cv w = load (tw + k0 / 8);
        const V8 er = F8::loadu (Sre + k0), ei = F8::loadu (Sim + k0);
        const V8 orr = F8::loadu (Sre + H + k0), oi = F8::loadu (Sim + H + k0);
        const V8 zr = F8::add (F8::fmsub (orr, w.r, F8::mul (oi, w.i)), er);
        const V8 zi = F8::fmadd (oi, w.r, F8::fmadd (orr, w.i, ei));
        // Lane t needs element H - k0 - t, hence a load that ends at H - k0 and is reversed. In
        // block 0, lane 0 thereby reads O[0], which is harmless as bins 0 and N are rewritten
        // after the loop.
        const V8 er2 = F8::reverse (F8::loadu (Sre + H - k0 - 7)), ei2 = F8::reverse (F8::loadu (Sim + H - k0 - 7));
        V8 or2, oi2;
        if (k0 == 0)
        {
            // The regular load would end at element N, one past the half. Loading N-8..N-1 and
            // permuting puts N - t in lanes 1 to 7, for instance N - 1 in lane 1.
            or2 = _mm256_permutevar8x32_ps (F8::loadu (Sre + N - 8), partnerOfBlock0);
            oi2 = _mm256_permutevar8x32_ps (F8::loadu (Sim + N - 8), partnerOfBlock0);
        }
        else
        {
            or2 = F8::reverse (F8::loadu (Sre + N - k0 - 7));
            oi2 = F8::reverse (F8::loadu (Sim + N - k0 - 7));
        }
        // Z[N - k] is E[H - k] minus the root for H - k times O[H - k]. That root is the negated
        // conjugate of w, so the expression becomes E[H - k] + conj(w) O[H - k] and no second
        // twiddle load is needed.
        const V8 mr = F8::fmadd (oi2, w.i, F8::fmadd (or2, w.r, er2));
        const V8 mi = F8::add (ei2, F8::fmsub (oi2, w.r, F8::mul (or2, w.i)));
        V8 a, b, reK, imK, reM, imM;
        coarse (k0, a, b);
        splitBins<false> (zr, zi, mr, mi, a, b, reK, imK, reM, imM);
        F8::storeu (re + k0, reK);
        F8::storeu (im + k0, imK);
        // Mirrored bins are stored backwards: k0 = 8 writes N - 15 to N - 8. Block 0 writes up to
        // index N, so both output arrays need N + 1 floats.
        F8::storeu (re + N - k0 - 7, F8::reverse (reM));
        F8::storeu (im + N - k0 - 7, F8::reverse (imM));
    }
    // Bins 0 and N both come from Z[0] alone, as the sum and difference of its parts. This has to
    // follow the loop, whose first block stored unusable values in both places.
    const float z0r = Sre[0] + Sre[H], z0i = Sim[0] + Sim[H];
    re[0] = z0i + z0r;
    im[0] = 0.0f;
    re[N] = z0r - z0i;
    im[N] = 0.0f;
    // The loop covers k below H and the mirrored bins above H, leaving out H itself. There the
    // twiddle of the split makes the bin the conjugate of Z[H] = E[0] - O[0], hence the negated
    // imaginary part.
    re[H] = Sre[0] - Sre[H];
    im[H] = -(Sim[0] - Sim[H]);
}

template <int Rows, bool Padded>
void realForward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window)
{
    // The scratch holds the two working halves N + 16 floats apart, and the spectrum arrays are
    // not written until the split.
    const int n = plan->size, N = n / 2;
    float* Sre = plan->scratch.data;
    float* Sim = plan->scratch.data + N + 16;
    packedFirstStage<Rows, Padded> (plan, in, window, Sre, Sim);
    const StageDescription stages (&plan->complexPlan, N, Sre, Sim);
    const int last = stages.count - 1;
    // From N = 16384 a radix-2 stage, when there is one, is the last; below that it is the first.
    // N = 16384 has radices 4, 4, 4, 4, 4, 2 and takes this branch, while N = 32768 has radix-4
    // stages only and does not.
    if (n >= 32768 && stages.radix[last] == 2)
    {
        stages.run (N, last);
        fusedRadix2Split (plan, stages.blocks[last], Sre, Sim, re, im);
        return;
    }
    stages.run (N, stages.count);
    splitBySize (plan, Sre, Sim, re, im);
}

// The last stage of the inverse, its results exchanged back, interleaved and
// windowed straight into the output.
template <int Radix, bool Large, bool Windowed, int SpanC = 0>
void lastStageToOutput (const float* Ire, const float* Iim, int span, const StageTwiddles& tw, float* out,
                        const float* window)
{
    // The last stage is a single group, with radix * L equal to the whole length, so no loop over
    // groups is needed. Storing through storeOut instead of in place saves a separate output pass.
    const int L = SpanC != 0 ? SpanC : span;
    const SwappedStorer<Windowed> storeOut { out, window };
    for (int k = 0; k < L; k += 8)
    {
        Cv y[4];
        ditButterfly<Radix, Large> (Ire, Iim, L, tw, k, y);
        for (int q = 0; q < Radix; ++q)
            storeOut (k + q * L, y[q]);
    }
}

// Picks the windowed or plain form above. A call giving a span as third argument resolves to this
// overload, because an int such as 128 is not a valid bool template argument.
template <int Radix, bool Large, int SpanC = 0>
void lastStageToOutput (const float* Ire, const float* Iim, int span, const StageTwiddles& tw, float* out,
                        const float* window)
{
    if (window != nullptr)
        lastStageToOutput<Radix, Large, true, SpanC> (Ire, Iim, span, tw, out, window);
    else
        lastStageToOutput<Radix, Large, false, SpanC> (Ire, Iim, span, tw, out, nullptr);
}

// Merge into scratch, then the first stage on the exchanged parts (Zi + i Zr)
// into the intermediate halves.
template <int NC = 0>
void mergeFirstStage (const RealInverseStageArgs* args)
{
    // args->size points to the complex length, 512 for 1024 real samples, not to the plan's real
    // size.
    const int N = NC != 0 ? NC : *args->size;
    mergeBySize (args->plan, *args->re, *args->im, *args->mergedRe, *args->mergedIm);
    // Handing the imaginary part over as the real one lets the forward stages compute an inverse:
    // exchanging the parts before and after a forward DFT gives the unscaled inverse DFT.
    // SwappedStorer does the second exchange at the output.
    firstStage<8, NC> (N, SplitLoader { *args->mergedIm, *args->mergedRe },
                       args->tables->complexPlan.blockOrder.data, *args->stageRe, *args->stageIm);
}

// Gathers the inverse's arrays: the merge writes to the scratch, the stages work in the complex
// plan's intermediate. Members are initialised in declaration order, so N must stay ahead of Sim
// and Iim, which use it, and args comes last.
struct InverseBuffers
{
    int32_t N;
    const float* re;
    const float* im;
    float* Sre;
    float* Sim;
    float* Ire;
    float* Iim;
    RealInverseStageArgs args;

    InverseBuffers (LargeRealFftPlan* plan, const float* spectrumRe, const float* spectrumIm)
        : N (plan->size / 2),
          re (spectrumRe),
          im (spectrumIm),
          Sre (plan->scratch.data),
          Sim (plan->scratch.data + N + 16),
          Ire (plan->complexPlan.intermediate.data->v),
          Iim (plan->complexPlan.intermediate.data->v + N + 16),
          args { plan, &N, &re, &im, &Sre, &Sim, plan, &Ire, &Iim }
    {
    }
    // args points at members of this very object, so a copy would carry pointers into the original
    // and dangle once that is gone.
    InverseBuffers (const InverseBuffers&) = delete;
};

// Same sequence as realForward<8, false> with constant bounds. The fused split has no place here,
// since N stays at or below 8192 in the instantiations and a radix-2 stage then comes first.
template <int N>
void fixedForward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window)
{
    float* Sre = plan->scratch.data;
    float* Sim = plan->scratch.data + N + 16;
    packedFirstStage<8, false, N> (plan, in, window, Sre, Sim);
    constexpr int chunkLength = N < 2048 ? N : 2048;
    constexpr int E = chunkedStages (N);
    const int32_t stageCount = E, chunk = chunkLength;
    int32_t start = 0;
    const ChunkStageArgs args { &stageCount, &plan->complexPlan, &start, &chunk, &Sre, &Sim };
    constexpr auto chunkStages = chunkStagesOf (N);
    for (start = 0; start < N; start += chunkLength)
        chunkStages (args);
    // Does nothing when E already equals the stage count, as for N = 512, 1024 and 2048.
    fixedStages<N, E, singleCodeletStages (N).count> (&plan->complexPlan, Sre, Sim, 0, N);
    splitBySize (plan, Sre, Sim, re, im);
}

// A step of fixedForward: the first stage, one chunk of the chunked stages,
// or the rest with the split; the arrays in the work, as in the plan's scratch.
template <int N>
void fixedForwardStep (LargeRealFftPlan* plan, const RealFftStepArgs* a, int step)
{
    // The data lives in a->work from one step to the next, so all steps of a transform need the
    // same buffer, of at least 2N + 16 floats.
    float* Sre = a->work;
    float* Sim = a->work + N + 16;
    constexpr int chunkLength = N < 2048 ? N : 2048;
    constexpr int E = chunkedStages (N);
    if (step == 0)
        packedFirstStage<8, false, N> (plan, a->inRe, nullptr, Sre, Sim);
    else if (step <= N / chunkLength)
    {
        const int32_t stageCount = E, chunk = chunkLength;
        // Step 1 is the chunk at 0. For N = 8192, steps 1 to 4 start at 0, 2048, 4096 and 6144,
        // and step 5 finishes. A chunk's stages stay within its own range, so these steps depend
        // on step 0 but not on each other.
        int32_t start = (step - 1) * chunkLength;
        const ChunkStageArgs args { &stageCount, &plan->complexPlan, &start, &chunk, &Sre, &Sim };
        chunkStagesOf (N) (args);
    }
    else
    {
        fixedStages<N, E, singleCodeletStages (N).count> (&plan->complexPlan, Sre, Sim, 0, N);
        splitBySize (plan, Sre, Sim, a->outRe, a->outIm);
    }
}

// The inverse's stages before Last on its one chunk, through the named
// routines where they exist (at 1024 and 2048 the last two stages run as a
// pair, so the named routines stop before them).
template <int N, int Last>
void leadingStages (const LargeTwoFactorPlan* plan, float* re, float* im)
{
    // A single chunk of N points starting at 0, which is why fixedInverse limits N to 2048.
    const int32_t stageCount = Last, chunk = N, start = 0;
    const ChunkStageArgs args { &stageCount, plan, &start, &chunk, &re, &im };
    // N is the complex length and the routine names carry the real one, so 1024 here goes with
    // 2048 in the name. At N = 512 the condition Last > 1 is needed because the named stage 1 must
    // lie inside the range.
    if constexpr (N == 1024 && Last == singleCodeletStages (1024).count - 2)
        realFft2048LeadingStages (args);
    else if constexpr (N == 2048 && Last == singleCodeletStages (2048).count - 2)
        realFft4096LeadingStages (args);
    else if constexpr (N == 512 && Last > 1)
        stagesThroughNamed<512, 0, Last, 1> (fft512Stage32, plan, &re, &im, &start);
    else
        fixedStages<N, 0, Last> (plan, re, im, 0, N);
}

template <int N>
void fixedInverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out, const float* window)
{
    static_assert (N <= 2048, "the fixed inverse runs its leading stages on one chunk");
    constexpr StageList list = singleCodeletStages (N);
    constexpr int last = list.count - 1;
    const InverseBuffers b (plan, re, im);
    constexpr auto mergeAndFirstStage = N == 512    ? realFft1024MergeFirstStage
                                        : N == 1024 ? realFft2048MergeFirstStage
                                                    : realFft4096MergeFirstStage;
    // The spectrum is read in this call alone; everything later works on the intermediate.
    mergeAndFirstStage (&b.args);
    // When the stages before the one ahead of the last pair up from the
    // first, the last two run as a pair that writes the output: one pass
    // over the array less, the same butterflies.
    constexpr bool pairLast = (last - 1) % 2 == 0 && pairedStages (list, last - 1);
    // At N = 1024 and 2048 there are four stages, so last is 3 and stages 2 and 3 form the pair
    // after 0 and 1. At N = 512 there are three, last is 2, and the final stage goes to the output
    // by itself.
    if constexpr (pairLast)
    {
        leadingStages<N, last - 1> (&plan->complexPlan, b.Ire, b.Iim);
        const LargeTwoFactorPlan* cp = &plan->complexPlan;
        // Generic over the storer, so the windowed and plain outputs share one set of stage
        // constants. The pair spans one group of 16 * span elements, for instance 16 * 64 = 1024,
        // which is all of N.
        auto pair = [&] (const auto& storeOut)
        {
            ditStagePair<list.radix[last - 1], list.span[last - 1]> (
                b.Ire, b.Iim, list.span[last - 1], 0, N, fixedStageTwiddles<N, last - 1> (cp),
                fixedStageTwiddles<N, last> (cp), storeOut);
        };
        if (window != nullptr)
            pair (SwappedStorer<true> { out, window });
        else
            pair (SwappedStorer<false> { out, nullptr });
        return;
    }
    leadingStages<N, last> (&plan->complexPlan, b.Ire, b.Iim);
    lastStageToOutput<list.radix[last], list.large[last], list.span[last]> (
        b.Ire, b.Iim, list.span[last], fixedStageTwiddles<N, last> (&plan->complexPlan), out, window);
}
} // namespace

// Number of calls largeRealForwardStep needs, with step running from 0. The codelet is recognised
// by its function pointer, so both functions must list the same ones.
int32_t largeRealForwardSteps (const LargeRealFftPlan* plan)
{
    const LargeWholeForward f = plan->wholeForward;
    const int32_t N = plan->size / 2;
    const bool fixed = f == realFft1024Forward || f == realFft2048Forward || f == realFft4096Forward
                       || f == realFft8192Forward || f == realFft16384Forward;
    // A codelet that cannot be divided, such as the padded ones, runs whole in one step.
    if (! fixed && f != singleCodeletRealForward)
        return 1;
    // One step for the first stage, one per chunk and one for the remaining stages with the split:
    // n = 16384 gives 4 + 2 = 6.
    return N / (N < 2048 ? N : 2048) + 2;
}

// Performs one step; steps must start with 0 and end with the highest. No window is applied on any
// path. For codelets that are not divided the step number is ignored and the whole transform runs.
void largeRealForwardStep (LargeRealFftPlan* plan, const RealFftStepArgs* a, int32_t step)
{
    const LargeWholeForward f = plan->wholeForward;
    if (f == realFft1024Forward)
        fixedForwardStep<512> (plan, a, step);
    else if (f == realFft2048Forward)
        fixedForwardStep<1024> (plan, a, step);
    else if (f == realFft4096Forward)
        fixedForwardStep<2048> (plan, a, step);
    else if (f == realFft8192Forward)
        fixedForwardStep<4096> (plan, a, step);
    else if (f == realFft16384Forward)
        fixedForwardStep<8192> (plan, a, step);
    else if (f == singleCodeletRealForward)
    {
        // realForward<8, false> a step at a time.
        const int n = plan->size, N = n / 2;
        float* Sre = a->work;
        float* Sim = a->work + N + 16;
        if (step == 0)
        {
            packedFirstStage<8, false> (plan, a->inRe, nullptr, Sre, Sim);
            return;
        }
        // Rebuilt at each later step, because it holds pointers into the work buffer and nothing
        // but that buffer carries over between calls.
        const StageDescription stages (&plan->complexPlan, N, Sre, Sim);
        const int last = stages.count - 1;
        // Must be the same test as in realForward, or the stepped form would run different
        // operations from the whole one.
        const bool fused = n >= 32768 && stages.radix[last] == 2;
        const int end = fused ? last : stages.count;
        const int chunk = N < 2048 ? N : 2048;
        const int E = stages.chunkedBefore (end);
        if (step <= N / chunk)
        {
            stages.runStages (0, E, (step - 1) * chunk, chunk);
            return;
        }
        // At N = 16384 the eight chunk steps have done the stages of span 8 to 512. This one runs
        // span 2048 over the whole array and leaves span 8192 to the fused split.
        stages.runStages (E, end, 0, N);
        if (fused)
            fusedRadix2Split (plan, stages.blocks[last], Sre, Sim, a->outRe, a->outIm);
        else
            splitBySize (plan, Sre, Sim, a->outRe, a->outIm);
    }
    else
        f (plan, a->inRe, a->outRe, a->outIm, nullptr);
}

void singleCodeletRealForward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window)
{
    realForward<8, false> (plan, in, re, im, window);
}
// With four of the eight rows loaded, the input is read up to half of the transform length and the
// rest counts as zero without being touched.
void singleCodeletRealForwardPadded2 (LargeRealFftPlan* plan, const float* in, float* re, float* im,
                                      const float* window)
{
    realForward<4, false> (plan, in, re, im, window);
}
// Two rows, so input is read up to a quarter of the transform length.
void singleCodeletRealForwardPadded4 (LargeRealFftPlan* plan, const float* in, float* re, float* im,
                                      const float* window)
{
    realForward<2, false> (plan, in, re, im, window);
}
// Keeps all eight rows and lets the loader supply zeros from plan->dataPoints on, for data lengths
// that do not fill exactly 2 or 4 rows.
void singleCodeletRealForwardPaddedGeneral (LargeRealFftPlan* plan, const float* in, float* re, float* im,
                                            const float* window)
{
    realForward<8, true> (plan, in, re, im, window);
}

// Indexes 0, 1 and 3 hold the codelets that load 8, 4 and 2 rows, for padding factors 1, 2 and 4;
// index 2 holds the general one.
const LargeWholeForward zeroPadCodelets[4] = { singleCodeletRealForward, singleCodeletRealForwardPadded2,
                                               singleCodeletRealForwardPaddedGeneral,
                                               singleCodeletRealForwardPadded4 };

void singleCodeletInverseFirstStage (const RealInverseStageArgs* args)
{
    mergeFirstStage (args);
}

// Inverse for sizes known at run time: merge and first stage, all stages but the last inside the
// intermediate, then the last one straight to the output. It forms no pair across the last two
// stages, unlike fixedInverse, but the butterflies are the same.
void singleCodeletRealInverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out,
                               const float* window)
{
    const InverseBuffers b (plan, re, im);
    singleCodeletInverseFirstStage (&b.args);
    const StageDescription stages (&plan->complexPlan, b.N, b.Ire, b.Iim);
    const int last = stages.count - 1;
    stages.run (b.N, last);
    const StageTwiddles tw { stages.blocks[last], stages.cosines[last], stages.sines[last] };
    // Follows the selection in runDitStage, with null cosines again meaning a small stage.
    if (stages.radix[last] == 2)
        lastStageToOutput<2, false> (b.Ire, b.Iim, stages.span[last], tw, out, window);
    else if (tw.cosines != nullptr)
        lastStageToOutput<4, true> (b.Ire, b.Iim, stages.span[last], tw, out, window);
    else
        lastStageToOutput<4, false> (b.Ire, b.Iim, stages.span[last], tw, out, window);
}

// The template argument of these wrappers is the complex length, half the real size in the name.
// Their addresses also identify the codelet in the step functions above.
void realFft1024Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window)
{
    fixedForward<512> (plan, in, re, im, window);
}
void realFft2048Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window)
{
    fixedForward<1024> (plan, in, re, im, window);
}
void realFft4096Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window)
{
    fixedForward<2048> (plan, in, re, im, window);
}
void realFft8192Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window)
{
    fixedForward<4096> (plan, in, re, im, window);
}
void realFft16384Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window)
{
    fixedForward<8192> (plan, in, re, im, window);
}
void realFft1024Inverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out, const float* window)
{
    fixedInverse<512> (plan, re, im, out, window);
}
void realFft2048Inverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out, const float* window)
{
    fixedInverse<1024> (plan, re, im, out, window);
}
void realFft4096Inverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out, const float* window)
{
    fixedInverse<2048> (plan, re, im, out, window);
}

void realFft1024MergeFirstStage (const RealInverseStageArgs* args)
{
    mergeFirstStage<512> (args);
}
void realFft2048MergeFirstStage (const RealInverseStageArgs* args)
{
    mergeFirstStage<1024> (args);
}
void realFft4096MergeFirstStage (const RealInverseStageArgs* args)
{
    mergeFirstStage<2048> (args);
}
// Stages 0 and 1, of span 8 and 16, which run as one radix-2 and radix-4 pair. The remaining two
// are left to the output pair in fixedInverse.
void realFft2048LeadingStages (const ChunkStageArgs& args)
{
    fixedStages<1024, 0, singleCodeletStages (1024).count - 2> (args.plan, *args.re, *args.im, *args.start, 1024);
}
// The same division for 2048 complex points: spans 8 and 32 as a radix-4 pair here, 128 and 512
// with the output.
void realFft4096LeadingStages (const ChunkStageArgs& args)
{
    fixedStages<2048, 0, singleCodeletStages (2048).count - 2> (args.plan, *args.re, *args.im, *args.start, 2048);
}

} // namespace HV_ISA_NS
} // namespace hvfft
