// The SSE2 build's zero-phase inverse FFT: levels down to a base of at most
// 128 points, run as an inverse real FFT with zero imaginary parts.
//
// Each level halves the size: the even-indexed bins form the next level's
// input, the odd-indexed ones a cosine sum z computed as a DCT through one
// real FFT of a quarter of the level's size (the odd values are reordered as
// even ones forward, odd ones backward), and y[j] = Y[j] + z[j],
// y[j + m/2] = Y[j] - z[j].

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
} // namespace

void fillZeroPhaseTables (float* cosTable, float* sinTable, int32_t m)
{
    for (int32_t u = 0; u <= m / 8; ++u)
    {
        float c, s;
        sinCosPi (static_cast<float> (u) * 2.0f / static_cast<float> (m), &c, &s);
        cosTable[u] = 2.0f * c;
        sinTable[u] = -2.0f * s;
    }
}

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
    ZeroPhaseLevelSet& set = plan->levels;
    float* odd = set.oddSamples.data;
    float* even = set.evenSamples.data;
    const float* v = spectrum;
    for (uint64_t i = 0; i < set.levelCount; ++i)
    {
        ZeroPhaseIfftLevel& level = set.levels[i];
        const int32_t m = level.size;
        const int32_t q = m / 4;
        // Odd bins first (the even copy below runs in place from level 2 on),
        // reordered so that the level's FFT gives the cosine sums.
        for (int32_t k = 0; k < q / 2; ++k)
        {
            odd[k] = v[4 * k + 1];
            odd[q - 1 - k] = v[4 * k + 3];
        }
        level.oddFft.forward (&level.oddFft, odd, level.oddRe.data, level.oddIm.data, nullptr);
        const float last = v[m / 2];
        for (int32_t k = 0; k < m / 4; ++k)
            even[k] = v[2 * k];
        even[m / 4] = last;
        v = even;
    }
    plan->baseExec (plan, even, out);
    for (uint64_t i = set.levelCount; i-- > 0;)
    {
        const ZeroPhaseIfftLevel& level = set.levels[i];
        const int32_t m = level.size;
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
    plan->size = n;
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
    if (! buildZeroPhaseLevels (&plan->levels, n, levels))
    {
        destroyZeroPhaseIfftPlanBody (plan);
        return false;
    }
    plan->exec = zeroPhaseLevelRecursion;
    return true;
}

} // namespace HV_ISA_NS
} // namespace hvfft
