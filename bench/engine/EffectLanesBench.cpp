// The chorus and the saturation stages of eight slots (stereo, 48 kHz,
// settings of their own): one after another, as a slot alone runs them,
// against the eight together, their delay lines (chorus) and oversamplers,
// followers and band filters (saturation) side by side in lanes. Thread CPU
// time per second of audio, in one run, alternating, the better of three
// passes each; ratio = side by side / one by one.

#include "reverb/engine/AlignedBuffer.h"
#include "reverb/engine/ChorusProcessor.h"
#include "reverb/engine/EffectScratch.h"
#include "reverb/engine/SaturationProcessor.h"
#include "tests/reverb/engine/SignalTestUtils.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int slots = hvk::ChorusProcessor::maxGroup;
constexpr int audioSamples = 96000; // 2 s per pass

// CPU time of this thread: what preemption on a shared machine leaves out.
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

// The eight slots' stereo signals, put back before every block, and the timing.
struct SlotSignals
{
    SlotSignals (int block, unsigned seed) : signal (testutil::noise (2 * slots * block, seed, 0.5f)), work (signal)
    {
        for (int s = 0; s < slots; ++s)
        {
            for (int c = 0; c < 2; ++c)
                spans[s][c] = { work.data() + (2 * s + c) * block, block };
            spanOf[s] = spans[s];
        }
    }

    // Seconds of CPU per second of audio that `step` takes, a block at a time.
    template <class Step>
    double time (int block, Step&& step)
    {
        const double start = threadSeconds();
        for (int done = 0; done < audioSamples; done += block)
        {
            std::copy (signal.begin(), signal.end(), work.begin());
            step();
            benchmark::DoNotOptimize (work.data());
        }
        return (threadSeconds() - start) / ((double) audioSamples / rate);
    }

    std::vector<float> signal, work;
    hvk::ChannelSpan spans[slots][2];
    const hvk::ChannelSpan* spanOf[slots];
};

struct ChorusStage : SlotSignals
{
    explicit ChorusStage (int block) : SlotSignals (block, 5u)
    {
        scratch.prepare (block);
        for (int s = 0; s < slots; ++s)
        {
            chorus[s].prepare (block, 2, rate, &scratch);
            chorus[s].setParameters (0.5f + 0.4f * (float) s, 0.3f + 0.08f * (float) s);
            chorus[s].bandSplit.setBands (0, true, 200.0f, 8000.0f);
        }
        for (auto& b : lanes)
            b.resize (block);
    }

    double run (int block, bool together)
    {
        hvk::ChorusProcessor* group[slots];
        float* delays[2 * slots];
        float* wet[2 * slots];
        float* bands[4 * slots];
        for (int s = 0; s < slots; ++s)
        {
            group[s] = &chorus[s];
            for (int c = 0; c < 2; ++c)
            {
                delays[2 * s + c] = lanes[2 * s + c].data;
                wet[2 * s + c] = lanes[2 * slots + 2 * s + c].data;
            }
            for (int b = 0; b < 4; ++b)
                bands[4 * s + b] = lanes[4 * slots + 4 * s + b].data;
        }
        return time (block,
                     [&]
                     {
                         if (together)
                             hvk::ChorusProcessor::processGroup (group, spanOf, slots, delays, wet, bands);
                         else
                             for (int s = 0; s < slots; ++s)
                                 chorus[s].process (spans[s]);
                     });
    }

    hvk::EffectScratch scratch;
    hvk::ChorusProcessor chorus[slots];
    hvk::AlignedBuffer lanes[8 * slots];
};

// The same for the saturation, with drives from 6 to 34 dB.
struct SaturationStage : SlotSignals
{
    explicit SaturationStage (int block) : SlotSignals (block, 7u)
    {
        scratch.prepare (block);
        for (int s = 0; s < slots; ++s)
        {
            saturation[s].prepare (block, rate, &scratch);
            saturation[s].setDrive (6.0f + 4.0f * (float) s);
            saturation[s].bandSplit.setBands (hvk::SaturationProcessor::latency, true, 200.0f, 8000.0f);
        }
        for (auto& b : bands)
            b.resize (block);
        for (auto& b : oversampled)
            b.resize (2 * block);
        levels.resize (2 * slots * block);
    }

    double run (int block, bool together)
    {
        hvk::SaturationProcessor* group[slots];
        float* bandOf[4 * slots];
        float* oversampledOf[2 * slots];
        for (int s = 0; s < slots; ++s)
        {
            group[s] = &saturation[s];
            for (int c = 0; c < 2; ++c)
                oversampledOf[2 * s + c] = oversampled[2 * s + c].data;
            for (int b = 0; b < 4; ++b)
                bandOf[4 * s + b] = bands[4 * s + b].data;
        }
        return time (block,
                     [&]
                     {
                         if (together)
                             hvk::SaturationProcessor::processGroup (group, spanOf, slots, 2, bandOf, oversampledOf,
                                                                     levels.data);
                         else
                             for (int s = 0; s < slots; ++s)
                                 saturation[s].process (spans[s], 2);
                     });
    }

    hvk::EffectScratch scratch;
    hvk::SaturationProcessor saturation[slots];
    hvk::AlignedBuffer bands[4 * slots], oversampled[2 * slots], levels;
};

template <class S>
void stageLanes (benchmark::State& state, int block)
{
    S stage (block);
    double alone = 1e9, together = 1e9;
    for (auto _ : state)
        for (int pass = 0; pass < 3; ++pass)
        {
            alone = std::min (alone, stage.run (block, false));
            together = std::min (together, stage.run (block, true));
        }
    state.counters["alone_%"] = 100.0 * alone;
    state.counters["lanes_%"] = 100.0 * together;
    state.counters["ratio"] = together / alone;
}

[[maybe_unused]] const bool registered = []
{
    for (int block : { 64, 512 })
    {
        benchmark::RegisterBenchmark (("ChorusLanes/block:" + std::to_string (block)).c_str(),
                                      [block] (benchmark::State& s)
                                      {
                                          stageLanes<ChorusStage> (s, block);
                                      })
            ->Iterations (1);
        benchmark::RegisterBenchmark (("SaturationLanes/block:" + std::to_string (block)).c_str(),
                                      [block] (benchmark::State& s)
                                      {
                                          stageLanes<SaturationStage> (s, block);
                                      })
            ->Iterations (1);
    }
    return true;
}();

} // namespace
