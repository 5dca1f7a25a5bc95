/*
 * Pins down how a range turns a value into a 0..1 position and into text, and how typed text
 * becomes a value again. Many tests start from a fresh withOff() range, so what one sets does not
 * reach the next. Showing a value asks a replacement function first, then the special names, then
 * prints the plain number. Reading swaps a decimal comma for a point, takes the number, puts the
 * default in place of a non-finite result and limits the rest to the range.
 */
#include "framework/core/ParameterRange.h"

#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

#include <ostream>
#include <cmath>
#include <limits>

namespace
{
// The default of 10 differs from both limits, so a fallback to the default can be told from
// limiting and from unreadable text, which reads as 0.
hvk::ParameterRange withOff()
{
    hvk::ParameterRange r (0.0f, 100.0f, 10.0f, "%");
    r.setSpecialValueName ("off", 0.0f);
    return r;
}

TEST (ParameterRange, LinearMappingBothWays)
{
    const hvk::ParameterRange r (-20.0f, 60.0f, 0.0f);
    EXPECT_FLOAT_EQ (r.convertTo0to1 (-20.0f), 0.0f);
    EXPECT_FLOAT_EQ (r.convertTo0to1 (20.0f), 0.5f);
    EXPECT_FLOAT_EQ (r.convertFrom0to1 (0.75f), 40.0f);
    EXPECT_FLOAT_EQ (r.convertTo0to1 (100.0f), 1.5f); // the base mapping does not clamp
}

// A zero span would divide by zero, so the position is 0 for a value on the limit and for one
// beyond it.
TEST (ParameterRange, EqualMinimumAndMaximumNormaliseToZero)
{
    const hvk::ParameterRange r (5.0f, 5.0f, 5.0f);
    EXPECT_EQ (r.convertTo0to1 (5.0f), 0.0f);
    EXPECT_EQ (r.convertTo0to1 (7.0f), 0.0f);
}

// The tolerance is relative to the span: 0.05 of 100 is 0.0005 and still counts as "off", while
// 0.2 is 0.002 and prints as a number.
TEST (ParameterRange, SpecialNameMatchesWithinATenthOfAPercent)
{
    const auto r = withOff();
    EXPECT_EQ (r.valueToText (0.05f), "off");
    EXPECT_EQ (r.valueToText (0.2f), "0.2");
    EXPECT_EQ (r.valueToText (50.0f), "50");
    EXPECT_EQ (r.valueToTextWithSpecialNames (0.0f), "off");
    EXPECT_EQ (r.valueToTextWithSpecialNames (12.25f), "12.25");
}

// The second argument is the longest text allowed, with 0 for no limit. "50 %" takes four
// characters, so a limit of 3 drops the space and a limit of 2 drops the unit.
TEST (ParameterRange, TextWithUnit)
{
    hvk::ParameterRange percent (0.0f, 100.0f, 0.0f, "%");
    EXPECT_EQ (percent.valueToTextWithUnit (50.0f, 0), "50 %");
    EXPECT_EQ (percent.valueToTextWithUnit (50.0f, 3), "50%");
    EXPECT_EQ (percent.valueToTextWithUnit (50.0f, 2), "50");

    const hvk::ParameterRange times (0.0f, 4.0f, 1.0f, "x");
    EXPECT_EQ (times.valueToTextWithUnit (2.0f, 0), "2x");

    EXPECT_EQ (withOff().valueToTextWithUnit (0.0f, 0), "off"); // never a unit after a name
}

TEST (ParameterRange, ValueToTextFunctionReplacesTheDefault)
{
    auto r = withOff();
    r.valueToTextFn = [] (float v)
    {
        return juce::String ("v") + juce::String (v, 1);
    };
    // The function comes before the special names, so 0 is no longer "off" here.
    EXPECT_EQ (r.valueToText (0.0f), "v0.0");
    EXPECT_EQ (r.valueToTextWithSpecialNames (0.0f), "off"); // ignores the function
    // With no displayTextFn set, the display text falls back to valueToText and so to the function
    // above.
    EXPECT_EQ (r.valueToDisplayText (3.0f), "v3.0");
    r.displayTextFn = [] (float)
    {
        return juce::String ("shown");
    };
    EXPECT_EQ (r.valueToDisplayText (3.0f), "shown");
}

struct ParseCase
{
    const char* text;
    float value;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside ParseCase.
// Without it a case is printed as raw bytes.
void PrintTo (const ParseCase& c, std::ostream* os) { *os << "text " << hvk::test::spelt (c.text); }

class ParameterRangeParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P (ParameterRangeParse, ReadsTheText)
{
    const auto r = withOff();
    EXPECT_FLOAT_EQ (r.textToValue (GetParam().text), GetParam().value) << GetParam().text;
}

// Non-finite results are caught before limiting, otherwise "inf" would give 100 instead of the
// default 10. Text with no number in it gives 0, not the default.
INSTANTIATE_TEST_SUITE_P (Table, ParameterRangeParse,
                          ::testing::Values (ParseCase { "1,5", 1.5f },
                                             ParseCase { "1,000,5", 1.0f }, // reading stops at the first comma
                                             ParseCase { "OFF", 0.0f },
                                             ParseCase { "  42 %", 42.0f },
                                             ParseCase { "abc", 0.0f },
                                             ParseCase { "250", 100.0f }, // limited to the range
                                             ParseCase { "-3", 0.0f },
                                             ParseCase { "nan", 10.0f }, // non-finite gives the default
                                             ParseCase { "inf", 10.0f },
                                             ParseCase { "1e40", 10.0f }),
                          hvk::test::PrintedName()); // overflows float: not finite

TEST (ParameterRange, TextToValueFunctionGetsTheCommaFixedText)
{
    auto r = withOff();
    juce::String seen;
    r.textToValueFn = [&seen] (const juce::String& t)
    {
        seen = t;
        return 7.0f;
    };
    EXPECT_FLOAT_EQ (r.textToValue ("1,5"), 7.0f);
    EXPECT_EQ (seen, "1.5");
}

TEST (ParameterRange, MirroredTicks)
{
    hvk::ParameterRange r (-100.0f, 100.0f, 0.0f);
    // The three lists are levels 0, 1 and 2. Mirroring appends the negated ticks after all the
    // given ones and skips 0, which would be its own double.
    r.setTicks (true, { 0, 50, 100 }, { 25 }, {});
    const std::vector<std::pair<float, int>> expected { { 0, 0 }, { 50, 0 }, { 100, 0 }, { 25, 1 }, { -50, 0 }, { -100, 0 }, { -25, 1 } };
    ASSERT_EQ (r.ticks.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (r.ticks[i].value, expected[i].first);
        EXPECT_EQ (r.ticks[i].level, expected[i].second);
    }

    r.setTicks (false, { 1 }, {}, { 2 });
    ASSERT_EQ (r.ticks.size(), 2u); // replaced, not appended
}

TEST (ParameterRange, RegisteringANameTwiceReplacesIt)
{
    // Names are keyed by their value: the second one for 0 takes the place of "off" instead of
    // standing behind it.
    auto r = withOff();
    r.setSpecialValueName ("none", 0.0f);
    ASSERT_EQ (r.specialValues.size(), 1u);
    EXPECT_EQ (r.valueToText (0.0f), "none");
}

struct CountingListener : hvk::ParameterRange::Listener
{
    int calls = 0;
    void rangeChanged() override { ++calls; }
};

TEST (ParameterRange, SetRangeNotifiesOnlyOnChangeAndKeepsSpecialPositions)
{
    auto r = withOff();
    CountingListener l;
    r.addListener (&l);
    r.setRange (0.0f, 100.0f);
    EXPECT_EQ (l.calls, 0);
    r.setRange (-100.0f, 100.0f);
    EXPECT_EQ (l.calls, 1);
    // In the new range 0 sits at 0.5, but the stored position stays at 0.
    EXPECT_FLOAT_EQ (r.specialValues[0].normalised, 0.0f); // computed at registration
    // The listener is destroyed before the range, so it is taken off while both exist.
    r.removeListener (&l);
}

TEST (ParameterRange, LimitValue)
{
    const hvk::ParameterRange r (0.0f, 10.0f, 3.0f);
    EXPECT_EQ (r.limitValue (12.0f), 10.0f);
    EXPECT_EQ (r.limitValue (-1.0f), 0.0f);
    // NaN and infinities have no nearest limit here: even minus infinity gives the default 3, not
    // the minimum 0.
    EXPECT_EQ (r.limitValue (std::numeric_limits<float>::quiet_NaN()), 3.0f);
    EXPECT_EQ (r.limitValue (-std::numeric_limits<float>::infinity()), 3.0f);
}

TEST (ParameterRange, CopiesEveryMember)
{
    auto r = withOff();
    r.valueToTextFn = [] (float)
    {
        return juce::String ("fn");
    };
    r.setTicks (false, { 1 }, {}, {});
    const hvk::ParameterRange copy (r);
    // Without the copied function 5 would show as "5".
    EXPECT_EQ (copy.valueToText (5.0f), "fn");
    EXPECT_EQ (copy.ticks.size(), 1u);
    EXPECT_EQ (copy.specialValues.size(), 1u);
    EXPECT_EQ (copy.unit, "%");
    EXPECT_EQ (copy.defaultValue, 10.0f);
}
} // namespace
