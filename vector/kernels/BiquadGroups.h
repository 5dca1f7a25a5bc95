#pragma once
// What the real biquad cascade, the parallel bank and the complex cascade of
// one build share: the walk over channel blocks, the pointers of a group of
// sections, a group's coefficients and histories in lanes, and the chain of
// passes that carries a float block through double precision.

#include "vector/kernels/BiquadSectionKernels.h"
#include "vector/kernels/BuildKernels.h"
#include "vector/kernels/ChannelLanes.h"

#include <cstddef>
#include <type_traits>

namespace hvvl
{
namespace HV_ISA_NS
{
namespace groups
{

// Channel pairs (0, 1), (2, 3), ..., then an odd last channel alone:
// fn (std::bool_constant<pair> {}, firstChannel).
template <typename Fn>
void forEachChannelBlock (std::size_t channelCount, Fn&& fn)
{
    std::size_t c = 0;
    for (; c + 2 <= channelCount; c += 2)
        fn (std::true_type {}, c);
    if (c < channelCount)
        fn (std::false_type {}, c);
}

// Section number of chain position k.
inline std::size_t sectionAt (const FilterBankContext& context, std::size_t k)
{
    return context.activeSections != nullptr ? context.activeSections[k] : k;
}

// One group's coefficient and state pointers, section by section and, within
// a section, channel by channel.
template <bool Pair>
struct GroupPointers
{
    static constexpr int Channels = Pair ? 2 : 1;
    const BiquadCoeffs* coeffs[3];
    BiquadState* states[3 * Channels];
};

template <bool Pair>
GroupPointers<Pair> groupPointers (const FilterBankContext& context, std::size_t firstChannel, std::size_t chainStart,
                                   int size)
{
    constexpr int Channels = GroupPointers<Pair>::Channels;
    GroupPointers<Pair> p {};
    const auto* allCoeffs = static_cast<const BiquadCoeffs*> (context.coeffs);
    auto* allStates = static_cast<BiquadState*> (context.states);
    for (int s = 0; s < size; ++s)
    {
        const std::size_t section = sectionAt (context, chainStart + static_cast<std::size_t> (s));
        p.coeffs[s] = &allCoeffs[section];
        for (int c = 0; c < Channels; ++c)
            p.states[s * Channels + c] = &allStates[(firstChannel + static_cast<std::size_t> (c)) * context.stateStride + section];
    }
    return p;
}

// Calls fn (std::integral_constant<int, size> {}) for a group of 1, 2 or 3
// sections; a ramped triple exists only where the build has the registers.
template <bool Ramped, typename Fn>
void withGroupSize (int size, Fn&& fn)
{
    if (size == 1)
        fn (std::integral_constant<int, 1> {});
    else if (size == 2)
        fn (std::integral_constant<int, 2> {});
    else if constexpr (! Ramped || kRampedTriples)
        fn (std::integral_constant<int, 3> {});
}

// A group's five coefficients per section, splat into lanes at their values
// for the kernel's first sample; on the ramped path also the increments,
// added after every sample.
template <int Sections, typename L, bool Ramped>
struct GroupCoefficients
{
    using V = typename L::V;
    V a1[Sections], a2[Sections], b0[Sections], b1[Sections], b2[Sections];
    V da1[Sections], da2[Sections], db0[Sections], db1[Sections], db2[Sections];

    GroupCoefficients (const BiquadCoeffs* const* coeffs, std::size_t rampStart)
    {
        for (int s = 0; s < Sections; ++s)
        {
            const BiquadCoeffs& k = *coeffs[s];
            if constexpr (Ramped)
            {
                a1[s] = L::set1 (lanes::rampedStart (k.a1, k.da1, rampStart));
                a2[s] = L::set1 (lanes::rampedStart (k.a2, k.da2, rampStart));
                b0[s] = L::set1 (lanes::rampedStart (k.b0, k.db0, rampStart));
                b1[s] = L::set1 (lanes::rampedStart (k.b1, k.db1, rampStart));
                b2[s] = L::set1 (lanes::rampedStart (k.b2, k.db2, rampStart));
                da1[s] = L::set1 (k.da1);
                da2[s] = L::set1 (k.da2);
                db0[s] = L::set1 (k.db0);
                db1[s] = L::set1 (k.db1);
                db2[s] = L::set1 (k.db2);
            }
            else
            {
                a1[s] = L::set1 (k.a1);
                a2[s] = L::set1 (k.a2);
                b0[s] = L::set1 (k.b0);
                b1[s] = L::set1 (k.b1);
                b2[s] = L::set1 (k.b2);
            }
        }
    }

    // Section s's output for input x and the histories x1, x2, y1, y2.
    V output (int s, V x, V x1, V x2, V y1, V y2) const
    {
        return lanes::sectionOutput<Ramped, L> (b0[s], b1[s], b2[s], a1[s], a2[s], x, x1, x2, y1, y2);
    }

    void advance()
    {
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
};

// A group's histories: the input history of its first section and every
// section's output history (the other sections' stored x1, x2 are not read).
template <int Sections, typename L>
void loadHistory (BiquadState* const* states, typename L::V& x1, typename L::V& x2, typename L::V (&y1)[Sections],
                  typename L::V (&y2)[Sections])
{
    constexpr int C = L::channels;
    for (int s = 0; s < Sections; ++s)
    {
        y1[s] = L::setr (states[s * C]->y1, states[s * C + C - 1]->y1);
        y2[s] = L::setr (states[s * C]->y2, states[s * C + C - 1]->y2);
    }
    x1 = L::setr (states[0]->x1, states[C - 1]->x1);
    x2 = L::setr (states[0]->x2, states[C - 1]->x2);
}

// Every section's record written whole. Chained (a cascade): a later
// section's input history is the previous section's output history.
// Otherwise (a bank) every section shares the group's input history.
template <int Sections, typename L, bool Chained>
void storeHistory (BiquadState* const* states, typename L::V x1, typename L::V x2, const typename L::V (&y1)[Sections],
                   const typename L::V (&y2)[Sections])
{
    constexpr int C = L::channels;
    for (int s = 0; s < Sections; ++s)
    {
        for (int c = 0; c < C; ++c)
        {
            BiquadState& st = *states[s * C + c];
            st.x1 = c == 0 ? L::lane0 (x1) : L::lane1 (x1);
            st.x2 = c == 0 ? L::lane0 (x2) : L::lane1 (x2);
            st.y1 = c == 0 ? L::lane0 (y1[s]) : L::lane1 (y1[s]);
            st.y2 = c == 0 ? L::lane0 (y2[s]) : L::lane1 (y2[s]);
        }
        if constexpr (Chained)
        {
            x1 = y1[s];
            x2 = y2[s];
        }
    }
}

// Samples per chunk of a float chain of several passes.
constexpr std::size_t kChunk = 128;

// The passes of a chain in order: passLength (k) is the number of chain
// positions the pass at k takes; fn (k, length) runs it.
template <typename PassLength, typename Fn>
void forEachPass (std::size_t chainLength, PassLength&& passLength, Fn&& fn)
{
    for (std::size_t k = 0; k < chainLength;)
    {
        const std::size_t length = passLength (k);
        fn (k, length);
        k += length;
    }
}

// A float cascade over one channel block (a pair, or one channel):
// a chain that one pass covers runs in place over the whole block; a longer
// chain runs chunk by chunk, its first pass from the channels into a double
// scratch, middle passes in the scratch, the last pass back into the
// channels, so the signal stays in double between passes.
// passLength (k) is the number of chain positions the pass at k takes;
// run (k, length, src, dst, count, rampStart) runs it (src and dst are
// arrays of float or double pointers, one per channel).
template <bool Pair, typename PassLength, typename Run>
void runFloatChain (float* const* channels, std::size_t sampleCount, std::size_t chainLength,
                    PassLength&& passLength, Run&& run)
{
    if (chainLength == 0)
        return;
    const std::size_t firstLength = passLength (std::size_t (0));
    if (firstLength == chainLength)
    {
        run (std::size_t (0), firstLength, channels, channels, sampleCount, std::size_t (0));
        return;
    }
    constexpr int Channels = Pair ? 2 : 1;
    double scratch[Channels][kChunk];
    double* scratchPtr[Channels];
    for (int c = 0; c < Channels; ++c)
        scratchPtr[c] = scratch[c];
    for (std::size_t start = 0; start < sampleCount; start += kChunk)
    {
        const std::size_t count = sampleCount - start < kChunk ? sampleCount - start : kChunk;
        float* chunkPtr[Channels];
        for (int c = 0; c < Channels; ++c)
            chunkPtr[c] = channels[c] + start;
        forEachPass (chainLength, passLength, [&] (std::size_t k, std::size_t length)
                     {
                         if (k == 0)
                             run (k, length, chunkPtr, scratchPtr, count, start);
                         else if (k + length == chainLength)
                             run (k, length, scratchPtr, chunkPtr, count, start);
                         else
                             run (k, length, scratchPtr, scratchPtr, count, start);
                     });
    }
}

} // namespace groups
} // namespace HV_ISA_NS
} // namespace hvvl
