/*
 * Checks that digital filter sections built from an analog design keep its response. The tests
 * take analog sections from designImpulseFilters, let matchedZTransform place one digital record
 * per section, then let designNyquistCorrection fill further slots; designDigitalImpulseFilter is
 * tested as the single call for the whole path. Frequencies are in cycles per sample, so 0.5 is
 * Nyquist. Where the two stages are called separately, the digital design is set to identity
 * first, and the correction runs second because it is judged by its product with the matched
 * record.
 */
#include "reverb/engine/DigitalFilterMapping.h"
#include "reverb/engine/ImpulseFilterDesign.h"

#include "FilterTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace hvk;
using namespace hvk::test;

namespace
{
// Pole counts are fractional and the bands have opposite gain signs, so one set covers both cuts,
// a boost and a dip. With both bands on it gives the 16 analog sections that the placement test
// asserts.
ImpulseFilterValues sampleValues()
{
    ImpulseFilterValues v;
    v.highCutHz = 6000.0f;
    v.highCutPoles = 2.5f;
    v.lowCutHz = 120.0f;
    v.lowCutPoles = 1.5f;
    v.peqAFreqHz = 900.0f;
    v.peqAGainDb = 8.0f;
    v.peqABandwidth = 0.5f;
    v.peqBFreqHz = 14000.0f;
    v.peqBGainDb = -10.0f;
    v.peqBBandwidth = 0.3f;
    return v;
}

// Multiplies the complex responses of the first records sections at f cycles per sample. Sections
// past that count are left out, so pass the count that the design call returned.
double cascadeMagnitude (const ZpkDesign<32>& d, int records, double f)
{
    cd h (1.0, 0.0);
    for (int i = 0; i < records; ++i)
        h *= digitalResponse (d.sections[i], f);
    return std::abs (h);
}
} // namespace

TEST (MatchedZTransform, RecordPlacementAndDcMatch)
{
    ZpkDesign<16> analog;
    CutPrototypeCache hi, lo;
    designImpulseFilters (analog, hi, lo, sampleValues(), true, true, 48000.0);
    ASSERT_EQ (analog.usedSections(), 16);

    ZpkDesign<32> digital;
    digital.setIdentity();
    matchedZTransform (analog.sections, 6, digital);
    // Section i lands at 2i - (i % 2): sections 2 and 3 go to records 4 and 5, which leaves 6 and
    // 7 for their corrections.
    const int records[6] = { 0, 1, 4, 5, 8, 9 };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_FALSE (digital.sections[records[i]].isIdentity()) << i;
        // DC gains agree (sections 0..6 are high cut: unity at DC).
        EXPECT_NEAR (std::abs (digitalResponse (digital.sections[records[i]], 0.0)),
                     std::abs (analogResponse (analog.sections[i], 0.0)), 1e-9);
    }
    // The gaps have to stay identity, or a cascade over all records would pick up stray filters
    // before any correction is designed.
    for (int r : { 2, 3, 6, 7, 10, 11, 12 })
        EXPECT_TRUE (digital.sections[r].isIdentity()) << r;
}

TEST (MatchedZTransform, IdentitySectionStaysIdentity)
{
    ZpkSection analog[3];
    // A single real pole at -0.01; infinity marks the absent second pole and the absent zeros. The
    // pole maps to e^(-0.0628), about 0.9391.
    analog[1].p0 = -0.01;
    analog[1].p1 = std::numeric_limits<double>::infinity();
    analog[1].z0 = analog[1].z1 = std::numeric_limits<double>::infinity();
    analog[1].gain = 0.01; // unity at DC
    ZpkDesign<32> digital;
    digital.setIdentity();
    // Spoils record 0 beforehand, so the check below shows that the transform writes identity for
    // an identity section and does not just skip it.
    digital.sections[0].gain = 5.0;
    matchedZTransform (analog, 3, digital);
    EXPECT_TRUE (digital.sections[0].isIdentity());
    EXPECT_TRUE (digital.sections[4].isIdentity());
    // One-pole low-pass at 0.01 cycles: z pole e^(-2 pi 0.01), unity at DC.
    EXPECT_NEAR (digital.sections[1].p0, std::exp (-2.0 * M_PI * 0.01), 1e-15);
    EXPECT_NEAR (std::abs (digitalResponse (digital.sections[1], 0.0)), 1.0, 1e-12);
}

TEST (NyquistCorrection, CorrectedSectionsMatchTheAnalogPowerAtFiveFrequencies)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        ZpkDesign<16> analog;
        CutPrototypeCache hi, lo;
        designImpulseFilters (analog, hi, lo, sampleValues(), true, true, fs);
        const int n = analog.usedSections();
        ZpkDesign<32> digital;
        digital.setIdentity();
        matchedZTransform (analog.sections, (size_t) n, digital);
        designNyquistCorrection (analog.sections, (size_t) n, digital, (size_t) (2 * n));

        int corrected = 0;
        for (int i = 0; i < n; ++i)
        {
            // A correction sits two records after its section: section 0 is at 0 with its
            // correction at 2, section 1 at 1 with 3. An even last section has no partner, so its
            // correction follows directly: with n = 3, section 2 is at 4 and its correction at 5.
            const int matched = 2 * i - (i % 2);
            const int slot = (i % 2 == 1) ? 2 * i + 1 : (i + 1 < n ? 2 * i + 2 : 2 * i + 1);
            const ZpkSection& M = digital.sections[matched];
            const ZpkSection& C = digital.sections[slot];
            // An identity correction is accepted only if the matched record's power at Nyquist is
            // already within about 0.01 dB of the analog power.
            if (C.isIdentity())
            {
                const double r = std::norm (analogResponse (analog.sections[i], 0.5))
                                 / std::norm (digitalResponse (M, 0.5));
                EXPECT_NEAR (10.0 * std::log10 (r), 0.0, 0.0101) << "section " << i;
                continue;
            }
            // For a complex pair p0 and p1 are the real and imaginary parts, so the radius is
            // their hypotenuse; for real poles the larger magnitude counts.
            const double radius = C.polesComplex ? std::hypot (C.p0, C.p1)
                                                 : std::max (std::fabs (C.p0), std::fabs (C.p1));
            if (radius >= 0.999 - 1e-12)
                continue; // the pole limit acted; the fit is no longer exact
            ++corrected;
            for (double f : { 0.0, 0.25, 1.0 / 3.0, 0.42, 0.5 })
            {
                const double want = std::norm (analogResponse (analog.sections[i], f));
                const double got = std::norm (digitalResponse (M, f) * digitalResponse (C, f));
                EXPECT_NEAR (got / want, 1.0, 1e-6) << "fs " << fs << " section " << i << " f " << f;
            }
        }
        // Without this, a run in which each section was skipped as identity or limited would pass
        // with no fit tested.
        EXPECT_GT (corrected, 0) << fs;
    }
}

TEST (NyquistCorrection, CascadeFollowsTheAnalogDesign)
{
    const double fs = 48000.0;
    CutPrototypeCache hi, lo;
    ZpkDesign<32> digital;
    const int records = designDigitalImpulseFilter (digital, hi, lo, sampleValues(), true, true, fs);
    // Two records for each of the 16 analog sections. With both bands off, the count below drops
    // by four to 28.
    EXPECT_EQ (records, 32);
    ZpkDesign<16> analog;
    designImpulseFilters (analog, hi, lo, sampleValues(), true, true, fs);
    for (double hz : { 30.0, 120.0, 500.0, 900.0, 3000.0, 6000.0, 10000.0, 14000.0, 20000.0, 23900.0 })
    {
        // The highest point, 23900 Hz, is f = 0.498, so the 0.5 dB bound has to hold almost up to
        // Nyquist.
        const double f = hz / fs;
        EXPECT_NEAR (toDb (cascadeMagnitude (digital, records, f)), toDb (analogMagnitude (analog, f)), 0.5)
            << hz;
    }

    ZpkDesign<32> noBands;
    EXPECT_EQ (designDigitalImpulseFilter (noBands, hi, lo, sampleValues(), false, false, fs), 28);
}

TEST (NyquistCorrection, PowerRatioStepsAwayFromADigitalZero)
{
    // A digital zero on the unit circle at Nyquist makes the direct ratio
    // infinite; the fallback evaluates just below.
    ZpkSection analog;
    analog.p0 = -0.3;
    analog.p1 = std::numeric_limits<double>::infinity();
    analog.z0 = analog.z1 = std::numeric_limits<double>::infinity();
    ZpkSection digital;
    digital.z0 = -1.0;
    const double r = analogDigitalPowerRatio (analog, digital, 0.5);
    EXPECT_TRUE (std::isfinite (r));
    // Pins the size of the step: the ratio must equal the one taken at 0.4999 for both filters.
    const double f = 0.5 - 1e-4;
    const double want = std::norm (analogResponse (analog, f)) / std::norm (digitalResponse (digital, f));
    EXPECT_NEAR (r / want, 1.0, 1e-9);
}

TEST (LimitCorrectionPoles, RealPolesAreHeldInsideTheRadius)
{
    // Real poles are clamped with their sign kept. The finite zero follows each pole by delta *
    // eps / (distance^2 + eps), which is nearly the whole move when it is close and almost nothing
    // when it is far. The infinite zero has to stay absent.
    ZpkSection c;
    c.p0 = 0.9995;
    c.p1 = -1.2;
    c.z0 = 0.9990;
    c.z1 = std::numeric_limits<double>::infinity();
    limitCorrectionPoles (c);
    EXPECT_DOUBLE_EQ (c.p0, 0.999);
    EXPECT_DOUBLE_EQ (c.p1, -0.999);
    // First move: delta -0.0005 at distance 0.0005 from the old pole.
    const double eps = 9e-4;
    double z = 0.9990;
    // The zero is close to p0, so it takes almost the full step: 0.9990 becomes 0.99850014.
    z += -0.0005 * eps / (0.0005 * 0.0005 + eps);
    // Starts from the zero already shifted by p0. It is about 2.2 away from p1, so the large move
    // of 0.201 adds only 3.7e-5, giving 0.9985376. Swapping the two steps changes the result by
    // far more than the 1e-15 allowed.
    z += 0.201 * eps / ((z + 1.2) * (z + 1.2) + eps);
    EXPECT_NEAR (c.z0, z, 1e-15);
    EXPECT_TRUE (std::isinf (c.z1));
}

TEST (LimitCorrectionPoles, ComplexPairIsScaledToTheRadius)
{
    ZpkSection c;
    c.polesComplex = true;
    c.p0 = 0.6;
    c.p1 = 0.8; // radius 1
    c.z0 = 0.5;
    c.z1 = 0.0;
    limitCorrectionPoles (c);
    EXPECT_NEAR (std::hypot (c.p0, c.p1), 0.999, 1e-15);
    // Scaling the pair by 0.999 moves its real part by -0.0006, and only that part acts on the
    // real zero. The squared distance is 0.01 + 0.64 = 0.65, so z0 shifts by about -8.3e-7.
    const double delta = 0.6 * 0.999 - 0.6;
    const double dist = (0.5 - 0.6) * (0.5 - 0.6) + 0.8 * 0.8;
    EXPECT_NEAR (c.z0, 0.5 + delta * 9e-4 / (dist + 9e-4), 1e-15);

    // Radius 0.707 is under the limit, so the pair must come back exactly as it was.
    ZpkSection inside;
    inside.polesComplex = true;
    inside.p0 = 0.5;
    inside.p1 = 0.5;
    const ZpkSection before = inside;
    limitCorrectionPoles (inside);
    EXPECT_EQ (inside.p0, before.p0);
    EXPECT_EQ (inside.p1, before.p1);
}

TEST (NyquistCorrection, RandomDesignsStayWithinADecibelOfTheAnalog)
{
    std::mt19937 g (1);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    // Uniform in octaves from 10 Hz to 25000 Hz. At the 44100 Hz rate the top of that range lies
    // above Nyquist.
    auto freq = [&]
    {
        return std::exp2 (u (g) * 11.287712f + 3.321928f);
    };
    const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
    // The four rates get 30 trials each. The seed is fixed and values are drawn in statement
    // order, so reordering the assignments changes the designs tested.
    for (int trial = 0; trial < 120; ++trial)
    {
        const double fs = rates[trial % 4];
        ImpulseFilterValues v;
        v.highCutHz = freq();
        v.highCutPoles = 10.0f * u (g);
        v.lowCutHz = freq();
        v.lowCutPoles = 10.0f * u (g);
        v.peqAFreqHz = freq();
        v.peqAGainDb = -40.0f + 80.0f * u (g);
        v.peqABandwidth = u (g);
        v.peqBFreqHz = freq();
        v.peqBGainDb = -40.0f + 80.0f * u (g);
        v.peqBBandwidth = u (g);
        CutPrototypeCache hi, lo;
        ZpkDesign<32> digital;
        const int records = designDigitalImpulseFilter (digital, hi, lo, v, true, true, fs);
        ZpkDesign<16> analog;
        designImpulseFilters (analog, hi, lo, v, true, true, fs);
        // Points rise by 15 percent from 0.001 and stop below 0.45, so the last tenth before
        // Nyquist is not judged here.
        for (double f = 0.001; f < 0.45; f *= 1.15)
        {
            const double a = toDb (analogMagnitude (analog, f));
            if (a < -60.0)
                continue;
            ASSERT_NEAR (toDb (cascadeMagnitude (digital, records, f)), a, 1.0)
                << "trial " << trial << " fs " << fs << " f " << f;
        }
    }
}

TEST (DigitalImpulseFilter, SectionsKeptFromTheLastDesignGiveTheSameBits)
{
    // A render's updates: one filter moves at a time, the bands switch on and
    // off, the rate changes; each design through the cache must be the one made
    // afresh, record for record and bit for bit.
    std::mt19937 g (5);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    CutPrototypeCache hi, lo, hiCached, loCached;
    // Both sides keep their own cut caches from step to step, but only the cached side is given
    // this one, so a mismatch points to reused sections.
    DigitalSectionCache cache;
    ImpulseFilterValues v = sampleValues();
    for (int step = 0; step < 400; ++step)
    {
        const double fs = step < 300 ? 48000.0 : 96000.0;
        // Band A flips every 50 steps; band B is off for steps 70 to 139 and 280 to 349. These
        // switches and the rate change at step 300 fall on multiples of 5, so a case 3 step
        // repeats the input before it exactly.
        const bool bandA = (step / 50) % 2 == 0;
        const bool bandB = (step / 70) % 3 != 1;
        switch (step % 5)
        {
            case 0: v.highCutHz *= 0.99f; break;
            case 1: v.lowCutHz = 20.0f + 400.0f * u (g); break;
            case 2: v.peqAGainDb = -40.0f + 80.0f * u (g); break;
            case 3: break; // nothing moved
            default: v.highCutPoles = 10.0f * u (g); break;
        }
        ZpkDesign<32> fresh, cached;
        const int records = designDigitalImpulseFilter (fresh, hi, lo, v, bandA, bandB, fs);
        ASSERT_EQ (designDigitalImpulseFilter (cached, hiCached, loCached, v, bandA, bandB, fs, &cache), records);
        ASSERT_EQ (cached.rootCount, fresh.rootCount);
        // Compares all 32 records, including those past the returned count when bands are off.
        for (int i = 0; i < 32; ++i)
        {
            const ZpkSection& a = fresh.sections[i];
            const ZpkSection& b = cached.sections[i];
            // Comparing bytes tells -0.0 from 0.0, which == would accept. The fields are taken one
            // at a time because padding bytes in the struct need not match.
            ASSERT_EQ (std::memcmp (&a.p0, &b.p0, 8), 0) << step << " " << i;
            ASSERT_EQ (std::memcmp (&a.p1, &b.p1, 8), 0) << step << " " << i;
            ASSERT_EQ (std::memcmp (&a.z0, &b.z0, 8), 0) << step << " " << i;
            ASSERT_EQ (std::memcmp (&a.z1, &b.z1, 8), 0) << step << " " << i;
            ASSERT_EQ (std::memcmp (&a.gain, &b.gain, 8), 0) << step << " " << i;
            ASSERT_EQ (a.polesComplex, b.polesComplex);
            ASSERT_EQ (a.zerosComplex, b.zerosComplex);
        }
    }
}
