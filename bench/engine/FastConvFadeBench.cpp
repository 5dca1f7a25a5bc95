// Partitioned convolution against JUCE's uniformly partitioned engine: 10 s of
// mono audio at 48 kHz through impulses of 0.5, 2 and 10 s, for partition sizes
// 64..4096 and host blocks 64..1024. JUCE ties its partition to its latency and
// the host block (latency = next power of two of max(block, partition)); where it
// cannot match ours, it runs at its smallest latency and the table says so.
// After the run a table of time ratios (ours / JUCE) is printed. Each time is the
// better of two passes over the 10 s, which keeps the noise of a shared machine down.

#include "reverb/engine/FastConvFade.h"
#include "tests/reverb/engine/SignalTestUtils.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
// Times two convolution engines on the same signals and sets their results side by side.
// registerAll makes a pair of benchmarks per Key, Google Benchmark runs them, and oursBench and
// juceBench each fill their half of the shared Timing entry in timings(). printRatios reads that
// map, so it has to come after the run. The signals sit in function-local statics built at first
// use, before the clock starts, so both engines get the same samples.
constexpr double rate = 48000.0;
constexpr int audioSamples = 480000; // 10 s
constexpr int passes = 2;

// A decaying noise tail, as the reverb renders it.
const std::vector<float>& impulse (int length)
{
    static std::map<int, std::vector<float>> cache;
    // A std::map keeps its elements in place when others are added, so a reference returned for
    // one length stays valid after another length is cached.
    auto& h = cache[length];
    if (h.empty())
    {
        h = testutil::noise (length, 99u);
        // exp (-6.9) is about 0.001, so the noise falls by some 60 dB over the response, whatever
        // its length.
        for (int i = 0; i < length; ++i)
            h[(size_t) i] *= 0.1f * std::exp (-6.9f * (float) i / (float) length);
    }
    return h;
}

const std::vector<float>& input()
{
    static const auto x = testutil::noise (audioSamples, 7u);
    return x;
}

// One configuration, the same for both engines. The order sets the rows of the printed table:
// impulse length, then partition, then block, with delayed before zero latency.
struct Key
{
    int irMs, partition, block;
    bool zeroLatency;
    bool operator<(const Key& o) const
    {
        return std::tie (irMs, partition, block, zeroLatency) < std::tie (o.irMs, o.partition, o.block, o.zeroLatency);
    }
};

// Best pass of each engine in seconds. 0.0 means that engine has not run, which happens when a
// command-line filter picks only one of the pair; printRatios skips such rows.
struct Timing
{
    double ours = 0.0, juce = 0.0;
    int juceLatency = -1;
};

std::map<Key, Timing>& timings()
{
    static std::map<Key, Timing> t;
    return t;
}

hvk::FftWrapperMap& wrappers()
{
    // Holds the 11 powers of two from 64 to 65536. Being static, the map outlives every
    // FastConvFade that is given its address, and its cost falls outside the timed loop.
    static hvk::FftWrapperMap map = []
    {
        hvk::FftWrapperMap m;
        for (int n = 64; n <= 65536; n *= 2)
            m[n].reset (new hvk::FftWrapper (n));
        return m;
    }();
    return map;
}

void oursBench (benchmark::State& state, Key key)
{
    const int length = (int) (rate * key.irMs / 1000.0);
    const auto& h = impulse (length);
    const auto& x = input();
    std::vector<float> out ((size_t) key.block);
    hvk::FastConvFade conv (key.zeroLatency, &wrappers());
    conv.setImpulse (key.partition, hvk::FloatSpan { h.data(), length }, 0);
    conv.reset (rate);
    double best = 1e30;
    for (auto _ : state)
    {
        double s = 1e30;
        for (int pass = 0; pass < passes; ++pass)
        {
            const auto t0 = std::chrono::steady_clock::now();
            // Only whole blocks are run: at 1024 samples that is 468 blocks, or 479232 of the
            // 480000 samples. juceBench stops at the same point, so the ratio compares equal work.
            // The engine is not reset between passes, so the second starts with the tail of the
            // first.
            for (int pos = 0; pos + key.block <= audioSamples; pos += key.block)
                conv.process (hvk::FloatSpan { x.data() + pos, key.block }, out.data(), (unsigned) key.block);
            benchmark::DoNotOptimize (out.data());
            s = std::min (s, std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
        }
        // The benchmarks are registered with UseManualTime, so this value is the time reported,
        // not the loop's own duration.
        state.SetIterationTime (s);
        best = std::min (best, s);
    }
    timings()[key].ours = best;
    state.counters["latency"] = key.zeroLatency ? 0 : key.partition;
    state.SetItemsProcessed ((int64_t) state.iterations() * audioSamples);
}

void juceBench (benchmark::State& state, Key key)
{
    const int length = (int) (rate * key.irMs / 1000.0);
    const auto& h = impulse (length);
    const auto& x = input();

    // One queue, and so one background thread, serves every JUCE run; as a static it outlives each
    // convolution that refers to it.
    static juce::dsp::ConvolutionMessageQueue queue;
    auto conv = key.zeroLatency ? std::make_unique<juce::dsp::Convolution> (queue)
                                : std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::Latency { key.partition }, queue);
    conv->prepare ({ rate, (juce::uint32) key.block, 1 });
    juce::AudioBuffer<float> ir (1, length);
    ir.copyFrom (0, 0, h.data(), length);
    conv->loadImpulseResponse (std::move (ir), rate, juce::dsp::Convolution::Stereo::no,
                               juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);

    juce::AudioBuffer<float> buffer (1, key.block);
    // Processing is in place and overwrites the buffer, so the input is copied in afresh for each
    // block.
    auto runBlock = [&] (int pos)
    {
        buffer.copyFrom (0, 0, x.data() + pos, key.block);
        juce::dsp::AudioBlock<float> block (buffer);
        conv->process (juce::dsp::ProcessContextReplacing<float> (block));
    };
    // The impulse is installed by a background thread and then faded in: wait for it.
    for (int tries = 0; conv->getCurrentIRSize() != length && tries < 20000; ++tries)
    {
        // JUCE takes up a finished engine inside process, so the wait has to keep feeding blocks;
        // sleeping alone would not end it. The 20000 tries of 1 ms bound the wait if the impulse
        // never arrives.
        runBlock (0);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // One second of audio carries the engine past the fade-in, so that the crossfade is not part
    // of the timing.
    for (int pos = 0; pos + key.block <= (int) rate; pos += key.block)
        runBlock (pos);
    if (conv->getCurrentIRSize() != length)
        state.SkipWithError ("JUCE did not install the impulse");

    double best = 1e30;
    for (auto _ : state)
    {
        double s = 1e30;
        for (int pass = 0; pass < passes; ++pass)
        {
            const auto t0 = std::chrono::steady_clock::now();
            for (int pos = 0; pos + key.block <= audioSamples; pos += key.block)
                runBlock (pos);
            s = std::min (s, std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
        }
        state.SetIterationTime (s);
        best = std::min (best, s);
    }
    auto& t = timings()[key];
    t.juce = best;
    // The latency JUCE really runs at, which can differ from the partition asked for; printRatios
    // uses it to decide whether the two are comparable.
    t.juceLatency = conv->getLatency();
    state.counters["latency"] = conv->getLatency();
    state.SetItemsProcessed ((int64_t) state.iterations() * audioSamples);
}

// Registers 3 impulse lengths x 5 block sizes x 8 keys (7 delayed partitions and one zero-latency)
// = 120 configurations, each for both engines.
void registerAll()
{
    for (int irMs : { 500, 2000, 10000 })
        for (int block = 64; block <= 1024; block *= 2)
        {
            std::vector<Key> keys;
            for (int p = 64; p <= 4096; p *= 2)
                keys.push_back ({ irMs, p, block, false });
            // With zero latency the partition is tied to the host block, so there is one such key
            // per block size.
            keys.push_back ({ irMs, block, block, true });
            for (const Key& k : keys)
            {
                // Both engines share this suffix, so a filter on it selects the matching pair.
                const auto name = std::string (k.zeroLatency ? "ZeroLatency" : "Delayed") + "/ir_ms:"
                                  + std::to_string (k.irMs) + "/partition:" + std::to_string (k.partition)
                                  + "/block:" + std::to_string (k.block);
                // One iteration is enough, as the benchmark takes the better of its own passes.
                benchmark::RegisterBenchmark (("FastConvFade/" + name).c_str(), oursBench, k)
                    ->UseManualTime()
                    ->Iterations (1)
                    ->Unit (benchmark::kMillisecond);
                benchmark::RegisterBenchmark (("JuceConvolution/" + name).c_str(), juceBench, k)
                    ->UseManualTime()
                    ->Iterations (1)
                    ->Unit (benchmark::kMillisecond);
            }
        }
}

void printRatios()
{
    std::printf ("\nFastConvFade vs juce::dsp::Convolution, 10 s at 48 kHz (ratio = ours / JUCE; < 1 is faster)\n");
    std::printf ("%-8s %6s %9s %6s %10s %10s %8s %8s %7s\n", "mode", "ir_ms", "partition", "block", "ours_ms",
                 "juce_ms", "latency", "juce_lat", "ratio");
    int slower = 0, total = 0, slowerUnmatched = 0;
    for (const auto& [k, t] : timings())
    {
        if (t.ours <= 0.0 || t.juce <= 0.0)
            continue;
        const int latency = k.zeroLatency ? 0 : k.partition;
        // With partition 64 and blocks of 256, a JUCE latency of 256 against our 64 is unmatched:
        // a ratio above 1 then counts in slowerUnmatched, not in slower. A ratio of exactly 1
        // counts in neither.
        const bool matched = t.juceLatency == latency;
        const double ratio = t.ours / t.juce;
        ++total;
        slower += matched && ratio > 1.0 ? 1 : 0;
        slowerUnmatched += ! matched && ratio > 1.0 ? 1 : 0;
        const char* note = ratio <= 1.0 ? "" : matched ? "  slower"
                                                       : "  slower (JUCE at a higher latency)";
        std::printf ("%-8s %6d %9d %6d %10.2f %10.2f %8d %8d %7.3f%s\n", k.zeroLatency ? "zero" : "delayed", k.irMs,
                     k.partition, k.block, t.ours * 1e3, t.juce * 1e3, latency, t.juceLatency, ratio, note);
    }
    std::printf ("%d of %d configurations slower than JUCE at the same latency; %d more where JUCE cannot go "
                 "below the host block\n",
                 slower, total, slowerUnmatched);
}
} // namespace

// Registration has to precede the run. Initialize removes the flags it knows from argv, so
// whatever is left is reported as an error and ends the program before anything is timed.
int main (int argc, char** argv)
{
    registerAll();
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    return 0;
}
