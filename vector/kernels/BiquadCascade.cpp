// Real biquad cascade (float and double channels), in place, computed in
// double. Sections run in groups of 2 or 3 that keep the signal in registers;
// between groups the signal waits in a 128-sample double scratch.

#include "vector/kernels/BiquadGroups.h"

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

using lanes::ChannelLanes;

// One group of Sections consecutive sections over one channel or a pair.
template <int Sections, bool Pair, bool Ramped, typename In, typename Out>
void sectionGroup (const BiquadCoeffs* const* coeffs, BiquadState* const* states, const In* const* src,
                   Out* const* dst, std::size_t count, std::size_t rampStart)
{
    using L = ChannelLanes<Pair>;
    using V = typename L::V;

    // On the ramped path the coefficients begin at their values for sample rampStart, not at the
    // base values, so a call that handles the second 128-sample chunk passes 128 and continues the
    // ramp where the first chunk left it. The static path ignores rampStart.
    groups::GroupCoefficients<Sections, L, Ramped> k (coeffs, rampStart);
    V x1, x2, y1[Sections], y2[Sections];
    // Only the first section's x1 and x2 are read. A later section's input history is taken from
    // the y1 and y2 of the section before it, so the two must agree when a group starts.
    groups::loadHistory<Sections, L> (states, x1, x2, y1, y2);
    for (std::size_t i = 0; i < count; ++i)
    {
        const V x = L::read (src, i);
        // in, in1 and in2 are the input and input history of the section being run. They start as
        // the group's own and are replaced after each section.
        V in = x, in1 = x1, in2 = x2;
        for (int s = 0; s < Sections; ++s)
        {
            // The old y1[s] and y2[s] must be copied to in1 and in2 before the shift below
            // overwrites them. At sample i they hold section s's outputs for i - 1 and i - 2,
            // which are the next section's x1 and x2.
            const V y = k.output (s, in, in1, in2, y1[s], y2[s]);
            in1 = y1[s];
            in2 = y2[s];
            y2[s] = y1[s];
            y1[s] = y;
            in = y;
        }
        // x still holds the group's input here, while in has become the last section's output, so
        // the input history has to come from x.
        x2 = x1;
        x1 = x;
        // Sample i is read before it is written and never read again, so src and dst may be the
        // same channels.
        L::write (dst, i, in);
        k.advance();
    }
    // The true argument gives each later section the previous section's outputs as its stored x1
    // and x2. The next call can then split the chain differently, say 2 + 1 instead of 3, and any
    // section that now leads a group finds a correct input history.
    groups::storeHistory<Sections, L, true> (states, x1, x2, y1, y2);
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
// The first letter of the suffix is the input type and the second the output type. In a float
// chain of several passes FD fits the first pass, DD the middle ones and DF the last; FF fits a
// chain that one pass covers.
#define HVVL_DEFINE_FAMILY(DEFINE, stem, sections, pair) \
    DEFINE (stem##FF, sections, pair, float, float)      \
    DEFINE (stem##FD, sections, pair, float, double)     \
    DEFINE (stem##DF, sections, pair, double, float)     \
    DEFINE (stem##DD, sections, pair, double, double)

// A ramped section holds ten coefficient vectors against five for a static one, so three ramped
// sections would keep thirty. Those triples are defined only for AVX-512, static triples for every
// build. The drivers below instantiate sectionGroup directly and do not go through these names.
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

// Runs one group over one channel block. src and dst already point at the block's first channel;
// firstChannel serves only to find that channel's states.
template <bool Pair, bool Ramped, typename In, typename Out>
void runGroup (const FilterBankContext& context, std::size_t firstChannel, std::size_t chainStart, std::size_t size,
               const In* const* src, Out* const* dst, std::size_t count, std::size_t rampStart)
{
    const auto p = groups::groupPointers<Pair> (context, firstChannel, chainStart, static_cast<int> (size));
    // Turns the run-time size into a template argument, so the section loop has a constant length.
    // A ramped size of 3 runs nothing in a build without ramped triples, so the sizes handed in
    // must be ones the build has.
    groups::withGroupSize<Ramped> (static_cast<int> (size), [&] (auto sections)
                                   {
                                       sectionGroup<decltype (sections)::value, Pair, Ramped, In, Out> (p.coeffs, p.states, src, dst, count, rampStart);
                                   });
}

// The float path runs its groups chunk by chunk through the double scratch,
// the double path each group over the whole block, in place.
template <bool Ramped, typename T>
void cascade (const FilterBankContext& context, T* const* channels, std::size_t channelCount, std::size_t sampleCount)
{
    // Without this return a block of no samples would still reach storeHistory and rewrite the
    // later sections' x1 and x2.
    if (sampleCount == 0)
        return;
    const std::size_t n = context.activeCount;
    // Length of the group at chain position k, chosen from the sections still to run. It must be
    // at least 1, or the walk over the passes would not advance.
    auto groupAt = [&] (std::size_t k)
    {
        return static_cast<std::size_t> (groupSize (n - k, Ramped));
    };
    // Three channels give a pair at c = 0 and a single channel at c = 2. Each block runs the whole
    // chain before the next block starts.
    groups::forEachChannelBlock (channelCount, [&] (auto pair, std::size_t c)
                                 {
                                     constexpr bool Pair = decltype (pair)::value;
                                     if constexpr (std::is_same_v<T, float>)
                                         groups::runFloatChain<Pair> (channels + c, sampleCount, n, groupAt,
                                                                      [&] (std::size_t k, std::size_t size, auto src, auto dst, std::size_t count, std::size_t start)
                                                                      {
                                                                          // start is the chunk's offset in the block and
                                                                          // becomes rampStart: 300 samples in a chain of
                                                                          // several passes run as 128, 128 and 44 with starts
                                                                          // 0, 128 and 256. In and Out are deduced from the
                                                                          // pointers passed for each pass.
                                                                          runGroup<Pair, Ramped> (context, c, k, size, src, dst, count, start);
                                                                      });
                                     else
                                         groups::forEachPass (n, groupAt, [&] (std::size_t k, std::size_t size)
                                                              {
                                                                  // The channels are double already, so they can hold
                                                                  // the signal between passes without loss. Each pass
                                                                  // covers the whole block, hence a ramp start of 0.
                                                                  runGroup<Pair, Ramped, double, double> (context, c, k, size, channels + c, channels + c, sampleCount, 0);
                                                              });
                                 });
}

} // namespace

// Any nonzero ramp selects the ramped kernels. They move lane copies of the coefficients only, so
// the stored base values are unchanged after the block. With no active sections the channels are
// left as they are.
void biquadCascadeDriver (const FilterBankContext* context, float* const* channels, std::size_t channelCount,
                          std::size_t sampleCount, int ramp)
{
    if (ramp != 0)
        cascade<true> (*context, channels, channelCount, sampleCount);
    else
        cascade<false> (*context, channels, channelCount, sampleCount);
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
        cascade<true> (*context, channels, channelCount, sampleCount);
    else
        cascade<false> (*context, channels, channelCount, sampleCount);
}

} // namespace HV_ISA_NS
} // namespace hvvl
