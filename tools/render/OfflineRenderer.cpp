/*
 * Sets up an audio processor for mono or stereo input and pushes a finite input through it block
 * by block into an output file, under a simulated 4/4 transport. The bus layout has to be settled
 * before prepare(), which reads the channel counts that render() sizes its buffers by. The render
 * loop counts processed samples, and that one counter drives the transport, the latency trimming,
 * the switch from input to tail and the stopping point.
 */
#include "tools/render/OfflineRenderer.h"

#include <algorithm>
#include <cmath>

namespace hvk::render
{

FixedTempoPlayHead::FixedTempoPlayHead (double tempo, double rate) : bpm (tempo), sampleRate (rate) {}

juce::Optional<juce::AudioPlayHead::PositionInfo> FixedTempoPlayHead::getPosition() const
{
    PositionInfo info;
    const double seconds = (double) time / sampleRate;
    // Position in quarter notes: sample 228000 at 48 kHz and 120 bpm is 4.75 s, so 9.5 quarters,
    // in bar 2 (counted from 0), which starts at quarter 8.
    const double ppq = seconds * bpm / 60.0;
    info.setBpm (bpm);
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setTimeInSamples (time);
    info.setTimeInSeconds (seconds);
    info.setPpqPosition (ppq);
    info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
    info.setBarCount ((juce::int64) std::floor (ppq / 4.0));
    info.setIsPlaying (true);
    return info;
}

juce::String configureBuses (juce::AudioProcessor& processor, int inputChannels)
{
    if (processor.getBusCount (true) < 1 || processor.getBusCount (false) < 1)
        return "the plug-in has no main input and output bus";

    const int preferredOutputs[] = { 2, inputChannels };
    for (int outputs : preferredOutputs)
    {
        // Starting from the current layout leaves buses other than the main pair as they are.
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (inputChannels);
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (outputs);
        if (outputs >= inputChannels && processor.setBusesLayout (layout))
            return {};
    }
    return "the plug-in accepts no bus layout for " + juce::String (inputChannels == 1 ? "mono" : "stereo")
           + " input";
}

OfflineRenderer::OfflineRenderer (juce::AudioProcessor& p, const RenderSettings& s)
    : processor (p), settings (s), playHead (s.tempo, s.sampleRate)
{
}

OfflineRenderer::~OfflineRenderer()
{
    // The processor holds a pointer to the playHead member, so it must be detached before this
    // object goes; after an explicit release() this does nothing.
    release();
}

void OfflineRenderer::prepare()
{
    inputChannels = processor.getTotalNumInputChannels();
    outputChannels = processor.getTotalNumOutputChannels();
    processor.setPlayHead (&playHead);
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    processor.prepareToPlay (settings.sampleRate, settings.blockSize);
    prepared = true;
}

void OfflineRenderer::release()
{
    if (! prepared)
        return;
    processor.releaseResources();
    processor.setPlayHead (nullptr);
    prepared = false;
}

juce::String OfflineRenderer::render (juce::AudioSource& input, juce::int64 inputLength, AudioOutputFile& output,
                                      const Progress& progress)
{
    jassert (prepared);
    const int block = settings.blockSize;
    const double rate = settings.sampleRate;
    // Processing is in place, so the buffer needs room for whichever side has more channels.
    const int ioChannels = std::max (inputChannels, outputChannels);
    juce::AudioBuffer<float> inputBlock (std::max (inputChannels, 1), block);
    juce::AudioBuffer<float> buffer (ioChannels, block);
    juce::MidiBuffer midi;

    // Without a tail length the tail runs until the output has died away: a
    // processor's reported tail is its longest possible one, not this one's.
    const bool autoTail = ! settings.tailSeconds.has_value();
    const auto tailLength = (juce::int64) std::llround ((autoTail ? maxAutoTailSeconds : *settings.tailSeconds) * rate);
    // The output is aligned with the input, as an offline host compensates
    // the latency: the first `latency` processed samples are dropped, and the
    // input's end and the tail come that much later.
    const auto latency = (juce::int64) std::max (0, processor.getLatencySamples());
    // With 48000 input samples, a 24000-sample tail and a latency of 256, 72256 samples are
    // processed and 72000 written.
    const auto maxLength = inputLength + tailLength + latency;
    const auto silenceLength = (juce::int64) std::llround (silenceSeconds * rate);
    juce::int64 silentRun = 0;

    input.prepareToPlay (block, rate);
    rendered = 0;
    while (rendered < maxLength)
    {
        const int n = (int) std::min<juce::int64> (block, maxLength - rendered);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), ioChannels, n);
        // Clearing gives the processor silence after the input's end and in channels the input
        // doesn't fill; otherwise the previous block's output would be fed back in.
        view.clear();

        const auto fromInput = (int) std::clamp<juce::int64> (inputLength - rendered, 0, n);
        if (fromInput > 0)
        {
            juce::AudioBuffer<float> in (inputBlock.getArrayOfWritePointers(), inputBlock.getNumChannels(), fromInput);
            input.getNextAudioBlock (juce::AudioSourceChannelInfo (in));
            for (int c = 0; c < inputChannels; ++c)
                view.copyFrom (c, 0, in, c, 0, fromInput);
        }

        playHead.setTimeInSamples (rendered);
        processor.processBlock (view, midi);
        midi.clear();

        // With a latency of 700 and blocks of 512, the first block is dropped whole and the second
        // loses 188 samples and writes 324.
        const auto skip = (int) std::clamp<juce::int64> (latency - rendered, 0, n);
        juce::AudioBuffer<float> out (buffer.getArrayOfWritePointers(), outputChannels, skip, n - skip);
        if (n > skip && ! output.write (out, n - skip))
            return output.writeError();
        rendered += n;

        if (autoTail && rendered > inputLength + latency)
        {
            float peak = 0.0f;
            for (int c = 0; c < outputChannels; ++c)
                peak = std::max (peak, out.getMagnitude (c, 0, n));
            // Silence is counted in whole blocks and one louder block restarts the count: at 48
            // kHz with blocks of 512, 96000 samples take 188 quiet blocks in a row, which stay in
            // the output.
            silentRun = peak < silenceLevel ? silentRun + n : 0;
            if (silentRun >= silenceLength)
                break;
        }

        if (progress)
        {
            const auto written = std::max<juce::int64> (0, rendered - latency);
            progress (written, ! autoTail ? maxLength - latency : written < inputLength ? inputLength
                                                                                        : 0);
        }
    }
    input.releaseResources();
    return {};
}

} // namespace hvk::render
