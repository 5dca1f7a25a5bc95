// Third-order Thiran all-pass interpolators of independent delay lines side
// by side, one line in each double lane. A lane runs the operations of one
// line's sample-by-sample loop in the same order, without fused
// multiply-adds, so every build and every grouping of the lanes gives the
// bits that line gets alone.

#include "vector/kernels/DoubleLaneBlocks.h"

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

// The four taps of L::width lanes (each lane's four floats in a row, lane
// after lane) as four vectors of doubles, tap j in s[j]: a transpose.
template <typename L>
void loadTaps (const float* p, typename L::V* s)
{
    if constexpr (L::width == 1)
    {
        for (int j = 0; j < 4; ++j)
            s[j] = _mm_cvtss_sd (_mm_setzero_pd(), _mm_load_ss (p + j));
    }
    else if constexpr (L::width == 2)
    {
        const __m128 a = _mm_loadu_ps (p), b = _mm_loadu_ps (p + 4);
        const __m128 lo = _mm_unpacklo_ps (a, b), hi = _mm_unpackhi_ps (a, b);
        s[0] = _mm_cvtps_pd (lo);
        s[1] = _mm_cvtps_pd (_mm_movehl_ps (lo, lo));
        s[2] = _mm_cvtps_pd (hi);
        s[3] = _mm_cvtps_pd (_mm_movehl_ps (hi, hi));
    }
#if ! HV_ISA_SSE2
    else if constexpr (L::width == 4)
    {
        __m128 r[4] = { _mm_loadu_ps (p), _mm_loadu_ps (p + 4), _mm_loadu_ps (p + 8), _mm_loadu_ps (p + 12) };
        _MM_TRANSPOSE4_PS (r[0], r[1], r[2], r[3]);
        for (int j = 0; j < 4; ++j)
            s[j] = _mm256_cvtps_pd (r[j]);
    }
#endif
#if HV_ISA_AVX512
    else
    {
        __m128 lo[4] = { _mm_loadu_ps (p), _mm_loadu_ps (p + 4), _mm_loadu_ps (p + 8), _mm_loadu_ps (p + 12) };
        __m128 hi[4] = { _mm_loadu_ps (p + 16), _mm_loadu_ps (p + 20), _mm_loadu_ps (p + 24), _mm_loadu_ps (p + 28) };
        _MM_TRANSPOSE4_PS (lo[0], lo[1], lo[2], lo[3]);
        _MM_TRANSPOSE4_PS (hi[0], hi[1], hi[2], hi[3]);
        for (int j = 0; j < 4; ++j)
            s[j] = _mm512_cvtps_pd (_mm256_insertf128_ps (_mm256_castps128_ps256 (lo[j]), hi[j], 1));
    }
#endif
}

template <typename L, int Vectors>
void runBlock (const float* taps, const double* deltas, double* history, double* out, std::size_t lanes,
               std::size_t first, std::size_t n)
{
    using V = typename L::V;
    constexpr std::size_t w = (std::size_t) L::width;
    V y1[Vectors], y2[Vectors], y3[Vectors];
    for (int v = 0; v < Vectors; ++v)
    {
        const std::size_t at = first + (std::size_t) v * w;
        y1[v] = L::loadu (history + at);
        y2[v] = L::loadu (history + lanes + at);
        y3[v] = L::loadu (history + 2 * lanes + at);
    }
    for (std::size_t k = 0; k < n; ++k)
    {
        for (int v = 0; v < Vectors; ++v)
        {
            const std::size_t at = first + (std::size_t) v * w;
            V s[4];
            loadTaps<L> (taps + 4 * (k * lanes + at), s);
            const V delta = L::loadu (deltas + k * lanes + at);
            const V d4 = L::sub (delta, L::set1 (4.0)), d3 = L::sub (delta, L::set1 (3.0)),
                    d2 = L::sub (delta, L::set1 (2.0));
            const V p1 = L::add (delta, L::set1 (1.0)), p2 = L::add (delta, L::set1 (2.0)),
                    p3 = L::add (delta, L::set1 (3.0));
            const V p12 = L::mul (p1, p2);
            const V m4d4 = L::mul (L::set1 (-4.0), d4);
            const V c1 = L::div (m4d4, p1);
            const V c2 = L::div (L::mul (L::mul (L::set1 (6.0), d4), d3), p12);
            const V c3 = L::div (L::mul (L::mul (m4d4, d3), d2), L::mul (p12, p3));
            const V y = L::add (L::add (L::add (s[0], L::mul (c1, L::sub (s[1], y1[v]))), L::mul (c2, L::sub (s[2], y2[v]))),
                                L::mul (c3, L::sub (s[3], y3[v])));
            y3[v] = y2[v];
            y2[v] = y1[v];
            y1[v] = y;
            L::storeu (out + k * lanes + at, y);
        }
    }
    for (int v = 0; v < Vectors; ++v)
    {
        const std::size_t at = first + (std::size_t) v * w;
        L::storeu (history + at, y1[v]);
        L::storeu (history + lanes + at, y2[v]);
        L::storeu (history + 2 * lanes + at, y3[v]);
    }
}

} // namespace

void thiranAllpassLanesDouble (const float* taps, const double* deltas, double* history, double* out,
                               std::size_t lanes, std::size_t n)
{
    // The recursion is a chain of five dependent operations per sample.
    forDoubleLaneBlocks (lanes, [&]<typename L, int Vectors> (std::size_t first)
                         {
                             runBlock<L, Vectors> (taps, deltas, history, out, lanes, first, n);
                         });
}

} // namespace HV_ISA_NS
} // namespace hvvl
