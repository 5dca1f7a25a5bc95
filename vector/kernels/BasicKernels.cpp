// Sanitising, mixing, four-input crossfade and interpolated read.
// Vector groups and the element-by-element tails use the same operations in
// the same order, so the grouping never changes a result. The double
// sanitising, the read's half-sample steps and its forwarder serve every
// build; the rest here is the SSE2 build's, the wide builds fuse multiplies
// into additions (BasicKernelsWide.cpp).

#include "vector/kernels/BuildKernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace hvvl
{
namespace HV_ISA_NS
{

using simd::D;
using simd::F;
using simd::forEachStage;

// ---- shared by every build ------------------------------------------------------

// Zero, subnormal, infinite and NaN values become +0 (|v| outside the normal
// range); the rest is clipped to ±limit. In float the SSE2 build compares
// the bits of |v| (below), the wide builds |v| itself (BasicKernelsWide.cpp).
void sanitizeClipDouble (const double* src, double* dst, std::size_t n, double limit)
{
    forEachStage<simd::kDoubleWidth> (n, [&] (auto width, std::size_t i)
                                      {
                                          using L = D<decltype (width)::value>;
                                          const auto v = L::loadu (src + i);
                                          const auto a = L::abs (v);
                                          const auto clean = L::keepIf (L::maskAnd (L::cmpge (a, L::set1 (2.2250738585072014e-308)), L::cmple (a, L::set1 (1.7976931348623157e308))), v);
                                          L::storeu (dst + i, L::min (L::max (clean, L::set1 (-limit)), L::set1 (limit)));
                                      });
}

// Each output's sum takes the taps in list order, lane by lane; a group whose
// reads would pass the ring's end reads lane by lane.
void sparseTapSumFloat (const float* ring, std::int32_t ringMask, std::int32_t start, const std::int32_t* positive,
                        std::size_t positiveCount, const std::int32_t* negative, std::size_t negativeCount, float* out,
                        std::size_t n)
{
    forEachStage<simd::kFloatWidth> (n, [&] (auto width, std::size_t i)
                                     {
                                         using L = F<decltype (width)::value>;
                                         const std::int32_t at = start + (std::int32_t) i;
                                         auto tap = [&] (std::int32_t p)
                                         {
                                             const std::int32_t idx = (at + p) & ringMask;
                                             if (idx + L::width <= ringMask + 1)
                                                 return L::loadu (ring + idx);
                                             alignas (64) float lanes[L::width];
                                             for (int lane = 0; lane < L::width; ++lane)
                                                 lanes[lane] = ring[(idx + lane) & ringMask];
                                             return L::loadu (lanes);
                                         };
                                         auto sum = L::zero();
                                         for (std::size_t t = 0; t < positiveCount; ++t)
                                             sum = L::add (sum, tap (positive[t]));
                                         for (std::size_t t = 0; t < negativeCount; ++t)
                                             sum = L::sub (sum, tap (negative[t]));
                                         L::storeu (out + i, sum);
                                     });
}

void readInterpolatedFloat (const float* src, std::size_t srcLen, float* dst, std::size_t dstLen,
                            float position, float rate)
{
    readInterpolatedKernel (src, srcLen, dst, dstLen, position, rate);
}

// Whole and half positions alternate: 2W outputs from W + 1 source samples,
// at the full width of the build's 4-lane (SSE2) or 8-lane (wide) registers.
void readHalfSteps (const float* src, std::size_t srcLen, float* dst, std::size_t dstLen, std::size_t& k,
                    std::uint64_t& s)
{
#if HV_ISA_SSE2
    using L = F<4>;
#else
    using L = F<8>;
#endif
    constexpr std::size_t W = L::width;
    const auto zero = L::zero();
    const auto half = L::set1 (0.5f);
    const auto one = L::set1 (1.0f);
    while (k + 2 * W <= dstLen && s + W <= srcLen - 1)
    {
        const auto lower = L::loadu (src + s);     // src[s .. s + W - 1]
        const auto upper = L::loadu (src + s + 1); // src[s + 1 .. s + W]
#if HVSIMD_HAS_FMA
        const auto whole = L::fmadd (zero, upper, L::mul (lower, one));
        const auto between = L::fmadd (half, upper, L::mul (lower, half));
#else
        const auto whole = L::add (L::mul (zero, upper), L::mul (one, lower));
        const auto between = L::add (L::mul (half, upper), L::mul (half, lower));
#endif
        L::V first, second;
        L::interleave (whole, between, first, second);
        L::storeu (dst + k, first);
        L::storeu (dst + k + W, second);
        k += 2 * W;
        s += W;
    }
}

#if HV_ISA_SSE2

namespace
{

inline float readAt (const float* src, std::size_t srcLen, std::size_t k, float position, float rate)
{
    float t = static_cast<float> (k) * rate + position;
    // min as the processor does it: an unordered t takes the bound.
    t = F<1>::lane0 (F<1>::min (F<1>::set1 (t), F<1>::set1 (static_cast<float> (srcLen - 1))));
    std::uint32_t i = static_cast<std::uint32_t> (_mm_cvttss_si32 (_mm_set_ss (t)));
    const std::uint32_t last = static_cast<std::uint32_t> (srcLen - 2);
    if (i > last)
        i = last;
    const float f = t - static_cast<float> (static_cast<std::int32_t> (i));
    return f * src[i + 1] + (1.0f - f) * src[i];
}

} // namespace

void sanitizeClipFloat (const float* src, float* dst, std::size_t n, float limit)
{
    forEachStage<simd::kFloatWidth> (n, [&] (auto width, std::size_t i)
                                     {
                                         using L = F<decltype (width)::value>;
                                         // |v| as bits must lie in [smallest normal, largest finite].
                                         const auto v = L::loadu (src + i);
                                         const __m128i bits = L::andInt (L::bits (v), L::set1Int (0x7fffffff));
                                         const __m128i keep = _mm_and_si128 (_mm_cmpgt_epi32 (bits, L::set1Int (0x007fffff)),
                                                                             _mm_cmplt_epi32 (bits, L::set1Int (0x7f800000)));
                                         const auto clean = L::bitAnd (v, L::fromBits (keep));
                                         L::storeu (dst + i, L::min (L::max (clean, L::set1 (-limit)), L::set1 (limit)));
                                     });
}

// Products rounded one by one; groups and tails compute alike.
void mixFloat (const float* a, const float* b, float* dst, std::size_t n, float gainA, float gainB)
{
    forEachStage<simd::kFloatWidth> (n, [&] (auto width, std::size_t i)
                                     {
                                         using L = F<decltype (width)::value>;
                                         L::storeu (dst + i, L::add (L::mul (L::loadu (a + i), L::set1 (gainA)), L::mul (L::loadu (b + i), L::set1 (gainB))));
                                     });
}

void mixDouble (const double* a, const double* b, double* dst, std::size_t n, double gainA, double gainB)
{
    forEachStage<simd::kDoubleWidth> (n, [&] (auto width, std::size_t i)
                                      {
                                          using L = D<decltype (width)::value>;
                                          L::storeu (dst + i, L::add (L::mul (L::loadu (a + i), L::set1 (gainA)), L::mul (L::loadu (b + i), L::set1 (gainB))));
                                      });
}

namespace
{

// The gain is formed from the exact index each time, never accumulated; the
// index lanes count in 32-bit integers, converted like T (i), so the vector
// steps stop at 2^31 and the rest runs element by element with the same
// formula.
template <typename L, typename T>
void rampCrossfade4 (const T* a, const T* b, const T* c, const T* d, T* dst, std::size_t n, T start, T step, T outGain)
{
    constexpr std::size_t W = L::width;
    const std::size_t vectorEnd = n < (std::size_t (1) << 31) ? n : (std::size_t (1) << 31);
    __m128i counter = _mm_setr_epi32 (0, 1, W > 2 ? 2 : 0, W > 2 ? 3 : 0);
    std::size_t i = 0;
    for (; i + W <= vectorEnd; i += W, counter = _mm_add_epi32 (counter, _mm_set1_epi32 (static_cast<int> (W))))
    {
        typename L::V index;
        if constexpr (std::is_same_v<T, float>)
            index = L::toFloat (counter);
        else
            index = _mm_cvtepi32_pd (counter);
        const auto g = L::add (L::mul (index, L::set1 (step)), L::set1 (start));
        const auto oldPair = L::add (L::loadu (a + i), L::loadu (b + i));
        const auto newPair = L::add (L::loadu (c + i), L::loadu (d + i));
        const auto r = L::add (L::mul (newPair, g), L::mul (L::sub (L::set1 (T (1)), g), oldPair));
        L::storeu (dst + i, L::mul (r, L::set1 (outGain)));
    }
    for (; i < n; ++i)
    {
        const T g = static_cast<T> (i) * step + start;
        dst[i] = ((c[i] + d[i]) * g + (T (1) - g) * (a[i] + b[i])) * outGain;
    }
}

} // namespace

void rampCrossfade4Float (const float* a, const float* b, const float* c, const float* d, float* dst,
                          std::size_t n, float start, float step, float outGain)
{
    rampCrossfade4<F<4>> (a, b, c, d, dst, n, start, step, outGain);
}

void rampCrossfade4Double (const double* a, const double* b, const double* c, const double* d, double* dst,
                           std::size_t n, double start, double step, double outGain)
{
    rampCrossfade4<D<2>> (a, b, c, d, dst, n, start, step, outGain);
}

void readInterpolatedKernel (const float* src, std::size_t srcLen, float* dst, std::size_t dstLen,
                             float position, float rate)
{
    std::size_t k = 0;
    if (rate == 1.0f && position >= 0.0f && position < 1.8e19f && std::trunc (position) == position)
    {
        // Whole-sample steps: a plain copy as far as the source reaches.
        const std::uint64_t q = static_cast<std::uint64_t> (position);
        const std::size_t m = q >= srcLen ? 0 : (srcLen - q < dstLen ? srcLen - q : dstLen);
        if (m > 0)
            std::memcpy (dst, src + q, m * sizeof (float));
        k = m;
    }
    else if (rate == 0.5f && srcLen <= 8388608 && position >= 0.0f && position < 9.0e18f && std::trunc (2.0f * position) == 2.0f * position)
    {
        // Half-sample steps (below 2^23 every half position is exact).
        const std::uint64_t q = static_cast<std::uint64_t> (2.0f * position);
        std::uint64_t s = q / 2;
        if ((q & 1u) != 0 && dstLen >= 1)
        {
            dst[0] = readAt (src, srcLen, 0, position, rate);
            k = 1;
            s = (q + 1) / 2;
        }
        readHalfSteps (src, srcLen, dst, dstLen, k, s);
    }
    // General rule, four outputs at a time while the index fits the 32-bit
    // conversion, then one by one with the same operations.
    const std::size_t vectorEnd = dstLen < (std::size_t (1) << 31) ? dstLen : (std::size_t (1) << 31);
    if (k + 4 <= vectorEnd)
    {
        using L = F<4>;
        const auto vRate = L::set1 (rate);
        const auto vPosition = L::set1 (position);
        const auto vLast = L::set1 (static_cast<float> (srcLen - 1));
        const auto one = L::set1 (1.0f);
        // Unsigned 32-bit minimum through a signed compare of sign-flipped values.
        const __m128i flip = _mm_set1_epi32 (static_cast<int> (0x80000000u));
        const __m128i lastIndex = _mm_set1_epi32 (static_cast<int> (static_cast<std::uint32_t> (srcLen - 2)));
        const __m128i lastFlipped = _mm_xor_si128 (lastIndex, flip);
        __m128i counter = _mm_add_epi32 (_mm_set1_epi32 (static_cast<int> (k)), _mm_setr_epi32 (0, 1, 2, 3));
        for (; k + 4 <= vectorEnd; k += 4, counter = _mm_add_epi32 (counter, _mm_set1_epi32 (4)))
        {
            auto t = L::add (L::mul (L::toFloat (counter), vRate), vPosition);
            t = L::min (t, vLast);
            __m128i index = L::truncToInt (t);
            const __m128i above = _mm_cmpgt_epi32 (_mm_xor_si128 (index, flip), lastFlipped);
            index = _mm_or_si128 (_mm_and_si128 (above, lastIndex), _mm_andnot_si128 (above, index));
            const auto f = L::sub (t, L::toFloat (index));
            alignas (16) std::uint32_t at[4];
            _mm_store_si128 (reinterpret_cast<__m128i*> (at), index);
            L::V lower, upper;
            if (at[1] == at[0] + 1 && at[2] == at[0] + 2 && at[3] == at[0] + 3)
            {
                lower = L::loadu (src + at[0]);
                upper = L::loadu (src + at[0] + 1);
            }
            else
            {
                lower = L::setr (src[at[0]], src[at[1]], src[at[2]], src[at[3]]);
                upper = L::setr (src[at[0] + 1], src[at[1] + 1], src[at[2] + 1], src[at[3] + 1]);
            }
            L::storeu (dst + k, L::add (L::mul (f, upper), L::mul (L::sub (one, f), lower)));
        }
    }
    for (; k < dstLen; ++k)
        dst[k] = readAt (src, srcLen, k, position, rate);
}

#endif // HV_ISA_SSE2

} // namespace HV_ISA_NS
} // namespace hvvl
