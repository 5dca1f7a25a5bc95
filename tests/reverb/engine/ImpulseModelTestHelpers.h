#pragma once

// Builds impulse models with simple envelopes for the synthesis tests.

#include "reverb/engine/ReverbImpulseModel.h"

#include <vector>

namespace hvk::test
{

inline void setEnvelope (CSplineEnvelope& env, std::vector<std::pair<double, double>> points)
{
    std::vector<CSplineKnot> knots;
    for (const auto& [t, v] : points)
        knots.push_back ({ t, v, 2.0f, 0.0f });
    env.render (knots);
}

inline void setConstant (CSplineEnvelope& env, double value, double endMs = 0.0)
{
    if (endMs > 0.0)
        setEnvelope (env, { { 0.0, value }, { endMs, value } });
    else
        setEnvelope (env, { { 0.0, value } });
}

// Flat filters (cuts at their extremes with zero slope), volume 0.8 up to
// tailMs, moderate density, reflections off.
inline void setupModel (ReverbImpulseModel& m, double rate, int channels, int block, double tailMs = 900.0,
                        bool prepared = true)
{
    m.sampleRate = rate;
    m.msPerSample = 1000.0f / (float) rate;
    m.numChannels = channels;
    m.blockSize = block;
    for (auto& e : m.envelopes)
        setConstant (e, 0.5);
    setConstant (m.envelopes[ReverbImpulseModel::volumeEnv], 0.8, tailMs);
    setConstant (m.envelopes[ReverbImpulseModel::densityEnv], 0.7);
    setConstant (m.envelopes[ReverbImpulseModel::highCutEnv], 0.9);
    setConstant (m.envelopes[ReverbImpulseModel::highCutPolesEnv], 0.5);
    setConstant (m.envelopes[ReverbImpulseModel::lowCutEnv], 0.1);
    setConstant (m.envelopes[ReverbImpulseModel::lowCutPolesEnv], 0.3);
    m.settings.predelayMs = 0.0f;
    m.settings.reflectionsLevel = -60.0f;
    m.settings.randomSeed = 1234;
    if (prepared)
        m.prepare();
}

// Renders the whole response with a fixed budget and overlap-adds the
// finished segments into one signal per channel.
inline std::vector<std::vector<float>> renderAll (ReverbImpulseModel& m, int budget)
{
    const int channels = m.numChannels == 1 ? 1 : 2;
    std::vector<std::vector<float>> out ((size_t) channels, std::vector<float> ((size_t) m.impulseLength, 0.0f));
    int added = 0;
    while (m.renderPosition < m.segmentCount)
    {
        if (channels == 1)
            m.renderStepMono (budget);
        else
            m.renderStepStereo (budget);
        for (; added < m.renderPosition; ++added)
        {
            const ImpulseSegment& s = *m.segments[(size_t) added];
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < s.samples[c].size; ++i)
                    out[(size_t) c][(size_t) (s.layout.start + i)] += s.samples[c].data[i];
        }
    }
    return out;
}

} // namespace hvk::test
