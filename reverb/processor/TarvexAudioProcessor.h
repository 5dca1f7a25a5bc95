#pragma once

// The reverb plug-in's processor: the product's data on the framework's
// processor base, the per-block audio path (tempo, lookahead detector,
// throttled impulse re-render, convolution engine, ducking, levels) and the
// state hooks.

#include "framework/core/DataTree.h"
#include "framework/core/PluginProcessor.h"
#include "reverb/processor/GainRamp.h"
#include "reverb/processor/LookaheadDetector.h"
#include "reverb/processor/ReverbDataController.h"

#include <atomic>
#include <memory>

class TarvexAudioProcessor : public hvk::PluginProcessor
{
public:
    using GainRamp = hvk::GainRamp;
    using LookaheadDetector = hvk::LookaheadDetector;
    using RunningMaxWindow = hvk::RunningMaxWindow;
    using EnvelopeFollower = hvk::EnvelopeFollower;

    static constexpr int numHostParameters = 32;

    // Builds the editor window for a processor. The plug-in entry passes the
    // product editor's; a processor made without one (the render tool, the
    // engine's tests) has no editor, and links none of the GUI.
    using EditorFactory = juce::AudioProcessorEditor* (*) (TarvexAudioProcessor&);

    explicit TarvexAudioProcessor (EditorFactory editorFactory = nullptr, InitSource initSource = InitSource::usersInitPreset);
    ~TarvexAudioProcessor() override;

    void releaseResources() override {}
    double getTailLengthSeconds() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return editorFactory != nullptr; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Host's prepare (any thread, never during processing): sizes every
    // buffer, lays out the impulse and renders its first segments.
    void prepareProcessing (double sampleRate, int maximumBlockSize) override;
    // Audio thread, once per sub-block.
    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Audio thread, at the end of a block in which the bypass crossfade ended.
    void afterProcessBlock() override;

    void handleGuiEvent (juce::ValueTree& event) override;
    void stripTransientState (juce::ValueTree& state) override;
    void addSessionValues (juce::ValueTree& state) override;
    void adjustLoadedState (juce::ValueTree& merged) override;
    void stateLoaded() override;
    bool upgradeState (juce::ValueTree& loaded) override;
    void timerUpdate() override;
    void hostValueTaken (hvk::HostParam& param) override;
    void hostValueDropped (hvk::HostParam& param) override;

    void setupData (hvk::PluginProcessor* processor);
    // Message thread: the "lookahead" callback. The audio thread applies it at its next block.
    void setLookahead (float ms);
    // Audio thread: fills the position from the host's play head, offset to the sub-block.
    bool queryPlayHead (juce::AudioPlayHead::CurrentPositionInfo& info);

    // Why the last state was not loaded (empty when it was); message thread.
    juce::String getStateRejection() const { return stateRejection; }

    hvk::ReverbDataController& getController() noexcept { return controller; }
    LookaheadDetector& getDetector() noexcept { return *detector; }
    double getTempo() const noexcept { return tempo.load(); }
    double getElapsedSeconds() const noexcept { return elapsedSeconds.load(); }

private:
    const EditorFactory editorFactory;
    // Audio thread: what a re-prepare at full bypass does, without allocating
    // and without rendering: engine, detector and ramps back to their start.
    void resetRunningState() noexcept;
    void holdTailResetFromStart() noexcept;
    // The host's tempo (clamped): a render follows when the timing is in beats.
    void followTempo (double bpm) noexcept;
    // The model's time and pre-delay scales from the tempo and the bases;
    // true when they changed.
    bool applyTempoScales() noexcept;
    float hostValue (int index) const noexcept;
    // Audio thread: the dry and wet ramps head for the host parameters' levels.
    void applyLevelTargets() noexcept;
    // A new impulse render starts from the pulled settings. Audio thread, or
    // the host's prepare (mayAllocate: the convolver memory grows at once).
    // The new response takes over from `delay` samples on.
    void startImpulseRender (bool mayAllocate, int64_t delay = 0) noexcept;
    // Audio thread: advances the render far enough for the next n samples
    // (unless not to synthesise in this block) and hands every finished
    // segment to the engine.
    void advanceImpulseRender (int n, bool synthesise = true) noexcept;
    void handOverFinishedSegments (int64_t blockEnd, int budget) noexcept;
    // Prepare, with the response all in: gives back at once what the first
    // blocks would hand the memory worker to free.
    void settleMemoryBeforeStream() noexcept;
    void cutEnvelopesToFirstEntries (juce::ValueTree envelopes, juce::UndoManager* undo);
    // Every number a loaded state brings that the host parameters do not
    // cover is checked here, once, on the merged state: the reverb's other
    // settings, the visible range and the envelopes.
    void sanitizeLoadedState (juce::ValueTree& merged);

    int blockSize = 512;
    double currentSampleRate = 44100.0; // the base's own sampleRate belongs to its wrapper
    std::atomic<double> elapsedSeconds { 0.0 };
    std::atomic<double> tempo { 120.0 };
    // The tempo a restored session last heard, for the next prepare (0: none).
    std::atomic<double> restoredTempo { 0.0 };
    juce::var loadedTempo; // the loaded state's, from upgradeState to adjustLoadedState
    std::atomic<bool> tailResetSeen { false };
    bool engineHeardInput = false;       // since the last prepare or reset of the engine
    bool synthesisWaitsOneBlock = false; // the next block carries a change's effect values alone
    // How far the host is ahead of real time: the audio it has had processed
    // beyond the wall time that passed (never below zero). Only a host that
    // renders faster than real time gets far ahead; there the render may
    // wait for the memory worker within the lead.
    double aheadOfRealTime = 0.0;
    int64_t lastBlockNanos = 0;

public:
    // Test seam: the clock the host's pace is measured by (nanoseconds; null:
    // the steady clock). One that stands still is a host of unbounded speed.
    int64_t (*paceClock)() noexcept = nullptr;

private:
    void followHostPace (int n) noexcept;
    bool waitForMemoryWithinLead() noexcept;
    void waitForRenderWithinLead (int64_t blockEnd) noexcept;
    // The most a block hands over of the segments the render worker made, in
    // multiples of the usual budget.
    static constexpr int workerLoadFactor = 4;
    int loadedAtRenderPost = -1; // segments the engine had taken when the render worker last went on
    bool dryLockKept = false;
    bool wetLockKept = false;
    juce::AudioBuffer<float> dryCopy; // the base's dryBuffer is the bypass copy
    hvk::DataTree paramsData { nullptr };
    GainRamp dryGain;
    GainRamp wetGain;
    hvk::SmoothFade resumeFade; // the reverb's input after the bypass lifts
    std::unique_ptr<LookaheadDetector> detector;
    hvk::ReverbDataController controller;
    juce::String stateRejection;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvexAudioProcessor)
};
