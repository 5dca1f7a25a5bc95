/*
 * Converts between numbers and their short texts: significant digits, note names and version
 * strings. Shortening a text reads its number back and formats it again with fewer and fewer
 * digits. The integer readers gather digits in a long long and clamp to int only at the end.
 */
#include "framework/core/ValueText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace hvk
{
std::string formatSignificant (double value, int significantDigits, bool stripZeros, bool stripWhenExact)
{
    const double magnitude = std::abs (value);
    int integerDigits = 1;

    if (std::isfinite (value) && magnitude > 0.0)
    {
        // The 0.001 lets 999.95 and the like count their carry digit.
        const double e = std::log10 (magnitude) + 0.001;
        // With 4 significant digits, 999.95 has a logarithm just under 3, lifted past it, so it
        // counts 4 integer digits and prints "1000" without decimals. Magnitudes below 1 count one
        // integer digit.
        integerDigits = (int) std::floor (std::max (e, 0.0)) + 1;
    }

    const int decimals = std::max (0, significantDigits - integerDigits);

    // Up to 309 integer digits for the largest doubles, plus sign and decimals.
    char buffer[512];
    std::snprintf (buffer, sizeof (buffer), "%.*f", std::min (decimals, 100), value);
    std::string text (buffer);

    bool exact = false;

    if (stripWhenExact)
    {
        const double readBack = std::strtod (text.c_str(), nullptr);
        // Exact means within a relative 1e-5: 0.5 printed as "0.500" may lose its zeros, but
        // 1.2004 printed as "1.200" keeps them to show it was rounded.
        exact = magnitude < 1e-5 || std::abs (value - readBack) < magnitude * 1e-5;
    }
    else if (magnitude < 0.01 && ! text.empty() && text.back() == '0')
    {
        // Without this, -0.0004 at 4 digits would read "-0.000".
        return "0";
    }

    // Requiring a separator protects integer zeros, as in "100"; the C locale setting decides
    // whether it is a point or a comma.
    if ((exact || stripZeros) && text.find_first_of (".,") != std::string::npos)
    {
        while (! text.empty() && text.back() == '0')
            text.pop_back();

        if (! text.empty() && (text.back() == '.' || text.back() == ','))
            text.pop_back();
    }

    return text;
}

juce::String fitNumberText (const juce::String& text, int maximumLength)
{
    // A limit of zero or less means no limit.
    if (maximumLength <= 0 || text.length() <= maximumLength)
        return text;

    const juce::String suffix = text.endsWithChar ('k') ? "k" : "";
    const juce::String body = text.dropLastCharacters (suffix.length());

    if (body.isNotEmpty() && body.containsOnly ("+-.0123456789"))
    {
        const double v = readLeadingDouble (body);

        // "12.345k" limited to 5 characters tries 5 digits, then 4, and fits with 3 as "12.3k";
        // the suffix counts toward the length.
        for (int digits = body.length() - 1; digits >= 1; --digits)
        {
            const juce::String candidate = juce::String (formatSignificant (v, digits, true, false)) + suffix;

            if (candidate.length() <= maximumLength)
                return candidate;
        }
    }

    return text.substring (0, maximumLength).trimEnd();
}

juce::String replaceLastComma (const juce::String& text)
{
    const int comma = text.lastIndexOfChar (',');

    if (comma < 0)
        return text;

    return text.replaceSection (comma, 1, ".");
}

namespace
{
// Trailing digits read as an int, negated when a "-" stands before them.
// Saturates instead of overflowing on long digit runs.
int trailingInt (const juce::String& text)
{
    long long n = 0;
    long long scale = 1;
    int i = text.length();

    // Runs from the last character backwards, so in "c-12" it adds 2, then 10, and the "-" turns
    // 12 into -12.
    while (--i >= 0)
    {
        const auto c = text[i];

        if (! juce::CharacterFunctions::isDigit (c))
        {
            if (c == '-')
                n = -n;
            break;
        }

        if (scale <= 1000000000LL)
        {
            n += scale * (c - '0');
            scale *= 10;
        }
    }

    return (int) std::clamp (n, (long long) std::numeric_limits<int>::min(), (long long) std::numeric_limits<int>::max());
}
} // namespace

int parseNoteName (const juce::String& text)
{
    const juce::String t = text.toLowerCase();

    if (t.length() < 2)
        return -1;

    // Semitones above c, indexed by the letter's distance from a.
    static constexpr int semitones[] = { 9, 11, 0, 2, 4, 5, 7 }; // a .. g
    const auto first = t[0];

    if (first < 'a' || first > 'g')
        return -1;

    long long note = semitones[first - 'a'];

    if (t[1] == 'b')
        note -= 1;
    else if (t[1] == '#')
        note += 1;

    // "eb4" gives 4 - 1 + 48 + 12 = 63. A name without digits gets octave 0, and the long long
    // product holds even a saturated octave.
    note += 12LL * trailingInt (t) + 12;
    return (int) std::clamp (note, 0LL, 127LL);
}

std::string formatNoteName (int note, int middleCOctave)
{
    static const char* const names[] = { "c", "c#", "d", "eb", "e", "f", "f#", "g", "g#", "a", "bb", "b" };
    note = std::clamp (note, 0, 127);
    // For note 60 and middleCOctave 4 the octave is 5 + 4 - 5 = 4.
    return std::string (names[note % 12]) + std::to_string (note / 12 + middleCOctave - 5);
}

int readLeadingInt (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (p.isWhitespace())
        ++p;

    bool negative = false;

    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    long long n = 0;

    while (p.isDigit())
    {
        // The cap is one above the int maximum so that the int minimum stays reachable after
        // negation, and it keeps the next multiplication from overflowing.
        n = std::min (n * 10 + (*p - '0'), (long long) std::numeric_limits<int>::max() + 1);
        ++p;
    }

    if (negative)
        n = -n;

    return (int) std::clamp (n, (long long) std::numeric_limits<int>::min(), (long long) std::numeric_limits<int>::max());
}

double readLeadingDouble (const juce::String& text)
{
    // The reader advances the pointer it is given, so it needs a local one.
    auto p = text.getCharPointer();
    return juce::CharacterFunctions::readDoubleValue (p);
}

int versionStringToInt (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, ",.", "");
    tokens.trim();
    tokens.removeEmptyStrings();

    long long parts[3] = { 0, 0, 0 };

    for (int i = 0; i < 3 && i < tokens.size(); ++i)
        parts[i] = readLeadingInt (tokens[i]);

    // "1.2" leaves the third part 0 and gives 65536 + 512 = 66048. A part above 255 carries into
    // the one before it.
    const long long v = parts[0] * 65536 + parts[1] * 256 + parts[2];
    return (int) std::clamp (v, (long long) std::numeric_limits<int>::min(), (long long) std::numeric_limits<int>::max());
}
} // namespace hvk
