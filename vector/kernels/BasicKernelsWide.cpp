// Mixing, four-input crossfade and interpolated read of the wide builds:
// full-width steps (8 floats / 4 doubles in AVX2, 16 / 8 in AVX-512), one
// step of each narrower width, then single elements, with products fused
// into the additions. The double sanitising is shared (BasicKernels.cpp).

#include "vector/kernels/BuildKernels.h"

#if ! HV_ISA_SSE2

#include <cmath>
#include <cstdint>
#include <cstring>

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

using simd::D;
using simd::F;
using simd::forEachStage;
using simd::kDoubleWidth;
using simd::kFloatWidth;

constexpr std::size_t kIndexLimit = std::size_t (1) << 31;

// Lane l holds the element index i + l converted to float (or double).
template <typename L, int W, typename T>
typename L::V indexLanes (std::size_t i)
{
    if constexpr (W == 1)
    {
        return L::set1 (static_cast<T> (static_cast<std::uint64_t> (i)));
    }
    else
    {
        if (i + W <= kIndexLimit)
            return L::iota (i);
        T lanes[W];
        for (int l = 0; l < W; ++l)
            lanes[l] = static_cast<T> (static_cast<std::uint64_t> (i + static_cast<std::size_t> (l)));
        return L::loadu (lanes);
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

// The index work of a vector step of the read, by width: unsigned minimum,
// the first lane's index, whether every lane lies in the window, and the two
// ways to fetch src[k] (a permute of the window, or a gather).
template <int W>
struct ReadIndex;

template <>
struct ReadIndex<4>
{
    using I = __m128i;
    using V = __m128;
    static I minUnsigned (I a, I b) { return _mm_min_epu32 (a, b); }
    static int first (I k) { return _mm_cvtsi128_si32 (k); }
    static I offset (I k, int base) { return _mm_sub_epi32 (k, _mm_set1_epi32 (base)); }
    static bool inWindow (I d) { return _mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_min_epu32 (d, _mm_set1_epi32 (3)), d)) == 0xffff; }
    static V permute (V v, I d) { return _mm_permutevar_ps (v, d); }
    static V gather (const float* src, I k) { return _mm_i32gather_ps (src, k, 4); }
};

template <>
struct ReadIndex<8>
{
    using I = __m256i;
    using V = __m256;
    static I minUnsigned (I a, I b) { return _mm256_min_epu32 (a, b); }
    static int first (I k) { return _mm256_cvtsi256_si32 (k); }
    static I offset (I k, int base) { return _mm256_sub_epi32 (k, _mm256_set1_epi32 (base)); }
    static bool inWindow (I d) { return _mm256_movemask_epi8 (_mm256_cmpeq_epi32 (_mm256_min_epu32 (d, _mm256_set1_epi32 (7)), d)) == -1; }
    static V permute (V v, I d) { return _mm256_permutevar8x32_ps (v, d); }
    static V gather (const float* src, I k) { return _mm256_i32gather_ps (src, k, 4); }
};

#if HV_ISA_AVX512
template <>
struct ReadIndex<16>
{
    using I = __m512i;
    using V = __m512;
    static I minUnsigned (I a, I b) { return _mm512_min_epu32 (a, b); }
    static int first (I k) { return _mm_cvtsi128_si32 (_mm512_castsi512_si128 (k)); }
    static I offset (I k, int base) { return _mm512_sub_epi32 (k, _mm512_set1_epi32 (base)); }
    static bool inWindow (I d) { return _mm512_cmple_epu32_mask (d, _mm512_set1_epi32 (15)) == 0xffff; }
    static V permute (V v, I d) { return _mm512_permutexvar_ps (d, v); }
    static V gather (const float* src, I k) { return _mm512_i32gather_ps (k, src, 4); }
};
#endif

// One step of the general formula: W outputs from index j on.
template <int W>
struct ReadStep
{
    static void run (const float* src, std::size_t srcLen, float* dst, std::size_t j, float position, float rate)
    {
        using L = F<W>;
        using X = ReadIndex<W>;
        auto p = L::fmadd (L::iota (j), L::set1 (rate), L::set1 (position));
        p = L::min (p, L::set1 (static_cast<float> (static_cast<std::uint64_t> (srcLen - 1))));
        const auto k = X::minUnsigned (L::truncToInt (p), L::set1Int (static_cast<int> (srcLen - 2)));
        const auto f = L::sub (p, L::toFloat (k));
        const int base = windowBase (X::first (k), srcLen, W);
        const auto d = X::offset (k, base);
        typename L::V lower, upper;
        if (base >= 0 && X::inWindow (d))
        {
            lower = X::permute (L::loadu (src + base), d);
            upper = X::permute (L::loadu (src + base + 1), d);
        }
        else
        {
            lower = X::gather (src, k);
            upper = X::gather (src + 1, k);
        }
        L::storeu (dst + j, L::fmadd (f, upper, L::mul (L::sub (L::set1 (1.0f), f), lower)));
    }
};

// A single output, with the scalar forms of the same operations.
template <>
struct ReadStep<1>
{
    static void run (const float* src, std::size_t srcLen, float* dst, std::size_t j, float position, float rate)
    {
        using L = F<1>;
        float p = std::fma (static_cast<float> (static_cast<std::uint64_t> (j)), rate, position);
        p = L::lane0 (L::min (L::set1 (p), L::set1 (static_cast<float> (static_cast<std::uint64_t> (srcLen - 1)))));
        std::uint32_t k = static_cast<std::uint32_t> (_mm_cvttss_si32 (_mm_set_ss (p)));
        const std::uint32_t last = static_cast<std::uint32_t> (srcLen - 2);
        if (k > last)
            k = last;
        const float f = p - static_cast<float> (static_cast<std::int32_t> (k));
        dst[j] = std::fma (f, src[k + 1], (1.0f - f) * src[k]);
    }
};

} // namespace

void sanitizeClipFloat (const float* src, float* dst, std::size_t n, float limit)
{
    forEachStage<kFloatWidth> (n, [&] (auto width, std::size_t i)
                               {
                                   using L = F<decltype (width)::value>;
                                   const auto v = L::loadu (src + i);
                                   const auto a = L::abs (v);
                                   const auto clean = L::keepIf (L::maskAnd (L::cmpge (a, L::set1 (1.17549435e-38f)), L::cmple (a, L::set1 (3.40282347e38f))), v);
                                   L::storeu (dst + i, L::min (L::max (clean, L::set1 (-limit)), L::set1 (limit)));
                               });
}

// gainA·a rounded, gainB·b fused: the same order at every width, so both
// wide builds give the same bits.
void mixFloat (const float* a, const float* b, float* dst, std::size_t n, float gainA, float gainB)
{
    forEachStage<kFloatWidth> (n, [&] (auto width, std::size_t i)
                               {
                                   using L = F<decltype (width)::value>;
                                   L::storeu (dst + i, L::fmadd (L::set1 (gainB), L::loadu (b + i), L::mul (L::set1 (gainA), L::loadu (a + i))));
                               });
}

void mixDouble (const double* a, const double* b, double* dst, std::size_t n, double gainA, double gainB)
{
    forEachStage<kDoubleWidth> (n, [&] (auto width, std::size_t i)
                                {
                                    using L = D<decltype (width)::value>;
                                    L::storeu (dst + i, L::fmadd (L::set1 (gainB), L::loadu (b + i), L::mul (L::set1 (gainA), L::loadu (a + i))));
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
    const auto g = L::fmadd (indexLanes<L, W, T> (i), L::set1 (step), L::set1 (start));
    const auto oldPair = L::add (L::loadu (a + i), L::loadu (b + i));
    const auto newPair = L::add (L::loadu (c + i), L::loadu (d + i));
    const auto rest = L::sub (L::set1 (T (1)), g);
    typename L::V r;
    if constexpr (FullWidth)
        r = L::fmadd (g, newPair, L::mul (rest, oldPair));
    else
        r = L::fmadd (oldPair, rest, L::mul (g, newPair));
    L::storeu (dst + i, L::mul (L::set1 (gain), r));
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
        // Half-sample steps.
        const float twice = 2.0f * position;
        const std::uint64_t halfSteps = twice >= 0.0f && twice < 1.8e19f ? static_cast<std::uint64_t> (twice) : 0;
        const std::uint64_t parity = (halfSteps & 1u) < dstLen ? (halfSteps & 1u) : dstLen;
        if (parity == 1)
            ReadStep<1>::run (src, srcLen, dst, 0, position, rate);
        k = parity;
        std::uint64_t s = (halfSteps + parity) / 2;
        readHalfSteps (src, srcLen, dst, dstLen, k, s);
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
