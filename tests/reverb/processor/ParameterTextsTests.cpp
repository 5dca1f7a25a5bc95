/*
 * Checks the functions that turn parameter values into text and back, first directly and then
 * through the parameter ranges. Two tables hold one row per conversion, built by macros that take
 * the function's name once and use it both for the call and for the failure message. Two tests
 * loop over the tables, and a third asks the range objects, so a range wired to the wrong function
 * fails even when the function itself is right.
 */
#include "reverb/processor/ParameterTexts.h"
#include "reverb/processor/TarvexRanges.h"

#include <gtest/gtest.h>

#include <functional>

namespace pr = hvk::pr;

namespace
{
// The TEXT macro fills the members by position, so their order here must match the order in the
// macro.
struct TextCase
{
    const char* name;
    std::function<juce::String (float)> fn;
    float value;
    const char* text;
};

// Text comes before value here, the reverse of TextCase, so a row reads from input to expected
// result in both tables.
struct ParseCase
{
    const char* name;
    std::function<float (const juce::String&)> fn;
    const char* text;
    float value;
};

// #fn turns the bare name into a string, so a failure prints densityToText without the namespace.
#define TEXT(fn, v, t) \
    TextCase { #fn, pr::fn, v, t }
#define PARSE(fn, t, v) \
    ParseCase { #fn, pr::fn, t, v }

// Rounding differs between functions, and the rows pin that: 99.99 is cut to "99" but 19999 rounds
// up to "20k", and the tie 12.5 gives "13" while 0.25 gives "0.2". For beats, 500 counts as 1, so
// 187.5 / 500 = 0.375 reads "3/8".
const TextCase textCases[] = {
    TEXT (densityToText, 37.6f, "38"),
    TEXT (densityToText, 999.49f, "999"),
    TEXT (densityToText, 999.5f, "1.00k"), // 1.00 misses 0.9995 by more than the check allows
    TEXT (densityToText, 1234.5f, "1.23k"),
    TEXT (densityToText, 1500.0f, "1.5k"),
    TEXT (densityToText, 8000.0f, "8k"),
    TEXT (densityDisplayText, 10.0f, ""),
    TEXT (densityDisplayText, 1234.5f, "1.2k"),
    TEXT (densityDisplayText, 12000.0f, "12k"),
    TEXT (levelDisplayText, -60.0f, ""),
    TEXT (levelDisplayText, -12.5f, "12.5"),
    TEXT (balanceToText, -25.0f, "25L"),
    TEXT (balanceToText, -0.3f, "0L"),
    TEXT (balanceToText, 0.0f, "0"),
    TEXT (balanceToText, 50.0f, "50R"),
    TEXT (frequencyDisplayText, 99.99f, "99"),
    TEXT (frequencyDisplayText, 1000.0f, "1k"),
    TEXT (frequencyDisplayText, 1550.0f, "1.6k"),
    TEXT (frequencyDisplayText, 19999.0f, "20k"),
    TEXT (magnitudeDisplayText, -36.0f, "36"),
    TEXT (percentDisplayText, 12.5f, "13"),
    TEXT (octavesDisplayText, 0.12345f, "0.12"),
    TEXT (octavesDisplayText, 2.0f, "2"),
    TEXT (metersToText, 2.915452f, "1"),
    TEXT (metersToText, 10.0f, "3.43"),
    TEXT (metersToText, 500.0f, "172"), // 171.5 with no decimals
    TEXT (beatsToText, 0.0f, "0"),
    TEXT (beatsToText, 7.8125f, "1/64"),
    TEXT (beatsToText, 166.66667f, "1/3"),
    TEXT (beatsToText, 187.5f, "3/8"),
    TEXT (beatsToText, 500.0f, "1"),
    TEXT (beatsToText, 750.0f, "3/2"),
    TEXT (beatsToText, 1250.0f, "5/2"),
    TEXT (beatsToText, 20000.0f, "40"),
    TEXT (beatsToText, 5.0f, "0.01"), // 1/100 has a denominator above 99
    TEXT (beatsToText, 495.0f, "0.99"),
    TEXT (pointWeightToText, 1.25f, "1.25"),
    TEXT (pointWeightToText, 0.004f, "0.00"),
    TEXT (rateDisplayText, 0.25f, "0.2"), // exact tie goes to the even digit
    TEXT (rateDisplayText, 0.3f, "0.3"),
    TEXT (rateDisplayText, 25.0f, "25"),
};

// The unit decides the scale for seconds: "1.5 s" is multiplied by 1000, while a bare "1.5" stays
// 1.5. Text without a number, such as "k" or "center", gives 0.
const ParseCase parseCases[] = {
    PARSE (densityFromText, "8k", 8000.0f),
    PARSE (densityFromText, "1.5K", 1500.0f),
    PARSE (densityFromText, "8000", 8000.0f),
    PARSE (densityFromText, "k", 0.0f),
    PARSE (metersFromText, "1", 2.915452f),
    PARSE (metersFromText, "34.3", 100.0f),
    PARSE (beatsFromText, "1/4", 125.0f),
    PARSE (beatsFromText, "/8", 62.5f), // an empty numerator counts as 1
    PARSE (beatsFromText, "1:8", 62.5f),
    PARSE (beatsFromText, "1.5", 750.0f),
    PARSE (beatsFromText, "1/0", 500.0f), // zero denominator: the leading 1 stays
    PARSE (beatsFromText, "4/", 2000.0f),
    PARSE (beatsFromText, "1/2/3", 500.0f), // three tokens: the leading 1 stays
    PARSE (secondsFromText, "1.5", 1.5f),
    PARSE (secondsFromText, "1.5 s", 1500.0f),
    PARSE (secondsFromText, "2 sec", 2000.0f),
    PARSE (secondsFromText, "250ms", 250.0f),
    PARSE (balanceFromText, "25 L", -25.0f),
    PARSE (balanceFromText, "center", 0.0f),
};
} // namespace

TEST (ParameterTexts, ValueToTextTable)
{
    // Texts must match exactly, so "1.00k" and "1k" count as different. A failing row doesn't stop
    // the rest.
    for (const auto& c : textCases)
        EXPECT_EQ (c.fn (c.value), juce::String (juce::CharPointer_UTF8 (c.text))) << c.name << " (" << c.value << ")";
}

TEST (ParameterTexts, TextToValueTable)
{
    // The tolerance grows with the value: about 0.008 at 8000, and still 1e-6 where 0 is expected,
    // which a purely relative one would reduce to nothing.
    for (const auto& c : parseCases)
        EXPECT_NEAR (c.fn (c.text), c.value, std::abs (c.value) * 1e-6f + 1e-6f) << c.name << " (\"" << c.text << "\")";
}

TEST (ParameterTexts, RangesUseTheirTextFunctions)
{
    // A comma typed as decimal separator reaches the parse as a point.
    EXPECT_NEAR (pr::reverbTimeMsRange.textToValue ("0,5 s"), 500.0f, 1e-3f);
    EXPECT_EQ (pr::densityRange.valueToText (8000.0f), "8k");
    EXPECT_EQ (pr::densityRange.valueToDisplayText (12000.0f), "12k");
    EXPECT_EQ (pr::preDelayBeatsRange.valueToText (187.5f), "3/8");
    EXPECT_NEAR (pr::preDelayBeatsRange.textToValue ("1/4"), 125.0f, 1e-4f);
    EXPECT_EQ (pr::preDelayMetersRange.valueToText (2.915452f), "1");
    EXPECT_EQ (pr::reverbTimeBeatsRange.valueToText (1000.0f), "2");
    EXPECT_EQ (pr::balanceRange.valueToText (-25.0f), "25L");
    EXPECT_NEAR (pr::balanceRange.textToValue ("30 r"), 30.0f, 1e-6f);
    // The same minimum gives two texts: empty for display, "off" as the value text.
    EXPECT_EQ (pr::levelRange.valueToDisplayText (-60.0f), "");
    EXPECT_EQ (pr::levelRange.valueToText (-60.0f), "off");
    EXPECT_EQ (pr::frequencyRange.valueToDisplayText (1550.0f), "1.6k");
    EXPECT_EQ (pr::crossoverFrequencyRange.valueToDisplayText (1550.0f), "1.6k");
    EXPECT_EQ (pr::eqGainRange.valueToDisplayText (-12.0f), "12");
    EXPECT_EQ (pr::saturationGainRange.valueToDisplayText (36.0f), "36");
    EXPECT_EQ (pr::stereoWidthRange.valueToDisplayText (12.5f), "13");
    EXPECT_EQ (pr::eqBandwidthRange.valueToDisplayText (0.12345f), "0.12");
    EXPECT_EQ (pr::pointWeightRange.valueToText (1.25f), "1.25");
    EXPECT_EQ (pr::chorusRateRange.valueToDisplayText (0.3f), "0.3");
    // Reverb times show seconds from 999.5 ms up.
    EXPECT_EQ (pr::reverbTimeMsRange.valueToText (1500.0f), "1.5");
    EXPECT_EQ (pr::reverbTimeMsRange.valueToText (999.5f), "1.00");
    // Number and unit come from separate calls, so both must change over together; otherwise 1500
    // would read "1.5" with "ms".
    EXPECT_EQ (pr::reverbTimeMsRange.getUnit (1500.0f), "s");
    EXPECT_EQ (pr::reverbTimeMsRange.getUnit (999.0f), "ms");
}
