// Complex biquad cascade: records of a complex two-pole stage and a real
// output stage, in place over float or double channels, computed in double.
// Records whose imaginary parts are all zero are two real biquads in series
// and run on the real two-section kernels. The wide builds fuse the step's
// products and take one complex record per pass on both paths.

#include "vector/kernels/BiquadGroups.h"

#include <cstring>
#include <type_traits>

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

using lanes::ChannelLanes;
using lanes::rampedStart;

// The SSE2 build's ramped path runs adjacent complex records two per pass.
#if HV_ISA_SSE2
constexpr bool kPairedComplexRecords = true;
#else
// With false, passRecords returns 1 throughout and the two-record form of complexGroup is not
// instantiated.
constexpr bool kPairedComplexRecords = false;
#endif

// Positions of the 15 coefficients in a record; increments follow at +15.
enum Coefficient
{
    // The order has to mirror the memory order of ComplexBiquadCoeffs, since the record is copied
    // as raw bytes and then indexed by these names. A1im is 1, for example, so its increment sits
    // at 16; G is 14 and its increment the last value, at 29.
    A1re,
    A1im,
    A2re,
    A2im,
    B1re,
    B1im,
    B2re,
    B2im,
    D1,
    D2,
    C1re,
    C1im,
    C2re,
    C2im,
    G,
    kCount
};

// Turns the named fields of a record into an array of 30 doubles, so that values and increments
// can be loaded in a loop.
inline void recordValues (const ComplexBiquadCoeffs& record, double (&values)[2 * kCount])
{
    // Catches an added or removed field, but not two fields that trade places, which leave the
    // size unchanged.
    static_assert (sizeof (ComplexBiquadCoeffs) == sizeof (values));
    std::memcpy (values, &record, sizeof (values));
}

// One or two complex records over one channel or a channel pair. Each record
// keeps its own input history; the second takes the first's output.
template <int Records, bool Pair, bool Ramped, typename In, typename Out>
void complexGroup (const ComplexBiquadCoeffs* const* records, ComplexBiquadState* const* states,
                   const In* const* src, Out* const* dst, std::size_t count, std::size_t rampStart)
{
    using L = ChannelLanes<Pair>;
    using V = typename L::V;
    // Also the stride of states: record r and channel ch are at states[r * C + ch].
    constexpr int C = L::channels;

    // One coefficient fills all lanes, so both channels of a pair run with the same filter. The
    // increments in dk are set and used in ramped calls alone.
    V k[Records][kCount];
    V dk[Records][kCount];
#if HV_ISA_AVX2
    // Ramped in the AVX2 build: the values and increments in four 256-bit
    // groups of the record's order (the last lane unused), so the per-sample
    // ramp is four additions and the 16 registers stay free for the recursion
    // (the AVX-512 build holds everything in its 32 registers).
    alignas (32) double rampValues[Records][16] = {};
    // Sixteen entries let the 15 coefficients be stepped in four full groups. Entry 15 starts at
    // zero in both arrays, so its addition is harmless.
    alignas (32) double rampIncrements[Records][16] = {};
#endif
    // The history lives in these locals during the loop and returns to the state records after it,
    // so the records are out of date until the function ends.
    V x1[Records], x2[Records], z1re[Records], z1im[Records], z2re[Records], z2im[Records], y1[Records], y2[Records];
    for (int r = 0; r < Records; ++r)
    {
        double values[2 * kCount];
        recordValues (*records[r], values);
        for (int j = 0; j < kCount; ++j)
        {
            if constexpr (Ramped)
            {
                // Lets a chunk begin in the middle of a ramp: with value 0.5, increment 0.125 and
                // rampStart 4 the first sample uses 1.0.
                k[r][j] = L::set1 (rampedStart (values[j], values[kCount + j], rampStart));
                dk[r][j] = L::set1 (values[kCount + j]);
#if HV_ISA_AVX2
                rampValues[r][j] = rampedStart (values[j], values[kCount + j], rampStart);
                rampIncrements[r][j] = values[kCount + j];
#endif
            }
            else
            {
                k[r][j] = L::set1 (values[j]);
            }
        }
        const ComplexBiquadState& a = *states[r * C];
        // For a pair this is the second channel's state, so record 1 reads states[2] and
        // states[3]. For a single channel the index falls back to r, the same state as a, and setr
        // ignores its second argument.
        const ComplexBiquadState& b = *states[r * C + C - 1];
        x1[r] = L::setr (a.x1, b.x1);
        x2[r] = L::setr (a.x2, b.x2);
        z1re[r] = L::setr (a.z1re, b.z1re);
        z1im[r] = L::setr (a.z1im, b.z1im);
        z2re[r] = L::setr (a.z2re, b.z2re);
        z2im[r] = L::setr (a.z2im, b.z2im);
        y1[r] = L::setr (a.y1, b.y1);
        y2[r] = L::setr (a.y2, b.y2);
    }

    for (std::size_t i = 0; i < count; ++i)
    {
        // Sample i is read before it is written and no later sample is touched, so src and dst may
        // be the same channels.
        V x = L::read (src, i);
        for (int r = 0; r < Records; ++r)
        {
            const V* c = k[r];
#if HV_ISA_AVX2
            // In a ramped AVX2 call the current values are in rampValues, and k keeps the starting
            // values. The coefficients are therefore broadcast anew for each sample and c is
            // pointed at them.
            V ramped[kCount];
            if constexpr (Ramped)
            {
                for (int j = 0; j < kCount; ++j)
                    ramped[j] = L::set1 (rampValues[r][j]);
                c = ramped;
            }
#endif
#if HV_ISA_SSE2
            // Real part of z = g·x + b1·x1 + b2·x2 − a1·z1 − a2·z2 with complex a, b and z. The
            // products of two imaginary parts come out with a plus sign, because i·i = −1 meets
            // the subtraction. The nesting fixes the rounding order, so regrouping the terms can
            // change the last bits.
            const V zre = L::sub (
                L::add (L::mul (c[A1im], z1im[r]),
                        L::sub (L::add (L::mul (c[A2im], z2im[r]),
                                        L::add (L::mul (c[G], x), L::add (L::mul (c[B1re], x1[r]), L::mul (c[B2re], x2[r])))),
                                L::mul (c[A2re], z2re[r]))),
                L::mul (c[A1re], z1re[r]));
            // Imaginary part of the same recursion. It has no g·x term because g and x are real,
            // and it needs the old z1re, not the new zre, which is why the history moves on later.
            const V zim = L::sub (
                L::sub (L::sub (L::sub (L::add (L::mul (c[B1im], x1[r]), L::mul (c[B2im], x2[r])), L::mul (c[A2im], z2re[r])),
                                L::mul (c[A2re], z2im[r])),
                        L::mul (c[A1im], z1re[r])),
                L::mul (c[A1re], z1im[r]));
            // Output stage: g times the new zre, plus the real part of c1·z1 + c2·z2, minus the
            // feedback through d1 and d2. The gain g thus acts twice, and with g = 0.5 the current
            // input reaches y scaled by 0.25.
            const V y = L::sub (
                L::sub (L::add (L::mul (c[G], zre),
                                L::sub (L::add (L::mul (c[C1re], z1re[r]), L::sub (L::mul (c[C2re], z2re[r]), L::mul (c[C2im], z2im[r]))),
                                        L::mul (c[C1im], z1im[r]))),
                        L::mul (c[D2], y2[r])),
                L::mul (c[D1], y1[r]));
#else
            // Each sum from its first product on, every further term fused.
            V zre = L::mul (c[B2re], x2[r]);
            // Fused terms skip the rounding of the single product, so results can differ in the
            // last bits from the SSE2 expression although the formula is the same.
            zre = L::fmadd (c[B1re], x1[r], zre);
            zre = L::fmadd (c[G], x, zre);
            zre = L::fmadd (c[A2im], z2im[r], zre);
            zre = L::fnmadd (c[A2re], z2re[r], zre);
            zre = L::fmadd (c[A1im], z1im[r], zre);
            zre = L::fnmadd (c[A1re], z1re[r], zre);
            // Needs zre complete but not zim, since the output stage takes the real part alone.
            V y = L::mul (c[C2re], z2re[r]);
            y = L::fnmadd (c[C2im], z2im[r], y);
            y = L::fmadd (c[C1re], z1re[r], y);
            y = L::fnmadd (c[C1im], z1im[r], y);
            y = L::fmadd (c[G], zre, y);
            y = L::fnmadd (c[D2], y2[r], y);
            y = L::fnmadd (c[D1], y1[r], y);
            // z1re still holds the previous sample's value here, as the recursion requires.
            V zim = L::mul (c[B2im], x2[r]);
            zim = L::fmadd (c[B1im], x1[r], zim);
            zim = L::fnmadd (c[A2im], z2re[r], zim);
            zim = L::fnmadd (c[A2re], z2im[r], zim);
            zim = L::fnmadd (c[A1im], z1re[r], zim);
            zim = L::fnmadd (c[A1re], z1im[r], zim);
#endif
            // Older entries are overwritten first. In the reverse order x2 would receive the new
            // input and the sample before it would be lost.
            x2[r] = x1[r];
            x1[r] = x;
            z2re[r] = z1re[r];
            z2im[r] = z1im[r];
            z1re[r] = zre;
            z1im[r] = zim;
            y2[r] = y1[r];
            y1[r] = y;
            // The next record filters this output within the same sample, so the series adds no
            // delay. After the last record x is the result to store.
            x = y;
        }
        L::write (dst, i, x);
        if constexpr (Ramped)
        {
#if ! HV_ISA_AVX2
            // Stepping after the output means that the first sample runs on the starting values
            // and sample i on i further increments. The sum is built up by repeated addition, so
            // it may round differently from a direct base + i × delta.
            for (int r = 0; r < Records; ++r)
                for (int j = 0; j < kCount; ++j)
                    k[r][j] = L::add (k[r][j], dk[r][j]);
#else
            using D4 = simd::D<4>;
            // Covers entries 0 to 15 in steps of four, the same advance as the other branch makes
            // per coefficient.
            for (int r = 0; r < Records; ++r)
                for (int q = 0; q < 16; q += 4)
                    D4::store (rampValues[r] + q, D4::add (D4::load (rampValues[r] + q), D4::load (rampIncrements[r] + q)));
#endif
        }
    }

    for (int r = 0; r < Records; ++r)
    {
        for (int ch = 0; ch < C; ++ch)
        {
            // Storing the history per channel lets the next block continue the recursion, whether
            // that channel then runs in a pair or alone.
            ComplexBiquadState& st = *states[r * C + ch];
            auto lane = [ch] (V v)
            {
                return ch == 0 ? L::lane0 (v) : L::lane1 (v);
            };
            st.x1 = lane (x1[r]);
            st.x2 = lane (x2[r]);
            st.z1re = lane (z1re[r]);
            st.z1im = lane (z1im[r]);
            st.z2re = lane (z2re[r]);
            st.z2im = lane (z2im[r]);
            st.y1 = lane (y1[r]);
            st.y2 = lane (y2[r]);
        }
    }
}

// Real in this call: the six imaginary parts (and, ramped, their increments)
// compare equal to zero; -0 counts as zero, NaN does not.
bool isRealRecord (const ComplexBiquadCoeffs& c, bool ramped)
{
    const bool parts = c.a1im == 0.0 && c.a2im == 0.0 && c.b1im == 0.0 && c.b2im == 0.0 && c.c1im == 0.0 && c.c2im == 0.0;
    // A static call ignores the increments. A ramped one must check them as well: with a1im = 0
    // and da1im = 0.001 the second sample would already need the complex recursion.
    if (! parts || ! ramped)
        return parts;
    return c.da1im == 0.0 && c.da2im == 0.0 && c.db1im == 0.0 && c.db2im == 0.0 && c.dc1im == 0.0 && c.dc2im == 0.0;
}

// View of the active records in running order. The drivers and the pass counts both divide the
// work through passRecords, so the counts match the passes that are run. It keeps a reference, so
// the context must outlive it.
struct Chain
{
    const FilterBankContext& context;
    bool ramped;

    std::size_t size() const { return context.activeCount; }
    // Maps a position in the active chain to the index in the coefficient and state arrays; the
    // two may differ, so k must not index those arrays directly.
    std::size_t recordIndex (std::size_t k) const
    {
        return groups::sectionAt (context, k);
    }
    const ComplexBiquadCoeffs& record (std::size_t k) const
    {
        return static_cast<const ComplexBiquadCoeffs*> (context.coeffs)[recordIndex (k)];
    }
    // States lie channel after channel, stateStride apart: with a stride of 8, record index 3 of
    // channel 1 is element 11. The cast is unchecked, so the context has to hold complex states
    // here.
    ComplexBiquadState* state (std::size_t channel, std::size_t k) const
    {
        return &static_cast<ComplexBiquadState*> (context.states)[channel * context.stateStride + recordIndex (k)];
    }
    bool isReal (std::size_t k) const { return isRealRecord (record (k), ramped); }

    // Records taken by the pass that starts at chain position k: two complex
    // records of one run in a ramped call, else one.
    int passRecords (std::size_t k) const
    {
        // The bound is tested before record k + 1 is looked at, so the last record is not followed
        // by a read past the chain. Three complex records and a real one take passes of 2, 1 and 1
        // when pairing is on, and four passes otherwise.
        if (kPairedComplexRecords && ramped && ! isReal (k) && k + 1 < size() && ! isReal (k + 1))
            return 2;
        return 1;
    }
    std::size_t passCount() const
    {
        std::size_t passes = 0;
        for (std::size_t k = 0; k < size(); k += static_cast<std::size_t> (passRecords (k)))
            ++passes;
        return passes;
    }
};

// A real record as sections A (complex stage, imaginary parts zero) and B
// (output stage) of the two-section kernels.
template <bool Pair, bool Ramped, typename In, typename Out>
void realRecordPass (const Chain& chain, std::size_t k, std::size_t firstChannel, const In* const* src,
                     Out* const* dst, std::size_t count, std::size_t rampStart)
{
    constexpr int C = Pair ? 2 : 1;
    const ComplexBiquadCoeffs& rec = chain.record (k);
    // Zeroed first, so the increments stay 0 in a static call and fields not set below hold no
    // leftovers.
    BiquadCoeffs sections[2] = {};
    sections[0].a1 = rec.a1re;
    sections[0].a2 = rec.a2re;
    sections[0].b0 = rec.g;
    sections[0].b1 = rec.b1re;
    sections[0].b2 = rec.b2re;
    sections[1].a1 = rec.d1;
    sections[1].a2 = rec.d2;
    // Both sections take g as b0, just as complexGroup applies it to the input and again to zre.
    sections[1].b0 = rec.g;
    sections[1].b1 = rec.c1re;
    sections[1].b2 = rec.c2re;
    if constexpr (Ramped)
    {
        sections[0].da1 = rec.da1re;
        sections[0].da2 = rec.da2re;
        sections[0].db0 = rec.dg;
        sections[0].db1 = rec.db1re;
        sections[0].db2 = rec.db2re;
        sections[1].da1 = rec.dd1;
        sections[1].da2 = rec.dd2;
        sections[1].db0 = rec.dg;
        sections[1].db1 = rec.dc1re;
        sections[1].db2 = rec.dc2re;
    }
    const BiquadCoeffs* coeffs[2] = { &sections[0], &sections[1] };
    // Laid out as the section kernels take them: first section for all channels, then the second,
    // so a pair's second section starts at temp[2].
    BiquadState temp[2 * C];
    BiquadState* states[2 * C];
    for (int ch = 0; ch < C; ++ch)
    {
        const ComplexBiquadState& s = *chain.state (firstChannel + static_cast<std::size_t> (ch), k);
        // Input history, then output history. The first section's outputs are the z values, and
        // these are at the same time the second section's inputs, so z1re and z2re appear in both.
        temp[ch] = { s.x1, s.x2, s.z1re, s.z2re };
        temp[C + ch] = { s.z1re, s.z2re, s.y1, s.y2 };
        states[ch] = &temp[ch];
        states[C + ch] = &temp[C + ch];
    }

    constexpr bool fIn = std::is_same_v<In, float>, fOut = std::is_same_v<Out, float>;
    if constexpr (Pair && Ramped)
    {
        // The source type gives the first letter of the kernel's name and the destination type the
        // second, so a float source with a double destination takes FD.
        if constexpr (fIn && fOut)
            biquadPairRamped2FF (coeffs, states, src, dst, count, rampStart);
        else if constexpr (fIn)
            biquadPairRamped2FD (coeffs, states, src, dst, count, rampStart);
        else if constexpr (fOut)
            biquadPairRamped2DF (coeffs, states, src, dst, count, rampStart);
        else
            biquadPairRamped2DD (coeffs, states, src, dst, count, rampStart);
    }
    else if constexpr (Ramped)
    {
        if constexpr (fIn && fOut)
            biquadSingleRamped2FF (coeffs, states, src, dst, count, rampStart);
        else if constexpr (fIn)
            biquadSingleRamped2FD (coeffs, states, src, dst, count, rampStart);
        else if constexpr (fOut)
            biquadSingleRamped2DF (coeffs, states, src, dst, count, rampStart);
        else
            biquadSingleRamped2DD (coeffs, states, src, dst, count, rampStart);
    }
    else if constexpr (Pair)
    {
        if constexpr (fIn && fOut)
            biquadPairStatic2FF (coeffs, states, src, dst, count);
        else if constexpr (fIn)
            biquadPairStatic2FD (coeffs, states, src, dst, count);
        else if constexpr (fOut)
            biquadPairStatic2DF (coeffs, states, src, dst, count);
        else
            biquadPairStatic2DD (coeffs, states, src, dst, count);
    }
    else
    {
        if constexpr (fIn && fOut)
            biquadSingleStatic2FF (coeffs, states, src, dst, count);
        else if constexpr (fIn)
            biquadSingleStatic2FD (coeffs, states, src, dst, count);
        else if constexpr (fOut)
            biquadSingleStatic2DF (coeffs, states, src, dst, count);
        else
            biquadSingleStatic2DD (coeffs, states, src, dst, count);
    }

    for (int ch = 0; ch < C; ++ch)
    {
        // The second section's input history is not copied back, because it repeats the first
        // section's outputs, already taken as z1re and z2re.
        ComplexBiquadState& s = *chain.state (firstChannel + static_cast<std::size_t> (ch), k);
        s.x1 = temp[ch].x1;
        s.x2 = temp[ch].x2;
        s.z1re = temp[ch].y1;
        s.z2re = temp[ch].y2;
        // A real record has no imaginary part in its recursion. Clearing it keeps values of an
        // earlier complex block from returning if the record turns complex again later.
        s.z1im = 0.0;
        s.z2im = 0.0;
        s.y1 = temp[C + ch].y1;
        s.y2 = temp[C + ch].y2;
    }
}

template <bool Pair, bool Ramped, typename In, typename Out>
void runPass (const Chain& chain, std::size_t k, int records, std::size_t firstChannel, const In* const* src,
              Out* const* dst, std::size_t count, std::size_t rampStart)
{
    constexpr int C = Pair ? 2 : 1;
    // Comes before the record count is used: passRecords gives 1 for a real record, so no second
    // record is dropped here.
    if (chain.isReal (k))
    {
        realRecordPass<Pair, Ramped, In, Out> (chain, k, firstChannel, src, dst, count, rampStart);
        return;
    }
    // Record k + 1 is addressed only for a two-record pass, where passRecords has already
    // confirmed that it exists.
    const ComplexBiquadCoeffs* recs[2] = { &chain.record (k), records == 2 ? &chain.record (k + 1) : nullptr };
    // Filled record by record with the channels inside, the order complexGroup indexes: for two
    // records over a pair, record 0 has entries 0 and 1, record 1 has 2 and 3.
    ComplexBiquadState* states[2 * C] = {};
    for (int r = 0; r < records; ++r)
        for (int ch = 0; ch < C; ++ch)
            states[r * C + ch] = chain.state (firstChannel + static_cast<std::size_t> (ch), k + static_cast<std::size_t> (r));
    if (records == 2)
    {
        // The compile-time test keeps the two-record kernel out of instantiations in which
        // passRecords cannot return 2.
        if constexpr (Ramped && kPairedComplexRecords)
            complexGroup<2, Pair, true, In, Out> (recs, states, src, dst, count, rampStart);
    }
    else
    {
        complexGroup<1, Pair, Ramped, In, Out> (recs, states, src, dst, count, rampStart);
    }
}

// The float path runs its passes chunk by chunk through the double scratch,
// the double path each pass over the whole block, in place.
template <bool Ramped, typename T>
void driver (const FilterBankContext* context, T* const* channels, std::size_t channelCount, std::size_t sampleCount)
{
    // Leaves before the context is dereferenced, and state stays untouched for an empty block.
    if (channelCount == 0 || sampleCount == 0)
        return;
    const Chain chain { *context, Ramped };
    auto passAt = [&] (std::size_t k)
    {
        return static_cast<std::size_t> (chain.passRecords (k));
    };
    groups::forEachChannelBlock (channelCount, [&] (auto pair, std::size_t c)
                                 {
                                     // The block width arrives as a type, so it can select the
                                     // template at compile time; c is the block's first channel.
                                     constexpr bool Pair = decltype (pair)::value;
                                     if constexpr (std::is_same_v<T, float>)
                                         groups::runFloatChain<Pair> (channels + c, sampleCount, chain.size(), passAt,
                                                                      [&] (std::size_t k, std::size_t records, auto src, auto dst, std::size_t count, std::size_t start)
                                                                      {
                                                                          // In and Out are deduced from src and dst, so a pass
                                                                          // gets the kernel for the element types it is
                                                                          // handed. The chunk's start becomes rampStart, which
                                                                          // keeps the ramp continuous across chunks.
                                                                          runPass<Pair, Ramped> (chain, k, static_cast<int> (records), c, src, dst, count, start);
                                                                      });
                                     else
                                         groups::forEachPass (chain.size(), passAt, [&] (std::size_t k, std::size_t records)
                                                              {
                                                                  // Source and destination are the same channels, so a
                                                                  // pass reads what the one before it wrote. It covers
                                                                  // the whole block, hence a rampStart of 0.
                                                                  runPass<Pair, Ramped, double, double> (chain, k, static_cast<int> (records), c, channels + c, channels + c, sampleCount, 0);
                                                              });
                                 });
}

} // namespace

// Applies the ramped rule for real records too, so one with zero imaginary parts but a nonzero
// imaginary increment counts as complex.
std::size_t complexBiquadRampedPassCount (const FilterBankContext* context)
{
    return Chain { *context, true }.passCount();
}

std::size_t complexBiquadStaticPassCount (const FilterBankContext* context)
{
    return Chain { *context, false }.passCount();
}

void complexBiquadRampedDriver (const FilterBankContext* context, float* const* channels, std::size_t channelCount,
                                std::size_t sampleCount)
{
    driver<true> (context, channels, channelCount, sampleCount);
}

void complexBiquadStaticDriver (const FilterBankContext* context, float* const* channels, std::size_t channelCount,
                                std::size_t sampleCount)
{
    driver<false> (context, channels, channelCount, sampleCount);
}

void complexBiquadDoubleDriver (const FilterBankContext* context, double* const* channels, std::size_t channelCount,
                                std::size_t sampleCount, int ramp)
{
    // Any nonzero value, negative ones included, selects the ramped instantiation.
    if (ramp != 0)
        driver<true> (context, channels, channelCount, sampleCount);
    else
        driver<false> (context, channels, channelCount, sampleCount);
}

void complexBiquadCascadeFloat (const FilterBankContext* context, float* const* channels, std::size_t channelCount,
                                std::size_t sampleCount, int ramp)
{
    if (ramp != 0)
        complexBiquadRampedDriver (context, channels, channelCount, sampleCount);
    else
        complexBiquadStaticDriver (context, channels, channelCount, sampleCount);
}

void complexBiquadCascadeDouble (const FilterBankContext* context, double* const* channels, std::size_t channelCount,
                                 std::size_t sampleCount, int ramp)
{
    // Reduces ramp to 0 or 1 before passing it on; the driver tests for nonzero, so the choice
    // stays the same.
    complexBiquadDoubleDriver (context, channels, channelCount, sampleCount, ramp != 0 ? 1 : 0);
}

} // namespace HV_ISA_NS
} // namespace hvvl
