/*
 * Converts parameter values to display text and typed text back to values, as free functions
 * without shared state. Whole numbers pass through one guarded cast, and most other figures
 * through formatSignificant. The parsers take the leading number and then look for a unit letter
 * or a fraction. The pan pair returns closures instead, because it needs a particular range to
 * work with.
 */
#include "framework/core/ProductValueFormatters.h"

#include "framework/core/ValueText.h"

#include <algorithm>
#include <cmath>

namespace hvk::pr
{
namespace
{
// Integer part without undefined behaviour for huge or non-finite values.
long long truncated (double v)
{
    // NaN and infinities become 0; the limit of 4e18 below stays inside long long, so the cast is
    // defined for huge values too.
    if (! std::isfinite (v))
        return 0;

    return (long long) std::clamp (v, -4.0e18, 4.0e18);
}

juce::String magnitudeText (float v)
{
    return juce::String (std::abs ((double) v), 0);
}

juce::String kiloText (float v, int digits, bool stripZeros, bool stripWhenExact)
{
    return juce::String (formatSignificant ((double) (v * 0.001f), digits, stripZeros, stripWhenExact)) + "k";
}
} // namespace

juce::String hertzToText (float v)
{
    // Rounding comes before the test, so 999.5 becomes 1000 and takes the kilo form, while 999.4
    // stays "999".
    const long long n = truncated ((double) v + 0.5);
    return n > 999 ? kiloText (v, 3, false, true) : juce::String (n);
}

juce::String hertzToDisplayText (float v)
{
    // The comparison is exact: 10.01 still shows as "10".
    if (v == 10.0f)
        return {};

    const long long n = truncated ((double) v + 0.5);
    return n > 999 ? kiloText (v, 2, true, false) : juce::String (n);
}

float textToHertz (const juce::String& text)
{
    const double x = readLeadingDouble (text);
    return (float) (text.containsIgnoreCase ("k") ? x * 1000.0 : x);
}

juce::String hertzToTextTruncated (float v)
{
    // Without the added half, 999.9 stays "999", where hertzToText would already switch to kilo.
    const long long n = truncated ((double) v);
    return n > 999 ? kiloText (v, 2, true, false) : juce::String (n);
}

juce::String levelMagnitudeOrEmpty (float v)
{
    return v == -60.0f ? juce::String() : magnitudeText (v);
}

juce::String levelMagnitudeOrOff (float v)
{
    return v == -60.0f ? juce::String ("off") : magnitudeText (v);
}

juce::String magnitudeToText (float v)
{
    return magnitudeText (v);
}

juce::String roundedIntegerToText (float v)
{
    return juce::String (truncated ((double) v + 0.5));
}

juce::String threeDigitsStripped (float v)
{
    return formatSignificant (v, 3, true, false);
}

juce::String threeDigitsExact (float v)
{
    return formatSignificant (v, 3, false, true);
}

juce::String twoDigitsStripped (float v)
{
    return formatSignificant (v, 2, true, false);
}

juce::String millisecondsToMetres (float v)
{
    // Sound travels 0.343 m per millisecond.
    return formatSignificant ((double) (v * 0.343f), 3, false, true);
}

float metresToMilliseconds (const juce::String& text)
{
    // The factor is 1 / 0.343, the inverse of millisecondsToMetres, so 0.343 m gives 1 ms.
    return (float) (readLeadingDouble (text) * 2.915452);
}

juce::String millisecondsToBeats (float v)
{
    const float b = v * 0.002f; // 500 ms per beat
    const double bd = b;
    const auto general = [bd]
    {
        return juce::String (formatSignificant (bd, 3, false, true));
    };

    // Zero, non-finite values and sizes beyond the int range skip the fraction search.
    if (b == 0.0f || ! std::isfinite (b) || std::abs (bd) >= 2147483648.0)
        return general();

    const double tolerance = (double) 2e-6f;

    // Whole beats stay plain numbers: 1000 ms is 2 beats, not "2/1".
    if (std::abs (bd - std::round (bd)) <= tolerance)
        return general();

    // Simplest fraction inside [b - tolerance, b + tolerance] by continued fractions.
    double lo = bd - tolerance;
    double hi = bd + tolerance;
    double ep = 1.0, eq = 0.0; // last convergent
    double gp = 0.0, gq = 1.0; // the one before it
    const auto acceptable = [] (double p, double q)
    {
        return std::isfinite (p) && std::isfinite (q) && std::abs (p) <= 2147483647.0 && std::abs (q) <= 2147483647.0;
    };

    for (int step = 0; step < 64; ++step)
    {
        const double d = std::floor (lo);
        const double h = lo == d ? lo : d + 1.0;

        // A whole number inside the interval ends the search as the last term. For 250 ms the
        // interval around 0.5 holds none, so the first convergent is 0/1; the reciprocals then
        // surround 2, which gives 1/2.
        if (h <= hi)
        {
            const double cp = h * ep + gp, cq = h * eq + gq;

            if (acceptable (cp, cq))
            {
                ep = cp;
                eq = cq;
            }
            break;
        }

        const double cp = d * ep + gp, cq = d * eq + gq;

        if (! acceptable (cp, cq))
            break;

        // Taking reciprocals reverses the order, so the new low end comes from hi. Neither divisor
        // can be zero: lo equal to d would have ended the loop above.
        const double newLo = 1.0 / (hi - d);
        const double newHi = 1.0 / (lo - d);
        lo = newLo;
        hi = newHi;
        gp = ep;
        gq = eq;
        ep = cp;
        eq = cq;
    }

    // Only short fractions are shown. 617 ms is 1.234 beats, which no denominator up to 99 meets
    // within the tolerance, so it falls back to three digits.
    if (ep <= 99.0 && eq >= 2.0 && eq <= 99.0)
        return juce::String ((long long) ep) + "/" + juce::String ((long long) eq);

    return general();
}

float beatsToMilliseconds (const juce::String& text)
{
    double x = readLeadingDouble (text);

    juce::StringArray tokens;
    tokens.addTokens (text, ":/", "");

    if (tokens.size() == 2)
    {
        // An empty first part counts as 1, so "/4" is a quarter beat, 125 ms. With a zero
        // denominator or more than two parts, the leading number read above stands.
        const double numerator = tokens[0].isEmpty() ? 1.0 : readLeadingDouble (tokens[0]);
        const double denominator = readLeadingDouble (tokens[1]);

        if (denominator != 0.0)
            x = numerator / denominator;
    }

    return (float) (x * 500.0);
}

float textToMilliseconds (const juce::String& text)
{
    const double x = readLeadingDouble (text);
    // "ms" also contains an "s", so it has to be ruled out before scaling by 1000.
    const bool seconds = text.containsIgnoreCase ("s") && ! text.containsIgnoreCase ("ms");
    return (float) (seconds ? x * 1000.0 : x);
}

std::function<juce::String (float)> reversedPanToText (const ParameterRangePan& pan)
{
    return [range = pan] (float v)
    {
        // The sign is flipped before formatting here and after parsing in textToReversedPan, so
        // the text reads back to the same side.
        return range.valueToText (-v);
    };
}

std::function<float (const juce::String&)> textToReversedPan (const ParameterRangePan& pan)
{
    return [range = pan] (const juce::String& text)
    {
        return -range.parseText (text);
    };
}
} // namespace hvk::pr
