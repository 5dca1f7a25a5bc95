// The large plans' twiddle tables against a scalar evaluation of the
// library's twiddle formula written out here: every entry bit for bit, and
// the formula itself within one rounding of the double-precision value.

#include "tests/fft/Avx512PlanTestSupport.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace
{
struct Pair
{
    float re, im;
};

float clearLow12 (float v)
{
    return std::bit_cast<float> (std::bit_cast<uint32_t> (v) & 0xfffff000u);
}

// W_a^k = (cos, sin) of -2*pi*k/a, step by step as the library defines it.
Pair referenceTwiddle (int64_t k, int64_t a)
{
    int64_t r = k % a;
    if (r < 0)
        r += a;
    const float t = float (r) * -2.0f / float (a);
    const float u = 4.0f * t;
    const int32_t T = int32_t (u);
    const int32_t q = T >= 0 ? T + 1 : T;
    const float f = u - float (q & ~1);
    const float z = f * f;

    float P = -1.7572477e-9f;
    for (float c : { 3.1336168e-7f, -3.6576203e-5f, 0.0024903945f, -2.6518048e-5f, 0.00024191340f })
        P = std::fma (P, z, c);
    P = std::fma (z, -0.080718994f, P);
    const float s0 = 0.78515625f * f;
    const float fh = clearLow12 (f);
    const float se1 = std::fma (-0.78515625f, fh, s0);
    const float se = std::fma (0.78515625f, f - fh, -se1);
    float S = s0 + std::fma (f, P, se);
    if (std::bit_cast<uint32_t> (t) == 0x80000000u)
        S = -0.0f;

    float R = 1.1501159e-10f;
    for (float c : { -2.4611369e-8f, 3.5908604e-6f, -0.00032599189f, 0.015854344f, -7.5528158e-5f })
        R = std::fma (R, z, c);
    const float c0 = -0.308349609375f * z;
    const float zh = clearLow12 (z);
    const float ce1 = std::fma (0.308349609375f, zh, c0);
    const float ce = std::fma (0.308349609375f, zh - z, -ce1);
    const float s1 = 1.0f + c0;
    const float low = c0 + (1.0f - s1);
    const float C = s1 + std::fma (z, R, low + ce);

    Pair w = (q & 2) == 0 ? Pair { C, S } : Pair { S, C };
    if ((q + 2) & 4)
        w.re = -w.re;
    if (q & 4)
        w.im = -w.im;
    return w;
}

bool sameBits (float a, float b)
{
    return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b);
}

TEST (Avx512Twiddles, EvaluationMatchesTheFormulaBitForBit)
{
    AVX512_PLANS_REQUIRE_CPU();
    for (int64_t a : { 8, 16, 64, 128, 1000, 4096, 65536, 1 << 20, 1 << 26 })
        for (int64_t k = -5; k < 2 * a; k += std::max<int64_t> (1, a / 4099))
        {
            float c, s;
            hvfft::avx512::evaluateTwiddle (k, a, &c, &s);
            const Pair w = referenceTwiddle (k, a);
            ASSERT_TRUE (sameBits (c, w.re) && sameBits (s, w.im)) << k << "/" << a;
            // Within about one rounding of the true value. The angle is formed
            // in single precision, exact only for a power of two up to 2^24;
            // otherwise its rounding adds up to pi * 1.2e-7.
            const double tol = (a & (a - 1)) == 0 && a <= (1 << 24) ? 1e-7 : 5e-7;
            const double angle = -2.0 * M_PI * double (((k % a) + a) % a) / double (a);
            EXPECT_NEAR (w.re, std::cos (angle), tol) << k << "/" << a;
            EXPECT_NEAR (w.im, std::sin (angle), tol) << k << "/" << a;
        }
    const Pair one = referenceTwiddle (0, 64), quarter = referenceTwiddle (16, 64);
    EXPECT_TRUE (sameBits (one.re, 1.0f) && sameBits (one.im, -0.0f));
    EXPECT_TRUE (sameBits (quarter.re, 0.0f) && sameBits (quarter.im, -1.0f));
}

TEST (Avx512Twiddles, RealSpectrumTablesAreTheFormulasValues)
{
    AVX512_PLANS_REQUIRE_CPU();
    for (int n : { 512, 4096, 65536 })
    {
        hvfft::avx512::WideBlockRealFftPlan plan;
        ASSERT_TRUE (hvfft::avx512::buildWideBlockRealFftPlan (plan, n, 1));
        ASSERT_EQ (plan.forwardTwiddleRe.size, uint64_t (n / 4));
        for (int k = 0; k < n / 4; ++k)
        {
            const Pair w = referenceTwiddle (k, n);
            ASSERT_TRUE (sameBits (plan.inverseTwiddleRe.data[k], w.re)) << n << " " << k;
            ASSERT_TRUE (sameBits (plan.inverseTwiddleIm.data[k], w.im)) << n << " " << k;
            ASSERT_TRUE (sameBits (plan.forwardTwiddleRe.data[k], 0.5f * w.re)) << n << " " << k;
            ASSERT_TRUE (sameBits (plan.forwardTwiddleIm.data[k], 0.5f * w.im)) << n << " " << k;
        }
        hvfft::avx512::releaseWideBlockRealFftPlan (plan);
    }
}
} // namespace
