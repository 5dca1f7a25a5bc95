/*
 * Feeds noise, silence and constant input through a bank of cascaded second-order sections and
 * checks the samples, section states and filter memories that result. The main yardstick is a
 * plain cascade in double precision, built from the same pole-zero records as the bank and gliding
 * linearly over 32 samples. New targets start a glide, process() moves it along and
 * resetToTargets() ends it, so both sides must get their targets at the same sample. The section
 * states seen here are 0 for filtering, 1 for gliding to identity but still running, and 2 for
 * having left the cascade.
 */
#include "reverb/engine/BiquadFilterBank.h"
#include "SignalTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace hvk;

namespace
{
struct Coeffs
{
    double a1, a2, b0, b1, b2;
};

// Multiplies the roots out into polynomials with a leading 1. For lowpassRecord (0.5, 0.1) the
// poles 0.5 and 0.15 give a1 = -0.65 and a2 = 0.075, and the zeros 0.1 and -1 give B1 = 0.9 and B2
// = -0.1.
Coeffs coeffsOf (const ZpkSection& r)
{
    double a1, a2, B1, B2;
    if (r.polesComplex)
    {
        // For a complex pair p0 and p1 are the real and imaginary parts of one root, its conjugate
        // being implied: the roots sum to 2 p0 and multiply to p0^2 + p1^2.
        a1 = -2 * r.p0;
        a2 = r.p0 * r.p0 + r.p1 * r.p1;
    }
    else
    {
        a1 = -(r.p0 + r.p1);
        a2 = r.p0 * r.p1;
    }
    if (r.zerosComplex)
    {
        B1 = -2 * r.z0;
        B2 = r.z0 * r.z0 + r.z1 * r.z1;
    }
    else
    {
        B1 = -(r.z0 + r.z1);
        B2 = r.z0 * r.z1;
    }
    // The gain scales the numerator alone, whose leading coefficient is 1, so b0 is the gain
    // itself.
    return { a1, a2, r.gain, r.gain * B1, r.gain * B2 };
}

// Direct form I in double, one section list, with optional linear glides.
struct ReferenceCascade
{
    // Both lists must have the same length: current() walks them by the size of `to`, and
    // glideTo() does not resize the state.
    std::vector<Coeffs> from, to;
    std::vector<std::array<double, 4>> state; // x1 x2 y1 y2
    int rampLength = 32;
    // Equal to rampLength means settled; a glide sets it to 0.
    int rampPos = 32;

    void reset (const std::vector<Coeffs>& c)
    {
        from = to = c;
        state.assign (c.size(), { 0, 0, 0, 0 });
        rampPos = rampLength;
    }
    // Filter memories are kept, so the signal runs on while the coefficients move.
    void glideTo (const std::vector<Coeffs>& c)
    {
        // Glides start from wherever the coefficients are now.
        from = current();
        // Must follow the line above: current() reads the old `to` and rampPos.
        to = c;
        rampPos = 0;
    }
    std::vector<Coeffs> current() const
    {
        std::vector<Coeffs> out (to.size());
        // The first tick after glideTo() still has w = 0 and so the old coefficients, the 17th has
        // w = 0.5 and the 33rd reaches the target.
        const double w = std::min (1.0, rampPos / (double) rampLength);
        for (size_t i = 0; i < to.size(); ++i)
        {
            const Coeffs& f = from[i];
            const Coeffs& t = to[i];
            out[i] = { f.a1 + (t.a1 - f.a1) * w, f.a2 + (t.a2 - f.a2) * w, f.b0 + (t.b0 - f.b0) * w,
                       f.b1 + (t.b1 - f.b1) * w, f.b2 + (t.b2 - f.b2) * w };
        }
        return out;
    }
    double tick (double x)
    {
        const auto c = current();
        for (size_t i = 0; i < c.size(); ++i)
        {
            auto& s = state[i];
            const double y = c[i].b0 * x + c[i].b1 * s[0] + c[i].b2 * s[1] - c[i].a1 * s[2] - c[i].a2 * s[3];
            // The braced list is built in full before it is assigned, so s[0] and s[2] are still
            // the old x1 and y1 when they move to x2 and y2.
            s = { x, s[0], y, s[2] };
            x = y;
        }
        // Advances after the whole cascade has run, so the sections share one weight within a
        // sample.
        if (rampPos < rampLength)
            ++rampPos;
        return x;
    }
};

// Real section with a zero at Nyquist (z = -1) and unity gain at DC. Both arguments must stay
// below 1: a pole there is unstable, and a zero at 1 divides by zero in the gain.
ZpkSection lowpassRecord (double pole, double zero)
{
    ZpkSection s;
    s.p0 = pole;
    s.p1 = 0.3 * pole;
    s.z0 = zero;
    s.z1 = -1.0;
    // The inverse of the DC response of the roots: for (0.5, 0.1) it is 0.5 * 0.85 / (0.9 * 2) =
    // 0.236.
    s.gain = (1 - s.p0) * (1 - s.p1) / ((1 - s.z0) * (1 - s.z1));
    return s;
}

// Complex poles at the given radius and angle in radians per sample; the radius must stay below 1
// for a stable section. The zeros sit at 1.5 times the angle, and the fixed gain leaves the DC
// gain other than one.
ZpkSection resonantRecord (double radius, double angle)
{
    ZpkSection s;
    s.polesComplex = true;
    s.p0 = radius * std::cos (angle);
    s.p1 = radius * std::sin (angle);
    s.zerosComplex = true;
    s.z0 = 0.9 * std::cos (angle * 1.5);
    s.z1 = 0.9 * std::sin (angle * 1.5);
    s.gain = 0.7;
    return s;
}
} // namespace

TEST (BiquadFilterBank, MatchesADirectCascadeThroughGlides)
{
    const std::vector<ZpkSection> designA = { lowpassRecord (0.6, 0.2), resonantRecord (0.95, 0.3),
                                              resonantRecord (0.8, 1.1) };
    // Same number of sections as designA, which the reference needs to glide between them.
    const std::vector<ZpkSection> designB = { lowpassRecord (0.2, -0.5), resonantRecord (0.97, 0.5),
                                              resonantRecord (0.5, 2.0) };
    auto coeffs = [] (const std::vector<ZpkSection>& d)
    {
        std::vector<Coeffs> c;
        for (const auto& s : d)
            c.push_back (coeffsOf (s));
        return c;
    };

    // Blocks of 1, 5 and 31 are shorter than the 32-sample ramp, so a glide spans several calls;
    // 64 and 100 let it end inside a block.
    for (int block : { 1, 5, 31, 64, 100 })
    {
        BiquadFilterBank<8, 2> bank (0);
        ASSERT_TRUE (bank.setTargets (designA.data(), 3));
        bank.resetToTargets();
        ReferenceCascade ref[2];
        // One reference per channel, since each holds its own memories and ramp position.
        for (auto& r : ref)
            r.reset (coeffs (designA));

        const auto in0 = testutil::noise (600, 1);
        const auto in1 = testutil::noise (600, 2);
        std::vector<float> out0 = in0, out1 = in1;
        int done = 0;
        while (done < 600)
        {
            // `done` moves in steps of `block`, so a window of that width is hit exactly once: at
            // 200 for blocks of 5, at 217 for 31 and at 256 for 64.
            if (done >= 200 && done < 200 + block)
            {
                bank.setTargets (designB.data(), 3);
                for (auto& r : ref)
                    r.glideTo (coeffs (designB));
            }
            // Blocks of 1 and 5 get here 15 samples into the first glide. With 31 and 64 both
            // changes fall on the same pass, with no sample between them, and with 100 this one
            // comes at 300.
            if (done >= 215 && done < 215 + block)
            {
                // A second glide starting mid-ramp.
                bank.setTargets (designA.data(), 3);
                for (auto& r : ref)
                    r.glideTo (coeffs (designA));
            }
            const int n = std::min (block, 600 - done);
            float* ch[2] = { out0.data() + done, out1.data() + done };
            bank.process (ch, n, 2);
            for (int i = 0; i < n; ++i)
            {
                const double y0 = ref[0].tick (in0[(size_t) (done + i)]);
                const double y1 = ref[1].tick (in1[(size_t) (done + i)]);
                // The tolerance is absolute up to a magnitude of 1 and relative above it, as the
                // bank's output is float and the reference double.
                ASSERT_NEAR (out0[(size_t) (done + i)], y0, 2e-5 * std::max (1.0, std::fabs (y0)))
                    << "block " << block << " sample " << done + i;
                ASSERT_NEAR (out1[(size_t) (done + i)], y1, 2e-5 * std::max (1.0, std::fabs (y1)));
            }
            done += n;
        }
    }
}

// A bank that takes the targets of a bank given the same records, or its
// own again where the records did not change, gives the bits of a bank given
// the records themselves: through glides restarted mid-ramp, a near-identity
// section leaving the cascade and coming back, and a change of section count.
TEST (BiquadFilterBank, TakenTargetsGiveTheBitsOfTheSameRecords)
{
    ZpkSection identity;
    // With all roots at zero both polynomials reduce to 1, leaving just the gain.
    identity.p0 = identity.p1 = identity.z0 = identity.z1 = 0.0;
    const std::vector<ZpkSection> designs[] = { { lowpassRecord (0.6, 0.2), resonantRecord (0.95, 0.3) },
                                                { lowpassRecord (0.2, -0.5), identity, resonantRecord (0.5, 2.0) },
                                                { identity, resonantRecord (0.97, 0.5) } };
    // (step at which a design is given, which design)
    const int steps[][2] = { { 0, 0 }, { 40, 0 }, { 50, 1 }, { 60, 1 }, { 130, 1 }, { 300, 2 }, { 310, 2 }, { 700, 2 }, { 720, 0 } };
    for (int block : { 1, 7, 64 })
    {
        BiquadFilterBank<4, 2> given (0), taking (0), again (0), donor (0);
        const auto in0 = testutil::noise (1200, 3);
        const auto in1 = testutil::noise (1200, 4);
        std::vector<float> out[3][2];
        for (auto& o : out)
        {
            o[0] = in0;
            o[1] = in1;
        }
        std::fill (out[0][0].begin() + 400, out[0][0].begin() + 700, 0.0f); // silence: sections may leave
        std::fill (out[0][1].begin() + 400, out[0][1].begin() + 700, 0.0f);
        for (int k = 1; k < 3; ++k)
            for (int c = 0; c < 2; ++c)
                out[k][c] = out[0][c];
        // Matches no design, so the first step gives `again` real records before it may take its
        // own targets.
        int last = -1;
        std::size_t next = 0;
        for (int done = 0; done < 1200; done += block)
        {
            // Applies the steps that have come due, in order, before the block is processed. With
            // blocks of 64 the steps at 40, 50 and 60 all land at sample 64.
            for (; next < std::size (steps) && steps[next][0] <= done; ++next)
            {
                const auto& d = designs[steps[next][1]];
                given.setTargets (d.data(), (int) d.size());
                // The donor never processes audio: it just holds targets, and must have them
                // before `taking` asks.
                donor.setTargets (d.data(), (int) d.size());
                taking.takeTargets (donor);
                if (steps[next][1] == last)
                    again.takeTargets (again);
                else
                    again.setTargets (d.data(), (int) d.size());
                last = steps[next][1];
            }
            const int n = std::min (block, 1200 - done);
            BiquadFilterBank<4, 2>* banks[3] = { &given, &taking, &again };
            for (int k = 0; k < 3; ++k)
            {
                float* ch[2] = { out[k][0].data() + done, out[k][1].data() + done };
                banks[k]->process (ch, n, 2);
            }
        }
        for (int k = 1; k < 3; ++k)
            for (int c = 0; c < 2; ++c)
                for (std::size_t i = 0; i < in0.size(); ++i)
                    ASSERT_EQ (out[k][c][i], out[0][c][i]) << "block " << block << " bank " << k << " channel " << c << " sample " << i;
    }
}

TEST (BiquadFilterBank, MonoProcessingLeavesTheSecondChannelAlone)
{
    const std::vector<ZpkSection> design = { lowpassRecord (0.5, 0.1) };
    BiquadFilterBank<4, 2> bank (0);
    bank.setTargets (design.data(), 1);
    bank.resetToTargets();
    auto x = testutil::noise (64, 3);
    // The null second pointer must not be touched when one channel is processed.
    float* ch[2] = { x.data(), nullptr };
    bank.process (ch, 64, 1);
    const auto& s1 = bank.getState (1, 0);
    // resetToTargets() cleared the memories, so a nonzero value would mean that channel 1 was run.
    EXPECT_EQ (s1.x1, 0.0);
    EXPECT_EQ (s1.y1, 0.0);
}

TEST (BiquadFilterBank, IdentityTargetsLeaveTheCascadeAfterSilence)
{
    const std::vector<ZpkSection> design = { lowpassRecord (0.5, 0.1), resonantRecord (0.9, 0.4) };
    BiquadFilterBank<4, 2> bank (0);
    bank.setTargets (design.data(), 2);
    bank.resetToTargets();
    auto x = testutil::noise (256, 4);
    float* ch[2] = { x.data(), nullptr };
    bank.process (ch, 256, 1);
    EXPECT_EQ (bank.getActiveCount(), 2);

    ZpkSection records[2] = { design[0], ZpkSection::identity() };
    bank.setTargets (records, 2);
    EXPECT_EQ (bank.getSectionState (1), 1);
    // During the ramp and while the section still rings it stays in.
    bank.process (ch, 32, 1);
    EXPECT_EQ (bank.getActiveCount(), 2);
    std::vector<float> silence (4096, 0.0f);
    float* sch[2] = { silence.data(), nullptr };
    // Stops as soon as section 1 has left, after at most 64 blocks.
    for (int i = 0; i < 64 && bank.getSectionState (1) != 2; ++i)
        bank.process (sch, 64, 1);
    EXPECT_EQ (bank.getSectionState (1), 2);
    EXPECT_EQ (bank.getActiveCount(), 1);
}

TEST (BiquadFilterBank, ReenteringSectionContinuesTheSignal)
{
    // Section 0 filters; section 1 bypassed as identity. When section 1 gets a
    // target very close to identity, its first output continues section 0's
    // output (its state was handed over).
    const std::vector<ZpkSection> design = { lowpassRecord (0.5, 0.1), ZpkSection::identity() };
    BiquadFilterBank<4, 1> bank (0);
    bank.setTargets (design.data(), 2);
    bank.resetToTargets();
    std::vector<float> zeros (64, 0.0f);
    float* zch[1] = { zeros.data() };
    bank.process (zch, 64, 1); // transparent in silence
    ASSERT_EQ (bank.getSectionState (1), 2);

    // A steady DC input: section 0 settles to 1 (unity DC gain).
    std::vector<float> dc (4000, 1.0f);
    float* dch[1] = { dc.data() };
    bank.process (dch, 4000, 1);
    EXPECT_NEAR (dc.back(), 1.0f, 1e-6f);

    ZpkSection nearly = ZpkSection::identity();
    nearly.p0 = 0.01; // not near identity any more, unity DC gain
    nearly.z0 = 0.01;
    nearly.gain = 1.0;
    nearly.p1 = 0.02;
    nearly.z1 = 0.0;
    // Comes to 0.98, which the pole at 0.02 turns back into a DC gain of 1. Identity has that too,
    // and a linear blend of the two keeps it, so a constant 1 stays at 1 throughout the glide,
    // given settled memories.
    nearly.gain = (1 - 0.01) * (1 - 0.02) / ((1 - 0.01) * (1 - 0.0));
    ZpkSection records[2] = { design[0], nearly };
    bank.setTargets (records, 2);
    EXPECT_EQ (bank.getSectionState (1), 0);
    std::vector<float> more (8, 1.0f);
    float* mch[1] = { more.data() };
    bank.process (mch, 8, 1);
    // Without the hand-over the section would start from zero state and dip.
    EXPECT_NEAR (more[0], 1.0f, 1e-3f);
}

TEST (BiquadFilterBank, TooManyRecordsLeaveTheBankUnchanged)
{
    const std::vector<ZpkSection> design = { lowpassRecord (0.5, 0.1) };
    BiquadFilterBank<2, 1> bank (0);
    bank.setTargets (design.data(), 1);
    bank.resetToTargets();
    std::vector<ZpkSection> many (3, resonantRecord (0.9, 1.0));
    EXPECT_FALSE (bank.setTargets (many.data(), 3));
    EXPECT_EQ (bank.sectionCount, 1);
    EXPECT_EQ (bank.rampRemaining, 0);
    // Still -(0.5 + 0.15) = -0.65; the refused records would have given about -0.97.
    EXPECT_EQ (bank.getWorking (0).a1, coeffsOf (design[0]).a1);
}

TEST (BiquadFilterBank, EmptyBankKeepsTheInputHistory)
{
    BiquadFilterBank<2, 1> bank (0);
    ZpkSection id = ZpkSection::identity();
    bank.setTargets (&id, 1);
    bank.resetToTargets();
    float a[2] = { 0.0f, 0.0f };
    float* ch[1] = { a };
    bank.process (ch, 2, 1); // leaves the cascade (silent, identity)
    ASSERT_EQ (bank.getActiveCount(), 0);

    float x[3] = { 0.25f, -0.5f, 0.75f };
    float* xch[1] = { x };
    bank.process (xch, 3, 1);
    EXPECT_EQ (x[2], 0.75f); // passes unchanged
    // A block of one sample, so the two-sample history has to reach back into the previous call.
    float y[1] = { 2.0f };
    float* ych[1] = { y };
    bank.process (ych, 1, 1);
    // A later non-identity section starts from (x1, x2) = (2, 0.75).
    ZpkSection s = lowpassRecord (0.3, 0.0);
    bank.setTargets (&s, 1);
    EXPECT_EQ (bank.getState (0, 0).x1, 2.0);
    EXPECT_EQ (bank.getState (0, 0).x2, 0.75);
    // An empty cascade outputs its input, so the output history equals the input history.
    EXPECT_EQ (bank.getState (0, 0).y1, 2.0);
}

TEST (BiquadFilterBank, ResetClearsOnlyTheGivenChannels)
{
    const std::vector<ZpkSection> design = { lowpassRecord (0.5, 0.1) };
    BiquadFilterBank<2, 2> bank (0);
    bank.setTargets (design.data(), 1);
    auto a = testutil::noise (16, 5), b = testutil::noise (16, 6);
    float* ch[2] = { a.data(), b.data() };
    bank.process (ch, 16, 2);
    // The argument counts channels from the first: 1 clears channel 0 and keeps channel 1.
    bank.resetToTargets (1);
    EXPECT_EQ (bank.getState (0, 0).y1, 0.0);
    EXPECT_NE (bank.getState (1, 0).y1, 0.0);
    EXPECT_EQ (bank.rampRemaining, 0);
}
