#pragma once

#include "reverb/engine/BiquadFilterBank.h"

#include <cstdint>

namespace hvk
{

// Eight second-order all-pass sections on the summed output whose settings
// drift slowly at random, redesigned every 32 samples.
class OutputAllpassStage
{
public:
    struct Drift
    {
        float value = 0, target = 0, step = 0, stepsLeft = 0, rampFrames = 256;
    };

    OutputAllpassStage();

    // In place, in 32-sample frames. Audio thread.
    void process (float* left, int leftCount, float* right, int rightCount, int channels);
    // New targets when due, one ramp step per drift value, redesign. Audio thread.
    void updateFrame();
    // Part of the engine's prepare.
    void reset (double rate);
    // The drift half of updateFrame: new targets when due, one ramp step.
    void advanceDrift();
    // The design half: every section's target from its drift value, ramp restarted.
    void designFrame();

    // The all-pass coefficients of section i for a drift value (a1, a2).
    static void designSection (int index, float value, double& a1, double& a2);

    uint32_t generator = 1;
    double rangeLow = 0.0, rangeHigh = 1.0;
    Drift drift[8];
    int32_t samplesToFrameEnd = 32;
    int32_t framesToRetarget = 0;
    BiquadFilterBank<8, 2> bank;
    double sampleRate = 48000.0;

private:
    // In silence, with the sections at rest, the coefficients do not reach the
    // output: the frames then move only the drift on, and the designs wait
    // until sound returns. A frame's glide always ends on its target, so the
    // last two frames' designs and the glide steps taken since rebuild exactly
    // the coefficients every frame's design would have left.
    void catchUpDesigns();
    bool designsDeferred = false;
    int deferredChannels = 0; // channels found at rest when the designs began to wait
    float previousValues[8] = {};
    int32_t deferredSteps[32] = {};
    int deferredStepCount = 0;

    uint32_t nextRandom();
    int32_t randomInt (int32_t lo, int32_t hi);
};

} // namespace hvk
