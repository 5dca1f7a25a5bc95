/*
 * Applies a gain to an audio buffer and moves linearly to a new target, carrying an unfinished
 * ramp on into the next block. reset sets the length that setTarget divides by, and jumps to the
 * target.
 */
#include "reverb/processor/GainRamp.h"

#include <algorithm>

namespace hvk
{

void GainRamp::setTarget (float gain) noexcept
{
    if (gain == target)
        return;
    target = gain;
    step = (gain - current) / length;
    remaining = length;
}

void GainRamp::reset (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    // At least one whole sample, which keeps setTarget from dividing by zero and lets remaining
    // count down to exactly 0.
    length = static_cast<float> (std::max (1, static_cast<int> (rampSeconds * newSampleRate)));
    current = target;
    remaining = 0.0f;
}

void GainRamp::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int n = std::min (numSamples, buffer.getNumSamples());
    const int k = std::min (n, static_cast<int> (remaining));
    if (k > 0)
    {
        float* const* channels = buffer.getArrayOfWritePointers(); // marks the buffer as not clear
        for (int i = 0; i < k; ++i)
        {
            remaining -= 1.0f;
            // Counting back from the target makes the last step land on it exactly: 0 to 1 over 4
            // samples gives 0.25, 0.5, 0.75, 1.
            current = target - remaining * step;
            for (int c = 0; c < numChannels; ++c)
                channels[c][i] *= current;
        }
    }
    if (n > k && ! buffer.hasBeenCleared())
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c) + k, current, n - k);
}

} // namespace hvk
