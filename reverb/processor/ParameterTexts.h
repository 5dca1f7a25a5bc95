#pragma once

// Value texts of the reverb's ranges: densities with "k", pre-delays in
// metres or beat fractions, reverb times typed in seconds, axis labels that
// drop the sign. Installed into the ranges of TarvexRanges.h; none clamps.

#include <juce_core/juce_core.h>

namespace hvk::pr
{
juce::String densityToText (float v);             // 1.23k
juce::String densityDisplayText (float v);        // empty at exactly 10
float densityFromText (const juce::String& text); // "8k" is 8000
juce::String levelDisplayText (float v);          // empty at the -60 floor
juce::String balanceToText (float v);             // 25L, 0, 50R
float balanceFromText (const juce::String& text); // "25 L" is -25, "center" 0
juce::String frequencyDisplayText (float v);      // truncated: 99.99 is 99
juce::String magnitudeDisplayText (float v);      // sign dropped
juce::String percentDisplayText (float v);        // rounded integer
juce::String octavesDisplayText (float v);
juce::String metersToText (float v);              // ms shown as metres
float metersFromText (const juce::String& text);  // metres typed, ms stored
juce::String beatsToText (float v);               // ms shown as beats: 187.5 is 3/8
float beatsFromText (const juce::String& text);   // "1/4" is 125 ms
float secondsFromText (const juce::String& text); // "1.5 s" is 1500 ms
juce::String pointWeightToText (float v);
juce::String rateDisplayText (float v);
} // namespace hvk::pr
