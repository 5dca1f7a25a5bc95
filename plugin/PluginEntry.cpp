// The plug-in wrappers' one way to the product's processor.
#include "reverb/processor/TarvexAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarvexAudioProcessor();
}
