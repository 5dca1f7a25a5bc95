/*
 * Pins down the text helpers for numbers, note names and version strings by fixed input and
 * expected output. The rounding cases run from one parameter table, where each row becomes its own
 * test; the other helpers have direct checks. Many inputs sit on an edge, such as exact ties,
 * trailing letters or digit runs too long for an int.
 */
#include "framework/core/ValueText.h"

#include "tests/support/ParamNames.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{
struct SignificantCase
{
    double value;
    int digits;
    bool stripZeros;
    bool stripWhenExact;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup when it prints a row, so it has to stay in
// the namespace of SignificantCase.
void PrintTo (const SignificantCase& c, std::ostream* os)
{
    *os << c.value << ", " << c.digits << " digits" << (c.stripZeros ? ", zeros stripped" : "") << (c.stripWhenExact ? ", exact stripped" : "");
}

class FormatSignificant : public ::testing::TestWithParam<SignificantCase>
{
};

TEST_P (FormatSignificant, GivesTheText)
{
    const auto& c = GetParam();
    EXPECT_EQ (hvk::formatSignificant (c.value, c.digits, c.stripZeros, c.stripWhenExact), c.text)
        << c.value << " digits " << c.digits;
}

// The digit count includes the integer part and sets the decimals before rounding: 0.9999 at 3
// digits gets two decimals and becomes 1.00, while 999.8 gets none and becomes 1000. Integer
// digits are kept even beyond the count, as 1234.5 at 2 digits gives 1234. Exact ties go to the
// even neighbour, so 12.5 gives 12 and 37.5 gives 38.
INSTANTIATE_TEST_SUITE_P (Table, FormatSignificant,
                          ::testing::Values (SignificantCase { 0.2, 3, false, true, "0.2" },
                                             SignificantCase { 50, 3, false, true, "50" },
                                             SignificantCase { 999.8, 3, false, true, "1000" },
                                             SignificantCase { 0.9999, 3, false, true, "1.00" },
                                             SignificantCase { 0.004, 3, false, true, "0.00" },
                                             SignificantCase { 37.5, 2, true, false, "38" },
                                             SignificantCase { 5.5, 2, true, false, "5.5" },
                                             SignificantCase { 12.5, 2, true, false, "12" },
                                             SignificantCase { 0.009, 2, true, false, "0" },
                                             SignificantCase { 0.004, 3, false, false, "0" },
                                             SignificantCase { 0.009, 3, false, false, "0.01" },
                                             SignificantCase { 0, 3, false, true, "0" },
                                             SignificantCase { 0, 3, false, false, "0" },
                                             SignificantCase { 0, 3, true, false, "0" },
                                             SignificantCase { 0, 3, true, true, "0" },
                                             SignificantCase { -12.34, 3, false, true, "-12.3" },
                                             SignificantCase { 1234.5, 5, true, false, "1234.5" },
                                             SignificantCase { 1234.5, 2, true, false, "1234" },
                                             SignificantCase { 2.5, 3, false, false, "2.50" }),
                          hvk::test::PrintedName());

TEST (FormatSignificant, HugeAndNonFiniteValuesDoNotBreakIt)
{
    // 1e300 has 301 digits before the point, and all of them are written.
    EXPECT_EQ (hvk::formatSignificant (1e300, 3, false, true).size(), 301u);
    EXPECT_EQ (hvk::formatSignificant (std::numeric_limits<double>::infinity(), 3, false, true), "inf");
    EXPECT_FALSE (hvk::formatSignificant (std::numeric_limits<double>::quiet_NaN(), 3, false, true).empty());
}

TEST (FitNumberText, KeepsTheIntegerDigitsAndFallsBackToCutting)
{
    // The suffix survives when dropping decimals makes enough room: 12.345k in 5 characters
    // becomes 12.3k. 1234k would still need 5, so a width of 4 cuts the text instead.
    EXPECT_EQ (hvk::fitNumberText ("1234.5k", 4), "1234");
    EXPECT_EQ (hvk::fitNumberText ("12.345k", 5), "12.3k");
    EXPECT_EQ (hvk::fitNumberText ("0.125", 4), "0.12"); // an exact tie rounds to even
    EXPECT_EQ (hvk::fitNumberText ("short", 8), "short");
    EXPECT_EQ (hvk::fitNumberText ("ab cdef", 3), "ab");
    // A width of 0 means no limit.
    EXPECT_EQ (hvk::fitNumberText ("anything", 0), "anything");
}

TEST (ReplaceLastComma, ChangesOnlyTheLastComma)
{
    EXPECT_EQ (hvk::replaceLastComma ("1,5"), "1.5");
    EXPECT_EQ (hvk::replaceLastComma ("1,000,5"), "1,000.5");
    EXPECT_EQ (hvk::replaceLastComma ("12"), "12");
}

TEST (ParseNoteName, ReadsNamesAndRejectsOthers)
{
    // Octave -1 starts at 0, so the number is (octave + 1) * 12 plus the semitone: c4 is 5 * 12 =
    // 60 and d#4 is 63.
    EXPECT_EQ (hvk::parseNoteName ("c4"), 60);
    EXPECT_EQ (hvk::parseNoteName ("C4"), 60);
    EXPECT_EQ (hvk::parseNoteName ("a4"), 69);
    EXPECT_EQ (hvk::parseNoteName ("d#4"), 63);
    EXPECT_EQ (hvk::parseNoteName ("eb4"), 63);
    EXPECT_EQ (hvk::parseNoteName ("d#-1"), 3);
    EXPECT_EQ (hvk::parseNoteName ("g9"), 127);
    // Notes out of range are clamped to 0..127, which leaves -1 free to mean that the text is no
    // note name.
    EXPECT_EQ (hvk::parseNoteName ("g20"), 127);
    EXPECT_EQ (hvk::parseNoteName ("c-3"), 0);
    EXPECT_EQ (hvk::parseNoteName ("c"), -1);
    EXPECT_EQ (hvk::parseNoteName ("h4"), -1);
    EXPECT_EQ (hvk::parseNoteName ("c99999999999999999999"), 127); // no overflow
}

TEST (FormatNoteName, NamesInLowerCaseWithOctave)
{
    EXPECT_EQ (hvk::formatNoteName (60, 4), "c4");
    EXPECT_EQ (hvk::formatNoteName (63, 4), "eb4");
    // The second argument is the octave given to note 60, so 3 names the same note one octave
    // lower.
    EXPECT_EQ (hvk::formatNoteName (60, 3), "c3");
    EXPECT_EQ (hvk::formatNoteName (500, 4), "g9");
    EXPECT_EQ (hvk::formatNoteName (-5, 4), "c-1");
}

TEST (VersionStringToInt, PacksThreeParts)
{
    // 1 * 65536 + 2 * 256 + 6 = 66054.
    EXPECT_EQ (hvk::versionStringToInt ("1.2.6"), 66054);
    EXPECT_EQ (hvk::versionStringToInt ("0.9.0"), 2304);
    EXPECT_EQ (hvk::versionStringToInt ("1.2"), 66048);
    EXPECT_EQ (hvk::versionStringToInt ("2,0,1"), 2 * 65536 + 1);
    // The blank part is skipped instead of counted as zero, so 3 lands in the second place.
    EXPECT_EQ (hvk::versionStringToInt (" 1 . . 3"), 65536 + 3 * 256);
    EXPECT_EQ (hvk::versionStringToInt (""), 0);
}

TEST (ReadLeadingInt, BehavesLikeAtoiWithoutOverflow)
{
    EXPECT_EQ (hvk::readLeadingInt ("  42abc"), 42);
    EXPECT_EQ (hvk::readLeadingInt ("-7"), -7);
    EXPECT_EQ (hvk::readLeadingInt ("x1"), 0);
    // Too many digits saturate at the limit of int on either side.
    EXPECT_EQ (hvk::readLeadingInt ("99999999999999999999"), std::numeric_limits<int>::max());
    EXPECT_EQ (hvk::readLeadingInt ("-99999999999999999999"), std::numeric_limits<int>::min());
}

TEST (ReadLeadingDouble, StopsAtTheFirstOtherCharacter)
{
    EXPECT_DOUBLE_EQ (hvk::readLeadingDouble ("  1.5k"), 1.5);
    EXPECT_DOUBLE_EQ (hvk::readLeadingDouble ("1,000"), 1.0);
    EXPECT_DOUBLE_EQ (hvk::readLeadingDouble ("-2e3x"), -2000.0);
    EXPECT_DOUBLE_EQ (hvk::readLeadingDouble ("abc"), 0.0);
}
} // namespace
