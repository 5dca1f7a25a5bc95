#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace hvk::test
{

// A small processor with the product's host-facing shape (mono/stereo buses,
// tempo, XML state with a product check and version), for testing the render
// host without the reverb: out = gain * (in + echo * in delayed by one beat).
class EchoTestProcessor : public juce::AudioProcessor
{
public:
    static constexpr const char* magic = "EchoTest";
    static constexpr int stateVersion = 1;

    EchoTestProcessor();

    const juce::String getName() const override { return "EchoTest"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    // audio thread
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& data) override;
    void setStateInformation (const void* data, int size) override;

    juce::AudioParameterFloat* gainDb;
    juce::AudioParameterChoice* echo;
    // Milliseconds each block waits: a render slow enough to interrupt.
    juce::AudioParameterFloat* pauseMs;

    // Host faults this processor saw: blocks larger than prepared, processing unprepared.
    int hostFaults = 0;

private:
    double rate = 0.0;
    int maxBlock = 0;
    std::vector<std::vector<float>> history; // per channel, one beat at the slowest tempo it follows
    juce::int64 written = 0;
};

} // namespace hvk::test
