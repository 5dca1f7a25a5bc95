// Sanitising, mixing, four-input crossfade and interpolated read of the wide
// builds: full-width steps (8 floats / 4 doubles in AVX2, 16 / 8 in AVX-512),
// one step of each narrower width, then single elements, with products fused
// into the additions.

#include "vector/kernels/BuildKernels.h"

#if ! HV_ISA_SSE2

#include "vector/kernels/WideLanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

using wide::D;
using wide::F;
using wide::forEachStage;
using wide::kDoubleWidth;
using wide::kFloatWidth;
using wide::Width;

constexpr std::size_t kIndexLimit = std::size_t (1) << 31;

// Lane l holds the element index i + l converted to float (or double).
template <typename L, int W, typename T>
typename L::V indexLanes (std::size_t i)
{
    if constexpr (W == 1)
    {
        return L::splat (static_cast<T> (static_cast<std::uint64_t> (i)));
    }
    else
    {
        if (i + W <= kIndexLimit)
            return L::iota (i);
        T lanes[W];
        for (int l = 0; l < W; ++l)
            lanes[l] = static_cast<T> (static_cast<std::uint64_t> (i + static_cast<std::size_t> (l)));
        return L::load (lanes);
    }
}

// ---- interpolated read: the general formula at one width ------------------------

// Start of the window of `width` + 1 source samples that serves a step whose
// first lane reads index k0: min(k0, srcLen − width − 1), or −1 when the
// source is shorter than a window (then the lanes gather).
inline int windowBase (int k0, std::size_t srcLen, int width)
{
    if (srcLen < static_cast<std::size_t> (width) + 1)
        return -1;
    const std::size_t last = srcLen - static_cast<std::size_t> (width) - 1;
    return static_cast<std::size_t> (k0) < last ? k0 : static_cast<int> (last);
}

template <int W>
struct ReadStep;

template <>
struct ReadStep<1>
{
    static void run (const float* src, std::size_t srcLen, float* dst, std::size_t j, float position, float rate)
    {
        float p = std::fma (static_cast<float> (static_cast<std::uint64_t> (j)), rate, position);
        p = _mm_cvtss_f32 (_mm_min_ss (_mm_set_ss (p), _mm_set_ss (static_cast<float> (static_cast<std::uint64_t> (srcLen - 1)))));
        std::uint32_t k = static_cast<std::uint32_t> (_mm_cvttss_si32 (_mm_set_ss (p)));
        const std::uint32_t last = static_cast<std::uint32_t> (srcLen - 2);
        if (k > last)
            k = last;
        const float f = p - static_cast<float> (static_cast<std::int32_t> (k));
        dst[j] = std::fma (f, src[k + 1], (1.0f - f) * src[k]);
    }
};

template <>
struct ReadStep<4>
{
    static void run (const float* src, std::size_t srcLen, float* dst, std::size_t j, float position, float rate)
    {
        __m128 p = _mm_fmadd_ps (F<4>::iota (j), _mm_set1_ps (rate), _mm_set1_ps (position));
        p = _mm_min_ps (p, _mm_set1_ps (static_cast<float> (static_cast<std::uint64_t> (srcLen - 1))));
        const __m128i k = _mm_min_epu32 (_mm_cvttps_epi32 (p), _mm_set1_epi32 (static_cast<int> (srcLen - 2)));
        const __m128 f = _mm_sub_ps (p, _mm_cvtepi32_ps (k));
        const int base = windowBase (_mm_cvtsi128_si32 (k), srcLen, 4);
        const __m128i d = _mm_sub_epi32 (k, _mm_set1_epi32 (base));
        __m128 lower, upper;
        if (base >= 0 && _mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_min_epu32 (d, _mm_set1_epi32 (3)), d)) == 0xffff)
        {
            lower = _mm_permutevar_ps (_mm_loadu_ps (src + base), d);
            upper = _mm_permutevar_ps (_mm_loadu_ps (src + base + 1), d);
        }
        else
        {
            lower = _mm_i32gather_ps (src, k, 4);
            upper = _mm_i32gather_ps (src + 1, k, 4);
        }
        _mm_storeu_ps (dst + j, _mm_fmadd_ps (f, upper, _mm_mul_ps (_mm_sub_ps (_mm_set1_ps (1.0f), f), lower)));
    }
};

template <>
struct ReadStep<8>
{
    static void run (const float* src, std::size_t srcLen, float* dst, std::size_t j, float position, float rate)
    {
        __m256 p = _mm256_fmadd_ps (F<8>::iota (j), _mm256_set1_ps (rate), _mm256_set1_ps (position));
        p = _mm256_min_ps (p, _mm256_set1_ps (static_cast<float> (static_cast<std::uint64_t> (srcLen - 1))));
        const __m256i k = _mm256_min_epu32 (_mm256_cvttps_epi32 (p), _mm256_set1_epi32 (static_cast<int> (srcLen - 2)));
        const __m256 f = _mm256_sub_ps (p, _mm256_cvtepi32_ps (k));
        const int base = windowBase (_mm256_cvtsi256_si32 (k), srcLen, 8);
        const __m256i d = _mm256_sub_epi32 (k, _mm256_set1_epi32 (base));
        __m256 lower, upper;
        if (base >= 0 && _mm256_movemask_epi8 (_mm256_cmpeq_epi32 (_mm256_min_epu32 (d, _mm256_set1_epi32 (7)), d)) == -1)
        {
            lower = _mm256_permutevar8x32_ps (_mm256_loadu_ps (src + base), d);
            upper = _mm256_permutevar8x32_ps (_mm256_loadu_ps (src + base + 1), d);
        }
        else
        {
            lower = _mm256_i32gather_ps (src, k, 4);
            upper = _mm256_i32gather_ps (src + 1, k, 4);
        }
        _mm256_storeu_ps (dst + j, _mm256_fmadd_ps (f, upper, _mm256_mul_ps (_mm256_sub_ps (_mm256_set1_ps (1.0f), f), lower)));
    }
};

#if HV_ISA_AVX512
template <>
struct ReadStep<16>
{
    static void run (const float* src, std::size_t srcLen, float* dst, std::size_t j, float position, float rate)
    {
        __m512 p = _mm512_fmadd_ps (F<16>::iota (j), _mm512_set1_ps (rate), _mm512_set1_ps (position));
        p = _mm512_min_ps (p, _mm512_set1_ps (static_cast<float> (static_cast<std::uint64_t> (srcLen - 1))));
        const __m512i k = _mm512_min_epu32 (_mm512_cvttps_epi32 (p), _mm512_set1_epi32 (static_cast<int> (srcLen - 2)));
        const __m512 f = _mm512_sub_ps (p, _mm512_cvtepi32_ps (k));
        const int base = windowBase (_mm_cvtsi128_si32 (_mm512_castsi512_si128 (k)), srcLen, 16);
        const __m512i d = _mm512_sub_epi32 (k, _mm512_set1_epi32 (base));
        __m512 lower, upper;
        if (base >= 0 && _mm512_cmple_epu32_mask (d, _mm512_set1_epi32 (15)) == 0xffff)
        {
            lower = _mm512_permutexvar_ps (d, _mm512_loadu_ps (src + base));
            upper = _mm512_permutexvar_ps (d, _mm512_loadu_ps (src + base + 1));
        }
        else
        {
            lower = _mm512_i32gather_ps (k, src, 4);
            upper = _mm512_i32gather_ps (k, src + 1, 4);
        }
        _mm512_storeu_ps (dst + j, _mm512_fmadd_ps (f, upper, _mm512_mul_ps (_mm512_sub_ps (_mm512_set1_ps (1.0f), f), lower)));
    }
};
#endif

} // namespace

void sanitizeClipFloat (const float* src, float* dst, std::size_t n, float limit)
{
    forEachStage<kFloatWidth> (n, [&] (auto width, std::size_t i)
                               {
                                   using L = F<decltype (width)::value>;
                                   const auto v = L::load (src + i);
                                   const auto clean = L::zeroUnlessBetween (v, L::abs (v), L::splat (1.17549435e-38f), L::splat (3.40282347e38f));
                                   L::store (dst + i, L::min (L::max (clean, L::splat (-limit)), L::splat (limit)));
                               });
}

void sanitizeClipDouble (const double* src, double* dst, std::size_t n, double limit)
{
    forEachStage<kDoubleWidth> (n, [&] (auto width, std::size_t i)
                                {
                                    using L = D<decltype (width)::value>;
                                    const auto v = L::load (src + i);
                                    const auto clean =
                                        L::zeroUnlessBetween (v, L::abs (v), L::splat (2.2250738585072014e-308), L::splat (1.7976931348623157e308));
                                    L::store (dst + i, L::min (L::max (clean, L::splat (-limit)), L::splat (limit)));
                                });
}

// gainA·a rounded, gainB·b fused: the same order at every width, so both
// wide builds give the same bits.
void mixFloat (const float* a, const float* b, float* dst, std::size_t n, float gainA, float gainB)
{
    forEachStage<kFloatWidth> (n, [&] (auto width, std::size_t i)
                               {
                                   using L = F<decltype (width)::value>;
                                   L::store (dst + i, L::fmadd (L::splat (gainB), L::load (b + i), L::mul (L::splat (gainA), L::load (a + i))));
                               });
}

void mixDouble (const double* a, const double* b, double* dst, std::size_t n, double gainA, double gainB)
{
    forEachStage<kDoubleWidth> (n, [&] (auto width, std::size_t i)
                                {
                                    using L = D<decltype (width)::value>;
                                    L::store (dst + i, L::fmadd (L::splat (gainB), L::load (b + i), L::mul (L::splat (gainA), L::load (a + i))));
                                });
}

namespace
{

// g = fma(i, step, start); the full-width stage rounds (1 − g)·(a + b) and
// fuses g·(c + d), the narrower stages the other way round.
template <typename L, int W, bool FullWidth, typename T>
void crossfadeStep (const T* a, const T* b, const T* c, const T* d, T* dst, std::size_t i, T start, T step,
                    T gain)
{
    const auto g = L::fmadd (indexLanes<L, W, T> (i), L::splat (step), L::splat (start));
    const auto oldPair = L::add (L::load (a + i), L::load (b + i));
    const auto newPair = L::add (L::load (c + i), L::load (d + i));
    const auto rest = L::sub (L::splat (T (1)), g);
    typename L::V r;
    if constexpr (FullWidth)
        r = L::fmadd (g, newPair, L::mul (rest, oldPair));
    else
        r = L::fmadd (oldPair, rest, L::mul (g, newPair));
    L::store (dst + i, L::mul (L::splat (gain), r));
}

} // namespace

void rampCrossfade4Float (const float* a, const float* b, const float* c, const float* d, float* dst,
                          std::size_t n, float start, float step, float outGain)
{
    forEachStage<kFloatWidth> (n, [&] (auto width, std::size_t i)
                               {
                                   constexpr int W = decltype (width)::value;
                                   crossfadeStep<F<W>, W, W == kFloatWidth, float> (a, b, c, d, dst, i, start, step, outGain);
                               });
}

void rampCrossfade4Double (const double* a, const double* b, const double* c, const double* d, double* dst,
                           std::size_t n, double start, double step, double outGain)
{
    forEachStage<kDoubleWidth> (n, [&] (auto width, std::size_t i)
                                {
                                    constexpr int W = decltype (width)::value;
                                    crossfadeStep<D<W>, W, W == kDoubleWidth, double> (a, b, c, d, dst, i, start, step, outGain);
                                });
}

void readInterpolatedKernel (const float* src, std::size_t srcLen, float* dst, std::size_t dstLen,
                             float position, float rate)
{
    std::size_t k = 0;
    if (rate == 1.0f && std::trunc (position) == position)
    {
        // Whole-sample steps: a plain copy as far as the source reaches; the rest
        // lies past the end and takes the general formula (the last sample).
        const bool inRange = position >= 0.0f && position < 1.8e19f;
        const std::uint64_t first = inRange ? static_cast<std::uint64_t> (position) : srcLen;
        const std::size_t copied = first < srcLen ? (srcLen - first < dstLen ? srcLen - first : dstLen) : 0;
        if (copied > 0)
            std::memcpy (dst, src + first, copied * sizeof (float));
        k = copied;
    }
    else if (rate == 0.5f && srcLen <= 8388608 && std::trunc (2.0f * position) == 2.0f * position)
    {
        // Half-sample steps: sixteen outputs from nine source samples, whole and
        // half positions alternating.
        const float twice = 2.0f * position;
        const std::uint64_t halfSteps = twice >= 0.0f && twice < 1.8e19f ? static_cast<std::uint64_t> (twice) : 0;
        const std::uint64_t parity = (halfSteps & 1u) < dstLen ? (halfSteps & 1u) : dstLen;
        if (parity == 1)
            ReadStep<1>::run (src, srcLen, dst, 0, position, rate);
        k = parity;
        std::uint64_t s = (halfSteps + parity) / 2;
        const __m256 zero = _mm256_setzero_ps();
        const __m256 half = _mm256_set1_ps (0.5f);
        const __m256 one = _mm256_set1_ps (1.0f);
        while (k + 16 <= dstLen && s + 8 <= srcLen - 1)
        {
            const __m256 lower = _mm256_loadu_ps (src + s);
            const __m256 upper = _mm256_loadu_ps (src + s + 1);
            const __m256 whole = _mm256_fmadd_ps (zero, upper, _mm256_mul_ps (lower, one));
            const __m256 between = _mm256_fmadd_ps (half, upper, _mm256_mul_ps (lower, half));
            const __m256 lo = _mm256_unpacklo_ps (whole, between);
            const __m256 hi = _mm256_unpackhi_ps (whole, between);
            _mm256_storeu_ps (dst + k, _mm256_permute2f128_ps (lo, hi, 0x20));
            _mm256_storeu_ps (dst + k + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
            k += 16;
            s += 8;
        }
    }
    // General formula for the rest, vector steps while the index fits the
    // 32-bit conversion.
    const std::size_t vectorEnd = dstLen < kIndexLimit ? dstLen : kIndexLimit;
    if (k < vectorEnd)
    {
        const std::size_t base = k;
        forEachStage<kFloatWidth> (vectorEnd - base, [&] (auto width, std::size_t i)
                                   {
                                       ReadStep<decltype (width)::value>::run (src, srcLen, dst, base + i, position, rate);
                                   });
        k = vectorEnd;
    }
    for (; k < dstLen; ++k)
        ReadStep<1>::run (src, srcLen, dst, k, position, rate);
}

} // namespace HV_ISA_NS
} // namespace hvvl

#endif // !HV_ISA_SSE2
