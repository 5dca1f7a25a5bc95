// The wide builds' zero-phase inverse FFT: levels down to a base of 512
// points, eight (AVX2) or sixteen (AVX-512) values of a level per step.
//
// A level of m points splits its half spectrum V[0 .. m/2] into the even
// bins, which the next level (or the base) transforms, and the odd bins,
// taken as V[1], V[5], V[9], ..., V[7], V[3] through one forward real FFT U
// of m/4 points. With theta = 2 pi j/m, z_j = 2 (cos theta Re U_j +
// sin theta Im U_j) and f_j = 2 (cos theta Im U_j - sin theta Re U_j), the
// half-size result y_E gives
//   y[j] = y_E[j] + z_j,           y[m/2 - j] = y_E[j] - z_j,     j <= m/8,
//   y[m/4 - j] = y_E[m/4 - j] - f_j, y[m/4 + j] = y_E[m/4 - j] + f_j, j < m/8,
// which is y[0 .. m/2]; the output is even, so the top level writes
// y[m - j] from the very registers it stores y[j] from.

#include "fft/isa/FftBuild.h"
#include "fft/isa/HalfTurnSinCos.h"
#if defined(HV_ISA_AVX512)
#include "fft/isa/avx512/BlockPlanRecords.h"
#else
#include "fft/isa/avx2/LargeFftPlans.h"
#endif

#include <cstring>

namespace hvfft
{
namespace HV_ISA_NS
{
namespace
{
using L = simd::F<simd::kFloatWidth>;
using S = simd::F<1>;
using V = L::V;
constexpr int32_t W = L::width;

void inverseWithZeroImaginary (ZeroPhaseIfftPlan* plan, const float* x, float* out)
{
    plan->base.inverse (&plan->base, x, plan->baseZeros.data, out, nullptr);
}

// evenSamples[k] = V[2k] (k < m/4), oddSamples[k] = V[4k+1] and
// oddSamples[m/4-1-k] = V[4k+3] (k < m/8). Each step reads its 4W inputs
// before it writes 2W even ones below them, so v may be `even` itself.
void descend (const float* v, float* even, float* odd, int32_t m)
{
    const int32_t q = m / 4;
    for (int32_t s = 0; s < m / (8 * W); ++s)
    {
        const float* src = v + 4 * W * s;
        V e0, o0, e1, o1, a, b;
        L::deinterleave (L::loadu (src), L::loadu (src + W), e0, o0);
        L::deinterleave (L::loadu (src + 2 * W), L::loadu (src + 3 * W), e1, o1);
        L::deinterleave (o0, o1, a, b);
        L::store (even + 2 * W * s, e0);
        L::store (even + 2 * W * s + W, e1);
        L::store (odd + W * s, a);
        L::store (odd + q - W * (s + 1), L::reverse (b));
    }
    even[q] = v[m / 2];
}

// One level's combine in place over y_E in out[0 .. m/4]. The outer level
// also writes the mirror half y[m/2 + 1 .. m - 1].
template <bool Outer>
void combine (const ZeroPhaseIfftLevel& level, float* out)
{
    const int32_t m = level.size, q = m / 4, h = m / 2;
    const float* re = level.oddRe.data;
    const float* im = level.oddIm.data;
    const float* ct = level.cosTable.data;
    const float* st = level.sinTable.data;
    for (int32_t j = 0; j + W <= m / 8; j += W)
    {
        const V even = L::loadu (out + j);
        const V mirror = L::reverse (L::loadu (out + q - j - W + 1));
        const V r = L::load (re + j), i = L::load (im + j), c = L::load (ct + j), s = L::load (st + j);
        const V z = L::fmsub (r, c, L::mul (i, s));
        const V f = L::fmadd (i, c, L::mul (r, s));
        const V low = L::add (even, z), high = L::sub (even, z);
        const V below = L::sub (mirror, f), above = L::add (mirror, f);
        L::storeu (out + j, low);
        L::storeu (out + h - j - W + 1, L::reverse (high));
        L::storeu (out + q - j - W + 1, L::reverse (below));
        // Stored after `below`: both runs hold y[m/4] when j = 0, and this
        // one's value is kept.
        L::storeu (out + q + j, above);
        if constexpr (Outer)
        {
            if (j > 0) // y[m - j] for j >= 1; the first block's are copied below
                L::storeu (out + m - j - W + 1, L::reverse (low));
            L::storeu (out + h + j, high);
            L::storeu (out + 3 * q + j, below);
            L::storeu (out + 3 * q - j - W + 1, L::reverse (above));
        }
    }
    const int32_t k = m / 8;
    const S::V z = S::fmsub (S::set1 (re[k]), S::set1 (ct[k]), S::mul (S::set1 (im[k]), S::set1 (st[k])));
    const S::V even = S::set1 (out[k]);
    out[k] = S::lane0 (S::add (even, z));
    out[h - k] = S::lane0 (S::sub (even, z));
    if constexpr (Outer)
    {
        out[m - k] = out[k];
        out[h + k] = out[h - k];
        for (int32_t j = 1; j < W; ++j)
            out[m - j] = out[j];
    }
}

void runZeroPhaseLevels (ZeroPhaseLevelSet& set, const float* x, float* out, ZeroPhaseIfftPlan* plan)
{
    float* even = set.evenSamples.data;
    float* odd = set.oddSamples.data;
    const float* v = x;
    for (uint64_t i = 0; i < set.levelCount; ++i)
    {
        ZeroPhaseIfftLevel& level = set.levels[i];
        descend (v, even, odd, level.size);
        level.oddFft.forward (&level.oddFft, odd, level.oddRe.data, level.oddIm.data, nullptr);
        v = even;
    }
    plan->baseExec (plan, even, out);
    for (uint64_t i = set.levelCount; i-- > 1;)
        combine<false> (set.levels[i], out);
    combine<true> (set.levels[0], out);
}
} // namespace

void fillZeroPhaseTables (float* cosTable, float* sinTable, int32_t m)
{
    const int32_t count = m / 8 + 1;
    int32_t j = 0;
    for (; j + W <= count; j += W)
    {
        V c, s;
        halfTurnSinCosLanes<L> (L::div (L::mul (L::iota (size_t (j)), L::set1 (-2.0f)), L::set1 (float (m))), c, s);
        L::storeu (cosTable + j, L::add (c, c));
        L::storeu (sinTable + j, L::add (s, s));
    }
    for (; j < count; ++j)
    {
        float c, s;
        halfTurnSinCos (float (j) * -2.0f / float (m), &c, &s);
        cosTable[j] = 2.0f * c;
        sinTable[j] = 2.0f * s;
    }
}

void zeroPhaseIfft16 (ZeroPhaseIfftPlan* plan, const float* x, float* out)
{
    inverseWithZeroImaginary (plan, x, out);
}
void zeroPhaseIfft32 (ZeroPhaseIfftPlan* plan, const float* x, float* out)
{
    inverseWithZeroImaginary (plan, x, out);
}
void zeroPhaseIfft64 (ZeroPhaseIfftPlan* plan, const float* x, float* out)
{
    inverseWithZeroImaginary (plan, x, out);
}
#if defined(HV_ISA_AVX512)
namespace
{
// The block plan's own zero-phase codelet where it has one (plan A: 512
// points; plan B: 128 and 256).
template <class Sub>
void blockPlanBase (ZeroPhaseIfftPlan* plan, const float* x, float* out)
{
    auto* sub = static_cast<Sub*> (plan->base.largePlan);
    if (sub->fusedZeroPhaseInverse != nullptr)
        sub->fusedZeroPhaseInverse (sub, x, out);
    else
        inverseWithZeroImaginary (plan, x, out);
}
} // namespace

void zeroPhaseWideBlockBase (ZeroPhaseIfftPlan* plan, const float* x, float* out)
{
    blockPlanBase<WideBlockRealFftPlan> (plan, x, out);
}
void zeroPhaseNarrowBlockBase (ZeroPhaseIfftPlan* plan, const float* x, float* out)
{
    blockPlanBase<NarrowBlockRealFftPlan> (plan, x, out);
}
#else
// The large plan's own zero-phase codelet where it has one (128 to 512 points).
void zeroPhaseLargePlanBase (ZeroPhaseIfftPlan* plan, const float* x, float* out)
{
    largeRealFftZeroPhaseInverse (static_cast<LargeRealFftPlan*> (plan->base.largePlan), x, out);
}
#endif

void zeroPhaseIfftExec (ZeroPhaseIfftPlan* plan, const float* x, float* out)
{
    runZeroPhaseLevels (plan->levels, x, out, plan);
}

bool setupZeroPhaseIfftBase (ZeroPhaseIfftPlan* plan, int32_t c)
{
    std::memset (static_cast<void*> (plan), 0, sizeof (*plan));
    plan->planWord = kPlanWord;
    plan->size = c;
    plan->baseLength = c;
    if (! setupRealFftPlan (&plan->base, c, 1) || plan->base.inverse == nullptr
        || ! growZeroed (plan->baseZeros, uint64_t (c / 2 + 1)))
        return false;
    switch (c)
    {
        case 16: plan->exec = zeroPhaseIfft16; break;
        case 32: plan->exec = zeroPhaseIfft32; break;
        case 64: plan->exec = zeroPhaseIfft64; break;
        default:
#if defined(HV_ISA_AVX512)
            if (plan->base.forward == wideBlockForward)
            {
                plan->exec = zeroPhaseWideBlockBase;
                auto* sub = static_cast<WideBlockRealFftPlan*> (plan->base.largePlan);
                sub->fusedZeroPhaseInverse = wideZeroPhaseCodelet (*sub);
            }
            else
            {
                plan->exec = zeroPhaseNarrowBlockBase;
                auto* sub = static_cast<NarrowBlockRealFftPlan*> (plan->base.largePlan);
                sub->fusedZeroPhaseInverse = narrowZeroPhaseCodelet (*sub);
            }
#else
            plan->exec = zeroPhaseLargePlanBase;
            {
                auto* sub = static_cast<LargeRealFftPlan*> (plan->base.largePlan);
                sub->zeroPhaseWhole = largeZeroPhaseCodelet (*sub);
            }
#endif
            break;
    }
    plan->kind = c <= 64 ? 2 : 0;
    return true;
}

bool setupZeroPhaseIfftPlan (ZeroPhaseIfftPlan* plan, int32_t n, int32_t baseLimit)
{
    // Powers of two from 16 up: other sizes get no plan.
    if (n < 16 || n > kMaxFftSize || (n & (n - 1)) != 0 || baseLimit < 32)
    {
        std::memset (static_cast<void*> (plan), 0, sizeof (*plan));
        plan->planWord = kPlanWord;
        plan->size = n;
        return true;
    }
    int32_t c = n, count = 0;
    while (c >= baseLimit)
    {
        c /= 2;
        ++count;
    }
    bool ok = setupZeroPhaseIfftBase (plan, c);
    if (ok && count > 0)
    {
        plan->size = n;
        plan->baseExec = plan->exec;
        plan->exec = zeroPhaseIfftExec;
        ok = buildZeroPhaseLevels (&plan->levels, n, count);
    }
    if (! ok)
        destroyZeroPhaseIfftPlanBody (plan);
    return ok;
}

} // namespace HV_ISA_NS
} // namespace hvfft
