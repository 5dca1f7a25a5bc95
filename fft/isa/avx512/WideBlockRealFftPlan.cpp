// Plan A: the 16-lane real FFT plan for powers of two from 512 points up.
// Its builder, move and release, the choice of codelets, the forward and
// inverse execution and the real-spectrum passes.

#include "fft/isa/avx512/BlockPlanMoves.h"
#include "fft/isa/avx512/BlockPlanRecords.h"
#include "fft/isa/avx512/WideBlockKernels.h"

#include <cstring>

namespace hvfft
{
namespace avx512
{
using namespace wideblock;
namespace
{
// From this size on the spectrum passes form their twiddles from lane and
// block factors instead of streaming the n/4-entry tables.
constexpr int32_t kFactoredTwiddleSize = 131072;

struct TableTwiddles
{
    const float* re;
    const float* im;
    void at (int64_t k, V& c, V& s) const
    {
        c = F16::loadu (re + k);
        s = F16::loadu (im + k);
    }
};

// W for bins 16b .. 16b+15: block pair b times the 16 lane twiddles.
struct FactoredTwiddles
{
    V laneRe, laneIm;
    const ComplexPair* blocks;
    explicit FactoredTwiddles (const WideFactoredTwiddles& t)
        : laneRe (F16::loadu (t.lane)), laneIm (F16::loadu (t.lane + 16)), blocks (t.blocks)
    {
    }
    void at (int64_t k, V& c, V& s) const
    {
        const ComplexPair b = blocks[k / 16];
        simd::cmul (F16::set1 (b.re), F16::set1 (b.im), laneRe, laneIm, c, s);
    }
};

// Lane j of the result is v[u - k - j] for the block k .. k+15, given the
// reversed vectors of this block's and the previous block's mirrors.
inline V mirrorLanes (V current, V previous)
{
    return _mm512_castsi512_ps (_mm512_alignr_epi32 (_mm512_castps_si512 (current), _mm512_castps_si512 (previous), 15));
}

// Both ends of a spectrum walked at once, 16 bins a step. fn (k, a, b, low,
// mirror) gets in[k .. k+15] and lane for lane their mirrors in[u - k - lane]
// and returns the results for bins k + lane and u - k - lane. All loads and
// stores fall on multiples of 16 bins: the mirrors of one step are joined
// with the next step's first, so bin u (the mirror of bin 0, not read: zero)
// is never written, and the last vector's lane 0 lands on bin u/2, which the
// caller writes afterwards. ZeroImaginary takes every imaginary input as
// zero without reading inIm: the zeros enter the same arithmetic as a zero
// array would, so the bits are the same.
template <bool ZeroImaginary = false, class Fn>
void walkBothEnds (int32_t u, const float* inRe, const float* inIm, float* outRe, float* outIm, Fn&& fn)
{
    Cx previous = zeroCx(), pending = zeroCx();
    const auto join = [] (V later, V earlier)
    {
        return mirrorLanes (earlier, later);
    };
    const auto imaginary = [&] (int64_t k)
    {
        if constexpr (ZeroImaginary)
            return F16::zero();
        else
            return F16::loadu (inIm + k);
    };
    for (int64_t k = 0; k < u / 2; k += 16)
    {
        const Cx a { F16::loadu (inRe + k), imaginary (k) };
        const Cx current { F16::reverse (F16::loadu (inRe + u - k - 16)), F16::reverse (imaginary (u - k - 16)) };
        Cx low, mirror;
        fn (k, a, Cx { mirrorLanes (current.re, previous.re), mirrorLanes (current.im, previous.im) }, low, mirror);
        previous = current;
        F16::storeu (outRe + k, low.re);
        F16::storeu (outIm + k, low.im);
        const Cx reversed { F16::reverse (mirror.re), F16::reverse (mirror.im) };
        if (k != 0)
        {
            F16::storeu (outRe + u - k, join (reversed.re, pending.re));
            F16::storeu (outIm + u - k, join (reversed.im, pending.im));
        }
        pending = reversed;
    }
    F16::storeu (outRe + u / 2, join (F16::zero(), pending.re));
    F16::storeu (outIm + u / 2, join (F16::zero(), pending.im));
}

// Bins k and u - k from Z[k] and Z[u - k].
template <class Twiddles>
void postPass (int32_t u, const Twiddles& tw, const float* zr, const float* zi, float* outRe, float* outIm)
{
    const V half = F16::set1 (0.5f), minusHalf = F16::set1 (-0.5f);
    walkBothEnds (u, zr, zi, outRe, outIm,
                  [&] (int64_t k, Cx a, Cx b, Cx& low, Cx& mirror)
                  {
                      V A, B;
                      tw.at (k, A, B);
                      const V sr = F16::add (a.re, b.re), dr = F16::sub (a.re, b.re);
                      const V si = F16::add (a.im, b.im), di = F16::sub (a.im, b.im);
                      const V h = F16::mul (half, sr);
                      const V t1 = F16::fmsub (dr, A, F16::mul (si, B));
                      const V t2 = F16::fmadd (si, A, F16::mul (dr, B));
                      low = { F16::add (t2, h), F16::fmsub (half, di, t1) };
                      mirror = { F16::sub (h, t2), F16::fmsub (minusHalf, di, t1) };
                  });
}

// 2*Z[k] and 2*Z[u - k] from bins k and u - k.
template <bool ZeroImaginary = false, class Twiddles>
void prePass (int32_t u, const Twiddles& tw, const float* inRe, const float* inIm, float* zr, float* zi)
{
    walkBothEnds<ZeroImaginary> (u, inRe, inIm, zr, zi,
                                 [&] (int64_t k, Cx a, Cx b, Cx& low, Cx& mirror)
                                 {
                                     V C, S;
                                     tw.at (k, C, S);
                                     const V sr = F16::add (a.re, b.re), dr = F16::sub (a.re, b.re);
                                     const V si = F16::add (a.im, b.im), di = F16::sub (a.im, b.im);
                                     const V t1 = F16::fmadd (S, si, F16::mul (C, dr));
                                     const V t2 = F16::fmsub (C, si, F16::mul (S, dr));
                                     low = { F16::sub (sr, t2), F16::add (t1, di) };
                                     mirror = { F16::add (t2, sr), F16::sub (t1, di) };
                                 });
}

// Late, unpadded 16 x 16 with column padding 1: the 512-point transforms
// run whole.
bool wholeTransform512 (const WideBlockRealFftPlan& plan)
{
    const WideTwoFactorPlan& c = plan.complexPlan;
    return c.lateCrossTwiddles && c.firstFactor == 16 && c.secondFactor == 16 && c.columnPadding == 1
           && plan.dataLength == c.firstFactor * c.secondFactor;
}

void installPassCodelets (WideBlockRealFftPlan& plan)
{
    const WideTwoFactorPlan& c = plan.complexPlan;
    const int32_t N = c.firstFactor * c.secondFactor, m = c.secondFactor;
    const bool padded = plan.dataLength > 0 && plan.dataLength < N;
    const bool sixteen = c.firstFactor == 16 && c.columnPadding == 1;
    if (c.lateCrossTwiddles)
    {
        if (padded)
        {
            plan.forwardFirstPass = sixteen ? wideForwardPassPadded16 : wideForwardPassPadded;
            plan.forwardFirstPassWindowed = sixteen ? wideForwardPassPadded16Windowed : wideForwardPassPaddedWindowed;
        }
        else
        {
            plan.forwardFirstPass = sixteen ? wideForwardPass16 : wideForwardPass;
            plan.forwardFirstPassWindowed = sixteen ? wideForwardPass16Windowed : wideForwardPassWindowed;
        }
        plan.inverseLastPass = m == 16 ? wideInversePass16 : m == 32 ? wideInversePass32
                                                                     : wideInversePass;
        plan.inverseLastPassWindowed = m == 16   ? wideInversePass16Windowed
                                       : m == 32 ? wideInversePass32Windowed
                                                 : wideInversePassWindowed;
        if (wholeTransform512 (plan))
        {
            plan.fusedForward = wideBlockFusedForward512;
            plan.fusedInverse = wideBlockFusedInverse512;
        }
    }
    else
    {
        if (padded)
        {
            plan.forwardFirstPass = sixteen ? wideForwardPreTwiddledPassPadded16 : wideForwardPreTwiddledPassPadded;
            plan.forwardFirstPassWindowed = sixteen ? wideForwardPreTwiddledPassPadded16Windowed
                                                    : wideForwardPreTwiddledPassPaddedWindowed;
        }
        else
        {
            plan.forwardFirstPass = sixteen ? wideForwardPreTwiddledPass16 : wideForwardPreTwiddledPass;
            plan.forwardFirstPassWindowed = sixteen ? wideForwardPreTwiddledPass16Windowed
                                                    : wideForwardPreTwiddledPassWindowed;
        }
        plan.inverseLastPass = wideInversePreTwiddledPass;
        plan.inverseLastPassWindowed = wideInversePreTwiddledPassWindowed;
    }
}

} // namespace

// First factor of N = n/2: 64 for the middle sizes whose quotient stays a
// multiple of 16, 128 for the two sizes where 16 or 64 would leave a long
// second stage, 16 otherwise.
int32_t wideBlockFirstFactor (int32_t n)
{
    const int32_t N = n / 2;
    if (N == 16384)
        return 16;
    if (N == 65536 || N == 262144)
        return 128;
    if (n >= 4096 && n <= 65537 && (n / 128) % 16 == 0)
        return 64;
    return 16;
}

bool wideBlockPlanServes (int32_t n, int32_t zeroPadFactor)
{
    if (n < 512 || n % 2 != 0 || zeroPadFactor < 1)
        return false;
    const int32_t N = n / 2, d = wideBlockFirstFactor (n);
    // The stages walk powers of two only.
    if ((N & (N - 1)) != 0)
        return false;
    return N % d == 0 && N / d >= 16 && (N / d) % 16 == 0 && (N / zeroPadFactor) % 16 == 0;
}

WideZeroPhaseCodelet wideZeroPhaseCodelet (const WideBlockRealFftPlan& plan)
{
    return wholeTransform512 (plan) ? zeroPhaseIfft512 : nullptr;
}

bool buildFactoredTwiddlesA (int32_t n, float* laneTwiddles, AlignedVector<ComplexPair>& forwardBlock,
                             AlignedVector<ComplexPair>& inverseBlock)
{
    for (int j = 0; j < 16; ++j)
        evaluateTwiddle (j, n, &laneTwiddles[j], &laneTwiddles[16 + j]);
    if (n < 64)
        return true;
    const uint64_t blocks = uint64_t (n / 64);
    if (! growZeroed (forwardBlock, blocks) || ! growZeroed (inverseBlock, blocks))
        return false;
    for (uint64_t b = 0; b < blocks; ++b)
    {
        ComplexPair& w = inverseBlock.data[b];
        evaluateTwiddle (int64_t ((16 * b) % uint64_t (n)), n, &w.re, &w.im);
        forwardBlock.data[b] = { 0.5f * w.re, 0.5f * w.im };
    }
    return true;
}

bool buildWideBlockRealFftPlan (WideBlockRealFftPlan& plan, int32_t n, int32_t zeroPadFactor)
{
    plan = WideBlockRealFftPlan {};
    const int32_t N = n / 2;
    plan.size = n;
    plan.dataLength = N / zeroPadFactor;
    const int32_t d = wideBlockFirstFactor (n), m = N / d;
    const bool late = wideLateFamily (m);

    WideTwoFactorPlan complex;
    const bool built = buildWideTwoFactorPlan (complex, N, d, 1, 16, late ? 256 : 1);
    complex.lateCrossTwiddles = late;
    installWideTwoFactorCodelets (complex);
    moveTwoFactorPlanA (plan.complexPlan, complex);
    releaseTwoFactorTablesA (complex);
    if (! built)
        return false;

    if (! buildRealPostTwiddles (n, plan.forwardTwiddleRe, plan.forwardTwiddleIm, plan.inverseTwiddleRe,
                                 plan.inverseTwiddleIm))
        return false;
    if (n >= kFactoredTwiddleSize
        && ! buildFactoredTwiddlesA (n, plan.laneTwiddles, plan.forwardBlockTwiddles, plan.inverseBlockTwiddles))
        return false;
    if (! growZeroed (plan.halfSpectrum, 2 * uint64_t (N) + 16))
        return false;
    installPassCodelets (plan);
    return true;
}

WideBlockRealFftPlan& moveWideBlockRealFftPlan (WideBlockRealFftPlan& dst, WideBlockRealFftPlan& src)
{
    moveRealRecord (dst, src);
    std::copy (src.laneTwiddles, src.laneTwiddles + 32, dst.laneTwiddles);
    if (&dst != &src)
    {
        takeBuffer (dst.forwardBlockTwiddles, src.forwardBlockTwiddles);
        takeBuffer (dst.inverseBlockTwiddles, src.inverseBlockTwiddles);
    }
    return dst;
}

void releaseWideBlockRealFftPlan (WideBlockRealFftPlan& plan)
{
    releaseBuffer (plan.inverseBlockTwiddles);
    releaseBuffer (plan.forwardBlockTwiddles);
    releaseRealRecord (plan);
}

void wideSpectrumPostPass (int32_t u, WideSpectrumTables tables, const float* zRe, const float* zIm,
                           WideSpectrumOut out)
{
    postPass (u, TableTwiddles { tables.re, tables.im }, zRe, zIm, out.re, out.im);
}

void wideSpectrumPostPassLarge (int32_t u, const WideFactoredTwiddles& tables, const float* zRe, const float* zIm,
                                WideSpectrumOut out)
{
    postPass (u, FactoredTwiddles (tables), zRe, zIm, out.re, out.im);
}

void wideSpectrumPrePass (int32_t u, WideSpectrumTables tables, WideSpectrumIn in, float* zRe, float* zIm)
{
    prePass (u, TableTwiddles { tables.re, tables.im }, in.re, in.im, zRe, zIm);
}

void zeroPhaseWidePrePass (int32_t u, WideSpectrumTables tables, const float* spectrum, float* zRe, float* zIm)
{
    prePass<true> (u, TableTwiddles { tables.re, tables.im }, spectrum, nullptr, zRe, zIm);
}

void wideSpectrumPrePassLarge (int32_t u, const WideFactoredTwiddles& tables, WideSpectrumIn in, float* zRe,
                               float* zIm)
{
    prePass (u, FactoredTwiddles (tables), in.re, in.im, zRe, zIm);
}

namespace
{
// The spectrum passes: Z to the n/2 + 1 bins (forward), and back (inverse).
void spectrumPostPass (const WideBlockRealFftPlan* plan, const float* zr, const float* zi, float* outRe,
                       float* outIm)
{
    const int32_t n = plan->size, u = n / 2;
    if (n >= kFactoredTwiddleSize)
    {
        WideFactoredTwiddles factored;
        std::copy (plan->laneTwiddles, plan->laneTwiddles + 32, factored.lane);
        factored.blocks = plan->forwardBlockTwiddles.data;
        wideSpectrumPostPassLarge (u, factored, zr, zi, { outRe, outIm });
    }
    else
        wideSpectrumPostPass (u, { plan->forwardTwiddleRe.data, plan->forwardTwiddleIm.data }, zr, zi,
                              { outRe, outIm });
    storeFixedBins (u, zr, zi, outRe, outIm);
}

void spectrumPrePass (const WideBlockRealFftPlan* plan, const float* inRe, const float* inIm, float* zr, float* zi)
{
    const int32_t n = plan->size, u = n / 2;
    if (n >= kFactoredTwiddleSize)
    {
        WideFactoredTwiddles factored;
        std::copy (plan->laneTwiddles, plan->laneTwiddles + 32, factored.lane);
        factored.blocks = plan->inverseBlockTwiddles.data;
        wideSpectrumPrePassLarge (u, factored, { inRe, inIm }, zr, zi);
    }
    else
        wideSpectrumPrePass (u, { plan->inverseTwiddleRe.data, plan->inverseTwiddleIm.data }, { inRe, inIm }, zr,
                             zi);
    storeFixedEntries (u, inRe, inIm, zr, zi);
}

// The forward's second half: the second stage from the scratch of
// `complex` (the plan's own or a copy naming other memory) and the
// spectrum passes.
void forwardSecondHalf (const WideBlockRealFftPlan* plan, const WideTwoFactorPlan* complex, float* outRe, float* outIm)
{
    float* zr = plan->halfSpectrum.data;
    float* zi = zr + plan->size / 2 + 16;
    complex->secondStage (complex, zr, zi);
    spectrumPostPass (plan, zr, zi, outRe, outIm);
}

// The inverse's first half: the pre-pass and the first stage into the
// scratch of `complex`.
void inverseFirstHalf (const WideBlockRealFftPlan* plan, const WideTwoFactorPlan* complex, const float* inRe,
                       const float* inIm)
{
    float* zr = plan->halfSpectrum.data;
    float* zi = zr + plan->size / 2 + 16;
    spectrumPrePass (plan, inRe, inIm, zr, zi);
    // A forward transform of (im, re) is the inverse with the parts exchanged.
    complex->firstStage (complex, zi, zr);
}

// Steps by slices: the column pass a slice of its groups a step, the row
// pass a slice of its tiles, at most eight slices each.
int32_t groupSlices (const WideBlockRealFftPlan* plan)
{
    return std::min (plan->complexPlan.secondFactor / 16, 8);
}

int32_t tileSlices (const WideBlockRealFftPlan* plan)
{
    return std::min (plan->complexPlan.firstFactor / 16, 8);
}

int32_t sliceStart (int32_t count, int32_t slices, int32_t i)
{
    return int32_t (int64_t (count) * i / slices);
}

bool sliced (const WideBlockRealFftPlan* plan)
{
    // An empty slice asks whether the plan's codelets have sliced forms.
    const WideTwoFactorPlan* c = &plan->complexPlan;
    return plan->fusedForward == nullptr && plan->dataLength == plan->size / 2 && groupSlices (plan) >= 1
           && tileSlices (plan) >= 1 && wideForwardPassGroups (plan, nullptr, 0, 0)
           && wideInversePassTiles (plan, nullptr, 0, 0) && wideFirstStageGroups (c, nullptr, nullptr, 0, 0)
           && wideSecondStageTiles (c, nullptr, nullptr, 0, 0);
}
} // namespace

void wideBlockForwardExec (WideBlockRealFftPlan* plan, const float* in, float* outRe, float* outIm,
                           const float* window)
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
    forwardSecondHalf (plan, &plan->complexPlan, outRe, outIm);
}

void wideBlockInverseExec (WideBlockRealFftPlan* plan, const float* inRe, const float* inIm, float* out,
                           const float* window)
{
    if (plan->fusedInverse != nullptr)
    {
        plan->fusedInverse (plan, inRe, inIm, out, window);
        return;
    }
    inverseFirstHalf (plan, &plan->complexPlan, inRe, inIm);
    if (window != nullptr)
        plan->inverseLastPassWindowed (plan, out, window);
    else
        plan->inverseLastPass (plan, out);
}

int32_t wideBlockSteps (const WideBlockRealFftPlan* plan, int32_t inverse)
{
    if (sliced (plan))
        return groupSlices (plan) + tileSlices (plan) + (inverse != 0 ? 0 : 1);
    return plan->fusedForward == nullptr ? 2 : 1;
}

uint64_t wideBlockStepWork (const WideBlockRealFftPlan* plan)
{
    if (plan->fusedForward != nullptr)
        return 0;
    const uint64_t scratch = plan->complexPlan.scratch.size * (sizeof (SplitComplexBlock) / sizeof (float));
    // Sliced, Z too (or the input, or the output, while Z is not in use).
    return sliced (plan) ? scratch + uint64_t (plan->size) + 16 : scratch;
}

// With the complex plan's scratch in the work: a copy of the record names
// it, the codelets being the same. Sliced, Z follows it in the work.
void wideBlockStep (WideBlockRealFftPlan* plan, const RealFftStepArgs* a, int32_t inverse, int32_t step)
{
    if (plan->fusedForward != nullptr)
    {
        if (inverse != 0)
            wideBlockInverseExec (plan, a->inRe, a->inIm, a->outRe, nullptr);
        else
            wideBlockForwardExec (plan, a->inRe, a->outRe, a->outIm, nullptr);
        return;
    }
    WideBlockRealFftPlan shadow;
    std::memcpy (static_cast<void*> (&shadow), plan, sizeof (shadow));
    shadow.complexPlan.scratch.data = reinterpret_cast<SplitComplexBlock*> (a->work);
    if (! sliced (plan))
    {
        if (inverse == 0 && step == 0)
            plan->forwardFirstPass (&shadow, a->inRe);
        else if (inverse == 0)
            forwardSecondHalf (plan, &shadow.complexPlan, a->outRe, a->outIm);
        else if (step == 0)
            inverseFirstHalf (plan, &shadow.complexPlan, a->inRe, a->inIm);
        else
            plan->inverseLastPass (&shadow, a->outRe);
        return;
    }
    const int32_t n = plan->size, u = n / 2;
    float* zr = a->work + plan->complexPlan.scratch.size * (sizeof (SplitComplexBlock) / sizeof (float));
    float* zi = zr + u + 16;
    const int32_t groups = plan->complexPlan.secondFactor / 16, tiles = plan->complexPlan.firstFactor / 16;
    const int32_t G = groupSlices (plan), T = tileSlices (plan);
    if (step < G)
    {
        const int32_t first = sliceStart (groups, G, step), end = sliceStart (groups, G, step + 1);
        if (inverse == 0)
        {
            // The input is read now, into Z's place, which the row pass fills later.
            if (step == 0)
                std::memcpy (zr, a->inRe, sizeof (float) * size_t (n));
            wideForwardPassGroups (&shadow, zr, first, end);
        }
        else
        {
            if (step == 0)
                spectrumPrePass (plan, a->inRe, a->inIm, zr, zi);
            wideFirstStageGroups (&shadow.complexPlan, zi, zr, first, end);
        }
        return;
    }
    if (step < G + T)
    {
        const int32_t i = step - G;
        const int32_t first = sliceStart (tiles, T, i), end = sliceStart (tiles, T, i + 1);
        if (inverse == 0)
            wideSecondStageTiles (&shadow.complexPlan, zr, zi, first, end);
        else
        {
            // The output gathers in Z's place and goes out whole.
            wideInversePassTiles (&shadow, zr, first, end);
            if (step == G + T - 1)
                std::memcpy (a->outRe, zr, sizeof (float) * size_t (n));
        }
        return;
    }
    spectrumPostPass (plan, zr, zi, a->outRe, a->outIm);
}

} // namespace avx512
} // namespace hvfft
