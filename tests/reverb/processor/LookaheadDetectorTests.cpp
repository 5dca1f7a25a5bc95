/*
 * Checks the detector behind ducking and transient tail reset, together with a running maximum and
 * an envelope follower. Settings are plain fields: a test sets them, calls prepare and passes
 * blocks to analyse, then reads duck gains, meters and block-relative transient positions before
 * the next block. While a feature is in use, analyse works on input delayed by 50 ms less the
 * lookahead, and delayByLookahead adds the lookahead to the dry and wet copies. State carries over
 * between blocks, so they have to be given in order.
 */
#include "reverb/processor/LookaheadDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using hvk::EnvelopeFollower;
using hvk::LookaheadDetector;
using hvk::RunningMaxWindow;

namespace
{
constexpr double detectorRate = 48000.0;
constexpr int detectorBlock = 256;

float dbToGain (float dB) { return std::pow (10.0f, dB / 20.0f); }

// Runs a mono signal through the detector block by block; returns the
// absolute sample indices of every transient found.
std::vector<int> runTransients (LookaheadDetector& d, const std::vector<float>& signal)
{
    std::vector<int> found;
    juce::AudioBuffer<float> b (1, detectorBlock);
    for (size_t start = 0; start + detectorBlock <= signal.size(); start += detectorBlock)
    {
        juce::FloatVectorOperations::copy (b.getWritePointer (0), signal.data() + start, detectorBlock);
        d.applySettings();
        d.analyse (b, detectorBlock);
        for (int p : d.transientPositions)
            found.push_back (static_cast<int> (start) + p);
    }
    return found;
}

// The detector holds half the threshold in a field of its own, so both have to change together.
// The tests call this after prepare.
void setThreshold (LookaheadDetector& d, float dB)
{
    d.threshold = dbToGain (dB);
    d.thresholdHalf = d.threshold * 0.5f;
}
} // namespace

TEST (RunningMaxWindow, MatchesANaiveWindowAcrossBlocks)
{
    std::mt19937 gen (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (3000);
    for (auto& v : x)
        v = dist (gen);

    // w counts the earlier samples, so with the current one the window covers w + 1. At 480 it
    // reaches back over several blocks of 97, and the final block has only 90 samples.
    for (int w : { 1, 5, 64, 480 })
    {
        RunningMaxWindow win;
        win.prepare (w);
        std::vector<float> y = x;
        for (size_t start = 0; start < y.size(); start += 97)
            win.process (y.data() + start, static_cast<int> (std::min<size_t> (97, y.size() - start)));
        for (size_t i = 0; i < x.size(); ++i)
        {
            float m = x[i];
            for (size_t k = 1; k <= static_cast<size_t> (w) && k <= i; ++k)
                m = std::max (m, x[i - k]);
            ASSERT_EQ (y[i], m) << "window " << w << " at " << i;
        }
    }
}

TEST (EnvelopeFollower, ClosesTwentyDecibelsOfTheGapInItsTime)
{
    EnvelopeFollower f;
    // Times are in samples. Closing 20 dB of a gap leaves a tenth of it: rising from 0 to 1
    // reaches 0.9 after 10 samples, and falling from 1 to 0 reaches 0.1 after 100.
    f.setTimes (10, 100);
    std::vector<float> up (10, 1.0f);
    double state = 0.0;
    f.process (up.data(), 10, state);
    EXPECT_NEAR (up.back(), 0.9, 1e-6);
    std::vector<float> down (100, 0.0f);
    state = 1.0;
    f.process (down.data(), 100, state);
    EXPECT_NEAR (down.back(), 0.1, 1e-6);
}

TEST (LookaheadDetector, DelaysFollowTheLookahead)
{
    // The analysis runs (50 - lookahead) ms behind the input, the dry and
    // wet paths 50 ms, lookahead ms behind the analysis.
    LookaheadDetector d;
    d.duckingEnabled = true;
    d.requestedLookaheadMs = 10.0f;
    d.prepare (detectorBlock, detectorRate);
    EXPECT_EQ (d.analysisDelaySamples(), 1920);
    EXPECT_EQ (d.pathDelaySamples(), 2400);

    d.requestedLookaheadMs = 50.0f;
    // A lookahead changed after prepare is taken over here. Only the analysis delay moves; the
    // path delay stays at 2400, so the latency does not shift with the setting.
    d.applySettings();
    EXPECT_EQ (d.analysisDelaySamples(), 0);
    EXPECT_EQ (d.pathDelaySamples(), 2400);
}

TEST (LookaheadDetector, LatencyOnlyWhileInUse)
{
    LookaheadDetector d;
    d.requestedLookaheadMs = 10.0f;
    d.prepare (detectorBlock, 44100.0);
    EXPECT_EQ (d.latencySamples(), 0); // ducking and transient reset both off
    d.duckingEnabled = true;
    // The latency is the full 50 ms at 44.1 kHz, not the 10 ms of lookahead. The flags count at
    // once, with no applySettings in between.
    EXPECT_EQ (d.latencySamples(), 2205);
    d.duckingEnabled = false;
    d.transientTailReset = true;
    EXPECT_EQ (d.latencySamples(), 2205);
    d.requestedLookaheadMs = 0.0f;
    d.applySettings();
    // Zero lookahead reports no latency even though the transient reset is still on.
    EXPECT_EQ (d.latencySamples(), 0);
}

TEST (LookaheadDetector, IdleDetectorStillMetersTheInput)
{
    LookaheadDetector d;
    d.prepare (detectorBlock, detectorRate);
    juce::AudioBuffer<float> b (2, detectorBlock);
    b.clear();
    b.setSample (0, 10, 0.8f);
    b.setSample (1, 10, -0.4f);
    d.analyse (b, detectorBlock);
    EXPECT_FLOAT_EQ (d.inputPeak.load(), 0.2f); // mono analysis: (0.8 - 0.4) / 2
    EXPECT_EQ (d.duckMin.load(), 1.0f);
    EXPECT_EQ (b.getSample (0, 10), 0.8f); // no delay line runs
}

TEST (LookaheadDetector, DuckingBelowThresholdLeavesUnityGain)
{
    LookaheadDetector d;
    d.duckingEnabled = true;
    d.duckingAmount = 1.0f;
    d.prepare (detectorBlock, detectorRate);
    setThreshold (d, -10.0f);
    juce::AudioBuffer<float> b (1, detectorBlock);
    const float amp = dbToGain (-20.0f);
    int t = 0;
    for (int k = 0; k < 100; ++k)
    {
        for (int i = 0; i < detectorBlock; ++i, ++t)
            b.setSample (0, i, (float) (amp * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t / detectorRate)));
        d.analyse (b, detectorBlock);
        // The gain has to be exactly 1, not just close, so that a signal under the threshold
        // passes unchanged.
        for (int i = 0; i < detectorBlock; ++i)
            ASSERT_EQ (d.getDuckGains()[i], 1.0f);
    }
}

TEST (LookaheadDetector, FullScaleSineDucksByTheExcessOverThreshold)
{
    LookaheadDetector d;
    d.duckingEnabled = true;
    d.duckingAmount = 1.0f;
    d.prepare (detectorBlock, detectorRate);
    setThreshold (d, -10.0f);
    juce::AudioBuffer<float> b (1, detectorBlock);
    int t = 0;
    for (int k = 0; k < 200; ++k) // about a second: long past the 10 ms attack
    {
        for (int i = 0; i < detectorBlock; ++i, ++t)
            b.setSample (0, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t / detectorRate));
        d.analyse (b, detectorBlock);
    }
    // The sine peaks 10 dB over the threshold, and the full amount takes all of that off. The 10
    // ms peak window spans more than four periods of 440 Hz, so the envelope follows the crests
    // and not the waveform.
    const float gainDb = 20.0f * std::log10 (d.getDuckGains()[detectorBlock - 1]);
    EXPECT_NEAR (gainDb, -10.0f, 0.2f);
    EXPECT_NEAR (20.0f * std::log10 (d.duckMin.load()), -10.0f, 0.2f);
}

TEST (LookaheadDetector, DuckingReleasesWithItsReleaseTime)
{
    LookaheadDetector d;
    d.duckingEnabled = true;
    d.duckingAmount = 1.0f;
    d.requestedReleaseMs = 100.0f;
    d.prepare (detectorBlock, detectorRate);
    setThreshold (d, -40.0f);
    juce::AudioBuffer<float> b (1, detectorBlock);
    // 40 blocks are 10240 samples, about 213 ms at full scale, so the attack has settled before
    // the silence begins.
    for (int k = 0; k < 40; ++k)
    {
        juce::FloatVectorOperations::fill (b.getWritePointer (0), 1.0f, detectorBlock);
        d.analyse (b, detectorBlock);
    }
    EXPECT_NEAR (d.getDuckGains()[detectorBlock - 1], 0.01f, 0.001f); // 40 dB over threshold, amount 100 %
    // Silence: after the 10 ms peak window the envelope falls 20 dB in 100 ms,
    // so the gain rises 20 dB; at 40 dB of excess it is then 20 dB down.
    b.clear();
    const int releaseStart = static_cast<int> (detectorRate * 0.01) + 1;
    // The probe is 481 + 4800 = 5281 samples into the silence, with the envelope at -20 dB and
    // still 20 dB over the threshold. The loop collects 22 blocks, or 5632 gains, so that index
    // exists.
    const int probe = releaseStart + static_cast<int> (detectorRate * 0.1);
    std::vector<float> gains;
    for (int k = 0; k * detectorBlock < probe + detectorBlock; ++k)
    {
        d.analyse (b, detectorBlock);
        gains.insert (gains.end(), d.getDuckGains(), d.getDuckGains() + detectorBlock);
    }
    EXPECT_NEAR (20.0f * std::log10 (gains[static_cast<size_t> (probe)]), -20.0f, 0.5f);
}

TEST (LookaheadDetector, BurstAfterSilenceGivesOneTransient)
{
    LookaheadDetector d;
    d.transientTailReset = true;
    d.prepare (detectorBlock, detectorRate);
    setThreshold (d, -20.0f);
    std::vector<float> x (static_cast<size_t> (detectorRate * 0.5), 0.0f);
    const int onset = 9000;
    for (size_t i = onset; i < x.size(); ++i)
        x[i] = (float) (0.5f * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * static_cast<double> (i) / detectorRate));
    const auto found = runTransients (d, x);
    ASSERT_EQ (found.size(), 1u);
    // The default lookahead adds no analysis delay, so positions compare directly with input
    // indices. 48 samples are one period of the 1 kHz tone.
    EXPECT_GE (found[0], onset);
    EXPECT_LT (found[0], onset + 48); // within a millisecond of the onset
}

TEST (LookaheadDetector, SecondBurstNeedsTheLevelToFallFirst)
{
    LookaheadDetector d;
    d.transientTailReset = true;
    d.prepare (detectorBlock, detectorRate);
    setThreshold (d, -20.0f);
    std::vector<float> x (static_cast<size_t> (detectorRate), 0.0f);
    // Both bursts start and end on multiples of 48 samples, one period of the tone, so neither
    // edge adds a jump of its own.
    auto burst = [&x] (int from, int to, float amp)
    {
        for (int i = from; i < to; ++i)
            x[static_cast<size_t> (i)] = (float) (amp * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / detectorRate));
    };
    burst (4800, 24000, 0.5f);
    burst (33600, 43200, 0.5f); // after 200 ms of silence: a new one
    const auto found = runTransients (d, x);
    ASSERT_EQ (found.size(), 2u);
    EXPECT_NEAR (found[0], 4800, 48);
    EXPECT_NEAR (found[1], 33600, 48);
}

TEST (LookaheadDetector, SlowlyRisingLevelTriggersNothing)
{
    LookaheadDetector d;
    d.transientTailReset = true;
    d.prepare (detectorBlock, detectorRate);
    setThreshold (d, -30.0f);
    // 10 dB per second from -60 dB: far slower than the 20 ms follower.
    std::vector<float> x (static_cast<size_t> (detectorRate * 5), 0.0f);
    // The level crosses the -30 dB threshold after 3 s and ends near -10 dB, so passing the
    // threshold alone must not trigger. Within 20 ms it rises by only 0.2 dB.
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / detectorRate;
        x[i] = static_cast<float> (std::pow (10.0, (-60.0 + 10.0 * t) / 20.0)
                                   * std::sin (2.0 * juce::MathConstants<double>::pi * 500.0 * t));
    }
    EXPECT_TRUE (runTransients (d, x).empty());
}

TEST (LookaheadDetector, MovingRmsSurvivesSamplesAtTheSanitiserLimit)
{
    LookaheadDetector d;
    d.transientTailReset = true;
    d.prepare (detectorBlock, detectorRate);
    setThreshold (d, 10.0f);
    juce::AudioBuffer<float> b (1, detectorBlock);
    for (int k = 0; k < 40; ++k)
    {
        // Alternating full-size samples have a true RMS of 1000, far above the 256 where the
        // reading saturates. Four blocks, or 1024 samples, are allowed for the window to fill.
        for (int i = 0; i < detectorBlock; ++i)
            b.setSample (0, i, (i & 1) ? -1000.0f : 1000.0f);
        d.analyse (b, detectorBlock);
        if (k >= 4) // the window has filled: the RMS saturates instead of wrapping
        {
            for (int i = 0; i < detectorBlock; ++i)
                ASSERT_NEAR (d.getRms()[i], 256.0f, 1.0f) << k << " " << i;
        }
    }
    // Back to a normal level: the fixed-point sum must come back exactly.
    std::vector<float> y (static_cast<size_t> (detectorRate * 0.2), 0.0f);
    // The threshold drops before the silence is run, so that a remainder left in the running sum
    // could show up as a false transient; at the earlier +10 dB it could go unnoticed.
    setThreshold (d, -20.0f);
    auto found = runTransients (d, y);
    EXPECT_TRUE (found.empty());
    std::vector<float> z (static_cast<size_t> (detectorRate * 0.2), 0.0f);
    for (size_t i = 4800; i < z.size(); ++i)
        z[i] = (float) (0.5f * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * static_cast<double> (i) / detectorRate));
    // The same detector is used again, so this shows that the overload has not stopped it from
    // finding a normal onset in its place.
    found = runTransients (d, z);
    ASSERT_EQ (found.size(), 1u);
    EXPECT_NEAR (found[0], 4800, 48);
}

TEST (LookaheadDetector, InputIsDelayedByFiftyMinusLookahead)
{
    // A burst's transient is found 40 ms after it comes in; the wet path
    // brings it 50 ms after.
    LookaheadDetector d;
    d.transientTailReset = true;
    d.requestedLookaheadMs = 10.0f;
    d.prepare (detectorBlock, detectorRate);
    setThreshold (d, -20.0f);
    juce::AudioBuffer<float> b (1, detectorBlock);
    juce::AudioBuffer<float> dry (1, detectorBlock), wet (1, detectorBlock);
    const int onset = 5;
    int transient = -1, firstOut = -1;
    for (int k = 0; k < 20; ++k)
    {
        for (int i = 0; i < detectorBlock; ++i)
        {
            const int t = k * detectorBlock + i;
            b.setSample (0, i, t >= onset ? 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (t - onset) / detectorRate) : 0.0f);
        }
        d.analyse (b, detectorBlock);
        if (transient < 0 && ! d.transientPositions.empty())
            transient = k * detectorBlock + d.transientPositions.front();
        // The copies are taken after analyse, which has already delayed b by 40 ms, and
        // delayByLookahead adds the last 10 ms. Copied before analyse, they would lack 1920 of the
        // 2400 samples.
        dry.makeCopyOf (b);
        wet.makeCopyOf (b);
        d.delayByLookahead (dry, wet, detectorBlock);
        // The search ends at the first non-zero wet sample. The 20 blocks hold 5120 samples,
        // enough to reach the one expected at 2406.
        for (int i = 0; i < detectorBlock && firstOut < 0; ++i)
            if (wet.getSample (0, i) != 0.0f)
                firstOut = k * detectorBlock + i;
    }
    // The transient has to fall between 1925 and 1972: onset 5 plus 40 ms, with one millisecond
    // for the detector to react.
    EXPECT_GE (transient, onset + 1920);
    EXPECT_LT (transient, onset + 1920 + 48);
    EXPECT_EQ (firstOut, onset + 1 + 2400); // the sine's first sample is 0
}
