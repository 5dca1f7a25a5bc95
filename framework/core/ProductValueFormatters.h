#pragma once

// Value formatters that parameter definitions install as the text functions
// of their ranges (valueToTextFn, textToValueFn, displayTextFn).

#include "framework/core/ParameterRangeTypes.h"

#include <functional>

namespace hvk::pr
{
juce::String hertzToText (float v);           // 440, 1.50k
juce::String hertzToDisplayText (float v);    // empty at exactly 10
float textToHertz (const juce::String& text); // "1.5k" is 1500
juce::String hertzToTextTruncated (float v);
juce::String levelMagnitudeOrEmpty (float v); // empty at the -60 floor
juce::String levelMagnitudeOrOff (float v);   // "off" at the -60 floor
juce::String magnitudeToText (float v);
juce::String roundedIntegerToText (float v);
juce::String threeDigitsStripped (float v);
juce::String threeDigitsExact (float v);
juce::String twoDigitsStripped (float v);
juce::String millisecondsToMetres (float v); // at 0.343 m per ms
float metresToMilliseconds (const juce::String& text);
juce::String millisecondsToBeats (float v);           // 500 ms per beat: 250 is "1/2"
float beatsToMilliseconds (const juce::String& text); // "1/4", "1:4", "/4"
float textToMilliseconds (const juce::String& text);  // "1.2 s" is 1200

// The text and parse of a pan range with the sign inverted. Each holds its
// own copy of the pan range, taken when it is made.
std::function<juce::String (float)> reversedPanToText (const ParameterRangePan& pan);
std::function<float (const juce::String&)> textToReversedPan (const ParameterRangePan& pan);
} // namespace hvk::pr
