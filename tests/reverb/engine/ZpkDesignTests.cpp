/*
 * Checks analogue filter designs held as poles, zeros and gains against reference tables and
 * closed formulas. A slope, counted in poles, is split into Butterworth pairs and a chain of
 * alternating poles and zeros, and the cut tests measure the resulting response around a corner at
 * w = 1. The bandpass tests transform a prototype in place, which doubles its root count. Gains
 * are set or compared only after that, because the transform keeps the shape but not the overall
 * factor.
 */
#include "reverb/engine/ZpkDesign.h"

#include "FilterTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace hvk;
using namespace hvk::test;

namespace
{
void expectRelNear (double actual, double expected, double rel)
{
    // The tolerance is relative because the roots run from about 1 to over 2000. Rounding in the
    // tables alone reaches 0.0005 / 0.939, about 5.3e-4, which is just inside the 6e-4 the callers
    // pass.
    EXPECT_NEAR (actual, expected, std::fabs (expected) * rel) << "expected " << expected;
}
} // namespace

TEST (SlopeChain, TwoAndAHalfPolesOverThirteenOctaves)
{
    SlopeChain chain;
    computeSlopeChain (chain, 2.5, 13.0);
    EXPECT_EQ (chain.butterworthPairs, 1);
    EXPECT_EQ (chain.chainLength, 8);
    EXPECT_EQ (chain.elementCount, 8);
    EXPECT_EQ (chain.zeroCount, 8);
    // Poles and zeros alternate, pole first, and from the third pole on each is about 2.8 times
    // the one before.
    const double poles[8] = { 0.939, 1.708, 4.699, 13.18, 36.98, 103.8, 291.1, 816.6 };
    const double zeros[8] = { 1.085, 2.813, 7.871, 22.08, 61.94, 173.8, 487.5, 1593 };
    for (int i = 0; i < 8; ++i)
    {
        expectRelNear (chain.poles[i], poles[i], 6e-4);
        expectRelNear (chain.zeros[i], zeros[i], 6e-4);
    }
}

TEST (SlopeChain, HalfPoleOverThirteenOctaves)
{
    SlopeChain chain;
    computeSlopeChain (chain, 0.5, 13.0);
    EXPECT_EQ (chain.butterworthPairs, 0);
    EXPECT_EQ (chain.chainLength, 8);
    const double poles[8] = { 1.070, 1.724, 5.124, 15.23, 45.25, 134.5, 399.7, 1188 };
    const double zeros[8] = { 1.227, 2.972, 8.833, 26.25, 78.02, 231.9, 689.1, 2368 };
    for (int i = 0; i < 8; ++i)
    {
        expectRelNear (chain.poles[i], poles[i], 6e-4);
        expectRelNear (chain.zeros[i], zeros[i], 6e-4);
    }
}

TEST (SlopeChain, ChainLengthByPairCount)
{
    // slope -> (E, c)
    const struct
    {
        double slope;
        int pairs;
        int length;
    } cases[] = {
        { 0.0, 0, 8 },
        { 0.9, 0, 8 },
        { 1.0, 1, 8 },
        { 2.9, 1, 8 },
        { 3.0, 2, 6 },
        { 5.0, 3, 4 },
        { 7.0, 4, 4 },
        { 9.0, 5, 4 },
        { 10.0, 5, 4 },
    };
    // The pair count is (slope + 1) / 2 rounded down: 2.9 gives 1 and 3.0 gives 2. Two roots per
    // pair plus the chain length have to fit the 14 roots of a ZpkDesign<7>; slopes 9 and 10 fill
    // it with 10 + 4.
    for (const auto& c : cases)
    {
        SlopeChain chain;
        computeSlopeChain (chain, c.slope, 13.0);
        EXPECT_EQ (chain.butterworthPairs, c.pairs) << c.slope;
        EXPECT_EQ (chain.chainLength, c.length) << c.slope;
    }
}

TEST (CutPrototype, IntegerSlopesAreButterworth)
{
    const double ws[] = { 0.01, 0.1, 0.5, 0.9, 1.0, 1.1, 2.0, 5.0, 20.0, 100.0 };
    for (int order = 1; order <= 10; ++order)
    {
        ZpkDesign<7> d;
        designCutPrototype (d, order, 13.0);
        EXPECT_EQ (d.rootCount, 14);
        for (double w : ws)
        {
            // This is the Butterworth magnitude, about -3.01 dB at w = 1 for each order. Comparing
            // in decibels keeps the tolerance meaningful even at order 10 and w = 100, where the
            // response is near -400 dB.
            const double expected = 1.0 / std::sqrt (1.0 + std::pow (w, 2.0 * order));
            EXPECT_NEAR (toDb (analogMagnitude (d, w)), toDb (expected), 1e-5)
                << "order " << order << " w " << w;
        }
    }
}

TEST (CutPrototype, ZeroSlopeIsFlat)
{
    ZpkDesign<7> d;
    designCutPrototype (d, 0.0, 13.0);
    for (double w : { 0.0, 0.3, 1.0, 3.0, 100.0, 1e4 })
        EXPECT_NEAR (toDb (analogMagnitude (d, w)), 0.0, 1e-3) << w;
}

TEST (CutPrototype, FractionalSlopesFallAtTheirRate)
{
    // Far above the corner (but inside the usable range) the response falls
    // by about 6.02 dB per octave and pole.
    for (double slope : { 0.5, 1.5, 2.5, 3.3, 4.7, 6.5 })
    {
        ZpkDesign<7> d;
        designCutPrototype (d, slope, 13.0);
        EXPECT_NEAR (toDb (analogMagnitude (d, 0.0)), 0.0, 1e-9);
        // From w = 4 to 16 is two octaves, hence the halving. A slope of 2.5 is expected near
        // -15.05 dB per octave.
        const double perOctave = (toDb (analogMagnitude (d, 16.0)) - toDb (analogMagnitude (d, 4.0))) / 2.0;
        EXPECT_NEAR (perOctave, -6.0206 * slope, 0.6) << slope;
    }
}

TEST (CutPrototype, ResponseIsMonotonicInSlope)
{
    // Starting from unity means that even slope 0.25 has to attenuate at w = 4. The step is exact
    // in binary, so the loop does reach slope 10.
    double previous = 1.0;
    for (double slope = 0.25; slope <= 10.0; slope += 0.25)
    {
        ZpkDesign<7> d;
        designCutPrototype (d, slope, 13.0);
        const double m = analogMagnitude (d, 4.0);
        EXPECT_LT (m, previous) << slope;
        previous = m;
    }
}

TEST (ZpkOps, NormaliseSectionGainsGivesUnityAtTheFrequency)
{
    ZpkSection s;
    s.p0 = -0.3;
    s.p1 = 0.8;
    s.polesComplex = true;
    s.z0 = -2.0;
    // An infinite root stands for an absent one, so this section has a single finite zero.
    s.z1 = std::numeric_limits<double>::infinity();
    for (double w : { 0.0, 0.5, 3.0 })
    {
        normaliseSectionGains (&s, 1, w);
        EXPECT_NEAR (std::abs (analogResponse (s, w)), 1.0, 1e-12);
    }
}

TEST (ZpkOps, BandpassOfShelfHasHalfTheGainAtTheEdges)
{
    // Shelf prototype (s + 1/k)/(s + k): 1/k^2 at DC, 1 at infinity. After the
    // transform the centre has the full gain, the band edges half of it (dB).
    const double f0 = 0.02;
    const double fl = f0 * std::exp2 (-0.5);
    const double gainDb = 12.0;
    // For 12 dB, k is about 0.501 and 1/k^2 about 3.98. A band edge maps to a prototype frequency
    // of magnitude 1, where the gain is 1/k, or 6 dB.
    const double k = std::sqrt (std::pow (10.0, -gainDb / 20.0));
    ZpkDesign<4> d;
    d.setIdentity();
    d.rootCount = 1;
    d.sections[0].p0 = -k;
    d.sections[0].p1 = std::numeric_limits<double>::infinity();
    d.sections[0].z0 = -1.0 / k;
    d.sections[0].z1 = std::numeric_limits<double>::infinity();
    lowpassToBandpass (d, f0, fl);
    EXPECT_EQ (d.rootCount, 2);
    // The centre maps to DC of the prototype, so the full gain is set there. Frequencies far below
    // and far above the band both map towards infinity, where the shelf is at unity.
    setGainAtFrequency (d, f0, std::pow (10.0, gainDb / 20.0));
    EXPECT_NEAR (toDb (analogMagnitude (d, f0)), gainDb, 1e-9);
    EXPECT_NEAR (toDb (analogMagnitude (d, fl)), gainDb / 2, 1e-9);
    EXPECT_NEAR (toDb (analogMagnitude (d, f0 * f0 / fl)), gainDb / 2, 1e-9);
    EXPECT_NEAR (toDb (analogMagnitude (d, 1e-7)), 0.0, 1e-3);
    EXPECT_NEAR (toDb (analogMagnitude (d, 50.0)), 0.0, 1e-3);
}

TEST (ZpkOps, BandpassOfSecondOrderSectionMatchesFrequencyMapping)
{
    // H_bp(s) = H_lp((s^2 + f0^2) / (2 e s)) for a section with real roots and
    // one with a complex pair.
    const double f0 = 0.05, fl = 0.03;
    // This is half the bandwidth: the upper edge is 0.05^2 / 0.03 = 0.0833, so e is about 0.0267,
    // and f = fl then maps to exactly -j.
    const double e = (f0 * f0 / fl - fl) / 2.0;
    for (bool complexPoles : { false, true })
    {
        ZpkDesign<4> d;
        d.setIdentity();
        d.rootCount = 2;
        ZpkSection& s = d.sections[0];
        s.polesComplex = complexPoles;
        s.p0 = complexPoles ? -0.4 : -0.7;
        s.p1 = complexPoles ? 0.9 : -1.6;
        s.zerosComplex = complexPoles;
        s.z0 = complexPoles ? -0.2 : -3.0;
        s.z1 = complexPoles ? 1.7 : std::numeric_limits<double>::infinity();
        // This has to be a copy, because s refers to the very section that lowpassToBandpass
        // rewrites.
        const ZpkSection proto = s;
        lowpassToBandpass (d, f0, fl);
        EXPECT_EQ (d.rootCount, 4);
        for (double f : { 0.01, 0.03, 0.05, 0.07, 0.2 })
        {
            const cd s1 (0.0, f);
            const cd slp = (s1 * s1 + f0 * f0) / (2.0 * e * s1);
            const cd expected = proto.gain * rootFactor (slp, proto.z0, proto.z1, proto.zerosComplex)
                                / rootFactor (slp, proto.p0, proto.p1, proto.polesComplex);
            // The mapped design equals the frequency-mapped prototype up to a
            // constant factor (the gains are set afterwards): compare shapes.
            const double got = analogMagnitude (d, f) / analogMagnitude (d, f0);
            const cd s0 (0.0, f0);
            const cd slp0 = (s0 * s0 + f0 * f0) / (2.0 * e * s0);
            const cd ref0 = proto.gain * rootFactor (slp0, proto.z0, proto.z1, proto.zerosComplex)
                            / rootFactor (slp0, proto.p0, proto.p1, proto.polesComplex);
            const double want = std::abs (expected) / std::abs (ref0);
            EXPECT_NEAR (got, want, 1e-9 * want) << f << (complexPoles ? " complex" : " real");
        }
    }
}

TEST (CutPrototype, SlopesOutsideTheRangeAreHeldAtItsEnds)
{
    ZpkDesign<7> nanSlope, zero, huge, ten;
    // NaN fails ordinary comparisons and can slip through a plain range check; the design has to
    // come out as for slope 0.
    designCutPrototype (nanSlope, std::numeric_limits<double>::quiet_NaN(), 13.0);
    designCutPrototype (zero, 0.0, 13.0);
    designCutPrototype (huge, 1e9, 13.0);
    designCutPrototype (ten, 10.0, 13.0);
    for (double w : { 0.5, 1.0, 2.0 })
    {
        EXPECT_DOUBLE_EQ (analogMagnitude (nanSlope, w), analogMagnitude (zero, w));
        EXPECT_DOUBLE_EQ (analogMagnitude (huge, w), analogMagnitude (ten, w));
    }
}
