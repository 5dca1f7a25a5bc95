// Independent one-channel cascades side by side, one in each double lane of
// the build's widest vector, every one with coefficients and memory of its
// own. A lane runs exactly the operations the cascade kernels run for a
// channel alone, in the same order, so it keeps the bits it gets there.

#include "vector/kernels/BiquadGroups.h"

#include <algorithm>

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

#if HV_ISA_AVX512
using W = simd::D<8>;
#elif HV_ISA_AVX2
using W = simd::D<4>;
#else
using W = simd::D<2>;
#endif

constexpr int kWidth = W::width;
constexpr std::size_t kLaneChunk = 64;

// Samples [start, start + n) of the W lanes into buf, sample by sample
// (lanes side by side), widened to double; and back, narrowed to float in
// the current rounding mode as the cascade kernels narrow. Blocks of W
// samples go through a transpose in registers; what is left one by one.
#if HV_ISA_AVX512
inline void transpose8 (__m256 (&r)[8])
{
    __m256 t[8], u[8];
    for (int k = 0; k < 4; ++k)
    {
        t[2 * k] = _mm256_unpacklo_ps (r[2 * k], r[2 * k + 1]);
        t[2 * k + 1] = _mm256_unpackhi_ps (r[2 * k], r[2 * k + 1]);
    }
    for (int k = 0; k < 2; ++k)
    {
        u[4 * k] = _mm256_shuffle_ps (t[4 * k], t[4 * k + 2], _MM_SHUFFLE (1, 0, 1, 0));
        u[4 * k + 1] = _mm256_shuffle_ps (t[4 * k], t[4 * k + 2], _MM_SHUFFLE (3, 2, 3, 2));
        u[4 * k + 2] = _mm256_shuffle_ps (t[4 * k + 1], t[4 * k + 3], _MM_SHUFFLE (1, 0, 1, 0));
        u[4 * k + 3] = _mm256_shuffle_ps (t[4 * k + 1], t[4 * k + 3], _MM_SHUFFLE (3, 2, 3, 2));
    }
    for (int k = 0; k < 4; ++k)
    {
        r[k] = _mm256_permute2f128_ps (u[k], u[k + 4], 0x20);
        r[k + 4] = _mm256_permute2f128_ps (u[k], u[k + 4], 0x31);
    }
}
#endif

std::size_t toLanesBlocks (const float* const* src, std::size_t n, double* buf)
{
#if HV_ISA_AVX512
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        __m256 r[8];
        for (int l = 0; l < 8; ++l)
            r[l] = _mm256_loadu_ps (src[l] + i);
        transpose8 (r);
        for (int k = 0; k < 8; ++k)
            _mm512_store_pd (buf + (i + static_cast<std::size_t> (k)) * 8, _mm512_cvtps_pd (r[k]));
    }
    return i;
#elif HV_ISA_AVX2
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128 r0 = _mm_loadu_ps (src[0] + i), r1 = _mm_loadu_ps (src[1] + i);
        __m128 r2 = _mm_loadu_ps (src[2] + i), r3 = _mm_loadu_ps (src[3] + i);
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _mm256_store_pd (buf + i * 4, _mm256_cvtps_pd (r0));
        _mm256_store_pd (buf + i * 4 + 4, _mm256_cvtps_pd (r1));
        _mm256_store_pd (buf + i * 4 + 8, _mm256_cvtps_pd (r2));
        _mm256_store_pd (buf + i * 4 + 12, _mm256_cvtps_pd (r3));
    }
    return i;
#else
    (void) src;
    (void) n;
    (void) buf;
    return 0;
#endif
}

std::size_t fromLanesBlocks (const double* buf, float* const* dst, std::size_t n)
{
#if HV_ISA_AVX512
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        __m256 r[8];
        for (int k = 0; k < 8; ++k)
            r[k] = _mm512_cvtpd_ps (_mm512_load_pd (buf + (i + static_cast<std::size_t> (k)) * 8));
        transpose8 (r);
        for (int l = 0; l < 8; ++l)
            _mm256_storeu_ps (dst[l] + i, r[l]);
    }
    return i;
#elif HV_ISA_AVX2
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128 r0 = _mm256_cvtpd_ps (_mm256_load_pd (buf + i * 4));
        __m128 r1 = _mm256_cvtpd_ps (_mm256_load_pd (buf + i * 4 + 4));
        __m128 r2 = _mm256_cvtpd_ps (_mm256_load_pd (buf + i * 4 + 8));
        __m128 r3 = _mm256_cvtpd_ps (_mm256_load_pd (buf + i * 4 + 12));
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _mm_storeu_ps (dst[0] + i, r0);
        _mm_storeu_ps (dst[1] + i, r1);
        _mm_storeu_ps (dst[2] + i, r2);
        _mm_storeu_ps (dst[3] + i, r3);
    }
    return i;
#else
    (void) buf;
    (void) dst;
    (void) n;
    return 0;
#endif
}

void toLanes (const float* const* src, std::size_t n, double* buf)
{
    for (std::size_t i = toLanesBlocks (src, n, buf); i < n; ++i)
        for (int l = 0; l < kWidth; ++l)
            buf[i * kWidth + static_cast<std::size_t> (l)] = static_cast<double> (src[l][i]);
}

void fromLanes (const double* buf, float* const* dst, std::size_t n)
{
    for (std::size_t i = fromLanesBlocks (buf, dst, n); i < n; ++i)
        for (int l = 0; l < kWidth; ++l)
            dst[l][i] = static_cast<float> (buf[i * kWidth + static_cast<std::size_t> (l)]);
}

// Lane l's coefficient or memory field of chain position s, gathered.
template <typename Get>
W::V gather (int count, Get&& get)
{
    alignas (64) double v[kWidth] = {};
    for (int l = 0; l < count; ++l)
        v[l] = get (l);
    return W::load (v);
}

template <int Sections>
void runLanes (const FilterBankContext* banks, float* const* channels, int count, std::size_t sampleCount)
{
    using V = W::V;
    auto coeff = [&] (int l, int s) -> const BiquadCoeffs&
    {
        return static_cast<const BiquadCoeffs*> (banks[l].coeffs)[groups::sectionAt (banks[l], static_cast<std::size_t> (s))];
    };
    auto state = [&] (int l, int s) -> BiquadState&
    {
        return static_cast<BiquadState*> (banks[l].states)[groups::sectionAt (banks[l], static_cast<std::size_t> (s))];
    };

    V a1[Sections], a2[Sections], b0[Sections], b1[Sections], b2[Sections];
    V x1[Sections], x2[Sections], y1[Sections], y2[Sections];
    // The cascade kernels run a chain in groups; a group's first section
    // reads its input history from its own record, a later one from the
    // section before it.
    bool groupStart[Sections] = {};
    for (std::size_t k = 0; k < static_cast<std::size_t> (Sections);)
    {
        groupStart[k] = true;
        k += static_cast<std::size_t> (groupSize (static_cast<std::size_t> (Sections) - k, false));
    }
    for (int s = 0; s < Sections; ++s)
    {
        a1[s] = gather (count, [&] (int l) { return coeff (l, s).a1; });
        a2[s] = gather (count, [&] (int l) { return coeff (l, s).a2; });
        b0[s] = gather (count, [&] (int l) { return coeff (l, s).b0; });
        b1[s] = gather (count, [&] (int l) { return coeff (l, s).b1; });
        b2[s] = gather (count, [&] (int l) { return coeff (l, s).b2; });
        y1[s] = gather (count, [&] (int l) { return state (l, s).y1; });
        y2[s] = gather (count, [&] (int l) { return state (l, s).y2; });
        const int from = groupStart[s] ? s : s - 1;
        x1[s] = gather (count, [&] (int l) { return groupStart[s] ? state (l, from).x1 : state (l, from).y1; });
        x2[s] = gather (count, [&] (int l) { return groupStart[s] ? state (l, from).x2 : state (l, from).y2; });
    }

    // Lanes left over read zeros and write into a sink.
    alignas (64) double buffer[kLaneChunk * kWidth];
    alignas (64) float spare[kLaneChunk] = {};
    for (std::size_t start = 0; start < sampleCount; start += kLaneChunk)
    {
        const std::size_t n = std::min (kLaneChunk, sampleCount - start);
        float* chunkPtr[kWidth];
        for (int l = 0; l < kWidth; ++l)
            chunkPtr[l] = l < count ? channels[l] + start : spare;
        toLanes (chunkPtr, n, buffer);
        for (std::size_t i = 0; i < n; ++i)
        {
            V in = W::load (buffer + i * kWidth);
            for (int s = 0; s < Sections; ++s)
            {
                const V y = lanes::sectionOutput<false, W> (b0[s], b1[s], b2[s], a1[s], a2[s], in, x1[s], x2[s], y1[s], y2[s]);
                x2[s] = x1[s];
                x1[s] = in;
                y2[s] = y1[s];
                y1[s] = y;
                in = y;
            }
            W::store (buffer + i * kWidth, in);
        }
        fromLanes (buffer, chunkPtr, n);
    }

    if (sampleCount == 0)
        return;
    for (int s = 0; s < Sections; ++s)
    {
        alignas (64) double v[4][kWidth];
        W::store (v[0], x1[s]);
        W::store (v[1], x2[s]);
        W::store (v[2], y1[s]);
        W::store (v[3], y2[s]);
        for (int l = 0; l < count; ++l)
            state (l, s) = { v[0][l], v[1][l], v[2][l], v[3][l] };
    }
}

} // namespace

void biquadLanesFloat (const FilterBankContext* banks, float* const* channels, std::size_t laneCount,
                       std::size_t sampleCount)
{
    for (std::size_t first = 0; first < laneCount;)
    {
        // Lanes with chains of the same length run together, up to a vector's width.
        const std::size_t sections = banks[first].activeCount;
        std::size_t count = 1;
        while (first + count < laneCount && count < static_cast<std::size_t> (kWidth)
               && banks[first + count].activeCount == sections)
            ++count;
        const auto* b = banks + first;
        float* const* c = channels + first;
        const int n = static_cast<int> (count);
        switch (sections)
        {
            case 0:
                break;
            case 1:
                runLanes<1> (b, c, n, sampleCount);
                break;
            case 2:
                runLanes<2> (b, c, n, sampleCount);
                break;
            case 3:
                runLanes<3> (b, c, n, sampleCount);
                break;
            case 4:
                runLanes<4> (b, c, n, sampleCount);
                break;
            default:
                for (std::size_t l = 0; l < count; ++l)
                    biquadCascadeFloat (b + l, c + l, 1, sampleCount, 0);
                break;
        }
        first += count;
    }
}

} // namespace HV_ISA_NS
} // namespace hvvl
