// The twiddle evaluation of the large plans and their real-spectrum tables.

#include "fft/isa/FftBuild.h"
#include "fft/isa/avx512/BlockPlanRecords.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace hvfft
{
namespace avx512
{
namespace
{
float clearLow12Bits (float v)
{
    uint32_t bits;
    std::memcpy (&bits, &v, 4);
    bits &= 0xfffff000u;
    std::memcpy (&v, &bits, 4);
    return v;
}

// cos(pi*t) and sin(pi*t): reduced to an eighth of a turn, then odd and even
// series in the reduced angle. pi/4 and (pi/4)^2/2 are split into a short
// head and a correction, and the rounding error of each head product is
// carried into the sum, so the tables agree with a correctly rounded result
// in all but a few entries while staying bit-reproducible.
void halfTurnSinCos (float t, float* cosOut, float* sinOut)
{
    if (std::isinf (t))
    {
        *cosOut = *sinOut = std::numeric_limits<float>::quiet_NaN();
        return;
    }
    if (std::fabs (t) > 1.0e7f)
    {
        *cosOut = *sinOut = 0.0f;
        return;
    }
    const float u = 4.0f * t;
    const int32_t whole = static_cast<int32_t> (u);
    const int32_t q = whole >= 0 ? whole + 1 : whole;
    const float f = u - static_cast<float> (q & ~1); // |f| <= 1
    const float z = f * f;

    constexpr float c1hi = 0.78515625f;
    float P = std::fma (std::fma (std::fma (std::fma (std::fma (-1.7572477e-9f, z, 3.1336168e-7f), z,
                                                      -3.6576203e-5f),
                                            z, 0.0024903945f),
                                  z, -2.6518048e-5f),
                        z, 0.00024191340f);
    P = std::fma (z, -0.080718994140625f, P);
    const float s0 = c1hi * f;
    const float fh = clearLow12Bits (f);
    const float e1 = std::fma (-c1hi, fh, s0);
    const float e = std::fma (c1hi, f - fh, -e1);
    float S = s0 + std::fma (f, P, e);
    if (t == 0.0f && std::signbit (t))
        S = -0.0f;

    constexpr float c2hi = 0.308349609375f; // minus the head of -(pi/4)^2/2
    const float R = std::fma (std::fma (std::fma (std::fma (std::fma (1.1501159e-10f, z, -2.4611369e-8f), z,
                                                            3.5908604e-6f),
                                                  z, -0.00032599189f),
                                        z, 0.015854344f),
                              z, -7.5528158e-5f);
    const float c0 = -c2hi * z;
    const float zh = clearLow12Bits (z);
    const float ce1 = std::fma (c2hi, zh, c0);
    const float ce = std::fma (c2hi, zh - z, -ce1);
    const float s1 = 1.0f + c0;
    const float low = c0 + (1.0f - s1);
    const float C = s1 + std::fma (z, R, low + ce);

    float re = (q & 2) == 0 ? C : S;
    float im = (q & 2) == 0 ? S : C;
    if (((q + 2) & 4) != 0)
        re = -re;
    if ((q & 4) != 0)
        im = -im;
    *cosOut = re;
    *sinOut = im;
}
} // namespace

void evaluateTwiddle (int64_t k, int64_t a, float* re, float* im)
{
    int64_t r = k % a;
    if (r < 0)
        r += a;
    const float t = static_cast<float> (r) * -2.0f / static_cast<float> (a);
    halfTurnSinCos (t, re, im);
}

bool buildRealPostTwiddles (int32_t n, AlignedVector<float>& forwardRe, AlignedVector<float>& forwardIm,
                            AlignedVector<float>& inverseRe, AlignedVector<float>& inverseIm)
{
    if (n < 4)
        return true;
    const uint64_t quarter = uint64_t (n / 4);
    if (! growZeroed (forwardRe, quarter) || ! growZeroed (forwardIm, quarter)
        || ! growZeroed (inverseRe, quarter) || ! growZeroed (inverseIm, quarter))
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
