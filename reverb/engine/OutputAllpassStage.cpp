/*
 * Filters the output in frames of 32 samples that carry over from block to block; at each frame's
 * end the drift moves one step and its values become new coefficient targets. While the input is
 * silent and the bank at rest, only the drift moves, and catchUpDesigns has to run before the bank
 * processes sound again.
 */
#include "reverb/engine/OutputAllpassStage.h"

#include "reverb/engine/ModulationSeed.h"

#include <algorithm>
#include <cmath>

namespace hvk
{

OutputAllpassStage::OutputAllpassStage()
    : generator (toMinStdSeed (drawModulationSeed())), bank (8)
{
}

uint32_t OutputAllpassStage::nextRandom()
{
    // The product needs 64 bits, as it can pass 2^46. The state stays within 1 to 2147483646; a 0
    // would repeat for ever, which is why the seed is never 0.
    generator = (uint32_t) (((uint64_t) generator * 48271u) % 2147483647u);
    return generator;
}

int32_t OutputAllpassStage::randomInt (int32_t lo, int32_t hi)
{
    if (lo >= hi)
        return hi;
    const uint64_t range = (uint64_t) ((int64_t) hi - lo) + 1u;
    const uint64_t span = 2147483646u;
    // Draws from the last whole multiple of range upwards are thrown away, so that each result is
    // equally likely. A range of 751 rejects the top 648 values.
    const uint64_t limit = span - span % range;
    uint64_t x;
    do
        x = (uint64_t) nextRandom() - 1u;
    while (x >= limit);
    return (int32_t) (lo + (int64_t) (x % range));
}

void OutputAllpassStage::designSection (int i, float value, double& a1, double& a2)
{
    const double g = i == 7 ? 0.25 : std::min (0.01 + 0.24 * i / 7.0, 0.25);
    const double h = 1.0 / (2.0 * (double) value);
    // The lower bound keeps o below 1, so the division by o - 1 stays finite.
    const double theta = std::clamp (std::sqrt (h / (2.0 * g)), 0.01, 1.5);
    const double o = std::cos (theta);
    const double u = o + 1.0;
    const double w = g * std::sqrt ((2.0 * h * std::sqrt (((h * h - 1.0) * u + 2.0) * u) - 2.0 * h * h * u + u - 2.0) / (o - 1.0));
    const double w0 = 2.0 * M_PI * std::min (g, 0.4995);
    const double w1 = 2.0 * M_PI * std::min (w, 0.499);
    const double p = std::sin (w1) * std::sqrt ((1.0 + o) * 0.5);
    const double x = (std::cos (w1) - std::cos (w0)) * std::sqrt ((1.0 - o) * 0.5);
    const double d = x + p;
    a2 = (p - x) / d;
    a1 = -2.0 * std::cos (w0) * p / d;
}

void OutputAllpassStage::updateFrame()
{
    advanceDrift();
    designFrame();
}

void OutputAllpassStage::advanceDrift()
{
    const int32_t before = framesToRetarget;
    framesToRetarget -= 1;
    if (before <= 1)
    {
        // Frames in one second: 1500 at 48000 Hz, so a target lasts 750 to 1500 frames.
        const int32_t b = (int32_t) (sampleRate * 0.03125);
        framesToRetarget = randomInt (b / 2, b);
        const float r = (float) std::max (framesToRetarget, 1);
        for (auto& d : drift)
        {
            const double g1 = nextRandom(), g2 = nextRandom();
            const double u = ((g2 - 1.0) * 2147483646.0 + (g1 - 1.0)) * 0x1p-62;
            const float v = (float) ((u * (rangeHigh - rangeLow) + rangeLow) * 0.6 + 0.3);
            if (v != d.target)
            {
                d.target = v;
                // rampFrames still holds the length drawn at the previous retarget (256 at first);
                // r serves the next one. Starting from the current value avoids a jump where the
                // last ramp was cut short.
                d.step = (v - d.value) / d.rampFrames;
                d.stepsLeft = d.rampFrames;
            }
            d.rampFrames = r;
        }
    }
    for (auto& d : drift)
        if (d.stepsLeft > 0.0f)
        {
            d.stepsLeft -= 1.0f;
            // Counted back from the target, so the last step lands on it with no rounding error
            // built up.
            d.value = d.target - d.stepsLeft * d.step;
        }
}

void OutputAllpassStage::designFrame()
{
    for (int i = 0; i < 8; ++i)
    {
        double a1, a2;
        designSection (i, drift[i].value, a1, a2);
        bank.setSectionTarget (i, a1, a2, a2, a1, 1.0);
    }
    bank.rampRemaining = bank.rampLength;
}

void OutputAllpassStage::catchUpDesigns()
{
    for (int i = 0; i < 8; ++i)
    {
        double a1, a2;
        designSection (i, previousValues[i], a1, a2);
        bank.setSectionTarget (i, a1, a2, a2, a1, 1.0);
    }
    // Puts the bank where the last frame's glide began; the silent steps below then move the new
    // glide on as far as it would have got.
    bank.resetToTargets(); // the memory is all zeros already
    designFrame();
    float zeros[32] = {};
    float* ch[2] = { zeros, zeros };
    for (int k = 0; k < deferredStepCount; ++k)
        bank.process (ch, deferredSteps[k], 2);
    designsDeferred = false;
    deferredStepCount = 0;
}

void OutputAllpassStage::reset (double rate)
{
    sampleRate = rate;
    // The reset keeps the targets the last frame set.
    if (designsDeferred)
        catchUpDesigns();
    bank.resetToTargets();
    samplesToFrameEnd = 32;
    framesToRetarget = 0;
    for (auto& d : drift)
    {
        d.value = d.target;
        d.stepsLeft = 0.0f;
    }
    updateFrame();
}

void OutputAllpassStage::process (float* left, int leftCount, float* right, int rightCount, int channels)
{
    const int n = leftCount;
    if (n <= 0 || left == nullptr)
        return;
    const bool stereo = channels == 2 && right != nullptr && rightCount >= n;
    // While the designs wait the bank has not run since it was found at rest.
    const int channelsInUse = stereo ? 2 : 1;
    const bool idle = silenceShortcutsEnabled() && isAllZero (left, n) && (! stereo || isAllZero (right, n))
                      && ((designsDeferred && deferredChannels >= channelsInUse) || bank.isAtRest (channelsInUse));
    if (designsDeferred && ! idle)
        catchUpDesigns();
    int pos = 0;
    while (pos < n)
    {
        // Blocks of 50 samples run as 32 and 18, then as 14, 32 and 4.
        const int k = std::min ({ n - pos, (int) samplesToFrameEnd, 32 });
        float* ch[2] = { left + pos, stereo ? right + pos : nullptr };
        // The 32 entries suffice: a step is at least one sample long and the count restarts at
        // each frame's end.
        if (designsDeferred)
            deferredSteps[deferredStepCount++] = k;
        else
            bank.process (ch, k, stereo ? 2 : 1);
        samplesToFrameEnd -= k;
        if (samplesToFrameEnd <= 0)
        {
            if (idle)
            {
                // Copied before the drift moves, since catchUpDesigns needs the values from both
                // sides of the last frame end.
                for (int i = 0; i < 8; ++i)
                    previousValues[i] = drift[i].value;
                advanceDrift();
                if (! designsDeferred)
                    deferredChannels = channelsInUse;
                designsDeferred = true;
                deferredStepCount = 0;
            }
            else
                updateFrame();
            samplesToFrameEnd = 32;
        }
        pos += k;
    }
}

} // namespace hvk
