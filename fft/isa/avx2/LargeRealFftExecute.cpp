// Large real-FFT execution of the AVX2 build: the pass road with the real split
// and merge, and the real plan's own first and last passes.

#include "fft/isa/avx2/RealSpectrumKernels.h"

#include <algorithm>

namespace hvfft
{
namespace HV_ISA_NS
{
using namespace large;

namespace
{
// The booleans fix at compile time what the plan's builder decides once. ColumnTwiddled must be
// the opposite of secondPassCore's first argument for the same plan, because the inter-pass
// twiddles have to be applied exactly once: twiddleFlags 1 pairs false here with true there. D is
// a first factor known at compile time, and 0 is the general instantiation used for every other
// layout.
template <bool ColumnTwiddled, bool Windowed, bool Padded, int D = 0>
void realFirstPass (LargeRealFftPlan* plan, const float* in, const float* window)
{
    // The loader takes the place of separate re and im arrays: in holds the N complex points as
    // interleaved real samples, so packed point 5 is in[10] + i in[11]. The results stay in
    // complexPlan.intermediate for the second pass to pick up.
    firstPassCore<ColumnTwiddled, D> (&plan->complexPlan,
                                      InterleavedLoader<Windowed, Padded> { in, window, plan->dataPoints });
}
} // namespace

// Needs the halved splitCos and splitSin values, not the merge tables, which hold the same roots
// at full size.
void splitRealSpectrum (int32_t N, const SplitTwiddleTables* tables, const float* Zr,
                        const float* Zi, const SpectrumArrays* out)
{
    splitCore (N, FullTwiddles { tables->cosines, tables->sines }, Zr, Zi, out->re, out->im);
}

// Bin k's root comes from two short tables, coarse entry k / 8 and fine entry k % 8, in place of
// one entry per bin.
void splitRealSpectrumCoarse (int32_t N, const CoarseTwiddleTables* tables, const float* Zr,
                              const float* Zi, const SpectrumArrays* out)
{
    splitCore (N, CoarseTwiddles { tables }, Zr, Zi, out->re, out->im);
}

void mergeRealSpectrum (int32_t N, const SplitTwiddleTables* tables, const SpectrumArrays* in,
                        float* Zr, float* Zi)
{
    mergeCore (N, FullTwiddles { tables->cosines, tables->sines }, in->re, in->im, Zr, Zi);
}

void mergeRealSpectrumCoarse (int32_t N, const CoarseTwiddleTables* tables,
                              const SpectrumArrays* in, float* Zr, float* Zi)
{
    mergeCore (N, CoarseTwiddles { tables }, in->re, in->im, Zr, Zi);
}

void largeFirstPass (LargeRealFftPlan* plan, const float* in)
{
    realFirstPass<false, false, false> (plan, in, nullptr);
}
void largeFirstPassWindowed (LargeRealFftPlan* plan, const float* in, const float* window)
{
    realFirstPass<false, true, false> (plan, in, window);
}
// With padding the loader is bounded by plan->dataPoints. For n = 1024 and a zero-pad factor of 4
// that is 128 complex points, or 256 real samples, and the other 384 points count as zero.
void largeFirstPassPadded (LargeRealFftPlan* plan, const float* in)
{
    realFirstPass<false, false, true> (plan, in, nullptr);
}
void largeFirstPassPaddedWindowed (LargeRealFftPlan* plan, const float* in, const float* window)
{
    realFirstPass<false, true, true> (plan, in, window);
}
// The builder picks the 8-point members only for firstFactor 8 with rowPadding 0, where a column
// takes one block.
void largeFirstPass8 (LargeRealFftPlan* plan, const float* in)
{
    realFirstPass<false, false, false, 8> (plan, in, nullptr);
}
void largeFirstPass8Windowed (LargeRealFftPlan* plan, const float* in, const float* window)
{
    realFirstPass<false, true, false, 8> (plan, in, window);
}
void largeFirstPass8Padded (LargeRealFftPlan* plan, const float* in)
{
    realFirstPass<false, false, true, 8> (plan, in, nullptr);
}
void largeFirstPass8PaddedWindowed (LargeRealFftPlan* plan, const float* in, const float* window)
{
    realFirstPass<false, true, true, 8> (plan, in, window);
}
// These need firstFactor 16 and rowPadding 1 together, so columns lie 16 / 8 + 1 = 3 blocks apart.
// A plan with factor 16 and another padding must use largeFirstPass.
void largeFirstPass16 (LargeRealFftPlan* plan, const float* in)
{
    realFirstPass<false, false, false, 16> (plan, in, nullptr);
}
void largeFirstPass16Windowed (LargeRealFftPlan* plan, const float* in, const float* window)
{
    realFirstPass<false, true, false, 16> (plan, in, window);
}
void largeFirstPass16Padded (LargeRealFftPlan* plan, const float* in)
{
    realFirstPass<false, false, true, 16> (plan, in, nullptr);
}
void largeFirstPass16PaddedWindowed (LargeRealFftPlan* plan, const float* in, const float* window)
{
    realFirstPass<false, true, true, 16> (plan, in, window);
}
// For plans with twiddleFlags 0. The inverse must then finish with columnTwiddledLastPass, since a
// row-twiddled last pass would apply the inter-pass twiddles a second time.
void columnTwiddledFirstPass (LargeRealFftPlan* plan, const float* in)
{
    realFirstPass<true, false, false> (plan, in, nullptr);
}
void columnTwiddledFirstPassWindowed (LargeRealFftPlan* plan, const float* in, const float* window)
{
    realFirstPass<true, true, false> (plan, in, window);
}
void columnTwiddledFirstPassPadded (LargeRealFftPlan* plan, const float* in)
{
    realFirstPass<true, false, true> (plan, in, nullptr);
}
void columnTwiddledFirstPassPaddedWindowed (LargeRealFftPlan* plan, const float* in,
                                            const float* window)
{
    realFirstPass<true, true, true> (plan, in, window);
}

// The last passes turn a forward FFT into an inverse one: swapping real and imaginary parts on the
// way in and again on the way out gives the unnormalised inverse. The callers do the first swap by
// passing Zi before Zr to firstPass, and the storer does the second. The window parameter is
// ignored here so that both pointer slots share one type.
void rowTwiddledLastPass (LargeRealFftPlan* plan, float* out, const float*)
{
    secondPassCore<true, 0> (&plan->complexPlan, SwappedStorer<false> { out, nullptr });
}
void rowTwiddledLastPassWindowed (LargeRealFftPlan* plan, float* out, const float* window)
{
    secondPassCore<true, 0> (&plan->complexPlan, SwappedStorer<true> { out, window });
}
void rowTwiddledLastPass16 (LargeRealFftPlan* plan, float* out, const float*)
{
    secondPassCore<true, 16> (&plan->complexPlan, SwappedStorer<false> { out, nullptr });
}
void rowTwiddledLastPass16Windowed (LargeRealFftPlan* plan, float* out, const float* window)
{
    secondPassCore<true, 16> (&plan->complexPlan, SwappedStorer<true> { out, window });
}
void rowTwiddledLastPass32 (LargeRealFftPlan* plan, float* out, const float*)
{
    secondPassCore<true, 32> (&plan->complexPlan, SwappedStorer<false> { out, nullptr });
}
void rowTwiddledLastPass32Windowed (LargeRealFftPlan* plan, float* out, const float* window)
{
    secondPassCore<true, 32> (&plan->complexPlan, SwappedStorer<true> { out, window });
}
void columnTwiddledLastPass (LargeRealFftPlan* plan, float* out, const float*)
{
    secondPassCore<false, 0> (&plan->complexPlan, SwappedStorer<false> { out, nullptr });
}
void columnTwiddledLastPassWindowed (LargeRealFftPlan* plan, float* out, const float* window)
{
    secondPassCore<false, 0> (&plan->complexPlan, SwappedStorer<true> { out, window });
}

void executeLargeRealForward (LargeRealFftPlan* plan, const float* in, float* re, float* im,
                              const float* window)
{
    // Plans built for n >= 1024 have a whole codelet here, so the passes below serve smaller sizes
    // without one, such as a zero-padded n = 512.
    if (plan->wholeForward != nullptr)
    {
        plan->wholeForward (plan, in, re, im, window);
        return;
    }
    if (window != nullptr)
        plan->forwardFirstPassWindowed (plan, in, window);
    else
        plan->forwardFirstPass (plan, in);
    const int32_t N = plan->size / 2;
    // scratch holds two arrays of N floats with 16 spare floats between them. For n = 512, Zr is
    // [0, 256) and Zi is [272, 528), which ends exactly at the 2N + 16 floats the builder
    // allocates.
    float* Zr = plan->scratch.data;
    float* Zi = plan->scratch.data + N + 16;
    plan->complexPlan.secondPass (&plan->complexPlan, Zr, Zi);
    splitBySize (plan, Zr, Zi, re, im);
}

void executeLargeRealInverse (LargeRealFftPlan* plan, const float* re, const float* im,
                              float* out, const float* window)
{
    // Built plans from n = 8192 to 65536 have no whole inverse and take the passes below, as do
    // small plans without a fused codelet.
    if (plan->wholeInverse != nullptr)
    {
        plan->wholeInverse (plan, re, im, out, window);
        return;
    }
    const int32_t N = plan->size / 2;
    float* Zr = plan->scratch.data;
    float* Zi = plan->scratch.data + N + 16;
    mergeBySize (plan, re, im, Zr, Zi);
    // Zi goes in as the real part on purpose. This is the first half of the swap that makes the
    // forward passes compute an inverse, and inverseLastPass undoes it while storing.
    plan->complexPlan.firstPass (&plan->complexPlan, Zi, Zr);
    if (window != nullptr)
        plan->inverseLastPassWindowed (plan, out, window);
    else
        plan->inverseLastPass (plan, out, nullptr);
}

int32_t largeRealInverseSteps (const LargeRealFftPlan* plan)
{
    // Tests the same pointer as largeRealInverseStep, so the step count and the branch taken there
    // cannot disagree.
    return plan->wholeInverse == nullptr ? 2 : 1;
}

// The pass road: the merge and the first pass, then the last pass, with the
// complex plan's intermediate in the work.
void largeRealInverseStep (LargeRealFftPlan* plan, const RealFftStepArgs* a, int32_t step)
{
    if (plan->wholeInverse != nullptr)
    {
        plan->wholeInverse (plan, a->inRe, a->inIm, a->outRe, nullptr);
        return;
    }
    // Only this local struct has its intermediate redirected; the plan keeps its own. The pointer
    // is set again on every call, so step 1 must receive the same work, unchanged, that step 0
    // filled, aligned as Block64 requires.
    LargeRealFftPlan shadow = *plan;
    shadow.complexPlan.intermediate.data = reinterpret_cast<Block64*> (a->work);
    if (step == 0)
    {
        const int32_t N = plan->size / 2;
        float* Zr = plan->scratch.data;
        float* Zi = plan->scratch.data + N + 16;
        // The merged spectrum is used up by the first pass within this step, so nothing in scratch
        // has to survive until step 1.
        mergeBySize (plan, a->inRe, a->inIm, Zr, Zi);
        shadow.complexPlan.firstPass (&shadow.complexPlan, Zi, Zr);
    }
    else
        shadow.inverseLastPass (&shadow, a->outRe, nullptr);
}

// The result counts floats, not bytes. It is the larger of the two directions' needs, so one
// buffer serves either, and it is 0 when both run as a single step.
uint64_t largeRealStepWork (const LargeRealFftPlan* plan)
{
    uint64_t floats = 0;
    if (largeRealForwardSteps (plan) > 1)
        floats = uint64_t (plan->size) + 16;
    // intermediate.size counts blocks, hence the conversion to floats.
    if (largeRealInverseSteps (plan) > 1)
        floats = std::max<uint64_t> (floats, plan->complexPlan.intermediate.size * (sizeof (Block64) / sizeof (float)));
    return floats;
}

// The inverse exec's pass road on X with zero imaginary parts, never read.
void largeRealFftZeroPhaseInverse (LargeRealFftPlan* plan, const float* spectrum, float* out)
{
    if (plan->zeroPhaseWhole != nullptr)
    {
        plan->zeroPhaseWhole (plan, spectrum, out);
        return;
    }
    const int32_t N = plan->size / 2;
    float* Zr = plan->scratch.data;
    float* Zi = plan->scratch.data + N + 16;
    // wholeInverse is not consulted, because it takes an imaginary array and there is none here.
    // The pass pointers can be relied on instead: the builder sets them for every plan, even one
    // that also has a whole inverse.
    mergeBySize<true> (plan, spectrum, nullptr, Zr, Zi);
    plan->complexPlan.firstPass (&plan->complexPlan, Zi, Zr);
    plan->inverseLastPass (plan, out, nullptr);
}

} // namespace HV_ISA_NS
} // namespace hvfft
