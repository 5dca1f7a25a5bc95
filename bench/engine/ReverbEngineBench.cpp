// The whole real-time engine (stereo, 48 kHz) against juce::dsp::Convolution at
// the same latency (zero), for responses of 0.5, 1.6, 5 and 20 s and host
// blocks of 32..1024 samples. Each block is timed on its own: the counters
// give the mean and the worst block as a fraction of the block's real time.
// Effects "off" runs the convolution, the width stage and the output all-pass;
// "summed" adds chorus, phase distortion and saturation once on the sum;
// "per-slot" runs every effect in every slot (envelopes that vary over the tail);
// "per-slot1" the same with every band filter bank run alone instead of side by
// side with others in lanes (the peer for that road, in the same run).
// JUCE runs its uniform zero-latency engine and its non-uniform one (head = block);
// the ratio is ours without the output all-pass stage (the like-for-like
// convolution) / the faster of the two. A table follows the run.

#include "reverb/engine/ReverbEngine.h"
#include "reverb/engine/ReverbImpulseModel.h"
#include "tests/reverb/engine/KnownResponse.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double maxAudioSeconds = 4.0; // audio timed per configuration at most
constexpr double maxCpuSeconds = 1.5;   // and no more CPU time than this
constexpr int passes = 3;

enum class Effects
{
    off,
    summed,
    perSlot,
    perSlotBanksAlone
};

const char* effectsName (Effects e)
{
    return e == Effects::off ? "off" : e == Effects::summed ? "summed"
                                   : e == Effects::perSlot  ? "per-slot"
                                                            : "per-slot1";
}

// A decaying noise response (60 dB over its length) cut into the model's
// segments, with the effects this benchmark runs.
void fillModel (hvk::ReverbImpulseModel& model, const std::vector<std::vector<float>>& h, int block)
{
    testutil::loadKnownResponse (model, h, block, rate);
    for (auto& seg : model.segments)
    {
        seg->phaseDistAmount = 0.6f;
        seg->chorusDepth = 0.5f;
        seg->chorusRateHz = 1.5f;
        seg->saturationGainDb = 18.0f;
        seg->effectLowHz = 200.0f;
        seg->effectHighHz = 8000.0f;
        seg->widthLow = 0.6f;
        seg->widthHigh = 1.3f;
        seg->widthCrossoverHz = 300.0f;
        seg->inputCrossfeed = 0.5f;
    }
}

std::vector<float> response (int length, unsigned seed)
{
    return testutil::decayingNoise (length, length / 6.9, seed);
}

struct Result
{
    double mean = 0, worst = 0;
};

struct Row
{
    Result ours, convolutionOnly, juceUniform, juceNonUniform;
    int slots = 0;
};

std::map<std::tuple<int, int, int>, Row>& rows()
{
    static std::map<std::tuple<int, int, int>, Row> r;
    return r;
}

// CPU time of this thread: a shared machine's preemption does not count.
double threadSeconds()
{
    timespec ts;
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

// Times every block of `run` against the block's real time. The same block
// sequence runs `passes` times from the same reset state, and each block keeps
// its cheapest pass: the cost the code itself sets, without the noise of a
// shared machine (interrupts, other processes' cache traffic).
template <class Reset, class Fn>
Result timeBlocks (int block, Reset&& reset, Fn&& run)
{
    const double blockSeconds = block / rate;
    int blocks = (int) (maxAudioSeconds * rate) / block;
    std::vector<double> cost;
    for (int pass = 0; pass < passes; ++pass)
    {
        reset();
        double total = 0;
        for (int b = 0; b < blocks; ++b)
        {
            const double t0 = threadSeconds();
            run (b);
            const double t = threadSeconds() - t0;
            total += t;
            if (pass == 0)
                cost.push_back (t);
            else
                cost[(size_t) b] = std::min (cost[(size_t) b], t);
            if (pass == 0 && total > maxCpuSeconds / passes)
            {
                blocks = b + 1; // later passes repeat what the first one managed
                break;
            }
        }
    }
    double total = 0, worst = 0;
    for (int b = 0; b < blocks; ++b)
    {
        total += cost[(size_t) b];
        worst = std::max (worst, cost[(size_t) b]);
    }
    return { total / blocks / blockSeconds, worst / blockSeconds };
}

const std::vector<float>& input()
{
    static const auto x = testutil::noise ((int) (rate * (maxAudioSeconds + 2.0)) + 4096, 5u, 0.5f);
    return x;
}

Result runOurs (int irMs, int block, Effects effects, int& slots, bool outputStage = true)
{
    const int length = (int) (rate * irMs / 1000.0);
    static std::map<int, std::vector<float>> cache[2];
    std::vector<std::vector<float>> h (2);
    for (std::size_t c = 0; c < 2; ++c)
    {
        auto& cached = cache[c][length];
        if (cached.empty())
            cached = response (length, 11u + (unsigned) c);
        h[c] = cached;
    }
    auto model = std::make_unique<hvk::ReverbImpulseModel>();
    auto engine = std::make_unique<hvk::ReverbEngine>();
    engine->setOutputAllpassEnabled (outputStage);
    engine->prepare (block, 2, rate);
    fillModel (*model, h, block);
    model->settings.chorusEnabled = model->settings.phaseDistEnabled = model->settings.saturationEnabled = effects != Effects::off;
    for (auto& e : model->envelopes)
        e.knotCount = effects == Effects::perSlot || effects == Effects::perSlotBanksAlone ? 3 : 1;
    hvk::bankLanesFlag().store (effects != Effects::perSlotBanksAlone);
    testutil::installResponse (*engine, *model);
    slots = engine->numSlots;

    const auto& x = input();
    std::vector<float> l ((size_t) block), r ((size_t) block);
    auto run = [&] (int b)
    {
        const size_t pos = (size_t) b * (size_t) block % (x.size() - (size_t) block);
        std::copy_n (x.data() + pos, block, l.data());
        std::copy_n (x.data() + pos + 1, block, r.data());
        engine->process (l.data(), block, r.data(), block, nullptr, 0);
        benchmark::DoNotOptimize (l.data());
    };
    auto reset = [&]
    {
        engine->prepare (block, 2, rate);
        for (int b = 0; b < (int) rate / block; ++b) // one second of warm-up
            run (b);
    };
    return timeBlocks (block, reset, run);
}

Result runJuce (int irMs, int block, bool nonUniform)
{
    const int length = (int) (rate * irMs / 1000.0);
    static juce::dsp::ConvolutionMessageQueue queue;
    auto conv = nonUniform ? std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { std::max (block, 64) }, queue)
                           : std::make_unique<juce::dsp::Convolution> (queue);
    conv->prepare ({ rate, (juce::uint32) block, 2 });
    juce::AudioBuffer<float> ir (2, length);
    for (int c = 0; c < 2; ++c)
    {
        const auto h = response (length, 11u + (unsigned) c);
        ir.copyFrom (c, 0, h.data(), length);
    }
    conv->loadImpulseResponse (std::move (ir), rate, juce::dsp::Convolution::Stereo::yes,
                               juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    const auto& x = input();
    juce::AudioBuffer<float> buffer (2, block);
    auto run = [&] (int b)
    {
        const size_t pos = (size_t) b * (size_t) block % (x.size() - (size_t) block);
        buffer.copyFrom (0, 0, x.data() + pos, block);
        buffer.copyFrom (1, 0, x.data() + pos + 1, block);
        juce::dsp::AudioBlock<float> audio (buffer);
        conv->process (juce::dsp::ProcessContextReplacing<float> (audio));
    };
    // JUCE installs the response on a background thread and fades it in.
    for (int tries = 0; conv->getCurrentIRSize() != length && tries < 20000; ++tries)
    {
        run (0);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    auto reset = [&]
    {
        conv->reset();
        for (int b = 0; b < (int) (0.1 * rate) / block; ++b)
            run (b);
    };
    return timeBlocks (block, reset, run);
}

void engineBench (benchmark::State& state, int irMs, int block, Effects effects)
{
    Row row;
    for (auto _ : state)
    {
        row.ours = runOurs (irMs, block, effects, row.slots);
        if (effects == Effects::off)
        {
            row.convolutionOnly = runOurs (irMs, block, effects, row.slots, false);
            row.juceUniform = runJuce (irMs, block, false);
            row.juceNonUniform = runJuce (irMs, block, true);
        }
        state.SetIterationTime (row.ours.mean * block / rate);
    }
    state.counters["mean_%"] = 100.0 * row.ours.mean;
    state.counters["worst_%"] = 100.0 * row.ours.worst;
    state.counters["slots"] = row.slots;
    if (effects == Effects::off)
    {
        const double best = std::min (row.juceUniform.mean, row.juceNonUniform.mean);
        state.counters["juce_mean_%"] = 100.0 * row.juceUniform.mean;
        state.counters["juceNU_mean_%"] = 100.0 * row.juceNonUniform.mean;
        state.counters["conv_mean_%"] = 100.0 * row.convolutionOnly.mean;
        state.counters["ratio"] = row.convolutionOnly.mean / best;
        state.counters["ratio_with_stage"] = row.ours.mean / best;
    }
    rows()[{ irMs, block, (int) effects }] = row;
}

void registerAll()
{
    for (int irMs : { 500, 1600, 5000, 20000 })
        for (int block = 32; block <= 1024; block *= 2)
            for (Effects e : { Effects::off, Effects::summed, Effects::perSlot, Effects::perSlotBanksAlone })
            {
                if ((e == Effects::perSlot || e == Effects::perSlotBanksAlone) && ! (irMs == 5000 && (block == 64 || block == 512)))
                    continue;
                const auto name = "ReverbEngine/ir_ms:" + std::to_string (irMs) + "/block:" + std::to_string (block)
                                  + "/effects:" + effectsName (e);
                benchmark::RegisterBenchmark (name.c_str(), engineBench, irMs, block, e)
                    ->UseManualTime()
                    ->Iterations (1)
                    ->Unit (benchmark::kMillisecond);
            }
}

// Prints the side-by-side table once the program's benchmarks have run.
struct Table
{
    Table()
    {
        rows(); // built first, so it outlives this table at exit
        registerAll();
    }
    ~Table()
    {
        if (rows().empty())
            return;
        std::printf ("\nReverbEngine, stereo, 48 kHz: CPU per block as a share of the block's real time\n");
        std::printf ("(conv_mean%%: the same engine without its output all-pass stage, the like-for-like figure for\n"
                     " the ratio against JUCE's zero-latency uniform and non-uniform (head = block) engines;\n"
                     " ratio = conv_mean / the faster JUCE engine, ratio+stage = mean / the faster JUCE engine)\n");
        std::printf ("%7s %6s %9s %6s %8s %9s %10s %10s %12s %7s %12s\n", "ir_ms", "block", "effects", "slots", "mean_%",
                     "worst_%", "conv_mean%", "juce_mean%", "juceNU_mean%", "ratio", "ratio+stage");
        for (const auto& [k, row] : rows())
        {
            const auto [irMs, block, e] = k;
            std::printf ("%7d %6d %9s %6d %8.2f %9.2f", irMs, block, effectsName ((Effects) e), row.slots,
                         100 * row.ours.mean, 100 * row.ours.worst);
            if ((Effects) e == Effects::off)
            {
                const double best = std::min (row.juceUniform.mean, row.juceNonUniform.mean);
                std::printf (" %10.2f %10.2f %12.2f %7.3f %12.3f", 100 * row.convolutionOnly.mean, 100 * row.juceUniform.mean,
                             100 * row.juceNonUniform.mean, row.convolutionOnly.mean / best, row.ours.mean / best);
            }
            std::printf ("\n");
        }
        for (int block : { 64, 512 })
        {
            const auto off = rows().find ({ 5000, block, (int) Effects::off });
            const auto lanes = rows().find ({ 5000, block, (int) Effects::perSlot });
            const auto alone = rows().find ({ 5000, block, (int) Effects::perSlotBanksAlone });
            if (off != rows().end() && lanes != rows().end() && alone != rows().end())
                std::printf ("5 s response, block %d: effects per slot / off %.2f (filter banks one by one: %.2f)\n", block,
                             lanes->second.ours.mean / off->second.ours.mean, alone->second.ours.mean / off->second.ours.mean);
        }
        const auto it = rows().find ({ 5000, 64, (int) Effects::off });
        if (it != rows().end())
            std::printf ("Target, 5 s response at 64-sample blocks: worst block %.1f%% of real time (goal < 25%%)\n",
                         100 * it->second.ours.worst);
    }
} table;
} // namespace
