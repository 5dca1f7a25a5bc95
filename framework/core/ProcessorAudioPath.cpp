// The processor base's audio side: block cap and sub-blocks, sanitising, the
// latency-delayed dry copy and the bypass crossfade.

#include "framework/core/Identifiers.h"
#include "framework/core/PluginProcessor.h"

#include "vector/hvvl.h"

#include <cmath>

namespace hvk
{
namespace
{
// Linear gain: 1000 is 60 dB above a full scale of 1.
constexpr float sanitiseLimit = 1000.0f;

// Works in place. The two overloads let the templated code below call one name for either
// precision.
void sanitise (float* samples, int n)
{
    hvvl::sanitizeClipFloat (samples, samples, (size_t) n, sanitiseLimit);
}

void sanitise (double* samples, int n)
{
    hvvl::sanitizeClipDouble (samples, samples, (size_t) n, (double) sanitiseLimit);
}
} // namespace

// These specialisations choose the buffers by sample type, so the wrapper is written once. Both
// sets are sized in prepareToPlay, whichever precision the host then uses.
template <>
juce::AudioBuffer<float>& PluginProcessor::dryBufferFor<float>()
{
    return dryBuffer;
}
template <>
juce::AudioBuffer<double>& PluginProcessor::dryBufferFor<double>()
{
    return dryBufferDouble;
}
template <>
DelayLine<float>* PluginProcessor::dryDelaysFor<float>()
{
    return dryDelays;
}
template <>
DelayLine<double>* PluginProcessor::dryDelaysFor<double>()
{
    return dryDelaysDouble;
}

template <>
void PluginProcessor::processAudioHook<float> (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processAudio (buffer, midi);
}

template <>
void PluginProcessor::processAudioHook<double> (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    processAudioDouble (buffer, midi);
}

void PluginProcessor::prepareToPlay (double rate, int maximumExpectedSamplesPerBlock)
{
    // Larger host blocks are cut up later, so everything is prepared for the cap. With a cap of
    // 1024, a request for 4096 comes back in as 1024, which no longer exceeds it, and the
    // recursion ends.
    if (maximumExpectedSamplesPerBlock > blockSizeCap)
    {
        maxBlockSize = blockSizeCap;
        prepareToPlay (rate, blockSizeCap);
        return;
    }

    // Room for the MIDI of one sub-block, so cutting blocks does not allocate.
    subBlockMidi.ensureSize (4096);

    // A block size of 0 would make the sub-block loop endless.
    const int n = std::max (1, maximumExpectedSamplesPerBlock);
    maxBlockSize = n;

    const int numIn = getBus (true, 0) != nullptr ? getBus (true, 0)->getNumberOfChannels() : 0;
    const int numOut = getBus (false, 0) != nullptr ? getBus (false, 0)->getNumberOfChannels() : 0;
    const int wrapper = (int) wrapperType;

    // Values a host set before preparing are written into the tree first, so
    // the product prepares with them (as with a state set before preparing)
    // rather than picking them up blocks later.
    writeOnMessageThread ([this, rate, numIn, numOut, wrapper]
                          {
                              // Already on the message thread here, so the push is synchronous. It
                              // is left out during a program load.
                              if (! isLoadingProgram)
                                  pushHostParameterChangesToPluginData (false);
                              params.setProperty (id::samplerate, rate, nullptr);
                              params.setProperty (id::wrappertype, wrapper, nullptr);
                              params.setProperty (id::numinch, numIn, nullptr);
                              params.setProperty (id::numoutch, numOut, nullptr);
                          });

    for (auto& d : dryDelays)
        d.restart();
    for (auto& d : dryDelaysDouble)
        d.restart();

    // Room for every channel the host may hand over, so blocks never reallocate.
    const int channels = std::max ({ 2, getTotalNumInputChannels(), getTotalNumOutputChannels() });
    // The last argument keeps the existing allocation when it is large enough; the contents are
    // not preserved.
    dryBuffer.setSize (channels, n, false, false, true);
    dryBufferDouble.setSize (channels, n, false, false, true);

    if (auto* bypass = getBypassParameter())
    {
        bypassed = bypass->getValue() >= 0.5f;
        sampleRate = rate;
        // Whole samples, at least 1 because fadeStep divides by it. 48000 Hz and 0.05 s give 2400.
        fadeLength = std::max (1.0, std::round (std::max (rate, 1.0) * (double) fadeSeconds));
        // Gain and target start equal with nothing remaining, so playback begins settled in the
        // current bypass state instead of fading into it.
        fadeGain = fadeTarget = bypassed ? 0.0 : 1.0;
        fadeRemaining = 0.0;
        samplesSinceResume = 0;
    }

    // Called before the latency is read, so a latency the product publishes while preparing
    // already sizes the dry delays.
    prepareProcessing (rate, n);

    // Sized here for the largest latency expected, so the audio thread only
    // resizes within capacity when the latency changes.
    const int latency = std::max (0, currentLatency());
    // At 48000 Hz and 0.1 s this is at least 4800 samples, or more if the current latency is
    // longer.
    const int reserve = std::max (latency, (int) std::ceil (std::max (rate, 1.0) * maximumLatencySeconds));

    for (auto& d : dryDelays)
    {
        d.reserve (reserve);
        d.setLength (latency);
    }

    for (auto& d : dryDelaysDouble)
    {
        d.reserve (reserve);
        d.setLength (latency);
    }

    // Recorded so the first block sees no latency change.
    lastLatency = latency;
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processWrapped (buffer, midi);
}

void PluginProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    processWrapped (buffer, midi);
}

// Without a bypass parameter the buffer is left as it came. Otherwise the flag holds for this one
// call and is combined with the parameter in processWrapped.
void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (getBypassParameter() == nullptr)
        return;

    // A host's own bypass (an LV2 enable port) crossfades as "Bypass" does.
    hostBypassed = true;
    processWrapped (buffer, midi);
    hostBypassed = false;
}

void PluginProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    if (getBypassParameter() == nullptr)
        return;

    // A host's own bypass (an LV2 enable port) crossfades as "Bypass" does.
    hostBypassed = true;
    processWrapped (buffer, midi);
    hostBypassed = false;
}

// Runs the product on one block, limiting the samples before and after, so the product's input and
// what follows it both stay within sanitiseLimit.
template <typename Sample>
void PluginProcessor::processCore (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        sanitise (buffer.getWritePointer (ch), n);

    // Offline blocks can run faster than the timer ticks, so queued host values are pushed with
    // each block.
    if (isNonRealtime() && ! isLoadingProgram)
    {
        // The tree is written on the message thread only; an offline render on
        // that thread may write at once.
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        pushHostParameterChangesToPluginData (mm == nullptr || ! mm->isThisTheMessageThread());
    }

    processAudioHook (buffer, midi);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        sanitise (buffer.getWritePointer (ch), n);
}

// Cuts oversized blocks, keeps the delayed dry copy current and then outputs the processed signal,
// the dry signal or a crossfade of the two. A fade lasts fadeLength samples and may span many
// blocks, its progress being kept in fadeRemaining.
template <typename Sample>
void PluginProcessor::processWrapped (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();

    if (n <= 0)
        return;

    const juce::ScopedNoDenormals noDenormals;

    if (n > maxBlockSize)
    {
        // With a maximum of 1024, a block of 2500 becomes 1024, 1024 and 452 samples. A MIDI event
        // at 1500 lands in the second at position 476.
        for (subBlockOffset = 0; subBlockOffset < n;)
        {
            const int len = std::min (maxBlockSize, n - subBlockOffset);
            juce::AudioBuffer<Sample> sub (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), subBlockOffset, len);

            subBlockMidi.clear();

            for (const auto meta : midi)
                if (meta.samplePosition >= subBlockOffset && meta.samplePosition < subBlockOffset + len)
                    subBlockMidi.addEvent (meta.data, meta.numBytes, meta.samplePosition - subBlockOffset);

            // The sub-buffer refers to the host's own samples, so results land in place. Its
            // length never exceeds maxBlockSize, so this call does not split again.
            processBlock (sub, subBlockMidi);
            subBlockOffset += len;
        }

        subBlockOffset = 0;
        return;
    }

    // A nested call made while the wrapper is active gets processing only, so the delays and the
    // fade do not advance twice for one block.
    if (insideBypassWrapper)
    {
        processCore (buffer, midi);
        return;
    }

    insideBypassWrapper = true;
    auto& dry = dryBufferFor<Sample>();
    auto* delays = dryDelaysFor<Sample>();
    const int numChannels = buffer.getNumChannels();

    if (const int latency = std::max (0, currentLatency()); latency != lastLatency)
    {
        lastLatency = latency;

        // Both precisions are kept at the same length, since lastLatency is shared between them.
        for (auto& d : dryDelays)
            d.setLength (latency);
        for (auto& d : dryDelaysDouble)
            d.setLength (latency);
    }

    auto* bypassParameter = getBypassParameter();
    bypassed = bypassParameter != nullptr && (hostBypassed || bypassParameter->getValue() >= 0.5f);

    dry.setSize (numChannels, n, false, false, true); // no reallocation within capacity

    // The delays are fed even when bypass is off, so their history is ready whenever a fade
    // starts. The dry copy must be taken before processing overwrites the buffer.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        dry.copyFrom (ch, 0, buffer, ch, 0, n);

        if (ch < 2)
            delays[ch].process (dry.getWritePointer (ch), n);
    }

    const double target = bypassed ? 0.0 : 1.0;

    if (fadeTarget != target)
    {
        fadeTarget = target;
        // Starts from the gain reached so far, so reversing in mid-fade does not jump: from 0.25
        // back to 1, the remaining 0.75 is spread over a full fadeLength.
        fadeStep = (target - fadeGain) / fadeLength;
        fadeRemaining = fadeLength;
    }

    const int m = (int) fadeRemaining;

    if (m <= 0)
    {
        if (bypassed)
        {
            // Settled bypass does not run the product at all. The zero count makes the next resume
            // wait a full latency before fading in.
            samplesSinceResume = 0;

            for (int ch = 0; ch < numChannels; ++ch)
                buffer.copyFrom (ch, 0, dry, ch, 0, n);
        }
        else
        {
            processCore (buffer, midi);
            samplesSinceResume += n;
        }
    }
    else
    {
        processCore (buffer, midi);

        // fadeRemaining is not touched while waiting, so the fade keeps its full length. With a
        // latency of 1000 and blocks of 512, two blocks stay dry and the third starts the fade.
        if (samplesSinceResume < lastLatency)
        {
            // The processed signal joins only once a full latency has passed.
            samplesSinceResume += n;

            for (int ch = 0; ch < numChannels; ++ch)
                buffer.copyFrom (ch, 0, dry, ch, 0, n);
        }
        else
        {
            samplesSinceResume += n;
            const int k = std::min (n, m);
            const double g0 = fadeGain;
            fadeRemaining = std::max (0.0, fadeRemaining - k);
            // Worked back from the target, so the gain lands on it exactly when nothing remains.
            // Fading out over 2400 samples, a first block of 480 leaves 1920 and a gain of 0.8.
            const double g1 = fadeTarget - fadeRemaining * fadeStep;
            fadeGain = g1;

            for (int ch = 0; ch < numChannels; ++ch)
            {
                // The two gains add up to 1 at every sample, so matching dry and processed signals
                // keep their level through the fade.
                buffer.applyGainRamp (ch, 0, k, (Sample) g0, (Sample) g1);
                dry.applyGainRamp (ch, 0, k, (Sample) (1.0 - g0), (Sample) (1.0 - g1));

                if (k < n)
                {
                    // If the fade ends inside the block, the side that faded out is silenced for
                    // the rest, while the other carries on at unity.
                    if (fadeTarget == 0.0)
                        buffer.clear (ch, k, n - k);
                    else
                        dry.clear (ch, k, n - k);
                }

                buffer.addFrom (ch, 0, dry, ch, 0, n);
                // The dry copy is not sanitised; the mix that leaves is.
                sanitise (buffer.getWritePointer (ch), n);
            }

            // m was taken before this block, so this is true just in the block where the fade
            // finishes.
            if (n >= m)
            {
                afterProcessBlock();

                if (bypassed)
                    samplesSinceResume = 0;
            }
        }
    }

    insideBypassWrapper = false;
}

// The template body is visible only here, so both precisions are instantiated for callers
// elsewhere.
template void PluginProcessor::processWrapped<float> (juce::AudioBuffer<float>&, juce::MidiBuffer&);
template void PluginProcessor::processWrapped<double> (juce::AudioBuffer<double>&, juce::MidiBuffer&);
} // namespace hvk
