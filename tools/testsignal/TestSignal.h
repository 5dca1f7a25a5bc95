#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace hvk::render
{

// A short stereo signal that shows a reverb off (always the same samples for
// a rate): a click, a noise burst, a plucked tone with a chord, and enough
// silence between them to hear each tail. Peaks at -6 dBFS.
juce::AudioBuffer<float> makeTestSignal (double sampleRate);

} // namespace hvk::render
