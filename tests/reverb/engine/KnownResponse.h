#pragma once

// A known response cut into the model's segments and loaded into an engine,
// as a finished render would hand it over: for tests against direct
// convolution and for the engine's benchmarks.

#include "reverb/engine/ReverbEngine.h"
#include "reverb/engine/ReverbImpulseModel.h"
#include "tests/reverb/engine/SignalTestUtils.h"

#include <cmath>
#include <memory>
#include <vector>

namespace testutil
{

// Gaussian noise decaying by e every timeConstant samples, with a clear
// first sample.
inline std::vector<float> decayingNoise (int length, double timeConstant, unsigned seed)
{
    auto h = gaussianNoise (length, seed, 0.2f);
    for (int n = 0; n < length; ++n)
        h[(size_t) n] *= (float) std::exp (-n / timeConstant);
    if (length > 0)
        h[0] = 0.5f;
    return h;
}

// Cuts known responses (one per channel) into the model's segments: every
// sample belongs to exactly one segment, so the segments sum back to it.
// The segments' effects are neutral.
inline void loadKnownResponse (hvk::ReverbImpulseModel& model, const std::vector<std::vector<float>>& h, int blockSize,
                               double rate)
{
    const int length = (int) h[0].size();
    hvk::ImpulseLayoutTable table;
    hvk::computeSegmentLayout (blockSize, length, table, rate, length / rate);
    hvk::assignPartitions (table, blockSize);
    model.segments.clear();
    for (int i = 0; i < table.count; ++i)
    {
        auto seg = std::make_unique<hvk::ImpulseSegment>();
        seg->layout = table.entries[(size_t) i];
        const int start = seg->layout.start, end = seg->layout.end;
        const int ownedEnd = i + 1 < table.count ? table.entries[(size_t) i + 1].start : end;
        for (size_t c = 0; c < h.size(); ++c)
        {
            seg->samples[c].resize (end - start);
            for (int n = start; n < end; ++n)
                seg->samples[c].data[n - start] = n < ownedEnd && n < length ? h[c][(size_t) n] : 0.0f;
        }
        seg->widthHigh = seg->widthLow = 1.0f;
        seg->balance = 0.5f;
        seg->inputCrossfeed = 0.0f;
        seg->phaseDistAmount = 0.0f;
        model.segments.push_back (std::move (seg));
    }
    model.segmentCount = table.count;
    model.numChannels = (int) h.size();
    model.sampleRate = rate;
    model.blockSize = blockSize;
}

// Hands every segment of the model to a prepared engine, with the segments'
// effect values. Returns false when a segment had to wait (a crossfade still
// running in its slot).
inline bool installResponse (hvk::ReverbEngine& engine, const hvk::ReverbImpulseModel& model)
{
    engine.beginResponse (model);
    engine.reserveMemory (model);
    engine.applySegmentSettings (model);
    bool all = true;
    for (int i = 0; i < model.segmentCount; ++i)
        all = engine.loadImpulseSegment (model, i) && all;
    engine.retireUnusedSlots (INT64_MAX);
    return all;
}

// Hands a response over the way the processor hands over a render: begun at
// once, its segments loaded in order as soon as their slots can take them,
// the slots it leaves unused retired by their deadlines.
struct ResponseHandOver
{
    const hvk::ReverbImpulseModel* model = nullptr;
    int next = 0;
    int64_t elapsed = 0;

    void begin (hvk::ReverbEngine& engine, const hvk::ReverbImpulseModel& m)
    {
        model = &m;
        next = 0;
        elapsed = 0;
        engine.beginResponse (m);
        engine.reserveMemory (m);
        engine.applySegmentSettings (m);
    }

    // Before each block of n samples.
    void step (hvk::ReverbEngine& engine, int n)
    {
        if (model == nullptr)
            return;
        while (next < model->segmentCount && engine.loadImpulseSegment (*model, next))
            ++next;
        elapsed += n;
        engine.retireUnusedSlots (elapsed);
    }

    bool loaded() const { return model != nullptr && next >= model->segmentCount; }
};

} // namespace testutil
