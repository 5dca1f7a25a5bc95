// Time to synthesise a whole impulse response, as a multiple of the
// response's own duration (0.01 = one hundredth of real time).

#include "reverb/engine/ReverbImpulseModel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{
// Measures how fast ReverbImpulseModel renders stereo responses of 0.5 to 20 s, with filters that
// stand still or move along the tail. BM_RenderImpulse has setupModel fill one model, whose
// envelopes are rendered from short lists of time and value points, and then synthesises the whole
// response anew in each iteration. Setup ends with prepare and lies outside the timed loop; each
// render begins with startRender and steps until the last segment is reached.
void setEnvelope (hvk::CSplineEnvelope& env, std::vector<std::pair<double, double>> points)
{
    std::vector<hvk::CSplineKnot> knots;
    for (const auto& [t, v] : points)
        knots.push_back ({ t, v, 2.0f, 0.0f });
    env.render (knots);
}

// Every envelope first gets a constant 0.5, so those not set by name afterwards still hold a
// defined curve. In the static case this is where the peqAFreqEnv value comes from.
void setupModel (hvk::ReverbImpulseModel& m, double seconds, bool moving)
{
    using M = hvk::ReverbImpulseModel;
    m.sampleRate = 48000.0;
    m.msPerSample = 1000.0f / 48000.0f;
    m.numChannels = 2;
    m.blockSize = 512;
    for (auto& e : m.envelopes)
        setEnvelope (e, { { 0.0, 0.5 } });
    // The tail is the volume envelope's length plus 0.1 s.
    const double endMs = std::max (0.0, seconds * 1000.0 - 100.0);
    // For a 2 s response endMs is 1900, and the extra 0.1 s makes up the rest.
    setEnvelope (m.envelopes[M::volumeEnv], { { 0.0, 0.9 }, { endMs, 0.6 } });
    setEnvelope (m.envelopes[M::densityEnv], { { 0.0, 0.8 } });
    setEnvelope (m.envelopes[M::highCutPolesEnv], { { 0.0, 0.55 } });
    setEnvelope (m.envelopes[M::lowCutPolesEnv], { { 0.0, 0.35 } });
    if (moving)
    {
        // The second knot lies at endMs, so these filter settings keep changing along the volume
        // envelope's whole length instead of settling early.
        setEnvelope (m.envelopes[M::highCutEnv], { { 0.0, 0.95 }, { endMs, 0.35 } });
        setEnvelope (m.envelopes[M::lowCutEnv], { { 0.0, 0.05 }, { endMs, 0.3 } });
        setEnvelope (m.envelopes[M::peqAFreqEnv], { { 0.0, 0.3 }, { endMs, 0.8 } });
        setEnvelope (m.envelopes[M::peqAGainEnv], { { 0.0, 0.6 }, { endMs, 0.4 } });
    }
    else
    {
        setEnvelope (m.envelopes[M::highCutEnv], { { 0.0, 0.8 } });
        setEnvelope (m.envelopes[M::lowCutEnv], { { 0.0, 0.1 } });
        setEnvelope (m.envelopes[M::peqAGainEnv], { { 0.0, 0.6 } });
    }
    m.settings.peqAEnabled = true;
    m.settings.predelayMs = 0.0f;
    m.settings.reflectionsLevel = -12.0f;
    m.settings.reflectionsRoomSize = 12.0f;
    m.settings.reflectionsConfig = 1;
    m.prepare();
}

void BM_RenderImpulse (benchmark::State& state)
{
    // Benchmark arguments are integers, hence tenths: 5 gives 0.5 s and 200 gives 20 s.
    const double seconds = (double) state.range (0) / 10.0;
    const bool moving = state.range (1) != 0;
    hvk::ReverbImpulseModel m;
    setupModel (m, seconds, moving);
    double rendered = 0.0;
    double elapsed = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        m.startRender();
        // The loop ends only because renderStepStereo advances renderPosition.
        while (m.renderPosition < m.segmentCount)
            m.renderStepStereo (768); // one and a half blocks of 512
        elapsed += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        rendered += (double) m.impulseLength / m.sampleRate;
        benchmark::DoNotOptimize (m.segments[0]->samples[0].data[0]);
    }
    // Total time over total audio, so it does not depend on the iteration count: ten renders of 5
    // s taking 0.5 s together give 0.01.
    state.counters["x_duration"] = rendered > 0.0 ? elapsed / rendered : 0.0;
    state.counters["response_s"] = (double) m.impulseLength / m.sampleRate;
    state.SetLabel (moving ? "moving filters" : "static filters");
}
} // namespace

// Both filter modes use the same four lengths, so each static run has a moving counterpart.
BENCHMARK (BM_RenderImpulse)
    ->ArgNames ({ "tenths_s", "moving" })
    ->Args ({ 5, 0 })
    ->Args ({ 20, 0 })
    ->Args ({ 50, 0 })
    ->Args ({ 200, 0 })
    ->Args ({ 5, 1 })
    ->Args ({ 20, 1 })
    ->Args ({ 50, 1 })
    ->Args ({ 200, 1 })
    ->Unit (benchmark::kMillisecond);
