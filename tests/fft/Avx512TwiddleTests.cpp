// The large plans' twiddle tables against the scalar statement of the wide
// builds' twiddle formula: every entry bit for bit, and the formula itself
// within one rounding of the double-precision value.

#include "tests/fft/Avx512PlanTestSupport.h"
#include "tests/fft/Avx512TwiddleReference.h"
#include "tests/fft/FftReference.h"

#include <cstdint>
#include <cstring>

namespace
{
using avx512plans::referenceTwiddle;
using avx512plans::Twiddle;
using fftref::sameBits;

// Checks the AVX-512 build's twiddles against referenceTwiddle, first the evaluating function
// itself and then the tables inside finished plans. Table tests build a plan, recompute each
// expected entry from its index, compare bit patterns and release the plan. Two-factor plans go
// through expectSections for their stage tables and referenceOrder for their row order, which in
// turn gives the exponents of late cross twiddles. Real-transform plans are checked in both forms,
// full tables and, from 131072 points on, block twiddles times lane twiddles.
TEST (Avx512Twiddles, EvaluationMatchesTheFormulaBitForBit)
{
    AVX512_PLANS_REQUIRE_CPU();
    // Starting at -5 exercises the reduction of negative k, and running to 2a exercises
    // wrap-around. The step stays 1 up to a = 4096 and then thins the samples: 65536 / 4099 gives
    // 15, and 2^26 gives 16372.
    for (int64_t a : { 8, 16, 64, 128, 1000, 4096, 65536, 1 << 20, 1 << 26 })
        for (int64_t k = -5; k < 2 * a; k += std::max<int64_t> (1, a / 4099))
        {
            float c, s;
            hvfft::avx512::evaluateTwiddle (k, a, &c, &s);
            const Twiddle w = referenceTwiddle (k, a);
            ASSERT_TRUE (sameBits (c, w.re) && sameBits (s, w.im)) << k << "/" << a;
            // Within about one rounding of the true value. The angle is formed
            // in single precision, exact only for a power of two up to 2^24;
            // otherwise its rounding adds up to pi * 1.2e-7.
            const double tol = (a & (a - 1)) == 0 && a <= (1 << 24) ? 1e-7 : 5e-7;
            const double angle = -2.0 * M_PI * double (((k % a) + a) % a) / double (a);
            EXPECT_NEAR (w.re, std::cos (angle), tol) << k << "/" << a;
            EXPECT_NEAR (w.im, std::sin (angle), tol) << k << "/" << a;
        }
    // Signed zeros count here because sameBits tells them apart. For k = 0 the angle is 0 * -2 /
    // 64 = -0, so the sine is -0; for k = 16 the angle is half a half-turn backwards, giving +0
    // and -1.
    const Twiddle one = referenceTwiddle (0, 64), quarter = referenceTwiddle (16, 64);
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
            // Inverse entries are the plain twiddles, while forward entries carry a factor of one
            // half. Halving such floats only lowers the exponent, so the bit comparison stays
            // valid.
            const Twiddle w = referenceTwiddle (k, n);
            ASSERT_TRUE (sameBits (plan.inverseTwiddleRe.data[k], w.re)) << n << " " << k;
            ASSERT_TRUE (sameBits (plan.inverseTwiddleIm.data[k], w.im)) << n << " " << k;
            ASSERT_TRUE (sameBits (plan.forwardTwiddleRe.data[k], 0.5f * w.re)) << n << " " << k;
            ASSERT_TRUE (sameBits (plan.forwardTwiddleIm.data[k], 0.5f * w.im)) << n << " " << k;
        }
        hvfft::avx512::releaseWideBlockRealFftPlan (plan);
    }
}

// Column read at position i of the second stage's first pass: the first
// digit in radix h, the others in radix 4, reversed.
uint32_t referenceOrder (uint32_t i, uint32_t m, uint32_t h)
{
    // Needs m / h to be a power of four, since weight drops by a factor of four per digit. With m
    // = 32, h = 8 and i = 13, the first digit 5 gives 5 * 4 = 20, the remaining digit 1 has weight
    // 1, and the result is 21.
    uint32_t index = (i % h) * (m / h), weight = m / h;
    for (i /= h; weight > 1; i /= 4)
    {
        weight /= 4;
        index += (i % 4) * weight;
    }
    return index;
}

// Radix-4 stage sections: for each span, W^k, W^2k, W^3k for k < span/4.
void expectSections (const hvfft::AlignedVector<hvfft::FloatPair>& table, const std::vector<int64_t>& spans)
{
    // One running index crosses all spans, so their order in the list is part of what is checked.
    // Spans { 64, 16 } take 3 * 16 + 3 * 4 = 60 entries. A failed ASSERT leaves just this helper,
    // not the calling test.
    uint64_t at = 0;
    for (int64_t span : spans)
        for (int64_t k = 0; k < span / 4; ++k)
            for (int64_t j = 1; j <= 3; ++j, ++at)
            {
                const Twiddle w = referenceTwiddle (j * k, span);
                ASSERT_TRUE (sameBits (table.data[at].re, w.re) && sameBits (table.data[at].im, w.im))
                    << "span " << span << " k " << k;
            }
    // Four zero entries must follow the last section, so the 60 entries of spans { 64, 16 } make a
    // table of 64.
    ASSERT_EQ (table.size, at + 4);
    for (; at < table.size; ++at)
        EXPECT_TRUE (table.data[at].re == 0.0f && table.data[at].im == 0.0f);
}

// Expected layout for one N = d * m. First-factor spans shrink by four from d, second-factor spans
// grow by four from 4 * firstRadix up to m, and both lists follow table order.
struct TwoFactorCase
{
    int32_t N, d, flags;
    std::vector<int64_t> firstSpans, secondSpans;
    uint32_t firstRadix;
};

TEST (Avx512Twiddles, TwoFactorTablesAreTheFormulasValues)
{
    AVX512_PLANS_REQUIRE_CPU();
    const TwoFactorCase cases[] = {
        { 256, 16, 256, { 16 }, { 16 }, 4 },           // m = 16
        { 512, 16, 256, { 16 }, { 32 }, 8 },           // m = 32
        { 1024, 16, 1, { 16 }, { 64 }, 16 },           // m = 64, early
        { 4096, 64, 1, { 64, 16 }, { 64 }, 16 },       // d = 64, early
        { 8192, 64, 256, { 64, 16 }, { 32, 128 }, 8 }, // m = 128
        { 65536, 128, 256, { 128, 32, 8 }, { 32, 128, 512 }, 8 },
        { 16384, 16, 1, { 16 }, { 64, 256, 1024 }, 16 }, // m = 1024, early
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.N);
        hvfft::avx512::WideTwoFactorPlan plan;
        ASSERT_TRUE (hvfft::avx512::buildWideTwoFactorPlan (plan, c.N, c.d, 1, 16, c.flags));
        const int64_t d = c.d, m = c.N / c.d;
        expectSections (plan.firstFactorTwiddles, c.firstSpans);
        expectSections (plan.secondFactorTwiddles, c.secondSpans);
        ASSERT_EQ (plan.rowOrder.size, uint64_t (m));
        for (int64_t i = 0; i < m; ++i)
            ASSERT_EQ (plan.rowOrder.data[i], referenceOrder (uint32_t (i), uint32_t (m), c.firstRadix)) << i;
        // Bit 0 of flags picks which cross table is filled; the other must stay empty. Each block
        // holds 16 real parts followed by 16 imaginary parts, so d * m / 16 blocks cover N
        // twiddles.
        const bool early = (c.flags & 1) != 0;
        const auto& cross = early ? plan.crossTwiddlesEarly : plan.crossTwiddlesLate;
        EXPECT_EQ ((early ? plan.crossTwiddlesLate : plan.crossTwiddlesEarly).size, 0u);
        ASSERT_EQ (cross.size, uint64_t (d * m / 16));
        // For N = 8192, d = 64, m = 128, late block 130 has g = 1 and j = 2; rowOrder[2] is 32, so
        // lane 3 holds exponent 32 * 19 = 608.
        for (int64_t b = 0; b < int64_t (cross.size); ++b)
            for (int64_t lane = 0; lane < 16; ++lane)
            {
                // Early block g*d + r: W_N^(r*(16g + lane)); late block
                // g*m + j: W_N^(rowOrder[j]*(16g + lane)).
                const int64_t g = early ? b / d : b / m;
                const int64_t r = early ? b % d : plan.rowOrder.data[b % m];
                const Twiddle w = referenceTwiddle ((r * (16 * g + lane)) % c.N, c.N);
                ASSERT_TRUE (sameBits (cross.data[b].v[lane], w.re) && sameBits (cross.data[b].v[16 + lane], w.im))
                    << "block " << b << " lane " << lane;
            }
        EXPECT_EQ (plan.workBuffer.size, uint64_t (2 * std::max (d, m)));
        EXPECT_EQ (plan.scratch.size, uint64_t (m * (d / 16 + 1) + 8));
        hvfft::avx512::releaseTwoFactorTablesA (plan);
    }
}

TEST (Avx512Twiddles, FactoredTwiddlesFromTheLargestSizesOn)
{
    AVX512_PLANS_REQUIRE_CPU();
    hvfft::avx512::WideBlockRealFftPlan small;
    ASSERT_TRUE (hvfft::avx512::buildWideBlockRealFftPlan (small, 65536, 1));
    EXPECT_EQ (small.forwardBlockTwiddles.size, 0u);
    // A filled lane table would start with cos 0 = 1, so zero shows that this size still uses full
    // tables.
    EXPECT_EQ (small.laneTwiddles[0], 0.0f);
    hvfft::avx512::releaseWideBlockRealFftPlan (small);

    for (int n : { 131072, 524288 })
    {
        SCOPED_TRACE (n);
        hvfft::avx512::WideBlockRealFftPlan plan;
        ASSERT_TRUE (hvfft::avx512::buildWideBlockRealFftPlan (plan, n, 1));
        // The n / 4 twiddles are split into groups of 16 lanes, leaving one pair per group: 2048
        // for 131072 points.
        ASSERT_EQ (plan.forwardBlockTwiddles.size, uint64_t (n / 64));
        ASSERT_EQ (plan.inverseBlockTwiddles.size, uint64_t (n / 64));
        for (int j = 0; j < 16; ++j)
        {
            const Twiddle w = referenceTwiddle (j, n);
            EXPECT_TRUE (sameBits (plan.laneTwiddles[j], w.re) && sameBits (plan.laneTwiddles[16 + j], w.im)) << j;
        }
        for (int b = 0; b < n / 64; ++b)
        {
            const Twiddle w = referenceTwiddle (16 * b, n);
            const auto f = plan.forwardBlockTwiddles.data[b], i = plan.inverseBlockTwiddles.data[b];
            ASSERT_TRUE (sameBits (i.re, w.re) && sameBits (i.im, w.im)) << b;
            ASSERT_TRUE (sameBits (f.re, 0.5f * w.re) && sameBits (f.im, 0.5f * w.im)) << b;
            // Block pair times lane twiddle lies within about a rounding of the
            // table entry it replaces.
            for (int j = 0; j < 16; j += 5)
            {
                // Multiplying W^(16b) by W^j adds the exponents, so b = 3 and j = 5 must give
                // entry 53. Double arithmetic keeps the check's own rounding out of the result.
                const double re = double (i.re) * plan.laneTwiddles[j] - double (i.im) * plan.laneTwiddles[16 + j];
                const double im = double (i.re) * plan.laneTwiddles[16 + j] + double (i.im) * plan.laneTwiddles[j];
                const Twiddle t = referenceTwiddle (16 * b + j, n);
                ASSERT_NEAR (re, t.re, 2.5e-7) << b << " " << j;
                ASSERT_NEAR (im, t.im, 2.5e-7) << b << " " << j;
            }
        }
        hvfft::avx512::releaseWideBlockRealFftPlan (plan);
    }
}
} // namespace
