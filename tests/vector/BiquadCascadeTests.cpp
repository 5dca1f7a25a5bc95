/*
 * Filters noise, impulses and constant signals through chains of biquad sections and compares
 * samples and filter memory with a reference or with another way of making the same call. A Bank
 * owns the coefficients and states and lends them to a kernel through a context. The kernels
 * overwrite both the samples and the states, so tests copy the bank and the signal before the
 * first call and let each side advance its own copy. The parameterised tests cover the float,
 * double and side-by-side lane slots of a build's table; the last test goes through the free
 * function and the dispatcher behind it.
 */
#include "BiquadReference.h"
#include "VectorTestBuilds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace hvvl
{
namespace
{

using test::BuildTables;

// A single generator fills one channel after the other, so channels differ from each other but the
// same arguments give the same noise again.
std::vector<std::vector<float>> noiseChannels (std::size_t channels, std::size_t samples, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<std::vector<float>> out (channels, std::vector<float> (samples));
    for (auto& ch : out)
        for (auto& x : ch)
            x = dist (rng);
    return out;
}

// A bank with random sections and random (stable, consistent) states.
struct Bank
{
    // One set of coefficients serves all channels of the bank; only the states are held per
    // channel.
    std::vector<BiquadCoeffs> coeffs;
    std::vector<BiquadState> states;
    // Section numbers to run. An empty list is passed on as a null pointer, which stands for the
    // first count sections in order.
    std::vector<std::uint16_t> active;
    std::size_t stride = 0;

    // The bank holds one section more than asked for, and the stride counts it too. A kernel that
    // stepped between channels by the number of active sections instead of the stride would pick
    // up the wrong states, and active lists may name the extra section.
    Bank (std::size_t sections, std::size_t channels, bool ramp, unsigned seed) : stride (sections + 1)
    {
        std::mt19937 rng (seed);
        for (std::size_t s = 0; s < sections + 1; ++s)
            coeffs.push_back (test::randomSection (rng, ramp));
        std::uniform_real_distribution<double> u (-0.5, 0.5);
        states.resize (channels * stride);
        for (auto& st : states)
            st = { u (rng), u (rng), u (rng), u (rng) };
    }

    // The context only borrows pointers, so the bank must outlive it and its vectors must not be
    // resized meanwhile. The const_cast is there because kernels write the states, even though
    // this method is const.
    FilterBankContext context (std::size_t count) const
    {
        return { coeffs.data(), const_cast<BiquadState*> (states.data()), active.empty() ? nullptr : active.data(), count,
                 stride };
    }
};

// The reference follows each build's order of rounding, so every build
// matches it exactly.
void expectClose (const BuildTables&, double got, double want, const char* what, std::size_t i)
{
    // ASSERT_EQ leaves only this helper, not its caller, so the loops in the tests go on and
    // report later mismatches too.
    ASSERT_EQ (got, want) << what << " at " << i;
}

// The parameter supplies both the kernels under test and the traits that the reference needs:
// whether the build rounds each product and whether it handles ramped sections in threes.
class BiquadCascade : public test::PerBuild
{
protected:
    const BiquadIsaTable& table() const { return *GetParam().biquad; }

    // Runs the float slot and the reference on the same bank and compares
    // outputs and states.
    void checkFloat (std::size_t sections, std::size_t channelCount, std::size_t samples, bool ramp,
                     std::vector<std::uint16_t> active = {})
    {
        SCOPED_TRACE (testing::Message() << sections << " sections, " << channelCount << " channels, " << samples
                                         << " samples, ramp " << ramp);
        Bank bank (sections, channelCount, ramp, 100 + static_cast<unsigned> (sections));
        bank.active = active;
        // Without a list the count is the number asked for, which leaves out the bank's extra
        // section.
        const std::size_t count = active.empty() ? sections : active.size();
        auto channels = noiseChannels (channelCount, samples, 7);
        // The copy has to be made before either side runs, since both move their states forward.
        Bank expected = bank;
        std::vector<std::vector<double>> ref (channelCount);
        std::size_t groups = 0;
        // The loop walks the chain as the groups would split it, each step taking as many sections
        // as groupSize allows for those left. The group count decides the chunking below: with two
        // or more groups the reference works in chunks of 128 samples, with one it gets 0 for no
        // cutting.
        for (std::size_t k = 0; k < count; k += static_cast<std::size_t> (test::groupSize (count - k, ramp, GetParam().rampedTriples())))
            ++groups;
        for (std::size_t c = 0; c < channelCount; ++c)
        {
            // The reference filters in double from the widened input and is narrowed to float only
            // at the comparison, so no rounding to float takes place between sections.
            ref[c].assign (channels[c].begin(), channels[c].end());
            if (samples > 0)
                test::referenceCascadeChannel (expected.coeffs, expected.states, expected.stride, active, count, c,
                                               ref[c].data(), samples, ramp, groups >= 2 ? 128 : 0,
                                               GetParam().rampedTriples(), ! GetParam().exact());
        }
        std::vector<float*> ptrs;
        for (auto& ch : channels)
            ptrs.push_back (ch.data());
        const FilterBankContext ctx = bank.context (count);
        table().biquadCascadeFloat (&ctx, ptrs.data(), channelCount, samples, ramp ? 1 : 0);
        for (std::size_t c = 0; c < channelCount; ++c)
            for (std::size_t i = 0; i < samples; ++i)
                expectClose (GetParam(), channels[c][i], static_cast<float> (ref[c][i]), "sample", i);
        // The loop covers the whole state array, so a kernel that wrote to the extra section or to
        // one outside the active list would be caught.
        for (std::size_t i = 0; i < bank.states.size(); ++i)
        {
            expectClose (GetParam(), bank.states[i].x1, expected.states[i].x1, "x1", i);
            expectClose (GetParam(), bank.states[i].x2, expected.states[i].x2, "x2", i);
            expectClose (GetParam(), bank.states[i].y1, expected.states[i].y1, "y1", i);
            expectClose (GetParam(), bank.states[i].y2, expected.states[i].y2, "y2", i);
        }
    }
};

TEST_P (BiquadCascade, FloatAgainstReference)
{
    // The lengths sit around the chunk of 128: shorter, exactly one, and 300, which makes 128 +
    // 128 + 44.
    for (std::size_t sections : { 1, 2, 3, 4, 5, 7 })
        for (bool ramp : { false, true })
            for (std::size_t samples : { 1, 17, 128, 300 })
                checkFloat (sections, 3, samples, ramp);
}

TEST_P (BiquadCascade, ActiveListInReverseOrderFollowsSectionNumbers)
{
    // A bank asked for 4 sections has numbers 0 to 4. The first list leaves out 2 and 4; the
    // second runs all five in mixed order, the extra one included.
    checkFloat (4, 2, 200, false, { 3, 1, 0 });
    checkFloat (4, 3, 200, true, { 4, 2, 1, 0, 3 });
}

TEST_P (BiquadCascade, ImpulseResponseMatchesTheCombinedFilter)
{
    // Two sections in series equal one fourth-order filter whose polynomials are
    // the products of theirs.
    std::mt19937 rng (3);
    const BiquadCoeffs s[2] = { test::randomSection (rng, false), test::randomSection (rng, false) };
    // Coefficient k of each product collects the pairs whose delays add up to k, for example b[1]
    // = b0 · b1' + b1 · b0'. In the denominator the leading 1 of each section leaves plain sums
    // such as a[1] = a1 + a1'.
    const double b[5] = { s[0].b0 * s[1].b0, s[0].b0 * s[1].b1 + s[0].b1 * s[1].b0,
                          s[0].b0 * s[1].b2 + s[0].b1 * s[1].b1 + s[0].b2 * s[1].b0,
                          s[0].b1 * s[1].b2 + s[0].b2 * s[1].b1, s[0].b2 * s[1].b2 };
    const double a[5] = { 1.0, s[0].a1 + s[1].a1, s[0].a2 + s[0].a1 * s[1].a1 + s[1].a2, s[0].a1 * s[1].a2 + s[0].a2 * s[1].a1,
                          s[0].a2 * s[1].a2 };
    const std::size_t n = 200;
    std::vector<double> h (n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
    {
        // With a single 1 as input, b[i] appears directly in the first five outputs and the rest
        // is feedback: h[1] = b[1] − a[1] · h[0].
        double acc = i < 5 ? b[i] : 0.0;
        for (std::size_t k = 1; k < 5 && k <= i; ++k)
            acc -= a[k] * h[i - k];
        h[i] = acc;
    }
    std::vector<float> x (n, 0.0f);
    x[0] = 1.0f;
    // The states must start at zero, otherwise the output would contain a decaying tail besides
    // the impulse response.
    BiquadState states[2] = {};
    const FilterBankContext ctx { s, states, nullptr, 2, 2 };
    float* ch = x.data();
    table().biquadCascadeFloat (&ctx, &ch, 1, n, 0);
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_NEAR (x[i], h[i], 1e-6) << i;
}

TEST_P (BiquadCascade, NothingToDo)
{
    Bank bank (3, 2, false, 5);
    const Bank before = bank;
    auto channels = noiseChannels (2, 64, 9);
    const auto original = channels;
    float* ptrs[2] = { channels[0].data(), channels[1].data() };
    // There are two ways to have no work: no sections with 64 samples, and three sections with no
    // samples. Either way both the static and the ramped float call must leave everything as it
    // was.
    for (std::size_t count : { std::size_t (0), std::size_t (3) })
    {
        const FilterBankContext ctx = bank.context (count);
        const std::size_t samples = count == 0 ? 64 : 0;
        table().biquadCascadeFloat (&ctx, ptrs, 2, samples, 0);
        table().biquadCascadeFloat (&ctx, ptrs, 2, samples, 1);
        std::vector<double*> dptrs;
        std::vector<std::vector<double>> dch (2, std::vector<double> (64, 0.25));
        for (auto& d : dch)
            dptrs.push_back (d.data());
        table().biquadCascadeDouble (&ctx, dptrs.data(), 2, samples, 0);
        EXPECT_EQ (dch[0][0], 0.25);
    }
    EXPECT_EQ (channels, original);
    // Comparing bytes also notices changes that == would miss, such as a zero that changed sign.
    EXPECT_EQ (std::memcmp (bank.states.data(), before.states.data(), bank.states.size() * sizeof (BiquadState)), 0);
}

TEST_P (BiquadCascade, StaticBlockSplitInTwoCallsEqualsOneCall)
{
    for (std::size_t sections : { 1, 3, 6 })
    {
        // The second bank is copied before the first call, so both start from the same random
        // history.
        Bank one (sections, 2, false, 11), two = one;
        auto a = noiseChannels (2, 500, 12), b = a;
        float* pa[2] = { a[0].data(), a[1].data() };
        const FilterBankContext c1 = one.context (sections);
        table().biquadCascadeFloat (&c1, pa, 2, 500, 0);
        float* pb[2] = { b[0].data(), b[1].data() };
        const FilterBankContext c2 = two.context (sections);
        // The second call reuses the context, whose states now hold the history after 200 samples.
        // The cut is not a multiple of 128, so it does not coincide with a chunk edge. Only static
        // coefficients allow this: the context points to constant coefficients and carries no
        // sample offset, so a ramp would begin again at its base.
        table().biquadCascadeFloat (&c2, pb, 2, 200, 0);
        float* pb2[2] = { b[0].data() + 200, b[1].data() + 200 };
        table().biquadCascadeFloat (&c2, pb2, 2, 300, 0);
        EXPECT_EQ (a, b) << sections;
    }
}

TEST_P (BiquadCascade, DoubleSlotAgainstReference)
{
    for (std::size_t sections : { 1, 3, 4, 5 })
        for (bool ramp : { false, true })
        {
            Bank bank (sections, 3, ramp, 21);
            Bank expected = bank;
            auto noise = noiseChannels (3, 300, 22);
            std::vector<std::vector<double>> channels (3), ref (3);
            for (int c = 0; c < 3; ++c)
            {
                channels[c].assign (noise[c].begin(), noise[c].end());
                ref[c] = channels[c];
                // The chunk length is 0 whatever the number of sections, unlike in checkFloat: the
                // double slot is expected to ramp through the 300 samples in one go.
                test::referenceCascadeChannel (expected.coeffs, expected.states, expected.stride, {}, sections,
                                               static_cast<std::size_t> (c), ref[c].data(), 300, ramp, 0,
                                               GetParam().rampedTriples(), ! GetParam().exact());
            }
            std::vector<double*> ptrs;
            for (auto& ch : channels)
                ptrs.push_back (ch.data());
            const FilterBankContext ctx = bank.context (sections);
            table().biquadCascadeDouble (&ctx, ptrs.data(), 3, 300, ramp ? 1 : 0);
            // Nothing is narrowed here, so the match must hold to the last bit of a double.
            for (int c = 0; c < 3; ++c)
                for (std::size_t i = 0; i < 300; ++i)
                    expectClose (GetParam(), channels[c][i], ref[c][i], "sample", i);
        }
}

TEST_P (BiquadCascade, RampedCoefficientsRestartAtChunks)
{
    // One section whose gain ramps: its output is exactly the ramped b0 times
    // an input of ones. With three sections the call is cut into chunks of 128
    // and the coefficient at sample 128 is base + 128 × increment.
    BiquadCoeffs c[3] = {};
    // Only b0 and its increment are set, so no section has memory, and the two behind it have a
    // gain of 1 and pass the signal on.
    c[0].b0 = 0.5;
    c[0].db0 = 1.0 / 1024.0;
    c[1].b0 = c[2].b0 = 1.0;
    BiquadState states[3] = {};
    const FilterBankContext ctx { c, states, nullptr, 3, 3 };
    std::vector<float> x (300, 1.0f);
    float* ch = x.data();
    table().biquadCascadeFloat (&ctx, &ch, 1, 300, 1);
    // The indices surround the first chunk edge. Sample 128 must be 0.5 + 128/1024 = 0.625; a
    // chunk that began again at the base would give 0.5. Sample 299 lies in the third chunk.
    for (std::size_t i : { std::size_t (0), std::size_t (127), std::size_t (128), std::size_t (129), std::size_t (299) })
        EXPECT_FLOAT_EQ (x[i], static_cast<float> (0.5 + static_cast<double> (i) / 1024.0)) << i;
}

TEST_P (BiquadCascade, StaleInputHistoryOfLaterSectionsHasNoEffect)
{
    for (bool ramp : { false, true })
    {
        // Zero states are consistent: the second section's input history equals the first one's
        // output history. The stale bank breaks just that link.
        Bank clean (2, 1, ramp, 41);
        for (auto& st : clean.states)
            st = {};
        Bank stale = clean;
        stale.states[1].x1 = 123.0; // second section of the one group
        stale.states[1].x2 = -77.0;
        auto a = noiseChannels (1, 64, 42), b = a;
        float* pa = a[0].data();
        float* pb = b[0].data();
        const FilterBankContext c1 = clean.context (2), c2 = stale.context (2);
        table().biquadCascadeFloat (&c1, &pa, 1, 64, ramp ? 1 : 0);
        table().biquadCascadeFloat (&c2, &pb, 1, 64, ramp ? 1 : 0);
        // Equal outputs show that a later section takes its input history from the output history
        // of the section before it and ignores its own record.
        EXPECT_EQ (a, b);
        // The call also writes the record anew, so the stale 123 must be gone afterwards.
        EXPECT_EQ (stale.states[1].x1, clean.states[1].x1);
        EXPECT_EQ (stale.states[1].x1, clean.states[0].y1); // the first section's output history
    }
}

TEST_P (BiquadCascade, DoubleSlotNarrowedEqualsFloatSlot)
{
    for (bool ramp : { false, true })
    {
        // Up to 128 samples the float slot's ramp is not restarted by chunks.
        Bank f (5, 2, ramp, 51), d = f;
        auto x = noiseChannels (2, 128, 52);
        std::vector<std::vector<double>> y (2);
        // Widening is exact, so both slots start from the same input values.
        for (int c = 0; c < 2; ++c)
            y[c].assign (x[c].begin(), x[c].end());
        float* fp[2] = { x[0].data(), x[1].data() };
        double* dp[2] = { y[0].data(), y[1].data() };
        const FilterBankContext cf = f.context (5), cd = d.context (5);
        table().biquadCascadeFloat (&cf, fp, 2, 128, ramp ? 1 : 0);
        table().biquadCascadeDouble (&cd, dp, 2, 128, ramp ? 1 : 0);
        // Equality after narrowing means the float slot has to carry doubles from section to
        // section and round once at the end. Rounding to float between sections would show up as
        // differences in the last bit.
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < 128; ++i)
                ASSERT_EQ (x[c][i], static_cast<float> (y[c][i])) << c << " " << i;
    }
}

// Banks side by side in lanes give each bank the bits it gets alone:
// outputs and every state record, for lane counts that fill the vectors of
// every build and leave some lanes over, chains of different lengths among
// them (one longer than the lanes take), bypassed sections, stale input
// histories of later sections, and block lengths around the kernel's chunk.
TEST_P (BiquadCascade, LanesGiveEachBankTheBitsItGetsAlone)
{
    struct Case
    {
        std::vector<std::size_t> sections; // a bank's chain length, lane by lane
        std::size_t samples;
    };
    // Six banks fill a vector of four lanes and leave two, and seventeen leave one over at widths
    // of 4, 8 and 16. Lengths 65 and 129 run one sample past 64 and 128, and the last row has no
    // samples at all.
    const Case cases[] = {
        { { 2 }, 1 },
        { { 2, 2, 2, 2, 2, 2 }, 300 },
        { { 1, 2, 3, 4, 2, 2, 2, 2, 2, 1, 1 }, 64 },
        { { 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2 }, 65 },
        { { 3, 3, 5, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4 }, 129 },
        { { 2, 2, 2 }, 0 },
    };
    // The seed goes up with each bank, so lanes hold different coefficients and states and a
    // mix-up between them changes the result.
    unsigned seed = 300;
    for (const Case& t : cases)
    {
        SCOPED_TRACE (testing::Message() << t.sections.size() << " banks, " << t.samples << " samples");
        std::vector<Bank> banks, alone;
        std::vector<FilterBankContext> contexts;
        auto x = noiseChannels (t.sections.size(), t.samples, seed), y = x;
        for (std::size_t sections : t.sections)
        {
            banks.emplace_back (sections + 1, 1, false, ++seed);
            Bank& b = banks.back();
            // The chain leaves out one section; a later one holds a stale input history.
            for (std::size_t s = 0; s <= sections; ++s)
                if (s != sections / 2 || sections == 1)
                    b.active.push_back (static_cast<std::uint16_t> (s));
            // For a chain of two the loop picks { 0, 2 }, for a chain of three { 0, 2, 3 }. A
            // chain of one skips nothing and gets { 0, 1 }, which this cuts to { 0 }.
            b.active.resize (sections);
            // In a chain of one this section is also the first, so 55 is real input history there
            // and does affect the output, equally in both runs.
            b.states[b.active.back()].x1 = 55.0;
        }
        // The copy is taken after the lists and stale values are in place, so both runs start
        // alike. Contexts are made only below, once neither list of banks grows any more and their
        // pointers stay valid.
        alone = banks;
        std::vector<float*> lanes;
        for (std::size_t l = 0; l < banks.size(); ++l)
        {
            contexts.push_back (banks[l].context (t.sections[l]));
            lanes.push_back (x[l].data());
            float* channel = y[l].data();
            const FilterBankContext one = alone[l].context (t.sections[l]);
            // The plain cascade runs bank by bank on y, and the lane kernel then runs on x with
            // its own banks, so neither sees the other's states.
            table().biquadCascadeFloat (&one, &channel, 1, t.samples, 0);
        }
        table().biquadLanesFloat (contexts.data(), lanes.data(), lanes.size(), t.samples);
        for (std::size_t l = 0; l < banks.size(); ++l)
        {
            ASSERT_EQ (x[l], y[l]) << "bank " << l;
            // Records of bypassed sections are compared too, so a lane that stored into the wrong
            // section would fail even if its samples were right.
            for (std::size_t i = 0; i < banks[l].states.size(); ++i)
            {
                const BiquadState &a = banks[l].states[i], &b = alone[l].states[i];
                ASSERT_TRUE (a.x1 == b.x1 && a.x2 == b.x2 && a.y1 == b.y1 && a.y2 == b.y2) << "bank " << l << " record " << i;
            }
        }
    }
}

// Registers each fixture test above once per build and names it after that build.
INSTANTIATE_TEST_SUITE_P (Builds, BiquadCascade, testing::ValuesIn (test::allBuilds()), test::buildName);

TEST (BiquadEntries, CascadeEntryResolvesTheBiquadTableUnderTheSameBuild)
{
    float x = 1.0f;
    float* ch = &x;
    // With zero states and one sample, only the third coefficient acts, so an input of 1 comes out
    // as 2.
    const BiquadCoeffs c { 0, 0, 2.0, 0, 0, 0, 0, 0, 0, 0 };
    BiquadState s {};
    const FilterBankContext ctx { &c, &s, nullptr, 1, 1 };
    biquadCascadeFloat (&ctx, &ch, 1, 1, 0);
    EXPECT_EQ (x, 2.0f);
    // This is read after the cascade call, which goes through the dispatcher and so needs a build
    // to have been selected. The value counts from 1, which is why the cache below is indexed with
    // chosen − 1; 0 would point before its start.
    const int chosen = isaSelector.chosen.load();
    EXPECT_NE (chosen, 0);
    EXPECT_NE (resolveIsaTable (&biquadDispatcher), nullptr);
    // The cached table has to be the very one that resolving again returns, which ties the biquad
    // dispatcher to the build that the shared selector chose.
    EXPECT_EQ (biquadDispatcher.cache[chosen - 1].load(), resolveIsaTable (&biquadDispatcher));
}

} // namespace
} // namespace hvvl
