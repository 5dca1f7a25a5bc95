/*
 * Compares the impulse filter design with closed-form Butterworth and band responses.
 * designImpulseFilters fills one ZpkDesign whose section order these tests rely on: 0 to 6 hold
 * the high cut, 7 to 13 the low cut, then the enabled bands follow. The helpers evaluate a range
 * of those sections on the s-plane at f = hz / fs, so each filter can be judged apart from the
 * others. The cut prototypes go through two CutPrototypeCache objects, whose reuse rule has its
 * own test.
 */
#include "reverb/engine/ImpulseFilterDesign.h"

#include "FilterTestHelpers.h"

#include <gtest/gtest.h>

using namespace hvk;
using namespace hvk::test;

namespace
{
ImpulseFilterValues cuts (float highHz, float highPoles, float lowHz, float lowPoles)
{
    ImpulseFilterValues v;
    v.highCutHz = highHz;
    v.highCutPoles = highPoles;
    v.lowCutHz = lowHz;
    v.lowCutPoles = lowPoles;
    return v;
}

// Magnitude of sections [first, first + count) of an impulse design.
double partMagnitude (const ZpkDesign<16>& d, int first, int count, double f)
{
    // Sections act in series, so their complex responses multiply; the magnitude is taken once at
    // the end.
    cd h (1.0, 0.0);
    for (int i = first; i < first + count; ++i)
        h *= analogResponse (d.sections[i], f);
    return std::abs (h);
}
} // namespace

TEST (ImpulseFilterDesign, CutsFollowButterworthAtIntegerSlopes)
{
    const double fs = 48000.0;
    const struct
    {
        float hc;
        float hp;
        float lc;
        float lp;
    } cases[] = {
        { 2000.0f, 2.0f, 200.0f, 2.0f },
        { 8000.0f, 4.0f, 50.0f, 1.0f },
        { 500.0f, 7.0f, 1000.0f, 3.0f },
    };
    for (const auto& c : cases)
    {
        CutPrototypeCache hi, lo;
        ZpkDesign<16> d;
        designImpulseFilters (d, hi, lo, cuts (c.hc, c.hp, c.lc, c.lp), false, false, fs);
        // Both cuts take 7 sections of two roots whatever their slope: 14 * 2 = 28 with both bands
        // off.
        EXPECT_EQ (d.rootCount, 28);
        for (double hz : { 20.0, 100.0, 300.0, 1000.0, 3000.0, 10000.0, 20000.0 })
        {
            const double f = hz / fs;
            // A Butterworth cut of n poles has magnitude 1 / sqrt(1 + r^(2n)), where r is hz /
            // corner for the high cut and corner / hz for the low cut. In the third case the low
            // cut sits at 1000 Hz, so at hz = 1000 the ratio is 1 and the wanted level is -3.01 dB
            // for any n.
            const double lpWant = 1.0 / std::sqrt (1.0 + std::pow (hz / c.hc, 2.0 * c.hp));
            const double hpWant = 1.0 / std::sqrt (1.0 + std::pow (c.lc / hz, 2.0 * c.lp));
            EXPECT_NEAR (toDb (partMagnitude (d, 0, 7, f)), toDb (lpWant), 1e-4) << hz;
            EXPECT_NEAR (toDb (partMagnitude (d, 7, 7, f)), toDb (hpWant), 1e-4) << hz;
        }
    }
}

TEST (ImpulseFilterDesign, LowCutMirrorsItsPrototype)
{
    // The low cut at f equals its low-pass prototype at corner / f.
    const double fs = 44100.0;
    const float corner = 320.0f;
    const float slope = 2.7f;
    CutPrototypeCache hi, lo;
    ZpkDesign<16> d;
    // The slope of 2.7 poles has no Butterworth formula to compare with, so the prototype itself
    // is the reference. The high cut values don't matter here, as only sections 7 to 13 are
    // measured.
    designImpulseFilters (d, hi, lo, cuts (20000.0f, 1.0f, corner, slope), false, false, fs);
    ZpkDesign<7> proto;
    // The corner is given in octaves above 5 Hz: 320 / 5 = 64, which is 6. The prototype's own
    // corner lies at 1, so 40 Hz is compared with the prototype at 320 / 40 = 8.
    designCutPrototype (proto, slope, std::log2 (corner / 5.0));
    for (double hz : { 40.0, 160.0, 320.0, 640.0, 5000.0 })
        EXPECT_NEAR (toDb (partMagnitude (d, 7, 7, hz / fs)), toDb (analogMagnitude (proto, corner / hz)), 1e-6)
            << hz;
}

TEST (ImpulseFilterDesign, BandsAddOneSectionEach)
{
    ImpulseFilterValues v = cuts (10000.0f, 2.0f, 100.0f, 2.0f);
    v.peqAFreqHz = 1000.0f;
    v.peqAGainDb = 9.0f;
    v.peqABandwidth = 0.4f;
    v.peqBFreqHz = 5000.0f;
    v.peqBGainDb = -15.0f;
    v.peqBBandwidth = 0.7f;
    const double fs = 48000.0;
    const struct
    {
        bool a, b;
        int roots;
    } cases[] = {
        { false, false, 28 }, { true, false, 30 }, { false, true, 30 }, { true, true, 32 }
    };
    // Each enabled band adds one section, that is two roots, so a count of 30 alone doesn't say
    // which band is on.
    for (const auto& c : cases)
    {
        CutPrototypeCache hi, lo;
        ZpkDesign<16> d;
        designImpulseFilters (d, hi, lo, v, c.a, c.b, fs);
        EXPECT_EQ (d.rootCount, c.roots);
    }

    CutPrototypeCache hi, lo;
    ZpkDesign<16> d;
    designImpulseFilters (d, hi, lo, v, true, true, fs);
    // Band A at its centre: its gain; at its edges half the gain in dB.
    const double bwA = bandwidthOctaves (0.4f);
    const double f0 = 1000.0 / fs;
    // The band's width is in octaves, so its edges lie half the width below and above the centre
    // on a log scale. f0 * f0 / fl is the upper edge, since the centre is the geometric mean of
    // the two.
    const double fl = f0 * std::exp2 (-bwA / 2);
    EXPECT_NEAR (toDb (partMagnitude (d, 14, 1, f0)), 9.0, 1e-6);
    EXPECT_NEAR (toDb (partMagnitude (d, 14, 1, fl)), 4.5, 1e-6);
    EXPECT_NEAR (toDb (partMagnitude (d, 14, 1, f0 * f0 / fl)), 4.5, 1e-6);
    EXPECT_NEAR (toDb (partMagnitude (d, 15, 1, 5000.0 / fs)), -15.0, 1e-6);
    // At 10 Hz, far below band B's 5000 Hz centre, the band must leave the level alone.
    EXPECT_NEAR (toDb (partMagnitude (d, 15, 1, 10.0 / fs)), 0.0, 0.01);
}

TEST (ImpulseFilterDesign, ZeroDbBandIsFlat)
{
    ZpkDesign<9> scratch;
    const ZpkSection s = designBandSection (scratch, 0.05, 0.0, 0.5f);
    for (double f : { 0.001, 0.02, 0.05, 0.1, 0.4 })
        EXPECT_NEAR (std::abs (analogResponse (s, f)), 1.0, 1e-12);
}

TEST (ImpulseFilterDesign, BandwidthMapping)
{
    EXPECT_FLOAT_EQ (bandwidthOctaves (0.0f), 0.02f);
    EXPECT_FLOAT_EQ (bandwidthOctaves (1.0f), 8.0f);
    // Between the ends the width follows a power curve: 0.5^2.5 = 0.1768, times 7.98 plus 0.02
    // gives about 1.43 octaves.
    EXPECT_NEAR (bandwidthOctaves (0.5f), 0.02 + 7.98 * std::pow (0.5, 2.5), 1e-6);
}

TEST (CutPrototypeCache, RedesignsOnlyWhenTheKeyChanges)
{
    CutPrototypeCache cache;
    const ZpkDesign<7>& a = cache.get (3.0, 13.0);
    // Copied by value, because a later get with another key writes over the design the reference
    // points to.
    const double pole = a.sections[0].p0;
    cache.design.sections[0].p0 = 123.0; // marks the cached copy
    EXPECT_EQ (cache.get (3.0, 13.0).sections[0].p0, 123.0);
    // A new second argument alone forces a redesign, which wipes the 123 mark. The first section's
    // pole comes back unchanged, so it depends on the slope and not on that argument.
    EXPECT_EQ (cache.get (3.0, 12.0).sections[0].p0, pole);
    cache.design.sections[0].p0 = 123.0;
    EXPECT_EQ (cache.get (3.0, 12.0).sections[0].p0, 123.0);
    EXPECT_NE (cache.get (2.0, 12.0).sections[0].p0, 123.0);
}

TEST (ImpulseFilterDesign, FilterValuesCompareExactly)
{
    ImpulseFilterValues a, b;
    EXPECT_TRUE (a == b);
    // There is no tolerance: even a difference of 1e-30 counts as a change.
    b.peqBBandwidth = 1e-30f;
    EXPECT_TRUE (a != b);
    b = a;
    // NaN is unequal to itself, so values that hold one differ even from their own copy.
    b.lowCutHz = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (b != b);
}
