// Zero-phase inverse FFT: the inverse of a purely real half spectrum,
// y[j] = X[0] + (-1)^j X[n/2] + 2 sum_k X[k] cos(2 pi jk/n).
//
// Each level halves the size: the even-indexed bins form the next level's
// input, the odd-indexed ones a cosine sum z computed as a DCT through one
// real FFT of a quarter of the level's size (the odd values are reordered as
// even ones forward, odd ones backward), and y[j] = Y[j] + z[j],
// y[j + m/2] = Y[j] - z[j]. The recursion ends on an inverse real FFT of at
// most 128 points with zero imaginary parts.

#include "fft/isa/FftBuild.h"

#include <cstring>

namespace hvfft
{
namespace HV_ISA_NS
{
namespace
{
void baseWith (ZeroPhaseIfftPlan* plan, const float* spectrum, float* out)
{
    plan->base.inverse (&plan->base, spectrum, plan->baseZeros.data, out, nullptr);
}

void releaseLevel (ZeroPhaseIfftLevel& level)
{
    releaseBuffer (level.oddIm);
    releaseBuffer (level.oddRe);
    releaseBuffer (level.sinTable);
    releaseBuffer (level.cosTable);
    releaseRealFftPlanBody (&level.levelFft);
}

bool buildLevel (ZeroPhaseIfftLevel& level, int32_t m)
{
    level.levelSize = m;
    const int32_t q = m / 4;
    bool ok = growZeroed (level.cosTable, uint64_t (m / 8 + 1));
    ok = ok && growZeroed (level.sinTable, uint64_t (m / 8 + 1));
    ok = ok && growZeroed (level.oddRe, uint64_t (q / 2 + 1));
    ok = ok && growZeroed (level.oddIm, uint64_t (q / 2 + 1));
    if (! ok)
        return false;
    for (int32_t u = 0; u <= m / 8; ++u)
    {
        float c, s;
        sinCosPi (static_cast<float> (u) * 2.0f / static_cast<float> (m), &c, &s);
        level.cosTable.data[u] = 2.0f * c;
        level.sinTable.data[u] = -2.0f * s;
    }
    return setupRealFftPlan (&level.levelFft, q, 1) && level.levelFft.forward != nullptr;
}

bool buildZeroPhaseLevels (ZeroPhaseIfftPlan* plan, int32_t n, int32_t levelCount)
{
    bool ok = growZeroed (plan->oddScratch, uint64_t (n / 4));
    ok = ok && growZeroed (plan->evenScratch, uint64_t (n / 4 + 1));
    if (! ok)
        return false;
    const uint64_t bytes = sizeof (ZeroPhaseIfftLevel) * uint64_t (levelCount);
    void* block = allocateBlock (bytes);
    if (block == nullptr)
        return false;
    std::memset (block, 0, bytes);
    plan->levels = static_cast<ZeroPhaseIfftLevel*> (block);
    plan->levelCount = uint64_t (levelCount);
    int32_t m = n;
    for (int32_t i = 0; i < levelCount; ++i, m /= 2)
        if (! buildLevel (plan->levels[i], m))
            return false;
    return true;
}
} // namespace

void zeroPhaseBase16 (ZeroPhaseIfftPlan* plan, const float* spectrum, float* out)
{
    baseWith (plan, spectrum, out);
}
void zeroPhaseBase32 (ZeroPhaseIfftPlan* plan, const float* spectrum, float* out)
{
    baseWith (plan, spectrum, out);
}
void zeroPhaseBase64 (ZeroPhaseIfftPlan* plan, const float* spectrum, float* out)
{
    baseWith (plan, spectrum, out);
}
void zeroPhaseBase128 (ZeroPhaseIfftPlan* plan, const float* spectrum, float* out)
{
    baseWith (plan, spectrum, out);
}

void zeroPhaseLevelRecursion (ZeroPhaseIfftPlan* plan, const float* spectrum, float* out)
{
    float* odd = plan->oddScratch.data;
    float* even = plan->evenScratch.data;
    const float* v = spectrum;
    for (uint64_t i = 0; i < plan->levelCount; ++i)
    {
        ZeroPhaseIfftLevel& level = plan->levels[i];
        const int32_t m = level.levelSize;
        const int32_t q = m / 4;
        // Odd bins first (the even copy below runs in place from level 2 on),
        // reordered so that the level's FFT gives the cosine sums.
        for (int32_t k = 0; k < q / 2; ++k)
        {
            odd[k] = v[4 * k + 1];
            odd[q - 1 - k] = v[4 * k + 3];
        }
        level.levelFft.forward (&level.levelFft, odd, level.oddRe.data, level.oddIm.data, nullptr);
        const float last = v[m / 2];
        for (int32_t k = 0; k < m / 4; ++k)
            even[k] = v[2 * k];
        even[m / 4] = last;
        v = even;
    }
    plan->baseExec (plan, even, out);
    for (uint64_t i = plan->levelCount; i-- > 0;)
    {
        const ZeroPhaseIfftLevel& level = plan->levels[i];
        const int32_t m = level.levelSize;
        const int32_t q = m / 4;
        const float* re = level.oddRe.data;
        const float* im = level.oddIm.data;
        const float* ct = level.cosTable.data;
        const float* st = level.sinTable.data;
        const int32_t half = m / 2;
        // z[j] for j <= q/2 from the tables, q/2 < j < q by the mirror bin,
        // z[q] = 0 and z[2q - j] = -z[j].
        for (int32_t j = 0; j <= q / 2; ++j)
        {
            const float z = ct[j] * re[j] - st[j] * im[j];
            const float a = out[j];
            out[j] = a + z;
            out[j + half] = a - z;
            if (j > 0)
            {
                const float b = out[2 * q - j];
                out[2 * q - j] = b - z;
                out[2 * q - j + half] = b + z;
            }
        }
        for (int32_t j = q / 2 + 1; j < q; ++j)
        {
            const int32_t jm = q - j;
            const float z = -(st[jm] * re[jm] + ct[jm] * im[jm]);
            const float a = out[j];
            out[j] = a + z;
            out[j + half] = a - z;
            const float b = out[2 * q - j];
            out[2 * q - j] = b - z;
            out[2 * q - j + half] = b + z;
        }
        out[q + half] = out[q]; // z[q] = 0
    }
}

bool setupZeroPhaseIfftPlan (ZeroPhaseIfftPlan* plan, int32_t n, int32_t baseLimit)
{
    std::memset (static_cast<void*> (plan), 0, sizeof (*plan));
    plan->planWord = kPlanWord;
    plan->baseSize = n;
    if (n < 16 || n > kMaxFftSize || (n & (n - 1)) != 0 || baseLimit < 32)
        return true; // no exec
    int32_t c = n, levels = 0;
    while (c >= baseLimit)
    {
        c /= 2;
        ++levels;
    }
    if (c != 16 && c != 32 && c != 64 && c != 128)
        return true;
    plan->baseLength = c;
    if (! setupRealFftPlan (&plan->base, c, 1) || ! growZeroed (plan->baseZeros, uint64_t (c / 2 + 1)))
    {
        destroyZeroPhaseIfftPlanBody (plan);
        return false;
    }
    plan->kind = c == 16 ? 2 : 1;
    const ZeroPhaseIfftEntry base = c == 16   ? zeroPhaseBase16
                                    : c == 32 ? zeroPhaseBase32
                                    : c == 64 ? zeroPhaseBase64
                                              : zeroPhaseBase128;
    if (levels == 0)
    {
        plan->exec = base;
        return true;
    }
    plan->baseExec = base;
    if (! buildZeroPhaseLevels (plan, n, levels))
    {
        destroyZeroPhaseIfftPlanBody (plan);
        return false;
    }
    plan->exec = zeroPhaseLevelRecursion;
    return true;
}

ZeroPhaseIfftPlan* moveZeroPhaseIfftPlanToHeap (ZeroPhaseIfftPlan* plan)
{
    void* block = allocatePlanBlock (sizeof (ZeroPhaseIfftPlan));
    if (block == nullptr)
        return nullptr;
    std::memset (block, 0, sizeof (ZeroPhaseIfftPlan));
    ZeroPhaseIfftPlan* heap = static_cast<ZeroPhaseIfftPlan*> (block);
    heap->baseSize = plan->baseSize;
    heap->kind = plan->kind;
    heap->exec = plan->exec;
    heap->planWord = plan->planWord;
    moveRealFftPlanInto (&heap->base, &plan->base);
    heap->baseExec = plan->baseExec;
    heap->baseLength = plan->baseLength;
    heap->levels = plan->levels;
    heap->levelCount = plan->levelCount;
    plan->levels = nullptr;
    plan->levelCount = 0;
    heap->oddScratch = plan->oddScratch;
    heap->evenScratch = plan->evenScratch;
    heap->baseZeros = plan->baseZeros;
    plan->oddScratch = AlignedVector<float> {};
    plan->evenScratch = AlignedVector<float> {};
    plan->baseZeros = AlignedVector<float> {};
    return heap;
}

void destroyZeroPhaseIfftPlanBody (ZeroPhaseIfftPlan* plan)
{
    releaseBuffer (plan->baseZeros);
    releaseBuffer (plan->evenScratch);
    releaseBuffer (plan->oddScratch);
    if (plan->levels != nullptr)
    {
        for (uint64_t i = 0; i < plan->levelCount; ++i)
            releaseLevel (plan->levels[i]);
        freeBlock (plan->levels, sizeof (ZeroPhaseIfftLevel) * plan->levelCount);
    }
    plan->levels = nullptr;
    plan->levelCount = 0;
    releaseRealFftPlanBody (&plan->base);
}

ZeroPhaseIfftPlanRef* createZeroPhaseIfftPlan (ZeroPhaseIfftPlanRef* out, int32_t n)
{
    *out = ZeroPhaseIfftPlanRef {};
    ZeroPhaseIfftPlan local;
    if (! setupZeroPhaseIfftPlan (&local, n, 256))
        return out;
    // Sizes without a transform get a null plan rather than one without exec.
    if (local.exec == nullptr)
    {
        destroyZeroPhaseIfftPlanBody (&local);
        return out;
    }
    ZeroPhaseIfftPlan* heap = moveZeroPhaseIfftPlanToHeap (&local);
    destroyZeroPhaseIfftPlanBody (&local);
    if (heap != nullptr)
        *out = ZeroPhaseIfftPlanRef { heap, heap->exec, heap->planWord };
    return out;
}

void destroyZeroPhaseIfftPlan (ZeroPhaseIfftPlan* plan)
{
    if (plan == nullptr)
        return;
    destroyZeroPhaseIfftPlanBody (plan);
    freePlanBlock (plan);
}

} // namespace HV_ISA_NS
} // namespace hvfft
