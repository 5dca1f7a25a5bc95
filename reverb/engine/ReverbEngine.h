#pragma once

#include "reverb/engine/FftWrapper.h"
#include "reverb/engine/OutputAllpassStage.h"
#include "reverb/engine/ReverbEngineSlot.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hvk
{

class ReverbImpulseModel;

// Recent input of one channel, which every slot reads at its own delay.
struct SampleRing
{
    std::unique_ptr<float[]> data;
    int32_t writePos = 0;
    int32_t highWater = 0; // indices at or above read as zero
    int32_t size = 0;      // a power of two
    int32_t mask = 0;
};

// The real-time half of the reverb: one slot per impulse segment, the sum of
// their wet outputs, the wet effects per slot or on the sum, a slowly
// modulated all-pass stage on the output and the tail reset.
class ReverbEngine
{
public:
    ReverbEngine();
    ~ReverbEngine();

    ReverbEngine (const ReverbEngine&) = delete;
    ReverbEngine& operator= (const ReverbEngine&) = delete;

    // Sizes the input history and scratch, resets the output stage, the reset
    // cycle and every slot. The only place where the engine sizes its buffers.
    void prepare (int blockSize, int numChannels, double sampleRate);
    // Grows or shrinks the slot vector; numSlots is left alone.
    void setNumSlots (int count);
    // Brings one slot to the current rate, block size and channel count and
    // clears its history. Audio thread.
    void resetSlot (int index);
    // Hands one rendered segment to its slot. Audio thread (allocates when the
    // segment's size changes; a failed allocation leaves the slot silent).
    void loadImpulseSegment (const ReverbImpulseModel& model, int segmentIndex);
    // Follows the model's segment count and pushes every segment's effect values.
    void applySegmentSettings (const ReverbImpulseModel& model);

    // Replaces the block with the wet signal. Every split position starts a tail
    // reset; a pending reset applies to the first span. Audio thread.
    void process (float* left, int leftCount, float* right, int rightCount,
                  const int32_t* splitPositions, int splitCount);

    // Test seam: the output all-pass stage can be switched off so that the
    // wet signal is the plain convolution.
    void setOutputAllpassEnabled (bool enabled) { outputAllpassEnabled = enabled; }

    // Samples of input the history can reach back: segments starting later are silent.
    int64_t historyReach() const;

    // The tail reset's fade curve, close to a 60 dB exponential, 0 at y = 0.
    static float fadeCurve (float y);

    SampleRing inputHistory[2];
    bool widthConstant = false;
    bool phaseDistEnabled = false;
    bool phaseDistConstant = false;
    bool saturationEnabled = false;
    bool saturationConstant = false;
    bool chorusEnabled = false;
    bool chorusConstant = false;
    bool perSlotActive[4] = {};
    bool summedActive[4] = {};
    FftWrapperMap fftWrappers;
    std::vector<std::unique_ptr<ReverbEngineSlot>> slots;
    int32_t numSlots = 0;
    AlignedBuffer headInput[2];
    AlignedBuffer tailInput[2];
    OutputAllpassStage outputAllpass;
    double sampleRate = 48000.0;
    int32_t numChannels = 2;
    int32_t blockSize = 512;
    int32_t resetState = 0; // 0 running, 1 fading out, 2 silent, 3 fading in
    int32_t stateSamplesLeft = -1;
    bool holdSilent = false;
    bool resetPending = false;
    int32_t fadeOutLength = 480;
    int32_t fadeInLength = 48;
    int32_t fadeCounter = 0;

    // Set by prepare when the channel count changed: the loaded segments no
    // longer match, and the owner must start a new render.
    bool renderRestartNeeded = false;

private:
    struct ChannelView
    {
        float* left = nullptr;
        int leftCount = 0;
        float* right = nullptr;
        int rightCount = 0;
    };

    void buildSlot (int index);
    void processSpan (ChannelView span, bool reset);
    void processChunk (float* left, float* right, int c);
    void clearHistory();
    void resetActiveSlots();
    void readHistory (int64_t lookback, AlignedBuffer* dest, int c) const;
    void runEffects (ReverbEngineSlot& slot, float* l, float* r, int c, int channels, const bool placed[4]);
    void refreshEffectFlags (const ReverbImpulseModel& model);
    int activeSlotCount() const;

    bool outputAllpassEnabled = true;
    int preparedChannels = 0;
};

} // namespace hvk
