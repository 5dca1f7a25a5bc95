/*
 * Checks the ready-made parameter ranges: the texts they give with and without units, their named
 * values, tick marks, limits and curves. The ranges are shared objects used directly, so the tests
 * need no setup.
 */
#include "framework/core/StandardRanges.h"

#include <gtest/gtest.h>

namespace
{
TEST (StandardRanges, EvenIntWithNamesAtSeventeenAndEighteen)
{
    EXPECT_EQ (hvk::rangeEvenInt2To18.valueToText (17.0f), "++");
    EXPECT_EQ (hvk::rangeEvenInt2To18.valueToText (18.0f), "++");
    EXPECT_EQ (hvk::rangeEvenInt2To18.valueToText (16.0f), "16");
    // 17 and 18 show the same text but are two separate entries.
    EXPECT_EQ (hvk::rangeEvenInt2To18.specialValues.size(), 2u);
}

TEST (StandardRanges, MinusInfinityAtTheFloorWithoutUnit)
{
    // The infinity sign is given as UTF-8 bytes, which need CharPointer_UTF8 because a plain char
    // pointer is taken as ASCII.
    const juce::String minusInfinity = juce::String ("-") + juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e"));
    EXPECT_EQ (hvk::rangeGainDb40Inf.valueToTextWithUnit (-40.0f, 0), minusInfinity);
    EXPECT_EQ (hvk::rangeGainDb40Inf.valueToTextWithUnit (-12.0f, 0), "-12 dB");
}

TEST (StandardRanges, PercentDisplayAndValueTexts)
{
    EXPECT_EQ (hvk::rangePercent.valueToDisplayText (37.5f), "38");
    EXPECT_EQ (hvk::rangePercent.valueToText (37.5f), "37.5");
    // Comparing addresses shows that the two names mean one object, not two equal ones.
    EXPECT_EQ (&hvk::percentRange, &hvk::rangePercent);
    EXPECT_EQ (hvk::rangePercent.valueToTextWithUnit (50.0f, 0), "50 %");
}

TEST (StandardRanges, NamesAndUnits)
{
    EXPECT_EQ (hvk::rangePercent200.valueToText (0.0f), "off");
    EXPECT_EQ (hvk::rangePercent200Bipolar.valueToText (0.0f), "off");
    EXPECT_EQ (hvk::rangeInt1To17.valueToText (17.0f), "++");
    EXPECT_EQ (hvk::rangeInt0To16All.valueToText (0.0f), "all");
    EXPECT_EQ (hvk::rangeScale4Bipolar.valueToTextWithUnit (2.0f, 0), "2x");
    EXPECT_EQ (hvk::rangeCents50.valueToTextWithUnit (-25.0f, 0), "-25 cnt");
    EXPECT_EQ (hvk::rangeOctaves8.valueToTextWithUnit (2.0f, 0), "2 oct");
    EXPECT_EQ (hvk::rangeMidiNote.valueToText (69.0f), "A4");
    EXPECT_EQ (hvk::rangeOnOff.valueToText (1.0f), "on");
}

TEST (StandardRanges, MirroredTicksOfBipolarRanges)
{
    // 0, 1 / 0.5 / 0.25, 0.75 mirrored: every non-zero tick gets its negative.
    const auto& t = hvk::rangeUnitBipolar.ticks;
    ASSERT_EQ (t.size(), 9u);
    // Five ticks come first and the four mirrored ones follow in the same order, so index 5 is the
    // negative of the first non-zero tick. Each keeps the level of its original.
    EXPECT_EQ (t[5].value, -1.0f);
    EXPECT_EQ (t[5].level, 0);
    EXPECT_EQ (t[8].value, -0.75f);
    EXPECT_EQ (t[8].level, 2);
    EXPECT_EQ (hvk::rangeUnit.ticks.size(), 9u);
}

TEST (StandardRanges, MappingsOfTheCurvedRanges)
{
    EXPECT_NEAR (hvk::rangeOctaves8.convertTo0to1 (8.0f), 1.0f, 1e-6f);
    EXPECT_NEAR (hvk::rangeOctaves8.convertTo0to1 (0.01f), 0.0f, 1e-6f);
    // Fits a cubic curve: 100 * 0.5^3 = 12.5.
    EXPECT_NEAR (hvk::rangePower100.convertFrom0to1 (0.5f), 12.5f, 1e-4f);
    EXPECT_EQ (hvk::rangeInt1To16Default8.defaultValue, 8.0f);
    // A default may lie below the minimum, so code must not assume that it is in range.
    EXPECT_LT (hvk::rangeOneTo100.defaultValue, hvk::rangeOneTo100.minimum);
    // A gain of 16 is about 24.08 dB, so the maximum is slightly above 24.
    EXPECT_NEAR (hvk::rangeGainDb24.maximum, 20.0f * std::log10 (16.0f), 1e-4f);
    EXPECT_NEAR (hvk::rangeGainDbHalfTo256.minimum, 20.0f * std::log10 (0.5f), 1e-4f);
}
} // namespace
