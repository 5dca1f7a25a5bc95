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
// Vectors whose recursions one loop interleaves: two where the build has the
// registers for them (with fewer, the spills cost more than the overlap gives).
#if HV_ISA_AVX512
constexpr int kVectors = 2;
#else
constexpr int kVectors = 1;
#endif
constexpr std::size_t kLaneChunk = 64;

// Samples [start, start + n) of the W lanes into buf, sample by sample
// (lanes side by side), widened to double; and back, narrowed to float in
// the current rounding mode as the cascade kernels narrow. Blocks of W
// samples go through a transpose in registers; what is left one by one.
std::size_t toLanesBlocks (const float* const* src, std::size_t n, double* buf)
{
#if HV_ISA_AVX512 || HV_ISA_AVX2
    using FL = simd::F<kWidth>;
    std::size_t i = 0;
    for (; i + kWidth <= n; i += kWidth)
    {
        typename FL::V r[kWidth];
        for (int l = 0; l < kWidth; ++l)
            r[l] = FL::loadu (src[l] + i);
        FL::transpose (r);
        for (int k = 0; k < kWidth; ++k)
            W::store (buf + (i + static_cast<std::size_t> (k)) * kWidth, W::fromFloats (r[k]));
    }
    return i;
#else
    // Two lanes never go through the buffer.
    (void) src;
    (void) n;
    (void) buf;
    return 0;
#endif
}

std::size_t fromLanesBlocks (const double* buf, float* const* dst, std::size_t n)
{
#if HV_ISA_AVX512 || HV_ISA_AVX2
    using FL = simd::F<kWidth>;
    std::size_t i = 0;
    for (; i + kWidth <= n; i += kWidth)
    {
        typename FL::V r[kWidth];
        for (int k = 0; k < kWidth; ++k)
            r[k] = W::toFloats (W::load (buf + (i + static_cast<std::size_t> (k)) * kWidth));
        FL::transpose (r);
        for (int l = 0; l < kWidth; ++l)
            FL::storeu (dst[l] + i, r[l]);
    }
    return i;
#else
    (void) buf;
    (void) dst;
    (void) n;
    return 0;
#endif
}

[[maybe_unused]] void toLanes (const float* const* src, std::size_t n, double* buf)
{
    for (std::size_t i = toLanesBlocks (src, n, buf); i < n; ++i)
        for (int l = 0; l < kWidth; ++l)
            buf[i * kWidth + static_cast<std::size_t> (l)] = static_cast<double> (src[l][i]);
}

[[maybe_unused]] void fromLanes (const double* buf, float* const* dst, std::size_t n)
{
    for (std::size_t i = fromLanesBlocks (buf, dst, n); i < n; ++i)
        for (int l = 0; l < kWidth; ++l)
            dst[l][i] = static_cast<float> (buf[i * kWidth + static_cast<std::size_t> (l)]);
}

// Lanes in Vectors vectors of the build's width, run in the same loop so that
// their recursions overlap: up to Vectors x W banks of Sections sections.
template <int Sections, int Vectors>
void runLanes (const FilterBankContext* banks, float* const* channels, int count, std::size_t sampleCount)
{
    using V = W::V;
    constexpr int lanesMax = Vectors * kWidth;
    auto record = [&] (int l, int s)
    {
        return groups::sectionAt (banks[l], static_cast<std::size_t> (s));
    };

    // The cascade kernels run a chain in groups; a group's first section
    // reads its input history from its own record, a later one from the
    // section before it.
    bool groupStart[Sections] = {};
    for (std::size_t k = 0; k < static_cast<std::size_t> (Sections);)
    {
        groupStart[k] = true;
        k += static_cast<std::size_t> (groupSize (static_cast<std::size_t> (Sections) - k, false));
    }
    // a1, a2, b0, b1, b2, x1, x2, y1, y2 of every section, lane by lane
    // (zeros in lanes left over).
    enum
    {
        fa1,
        fa2,
        fb0,
        fb1,
        fb2,
        fx1,
        fx2,
        fy1,
        fy2,
        fields
    };
    alignas (64) double f[fields][Sections][lanesMax] = {};
    for (int l = 0; l < count; ++l)
    {
        const auto* coeffs = static_cast<const BiquadCoeffs*> (banks[l].coeffs);
        const auto* states = static_cast<const BiquadState*> (banks[l].states);
        for (int s = 0; s < Sections; ++s)
        {
            const BiquadCoeffs& k = coeffs[record (l, s)];
            const BiquadState& st = states[record (l, s)];
            const BiquadState& before = states[record (l, groupStart[s] ? s : s - 1)];
            f[fa1][s][l] = k.a1;
            f[fa2][s][l] = k.a2;
            f[fb0][s][l] = k.b0;
            f[fb1][s][l] = k.b1;
            f[fb2][s][l] = k.b2;
            f[fx1][s][l] = groupStart[s] ? st.x1 : before.y1;
            f[fx2][s][l] = groupStart[s] ? st.x2 : before.y2;
            f[fy1][s][l] = st.y1;
            f[fy2][s][l] = st.y2;
        }
    }
    V a1[Vectors][Sections], a2[Vectors][Sections], b0[Vectors][Sections], b1[Vectors][Sections], b2[Vectors][Sections];
    V x1[Vectors][Sections], x2[Vectors][Sections], y1[Vectors][Sections], y2[Vectors][Sections];
    for (int v = 0; v < Vectors; ++v)
        for (int s = 0; s < Sections; ++s)
        {
            const int at = v * kWidth;
            a1[v][s] = W::load (&f[fa1][s][at]);
            a2[v][s] = W::load (&f[fa2][s][at]);
            b0[v][s] = W::load (&f[fb0][s][at]);
            b1[v][s] = W::load (&f[fb1][s][at]);
            b2[v][s] = W::load (&f[fb2][s][at]);
            x1[v][s] = W::load (&f[fx1][s][at]);
            x2[v][s] = W::load (&f[fx2][s][at]);
            y1[v][s] = W::load (&f[fy1][s][at]);
            y2[v][s] = W::load (&f[fy2][s][at]);
        }

    auto step = [&] (int v, V in)
    {
        for (int s = 0; s < Sections; ++s)
        {
            const V y = lanes::sectionOutput<false, W> (b0[v][s], b1[v][s], b2[v][s], a1[v][s], a2[v][s], in, x1[v][s],
                                                        x2[v][s], y1[v][s], y2[v][s]);
            x2[v][s] = x1[v][s];
            x1[v][s] = in;
            y2[v][s] = y1[v][s];
            y1[v][s] = y;
            in = y;
        }
        return in;
    };

    // Lanes left over read zeros and write into a sink.
    alignas (64) float spare[kLaneChunk] = {};
    if constexpr (Vectors == 1 && kWidth == 2)
    {
        // Two lanes: read and written in place, as the pair kernels do.
        using P = lanes::ChannelLanes<true>;
        for (std::size_t start = 0; start < sampleCount; start += kLaneChunk)
        {
            const std::size_t n = std::min (kLaneChunk, sampleCount - start);
            float* chunkPtr[2] = { channels[0] + start, count > 1 ? channels[1] + start : spare };
            for (std::size_t i = 0; i < n; ++i)
                P::write (chunkPtr, i, step (0, P::read (chunkPtr, i)));
        }
    }
    else
    {
        alignas (64) double buffer[Vectors][kLaneChunk * kWidth];
        for (std::size_t start = 0; start < sampleCount; start += kLaneChunk)
        {
            const std::size_t n = std::min (kLaneChunk, sampleCount - start);
            float* chunkPtr[lanesMax];
            for (int l = 0; l < lanesMax; ++l)
                chunkPtr[l] = l < count ? channels[l] + start : spare;
            for (int v = 0; v < Vectors; ++v)
                toLanes (chunkPtr + v * kWidth, n, buffer[v]);
            for (std::size_t i = 0; i < n; ++i)
                for (int v = 0; v < Vectors; ++v)
                    W::store (buffer[v] + i * kWidth, step (v, W::load (buffer[v] + i * kWidth)));
            for (int v = 0; v < Vectors; ++v)
                fromLanes (buffer[v], chunkPtr + v * kWidth, n);
        }
    }

    if (sampleCount == 0)
        return;
    for (int v = 0; v < Vectors; ++v)
        for (int s = 0; s < Sections; ++s)
        {
            const int at = v * kWidth;
            W::store (&f[fx1][s][at], x1[v][s]);
            W::store (&f[fx2][s][at], x2[v][s]);
            W::store (&f[fy1][s][at], y1[v][s]);
            W::store (&f[fy2][s][at], y2[v][s]);
        }
    for (int l = 0; l < count; ++l)
    {
        auto* states = static_cast<BiquadState*> (banks[l].states);
        for (int s = 0; s < Sections; ++s)
            states[record (l, s)] = { f[fx1][s][l], f[fx2][s][l], f[fy1][s][l], f[fy2][s][l] };
    }
}

template <int Sections>
void runLanes (const FilterBankContext* banks, float* const* channels, int count, std::size_t sampleCount)
{
    if constexpr (kVectors > 1)
        if (count > kWidth)
            return runLanes<Sections, kVectors> (banks, channels, count, sampleCount);
    runLanes<Sections, 1> (banks, channels, count, sampleCount);
}

} // namespace

void biquadLanesFloat (const FilterBankContext* banks, float* const* channels, std::size_t laneCount,
                       std::size_t sampleCount)
{
    for (std::size_t first = 0; first < laneCount;)
    {
        // Lanes with chains of the same length run together, as many as the vectors take.
        const std::size_t sections = banks[first].activeCount;
        std::size_t count = 1;
        while (first + count < laneCount && count < static_cast<std::size_t> (kVectors * kWidth)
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
