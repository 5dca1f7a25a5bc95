#pragma once

// Numbers read from a state tree. A tree filled from a host's state or a
// preset file may hold any value of any type, and JUCE converts a var to
// float or int by a plain cast, which is undefined for NaN and for values
// out of the target's range: every read of such a number goes through here.

#include <juce_core/juce_core.h>

namespace hvk
{
// True, with the number in out, when v is a finite number (int, int64,
// double or bool); strings, arrays, objects and NaN or infinities are not.
bool finiteNumber (const juce::var& v, double& out);

// v limited to lo..hi; fallback (not limited) when v is no finite number.
double limitedNumber (const juce::var& v, double lo, double hi, double fallback);

// The same for ints: the value is limited before it is converted.
int limitedInt (const juce::var& v, int lo, int hi, int fallback);

// v as text ("nan", "inf" and "-inf" for those doubles, whose text JUCE
// converts through an int: undefined).
juce::String textOf (const juce::var& v);
} // namespace hvk
