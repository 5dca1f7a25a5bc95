// Sanitising, mixing, four-input crossfade and interpolated read.
// Vector groups and the element-by-element tails use the same operations in
// the same order, so the grouping never changes a result. The wide builds
// fuse multiplies into additions and have their own loop stages
// (BasicKernelsWide.cpp); only the read's forwarder is shared.

#include "vector/kernels/BuildKernels.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace hvvl
{
namespace HV_ISA_NS
{

void readInterpolatedFloat (const float* src, std::size_t srcLen, float* dst, std::size_t dstLen,
                            float position, float rate)
{
    readInterpolatedKernel (src, srcLen, dst, dstLen, position, rate);
}

#if HV_ISA_SSE2

namespace
{

// |v| as bits must lie in [smallest normal, largest finite]; else the value
// is zero, subnormal, infinite or NaN and becomes +0.
inline __m128 cleanFloat4 (__m128 v)
{
    const __m128i bits = _mm_and_si128 (_mm_castps_si128 (v), _mm_set1_epi32 (0x7fffffff));
    const __m128i keep = _mm_and_si128 (_mm_cmpgt_epi32 (bits, _mm_set1_epi32 (0x007fffff)),
                                        _mm_cmplt_epi32 (bits, _mm_set1_epi32 (0x7f800000)));
    return _mm_and_ps (v, _mm_castsi128_ps (keep));
}

inline __m128d cleanDouble2 (__m128d v)
{
    const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), v);
    const __m128d keep = _mm_and_pd (_mm_cmpge_pd (magnitude, _mm_set1_pd (2.2250738585072014e-308)),
                                     _mm_cmple_pd (magnitude, _mm_set1_pd (1.7976931348623157e308)));
    return _mm_and_pd (v, keep);
}

inline float readAt (const float* src, std::size_t srcLen, std::size_t k, float position, float rate)
{
    float t = static_cast<float> (k) * rate + position;
    // min/max as the processor does them: an unordered t takes the bound.
    t = _mm_cvtss_f32 (_mm_min_ss (_mm_set_ss (t), _mm_set_ss (static_cast<float> (srcLen - 1))));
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
    const __m128 hi = _mm_set1_ps (limit);
    const __m128 lo = _mm_xor_ps (hi, _mm_set1_ps (-0.0f));
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 v = cleanFloat4 (_mm_loadu_ps (src + i));
        _mm_storeu_ps (dst + i, _mm_min_ps (_mm_max_ps (v, lo), hi));
    }
    for (; i < n; ++i)
    {
        const __m128 v = cleanFloat4 (_mm_load_ss (src + i));
        _mm_store_ss (dst + i, _mm_min_ss (_mm_max_ss (v, lo), hi));
    }
}

void sanitizeClipDouble (const double* src, double* dst, std::size_t n, double limit)
{
    const __m128d hi = _mm_set1_pd (limit);
    const __m128d lo = _mm_xor_pd (hi, _mm_set1_pd (-0.0));
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2)
    {
        const __m128d v = cleanDouble2 (_mm_loadu_pd (src + i));
        _mm_storeu_pd (dst + i, _mm_min_pd (_mm_max_pd (v, lo), hi));
    }
    for (; i < n; ++i)
    {
        const __m128d v = cleanDouble2 (_mm_load_sd (src + i));
        _mm_store_sd (dst + i, _mm_min_sd (_mm_max_sd (v, lo), hi));
    }
}

void mixFloat (const float* a, const float* b, float* dst, std::size_t n, float gainA, float gainB)
{
    const __m128 ga = _mm_set1_ps (gainA);
    const __m128 gb = _mm_set1_ps (gainB);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 r = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (a + i), ga), _mm_mul_ps (_mm_loadu_ps (b + i), gb));
        _mm_storeu_ps (dst + i, r);
    }
    for (; i < n; ++i)
        dst[i] = a[i] * gainA + b[i] * gainB;
}

void mixDouble (const double* a, const double* b, double* dst, std::size_t n, double gainA, double gainB)
{
    const __m128d ga = _mm_set1_pd (gainA);
    const __m128d gb = _mm_set1_pd (gainB);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2)
    {
        const __m128d r = _mm_add_pd (_mm_mul_pd (_mm_loadu_pd (a + i), ga), _mm_mul_pd (_mm_loadu_pd (b + i), gb));
        _mm_storeu_pd (dst + i, r);
    }
    for (; i < n; ++i)
        dst[i] = a[i] * gainA + b[i] * gainB;
}

void rampCrossfade4Float (const float* a, const float* b, const float* c, const float* d, float* dst,
                          std::size_t n, float start, float step, float outGain)
{
    const __m128 vStep = _mm_set1_ps (step);
    const __m128 vStart = _mm_set1_ps (start);
    const __m128 vOut = _mm_set1_ps (outGain);
    const __m128 one = _mm_set1_ps (1.0f);
    // The gain is formed from the exact index each time, never accumulated;
    // the index vector stays in 32-bit integers, converted like float(i).
    const std::size_t vectorEnd = n < (std::size_t (1) << 31) ? n : (std::size_t (1) << 31);
    __m128i counter = _mm_set_epi32 (3, 2, 1, 0);
    std::size_t i = 0;
    for (; i + 4 <= vectorEnd; i += 4, counter = _mm_add_epi32 (counter, _mm_set1_epi32 (4)))
    {
        const __m128 index = _mm_cvtepi32_ps (counter);
        const __m128 g = _mm_add_ps (_mm_mul_ps (index, vStep), vStart);
        const __m128 oldPair = _mm_add_ps (_mm_loadu_ps (a + i), _mm_loadu_ps (b + i));
        const __m128 newPair = _mm_add_ps (_mm_loadu_ps (c + i), _mm_loadu_ps (d + i));
        const __m128 r = _mm_add_ps (_mm_mul_ps (newPair, g), _mm_mul_ps (_mm_sub_ps (one, g), oldPair));
        _mm_storeu_ps (dst + i, _mm_mul_ps (r, vOut));
    }
    for (; i < n; ++i)
    {
        const float g = static_cast<float> (i) * step + start;
        dst[i] = ((c[i] + d[i]) * g + (1.0f - g) * (a[i] + b[i])) * outGain;
    }
}

void rampCrossfade4Double (const double* a, const double* b, const double* c, const double* d, double* dst,
                           std::size_t n, double start, double step, double outGain)
{
    const __m128d vStep = _mm_set1_pd (step);
    const __m128d vStart = _mm_set1_pd (start);
    const __m128d vOut = _mm_set1_pd (outGain);
    const __m128d one = _mm_set1_pd (1.0);
    const std::size_t vectorEnd = n < (std::size_t (1) << 31) ? n : (std::size_t (1) << 31);
    __m128i counter = _mm_set_epi32 (0, 0, 1, 0);
    std::size_t i = 0;
    for (; i + 2 <= vectorEnd; i += 2, counter = _mm_add_epi32 (counter, _mm_set1_epi32 (2)))
    {
        const __m128d index = _mm_cvtepi32_pd (counter);
        const __m128d g = _mm_add_pd (_mm_mul_pd (index, vStep), vStart);
        const __m128d oldPair = _mm_add_pd (_mm_loadu_pd (a + i), _mm_loadu_pd (b + i));
        const __m128d newPair = _mm_add_pd (_mm_loadu_pd (c + i), _mm_loadu_pd (d + i));
        const __m128d r = _mm_add_pd (_mm_mul_pd (newPair, g), _mm_mul_pd (_mm_sub_pd (one, g), oldPair));
        _mm_storeu_pd (dst + i, _mm_mul_pd (r, vOut));
    }
    for (; i < n; ++i)
    {
        const double g = static_cast<double> (i) * step + start;
        dst[i] = ((c[i] + d[i]) * g + (1.0 - g) * (a[i] + b[i])) * outGain;
    }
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
        // Half-sample steps (below 2^23 every half position is exact): whole and
        // half samples alternate, eight outputs from five source samples.
        const std::uint64_t q = static_cast<std::uint64_t> (2.0f * position);
        std::uint64_t s = q / 2;
        if ((q & 1u) != 0 && dstLen >= 1)
        {
            dst[0] = readAt (src, srcLen, 0, position, rate);
            k = 1;
            s = (q + 1) / 2;
        }
        const __m128 zero = _mm_setzero_ps();
        const __m128 half = _mm_set1_ps (0.5f);
        const __m128 one = _mm_set1_ps (1.0f);
        while (k + 8 <= dstLen && s + 4 <= srcLen - 1)
        {
            const __m128 lower = _mm_loadu_ps (src + s);     // src[s .. s+3]
            const __m128 upper = _mm_loadu_ps (src + s + 1); // src[s+1 .. s+4]
            const __m128 whole = _mm_add_ps (_mm_mul_ps (zero, upper), _mm_mul_ps (one, lower));
            const __m128 between = _mm_add_ps (_mm_mul_ps (half, upper), _mm_mul_ps (half, lower));
            _mm_storeu_ps (dst + k, _mm_unpacklo_ps (whole, between));
            _mm_storeu_ps (dst + k + 4, _mm_unpackhi_ps (whole, between));
            k += 8;
            s += 4;
        }
    }
    // General rule, four outputs at a time while the index fits the 32-bit
    // conversion, then one by one with the same operations.
    const std::size_t vectorEnd = dstLen < (std::size_t (1) << 31) ? dstLen : (std::size_t (1) << 31);
    if (k + 4 <= vectorEnd)
    {
        const __m128 vRate = _mm_set1_ps (rate);
        const __m128 vPosition = _mm_set1_ps (position);
        const __m128 vLast = _mm_set1_ps (static_cast<float> (srcLen - 1));
        const __m128 one = _mm_set1_ps (1.0f);
        // Unsigned 32-bit minimum through a signed compare of sign-flipped values.
        const __m128i flip = _mm_set1_epi32 (static_cast<int> (0x80000000u));
        const __m128i lastIndex = _mm_set1_epi32 (static_cast<int> (static_cast<std::uint32_t> (srcLen - 2)));
        const __m128i lastFlipped = _mm_xor_si128 (lastIndex, flip);
        __m128i counter = _mm_add_epi32 (_mm_set1_epi32 (static_cast<int> (k)), _mm_set_epi32 (3, 2, 1, 0));
        for (; k + 4 <= vectorEnd; k += 4, counter = _mm_add_epi32 (counter, _mm_set1_epi32 (4)))
        {
            __m128 t = _mm_add_ps (_mm_mul_ps (_mm_cvtepi32_ps (counter), vRate), vPosition);
            t = _mm_min_ps (t, vLast);
            __m128i index = _mm_cvttps_epi32 (t);
            const __m128i above = _mm_cmpgt_epi32 (_mm_xor_si128 (index, flip), lastFlipped);
            index = _mm_or_si128 (_mm_and_si128 (above, lastIndex), _mm_andnot_si128 (above, index));
            const __m128 f = _mm_sub_ps (t, _mm_cvtepi32_ps (index));
            alignas (16) std::uint32_t at[4];
            _mm_store_si128 (reinterpret_cast<__m128i*> (at), index);
            __m128 lower, upper;
            if (at[1] == at[0] + 1 && at[2] == at[0] + 2 && at[3] == at[0] + 3)
            {
                lower = _mm_loadu_ps (src + at[0]);
                upper = _mm_loadu_ps (src + at[0] + 1);
            }
            else
            {
                lower = _mm_setr_ps (src[at[0]], src[at[1]], src[at[2]], src[at[3]]);
                upper = _mm_setr_ps (src[at[0] + 1], src[at[1] + 1], src[at[2] + 1], src[at[3] + 1]);
            }
            _mm_storeu_ps (dst + k, _mm_add_ps (_mm_mul_ps (f, upper), _mm_mul_ps (_mm_sub_ps (one, f), lower)));
        }
    }
    for (; k < dstLen; ++k)
        dst[k] = readAt (src, srcLen, k, position, rate);
}

#endif // HV_ISA_SSE2

} // namespace HV_ISA_NS
} // namespace hvvl
