/*
 * Replaces the linear mapping and plain number texts of the base range with variants for whole
 * numbers, choices, notes, logarithmic and power curves, pan and on/off. In each, convertTo0to1()
 * and convertFrom0to1() carry the value to and from the host's 0..1 scale, while valueToText() and
 * parseText() do the same for text. A parse may return a value outside the range; the base's
 * textToValue() limits it afterwards. The logarithmic range works from cached terms, which have to
 * be recomputed whenever its ends change.
 */
#include "framework/core/ParameterRangeTypes.h"

#include "framework/core/Identifiers.h"
#include "framework/core/ValueText.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace hvk
{
namespace
{
// A float rounded and converted to an int without undefined behaviour for
// huge or non-finite values.
long long toWholeNumber (double v)
{
    // NaN needs its own test because std::clamp would return it unchanged. The limits below lie
    // inside the range of long long, about 9.2e18 either way, so the cast is defined.
    if (! std::isfinite (v))
        return 0;

    return (long long) std::clamp (v, -4.0e18, 4.0e18);
}

juce::String wholeNumberText (double v)
{
    return juce::String (toWholeNumber (v));
}

double roundHalfAwayFromZero (double v)
{
    return std::round (v);
}
} // namespace

//==============================================================================
float ParameterRangeInt::convertTo0to1 (float value) const
{
    const float s = span();

    if (s == 0.0f)
        return 0.0f;

    // Rounds to the nearest whole number before mapping, halves upwards: with minimum 0 and a span
    // of 4, 2.4 becomes 2 and gives 0.5.
    return (std::floor (value + 0.5f) - minimum) / s;
}

float ParameterRangeInt::convertFrom0to1 (float normalised) const
{
    // With minimum 0 and a span of 4, 0.6 gives 2.4, which becomes 2; the result is a whole number
    // for any finite input.
    return std::floor (span() * normalised + minimum + 0.5f);
}

juce::String ParameterRangeInt::valueToText (float value) const
{
    // The lookup compares positions from convertTo0to1(), which rounds, so 2.4 finds a name
    // registered for 2.
    if (const auto* s = findSpecialValue (value))
        return s->name;

    // Kept away from wholeNumberText(), which would show NaN or infinity as 0.
    if (! std::isfinite (value))
        return formatSignificant (value, significantDigits, false, true);

    // nearbyint rounds ties to even in the default rounding mode.
    return wholeNumberText (std::nearbyint ((double) value));
}

float ParameterRangeInt::parseText (const juce::String& text) const
{
    if (const auto* s = findSpecialName (text))
        return s->value;

    return (float) readLeadingInt (text);
}

int ParameterRangeInt::getNumSteps() const
{
    // Counts the values including both ends: a span of 4 gives 5. The extra half makes the
    // truncating cast round, so a span of 3.9999 still gives 5.
    return (int) (span() + 1.5f);
}

//==============================================================================
float ParameterRangeEvenInt::convertFrom0to1 (float normalised) const
{
    float x = std::floor (span() * normalised + minimum + 0.5f);

    // Moves an odd number up to the next even one, 3 to 4 and -3 to -2. The test is against zero
    // because fmod gives -1 for negative odd numbers.
    if (std::fmod (x, 2.0f) != 0.0f)
        x += 1.0f;

    return x;
}

juce::String ParameterRangeEvenInt::valueToText (float value) const
{
    if (const auto* s = findSpecialValue (value))
        return s->name;

    if (! std::isfinite (value))
        return formatSignificant (value, significantDigits, false, true);

    // 0.5001 so that an odd value shows the even number above it.
    return wholeNumberText (2.0 * std::trunc ((double) value * 0.5 + 0.5001));
}

float ParameterRangeEvenInt::parseText (const juce::String& text) const
{
    if (const auto* s = findSpecialName (text))
        return s->value;

    // Dividing by 2.0 keeps the half that integer division would lose: 5 gives 2.5, then 3, then
    // 6; -5 gives -6.
    const int n = readLeadingInt (text);
    return (float) (2.0 * roundHalfAwayFromZero (n / 2.0));
}

//==============================================================================
ParameterRangeStrings::ParameterRangeStrings (const juce::StringArray& textsIn)
    : ParameterRangeInt (0.0f, 1.0f, 0.0f), texts (textsIn)
{
    // Values are indices into the list, so three texts give the range 0..2. The base starts at
    // 0..1 because the count is taken from the stored texts.
    setRange (0.0f, (float) (texts.size() - 1));
}

juce::String ParameterRangeStrings::valueToText (float value) const
{
    if (! std::isfinite (value))
        return formatSignificant (value, significantDigits, false, true);

    // Rounded as convertTo0to1 rounds, so the text names the choice applied.
    const long long index = toWholeNumber (std::floor ((double) value - minimum + 0.5));

    // Values are not limited here, so an index outside the list is shown as a plain number.
    if (index >= 0 && index < texts.size())
        return texts[(int) index];

    return juce::String (index);
}

float ParameterRangeStrings::parseText (const juce::String& text) const
{
    // Whole texts are compared in a pass of their own before partial ones. With the choices "Low
    // Cut" and "Low", typing "low" gives 1; a single partial pass would stop at 0.
    for (int i = 0; i < texts.size(); ++i)
        if (texts[i].equalsIgnoreCase (text))
            return (float) i;

    // Comes after the exact pass, so an empty entry in the list is still found at its own index.
    if (text.isEmpty())
        return 0.0f;

    for (int i = 0; i < texts.size(); ++i)
        if (texts[i].containsIgnoreCase (text))
            return (float) i;

    // Text that matches no choice is read as an index.
    return (float) readLeadingInt (text);
}

//==============================================================================
juce::String ParameterRangeMidiNote::valueToText (float value) const
{
    const long long note = toWholeNumber (std::trunc ((double) value + 0.5));

    // Notes outside 0..127 have no name and give an empty text.
    if (note < 0 || note > 127)
        return {};

    // The last argument sets the octave number of middle C, so note 60 reads C4 and 61 reads C#4.
    return juce::MidiMessage::getMidiNoteName ((int) note, true, true, 4);
}

float ParameterRangeMidiNote::parseText (const juce::String& text) const
{
    const int note = parseNoteName (text);

    if (note >= 0)
        return (float) note;

    // Text that is no note name is read as a note number and limited here to 0..127, whatever the
    // range's own ends are.
    return (float) std::clamp (readLeadingInt (text), 0, 127);
}

//==============================================================================
ParameterRangeLog::ParameterRangeLog (float minimumIn, float maximumIn, float defaultIn, const juce::String& unitIn)
    : ParameterRange (minimumIn, maximumIn, defaultIn, unitIn)
{
    updateLogTerms();
}

// Both ends must be above zero for the logarithms to be finite. Equal ends give a span of 0 and an
// unusable inverse, which convertTo0to1() avoids by returning early.
void ParameterRangeLog::updateLogTerms()
{
    log2Minimum = std::log2 (minimum);
    log2Span = std::log2 (maximum / minimum);
    inverseLog2Span = 1.0f / log2Span;
}

float ParameterRangeLog::convertTo0to1 (float value) const
{
    if (maximum == minimum)
        return 0.0f;

    // The floor of 1e-6 keeps the logarithm finite for zero and negative values. On 20..20000, 200
    // gives log2(10) / log2(1000), a third of the way; values below the minimum come out negative.
    return (std::log2 (std::max (value, 1e-6f)) - log2Minimum) * inverseLog2Span;
}

float ParameterRangeLog::convertFrom0to1 (float normalised) const
{
    // Equal steps multiply the value by equal factors: on 20..20000, 0.5 gives the geometric mean,
    // about 632.
    return std::exp2 (normalised * log2Span + log2Minimum);
}

void ParameterRangeLog::setRange (float newMinimum, float newMaximum)
{
    ParameterRange::setRange (newMinimum, newMaximum);
    updateLogTerms();
}

//==============================================================================
namespace
{
// The number and its unit both switch at this one threshold, so they cannot disagree: 999.95 is
// divided by 1000 and labelled kHz.
constexpr float kiloHertzFrom = 999.9f;
}

juce::String ParameterRangeFrequency::getUnit (float value) const
{
    return value >= kiloHertzFrom ? "kHz" : "Hz";
}

juce::String ParameterRangeFrequency::valueToText (float value) const
{
    if (const auto* s = findSpecialValue (value))
        return s->name;

    const double shown = value >= kiloHertzFrom ? value / 1000.0 : (double) value;
    return formatSignificant (shown, significantDigits, false, true);
}

juce::String ParameterRangeFrequency::valueToTextWithUnit (float value, int maximumLength) const
{
    // Written as a negated comparison so that NaN, too, takes the base class's path.
    if (! (value >= kiloHertzFrom) || maximumLength <= 0 || findSpecialValue (value) != nullptr)
        return ParameterRange::valueToTextWithUnit (value, maximumLength);

    const juce::String text = valueToText (value);

    if ((text + " kHz").length() <= maximumLength)
        return text + " kHz";

    if ((text + "kHz").length() <= maximumLength)
        return text + "kHz";

    // Gives up digits but keeps the scale letter: where 12.3k is too long for the limit, 12k may
    // still fit.
    for (int digits = significantDigits; digits >= 1; --digits)
    {
        const std::string candidate = formatSignificant (value / 1000.0, digits, true, false) + "k";

        if ((int) candidate.size() <= maximumLength)
            return candidate;
    }

    // Last resort when even one digit with its k is too long: the cut text may carry no sign of
    // the scale.
    return text.substring (0, maximumLength);
}

float ParameterRangeFrequency::parseText (const juce::String& text) const
{
    const juce::String t = replaceLastComma (text);

    if (const auto* s = findSpecialName (t))
        return s->value;

    const double v = readLeadingDouble (t);

    // Zero stands for no leading number, so a typed 0 also goes on to the note path. A k anywhere
    // scales the number: "1.5k" and "1.5 kHz" both give 1500.
    if (v != 0.0)
        return (float) (t.containsIgnoreCase ("k") ? v * 1000.0 : v);

    // No leading number: a note name with optional cents, "a4" or "c#3+20".
    juce::String notePart = t;
    double cents = 0.0;

    if (t.containsChar ('+'))
    {
        cents = readLeadingDouble (t.substring (t.lastIndexOfChar ('+')));
        notePart = t.upToFirstOccurrenceOf ("+", false, false);
    }
    else if (t.containsChar ('-'))
    {
        // The substring keeps its minus sign, so "c3-20" means 20 cents below the note.
        cents = readLeadingDouble (t.substring (t.lastIndexOfChar ('-')));
        notePart = t.upToFirstOccurrenceOf ("-", false, false);
    }

    const int note = parseNoteName (notePart);

    if (note < 0)
        return 0.0f;

    // Distance in semitones from note 69, which sounds at the reference tuning. At 440 Hz, note 69
    // with 50 cents gives 0.5 semitones and about 452.9 Hz.
    const double semitones = cents * 0.01 + note - 69;
    return (float) (tuningHz.load (std::memory_order_relaxed) * std::exp2 (semitones * (double) 0.083333336f));
}

//==============================================================================
ParameterRangePower::ParameterRangePower (float minimumIn, float maximumIn, float defaultIn, const juce::String& unitIn, float skewIn)
    : ParameterRange (minimumIn, maximumIn, defaultIn, unitIn), skew (skewIn)
{
}

float ParameterRangePower::convertTo0to1 (float value) const
{
    const float s = std::abs (maximum - minimum);

    if (s == 0.0f)
        return 0.0f;

    // Limited before std::pow, which gives NaN for a negative base with a fractional exponent. On
    // 0..100 with a skew of 2, 25 gives 0.25 and then 0.5; convertFrom0to1() squares that back to
    // 25.
    const float t = std::clamp ((value - minimum) / s, 0.0f, 1.0f);
    return std::pow (t, 1.0f / skew);
}

float ParameterRangePower::convertFrom0to1 (float normalised) const
{
    return std::pow (normalised, skew) * (maximum - minimum) + minimum;
}

//==============================================================================
ParameterRangePowerSym::ParameterRangePowerSym (float minimumIn, float maximumIn, float defaultIn, const juce::String& unitIn, float centreIn, float exponentIn)
    : ParameterRange (minimumIn, maximumIn, defaultIn, unitIn), centre (centreIn), exponent (exponentIn)
{
}

float ParameterRangePowerSym::convertTo0to1 (float value) const
{
    if (maximum == minimum)
        return 0.0f;

    // The centre sits at 0.5 and each side has its own scale. On -100..100 with centre 0 and
    // exponent 2, 25 gives 0.5 + 0.5 * 0.5 = 0.75. A centre on the maximum leaves no upper side,
    // hence the test for a zero width.
    if (value >= centre)
    {
        const float d = maximum - centre;
        return d == 0.0f ? 0.5f : 0.5f + 0.5f * std::pow ((value - centre) / d, 1.0f / exponent);
    }

    // Here both the offset and the width are negative, so their quotient is a valid base for
    // std::pow; -25 in the same example gives 0.25.
    const float d = minimum - centre;
    return d == 0.0f ? 0.5f : 0.5f - 0.5f * std::pow ((value - centre) / d, 1.0f / exponent);
}

float ParameterRangePowerSym::convertFrom0to1 (float normalised) const
{
    const float s = 2.0f * normalised - 1.0f;

    if (s >= 0.0f)
        return centre + (maximum - centre) * std::pow (s, exponent);

    // The sign is taken off for std::pow, and the negative factor (minimum - centre) puts the
    // result back below the centre.
    return centre + (minimum - centre) * std::pow (-s, exponent);
}

//==============================================================================
juce::String ParameterRangePan::valueToText (float value) const
{
    if (valueToTextFn)
        return valueToTextFn (value);

    char buffer[64];

    // The cap turns infinity into digits and bounds the text at 31 digits and a letter, well
    // within the buffer. NaN fails both comparisons and reads "0"; -0.3 reads "0L".
    if (value < 0.0f)
        std::snprintf (buffer, sizeof (buffer), "%.0fL", std::min (-(double) value, 1e30));
    else if (value > 0.0f)
        std::snprintf (buffer, sizeof (buffer), "%.0fR", std::min ((double) value, 1e30));
    else
        return "0";

    return buffer;
}

float ParameterRangePan::parseText (const juce::String& text) const
{
    const juce::String t = replaceLastComma (text);

    if (textToValueFn)
        return textToValueFn (t);

    const float v = (float) readLeadingDouble (t);

    // Tested before the side letters because "center" contains an r.
    if (t.containsIgnoreCase ("of") || t.containsIgnoreCase ("cen"))
        return 0.0f;

    // The letter decides the side, whatever sign was typed: "30L" and "-30L" both give -30. A bare
    // number further down keeps its own sign.
    if (t.containsIgnoreCase ("l"))
        return -std::abs (v);

    if (t.containsIgnoreCase ("r"))
        return std::abs (v);

    return v;
}

//==============================================================================
float ParameterRangeOnOff::convertTo0to1 (float value) const
{
    // Both mappings go through isOn(), so a value is exactly 0 or 1 and the range's ends play no
    // part.
    return isOn (value) ? 1.0f : 0.0f;
}

float ParameterRangeOnOff::convertFrom0to1 (float normalised) const
{
    return isOn (normalised) ? 1.0f : 0.0f;
}

juce::String ParameterRangeOnOff::valueToText (float value) const
{
    return isOn (value) ? "on" : "off";
}

float ParameterRangeOnOff::parseText (const juce::String& text) const
{
    // Any letter case of on/off, yes/no, true/false; a number is limited to 0..1.
    const juce::String t = replaceLastComma (text).trim();

    // The off words are tested first because "none" also contains "on".
    if (t.containsIgnoreCase ("of") || t.containsIgnoreCase ("fa") || t.startsWithIgnoreCase ("n"))
        return 0.0f;

    if (t.containsIgnoreCase ("on") || t.containsIgnoreCase ("tr") || t.startsWithIgnoreCase ("y"))
        return 1.0f;

    return isOn (readLeadingDouble (t)) ? 1.0f : 0.0f;
}
} // namespace hvk
