/*
 * Tests the complex biquad cascade of each build, in its float and double slots, against a scalar
 * model that must match bit for bit in value. A bank holds random records and per-channel states;
 * a copy of it feeds the model while the original goes to the kernel. The model passes each
 * channel's signal through the records in chain order, chunk by chunk, because a chunk boundary
 * recomputes ramped coefficients and so affects rounding. Further tests cover active lists, empty
 * calls, zero increments and the handling of real records.
 */
#include "VectorTestBuilds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace hvvl
{
namespace
{

using test::BuildTables;

// A stable complex record: complex poles inside radius 0.9, output-stage
// poles inside 0.9, small taps. Real records have every imaginary part zero.
ComplexBiquadCoeffs randomRecord (std::mt19937& rng, bool complex, bool ramp)
{
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    auto pole = [&]
    {
        return std::polar (0.2 + 0.7 * (0.5 + 0.5 * u (rng)), 3.14159 * u (rng));
    };
    ComplexBiquadCoeffs c {};
    // A conjugate pair makes both coefficients real: p1 = 0.6 + 0.3i gives a1 = -1.2 and a2 =
    // 0.45. Complex records draw an independent second pole, so their coefficients generally have
    // imaginary parts.
    const std::complex<double> p1 = pole(), p2 = complex ? pole() : std::conj (p1);
    const std::complex<double> a1 = -(p1 + p2), a2 = p1 * p2;
    c.a1re = a1.real();
    c.a2re = a2.real();
    c.b1re = u (rng);
    c.b2re = 0.5 * u (rng);
    c.d1 = -0.6 * u (rng);
    c.d2 = 0.3 * (0.5 + 0.5 * u (rng));
    c.c1re = 0.5 * u (rng);
    c.c2re = 0.25 * u (rng);
    c.g = 0.5 + 0.5 * u (rng);
    if (complex)
    {
        c.a1im = a1.imag();
        c.a2im = a2.imag();
        c.b1im = 0.5 * u (rng);
        c.b2im = 0.25 * u (rng);
        c.c1im = 0.5 * u (rng);
        c.c2im = 0.25 * u (rng);
    }
    if (ramp)
    {
        // The increments are written through a pointer to the first one, which relies on fifteen
        // doubles lying one after another in the record, in the order that the model's step
        // unpacks them.
        double* values = &c.a1re;
        double* incs = &c.da1re;
        for (int j = 0; j < 15; ++j)
        {
            // These are the slots of a1im, a2im, b1im, b2im, c1im and c2im. Slot 9 is odd but
            // holds d2, so a parity test would be wrong. A zero increment here keeps a real record
            // real during a ramp.
            const bool imaginary = j == 1 || j == 3 || j == 5 || j == 7 || j == 11 || j == 13;
            incs[j] = (imaginary && ! complex) ? 0.0 : 1e-7 * u (rng);
            (void) values;
        }
    }
    return c;
}

// Real means that every imaginary coefficient compares equal to zero, so negative zero passes and
// NaN does not. Increments count only for a ramped call; the same record can therefore be real in
// a static call and complex in a ramped one.
bool isRealRecord (const ComplexBiquadCoeffs& c, bool ramped)
{
    bool real = c.a1im == 0.0 && c.a2im == 0.0 && c.b1im == 0.0 && c.b2im == 0.0 && c.c1im == 0.0 && c.c2im == 0.0;
    if (ramped)
        real = real && c.da1im == 0.0 && c.da2im == 0.0 && c.db1im == 0.0 && c.db2im == 0.0 && c.dc1im == 0.0 && c.dc2im == 0.0;
    return real;
}

// The record recurrence in double with a build's order of rounding: the
// SSE2 build's brackets, or (fused) each sum from its first product on with
// every further term fused, as the wide builds compute it.
struct RecordModel
{
    // The current coefficients, in the record's field order. start() must fill them before step()
    // or advance() is used.
    double k[15];
    // Points into the record given to start(), so that record must outlive the model.
    const double* inc;
    bool fused = false;
    // Loads the coefficients for sample offset o. A ramp that restarts at 128 uses base + 128 *
    // increment instead of 128 repeated additions, and the two can round differently. The fused
    // form rounds once, the other form twice.
    void start (const ComplexBiquadCoeffs& c, bool ramped, std::size_t o)
    {
        const double* v = &c.a1re;
        inc = &c.da1re;
        for (int j = 0; j < 15; ++j)
        {
            if (! ramped || o == 0)
                k[j] = v[j];
            else
                k[j] = fused ? std::fma (inc[j], static_cast<double> (o), v[j]) : v[j] + inc[j] * static_cast<double> (o);
        }
    }
    // Moves the ramp on by one sample. The caller does this after step(), so the first sample of a
    // chunk uses the values from start() unchanged.
    void advance()
    {
        for (int j = 0; j < 15; ++j)
            k[j] += inc[j];
    }
    // Computes one output sample, which the caller feeds to the next record. The new zre goes into
    // y through g, while the other terms use the state from before this sample, so the state may
    // shift only after all three sums are done.
    double step (ComplexBiquadState& s, double x) const
    {
        const double a1re = k[0], a1im = k[1], a2re = k[2], a2im = k[3], b1re = k[4], b1im = k[5], b2re = k[6],
                     b2im = k[7], d1 = k[8], d2 = k[9], c1re = k[10], c1im = k[11], c2re = k[12], c2im = k[13], g = k[14];
        double zre, zim, y;
        if (fused)
        {
            zre = b2re * s.x2;
            // Each pass fuses one more product into the running sum, so the list order is the
            // rounding order and swapping entries can change the last bit. The first entry names
            // std::pair so that the type of the whole list can be deduced.
            for (auto [c, v] : { std::pair { b1re, s.x1 }, { g, x }, { a2im, s.z2im }, { -a2re, s.z2re }, { a1im, s.z1im }, { -a1re, s.z1re } })
                zre = std::fma (c, v, zre);
            y = c2re * s.z2re;
            for (auto [c, v] : { std::pair { -c2im, s.z2im }, { c1re, s.z1re }, { -c1im, s.z1im }, { g, zre }, { -d2, s.y2 }, { -d1, s.y1 } })
                y = std::fma (c, v, y);
            zim = b2im * s.x2;
            for (auto [c, v] : { std::pair { b1im, s.x1 }, { -a2im, s.z2re }, { -a2re, s.z2im }, { -a1im, s.z1re }, { -a1re, s.z1im } })
                zim = std::fma (c, v, zim);
        }
        else
        {
            // The brackets set the order of rounding. Regrouping them would be equal in algebra
            // but could break the exact comparison.
            zre = (a1im * s.z1im + ((a2im * s.z2im + (g * x + (b1re * s.x1 + b2re * s.x2))) - a2re * s.z2re)) - a1re * s.z1re;
            zim = ((((b1im * s.x1 + b2im * s.x2) - a2im * s.z2re) - a2re * s.z2im) - a1im * s.z1re) - a1re * s.z1im;
            y = ((g * zre + ((c1re * s.z1re + (c2re * s.z2re - c2im * s.z2im)) - c1im * s.z1im)) - d2 * s.y2) - d1 * s.y1;
        }
        // The older slot is filled first; the other order would overwrite the previous value
        // before it had moved on.
        s.x2 = s.x1;
        s.x1 = x;
        s.z2re = s.z1re;
        s.z2im = s.z1im;
        s.z1re = zre;
        s.z1im = zim;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    }
};

// Owns the records, the states and the optional active list of one test. States lie channel after
// channel, with record r of channel c at c * stride + r, where the stride counts all records and
// not just the active ones.
struct ComplexBank
{
    std::vector<ComplexBiquadCoeffs> records;
    std::vector<ComplexBiquadState> states;
    std::vector<std::uint16_t> active;
    std::size_t stride;

    // pattern: 'C' complex, 'R' real record, in chain order.
    ComplexBank (const std::string& pattern, std::size_t channels, bool ramp, unsigned seed) : stride (pattern.size())
    {
        std::mt19937 rng (seed);
        for (char p : pattern)
            records.push_back (randomRecord (rng, p == 'C', ramp));
        std::uniform_real_distribution<double> u (-0.3, 0.3);
        states.resize (channels * stride);
        for (std::size_t i = 0; i < states.size(); ++i)
        {
            // A real record starts with zero imaginary state. The index modulo the stride finds
            // the record that a state belongs to in any channel.
            const bool complex = pattern[i % stride] == 'C';
            states[i] = { u (rng), u (rng), u (rng), complex ? u (rng) : 0.0, u (rng), complex ? u (rng) : 0.0, u (rng), u (rng) };
        }
    }
    // The context borrows the bank's storage, so the bank must stay alive and its vectors must not
    // be resized while it is in use. The const_cast is needed because kernels update the states
    // through it.
    FilterBankContext context() const
    {
        return { records.data(), const_cast<ComplexBiquadState*> (states.data()), active.empty() ? nullptr : active.data(),
                 active.empty() ? records.size() : active.size(), stride };
    }
    // Maps a chain position to a record: with active = { 3, 1 }, position 0 is record 3. An empty
    // list means chain order.
    std::size_t recordAt (std::size_t k) const { return active.empty() ? k : active[k]; }
};

// Passes of one chunk: the SSE2 build's ramped path takes adjacent complex
// records two at a time, the wide builds take one record per pass.
std::size_t passCount (const ComplexBank& bank, bool ramped, bool pairsComplexRecords)
{
    const std::size_t n = bank.active.empty() ? bank.records.size() : bank.active.size();
    std::size_t passes = 0;
    for (std::size_t k = 0; k < n; ++passes)
    {
        // Pairs are taken greedily from the left. Ramped with pairing, "CCRRC" needs four passes
        // (CC, R, R, C) and "CC" just one, which leaves that call unchunked; without pairing they
        // need five and two.
        const bool complexPair = pairsComplexRecords && ramped && ! isRealRecord (bank.records[bank.recordAt (k)], true) && k + 1 < n && ! isRealRecord (bank.records[bank.recordAt (k + 1)], true);
        k += complexPair ? 2 : 1;
    }
    return passes;
}

// Reference of the float slot on one channel: ramps restart at every chunk
// of 128 when the call needs two passes or more.
void referenceChannel (ComplexBank& bank, std::size_t channel, std::vector<double>& signal, bool ramped, bool chunked,
                       bool fused)
{
    const std::size_t n = bank.active.empty() ? bank.records.size() : bank.active.size();
    const std::size_t chunk = chunked ? 128 : signal.size();
    // With chunking, 300 samples become runs of 128, 128 and 44. An empty signal skips the loop,
    // so a chunk length of zero does no harm.
    for (std::size_t start = 0; start < signal.size(); start += chunk)
    {
        const std::size_t len = std::min (chunk, signal.size() - start);
        for (std::size_t k = 0; k < n; ++k)
        {
            const std::size_t r = bank.recordAt (k);
            ComplexBiquadState& s = bank.states[channel * bank.stride + r];
            RecordModel m;
            m.fused = fused;
            // The model is rebuilt for every record and chunk, which restarts the ramp from the
            // base values at this offset. The filter state carries on through the reference kept
            // in the bank.
            m.start (bank.records[r], ramped, start);
            for (std::size_t i = 0; i < len; ++i)
            {
                signal[start + i] = m.step (s, signal[start + i]);
                if (ramped)
                    m.advance();
            }
            // Real records finish each chunk with zero imaginary state, as the entry test below
            // also requires of the kernel.
            if (isRealRecord (bank.records[r], ramped))
                s.z1im = s.z2im = 0.0;
        }
    }
}

class ComplexCascade : public test::PerBuild
{
protected:
    const BiquadIsaTable& table() const { return *GetParam().biquad; }

    void check (const std::string& pattern, std::size_t channelCount, std::size_t samples, bool ramp,
                std::vector<std::uint16_t> active = {}, bool doubleSlot = false)
    {
        SCOPED_TRACE (testing::Message() << pattern << ", " << channelCount << " channels, " << samples
                                         << " samples, ramp " << ramp << (doubleSlot ? ", double" : ""));
        ComplexBank bank (pattern, channelCount, ramp, 1234 + static_cast<unsigned> (pattern.size()));
        bank.active = active;
        // Copied after the active list is set and before any filtering, so both sides share the
        // same records, list and starting states.
        ComplexBank expected = bank;
        const bool fused = ! GetParam().exact();
        // The pass count decides whether a float call restarts its ramps per chunk, and it differs
        // between builds because of pairing. The double slot is modelled as one run over the whole
        // block.
        const bool chunked = ! doubleSlot && passCount (bank, ramp, ! fused) >= 2;
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<std::vector<float>> channels (channelCount, std::vector<float> (samples));
        for (auto& ch : channels)
            for (auto& x : ch)
                x = dist (rng);
        std::vector<std::vector<double>> ref (channelCount);
        for (std::size_t c = 0; c < channelCount; ++c)
        {
            ref[c].assign (channels[c].begin(), channels[c].end());
            referenceChannel (expected, c, ref[c], ramp, chunked, fused);
        }
        const FilterBankContext ctx = bank.context();
        std::vector<std::vector<double>> doubles (channelCount);
        if (doubleSlot)
        {
            std::vector<double*> ptrs;
            for (std::size_t c = 0; c < channelCount; ++c)
            {
                doubles[c].assign (channels[c].begin(), channels[c].end());
                ptrs.push_back (doubles[c].data());
            }
            table().complexBiquadCascadeDouble (&ctx, ptrs.data(), channelCount, samples, ramp ? 1 : 0);
        }
        else
        {
            std::vector<float*> ptrs;
            for (auto& ch : channels)
                ptrs.push_back (ch.data());
            table().complexBiquadCascadeFloat (&ctx, ptrs.data(), channelCount, samples, ramp ? 1 : 0);
        }
        // The reference follows the build's order of rounding: every build
        // matches it exactly.
        for (std::size_t c = 0; c < channelCount; ++c)
            for (std::size_t i = 0; i < samples; ++i)
            {
                // The model stays in double through the whole chain, and for the float slot it is
                // narrowed once at the end. Narrowing between records would give other values.
                const double want = doubleSlot ? ref[c][i] : static_cast<double> (static_cast<float> (ref[c][i]));
                const double got = doubleSlot ? doubles[c][i] : channels[c][i];
                ASSERT_EQ (got, want) << "channel " << c << " sample " << i;
            }
        for (std::size_t i = 0; i < bank.states.size(); ++i)
        {
            // Reads the state as eight consecutive doubles starting at x1. All states are
            // compared, so those of records outside the active list must be unchanged.
            const double* got = &bank.states[i].x1;
            const double* want = &expected.states[i].x1;
            for (int f = 0; f < 8; ++f)
                ASSERT_EQ (got[f], want[f]) << "state " << i << " field " << f;
        }
    }
};

TEST_P (ComplexCascade, AgainstReference)
{
    // The patterns mix single, adjacent and separated complex records. Of the lengths, 1 and 100
    // fit in one chunk, while 300 crosses the boundaries at 128 and 256.
    for (const char* pattern : { "C", "CC", "CCC", "R", "RRRRR", "CRC", "RCCR", "CCRRC" })
        for (bool ramp : { false, true })
            for (std::size_t samples : { 1, 100, 300 })
                check (pattern, 3, samples, ramp);
}

TEST_P (ComplexCascade, DoubleSlotAgainstReference)
{
    for (const char* pattern : { "C", "CCC", "RCR" })
        for (bool ramp : { false, true })
            check (pattern, 3, 300, ramp, {}, true);
}

TEST_P (ComplexCascade, ActiveListPicksRecordsAndStates)
{
    // The lists are out of order and leave records out, so a kernel that ignored the list or used
    // list positions to index the states would fail.
    check ("CRCC", 2, 200, true, { 3, 1 });
    check ("CRCC", 3, 200, false, { 2, 0, 3 });
}

TEST_P (ComplexCascade, NothingToDo)
{
    ComplexBank bank ("CC", 2, false, 9);
    const ComplexBank before = bank;
    std::vector<float> a (50, 0.5f), b (50, -0.5f);
    float* ptrs[2] = { a.data(), b.data() };
    FilterBankContext ctx = bank.context();
    // Zero channels, zero samples and zero active records are tried in turn; none may change the
    // signals or a single byte of the states.
    table().complexBiquadCascadeFloat (&ctx, ptrs, 0, 50, 1);
    table().complexBiquadCascadeFloat (&ctx, ptrs, 2, 0, 0);
    ctx.activeCount = 0;
    table().complexBiquadCascadeFloat (&ctx, ptrs, 2, 50, 1);
    EXPECT_EQ (a, std::vector<float> (50, 0.5f));
    EXPECT_EQ (b, std::vector<float> (50, -0.5f));
    EXPECT_EQ (std::memcmp (bank.states.data(), before.states.data(), bank.states.size() * sizeof (ComplexBiquadState)), 0);
}

TEST_P (ComplexCascade, StaticAndRampedAgreeWithoutIncrements)
{
    // The bank is built without a ramp, so its increments are zero. Restarting or advancing then
    // gives the base coefficients back, and both paths must agree exactly over 1000 samples.
    ComplexBank one ("CC", 1, false, 31), two = one;
    std::vector<float> a (1000), b;
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = std::sin (0.01f * static_cast<float> (i * i % 977));
    b = a;
    float* pa = a.data();
    float* pb = b.data();
    const FilterBankContext c1 = one.context(), c2 = two.context();
    table().complexBiquadCascadeFloat (&c1, &pa, 1, a.size(), 0);
    table().complexBiquadCascadeFloat (&c2, &pb, 1, b.size(), 1);
    EXPECT_EQ (a, b);
}

INSTANTIATE_TEST_SUITE_P (Builds, ComplexCascade, testing::ValuesIn (test::allBuilds()), test::buildName);

TEST (ComplexCascadeClass, ImaginaryIncrementMakesARecordComplexOnlyWhenRamped)
{
    ComplexBiquadCoeffs c {};
    c.g = 1.0;
    c.a1im = -0.0; // negative zero counts as zero
    c.dc2im = 1e-9;
    EXPECT_TRUE (isRealRecord (c, false));
    EXPECT_FALSE (isRealRecord (c, true));
    c.b2im = std::nan ("");
    EXPECT_FALSE (isRealRecord (c, false));
}

TEST (ComplexCascadeEntry, RealRecordLeavesZeroImaginaryState)
{
    ComplexBiquadCoeffs c {};
    c.g = 1.0;
    c.a1re = -0.5;
    c.d1 = 0.25;
    ComplexBiquadState s[2] = {};
    // Leftover imaginary state in a real record must not reach the output and must be zero after
    // the call.
    s[0].z1im = 0.3;
    s[1].z2im = -0.2;
    const FilterBankContext ctx { &c, s, nullptr, 1, 1 };
    std::vector<float> l (20, 1.0f), r (20, -1.0f);
    float* ptrs[2] = { l.data(), r.data() };
    complexBiquadCascadeFloat (&ctx, ptrs, 2, 20, 0);
    for (const auto& st : s)
    {
        EXPECT_EQ (st.z1im, 0.0);
        EXPECT_EQ (st.z2im, 0.0);
    }
    // On the first sample the real parts of the state are zero, so zre = 1 * 1 and y = 1 * zre =
    // 1. The coefficients a1re and d1 take effect from the second sample on.
    EXPECT_EQ (l[0], 1.0f);
    EXPECT_EQ (r[0], -1.0f);
}

} // namespace
} // namespace hvvl
