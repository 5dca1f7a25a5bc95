// The cost of every block through the whole processor as a host runs it in
// real time (stereo, 48 kHz, noise at -20 dBFS from the first block after
// prepare): the Init preset and a 5 s response, in blocks of 64, 256 and 1024
// at 48 and 96 kHz, each steady and with the reverb time changing every 2 s
// (to 4 s and back), as a user turning the knob during play would.
// Prints the mean, the 99th percentile and the worst block, in microseconds
// of this thread's CPU time and as multiples of the mean; with changes, also
// as multiples of the steady mean (the goal: p99 at most 2x, worst at most
// 4x). A run with changes plays both responses half the time each, so its
// steady mean is the mean of the two responses' own steady means (the 4 s
// one measured beside it). The same 20 s run
// is made `passes` times with the same seeds, so every pass does the same
// work; a block's cost is its cheapest pass, which keeps out what a shared
// machine adds (interrupts, other processes' cache traffic). The figures of
// the first pass alone follow as "raw", and a digest of the output's bits, so
// that a change meant to keep the sound can be checked bit for bit. With
// changes, the blocks in which a change starts its render are shown apart too
// (their mean and their worst over the steady mean). With TARVEX_BENCH_TOP
// set, the 16 most expensive blocks of each configuration are listed too,
// each with the time since the last change; with TARVEX_BENCH_DUMP=PREFIX,
// every block's cost goes to a file per configuration. TARVEX_BENCH_PACED=1 runs the
// blocks at the pace of the audio, as a host's audio thread waits for its
// device, so that the processor's worker threads have the time they have in
// a host between blocks (run back to back, they fall behind the audio clock);
// TARVEX_BENCH_SECONDS and TARVEX_BENCH_PASSES shorten such runs. The
// segments the render worker finished after their deadline are counted ("late").
// The p99 and worst of the blocks from 2 s on (the first change on) follow
// over the steady mean too, without the start of the stream, whose first
// tail is rendered as it plays. Last, the p99 over the mean of the spread
// convolvers' work per block from 2 s on, counted in their own cost units:
// how evenly that work falls on the blocks, the same on a loaded machine as
// on an idle one (a time's p99 swings with the machine's load).
//
// Two more tables follow. Idle: the mean block cost once the input has been
// digital silence for longer than the tail, against the mean while playing
// noise (goal: at most 5 %), for the preset, with the effects varying over
// the tail, and with ducking and transient reset. Memory: the resident memory each further
// instance adds, prepared at 48 kHz with Init and played for a second in
// blocks of 64 and 512, with what its engine holds in its input history and
// its convolver memory.

#include "reverb/engine/ModulationSeed.h"
#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/processor/TarvexAudioProcessor.h"

#include <benchmark/benchmark.h>

#include "tests/support/ResidentMemory.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <map>
#include <tuple>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
int envOr (const char* name, int fallback)
{
    const char* v = std::getenv (name);
    return v != nullptr && std::atoi (v) > 0 ? std::atoi (v) : fallback;
}
const double seconds = envOr ("TARVEX_BENCH_SECONDS", 20);
const int passes = envOr ("TARVEX_BENCH_PASSES", 3);
const bool paced = envOr ("TARVEX_BENCH_PACED", 0) != 0;
constexpr double changedToSeconds = 4.0; // the reverb time a run with changes goes to and back from

// The clock the processor takes the host's pace from: the audio played so
// far, as a host in real time keeps it (run back to back, the processor would
// take the host for an offline render far ahead of real time, and wait for
// its memory worker as one).
std::atomic<int64_t> audioPlayedNanos { 0 };

int64_t audioPlayedClock() noexcept
{
    return audioPlayedNanos.load (std::memory_order_relaxed);
}

double threadSeconds()
{
    timespec ts;
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

struct Figures
{
    double mean = 0, p99 = 0, worst = 0;
    int worstBlock = 0;
};

Figures figuresOf (const std::vector<double>& cost)
{
    Figures f;
    for (double c : cost)
        f.mean += c;
    f.mean /= (double) cost.size();
    auto sorted = cost;
    std::sort (sorted.begin(), sorted.end());
    f.p99 = sorted[(size_t) (0.99 * (double) (sorted.size() - 1))];
    f.worst = sorted.back();
    f.worstBlock = (int) (std::max_element (cost.begin(), cost.end()) - cost.begin());
    return f;
}

// A fresh processor as every run here builds it: the seeds fixed, prepared.
// Settings of the idle table beside the preset's own.
enum class Setting
{
    preset,
    effectsVary, // chorus, phase distortion and saturation on, every effect envelope with a second point
    ducking      // ducking and transient reset with a 20 ms lookahead
};

const char* settingName (Setting s)
{
    return s == Setting::preset ? "" : s == Setting::effectsVary ? " fx vary"
                                                                 : " ducking";
}

std::unique_ptr<TarvexAudioProcessor> makeProcessor (int block, double reverbSeconds, Setting setting = Setting::preset,
                                                     double sampleRate = rate)
{
    hvk::setModulationSeedOverride (7);
    auto p = std::make_unique<TarvexAudioProcessor>();
    hvk::clearModulationSeedOverride();
    p->params.setProperty (hvk::id::randomseed, 4711, nullptr);
    if (reverbSeconds > 0.0)
        p->getController().changeReverbTime (reverbSeconds * 1000.0);
    if (setting == Setting::effectsVary)
    {
        for (const auto* e : { &hvk::id::chorusenabled, &hvk::id::phasedistenabled, &hvk::id::saturationenabled })
            p->params.setProperty (*e, true, nullptr);
        for (int i = 12; i < hvk::ReverbDataController::numEnvelopes; ++i)
            p->getController().controllers[i].addPoint (400.0, 0.8f, 2.0f, 0.0f);
    }
    else if (setting == Setting::ducking)
    {
        p->params.setProperty (hvk::id::duckingenabled, true, nullptr);
        p->params.setProperty (hvk::id::transienttailreset, true, nullptr);
        p->params.setProperty (hvk::id::lookahead, 20.0, nullptr);
    }
    p->setRateAndBufferSizeDetails (sampleRate, block);
    p->prepareToPlay (sampleRate, block);
    return p;
}

// Whether block k of a run with changes is one in which a change is made.
bool isChangeBlock (int k, int block, double sampleRate)
{
    return k > 0 && ((int64_t) k * block) % (int64_t) (2.0 * sampleRate) < block;
}

// One 20 s run from a fresh processor: the cost of every block in seconds,
// a digest of every output bit, and how many times the audio thread had to
// wake the memory worker with a system call.
std::vector<double> runOnce (int block, double sampleRate, double reverbSeconds, bool changes,
                             const std::vector<float>& input, std::uint64_t& digest, int& workerPosts, int64_t& late,
                             std::vector<double>& spreadWork)
{
    digest = 14695981039346656037ull;
    workerPosts = 0;
    audioPlayedNanos.store (0);
    auto p = makeProcessor (block, reverbSeconds, Setting::preset, sampleRate);
    p->paceClock = audioPlayedClock;
    const auto* worker = p->getController().engine.memoryWorker();

    juce::AudioBuffer<float> b (2, block);
    juce::MidiBuffer midi;
    const int blocks = (int) (seconds * sampleRate) / block;
    const int changeEvery = (int) (2.0 * sampleRate);
    std::vector<double> cost ((size_t) blocks);
    spreadWork.assign ((size_t) blocks, 0.0);
    const auto wallStart = std::chrono::steady_clock::now();
    for (int k = 0; k < blocks; ++k)
    {
        if (paced)
            std::this_thread::sleep_until (wallStart + std::chrono::nanoseconds ((int64_t) (1e9 * k * block / sampleRate)));
        for (int c = 0; c < 2; ++c)
            b.copyFrom (c, 0, input.data() + (size_t) (k * block + c) % (input.size() - (size_t) block - 2), block);
        // The message thread's work between blocks: a change, and the timer
        // (which grows the convolver memory when a response asks for it).
        if (changes && isChangeBlock (k, block, sampleRate))
            p->getController().changeReverbTime ((k * block / changeEvery) % 2 == 1 ? changedToSeconds * 1000.0
                                                 : reverbSeconds > 0.0              ? reverbSeconds * 1000.0
                                                                                    : 1500.0);
        if (k % 8 == 7)
            p->timerUpdate();
        const uint32_t posts = worker != nullptr ? worker->posts() : 0;
        const double t0 = threadSeconds();
        p->processBlock (b, midi);
        cost[(size_t) k] = threadSeconds() - t0;
        spreadWork[(size_t) k] = p->getController().engine.spreadWorkOfLastChunk();
        audioPlayedNanos.fetch_add ((int64_t) (1e9 * block / sampleRate));
        if (worker != nullptr)
            workerPosts += (int) (worker->posts() - posts);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                std::uint32_t bits;
                const float v = b.getSample (c, i);
                std::memcpy (&bits, &v, sizeof (bits));
                digest = (digest ^ bits) * 1099511628211ull;
            }
    }
    late = p->getController().renderWorker.lateSegments();
    return cost;
}

struct Row
{
    Figures best, raw;
    Figures fromTwo;                                  // blocks from 2 s on
    Figures spreadWork;                               // the spread work per block from 2 s on, first pass
    double changeBlockMean = 0, changeBlockWorst = 0; // the blocks that start a change
    std::uint64_t digest = 0;
    double otherSteadyMean = 0; // with changes: the steady mean of the response changed to
    int workerPosts = 0;        // the first pass's audio-thread wakes of the memory worker
    int64_t late = 0;           // segments after their deadline, all passes
};

// The cost of each block: its cheapest of `passes` identical runs.
std::vector<double> cheapestOfPasses (int block, double sampleRate, double reverbSeconds, bool changes,
                                      const std::vector<float>& input, Row* row)
{
    std::vector<double> best;
    for (int pass = 0; pass < passes; ++pass)
    {
        std::uint64_t digest = 0;
        int posts = 0;
        int64_t late = 0;
        std::vector<double> work;
        const auto cost = runOnce (block, sampleRate, reverbSeconds, changes, input, digest, posts, late, work);
        if (row != nullptr)
            row->late += late;
        if (pass == 0)
        {
            best = cost;
            if (row != nullptr)
            {
                row->raw = figuresOf (cost);
                const auto two = std::min (work.size() - 1, (size_t) (2.0 * sampleRate) / (size_t) block);
                row->spreadWork = figuresOf (std::vector<double> (work.begin() + (std::ptrdiff_t) two, work.end()));
                row->digest = digest;
                row->workerPosts = posts;
            }
        }
        else
            for (size_t k = 0; k < cost.size(); ++k)
                best[k] = std::min (best[k], cost[k]);
    }
    return best;
}

// Keyed by rate (kHz), response (s), block and changes.
std::map<std::tuple<int, int, int, int>, Row>& rows()
{
    static std::map<std::tuple<int, int, int, int>, Row> r;
    return r;
}

// Each block's cost (its cheapest pass), one a line in microseconds, into
// PREFIX-KHZ-SECONDS-BLOCK-CHANGES.txt: where in a period the cost gathers.
void dumpCosts (const char* prefix, int block, double sampleRate, double reverbSeconds, bool changes,
                const std::vector<double>& best)
{
    const std::string name = std::string (prefix) + "-" + std::to_string ((int) (sampleRate / 1000.0)) + "-"
                             + std::to_string ((int) reverbSeconds) + "-" + std::to_string (block) + "-"
                             + (changes ? "1" : "0") + ".txt";
    if (FILE* f = std::fopen (name.c_str(), "w"))
    {
        for (double c : best)
            std::fprintf (f, "%.3f\n", 1e6 * c);
        std::fclose (f);
    }
}

void blockCosts (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const double reverbSeconds = (double) state.range (1);
    const bool changes = state.range (2) != 0;
    const double sampleRate = 1000.0 * (double) state.range (3);
    static const auto input = []
    {
        std::vector<float> x ((size_t) (rate * 3));
        juce::Random random (3);
        for (auto& v : x)
            v = 0.1f * (2.0f * random.nextFloat() - 1.0f);
        return x;
    }();

    Row row;
    for (auto _ : state)
    {
        const auto best = cheapestOfPasses (block, sampleRate, reverbSeconds, changes, input, &row);
        row.best = figuresOf (best);
        const auto two = std::min (best.size() - 1, (size_t) (2.0 * sampleRate) / (size_t) block);
        row.fromTwo = figuresOf (std::vector<double> (best.begin() + (std::ptrdiff_t) two, best.end()));
        if (changes)
        {
            int count = 0;
            row.changeBlockMean = row.changeBlockWorst = 0;
            for (int k = 0; k < (int) best.size(); ++k)
                if (isChangeBlock (k, block, sampleRate))
                {
                    row.changeBlockMean += best[(size_t) k];
                    row.changeBlockWorst = std::max (row.changeBlockWorst, best[(size_t) k]);
                    ++count;
                }
            row.changeBlockMean /= std::max (count, 1);
        }
        if (changes)
            row.otherSteadyMean = figuresOf (cheapestOfPasses (block, sampleRate, changedToSeconds, false, input, nullptr)).mean;
        if (const char* dump = std::getenv ("TARVEX_BENCH_DUMP"))
            dumpCosts (dump, block, sampleRate, reverbSeconds, changes, best);
        if (std::getenv ("TARVEX_BENCH_TOP") != nullptr)
        {
            std::vector<int> idx (best.size());
            for (size_t k = 0; k < idx.size(); ++k)
                idx[k] = (int) k;
            std::sort (idx.begin(), idx.end(), [&] (int a, int c)
                       {
                           return best[(size_t) a] > best[(size_t) c];
                       });
            for (int k = 0; k < 16; ++k)
            {
                const double at = idx[(size_t) k] * block / sampleRate;
                std::printf ("  block %d (%.3f s", idx[(size_t) k], at);
                if (changes && at >= 2.0)
                    std::printf (", %.3f s after a change", std::fmod (at, 2.0));
                std::printf ("): %.1f us\n", 1e6 * best[(size_t) idx[(size_t) k]]);
            }
        }
        state.SetIterationTime (row.best.mean * (double) best.size());
    }
    const double realTime = block / sampleRate;
    state.counters["mean_us"] = 1e6 * row.best.mean;
    state.counters["p99_us"] = 1e6 * row.best.p99;
    state.counters["worst_us"] = 1e6 * row.best.worst;
    state.counters["p99/mean"] = row.best.p99 / row.best.mean;
    state.counters["worst/mean"] = row.best.worst / row.best.mean;
    state.counters["mean_%rt"] = 100.0 * row.best.mean / realTime;
    rows()[{ (int) state.range (3), (int) reverbSeconds, block, changes ? 1 : 0 }] = row;
}

// Prints the figures once the benchmarks have run.
struct Table
{
    Table() { rows(); }
    ~Table()
    {
        if (rows().empty())
            return;
        std::printf ("\nTarvexAudioProcessor, stereo, 20 s from prepare: CPU time per block (us)\n");
        std::printf ("(best: each block's cheapest of %d identical passes; raw: the first pass alone;\n"
                     " with changes, p99 and worst also over the steady mean, the mean of the steady means of the\n"
                     " response and of the 4 s one it changes to and back, shown as \"steady\"; goal: p99 <= 2x, worst <= 4x;\n"
                     " from 2 s: p99 and worst over the steady mean of the blocks from the first change on (steady: from 2 s);\n"
                     " change blocks: the blocks in which a change starts, their mean and worst over the steady mean;\n"
                     " wakes: system calls the audio thread made to wake the memory worker, first pass;\n"
                     " late: segments the render worker finished after their deadline, all passes;\n"
                     " work p99: p99 over the mean of the spread convolvers' work per block from 2 s on, in their cost units, first pass)\n",
                     passes);
        std::printf ("%4s %9s %7s %6s | %8s %8s %8s %9s %10s %8s | %8s %10s %11s | %9s %9s | %13s %14s | %8s %8s %8s | %16s %5s %5s %9s\n", "kHz",
                     "response", "changes", "block", "mean", "p99", "worst", "p99/mean", "worst/mean", "at (s)", "steady",
                     "p99/steady", "worst/steady", "2 s: p99", "2 s: worst", "change blocks", "change worst", "raw mean", "raw p99", "raw worst",
                     "output digest", "wakes", "late", "work p99");
        for (const auto& [key, row] : rows())
        {
            const auto [kHz, reverb, block, changes] = key;
            const std::string name = reverb > 0 ? std::to_string (reverb) + " s" : "Init";
            // With changes, the mean of both responses' steady means.
            const auto steady = rows().find ({ kHz, reverb, block, 0 });
            double steadyMean = steady != rows().end() ? steady->second.best.mean : row.best.mean;
            if (changes && row.otherSteadyMean > 0)
                steadyMean = 0.5 * (steadyMean + row.otherSteadyMean);
            std::printf ("%4d %9s %7s %6d | %8.1f %8.1f %8.1f %9.2f %10.2f %8.3f | %8.1f %10.2f %11.2f | %9.2f %9.2f | %13.2f %14.2f | %8.1f %8.1f %8.1f | %016llx %5d %5lld %9.2f\n",
                         kHz, name.c_str(), changes ? "2 s" : "none", block, 1e6 * row.best.mean, 1e6 * row.best.p99,
                         1e6 * row.best.worst, row.best.p99 / row.best.mean, row.best.worst / row.best.mean,
                         row.best.worstBlock * block / (1000.0 * kHz), 1e6 * steadyMean, row.best.p99 / steadyMean,
                         row.best.worst / steadyMean, row.fromTwo.p99 / steadyMean, row.fromTwo.worst / steadyMean,
                         row.changeBlockMean / steadyMean, row.changeBlockWorst / steadyMean,
                         1e6 * row.raw.mean, 1e6 * row.raw.p99, 1e6 * row.raw.worst, (unsigned long long) row.digest,
                         row.workerPosts, (long long) row.late,
                         row.spreadWork.mean > 0.0 ? row.spreadWork.p99 / row.spreadWork.mean : 0.0);
        }
    }
} table;

struct IdleRow
{
    double playing = 0, idle = 0;
    double skippedSeconds = 0;
};

std::map<std::tuple<int, int, int>, IdleRow>& idleRows()
{
    static std::map<std::tuple<int, int, int>, IdleRow> r;
    return r;
}

// Noise for 4 s (the last 2 s timed: playing), then silence: 4 s more than
// the response untimed, then 3 s timed (idle). Each mean is the cheapest of
// `passes` identical runs.
void idleCost (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const double reverbSeconds = (double) state.range (1);
    const auto setting = (Setting) state.range (2);
    IdleRow row;
    row.playing = row.idle = 1e9;
    for (auto _ : state)
    {
        for (int pass = 0; pass < passes; ++pass)
        {
            auto p = makeProcessor (block, reverbSeconds, setting);
            juce::AudioBuffer<float> b (2, block);
            juce::MidiBuffer midi;
            juce::Random random (3);
            auto blocksOf = [block] (double s)
            {
                return (int) (s * rate) / block;
            };
            std::vector<float> noise ((size_t) (2 * block * 64));
            for (auto& v : noise)
                v = 0.1f * (2.0f * random.nextFloat() - 1.0f);
            // Timed as a whole: a clock read per block would cost more than an idle block.
            auto play = [&] (int blocks, bool sound)
            {
                const double t0 = threadSeconds();
                for (int k = 0; k < blocks; ++k)
                {
                    for (int c = 0; c < 2; ++c)
                    {
                        if (sound)
                            b.copyFrom (c, 0, noise.data() + (size_t) (((2 * k + c) % 127) * block / 2), block);
                        else
                            b.clear (c, 0, block);
                    }
                    p->processBlock (b, midi);
                }
                return (threadSeconds() - t0) / blocks;
            };
            play (blocksOf (2.0), true);
            row.playing = std::min (row.playing, play (blocksOf (2.0), true));
            play (blocksOf ((reverbSeconds > 0.0 ? reverbSeconds : 2.0) + 4.0), false);
            const auto before = p->getController().engine.silenceSkipped();
            const char* idleSeconds = std::getenv ("TARVEX_BENCH_IDLE_SECONDS"); // longer, for profiles
            row.idle = std::min (row.idle, play (blocksOf (idleSeconds != nullptr ? std::atof (idleSeconds) : 3.0), false));
            row.skippedSeconds = (double) (p->getController().engine.silenceSkipped() - before) / rate;
        }
        state.SetIterationTime (row.idle);
    }
    state.counters["playing_us"] = 1e6 * row.playing;
    state.counters["idle_us"] = 1e6 * row.idle;
    state.counters["idle/playing_%"] = 100.0 * row.idle / row.playing;
    idleRows()[{ (int) setting, block, (int) reverbSeconds }] = row;
}

double residentBytes()
{
    return (double) hvk::test::residentBytes();
}

// Plays noise at -20 dBFS through the processor, the message thread's timer
// running between blocks.
void playNoise (TarvexAudioProcessor& p, int block, double secondsPlayed, juce::Random& random)
{
    juce::AudioBuffer<float> b (2, block);
    juce::MidiBuffer midi;
    for (int k = 0; k < (int) (secondsPlayed * rate) / block; ++k)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                b.setSample (c, i, 0.1f * (2.0f * random.nextFloat() - 1.0f));
        if (k % std::max (1, 512 / block) == 0)
            p.timerUpdate();
        p.processBlock (b, midi);
    }
}

double historyBytes (const hvk::ReverbEngine& engine)
{
    double bytes = 0;
    for (const auto& ring : engine.inputHistory)
        bytes += (double) ring.size * sizeof (float);
    return bytes;
}

struct MemoryRow
{
    double perInstance = 0, first = 0, history = 0, pool = 0, poolInUse = 0, controller = 0;
};

// The rows of a memory table, by block size.
template <class Row>
std::map<int, Row>& rowsByBlock()
{
    static std::map<int, Row> r;
    return r;
}

// One instance, then four more, each prepared at 48 kHz with Init and played
// for a second of noise in blocks of the given size.
void memoryPerInstance (benchmark::State& state)
{
    const int block = (int) state.range (0);
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<TarvexAudioProcessor>> instances;
        auto addOne = [&]
        {
            instances.push_back (makeProcessor (block, 0.0));
            juce::Random random (3);
            playNoise (*instances.back(), block, 1.0, random);
        };
        const double start = residentBytes();
        addOne();
        const double one = residentBytes();
        for (int i = 0; i < 4; ++i)
            addOne();
        const double five = residentBytes();
        MemoryRow row;
        row.first = one - start;
        row.perInstance = (five - one) / 4.0;
        auto& engine = instances.back()->getController().engine;
        row.history = historyBytes (engine);
        row.pool = (double) engine.convolverMemory().capacity();
        row.poolInUse = (double) engine.convolverMemory().inUse();
        // What an open editor adds: its own controller (model and engine, never prepared).
        std::vector<std::unique_ptr<hvk::ReverbDataController>> controllers;
        const double before = residentBytes();
        for (int i = 0; i < 4; ++i)
            controllers.push_back (std::make_unique<hvk::ReverbDataController>());
        row.controller = (residentBytes() - before) / 4.0;
        rowsByBlock<MemoryRow>()[block] = row;
        state.SetIterationTime (1.0);
        state.counters["MB_per_instance"] = row.perInstance / 1048576.0;
    }
}

struct FollowRow
{
    double resident[3] = {}, pool[3] = {}, history[3] = {}, render[3] = {};
};

// Memory that follows the response: the process's resident memory with one
// instance at a 1.5 s reverb time, after a change to 20 s, and after a change
// back, each after 25 s of noise (at 48 kHz, back to back: the render waits
// for the memory worker where it runs ahead of it).
void memoryFollowsResponse (benchmark::State& state)
{
    const int block = (int) state.range (0);
    for (auto _ : state)
    {
        const double start = residentBytes();
        auto p = makeProcessor (block, 1.5);
        juce::Random random (5);
        auto& engine = p->getController().engine;
        auto& model = p->getController().impulseModel;
        FollowRow row;
        for (int stage = 0; stage < 3; ++stage)
        {
            if (stage > 0)
                p->getController().changeReverbTime (stage == 1 ? 20000.0 : 1500.0);
            playNoise (*p, block, 25.0, random);
            row.resident[stage] = residentBytes() - start;
            row.pool[stage] = (double) engine.convolverMemory().capacity();
            row.history[stage] = historyBytes (engine);
            // The render's own buffers and its spares, each as long as the longest segment.
            const double longest = (double) model.renderBuffers[0].capacity * sizeof (float);
            row.render[stage] = longest * (2.0 + 2.0 * model.spareSampleBuffers());
        }
        rowsByBlock<FollowRow>()[block] = row;
        state.SetIterationTime (1.0);
        state.counters["MB_back_at_1.5s"] = row.resident[2] / 1048576.0;
    }
}

BENCHMARK (blockCosts)
    ->ArgNames ({ "block", "response_s", "changes", "kHz" })
    ->ArgsProduct ({ { 64, 256, 1024 }, { 0, 5 }, { 0, 1 }, { 48, 96 } })
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
struct IdleTable
{
    IdleTable()
    {
        idleRows();
        rowsByBlock<MemoryRow>();
        rowsByBlock<FollowRow>();
    }
    ~IdleTable()
    {
        if (! idleRows().empty())
        {
            std::printf ("\nIdle: mean CPU time per block (us) playing noise, and in silence once the tail has died away\n");
            std::printf ("(each the cheapest of %d identical runs; goal: idle <= 5 %% of playing)\n", passes);
            std::printf ("%17s %6s | %10s %10s %8s | %s\n", "response", "block", "playing", "idle", "idle %", "convolution skipped (s of 3)");
            for (const auto& [key, row] : idleRows())
            {
                const auto [setting, block, reverb] = key;
                const std::string name = (reverb > 0 ? std::to_string (reverb) + " s" : std::string ("Init")) + settingName ((Setting) setting);
                std::printf ("%17s %6d | %10.2f %10.2f %7.2f%% | %.2f\n", name.c_str(), block, 1e6 * row.playing, 1e6 * row.idle,
                             100.0 * row.idle / row.playing, row.skippedSeconds);
            }
        }
        if (! rowsByBlock<MemoryRow>().empty())
        {
            std::printf ("\nMemory: resident growth, Init at 48 kHz, after 1 s of noise (goal: each further instance <= 10 MB)\n");
            std::printf ("%6s | %10s %13s | %13s %16s %12s | %s\n", "block", "first (MB)", "further (MB)", "history (MB)",
                         "convolver (MB)", "in use (MB)", "an editor's controller (MB)");
            for (const auto& [block, m] : rowsByBlock<MemoryRow>())
                std::printf ("%6d | %10.1f %13.1f | %13.1f %16.1f %12.1f | %.1f\n", block, m.first / 1048576.0,
                             m.perInstance / 1048576.0, m.history / 1048576.0, m.pool / 1048576.0, m.poolInUse / 1048576.0,
                             m.controller / 1048576.0);
        }
        if (! rowsByBlock<FollowRow>().empty())
        {
            std::printf ("\nMemory follows the response: resident growth of one instance, 48 kHz, after 25 s of noise each\n");
            std::printf ("(of it: convolver memory / input history / the render's buffers, MB)\n");
            std::printf ("%6s | %24s | %24s | %24s\n", "block", "1.5 s", "then 20 s", "back to 1.5 s");
            for (const auto& [block, f] : rowsByBlock<FollowRow>())
            {
                std::printf ("%6d", block);
                for (int stage = 0; stage < 3; ++stage)
                    std::printf (" | %5.1f (%5.1f/%4.1f/%4.1f)", f.resident[stage] / 1048576.0, f.pool[stage] / 1048576.0,
                                 f.history[stage] / 1048576.0, f.render[stage] / 1048576.0);
                std::printf ("\n");
            }
        }
    }
} idleTable;

BENCHMARK (idleCost)
    ->ArgNames ({ "block", "response_s", "setting" })
    ->ArgsProduct ({ { 64, 512 }, { 0, 5 }, { 0, 1, 2 } })
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

void memoryArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "block" })->Args ({ 64 })->Args ({ 512 })->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
}

BENCHMARK (memoryPerInstance)->Apply (memoryArguments);
BENCHMARK (memoryFollowsResponse)->Apply (memoryArguments);
} // namespace
