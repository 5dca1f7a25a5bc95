#pragma once

// The product editor in its scalable window (the window follows the global
// GUI scale), for TarvexAudioProcessor's editor factory. What links this
// layer decides that the processor has an editor: the plug-in entry does,
// the render tool does not.

#include "reverb/processor/TarvexAudioProcessor.h"

juce::AudioProcessorEditor* createTarvexEditor (TarvexAudioProcessor& processor);
