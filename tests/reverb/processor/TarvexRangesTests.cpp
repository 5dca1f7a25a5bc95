/*
 * Tests the parameter ranges in two ways: a sweep checks what must hold for each range in a table,
 * and spot checks pin exact numbers for single curves, value texts, special values and tick
 * positions. The table pairs a range with a name, so a failure in the sweep says which one broke;
 * a range left out of the table escapes the sweep. The last test feeds limitToRange huge, negative
 * and NaN input, the kind that no control produces.
 */
#include "reverb/processor/TarvexRanges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace pr = hvk::pr;

namespace
{
// Sorts the ticks of one level, so the order in which a range lists them does not matter.
// Duplicates stay in, so a tick entered twice at a level fails a comparison of the whole list.
std::vector<float> ticksAt (const hvk::ParameterRange& r, int level)
{
    std::vector<float> v;
    for (const auto& t : r.ticks)
        if (t.level == level)
            v.push_back (t.value);
    std::sort (v.begin(), v.end());
    return v;
}

struct Named
{
    const char* name;
    const hvk::ParameterRange& range;
};

// Every range of the reverb's settings.
const Named allRanges[] = {
    { "dryWetLevel", pr::dryWetLevelRange },
    { "roomSize", pr::roomSizeRange },
    { "reflectionsConfig", pr::reflectionsConfigRange },
    { "density", pr::densityRange },
    { "level", pr::levelRange },
    { "balance", pr::balanceRange },
    { "frequency", pr::frequencyRange },
    { "crossover", pr::crossoverFrequencyRange },
    { "eqGain", pr::eqGainRange },
    { "stereoWidth", pr::stereoWidthRange },
    { "eqBandwidth", pr::eqBandwidthRange },
    { "preDelayMs", pr::preDelayMsRange },
    { "preDelayMeters", pr::preDelayMetersRange },
    { "preDelayBeats", pr::preDelayBeatsRange },
    { "reverbTimeMs", pr::reverbTimeMsRange },
    { "reverbTimeBeats", pr::reverbTimeBeatsRange },
    { "pointWeight", pr::pointWeightRange },
    { "cutFilterPoles", pr::cutFilterPolesRange },
    { "chorusRate", pr::chorusRateRange },
    { "saturationGain", pr::saturationGainRange },
    { "timeBase", pr::timeBaseRange },
    { "preDelayBase", pr::preDelayBaseRange },
    { "inputThreshold", pr::inputThresholdRange },
    { "lookahead", pr::lookaheadRange },
    { "duckingAmount", pr::duckingAmountRange },
    { "duckingRelease", pr::duckingReleaseRange },
    { "timeGrid", pr::timeGridRange },
    { "beatsReadout", pr::beatsReadoutRange },
};
} // namespace

// What a host and the editor rely on of every range: its ends map to 0 and 1,
// the mapping climbs and comes back, and a value limited to it lies inside.
TEST (TarvexRanges, EveryRangeMapsItsEndsInOrderAndBack)
{
    for (const auto& [name, r] : allRanges)
    {
        SCOPED_TRACE (name);
        // Fatal, unlike the checks that follow: their tolerances scale with maximum - minimum and
        // mean nothing for an infinite or reversed span. A failure here ends the whole test, so
        // the ranges further down the table are not reached.
        ASSERT_TRUE (std::isfinite (r.minimum) && std::isfinite (r.maximum));
        ASSERT_LT (r.minimum, r.maximum);
        EXPECT_NEAR (r.convertTo0to1 (r.minimum), 0.0f, 1e-6f);
        EXPECT_NEAR (r.convertTo0to1 (r.maximum), 1.0f, 1e-6f);
        // The tolerance is a millionth of the span, since the ranges differ in size: a span of 100
        // allows an error of 0.0001.
        EXPECT_NEAR (r.convertFrom0to1 (0.0f), r.minimum, 1e-6f * (r.maximum - r.minimum));
        EXPECT_NEAR (r.convertFrom0to1 (1.0f), r.maximum, 1e-6f * (r.maximum - r.minimum));
        float previous = r.convertFrom0to1 (0.0f);
        for (int i = 1; i <= 200; ++i)
        {
            const float x = (float) i / 200.0f;
            const float v = r.convertFrom0to1 (x);
            // Equal neighbours pass, so a range may hold one value over several positions. For the
            // same reason the round trip below starts from v and not from x.
            EXPECT_GE (v, previous) << "at " << x;
            EXPECT_GE (v, r.minimum);
            EXPECT_LE (v, r.maximum);
            // A value the control reaches maps back to itself.
            EXPECT_NEAR (r.convertFrom0to1 (r.convertTo0to1 (v)), v, 1e-4f * (r.maximum - r.minimum)) << "at " << x;
            previous = v;
        }
        // The default is limited first because it may itself lie outside its range, as that of the
        // frequency range does.
        const float limitedDefault = pr::limitToRange (r, r.defaultValue);
        EXPECT_GE (limitedDefault, r.minimum);
        EXPECT_LE (limitedDefault, r.maximum);
        for (const auto& special : r.specialValues)
        {
            EXPECT_GE (special.value, r.minimum) << special.name;
            EXPECT_LE (special.value, r.maximum) << special.name;
        }
    }
}

TEST (TarvexRanges, CurvesMapTheirEnds)
{
    // Power curves: normalised x maps to x^skew of the span.
    EXPECT_NEAR (pr::dryWetLevelRange.convertFrom0to1 (0.5f), -80.0f + std::sqrt (0.5f) * 100.0f, 1e-4f);
    // The inverse direction, with a skew of 3: 0.5 cubed is 0.125, so 1504.375, an eighth of the
    // way up the span, sits at the middle.
    EXPECT_NEAR (pr::densityRange.convertTo0to1 (5.0f + 11995.0f * 0.125f), 0.5f, 1e-5f);
    // A logarithmic curve puts the geometric mean at the middle: the root of 10 times 25000 is
    // 500.
    EXPECT_NEAR (pr::frequencyRange.convertTo0to1 (std::sqrt (10.0f * 25000.0f)), 0.5f, 1e-5f);
    // The number of octaves from 10 to 25000, log2 (2500).
    EXPECT_NEAR (pr::frequencyRange.log2Span, 11.287712f, 1e-4f);
    EXPECT_EQ (pr::cutFilterPolesRange.convertFrom0to1 (1.0f), 10.0f);
    EXPECT_NEAR (pr::cutFilterPolesRange.convertTo0to1 (1.0f), 0.26484f, 1e-4f);
    EXPECT_EQ (pr::timeBaseRange.valueToText (1.0f), juce::String (juce::CharPointer_UTF8 ("\xe2\x99\xa9")));
    EXPECT_EQ (pr::reflectionsConfigRange.valueToText (2.0f), "dense");
    EXPECT_EQ (pr::timeGridRange.valueToText (7.0f), "/12");
}

TEST (TarvexRanges, SpecialNamesSitAtTheBottom)
{
    for (const hvk::ParameterRange* r : std::initializer_list<const hvk::ParameterRange*> {
             &pr::dryWetLevelRange, &pr::levelRange, &pr::lookaheadRange, &pr::duckingAmountRange, &pr::crossoverFrequencyRange })
    {
        // Fatal, because the lines below index the first element.
        ASSERT_EQ (r->specialValues.size(), 1u);
        EXPECT_EQ (r->specialValues[0].name, "off");
        EXPECT_EQ (r->specialValues[0].value, r->minimum);
        EXPECT_NEAR (r->specialValues[0].normalised, 0.0f, 1e-6f);
    }
    // The crossover range has an "off" at its bottom and this one has none, although both share
    // their major ticks.
    EXPECT_TRUE (pr::frequencyRange.specialValues.empty());
}

TEST (TarvexRanges, TickTables)
{
    EXPECT_EQ (ticksAt (pr::balanceRange, 0), (std::vector<float> { -100, 0, 100 }));
    EXPECT_EQ (ticksAt (pr::balanceRange, 1), (std::vector<float> { -50, 50 }));
    EXPECT_EQ (ticksAt (pr::balanceRange, 2), (std::vector<float> { -75, -25, 25, 75 }));
    EXPECT_EQ (ticksAt (pr::saturationGainRange, 0), (std::vector<float> { 0, 24, 48 })); // 48 lies past the maximum
    EXPECT_EQ (ticksAt (pr::cutFilterPolesRange, 1), (std::vector<float> { 0.5f, 2, 4 }));
    const auto metres = ticksAt (pr::preDelayMetersRange, 1);
    ASSERT_EQ (metres.size(), 3u);
    // Positions are stored at 2.915452 per metre, so this tick stands near 145.77. The size check
    // above guards the index.
    EXPECT_FLOAT_EQ (metres[2], 50.0f * 2.915452f); // 50 m is a major and a medium tick
    EXPECT_EQ (ticksAt (pr::reverbTimeBeatsRange, 0).back(), pr::reverbTimeBeatsRange.maximum);
    EXPECT_EQ (ticksAt (pr::crossoverFrequencyRange, 0), ticksAt (pr::frequencyRange, 0));
}

TEST (TarvexRanges, LimitToRangeCatchesCraftedValues)
{
    EXPECT_EQ (pr::limitToRange (pr::roomSizeRange, 1e9), 100.0f);
    EXPECT_EQ (pr::limitToRange (pr::roomSizeRange, -3.0), 1.0f);
    // NaN has no nearest end, so the default stands in for it, and is itself limited to the range.
    EXPECT_EQ (pr::limitToRange (pr::roomSizeRange, std::nan ("")), 10.0f);
    EXPECT_EQ (pr::limitToRange (pr::frequencyRange, std::nan ("")), 10.0f); // its default lies outside
    // 1e300 is far beyond the largest float, about 3.4e38, yet must come out as the maximum and
    // not as infinity.
    EXPECT_EQ (pr::limitToRange (pr::lookaheadRange, 1e300), 50.0f);
}
