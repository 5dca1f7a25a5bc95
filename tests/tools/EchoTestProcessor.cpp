/*
 * Applies a gain and adds one echo at half level, one beat after the input, to mono or stereo
 * audio. prepareToPlay has to run first: it sizes one ring buffer per input channel and resets the
 * sample counter, from which processBlock finds both the slot to write and the slot one beat back.
 * The parameters are read once per block. The two state functions carry gain and echo as XML and
 * leave the pause out.
 */
#include "EchoTestProcessor.h"

namespace hvk::test
{
namespace
{
constexpr double slowestBpm = 20.0; // slower tempi are clamped: keeps the history short
}

EchoTestProcessor::EchoTestProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // The text function gives the bare number with one decimal; the unit comes from the label, so
    // -6 reads as "-6.0" plus "dB".
    addParameter (gainDb = new juce::AudioParameterFloat ({ "gain", 1 }, "Gain", { -24.0f, 24.0f }, 0.0f,
                                                          juce::AudioParameterFloatAttributes().withLabel ("dB").withStringFromValueFunction (
                                                              [] (float v, int)
                                                              {
                                                                  return juce::String (v, 1);
                                                              })));
    addParameter (echo = new juce::AudioParameterChoice ({ "echo", 1 }, "Echo", { "Off", "On" }, 1));
    addParameter (pauseMs = new juce::AudioParameterFloat ({ "pause", 1 }, "Pause", { 0.0f, 100.0f }, 0.0f));
}

bool EchoTestProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    // Stereo to mono is refused, so a block never has more than two channels, which the
    // two-element frame in processBlock relies on.
    const int in = layout.getMainInputChannels(), out = layout.getMainOutputChannels();
    return (in == 1 && (out == 1 || out == 2)) || (in == 2 && out == 2);
}

void EchoTestProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    rate = sampleRate;
    maxBlock = maximumBlockSize;
    // Room for the longest delay plus one sample: at 48000 Hz and 20 bpm a beat is 144000 samples
    // and the ring has 144001 slots.
    history.assign ((size_t) getTotalNumInputChannels(),
                    std::vector<float> ((size_t) std::ceil (sampleRate * 60.0 / slowestBpm) + 1, 0.0f));
    written = 0;
}

void EchoTestProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    // Before prepareToPlay the rate is 0 and the history is empty, so going on would index a
    // missing channel.
    if (rate <= 0.0 || n > maxBlock)
    {
        ++hostFaults;
        buffer.clear();
        return;
    }

    double bpm = 120.0;
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            bpm = position->getBpm().orFallback (120.0);
    // At 48000 Hz and 120 bpm this gives 24000 samples. A tempo below 20 counts as 20, which keeps
    // the delay shorter than the ring.
    const auto delay = (juce::int64) std::llround (rate * 60.0 / juce::jmax (bpm, slowestBpm));
    const float gain = juce::Decibels::decibelsToGain (gainDb->get());
    const float echoGain = echo->getIndex() == 1 ? 0.5f : 0.0f;

    const int ins = getTotalNumInputChannels(), outs = getTotalNumOutputChannels();
    const auto length = (juce::int64) history[0].size();
    for (int i = 0; i < n; ++i)
    {
        // Position since prepareToPlay, not within the block, so the way a host cuts the signal
        // into blocks does not change the echo.
        const auto t = written + i;
        float y[2] = {};
        for (int c = 0; c < ins; ++c)
        {
            auto& h = history[(size_t) c];
            const float x = buffer.getSample (c, i);
            // During the first beat there is nothing to repeat yet, and t - delay would be
            // negative.
            const float delayed = t >= delay ? h[(size_t) ((t - delay) % length)] : 0.0f;
            // The dry input is stored, not the output, so there is a single echo and no feedback.
            h[(size_t) (t % length)] = x;
            y[c] = gain * (x + echoGain * delayed);
        }
        // Outputs share the buffer with the inputs, so they are written only after the whole frame
        // has been read. With mono input the second output takes channel 0.
        for (int c = 0; c < outs; ++c)
            buffer.setSample (c, i, y[c < ins ? c : 0]);
    }
    written += n;
    if (const auto pause = pauseMs->get(); pause > 0.0f)
        juce::Thread::sleep ((int) pause);
}

void EchoTestProcessor::getStateInformation (juce::MemoryBlock& data)
{
    juce::ValueTree state ("echostate");
    state.setProperty ("magic", magic, nullptr);
    state.setProperty ("version", stateVersion, nullptr);
    juce::ValueTree params ("params");
    params.setProperty ("gain", gainDb->get(), nullptr);
    params.setProperty ("echo", echo->getIndex(), nullptr);
    state.appendChild (params, nullptr);
    data.replaceAll (state.toXmlString().toRawUTF8(), state.toXmlString().getNumBytesAsUTF8());
}

void EchoTestProcessor::setStateInformation (const void* data, int size)
{
    auto xml = juce::parseXML (juce::String::createStringFromData (data, size));
    if (xml == nullptr)
        return;
    const auto state = juce::ValueTree::fromXml (*xml);
    // A missing magic reads as an empty string and is refused; a version above the current one is
    // refused too. Nothing has been changed at this point.
    if (state.getProperty ("magic").toString() != magic || (int) state.getProperty ("version") > stateVersion)
        return;
    const auto params = state.getChildWithName ("params");
    // The parameter takes a normalised value, so decibels are converted first. An absent property
    // falls back to 0 dB here and to echo on below.
    gainDb->setValueNotifyingHost (gainDb->convertTo0to1 ((float) params.getProperty ("gain", 0.0)));
    echo->setValueNotifyingHost (echo->convertTo0to1 ((float) (int) params.getProperty ("echo", 1)));
}

} // namespace hvk::test
