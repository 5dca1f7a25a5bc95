// Real biquad cascade (float and double channels), in place, computed in
// double. Sections run in groups of 2 or 3 that keep the signal in registers;
// between groups the signal waits in a 128-sample double scratch.

#include "vector/kernels/BiquadSectionKernels.h"
#include "vector/kernels/BuildKernels.h"
#include "vector/kernels/DoubleLanes.h"

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

using lanes::Lanes;
using lanes::rampedStart;

constexpr std::size_t kChunk = 128;

// One group of Sections consecutive sections over one channel or a pair.
template <int Sections, bool Pair, bool Ramped, typename In, typename Out>
void sectionGroup (const BiquadCoeffs* const* coeffs, BiquadState* const* states, const In* const* src,
                   Out* const* dst, std::size_t count, std::size_t rampStart)
{
    using L = Lanes<Pair>;
    using V = typename L::V;
    constexpr int C = L::channels;

    V a1[Sections], a2[Sections], b0[Sections], b1[Sections], b2[Sections];
    V da1[Sections], da2[Sections], db0[Sections], db1[Sections], db2[Sections];
    V y1[Sections], y2[Sections];
    for (int s = 0; s < Sections; ++s)
    {
        const BiquadCoeffs& k = *coeffs[s];
        if constexpr (Ramped)
        {
            a1[s] = L::splat (rampedStart (k.a1, k.da1, rampStart));
            a2[s] = L::splat (rampedStart (k.a2, k.da2, rampStart));
            b0[s] = L::splat (rampedStart (k.b0, k.db0, rampStart));
            b1[s] = L::splat (rampedStart (k.b1, k.db1, rampStart));
            b2[s] = L::splat (rampedStart (k.b2, k.db2, rampStart));
            da1[s] = L::splat (k.da1);
            da2[s] = L::splat (k.da2);
            db0[s] = L::splat (k.db0);
            db1[s] = L::splat (k.db1);
            db2[s] = L::splat (k.db2);
        }
        else
        {
            a1[s] = L::splat (k.a1);
            a2[s] = L::splat (k.a2);
            b0[s] = L::splat (k.b0);
            b1[s] = L::splat (k.b1);
            b2[s] = L::splat (k.b2);
        }
        y1[s] = L::make (states[s * C]->y1, states[s * C + C - 1]->y1);
        y2[s] = L::make (states[s * C]->y2, states[s * C + C - 1]->y2);
    }
    // Only the first section's input history is read; a later section's input
    // history is the previous section's output history.
    V x1 = L::make (states[0]->x1, states[C - 1]->x1);
    V x2 = L::make (states[0]->x2, states[C - 1]->x2);

    for (std::size_t i = 0; i < count; ++i)
    {
        const V x = L::load (src, i);
        V in = x, in1 = x1, in2 = x2;
        for (int s = 0; s < Sections; ++s)
        {
            const V y = lanes::sectionOutput<Ramped, L> (b0[s], b1[s], b2[s], a1[s], a2[s], in, in1, in2, y1[s], y2[s]);
            in1 = y1[s];
            in2 = y2[s];
            y2[s] = y1[s];
            y1[s] = y;
            in = y;
        }
        x2 = x1;
        x1 = x;
        L::store (dst, i, in);
        if constexpr (Ramped)
        {
            for (int s = 0; s < Sections; ++s)
            {
                a1[s] = L::add (a1[s], da1[s]);
                a2[s] = L::add (a2[s], da2[s]);
                b0[s] = L::add (b0[s], db0[s]);
                b1[s] = L::add (b1[s], db1[s]);
                b2[s] = L::add (b2[s], db2[s]);
            }
        }
    }

    V hx1 = x1, hx2 = x2;
    for (int s = 0; s < Sections; ++s)
    {
        for (int c = 0; c < C; ++c)
        {
            BiquadState& st = *states[s * C + c];
            st.x1 = c == 0 ? L::lane0 (hx1) : L::lane1 (hx1);
            st.x2 = c == 0 ? L::lane0 (hx2) : L::lane1 (hx2);
            st.y1 = c == 0 ? L::lane0 (y1[s]) : L::lane1 (y1[s]);
            st.y2 = c == 0 ? L::lane0 (y2[s]) : L::lane1 (y2[s]);
        }
        hx1 = y1[s];
        hx2 = y2[s];
    }
}

} // namespace

// ---- named section kernels ----------------------------------------------------

#define HVVL_DEFINE_STATIC(name, sections, pair, In, Out)                                           \
    void name (const BiquadCoeffs* const* coeffs, BiquadState* const* states, const In* const* src, \
               Out* const* dst, std::size_t count)                                                  \
    {                                                                                               \
        sectionGroup<sections, pair, false, In, Out> (coeffs, states, src, dst, count, 0);          \
    }
#define HVVL_DEFINE_RAMPED(name, sections, pair, In, Out)                                           \
    void name (const BiquadCoeffs* const* coeffs, BiquadState* const* states, const In* const* src, \
               Out* const* dst, std::size_t count, std::size_t rampStart)                           \
    {                                                                                               \
        sectionGroup<sections, pair, true, In, Out> (coeffs, states, src, dst, count, rampStart);   \
    }
#define HVVL_DEFINE_FAMILY(DEFINE, stem, sections, pair) \
    DEFINE (stem##FF, sections, pair, float, float)      \
    DEFINE (stem##FD, sections, pair, float, double)     \
    DEFINE (stem##DF, sections, pair, double, float)     \
    DEFINE (stem##DD, sections, pair, double, double)

HVVL_DEFINE_FAMILY (HVVL_DEFINE_RAMPED, biquadPairRamped2, 2, true)
HVVL_DEFINE_FAMILY (HVVL_DEFINE_RAMPED, biquadPairRamped1, 1, true)
HVVL_DEFINE_FAMILY (HVVL_DEFINE_RAMPED, biquadSingleRamped2, 2, false)
HVVL_DEFINE_FAMILY (HVVL_DEFINE_RAMPED, biquadSingleRamped1, 1, false)
#if HV_ISA_AVX512
HVVL_DEFINE_FAMILY (HVVL_DEFINE_RAMPED, biquadPairRamped3, 3, true)
HVVL_DEFINE_FAMILY (HVVL_DEFINE_RAMPED, biquadSingleRamped3, 3, false)
#endif
HVVL_DEFINE_FAMILY (HVVL_DEFINE_STATIC, biquadPairStatic3, 3, true)
HVVL_DEFINE_FAMILY (HVVL_DEFINE_STATIC, biquadPairStatic2, 2, true)
HVVL_DEFINE_FAMILY (HVVL_DEFINE_STATIC, biquadPairStatic1, 1, true)
HVVL_DEFINE_FAMILY (HVVL_DEFINE_STATIC, biquadSingleStatic3, 3, false)
HVVL_DEFINE_FAMILY (HVVL_DEFINE_STATIC, biquadSingleStatic2, 2, false)
HVVL_DEFINE_FAMILY (HVVL_DEFINE_STATIC, biquadSingleStatic1, 1, false)

#undef HVVL_DEFINE_STATIC
#undef HVVL_DEFINE_RAMPED
#undef HVVL_DEFINE_FAMILY

// ---- drivers --------------------------------------------------------------------

namespace
{

// One group's coefficient and state pointers, section by section and, within
// a section, channel by channel.
template <int Channels>
struct GroupPointers
{
    const BiquadCoeffs* coeffs[3];
    BiquadState* states[3 * Channels];
};

template <int Channels>
GroupPointers<Channels> groupPointers (const FilterBankContext& context, std::size_t firstChannel,
                                       std::size_t chainStart, int size)
{
    GroupPointers<Channels> p {};
    const auto* allCoeffs = static_cast<const BiquadCoeffs*> (context.coeffs);
    auto* allStates = static_cast<BiquadState*> (context.states);
    for (int s = 0; s < size; ++s)
    {
        const std::size_t k = chainStart + static_cast<std::size_t> (s);
        const std::size_t section = context.activeSections != nullptr ? context.activeSections[k] : k;
        p.coeffs[s] = &allCoeffs[section];
        for (int c = 0; c < Channels; ++c)
            p.states[s * Channels + c] = &allStates[(firstChannel + static_cast<std::size_t> (c)) * context.stateStride + section];
    }
    return p;
}

template <bool Pair, bool Ramped, typename In, typename Out>
void runGroup (const FilterBankContext& context, std::size_t firstChannel, std::size_t chainStart, int size,
               const In* const* src, Out* const* dst, std::size_t count, std::size_t rampStart)
{
    constexpr int C = Pair ? 2 : 1;
    const GroupPointers<C> p = groupPointers<C> (context, firstChannel, chainStart, size);
    switch (size)
    {
        case 1:
            sectionGroup<1, Pair, Ramped, In, Out> (p.coeffs, p.states, src, dst, count, rampStart);
            break;
        case 2:
            sectionGroup<2, Pair, Ramped, In, Out> (p.coeffs, p.states, src, dst, count, rampStart);
            break;
        default:
            if constexpr (! Ramped || kRampedTriples)
                sectionGroup<3, Pair, Ramped, In, Out> (p.coeffs, p.states, src, dst, count, rampStart);
            break;
    }
}

// The float cascade for one channel pair or one single channel.
template <bool Pair, bool Ramped>
void floatChannels (const FilterBankContext& context, float* const* channels, std::size_t firstChannel,
                    std::size_t sampleCount)
{
    constexpr int C = Pair ? 2 : 1;
    const std::size_t n = context.activeCount;
    if (n == 0)
        return;
    const int firstSize = groupSize (n, Ramped);
    if (static_cast<std::size_t> (firstSize) == n)
    {
        // One group: in place over the whole block, no scratch.
        runGroup<Pair, Ramped, float, float> (context, firstChannel, 0, firstSize, channels, channels, sampleCount, 0);
        return;
    }
    double scratch[C][kChunk];
    double* scratchPtr[C];
    for (int c = 0; c < C; ++c)
        scratchPtr[c] = scratch[c];
    for (std::size_t start = 0; start < sampleCount; start += kChunk)
    {
        const std::size_t count = sampleCount - start < kChunk ? sampleCount - start : kChunk;
        float* chunkPtr[C];
        for (int c = 0; c < C; ++c)
            chunkPtr[c] = channels[c] + start;
        for (std::size_t k = 0; k < n;)
        {
            const int size = groupSize (n - k, Ramped);
            const bool last = k + static_cast<std::size_t> (size) == n;
            if (k == 0)
                runGroup<Pair, Ramped, float, double> (context, firstChannel, k, size, chunkPtr, scratchPtr, count, start);
            else if (last)
                runGroup<Pair, Ramped, double, float> (context, firstChannel, k, size, scratchPtr, chunkPtr, count, start);
            else
                runGroup<Pair, Ramped, double, double> (context, firstChannel, k, size, scratchPtr, scratchPtr, count, start);
            k += static_cast<std::size_t> (size);
        }
    }
}

template <bool Ramped>
void floatCascade (const FilterBankContext& context, float* const* channels, std::size_t channelCount,
                   std::size_t sampleCount)
{
    if (sampleCount == 0)
        return;
    std::size_t c = 0;
    for (; c + 2 <= channelCount; c += 2)
        floatChannels<true, Ramped> (context, channels + c, c, sampleCount);
    if (c < channelCount)
        floatChannels<false, Ramped> (context, channels + c, c, sampleCount);
}

template <bool Pair, bool Ramped>
void doubleChannels (const FilterBankContext& context, double* const* channels, std::size_t firstChannel,
                     std::size_t sampleCount)
{
    const std::size_t n = context.activeCount;
    std::size_t k = 0;
    while (k < n)
    {
        const int size = groupSize (n - k, Ramped);
        runGroup<Pair, Ramped, double, double> (context, firstChannel, k, size, channels, channels, sampleCount, 0);
        k += static_cast<std::size_t> (size);
    }
}

template <bool Ramped>
void doubleCascade (const FilterBankContext& context, double* const* channels, std::size_t channelCount,
                    std::size_t sampleCount)
{
    if (sampleCount == 0)
        return;
    std::size_t c = 0;
    for (; c + 2 <= channelCount; c += 2)
        doubleChannels<true, Ramped> (context, channels + c, c, sampleCount);
    if (c < channelCount)
        doubleChannels<false, Ramped> (context, channels + c, c, sampleCount);
}

} // namespace

void biquadCascadeDriver (const FilterBankContext* context, float* const* channels, std::size_t channelCount,
                          std::size_t sampleCount, int ramp)
{
    if (ramp != 0)
        floatCascade<true> (*context, channels, channelCount, sampleCount);
    else
        floatCascade<false> (*context, channels, channelCount, sampleCount);
}

void biquadCascadeFloat (const FilterBankContext* context, float* const* channels, std::size_t channelCount,
                         std::size_t sampleCount, int ramp)
{
    biquadCascadeDriver (context, channels, channelCount, sampleCount, ramp != 0 ? 1 : 0);
}

void biquadCascadeDouble (const FilterBankContext* context, double* const* channels, std::size_t channelCount,
                          std::size_t sampleCount, int ramp)
{
    if (ramp != 0)
        doubleCascade<true> (*context, channels, channelCount, sampleCount);
    else
        doubleCascade<false> (*context, channels, channelCount, sampleCount);
}

} // namespace HV_ISA_NS
} // namespace hvvl
