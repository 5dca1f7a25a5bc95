// The twiddle evaluation of the large plans.

#include "fft/isa/FftBuild.h"
#include "fft/isa/avx512/BlockPlanRecords.h"

#include <cmath>
#include <cstring>

namespace hvfft
{
namespace avx512
{
namespace
{
// The upper half of the value: its low 12 mantissa bits cleared, so its
// products with the 8-bit leading constants below are exact.
float highPart (float v)
{
    uint32_t bits;
    std::memcpy (&bits, &v, 4);
    bits &= 0xfffff000u;
    std::memcpy (&v, &bits, 4);
    return v;
}
} // namespace

// Single precision throughout: the angle is t = -2r/a half turns, reduced to
// f in [-1, 1] eighths of a turn around the nearest quarter, and sin(pi f/4),
// cos(pi f/4) come from short series whose leading products carry their
// rounding error (pi/4 = 0.78515625 + 0.00024191340, (pi/4)^2/2 =
// 0.308349609375 + 7.5528158e-5). The exact axes come out exact and W_a^0 is
// (1, -0).
void evaluateTwiddle (int64_t k, int64_t a, float* re, float* im)
{
    int64_t r = k % a;
    if (r < 0)
        r += a;
    const float t = float (r) * -2.0f / float (a);
    const float u = 4.0f * t;
    const int32_t whole = int32_t (u);
    const int32_t q = whole >= 0 ? whole + 1 : whole;
    const float f = u - float (q & ~1);
    const float z = f * f;

    float p = std::fma (-1.7572477e-9f, z, 3.1336168e-7f);
    p = std::fma (p, z, -3.6576203e-5f);
    p = std::fma (p, z, 0.0024903945f);
    p = std::fma (p, z, -2.6518048e-5f);
    p = std::fma (p, z, 0.00024191340f);
    p = std::fma (z, -0.080718994f, p);
    const float s0 = 0.78515625f * f;
    const float fh = highPart (f);
    const float se1 = std::fma (-0.78515625f, fh, s0);
    const float se = std::fma (0.78515625f, f - fh, -se1);
    float S = s0 + std::fma (f, p, se);
    if (t == 0.0f && std::signbit (t))
        S = -0.0f;

    float c = std::fma (1.1501159e-10f, z, -2.4611369e-8f);
    c = std::fma (c, z, 3.5908604e-6f);
    c = std::fma (c, z, -0.00032599189f);
    c = std::fma (c, z, 0.015854344f);
    c = std::fma (c, z, -7.5528158e-5f);
    const float c0 = -0.308349609375f * z;
    const float zh = highPart (z);
    const float ce1 = std::fma (0.308349609375f, zh, c0);
    const float ce = std::fma (0.308349609375f, zh - z, -ce1);
    const float s1 = 1.0f + c0;
    const float low = c0 + (1.0f - s1);
    const float C = s1 + std::fma (z, c, low + ce);

    float x = (q & 2) == 0 ? C : S;
    float y = (q & 2) == 0 ? S : C;
    if (((q + 2) & 4) != 0)
        x = -x;
    if ((q & 4) != 0)
        y = -y;
    *re = x;
    *im = y;
}

bool buildRealPostTwiddles (int32_t n, AlignedVector<float>& forwardRe, AlignedVector<float>& forwardIm,
                            AlignedVector<float>& inverseRe, AlignedVector<float>& inverseIm)
{
    const uint64_t quarter = n >= 4 ? uint64_t (n / 4) : 0;
    if (! growZeroed (forwardRe, quarter) || ! growZeroed (forwardIm, quarter) || ! growZeroed (inverseRe, quarter)
        || ! growZeroed (inverseIm, quarter))
        return false;
    for (uint64_t k = 0; k < quarter; ++k)
    {
        float c, s;
        evaluateTwiddle (int64_t (k), n, &c, &s);
        inverseRe.data[k] = c;
        inverseIm.data[k] = s;
        forwardRe.data[k] = 0.5f * c;
        forwardIm.data[k] = 0.5f * s;
    }
    return true;
}

} // namespace avx512
} // namespace hvfft
