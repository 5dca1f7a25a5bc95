/*
 * Checks the functions that turn parameter values into text and text back into values. Two tables
 * drive most of it: a row holds a name, the function under test, an input and the expected result,
 * and one parameterised test per direction runs the rows. The reversed pan functions are made from
 * a range object, so they have their own tests at the end, including one where they are installed
 * in the range they were made from.
 */
#include "framework/core/ProductValueFormatters.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// std::function lets formatters be stored in one table as long as they can be called with a float
// and return a String. The name becomes part of the test's name.
struct ToTextCase
{
    const char* name;
    std::function<juce::String (float)> format;
    float value;
    const char* text;
};

class ValueFormatter : public ::testing::TestWithParam<ToTextCase>
{
};

TEST_P (ValueFormatter, GivesTheText)
{
    EXPECT_EQ (GetParam().format (GetParam().value), GetParam().text) << GetParam().value;
}

using namespace hvk::pr;

// Several rows sit on either side of a limit: 999.4 stays in hertz while 999.5 already gives
// "1.00k", and 10 shows nothing while the next float above it shows "10". The beat rows imply a
// beat of 500 ms, so 333.3333 ms is 2/3. A fiftieth is still written as a fraction, but 5 ms, a
// hundredth, becomes "0.01". For metres, 100 ms at 343 m/s is 34.3.
INSTANTIATE_TEST_SUITE_P (
    Table, ValueFormatter,
    ::testing::Values (ToTextCase { "HertzBelowKilo", hertzToText, 999.4f, "999" },
                       ToTextCase { "HertzKiloNotExact", hertzToText, 999.5f, "1.00k" },
                       ToTextCase { "HertzKilo", hertzToText, 1500.0f, "1.5k" },
                       ToTextCase { "HertzNegative", hertzToText, -20.0f, "-19" },
                       ToTextCase { "DisplayTen", hertzToDisplayText, 10.0f, "" },
                       ToTextCase { "DisplayJustAboveTen", hertzToDisplayText, 10.000001f, "10" },
                       ToTextCase { "DisplayKilo", hertzToDisplayText, 1234.5f, "1.2k" },
                       ToTextCase { "TruncatedHertz", hertzToTextTruncated, 999.9f, "999" },
                       ToTextCase { "TruncatedKilo", hertzToTextTruncated, 2500.0f, "2.5k" },
                       ToTextCase { "LevelFloorEmpty", levelMagnitudeOrEmpty, -60.0f, "" },
                       ToTextCase { "LevelMagnitude", levelMagnitudeOrEmpty, -12.5f, "12.5" },
                       ToTextCase { "LevelFloorOff", levelMagnitudeOrOff, -60.0f, "off" },
                       ToTextCase { "LevelOff", levelMagnitudeOrOff, -6.0f, "6" },
                       ToTextCase { "Magnitude", magnitudeToText, -3.25f, "3.25" },
                       ToTextCase { "RoundedInteger", roundedIntegerToText, 2.5f, "3" },
                       ToTextCase { "ThreeStripped", threeDigitsStripped, 2.5f, "2.5" },
                       ToTextCase { "ThreeExact", threeDigitsExact, 2.5f, "2.5" },
                       ToTextCase { "ThreeExactKeepsZeros", threeDigitsExact, 0.9999f, "1.00" },
                       ToTextCase { "TwoStripped", twoDigitsStripped, 37.5f, "38" },
                       ToTextCase { "Metres", millisecondsToMetres, 100.0f, "34.3" },
                       ToTextCase { "BeatsZero", millisecondsToBeats, 0.0f, "0" },
                       ToTextCase { "BeatsHalf", millisecondsToBeats, 250.0f, "1/2" },
                       ToTextCase { "BeatsQuarter", millisecondsToBeats, 125.0f, "1/4" },
                       ToTextCase { "BeatsThreeQuarters", millisecondsToBeats, 375.0f, "3/4" },
                       ToTextCase { "BeatsTwoThirds", millisecondsToBeats, 333.3333f, "2/3" },
                       ToTextCase { "BeatsOneThird", millisecondsToBeats, 166.6667f, "1/3" },
                       ToTextCase { "BeatsFiftieth", millisecondsToBeats, 10.0f, "1/50" },
                       ToTextCase { "BeatsHundredth", millisecondsToBeats, 5.0f, "0.01" },
                       ToTextCase { "BeatsWhole", millisecondsToBeats, 1000.0f, "2" },
                       ToTextCase { "BeatsThreeHalves", millisecondsToBeats, 750.0f, "3/2" },
                       ToTextCase { "BeatsNegative", millisecondsToBeats, -250.0f, "-1/2" }),
    [] (const auto& testCase)
    {
        // GoogleTest accepts letters, digits and underscores in these names and wants them unique
        // within the suite, so a new row needs a name of its own.
        return std::string (testCase.param.name);
    });

struct ToValueCase
{
    const char* name;
    std::function<float (const juce::String&)> parse;
    const char* text;
    float value;
};

class ValueParser : public ::testing::TestWithParam<ToValueCase>
{
};

// Compares with a tolerance of a few float steps, since results such as 1 / 0.343 = 2.915452 can't
// be written exactly.
TEST_P (ValueParser, ReadsTheText)
{
    EXPECT_FLOAT_EQ (GetParam().parse (GetParam().text), GetParam().value) << GetParam().text;
}

// Incomplete or odd fractions still give a value. With a beat of 500 ms, "/4" is read as 1/4 and
// gives 125, while "1/0" and "1/2/3" both give 500, one whole beat. For times, "s" multiplies by
// 1000 in either case of the letter, while "ms" and a bare number are taken as they are.
INSTANTIATE_TEST_SUITE_P (
    Table, ValueParser,
    ::testing::Values (ToValueCase { "Hertz", textToHertz, "440", 440.0f },
                       ToValueCase { "KiloHertz", textToHertz, "1.5K", 1500.0f },
                       ToValueCase { "Metres", metresToMilliseconds, "1", 2.915452f },
                       ToValueCase { "BeatsSlash", beatsToMilliseconds, "1/4", 125.0f },
                       ToValueCase { "BeatsColon", beatsToMilliseconds, "1:4", 125.0f },
                       ToValueCase { "BeatsNoNumerator", beatsToMilliseconds, "/4", 125.0f },
                       ToValueCase { "BeatsThreeHalves", beatsToMilliseconds, "3/2", 750.0f },
                       ToValueCase { "BeatsZeroDenominator", beatsToMilliseconds, "1/0", 500.0f },
                       ToValueCase { "BeatsThreeTokens", beatsToMilliseconds, "1/2/3", 500.0f },
                       ToValueCase { "BeatsPlain", beatsToMilliseconds, "2", 1000.0f },
                       ToValueCase { "Seconds", textToMilliseconds, "1.5 s", 1500.0f },
                       ToValueCase { "SecondsUpper", textToMilliseconds, "2S", 2000.0f },
                       ToValueCase { "Milliseconds", textToMilliseconds, "250 ms", 250.0f },
                       ToValueCase { "PlainMilliseconds", textToMilliseconds, "80", 80.0f }),
    [] (const auto& testCase)
    {
        return std::string (testCase.param.name);
    });

// Positive values lie on the left here: 30 gives "30L" and -30 gives "30R". The centre has no
// letter. Reading accepts small letters and a space before them.
TEST (ReversedPan, MirrorsThePanRange)
{
    const hvk::ParameterRangePan pan (-100.0f, 100.0f, 0.0f);
    const auto toText = reversedPanToText (pan);
    const auto toValue = textToReversedPan (pan);
    EXPECT_EQ (toText (30.0f), "30L");
    EXPECT_EQ (toText (-30.0f), "30R");
    EXPECT_EQ (toText (0.0f), "0");
    EXPECT_FLOAT_EQ (toValue ("30 l"), 30.0f);
    EXPECT_FLOAT_EQ (toValue ("20r"), -20.0f);
}

// The converters are made from pan and then become pan's own converters. If they called pan's
// valueToText or textToValue while running, they would call themselves without end, so they have
// to work without going through the installed functions.
TEST (ReversedPan, InstalledInItsOwnRangeDoesNotRecurse)
{
    hvk::ParameterRangePan pan (-100.0f, 100.0f, 0.0f);
    pan.valueToTextFn = reversedPanToText (pan);
    pan.textToValueFn = textToReversedPan (pan);
    EXPECT_EQ (pan.valueToText (10.0f), "10L");
    EXPECT_FLOAT_EQ (pan.textToValue ("10L"), 10.0f);
}
} // namespace
