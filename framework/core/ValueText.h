#pragma once

// Number and note texts shared by every parameter range and formatter.

#include <juce_core/juce_core.h>

#include <string>

namespace hvk
{
// value printed with significantDigits significant digits (never fewer
// integer digits). stripZeros removes trailing zeros always; stripWhenExact
// removes them only when the text reads back as the value.
std::string formatSignificant (double value, int significantDigits, bool stripZeros, bool stripWhenExact);

// Shortens a number text (optionally ending in "k") to maximumLength
// characters by dropping significant digits; other texts are cut.
juce::String fitNumberText (const juce::String& text, int maximumLength);

// Typed numbers may use a comma as decimal separator: the last "," becomes ".".
juce::String replaceLastComma (const juce::String& text);

// "c4" is 60, "eb4" 63, "d#-1" 3. Returns -1 when the text is no note name.
int parseNoteName (const juce::String& text);

// Lower-case note name with octave; middleCOctave 4 makes 60 "c4".
std::string formatNoteName (int note, int middleCOctave);

// "1.2.6" gives 1 * 65536 + 2 * 256 + 6.
int versionStringToInt (const juce::String& text);

// atoi without overflow: leading spaces, a sign and digits; saturates at the
// int limits; 0 when the text does not start with a number.
int readLeadingInt (const juce::String& text);

// The leading decimal number of a text (JUCE's reader), 0 when there is none.
double readLeadingDouble (const juce::String& text);
} // namespace hvk
