// Parallel biquad bank: every active section filters the same input and the
// sum of their outputs is added into the destination.

#include "vector/kernels/BiquadGroups.h"

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

using lanes::ChannelLanes;

// One group of sections sharing one pass over the input and one
// read-modify-write of the destination. The group's input history is the
// first section's x1, x2. The drivers run every kernel over the whole block
// from the base values.
template <int Sections, bool Pair, bool Ramped, typename T>
void parallelGroup (const BiquadCoeffs* const* coeffs, BiquadState* const* states, const T* const* src,
                    T* const* dst, std::size_t count)
{
    using L = ChannelLanes<Pair>;
    using V = typename L::V;

    groups::GroupCoefficients<Sections, L, Ramped> k (coeffs, 0);
    V x1, x2, y1[Sections], y2[Sections];
    // One input history serves the whole group, because all its sections see the same input; only
    // the output histories differ by section.
    groups::loadHistory<Sections, L> (states, x1, x2, y1, y2);
    for (std::size_t i = 0; i < count; ++i)
    {
        const V x = L::read (src, i);
        V sum {};
        for (int s = 0; s < Sections; ++s)
        {
            // Each section gets the same x, x1 and x2, so the order of the sections affects only
            // the rounding of the sum.
            const V y = k.output (s, x, x1, x2, y1[s], y2[s]);
            y2[s] = y1[s];
            y1[s] = y;
            // The first output replaces the zero instead of being added to it, which saves an
            // addition and keeps the sign of a negative zero.
            sum = s == 0 ? y : L::add (sum, y);
        }
        // The group's outputs are summed in double and added to the destination once. Float
        // destinations are therefore rounded once per group and sample, and a different grouping
        // can change the last bits.
        L::accumulate (dst, i, sum);
        // The shared input history may move only after the last section has used it, so it is
        // shifted outside the section loop.
        x2 = x1;
        x1 = x;
        k.advance();
    }
    // The false argument writes the group's x1 and x2 into every section's record, so any of them
    // can lead a group in a later call that splits the bank differently.
    groups::storeHistory<Sections, L, false> (states, x1, x2, y1, y2);
}

// Results are added to what the destinations already hold, so a caller wanting the bank alone must
// clear them first. With no active sections they stay unchanged.
template <bool Ramped, typename T>
void parallelBank (const FilterBankContext& context, const T* const* inputs, T* const* destinations,
                   std::size_t channelCount, std::size_t sampleCount)
{
    const std::size_t n = context.activeCount;
    // The ramp flag takes part in the choice, so the same bank may be split differently in ramped
    // and static calls.
    auto groupAt = [&] (std::size_t k)
    {
        return static_cast<std::size_t> (groupSize (n - k, Ramped));
    };
    groups::forEachChannelBlock (channelCount, [&] (auto pair, std::size_t c)
                                 {
                                     constexpr bool Pair = decltype (pair)::value;
                                     // Each group reads the whole input again after the earlier
                                     // groups have written their sums. With more than one group
                                     // the inputs must not overlap the destinations, or later
                                     // groups would filter changed samples.
                                     groups::forEachPass (n, groupAt, [&] (std::size_t k, std::size_t size)
                                                          {
                                                              const auto p = groups::groupPointers<Pair> (context, c, k, static_cast<int> (size));
                                                              groups::withGroupSize<Ramped> (static_cast<int> (size), [&] (auto sections)
                                                                                             {
                                                                                                 // The states were picked by channel number c in
                                                                                                 // groupPointers, so the sample pointers are offset
                                                                                                 // by the same c to stay matched with them.
                                                                                                 parallelGroup<decltype (sections)::value, Pair, Ramped, T> (p.coeffs, p.states, inputs + c, destinations + c, sampleCount);
                                                                                             });
                                                          });
                                 });
}

} // namespace

// A nonzero ramp adds the coefficient increments after every sample; zero ignores them and holds
// the base values for the whole block.
void biquadParallelDriverFloat (const FilterBankContext* context, const float* const* inputs,
                                float* const* destinations, std::size_t channelCount, std::size_t sampleCount,
                                int ramp)
{
    if (ramp != 0)
        parallelBank<true, float> (*context, inputs, destinations, channelCount, sampleCount);
    else
        parallelBank<false, float> (*context, inputs, destinations, channelCount, sampleCount);
}

void biquadParallelDriverDouble (const FilterBankContext* context, const double* const* inputs,
                                 double* const* destinations, std::size_t channelCount, std::size_t sampleCount,
                                 int ramp)
{
    if (ramp != 0)
        parallelBank<true, double> (*context, inputs, destinations, channelCount, sampleCount);
    else
        parallelBank<false, double> (*context, inputs, destinations, channelCount, sampleCount);
}

// Reduces ramp to 0 or 1 before passing it on.
void biquadParallelAddFloat (const FilterBankContext* context, const float* const* inputs, float* const* destinations,
                             std::size_t channelCount, std::size_t sampleCount, int ramp)
{
    biquadParallelDriverFloat (context, inputs, destinations, channelCount, sampleCount, ramp != 0 ? 1 : 0);
}

void biquadParallelAddDouble (const FilterBankContext* context, const double* const* inputs,
                              double* const* destinations, std::size_t channelCount, std::size_t sampleCount,
                              int ramp)
{
    biquadParallelDriverDouble (context, inputs, destinations, channelCount, sampleCount, ramp != 0 ? 1 : 0);
}

} // namespace HV_ISA_NS
} // namespace hvvl
