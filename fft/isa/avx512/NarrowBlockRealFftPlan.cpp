// Plan B: the 8-lane real FFT plan for 128 and 256 points. Its record and
// codelet choice, the execution and the spectrum passes.

#include "fft/isa/avx512/BlockPlanMoves.h"
#include "fft/isa/avx512/BlockPlanRecords.h"
#include "fft/isa/avx512/NarrowBlockKernels.h"

#include <bit>

namespace hvfft
{
namespace avx512
{
using namespace narrowblock;

// Building and running of the plan. The builder makes the twiddle tables and buffers, then picks
// codelets by the number of columns; the execs only follow the pointers it left. With a fused
// codelet installed, an exec is that single call. Otherwise forward data goes through the first
// pass into scratch, the second stage into halfSpectrum and the post-pass into the bins, and the
// inverse runs pre-pass, first stage and last pass through the same two buffers. A plan therefore
// serves one transform at a time, and only after a successful build.
bool narrowBlockPlanServes (int32_t n, int32_t zeroPadFactor)
{
    return (n == 128 || n == 256) && zeroPadFactor >= 1;
}

namespace
{
// The codelets fixed to one second factor (first factor 8).
struct SecondFactorCodelets
{
    int32_t secondFactor;
    NarrowSecondStageCodelet secondStage;
    NarrowWholeCodelet wholeTransform;
    NarrowLastPassCodelet inverseLastPass;
    NarrowLastPassWindowedCodelet inverseLastPassWindowed;
    NarrowFusedForwardCodelet fusedForward;
    NarrowFusedInverseCodelet fusedInverse;
    NarrowZeroPhaseCodelet zeroPhaseInverse;
};

// The columns fix the length: 8 columns of 8 rows are 64 packed points, so 128 real samples; 16
// columns are 128 points, so 256 samples.
constexpr SecondFactorCodelets kSecondFactorCodelets[] = {
    { 8, narrowSecondStage8, narrowWholeTransform64, narrowInversePass8, narrowInversePass8Windowed,
      narrowBlockFusedForward128, narrowBlockFusedInverse128, zeroPhaseIfft128 },
    { 16, narrowSecondStage16, narrowWholeTransform128, narrowInversePass16, narrowInversePass16Windowed,
      narrowBlockFusedForward256, narrowBlockFusedInverse256, zeroPhaseIfft256 },
};

// The result points into the constant table and stays valid; a column count without a row gives
// null, which callers test.
const SecondFactorCodelets* codeletsFor (int32_t secondFactor)
{
    for (const auto& c : kSecondFactorCodelets)
        if (c.secondFactor == secondFactor)
            return &c;
    return nullptr;
}

// The first-stage kernels write column c at block 2c of scratch, which matches the stride d/8 + p
// only for d = 8, p = 1.
bool eightRowsPadded (const NarrowTwoFactorPlan& plan)
{
    return plan.firstFactor == 8 && plan.columnPadding == 1;
}

void installComplexCodelets (NarrowTwoFactorPlan& plan)
{
    if (! eightRowsPadded (plan))
        return;
    plan.firstStage = narrowFirstStage;
    if (const auto* fixed = codeletsFor (plan.secondFactor))
    {
        plan.secondStage = fixed->secondStage;
        plan.wholeTransform = fixed->wholeTransform;
    }
}

void installPassCodelets (NarrowBlockRealFftPlan& plan)
{
    const int32_t N = plan.size / 2;
    // With n = 256 and a pad factor of 2, N is 128 and dataLength 64, so the padded passes are
    // chosen and points 64 and up are taken as zero.
    const bool full = plan.dataLength <= 0 || plan.dataLength >= N;
    const bool eightRows = eightRowsPadded (plan.complexPlan);
    if (eightRows)
    {
        plan.forwardFirstPass = full ? narrowForwardPass : narrowForwardPassPadded;
        plan.forwardFirstPassWindowed = full ? narrowForwardPassWindowed : narrowForwardPassPaddedWindowed;
    }
    if (const auto* fixed = codeletsFor (plan.complexPlan.secondFactor))
    {
        plan.inverseLastPass = fixed->inverseLastPass;
        plan.inverseLastPassWindowed = fixed->inverseLastPassWindowed;
        // A zero-padded plan gets no fused codelet, as an exec would prefer it to the padded first
        // pass.
        if (eightRows && plan.dataLength == N)
        {
            plan.fusedForward = fixed->fusedForward;
            plan.fusedInverse = fixed->fusedInverse;
        }
    }
}
} // namespace

NarrowZeroPhaseCodelet narrowZeroPhaseCodelet (const NarrowBlockRealFftPlan& plan)
{
    const auto* fixed = codeletsFor (plan.complexPlan.secondFactor);
    // The same conditions under which the builder installs the fused inverse, whose results this
    // codelet must reproduce.
    const bool whole = plan.complexPlan.lateCrossTwiddles && eightRowsPadded (plan.complexPlan)
                       && plan.dataLength == plan.size / 2;
    return whole && fixed != nullptr ? fixed->zeroPhaseInverse : nullptr;
}

bool buildNarrowComplexPlan (NarrowTwoFactorPlan& plan, int32_t N)
{
    const int32_t m = N / 8;
    // Both real sizes are late (m = 8 or 16). Beyond that an odd power of two decides: m = 32 is
    // late, m = 64 is early.
    const bool late = m <= 16 || (std::countr_zero (uint32_t (m)) & 1) != 0;
    const bool built = buildNarrowTwoFactorPlan (plan, N, 8, 1, 16, late ? 256 : 1);
    plan.lateCrossTwiddles = late;
    // The codelets read crossTwiddlesLate, which an early plan does not build.
    if (late)
        installComplexCodelets (plan);
    return built;
}

bool buildNarrowBlockRealFftPlan (NarrowBlockRealFftPlan& plan, int32_t n, int32_t zeroPadFactor)
{
    const int32_t N = n / 2;
    plan.size = n;
    // The division needs a nonzero factor, which narrowBlockPlanServes checks.
    plan.dataLength = N / zeroPadFactor;
    NarrowTwoFactorPlan complexPlan;
    const bool built = buildNarrowComplexPlan (complexPlan, N);
    moveTwoFactorPlanB (plan.complexPlan, complexPlan);
    // Released on failure too, since a partly built record can still own tables.
    releaseTwoFactorTablesB (complexPlan);
    if (! built || ! buildRealPostTwiddles (n, plan.forwardTwiddleRe, plan.forwardTwiddleIm, plan.inverseTwiddleRe, plan.inverseTwiddleIm) || ! growZeroed (plan.halfSpectrum, 2 * uint64_t (N) + 16))
        return false;
    // Must follow the move, because the choice reads the factors and padding from
    // plan.complexPlan.
    if (plan.complexPlan.lateCrossTwiddles)
        installPassCodelets (plan);
    return true;
}

NarrowBlockRealFftPlan& moveNarrowBlockRealFftPlan (NarrowBlockRealFftPlan& dst,
                                                    NarrowBlockRealFftPlan& src)
{
    return moveRealRecord (dst, src);
}

void releaseNarrowBlockRealFftPlan (NarrowBlockRealFftPlan& plan)
{
    releaseRealRecord (plan);
}

void narrowSpectrumPostPass (int32_t u, const float* twRe, const float* twIm, const float* zRe,
                             const float* zIm, float* outRe, float* outIm)
{
    // Reads u/2 entries of each twiddle table, the n/4 that were built, and expects them already
    // halved.
    postPass (u, twRe, twIm, SpectrumArrays { zRe, zIm }, SpectrumStores { outRe, outIm });
}

void narrowSpectrumPrePass (int32_t u, const float* twRe, const float* twIm, const float* inRe,
                            const float* inIm, float* zRe, float* zIm)
{
    // Takes the unhalved twiddles. Bin u is not read here; it enters only through
    // InverseFixedEntries.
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
    // Consumes the scratch the first pass has just filled, so nothing else may use the plan in
    // between.
    plan->complexPlan.secondStage (&plan->complexPlan, zr, zi);
    narrowSpectrumPostPass (u, plan->forwardTwiddleRe.data, plan->forwardTwiddleIm.data, zr, zi,
                            outRe, outIm);
    // Comes after the post-pass, which leaves placeholders in bins 0 and u/2 and never writes bin
    // u.
    storeFixedBins (u, zr, zi, outRe, outIm);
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
    // Stored after the pre-pass, which would overwrite them. With inRe[0] = 3 and inRe[u] = 1,
    // entry 0 becomes 4 + 2i.
    const InverseFixedEntries fixed (u, inRe, inIm);
    zr[0] = fixed.z0Re;
    zi[0] = fixed.z0Im;
    zr[u / 2] = fixed.zHalfRe;
    zi[u / 2] = fixed.zHalfIm;
    // A forward DFT of (im, re) is the conjugated inverse with the parts exchanged.
    plan->complexPlan.firstStage (&plan->complexPlan, zi, zr);
    // The last pass writes each imaginary part before its real part, which undoes the exchange
    // made for the first stage.
    if (window != nullptr)
        plan->inverseLastPassWindowed (plan, out, window);
    else
        plan->inverseLastPass (plan, out);
}

} // namespace avx512
} // namespace hvfft
