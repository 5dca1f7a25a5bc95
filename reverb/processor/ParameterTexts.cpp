#include "reverb/processor/ParameterTexts.h"

#include "framework/core/ProductValueFormatters.h"

// The rules are the framework's product formatters; these names say which
// of them each reverb range shows.

namespace hvk::pr
{
namespace
{
// The balance texts use the pan class's own rule, on a private copy of a
// pan range that has no text functions installed.
const ParameterRangePan& plainPan()
{
    static const ParameterRangePan pan (-100.0f, 100.0f, 0.0f);
    return pan;
}
} // namespace

juce::String densityToText (float v) { return hertzToText (v); }
juce::String densityDisplayText (float v) { return hertzToDisplayText (v); }
float densityFromText (const juce::String& text) { return textToHertz (text); }
juce::String levelDisplayText (float v) { return levelMagnitudeOrEmpty (v); }
juce::String balanceToText (float v) { return plainPan().valueToText (v); }
float balanceFromText (const juce::String& text) { return plainPan().parseText (text); }
juce::String frequencyDisplayText (float v) { return hertzToTextTruncated (v); }
juce::String magnitudeDisplayText (float v) { return magnitudeToText (v); }
juce::String percentDisplayText (float v) { return roundedIntegerToText (v); }
juce::String octavesDisplayText (float v) { return threeDigitsStripped (v); }
juce::String metersToText (float v) { return millisecondsToMetres (v); }
float metersFromText (const juce::String& text) { return metresToMilliseconds (text); }
juce::String beatsToText (float v) { return millisecondsToBeats (v); }
float beatsFromText (const juce::String& text) { return beatsToMilliseconds (text); }
float secondsFromText (const juce::String& text) { return textToMilliseconds (text); }
juce::String pointWeightToText (float v) { return threeDigitsExact (v); }
juce::String rateDisplayText (float v) { return twoDigitsStripped (v); }
} // namespace hvk::pr
