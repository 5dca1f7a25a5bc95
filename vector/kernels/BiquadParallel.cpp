// Parallel biquad bank: every active section filters the same input and the
// sum of their outputs is added into the destination.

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

// One group of sections sharing one pass over the input and one
// read-modify-write of the destination. The group's input history is the
// first section's x1, x2.
template <int Sections, bool Pair, bool Ramped, typename T>
void parallelGroup (const BiquadCoeffs* const* coeffs, BiquadState* const* states, const T* const* src,
                    T* const* dst, std::size_t count)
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
        // The drivers run every kernel over the whole block from the base values.
        a1[s] = L::splat (k.a1);
        a2[s] = L::splat (k.a2);
        b0[s] = L::splat (k.b0);
        b1[s] = L::splat (k.b1);
        b2[s] = L::splat (k.b2);
        if constexpr (Ramped)
        {
            da1[s] = L::splat (k.da1);
            da2[s] = L::splat (k.da2);
            db0[s] = L::splat (k.db0);
            db1[s] = L::splat (k.db1);
            db2[s] = L::splat (k.db2);
        }
        y1[s] = L::make (states[s * C]->y1, states[s * C + C - 1]->y1);
        y2[s] = L::make (states[s * C]->y2, states[s * C + C - 1]->y2);
    }
    V x1 = L::make (states[0]->x1, states[C - 1]->x1);
    V x2 = L::make (states[0]->x2, states[C - 1]->x2);

    for (std::size_t i = 0; i < count; ++i)
    {
        const V x = L::load (src, i);
        V sum {};
        for (int s = 0; s < Sections; ++s)
        {
            const V y = lanes::sectionOutput<Ramped, L> (b0[s], b1[s], b2[s], a1[s], a2[s], x, x1, x2, y1[s], y2[s]);
            y2[s] = y1[s];
            y1[s] = y;
            sum = s == 0 ? y : L::add (sum, y);
        }
        L::accumulate (dst, i, sum);
        x2 = x1;
        x1 = x;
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
    }
}

template <bool Pair, bool Ramped, typename T>
void parallelChannels (const FilterBankContext& context, const T* const* inputs, T* const* destinations,
                       std::size_t firstChannel, std::size_t sampleCount)
{
    constexpr int C = Pair ? 2 : 1;
    const auto* allCoeffs = static_cast<const BiquadCoeffs*> (context.coeffs);
    auto* allStates = static_cast<BiquadState*> (context.states);
    const std::size_t n = context.activeCount;
    for (std::size_t k = 0; k < n;)
    {
        const int size = groupSize (n - k, Ramped);
        const BiquadCoeffs* coeffs[3] = {};
        BiquadState* states[3 * C] = {};
        for (int s = 0; s < size; ++s)
        {
            const std::size_t chain = k + static_cast<std::size_t> (s);
            const std::size_t section = context.activeSections != nullptr ? context.activeSections[chain] : chain;
            coeffs[s] = &allCoeffs[section];
            for (int c = 0; c < C; ++c)
                states[s * C + c] = &allStates[(firstChannel + static_cast<std::size_t> (c)) * context.stateStride + section];
        }
        if (size == 1)
            parallelGroup<1, Pair, Ramped, T> (coeffs, states, inputs, destinations, sampleCount);
        else if (size == 2)
            parallelGroup<2, Pair, Ramped, T> (coeffs, states, inputs, destinations, sampleCount);
        else if constexpr (! Ramped || kRampedTriples)
            parallelGroup<3, Pair, Ramped, T> (coeffs, states, inputs, destinations, sampleCount);
        k += static_cast<std::size_t> (size);
    }
}

template <bool Ramped, typename T>
void parallelBank (const FilterBankContext& context, const T* const* inputs, T* const* destinations,
                   std::size_t channelCount, std::size_t sampleCount)
{
    std::size_t c = 0;
    for (; c + 2 <= channelCount; c += 2)
        parallelChannels<true, Ramped, T> (context, inputs + c, destinations + c, c, sampleCount);
    if (c < channelCount)
        parallelChannels<false, Ramped, T> (context, inputs + c, destinations + c, c, sampleCount);
}

} // namespace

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
