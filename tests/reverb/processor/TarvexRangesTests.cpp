#include "reverb/processor/TarvexRanges.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pr = hvk::pr;

namespace
{
std::vector<float> ticksAt (const hvk::ParameterRange& r, int level)
{
    std::vector<float> v;
    for (const auto& t : r.ticks)
        if (t.level == level)
            v.push_back (t.value);
    std::sort (v.begin(), v.end());
    return v;
}

struct Bounds
{
    const char* name;
    const hvk::ParameterRange& range;
    float minimum, maximum, defaultValue;
    const char* unit;
};
} // namespace

TEST (TarvexRanges, BoundsDefaultsAndUnits)
{
    const Bounds table[] = {
        { "dryWetLevel", pr::dryWetLevelRange, -80, 20, 0, "dB" },
        { "roomSize", pr::roomSizeRange, 1, 100, 10, "m" },
        { "reflectionsConfig", pr::reflectionsConfigRange, 0, 2, 0, "" },
        { "density", pr::densityRange, 5, 12000, 8000, "s\xe2\x81\xbb\xc2\xb9" },
        { "level", pr::levelRange, -60, 0, 0, "dB" },
        { "balance", pr::balanceRange, -100, 100, 0, "" },
        { "frequency", pr::frequencyRange, 10, 25000, 0, "Hz" }, // default below the minimum
        { "crossover", pr::crossoverFrequencyRange, 10, 25000, 100, "Hz" },
        { "eqGain", pr::eqGainRange, -40, 40, 6, "dB" },
        { "stereoWidth", pr::stereoWidthRange, 0, 150, 0, "%" },
        { "eqBandwidth", pr::eqBandwidthRange, 0.02f, 8, 1, "oct" },
        { "preDelayMs", pr::preDelayMsRange, 0, 500, 3, "ms" },
        { "preDelayMeters", pr::preDelayMetersRange, 0, 500, 2.915452f, "m" },
        { "preDelayBeats", pr::preDelayBeatsRange, 0, 500, 3, "\xe2\x99\xa9" },
        { "reverbTimeMs", pr::reverbTimeMsRange, 0.1f, 20000, 1000, "ms" },
        { "reverbTimeBeats", pr::reverbTimeBeatsRange, 0.1f, 20000, 1000, "\xe2\x99\xa9" },
        { "pointWeight", pr::pointWeightRange, 0, 2, 0, "" },
        { "cutFilterPoles", pr::cutFilterPolesRange, 0, 10, 1, "" },
        { "chorusRate", pr::chorusRateRange, 0.25f, 25, 1, "Hz" },
        { "saturationGain", pr::saturationGainRange, 0, 40, 12, "dB" },
        { "timeBase", pr::timeBaseRange, 0, 1, 0, "" },
        { "preDelayBase", pr::preDelayBaseRange, 0, 2, 0, "" },
        { "inputThreshold", pr::inputThresholdRange, -60, 10, -10, "dB" },
        { "lookahead", pr::lookaheadRange, 0, 50, 10, "ms" },
        { "duckingAmount", pr::duckingAmountRange, 0, 400, 100, "%" },
        { "duckingRelease", pr::duckingReleaseRange, 20, 5000, 500, "ms" },
        { "timeGrid", pr::timeGridRange, 0, 8, 0, "" },
    };
    for (const auto& b : table)
    {
        EXPECT_EQ (b.range.minimum, b.minimum) << b.name;
        EXPECT_EQ (b.range.maximum, b.maximum) << b.name;
        EXPECT_EQ (b.range.defaultValue, b.defaultValue) << b.name;
        EXPECT_EQ (b.range.unit, juce::String (juce::CharPointer_UTF8 (b.unit))) << b.name;
    }
}

TEST (TarvexRanges, CurvesMapTheirEnds)
{
    // Power curves: normalised x maps to x^skew of the span.
    EXPECT_NEAR (pr::dryWetLevelRange.convertFrom0to1 (0.5f), -80.0f + std::sqrt (0.5f) * 100.0f, 1e-4f);
    EXPECT_NEAR (pr::densityRange.convertTo0to1 (5.0f + 11995.0f * 0.125f), 0.5f, 1e-5f);
    EXPECT_NEAR (pr::frequencyRange.convertTo0to1 (std::sqrt (10.0f * 25000.0f)), 0.5f, 1e-5f);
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
        ASSERT_EQ (r->specialValues.size(), 1u);
        EXPECT_EQ (r->specialValues[0].name, "off");
        EXPECT_EQ (r->specialValues[0].value, r->minimum);
        EXPECT_NEAR (r->specialValues[0].normalised, 0.0f, 1e-6f);
    }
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
    EXPECT_FLOAT_EQ (metres[2], 50.0f * 2.915452f); // 50 m is a major and a medium tick
    EXPECT_EQ (ticksAt (pr::reverbTimeBeatsRange, 0).back(), pr::reverbTimeBeatsRange.maximum);
    EXPECT_EQ (ticksAt (pr::crossoverFrequencyRange, 0), ticksAt (pr::frequencyRange, 0));
}

TEST (TarvexRanges, LimitToRangeCatchesCraftedValues)
{
    EXPECT_EQ (pr::limitToRange (pr::roomSizeRange, 1e9), 100.0f);
    EXPECT_EQ (pr::limitToRange (pr::roomSizeRange, -3.0), 1.0f);
    EXPECT_EQ (pr::limitToRange (pr::roomSizeRange, std::nan ("")), 10.0f);
    EXPECT_EQ (pr::limitToRange (pr::frequencyRange, std::nan ("")), 10.0f); // its default lies outside
    EXPECT_EQ (pr::limitToRange (pr::lookaheadRange, 1e300), 50.0f);
}
