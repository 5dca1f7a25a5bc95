/*
 * Checks the derived ranges, each with its own mapping, text and parsing, against tables and a few
 * direct tests. The tables hold ranges through the base class, so the calls reach the overrides
 * just as a caller with a plain ParameterRange would. Showing and reading are tested apart because
 * they are not exact mirrors: an integer range rounds what it shows but cuts off what it reads.
 * The direct tests then cover the 0..1 mappings, where choices and switches must agree with their
 * own texts. The note tuning is a global shared by the cases, so a test that changes it has to put
 * it back.
 */
#include "framework/core/Identifiers.h"
#include "framework/core/ParameterRangeTypes.h"
#include "framework/core/ProductParameterRanges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
// Hides the C library function of the same name inside this namespace.
const float nan = std::numeric_limits<float>::quiet_NaN();

// One table for texts of every class: (range, value) -> text with and without unit.
struct TextCase
{
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits or underscores.
    const char* name;
    // A shared pointer lets GoogleTest copy the case while the derived range stays whole; a
    // ParameterRange held by value would lose the overrides.
    std::shared_ptr<hvk::ParameterRange> range;
    float value;
    const char* text;
    // The unit for this value before any shortening: it stays "kHz" even where the limited text
    // ends in "k" or has no room for more.
    const char* unit;
    // Longest text allowed for textWithUnit, with 0 for no limit.
    int maximumLength;
    const char* textWithUnit;
};

std::shared_ptr<hvk::ParameterRange> intRange (float lo, float hi) { return std::make_shared<hvk::ParameterRangeInt> (lo, hi, lo); }
std::shared_ptr<hvk::ParameterRange> evenRange() { return std::make_shared<hvk::ParameterRangeEvenInt> (2.0f, 18.0f, 2.0f); }
std::shared_ptr<hvk::ParameterRange> evenRangeWithName()
{
    auto r = std::make_shared<hvk::ParameterRangeEvenInt> (2.0f, 18.0f, 2.0f);
    // 17 is odd on purpose. The even rule alone would show it as 18, so this name works only if
    // names are looked up before rounding.
    r->setSpecialValueName ("++", 17.0f);
    return r;
}
// The value is the index into this list, so the order fixes what each number means: 0 is "sparse",
// 2 is "dense".
std::shared_ptr<hvk::ParameterRange> stringsRange() { return std::make_shared<hvk::ParameterRangeStrings> (juce::StringArray { "sparse", "normal", "dense" }); }
std::shared_ptr<hvk::ParameterRange> noteRange() { return std::make_shared<hvk::ParameterRangeMidiNote> (0.0f, 127.0f, 60.0f); }
std::shared_ptr<hvk::ParameterRange> frequencyRange() { return std::make_shared<hvk::ParameterRangeFrequency> (10.0f, 25000.0f, 1000.0f); }
std::shared_ptr<hvk::ParameterRange> reverbTimeRange() { return std::make_shared<hvk::pr::ParameterRangeReverbTimeMs> (10.0f, 30000.0f, 2000.0f, "ms", 3.0f); }
std::shared_ptr<hvk::ParameterRange> panRange() { return std::make_shared<hvk::ParameterRangePan> (-100.0f, 100.0f, 0.0f); }
std::shared_ptr<hvk::ParameterRange> onOffRange() { return std::make_shared<hvk::ParameterRangeOnOff>(); }

class RangeText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P (RangeText, ShowsTheValue)
{
    const auto& c = GetParam();
    EXPECT_EQ (c.range->valueToText (c.value), c.text);
    EXPECT_EQ (c.range->getUnit (c.value), c.unit);
    EXPECT_EQ (c.range->valueToTextWithUnit (c.value, c.maximumLength), c.textWithUnit);
}

// The cases sit close to where the text changes form. 999.8 Hz still prints as "1000 Hz" while
// 999.9 already moves to "1.00 kHz", and 999.5 ms moves to seconds where 999.4 does not.
// Shortening 12345 Hz goes in stages: "12.3kHz" fits in 7 characters, "12.3k" in 5, and with 4 the
// decimal goes too, leaving "12k". A value outside a list of texts shows as its number, but a note
// outside 0..127 shows as nothing.
INSTANTIATE_TEST_SUITE_P (
    Table, RangeText,
    ::testing::Values (TextCase { "IntRoundsHalfToEven", intRange (1, 16), 8.5f, "8", "", 0, "8" },
                       TextCase { "IntRounds", intRange (1, 16), 8.6f, "9", "", 0, "9" },
                       TextCase { "EvenShowsOddAsNextEven", evenRange(), 3.0f, "4", "", 0, "4" },
                       TextCase { "EvenKeepsEven", evenRange(), 2.0f, "2", "", 0, "2" },
                       TextCase { "EvenSeventeenWithoutName", evenRange(), 17.0f, "18", "", 0, "18" },
                       TextCase { "EvenSeventeenWithName", evenRangeWithName(), 17.0f, "++", "", 0, "++" },
                       TextCase { "StringsText", stringsRange(), 1.0f, "normal", "", 0, "normal" },
                       TextCase { "StringsOutsideList", stringsRange(), 5.0f, "5", "", 0, "5" },
                       TextCase { "NoteC4", noteRange(), 60.0f, "C4", "", 0, "C4" },
                       TextCase { "NoteRoundsUp", noteRange(), 127.4f, "G9", "", 0, "G9" },
                       TextCase { "NoteOutside", noteRange(), 200.0f, "", "", 0, "" },
                       TextCase { "Hz", frequencyRange(), 440.0f, "440", "Hz", 0, "440 Hz" },
                       TextCase { "HzBelowKilo", frequencyRange(), 999.8f, "1000", "Hz", 0, "1000 Hz" },
                       TextCase { "KiloNotExact", frequencyRange(), 999.9f, "1.00", "kHz", 0, "1.00 kHz" },
                       TextCase { "Kilo", frequencyRange(), 12500.0f, "12.5", "kHz", 0, "12.5 kHz" },
                       TextCase { "KiloLength5", frequencyRange(), 12345.0f, "12.3", "kHz", 5, "12.3k" },
                       TextCase { "KiloLength4", frequencyRange(), 12345.0f, "12.3", "kHz", 4, "12k" },
                       TextCase { "KiloLength7", frequencyRange(), 12345.0f, "12.3", "kHz", 7, "12.3kHz" },
                       TextCase { "Milliseconds", reverbTimeRange(), 999.4f, "999", "ms", 0, "999 ms" },
                       TextCase { "Seconds", reverbTimeRange(), 999.5f, "1.00", "s", 0, "1.00 s" },
                       TextCase { "SecondsExact", reverbTimeRange(), 2500.0f, "2.5", "s", 0, "2.5 s" },
                       TextCase { "PanLeft", panRange(), -30.0f, "30L", "", 0, "30L" },
                       TextCase { "PanRight", panRange(), 12.4f, "12R", "", 0, "12R" },
                       TextCase { "PanCentre", panRange(), 0.0f, "0", "", 0, "0" },
                       TextCase { "On", onOffRange(), 1.0f, "on", "", 0, "on" },
                       TextCase { "Off", onOffRange(), 0.0f, "off", "", 0, "off" }),
    [] (const auto& testCase)
    {
        return std::string (testCase.param.name);
    });

// (range, text) -> value, after limiting to the range.
struct ParseCase
{
    const char* name;
    // Reading ends with limiting to this range, so the same text can give different values in
    // different cases.
    std::shared_ptr<hvk::ParameterRange> range;
    const char* text;
    float value;
};

class RangeParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P (RangeParse, ReadsTheText)
{
    const auto& c = GetParam();
    // The tolerance is relative, about 0.00044 at 440, which leaves room for the rounding in the
    // cents cases. For an expected 0 it is 0, so those must match exactly.
    EXPECT_NEAR (c.range->textToValue (c.text), c.value, std::abs (c.value) * 1e-6f) << c.text;
}

// Integers are cut off, so "12.7" gives 12, while even ranges move odd numbers away from zero: 3
// to 4 and -3 to -4. A registered name beats that rule, so "++" stays 17. List texts match without
// regard to case and also by a part, and a number is taken as an index and limited, so "7" gives
// 2. Cents follow a note: +100 is one semitone up and -1200 an octave down, from 440 to 220. For
// pan the letter counts only after the number, so "L 30" reads as 0.
INSTANTIATE_TEST_SUITE_P (
    Table, RangeParse,
    ::testing::Values (ParseCase { "IntAtoi", intRange (1, 16), "12.7", 12.0f },
                       ParseCase { "IntLimited", intRange (1, 16), "40", 16.0f },
                       ParseCase { "EvenUp", std::make_shared<hvk::ParameterRangeEvenInt> (-18.0f, 18.0f, 2.0f), "3", 4.0f },
                       ParseCase { "EvenNegative", std::make_shared<hvk::ParameterRangeEvenInt> (-18.0f, 18.0f, 2.0f), "-3", -4.0f },
                       ParseCase { "EvenName", evenRangeWithName(), "++", 17.0f },
                       ParseCase { "StringsCase", stringsRange(), "NORMAL", 1.0f },
                       ParseCase { "StringsPart", stringsRange(), "den", 2.0f },
                       ParseCase { "StringsEmpty", stringsRange(), "", 0.0f },
                       ParseCase { "StringsNumberLimited", stringsRange(), "7", 2.0f },
                       ParseCase { "StringsNumber", stringsRange(), "1", 1.0f },
                       ParseCase { "NoteLower", noteRange(), "c4", 60.0f },
                       ParseCase { "NoteUpper", noteRange(), "C4", 60.0f },
                       ParseCase { "NoteSharp", noteRange(), "d#4", 63.0f },
                       ParseCase { "NoteFlat", noteRange(), "eb4", 63.0f },
                       ParseCase { "NoteNoName", noteRange(), "h4", 0.0f },
                       ParseCase { "NoteNumber", noteRange(), "300", 127.0f },
                       ParseCase { "Kilo", frequencyRange(), "1.5k", 1500.0f },
                       ParseCase { "KiloComma", frequencyRange(), "1,5k", 1500.0f },
                       ParseCase { "Hertz", frequencyRange(), "440 Hz", 440.0f },
                       ParseCase { "NoteA4", frequencyRange(), "a4", 440.0f },
                       ParseCase { "NoteCents", frequencyRange(), "a4+100", 440.0f * std::exp2 (1.0f / 12.0f) },
                       ParseCase { "NoteMinusCents", frequencyRange(), "a4-1200", 220.0f },
                       ParseCase { "FrequencyLimited", frequencyRange(), "99k", 25000.0f },
                       ParseCase { "PanLeftAfter", panRange(), "30 l", -30.0f },
                       ParseCase { "PanLeftBefore", panRange(), "L 30", 0.0f },
                       ParseCase { "PanRight", panRange(), "20r", 20.0f },
                       ParseCase { "PanCentre", panRange(), "center", 0.0f },
                       ParseCase { "PanOff", panRange(), "off", 0.0f },
                       ParseCase { "PanPlain", panRange(), "-12", -12.0f },
                       ParseCase { "OnYes", onOffRange(), "yes", 1.0f },
                       ParseCase { "OnYesCapital", onOffRange(), "Yes", 1.0f },
                       ParseCase { "OnTrue", onOffRange(), "TRUE", 1.0f },
                       ParseCase { "OnOn", onOffRange(), "On", 1.0f },
                       ParseCase { "OnOne", onOffRange(), "1", 1.0f },
                       ParseCase { "OnTwoLimited", onOffRange(), "2", 1.0f },
                       ParseCase { "OffNo", onOffRange(), "No", 0.0f },
                       ParseCase { "OffFalse", onOffRange(), "false", 0.0f },
                       ParseCase { "OffOff", onOffRange(), "OFF", 0.0f },
                       ParseCase { "OffZero", onOffRange(), "0", 0.0f },
                       ParseCase { "OffNan", onOffRange(), "nan", 0.0f },
                       ParseCase { "OffGarbage", onOffRange(), "maybe", 0.0f }),
    [] (const auto& testCase)
    {
        return std::string (testCase.param.name);
    });

TEST (ParameterRangeInt, MappingAndSteps)
{
    const hvk::ParameterRangeInt r (1.0f, 16.0f, 1.0f);
    // The middle lies at 1 + 0.5 * 15 = 8.5 and comes out as 9, whereas convertTo0to1 takes 8.5 as
    // 8, which is 7 steps above the minimum plus the half-step rule of its own.
    EXPECT_FLOAT_EQ (r.convertFrom0to1 (0.5f), 9.0f);
    EXPECT_FLOAT_EQ (r.convertTo0to1 (8.5f), 8.0f / 15.0f);
    // Steps count the values, both ends included, not the 15 gaps between them.
    EXPECT_EQ (r.getNumSteps(), 16);
    EXPECT_FALSE (r.isChoice());
    // A range with a single value has no span to divide by and gives 0.
    EXPECT_EQ (hvk::ParameterRangeInt (3.0f, 3.0f, 3.0f).convertTo0to1 (3.0f), 0.0f);
}

TEST (ParameterRangeEvenInt, NeverMapsToAnOddNumber)
{
    const hvk::ParameterRangeEvenInt r (2.0f, 18.0f, 2.0f);

    // A fine sweep meets positions that fall between even numbers, such as 0.063, which is 3.008
    // on a straight line. The two bounds make sure that rounding to an even number does not step
    // past either end.
    for (int i = 0; i <= 1000; ++i)
    {
        const float v = r.convertFrom0to1 ((float) i / 1000.0f);
        EXPECT_EQ (std::fmod (v, 2.0f), 0.0f) << v;
        EXPECT_GE (v, 2.0f);
        EXPECT_LE (v, 18.0f);
    }
}

TEST (ParameterRangeStrings, IsAChoiceOverItsTexts)
{
    const hvk::ParameterRangeStrings r ({ "a", "b", "c" });
    EXPECT_EQ (r.minimum, 0.0f);
    // The maximum is the last index, one less than the number of steps.
    EXPECT_EQ (r.maximum, 2.0f);
    EXPECT_EQ (r.getNumSteps(), 3);
    EXPECT_TRUE (r.isChoice());
}

TEST (ParameterRangeLog, TermsFollowTheRange)
{
    hvk::ParameterRangeLog r (10.0f, 25000.0f, 1000.0f);
    // These terms are kept in the object so that a conversion needs no logarithm of the limits:
    // log2 (10), log2 (25000 / 10) and one over the latter.
    EXPECT_NEAR (r.log2Minimum, 3.32193f, 1e-5f);
    EXPECT_NEAR (r.log2Span, 11.2877f, 1e-4f);
    EXPECT_NEAR (r.inverseLog2Span, 0.088592f, 1e-6f);
    EXPECT_NEAR (r.convertFrom0to1 (r.convertTo0to1 (440.0f)), 440.0f, 1e-3f);
    // The value is raised to 1e-6 first, since log2 (0) is minus infinity. The result is about
    // -2.06, so this mapping does not clamp to 0..1.
    EXPECT_NEAR (r.convertTo0to1 (0.0f), (std::log2 (1e-6f) - r.log2Minimum) * r.inverseLog2Span, 1e-5f);

    // setRange has to renew the stored terms. With those of the old range, 20000 would land at
    // about 0.971 instead of 1.
    r.setRange (20.0f, 20000.0f);
    EXPECT_NEAR (r.log2Minimum, std::log2 (20.0f), 1e-5f);
    EXPECT_NEAR (r.convertTo0to1 (20000.0f), 1.0f, 1e-6f);
}

TEST (ParameterRangeFrequency, NoteParsingFollowsTheTuning)
{
    const hvk::ParameterRangeFrequency r (10.0f, 25000.0f, 1000.0f);
    // The tuning is read when the text is parsed, so the range built before this line follows it
    // as well.
    hvk::tuningHz = 432.0;
    EXPECT_NEAR (r.textToValue ("a4"), 432.0f, 1e-3f);
    // Other cases expect a4 at 440. The check above is an EXPECT, which carries on after a
    // failure, so this line is still reached.
    hvk::tuningHz = 440.0;
    EXPECT_TRUE (r.hasValueDependentUnit());
}

TEST (ParameterRangePower, MappingIsAPowerCurve)
{
    // The last argument is the exponent: 0.5 cubed is 0.125, which is 12.5 of 100, and the way
    // back takes the cube root.
    const hvk::ParameterRangePower r (0.0f, 100.0f, 2.0f, {}, 3.0f);
    EXPECT_NEAR (r.convertTo0to1 (12.5f), 0.5f, 1e-6f);
    EXPECT_NEAR (r.convertFrom0to1 (0.5f), 12.5f, 1e-4f);
    EXPECT_EQ (r.convertTo0to1 (200.0f), 1.0f); // clamped
    EXPECT_EQ (r.convertTo0to1 (-5.0f), 0.0f);
}

// Each side of the centre has its own span and the curve starts from the centre. Position 0.75 is
// halfway up the upper side, so 0.5 squared times 30 gives 7.5; position 0.25 is halfway down the
// lower side and gives -0.25 * 10 = -2.5.
TEST (ParameterRangePowerSym, CentreMapsToHalf)
{
    const hvk::ParameterRangePowerSym r (-10.0f, 30.0f, 0.0f, {}, 0.0f, 2.0f);
    EXPECT_FLOAT_EQ (r.convertTo0to1 (0.0f), 0.5f);
    EXPECT_FLOAT_EQ (r.convertTo0to1 (30.0f), 1.0f);
    EXPECT_FLOAT_EQ (r.convertTo0to1 (-10.0f), 0.0f);
    EXPECT_FLOAT_EQ (r.convertTo0to1 (7.5f), 0.75f);
    EXPECT_FLOAT_EQ (r.convertFrom0to1 (0.75f), 7.5f);
    EXPECT_FLOAT_EQ (r.convertFrom0to1 (0.25f), -2.5f);
}

TEST (ParameterRangePan, TextFunctionsOverride)
{
    hvk::ParameterRangePan r (-100.0f, 100.0f, 0.0f);
    r.valueToTextFn = [] (float)
    {
        return juce::String ("x");
    };
    r.textToValueFn = [] (const juce::String&)
    {
        return 5.0f;
    };
    // Without the functions these would be "3L" and -30: they replace the pan rules completely.
    EXPECT_EQ (r.valueToText (-3.0f), "x");
    EXPECT_EQ (r.textToValue ("30L"), 5.0f);
}

TEST (ParameterRangeOnOff, BelowHalfIsOffEverywhere)
{
    // The value applied, its text and what a restore reads: one rule.
    const hvk::ParameterRangeOnOff r;
    // NaN belongs on this side because it must not switch anything on. 0.499 checks that the limit
    // is one half and not a looser rounding.
    for (const float x : { 0.0f, 0.01f, 0.3f, 0.499f, nan })
    {
        EXPECT_EQ (r.convertFrom0to1 (x), 0.0f) << x;
        EXPECT_EQ (r.convertTo0to1 (x), 0.0f) << x;
        EXPECT_EQ (r.valueToText (x), "off") << x;
        EXPECT_EQ (r.textToValue (juce::String (x)), 0.0f) << x;
    }
    // Exactly one half already counts as on, in the mapping both ways and in the text both ways.
    for (const float x : { 0.5f, 0.51f, 0.7f, 1.0f })
    {
        EXPECT_EQ (r.convertFrom0to1 (x), 1.0f) << x;
        EXPECT_EQ (r.convertTo0to1 (x), 1.0f) << x;
        EXPECT_EQ (r.valueToText (x), "on") << x;
        EXPECT_EQ (r.textToValue (juce::String (x)), 1.0f) << x;
    }
    EXPECT_EQ (r.getNumSteps(), 2);
    EXPECT_TRUE (r.isChoice());
}

TEST (ParameterRangeStrings, TheTextNamesTheChoiceApplied)
{
    const hvk::ParameterRangeStrings r ({ "sparse", "normal", "dense" });
    for (int i = 0; i <= 1000; ++i)
    {
        const float x = (float) i / 1000.0f;
        // Has to be a whole number: the cast below would cut off a fraction, while the text could
        // round it up to the next choice.
        const float applied = r.convertFrom0to1 (x);
        EXPECT_EQ (r.valueToText (applied), r.texts[(int) applied]) << x;
        // A stored value between two choices reads and shows as one of them.
        const float stored = 2.0f * x;
        // The right side sends the stored number to 0..1 and back, which settles on one index.
        // valueToText must pick the same one from the raw number, so halves such as 0.5 and 1.5,
        // both met in this sweep, have to round alike in the two.
        EXPECT_EQ (r.valueToText (stored), r.texts[(int) r.convertFrom0to1 (r.convertTo0to1 (stored))]) << stored;
    }
}

TEST (ParameterRangeTarvexCutFilterPoles, CubicWithSnapping)
{
    const hvk::pr::ParameterRangeTarvexCutFilterPoles r (0.0f, 10.0f, 4.0f);
    EXPECT_EQ (r.convertFrom0to1 (1.0f), 10.0f);
    EXPECT_EQ (r.convertFrom0to1 (0.0f), 0.0f);
    // The way back from a pole count only has to come near the ends, hence the loose tolerance,
    // while the ends themselves map exactly in the two lines above.
    EXPECT_NEAR (r.convertTo0to1 (10.0f), 1.0f, 1e-3f);
    EXPECT_NEAR (r.convertTo0to1 (0.0f), 0.0f, 1e-3f);

    // Whole pole counts must survive the round trip exactly, although the position is a rounded
    // float. Snapping provides that; 0 and 10 are covered by the checks on the ends.
    for (int poles = 1; poles < 10; ++poles)
        EXPECT_EQ (r.convertFrom0to1 (r.convertTo0to1 ((float) poles)), (float) poles) << poles;

    EXPECT_EQ (r.convertFrom0to1 (1.5f), 10.0f); // limited to the range
}
} // namespace
