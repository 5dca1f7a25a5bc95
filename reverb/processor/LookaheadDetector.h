#pragma once

#include "reverb/engine/SmoothFade.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace hvk
{

// Maximum over a sliding window of the last `length` samples plus the current
// one, kept as two stacks so each sample costs constant amortised work.
struct RunningMaxWindow
{
    struct Entry
    {
        float value;
        float max;
    };

    int length = 0;
    std::vector<Entry> inputStack;  // newest entries, pushed one by one
    std::vector<Entry> outputStack; // oldest entry on top

    // Sizes both stacks for the window and empties them (may allocate).
    void prepare (int windowLength);
    // Audio thread: replaces every value by the window maximum, in place.
    void process (float* data, int n) noexcept;
    // Audio thread: moves the input stack onto the output stack.
    void refill() noexcept;
    // Holds a whole window (as it does once `length` samples went through).
    bool isFull() const noexcept { return length > 0 && (int) (inputStack.size() + outputStack.size()) == length; }

private:
    float windowMax() const noexcept;
};

// One-pole follower with separate attack and release: the gap between input
// and state shrinks tenfold (20 dB) in the given number of samples.
struct EnvelopeFollower
{
    int attackSamples = 100;
    int releaseSamples = 1000;
    double attackCoeff = 0.0;
    double releaseCoeff = 0.0;

    EnvelopeFollower() { setTimes (100, 1000); }
    static double coefficientFor (int samples) noexcept;
    void setTimes (int attack, int release) noexcept;
    // Audio thread: follows the magnitudes of `data` in place.
    void process (float* data, int n, double& state) const noexcept;
};

// Watches the input ahead of the reverb: input meter, ducking gains and the
// positions of transients that reset the tail. Settings arrive from the
// message thread as atomics and are applied by the audio thread at a block
// start; everything else belongs to the audio thread.
class LookaheadDetector
{
public:
    LookaheadDetector();

    // --- written by the message thread -------------------------------------
    std::atomic<float> requestedLookaheadMs { 0.0f };
    std::atomic<float> requestedReleaseMs { 500.0f };
    std::atomic<bool> transientTailReset { false };
    std::atomic<bool> duckingEnabled { false };
    std::atomic<float> duckingAmount { 0.0f }; // fraction: 1.0 = 100 %

    // --- meters: accumulated by the audio thread, read and restarted by the timer
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<bool> inputMeterReset { true };
    std::atomic<float> duckMin { 1.0f };
    std::atomic<bool> duckMeterReset { true };

    // --- audio thread ------------------------------------------------------
    double sampleRate = 48000.0;
    float lookaheadMs = 0.0f; // as applied to the delay lines
    float threshold = 1.0f;   // linear, written by the processor each block
    float thresholdHalf = 0.5f;
    std::vector<int> transientPositions;

    // Sizes every buffer for the block size and rate and clears the running
    // state. Allocation-free when called again with the same arguments.
    void prepare (int blockSize, double rate);

    // Audio thread: takes the settings the message thread changed since the
    // last block (lookahead, release time). Call at each block start.
    void applySettings() noexcept;

    bool isInUse() const noexcept;
    int latencySamples() const noexcept;

    // Audio thread: input delay, analysis, meter, ducking and transients
    // (everything before the dry copy is taken).
    void analyse (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    // Audio thread: the dry copy and the reverb input of the block just
    // analysed, as late as the latency asks. When the detector comes into use
    // or goes out of it they crossfade between the input and its delayed copy.
    void delayByLookahead (juce::AudioBuffer<float>& dry, juce::AudioBuffer<float>& wet, int numSamples) noexcept;

    // The ducking gains of the last analysed block (valid while ducking applies).
    const float* getDuckGains() const noexcept { return duckGain.data(); }
    // Ducking applies while it is on, and while it fades out after it went off.
    bool isDuckingActive() const noexcept { return duckingApplied; }
    // Every gain of the last block is exactly 1 (the detector rests in silence).
    bool duckGainsAllOne() const noexcept { return duckGainsAreOne; }
    // The moving RMS of the last block (valid while transient detection is on).
    const float* getRms() const noexcept { return rms.data(); }

    // Applies the lookahead algorithm to the delay lines (audio thread or prepare).
    void applyLookahead (float ms) noexcept;
    void applyReleaseTime (float ms) noexcept;

    // How far the analysis runs behind the input, and the dry and wet paths
    // behind it once any fade has ended.
    int analysisDelaySamples() const noexcept { return analysisDelay; }
    int pathDelaySamples() const noexcept { return pathFade.towardsB ? pathLatency : 0; }
    const EnvelopeFollower& getDuckFollower() const noexcept { return duckFollower; }
    int getWindowSamples() const noexcept { return windowSamples; }

private:
    void detectTransients (int n) noexcept;
    // The block's analysis is silence and every follower and window holds
    // only silence (the ducking follower low enough to leave the gains at 1):
    // works out the block's gains, levels and followers without the per-sample
    // arithmetic, with the same bits. False, and nothing done, otherwise.
    bool restInSilence (int n, int quietBefore) noexcept;

    std::vector<float> analysis;
    std::vector<float> duckGain;
    bool duckGainsAreOne = false;
    RunningMaxWindow transientPeak;
    std::vector<float> rms;
    std::vector<float> slowLevel;
    int64_t rmsSum = 0;
    std::vector<int64_t> rmsRing;
    double rmsScale;
    int64_t rmsLimit; // largest square a ring entry may hold, so the sum stays in 64 bits
    int rmsIndex = 0;
    int rmsFill = 800;
    int64_t rmsZero = 0;
    EnvelopeFollower slowFollower;
    double slowState = 0.0;
    bool gateOpen = false;
    int windowSamples = 960;
    // The recent input of each channel: the analysis and the delayed paths
    // read from it, so a change of lookahead or of use never restarts it.
    std::vector<float> history[2];
    int historyMask = 0;
    int historyPos = 0; // where the block just analysed starts
    int historyChannels = 1;
    int pathLatency = 0;    // the 50 ms of the detector's latency
    int lookaheadDelay = 0; // (50 - lookahead) ms
    int analysisDelay = 0;  // lookaheadDelay while in use, else 0
    hvk::SmoothFade pathFade;
    hvk::SmoothFade duckFade;
    bool duckingApplied = false;
    EnvelopeFollower duckFollower;
    double duckState = 0.0;
    RunningMaxWindow duckPeak;
    bool aboveThreshold = false;
    bool duckingActive = false;
    bool transientsActive = false;
    float appliedReleaseMs = -1.0f;
    int64_t quietRun = 0; // analysis samples in a row that were zero
};

} // namespace hvk
