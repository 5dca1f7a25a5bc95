// Plan B: the 8-lane real FFT plan for 128 and 256 points. Its record and
// codelet choice, the execution and the spectrum passes.

#include "fft/isa/avx512/BlockPlanRecords.h"
#include "fft/isa/avx512/NarrowBlockKernels.h"

#include <bit>

namespace hvfft
{
namespace avx512
{
using namespace narrowblock;

bool narrowBlockPlanServes (int32_t n, int32_t zeroPadFactor)
{
    return (n == 128 || n == 256) && zeroPadFactor >= 1;
}

namespace
{
// The second stage applies the cross twiddles (the family with codelets)
// when its 8-lane blocks of columns are few or its first radix is 8.
bool lateFamily (int32_t n)
{
    const int32_t m = n / 16;
    return n < 272 || (std::countr_zero (uint32_t (m)) & 1) != 0;
}

void installComplexCodelets (NarrowTwoFactorPlan& plan)
{
    if (plan.firstFactor != 8 || plan.columnPadding != 1)
        return;
    plan.firstStage = narrowFirstStage;
    if (plan.secondFactor == 8)
    {
        plan.secondStage = narrowSecondStage8;
        plan.wholeTransform = narrowWholeTransform64;
    }
    else if (plan.secondFactor == 16)
    {
        plan.secondStage = narrowSecondStage16;
        plan.wholeTransform = narrowWholeTransform128;
    }
}

void installPassCodelets (NarrowBlockRealFftPlan& plan)
{
    const NarrowTwoFactorPlan& c = plan.complexPlan;
    const int32_t N = plan.size / 2, m = c.secondFactor;
    const bool full = plan.dataLength <= 0 || plan.dataLength >= N;
    if (c.firstFactor == 8 && c.columnPadding == 1)
    {
        plan.forwardFirstPass = full ? narrowForwardPass : narrowForwardPassPadded;
        plan.forwardFirstPassWindowed = full ? narrowForwardPassWindowed : narrowForwardPassPaddedWindowed;
    }
    if (m == 8)
    {
        plan.inverseLastPass = narrowInversePass8;
        plan.inverseLastPassWindowed = narrowInversePass8Windowed;
    }
    else if (m == 16)
    {
        plan.inverseLastPass = narrowInversePass16;
        plan.inverseLastPassWindowed = narrowInversePass16Windowed;
    }
    if (plan.dataLength == N && c.firstFactor == 8 && c.columnPadding == 1)
    {
        if (m == 8)
        {
            plan.fusedForward = narrowBlockFusedForward128;
            plan.fusedInverse = narrowBlockFusedInverse128;
        }
        else if (m == 16)
        {
            plan.fusedForward = narrowBlockFusedForward256;
            plan.fusedInverse = narrowBlockFusedInverse256;
        }
    }
}

// The post-pass (0.5 W_n^k) and pre-pass (W_n^k) tables, k < n/4; the
// halving is exact.
bool buildRealPostTwiddles (int32_t n, NarrowBlockRealFftPlan& plan)
{
    const uint64_t quarter = uint64_t (n / 4);
    if (! growZeroed (plan.forwardTwiddleRe, quarter) || ! growZeroed (plan.forwardTwiddleIm, quarter)
        || ! growZeroed (plan.inverseTwiddleRe, quarter) || ! growZeroed (plan.inverseTwiddleIm, quarter))
        return false;
    for (uint64_t k = 0; k < quarter; ++k)
    {
        float c, s;
        evaluateTwiddle (int64_t (k), n, &c, &s);
        plan.inverseTwiddleRe.data[k] = c;
        plan.inverseTwiddleIm.data[k] = s;
        plan.forwardTwiddleRe.data[k] = 0.5f * c;
        plan.forwardTwiddleIm.data[k] = 0.5f * s;
    }
    return true;
}
} // namespace

bool buildNarrowBlockRealFftPlan (NarrowBlockRealFftPlan& plan, int32_t n, int32_t zeroPadFactor)
{
    const int32_t N = n / 2;
    plan.size = n;
    plan.dataLength = N / zeroPadFactor;
    const bool late = lateFamily (n);
    NarrowTwoFactorPlan complexPlan;
    const bool built = buildNarrowTwoFactorPlan (complexPlan, N, 8, 1, 16, late ? 256 : 1);
    complexPlan.lateCrossTwiddles = late;
    if (late)
        installComplexCodelets (complexPlan);
    moveTwoFactorPlanB (plan.complexPlan, complexPlan);
    releaseTwoFactorTablesB (complexPlan);
    if (! built || ! buildRealPostTwiddles (n, plan) || ! growZeroed (plan.halfSpectrum, 2 * uint64_t (N) + 16))
        return false;
    if (plan.complexPlan.lateCrossTwiddles)
        installPassCodelets (plan);
    return true;
}

NarrowBlockRealFftPlan& moveNarrowBlockRealFftPlan (NarrowBlockRealFftPlan& dst,
                                                    NarrowBlockRealFftPlan& src)
{
    moveTwoFactorPlanB (dst.complexPlan, src.complexPlan);
    dst.fusedForward = src.fusedForward;
    dst.fusedInverse = src.fusedInverse;
    dst.forwardFirstPass = src.forwardFirstPass;
    dst.forwardFirstPassWindowed = src.forwardFirstPassWindowed;
    dst.inverseLastPass = src.inverseLastPass;
    dst.inverseLastPassWindowed = src.inverseLastPassWindowed;
    if (&dst != &src)
    {
        for (auto member : { &NarrowBlockRealFftPlan::forwardTwiddleRe, &NarrowBlockRealFftPlan::forwardTwiddleIm,
                             &NarrowBlockRealFftPlan::inverseTwiddleRe, &NarrowBlockRealFftPlan::inverseTwiddleIm,
                             &NarrowBlockRealFftPlan::halfSpectrum })
        {
            releaseBuffer (dst.*member);
            dst.*member = src.*member;
            src.*member = {};
        }
    }
    dst.size = src.size;
    dst.dataLength = src.dataLength;
    return dst;
}

void releaseNarrowBlockRealFftPlan (NarrowBlockRealFftPlan& plan)
{
    releaseBuffer (plan.halfSpectrum);
    releaseBuffer (plan.inverseTwiddleIm);
    releaseBuffer (plan.inverseTwiddleRe);
    releaseBuffer (plan.forwardTwiddleIm);
    releaseBuffer (plan.forwardTwiddleRe);
    releaseTwoFactorTablesB (plan.complexPlan);
}

void narrowSpectrumPostPass (int32_t u, const float* twRe, const float* twIm, const float* zRe,
                             const float* zIm, float* outRe, float* outIm)
{
    postPass (u, twRe, twIm, SpectrumArrays { zRe, zIm }, SpectrumStores { outRe, outIm });
}

void narrowSpectrumPrePass (int32_t u, const float* twRe, const float* twIm, const float* inRe,
                            const float* inIm, float* zRe, float* zIm)
{
    prePass (u, twRe, twIm, SpectrumArrays { inRe, inIm }, SpectrumStores { zRe, zIm });
}

void narrowBlockForwardExec (NarrowBlockRealFftPlan* plan, const float* in, float* outRe,
                             float* outIm, const float* window)
{
    if (plan->fusedForward != nullptr)
    {
        plan->fusedForward (plan, in, outRe, outIm, window);
        return;
    }
    if (window != nullptr)
        plan->forwardFirstPassWindowed (plan, in, window);
    else
        plan->forwardFirstPass (plan, in);
    const int32_t u = plan->size / 2;
    float* zr = plan->halfSpectrum.data;
    float* zi = zr + u + 16;
    plan->complexPlan.secondStage (&plan->complexPlan, zr, zi);
    narrowSpectrumPostPass (u, plan->forwardTwiddleRe.data, plan->forwardTwiddleIm.data, zr, zi,
                            outRe, outIm);
    forwardFixedBins (u, zr[0], zi[0], zr[u / 2], zi[u / 2], outRe, outIm);
}

void narrowBlockInverseExec (NarrowBlockRealFftPlan* plan, const float* inRe, const float* inIm,
                             float* out, const float* window)
{
    if (plan->fusedInverse != nullptr)
    {
        plan->fusedInverse (plan, inRe, inIm, out, window);
        return;
    }
    const int32_t u = plan->size / 2;
    float* zr = plan->halfSpectrum.data;
    float* zi = zr + u + 16;
    narrowSpectrumPrePass (u, plan->inverseTwiddleRe.data, plan->inverseTwiddleIm.data, inRe, inIm,
                           zr, zi);
    const InverseFixedEntries fixed (u, inRe, inIm);
    zr[0] = fixed.z0Re;
    zi[0] = fixed.z0Im;
    zr[u / 2] = fixed.zHalfRe;
    zi[u / 2] = fixed.zHalfIm;
    // A forward DFT of (im, re) is the conjugated inverse with the parts exchanged.
    plan->complexPlan.firstStage (&plan->complexPlan, zi, zr);
    if (window != nullptr)
        plan->inverseLastPassWindowed (plan, out, window);
    else
        plan->inverseLastPass (plan, out);
}

} // namespace avx512
} // namespace hvfft
