#include "reverb/processor/LookaheadDetector.h"

#include "framework/core/DelayLine.h"
#include "reverb/engine/FastLevelMath.h"
#include "reverb/engine/SilenceShortcuts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hvk
{

//==============================================================================
void RunningMaxWindow::prepare (int windowLength)
{
    length = std::max (0, windowLength);
    inputStack.clear();
    outputStack.clear();
    // Both stacks hold at most length + 1 entries, so the audio thread never grows them.
    inputStack.reserve (static_cast<size_t> (length) + 1);
    outputStack.reserve (static_cast<size_t> (length) + 1);
}

float RunningMaxWindow::windowMax() const noexcept
{
    if (inputStack.empty())
        return outputStack.back().max;
    if (outputStack.empty())
        return inputStack.back().max;
    return std::max (inputStack.back().max, outputStack.back().max);
}

void RunningMaxWindow::refill() noexcept
{
    while (! inputStack.empty())
    {
        const float v = inputStack.back().value;
        inputStack.pop_back();
        const float m = outputStack.empty() ? v : std::max (v, outputStack.back().max);
        outputStack.push_back ({ v, m });
    }
}

void RunningMaxWindow::process (float* data, int n) noexcept
{
    if (n <= 0 || length <= 0)
        return;
    auto push = [this] (float v)
    {
        const float m = inputStack.empty() ? v : std::max (v, inputStack.back().max);
        inputStack.push_back ({ v, m });
    };
    int i = 0;
    for (; i < n && static_cast<int> (inputStack.size() + outputStack.size()) < length; ++i)
    {
        push (data[i]);
        data[i] = windowMax();
    }
    for (; i < n; ++i)
    {
        if (outputStack.empty())
            refill();
        push (data[i]);
        data[i] = windowMax();
        outputStack.pop_back();
    }
}

//==============================================================================
double EnvelopeFollower::coefficientFor (int samples) noexcept
{
    return std::pow (0.1, 1.0 / static_cast<double> (std::max (samples, 1)));
}

void EnvelopeFollower::setTimes (int attack, int release) noexcept
{
    attackSamples = attack;
    releaseSamples = release;
    attackCoeff = coefficientFor (attack);
    releaseCoeff = coefficientFor (release);
}

void EnvelopeFollower::process (float* data, int n, double& state) const noexcept
{
    double y = state;
    for (int i = 0; i < n; ++i)
    {
        const double x = std::abs (static_cast<double> (data[i]));
        const double c = x > y ? attackCoeff : releaseCoeff;
        y = x + (y - x) * c;
        data[i] = static_cast<float> (y);
    }
    state = y;
}

//==============================================================================
namespace
{
float magnitudePeak (const float* data, int n) noexcept
{
    auto range = juce::FloatVectorOperations::findMinAndMax (data, n);
    return std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
}
} // namespace

LookaheadDetector::LookaheadDetector()
    : rmsRing (800, 0),
      rmsScale (std::ldexp (1.0, 47) / 800.0),
      rmsLimit (std::numeric_limits<int64_t>::max() / 800)
{
}

void LookaheadDetector::prepare (int blockSize, double rate)
{
    blockSize = std::max (1, blockSize);
    sampleRate = rate;
    analysis.resize (static_cast<size_t> (blockSize));
    duckGain.resize (static_cast<size_t> (blockSize));
    inputMeterReset.store (true);
    rms.resize (static_cast<size_t> (blockSize));
    slowLevel.resize (static_cast<size_t> (blockSize));

    windowSamples = static_cast<int> (rate * 0.02 + 0.5);
    const int ringSize = std::max (1, windowSamples);
    if (static_cast<int> (rmsRing.size()) != ringSize)
    {
        rmsRing.assign (static_cast<size_t> (ringSize), 0);
        rmsScale = std::ldexp (1.0, 47) / static_cast<double> (ringSize);
        rmsLimit = std::numeric_limits<int64_t>::max() / ringSize;
        rmsIndex = 0;
    }
    rmsSum = 0;
    rmsZero = 0;
    rmsFill = static_cast<int> (rmsRing.size());

    if (slowFollower.attackSamples != windowSamples || slowFollower.releaseSamples != 0)
    {
        slowFollower.attackSamples = windowSamples;
        slowFollower.releaseSamples = 0;
        slowFollower.attackCoeff = EnvelopeFollower::coefficientFor (windowSamples);
        slowFollower.releaseCoeff = 0.1;
    }
    slowState = 0.0;

    transientPeak.prepare (windowSamples);
    gateOpen = false;
    aboveThreshold = false;

    // One transient per sample at most, so a block never outgrows this.
    transientPositions.reserve (static_cast<size_t> (blockSize));
    transientPositions.clear();

    duckPeak.prepare (static_cast<int> (rate * 0.01));
    duckState = 0.0;
    duckMeterReset.store (true);
    appliedReleaseMs = -1.0f;
    applyReleaseTime (requestedReleaseMs.load());

    // The history holds the latency and a block behind it, so each block is
    // written whole before anything reads it.
    pathLatency = static_cast<int> (rate * 0.001 * 50.0);
    const size_t historySize = hvk::DelayLine<float>::ringSizeFor (pathLatency + blockSize + 1);
    for (auto& h : history)
        h.assign (historySize, 0.0f);
    historyMask = static_cast<int> (historySize) - 1;
    historyPos = 0;
    const int fadeLength = static_cast<int> (rate * 0.02);
    pathFade.setLength (fadeLength);
    duckFade.setLength (fadeLength);
    applyLookahead (requestedLookaheadMs.load());
    // The stream starts in the state the settings ask for, without a fade.
    pathFade.jumpTo (isInUse());
    duckFade.jumpTo (duckingEnabled.load());
    duckingApplied = duckFade.towardsB;
}

void LookaheadDetector::applySettings() noexcept
{
    const float ms = requestedLookaheadMs.load();
    if (ms != lookaheadMs)
        applyLookahead (ms);
    const float release = requestedReleaseMs.load();
    if (release != appliedReleaseMs)
        applyReleaseTime (release);
}

void LookaheadDetector::applyLookahead (float ms) noexcept
{
    lookaheadMs = ms;
    const double d = sampleRate * static_cast<double> (0.001f);
    const float fromInput = 50.0f - std::clamp (ms, 0.0f, 50.0f);
    lookaheadDelay = std::clamp (static_cast<int> (static_cast<double> (fromInput) * d + 0.5), 0, pathLatency);
    analysisDelay = isInUse() ? lookaheadDelay : 0;
}

void LookaheadDetector::applyReleaseTime (float ms) noexcept
{
    appliedReleaseMs = ms;
    const int a = static_cast<int> (0.01 * sampleRate);
    const int b = static_cast<int> (static_cast<double> (ms) * (0.001 * sampleRate));
    if (a != duckFollower.attackSamples || b != duckFollower.releaseSamples)
        duckFollower.setTimes (a, b);
}

bool LookaheadDetector::isInUse() const noexcept
{
    return (duckingEnabled.load (std::memory_order_relaxed) || transientTailReset.load (std::memory_order_relaxed))
           && lookaheadMs > 0.0f;
}

int LookaheadDetector::latencySamples() const noexcept
{
    return isInUse() ? static_cast<int> (sampleRate * 0.001 * 50.0) : 0;
}

void LookaheadDetector::analyse (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    if (n <= 0 || numChannels <= 0)
        return;

    duckingActive = duckingEnabled.load (std::memory_order_relaxed);
    transientsActive = transientTailReset.load (std::memory_order_relaxed);
    const bool inUse = (duckingActive || transientsActive) && lookaheadMs > 0.0f;

    // 1. The input goes into the history; the analysis reads it (50 -
    // lookahead) ms late while the detector is in use. A switch into or out
    // of use crossfades the dry and wet paths (delayByLookahead).
    if (n > historyMask + 1 - pathLatency)
        return; // longer than prepared: nothing of this block can be kept
    analysisDelay = inUse ? lookaheadDelay : 0;
    pathFade.head (inUse);
    historyChannels = numChannels;
    // In at most two runs: the ring wraps once.
    const int firstRun = std::min (n, historyMask + 1 - historyPos);
    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = buffer.getReadPointer (c);
        float* h = history[c].data();
        std::copy_n (x, firstRun, h + historyPos);
        std::copy_n (x + firstRun, n - firstRun, h);
    }

    // 2. Analysis signal (grows only for a block longer than prepared).
    if (static_cast<int> (analysis.size()) < n)
    {
        analysis.resize (static_cast<size_t> (n));
        duckGain.resize (static_cast<size_t> (n));
    }
    float* a = analysis.data();
    const int from = (historyPos - analysisDelay) & historyMask;
    const int run = std::min (n, historyMask + 1 - from);
    if (numChannels == 2)
    {
        const float* l = history[0].data();
        const float* r = history[1].data();
        for (int i = 0; i < run; ++i)
            a[i] = (l[from + i] + r[from + i]) * 0.5f;
        for (int i = run; i < n; ++i)
            a[i] = (l[i - run] + r[i - run]) * 0.5f;
    }
    else
    {
        const float* h = history[0].data();
        std::copy_n (h + from, run, a);
        std::copy_n (h, n - run, a + run);
    }

    // 3. Input meter.
    const float peak = magnitudePeak (a, n);
    if (inputMeterReset.exchange (false))
        inputPeak.store (peak);
    else if (peak > inputPeak.load (std::memory_order_relaxed))
        inputPeak.store (peak);

    // 4. Ducking. Switched on or off, its gains fade in or out.
    duckFade.head (duckingActive);
    duckingApplied = ! duckFade.isAtA();
    const int64_t quietBefore = quietRun;
    quietRun = isAllZero (a, n) ? quietRun + n : 0;
    duckGainsAreOne = false;
    if (quietRun > quietBefore && restInSilence (n, (int) std::min<int64_t> (quietBefore, std::numeric_limits<int>::max())))
        return;
    if (duckingApplied)
    {
        float* g = duckGain.data();
        juce::FloatVectorOperations::copy (g, a, n);
        duckPeak.process (g, n);
        duckFollower.process (g, n, duckState);
        const float inverseThreshold = 1.0f / threshold;
        const float amount = duckingAmount.load (std::memory_order_relaxed);
        float smallest = 1.0f;
        for (int i = 0; i < n; ++i)
        {
            const float full = std::pow (std::max (1.0f, g[i] * inverseThreshold), -amount);
            const float gain = 1.0f - (duckFade.isAtB() ? 1.0f : duckFade.next()) * (1.0f - full);
            g[i] = gain;
            smallest = std::min (smallest, gain);
        }
        if (duckMeterReset.exchange (false))
            duckMin.store (smallest);
        else if (smallest < duckMin.load (std::memory_order_relaxed))
            duckMin.store (smallest);
    }
    else
    {
        duckMin.store (1.0f);
    }

    // 5./6. Transients. The levels are followed even while the reset is
    // off, so that switching it on finds them settled rather than rising
    // from silence like a transient.
    transientPositions.clear();
    detectTransients (n);
}

bool LookaheadDetector::restInSilence (int n, int quietBefore) noexcept
{
    // Windows full of zeros stay so and give zeros; the moving RMS of a ring
    // of zeros is zero; the slow follower at zero stays there; a closed gate
    // stays closed. The ducking follower only decays (x = 0 leaves y c); while
    // it is at or below the threshold every gain is exactly 1.
    if (! silenceShortcutsEnabled() || ! transientPeak.isFull() || quietBefore < transientPeak.length || rmsFill != 0
        || rmsSum != 0 || slowState != 0.0 || gateOpen || aboveThreshold || static_cast<int> (rms.size()) < n)
        return false;
    const float inverseThreshold = 1.0f / threshold;
    if (duckingApplied
        && (! duckFade.isAtB() || ! duckPeak.isFull() || quietBefore < duckPeak.length
            || ! ((float) duckState * inverseThreshold <= 1.0f)))
        return false;

    if (duckingApplied)
    {
        // The follower's release on zeros, y = 0 + (y - 0) c, one product at a
        // time: adding 0 to a product changes it only where it is a zero, which
        // then stays a zero, positive.
        double y = duckState;
        const double c = duckFollower.releaseCoeff;
        for (int i = 0; i < n && y != 0.0; ++i)
            y *= c;
        duckState = y == 0.0 && n > 0 ? 0.0 : y;
        std::fill_n (duckGain.data(), n, 1.0f);
        duckGainsAreOne = true;
        if (duckMeterReset.exchange (false))
            duckMin.store (1.0f);
    }
    else
    {
        duckMin.store (1.0f);
    }
    transientPositions.clear();
    std::fill_n (rms.data(), n, 0.0f);
    std::fill_n (analysis.data(), n, 0.0f);
    rmsIndex = static_cast<int> ((rmsIndex + (int64_t) n) % static_cast<int64_t> (rmsRing.size()));
    return true;
}

void LookaheadDetector::detectTransients (int n) noexcept
{
    if (static_cast<int> (rms.size()) < n)
    {
        rms.resize (static_cast<size_t> (n));
        slowLevel.resize (static_cast<size_t> (n));
    }
    float* a = analysis.data();
    float* r = rms.data();
    float* s = slowLevel.data();

    juce::FloatVectorOperations::copy (r, a, n);
    juce::FloatVectorOperations::abs (a, a, n);
    transientPeak.process (a, n);

    // Moving RMS in fixed point: exact under addition and removal, so it never
    // drifts. Each square is capped so the full ring cannot pass 64 bits even
    // for the +-1000 samples the sanitiser lets through.
    const int ringSize = static_cast<int> (rmsRing.size());
    const double limit = static_cast<double> (rmsLimit);
    for (int i = 0; i < n; ++i)
    {
        const double sq = static_cast<double> (r[i]) * static_cast<double> (r[i]) * rmsScale;
        const int64_t q = sq < limit ? static_cast<int64_t> (sq) : rmsLimit;
        rmsSum += q;
        int64_t removed;
        if (rmsFill > 0)
        {
            removed = rmsZero;
            --rmsFill;
        }
        else
        {
            removed = rmsRing[static_cast<size_t> (rmsIndex)];
        }
        rmsSum -= removed;
        rmsRing[static_cast<size_t> (rmsIndex)] = q;
        if (++rmsIndex >= ringSize)
            rmsIndex = 0;
        r[i] = static_cast<float> (std::sqrt (static_cast<double> (rmsSum) * 0x1p-47));
    }

    juce::FloatVectorOperations::copy (s, r, n);
    slowFollower.process (s, n, slowState);
    if (! transientsActive)
    {
        gateOpen = false;
        aboveThreshold = false;
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const float d = hvk::fastGainToDb (r[i]) - hvk::fastGainToDb (s[i]);
        if (gateOpen)
        {
            if (d < 0.5f)
            {
                gateOpen = false;
                a[i] = 0.0f;
            }
        }
        else if (d > 2.5f)
        {
            gateOpen = true;
        }
        else
        {
            a[i] = 0.0f;
        }
    }

    for (int i = 0; i < n; ++i)
    {
        const float v = a[i];
        if (aboveThreshold)
        {
            if (v <= thresholdHalf)
                aboveThreshold = false;
        }
        else if (v >= threshold)
        {
            aboveThreshold = true;
            if (transientPositions.size() < transientPositions.capacity())
                transientPositions.push_back (i);
        }
    }
}

void LookaheadDetector::delayByLookahead (juce::AudioBuffer<float>& dry, juce::AudioBuffer<float>& wet, int n) noexcept
{
    if (n > historyMask + 1 - pathLatency)
        return;
    const int start = historyPos;
    historyPos = (historyPos + n) & historyMask;
    if (pathFade.isAtA())
        return; // the paths are the input itself
    const int channels = std::min ({ historyChannels, dry.getNumChannels(), wet.getNumChannels() });
    const int from = start - pathLatency;
    if (pathFade.isAtB())
    {
        for (int c = 0; c < channels; ++c)
        {
            const float* h = history[c].data();
            float* w = wet.getWritePointer (c);
            // At most two runs: the ring wraps once.
            const int at = from & historyMask;
            const int run = std::min (n, historyMask + 1 - at);
            std::copy_n (h + at, run, w);
            std::copy_n (h, n - run, w + run);
            dry.copyFrom (c, 0, w, n);
        }
        return;
    }
    // One fade for every channel: each sample weighs the input against its
    // delayed copy by the same amount.
    const auto fade = pathFade;
    for (int c = 0; c < channels; ++c)
    {
        pathFade = fade;
        const float* h = history[c].data();
        float* w = wet.getWritePointer (c);
        for (int i = 0; i < n; ++i)
        {
            const float x = w[i];
            w[i] = x + pathFade.next() * (h[(from + i) & historyMask] - x);
        }
        dry.copyFrom (c, 0, w, n);
    }
}

} // namespace hvk
