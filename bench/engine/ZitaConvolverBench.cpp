// The engine's convolution against zita-convolver, the convolver users pick for
// long responses, on the same stereo response and the same noise in one process.
// zita runs as its users set it up for no added latency: smallest partition and
// processing quantum = the host block, largest partition its maximum (8192),
// worker threads for the larger partitions. Ours runs with effects off (their
// envelopes constant, so nothing runs per slot) and without its output
// all-pass stage: the convolution alone. Ours runs twice: as it is, and with
// every segment making its own output (no shared outputs), the road before.
//
// Cost is CPU time of the whole process (every thread, zita's workers too) per
// second of audio, after a warm-up as long as the response so that every
// partition hears signal; zita's calls wait for its workers when they are not
// done, so its output is whole on a single pinned core. The difference is the largest |ours - zita| over the
// timed audio, relative to the largest output sample. Ours is also timed block
// by block (mean, 99th percentile and worst block, as multiples of the mean).
// A table follows the run; --benchmark_filter=Zita picks these cells out.

#include "reverb/engine/ReverbEngine.h"
#include "reverb/engine/ReverbImpulseModel.h"
#include "tests/reverb/engine/KnownResponse.h"

#include <benchmark/benchmark.h>
#include <zita-convolver.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <sched.h>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// Audio timed per cell, after the warm-up; TARVEX_BENCH_SECONDS sets more, for profiles.
double timedSecondsFor()
{
    const char* s = std::getenv ("TARVEX_BENCH_SECONDS");
    const double v = s != nullptr ? std::atof (s) : 0.0;
    return v > 0.0 ? v : 3.0;
}
const double timedSeconds = timedSecondsFor();
// TARVEX_BENCH_OURS_ONLY=1 leaves out the separate road, for profiles of ours.
const bool oursOnly = std::getenv ("TARVEX_BENCH_OURS_ONLY") != nullptr;

double processSeconds()
{
    timespec ts;
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

struct Cell
{
    double ours = 0, zita = 0;       // CPU seconds per audio second
    double separate = 0;             // ours, every segment's head with its own output
    double roadDifference = 0;       // max |ours - ours separate|
    int64_t sharedPeriods = 0;       // periods whose inverse served several heads
    int64_t mergedProducts = 0;      // products a summed spectrum stood in for
    double p99 = 0, worst = 0;       // ours, per block, / mean block
    double difference = 0, peak = 0; // max |ours - zita|, max |output|
    int zitaLate = 0;                // blocks zita reported late
    bool zitaRealtime = false;       // its workers ran at real-time priority
};

std::map<std::tuple<int, int, int>, Cell>& cells()
{
    static std::map<std::tuple<int, int, int>, Cell> c;
    return c;
}

std::vector<std::vector<float>> response (int length)
{
    return { testutil::decayingNoise (length, length / 6.9, 11u), testutil::decayingNoise (length, length / 6.9, 12u) };
}

std::vector<std::vector<float>> input (int length)
{
    return { testutil::noise (length, 5u, 0.5f), testutil::noise (length, 6u, 0.5f) };
}

// Runs `blocks` blocks through `run`, returning the process CPU time of the
// timed ones (from block `firstTimed` on) and each timed block's own time.
template <class Fn>
double timeRun (int blocks, int firstTimed, std::vector<double>& perBlock, Fn&& run)
{
    perBlock.clear();
    double start = 0;
    for (int b = 0; b < blocks; ++b)
    {
        if (b == firstTimed)
            start = processSeconds();
        const double t0 = b >= firstTimed ? processSeconds() : 0.0;
        run (b);
        if (b >= firstTimed)
            perBlock.push_back (processSeconds() - t0);
    }
    return processSeconds() - start;
}

void compare (benchmark::State& state, int rate, int irMs, int block)
{
    const int length = (int) ((double) rate * irMs / 1000.0);
    const auto h = response (length);
    const int warmBlocks = (length + block - 1) / block + 1;
    const int timedBlocks = (int) (timedSeconds * rate) / block;
    const int blocks = warmBlocks + timedBlocks;
    const auto x = input (blocks * block + 1);
    std::vector<float> ourOut ((size_t) timedBlocks * (size_t) block * 2);
    std::vector<float> zitaOut (ourOut.size()), separateOut (ourOut.size());
    Cell cell;
    std::vector<double> perBlock;

    for (auto _ : state)
    {
        // The separate road first, then ours: each the same response and noise.
        for (const bool sharing : { false, true })
        {
            if (! sharing && oursOnly)
                continue;
            auto& out = sharing ? ourOut : separateOut;
            auto model = std::make_unique<hvk::ReverbImpulseModel>();
            auto engine = std::make_unique<hvk::ReverbEngine>();
            engine->setOutputAllpassEnabled (false);
            engine->setOutputSharing (sharing);
            engine->prepare (block, 2, rate);
            testutil::loadKnownResponse (*model, h, block, rate);
            for (int e = 12; e < hvk::ReverbImpulseModel::envelopeCount; ++e)
                model->envelopes[e].knotCount = 1; // effects constant over the tail: on the sum (and off)
            testutil::installResponse (*engine, *model);
            std::vector<float> l ((size_t) block), r ((size_t) block);
            const double cpu = timeRun (blocks, warmBlocks, perBlock, [&] (int b)
                                        {
                                            std::copy_n (x[0].data() + (size_t) b * (size_t) block, block, l.data());
                                            std::copy_n (x[1].data() + (size_t) b * (size_t) block, block, r.data());
                                            engine->process (l.data(), block, r.data(), block, nullptr, 0);
                                            if (b >= warmBlocks)
                                            {
                                                const size_t o = (size_t) (b - warmBlocks) * (size_t) block * 2;
                                                std::copy_n (l.data(), block, out.data() + o);
                                                std::copy_n (r.data(), block, out.data() + o + (size_t) block);
                                            }
                                        });
            if (! sharing)
            {
                cell.separate = cpu / (timedBlocks * (double) block / rate);
                continue;
            }
            cell.ours = cpu / (timedBlocks * (double) block / rate);
            cell.sharedPeriods = engine->sharedOutputPeriods();
            cell.mergedProducts = engine->mergedProducts();
            std::sort (perBlock.begin(), perBlock.end());
            double mean = 0;
            for (double t : perBlock)
                mean += t;
            mean /= (double) perBlock.size();
            cell.p99 = perBlock[(size_t) (0.99 * (double) (perBlock.size() - 1))] / mean;
            cell.worst = perBlock.back() / mean;
        }
        {
            Convproc zita;
            zita.set_options (0);
            if (zita.configure (2, 2, (uint32_t) length, (uint32_t) block, (uint32_t) block, Convproc::MAXPART, 0.0f) != 0)
            {
                state.SkipWithError ("zita-convolver would not take this configuration");
                return;
            }
            for (int c = 0; c < 2; ++c)
                zita.impdata_create ((uint32_t) c, (uint32_t) c, 1, const_cast<float*> (h[(size_t) c].data()), 0, length);
            // Real-time priority for its workers where the system allows it, as in
            // an audio application. Each call waits for workers that are not done
            // (as for an offline render): on one pinned core a late worker would
            // otherwise drop its partitions (and after five late calls zita stops),
            // and the output would no longer be the convolution.
            const int top = sched_get_priority_max (SCHED_FIFO);
            cell.zitaRealtime = zita.start_process (top - 1, SCHED_FIFO) == 0;
            if (! cell.zitaRealtime)
            {
                zita.cleanup();
                zita.configure (2, 2, (uint32_t) length, (uint32_t) block, (uint32_t) block, Convproc::MAXPART, 0.0f);
                for (int c = 0; c < 2; ++c)
                    zita.impdata_create ((uint32_t) c, (uint32_t) c, 1, const_cast<float*> (h[(size_t) c].data()), 0, length);
                zita.start_process (0, SCHED_OTHER);
            }
            int late = 0;
            std::vector<double> unused;
            const double cpu = timeRun (blocks, warmBlocks, unused, [&] (int b)
                                        {
                                            for (int c = 0; c < 2; ++c)
                                                std::copy_n (x[(size_t) c].data() + (size_t) b * (size_t) block, block, zita.inpdata ((uint32_t) c));
                                            if (zita.process (true) & Convproc::FL_LATE)
                                                ++late;
                                            if (b >= warmBlocks)
                                            {
                                                const size_t o = (size_t) (b - warmBlocks) * (size_t) block * 2;
                                                std::copy_n (zita.outdata (0), block, zitaOut.data() + o);
                                                std::copy_n (zita.outdata (1), block, zitaOut.data() + o + (size_t) block);
                                            }
                                        });
            cell.zita = cpu / (timedBlocks * (double) block / rate);
            cell.zitaLate = late;
            zita.stop_process();
            while (! zita.check_stop())
                sched_yield();
            zita.cleanup();
        }
        cell.difference = cell.peak = cell.roadDifference = 0;
        for (size_t i = 0; i < ourOut.size(); ++i)
        {
            cell.roadDifference = std::max (cell.roadDifference, (double) std::abs (ourOut[i] - separateOut[i]));
            cell.difference = std::max (cell.difference, (double) std::abs (ourOut[i] - zitaOut[i]));
            cell.peak = std::max (cell.peak, (double) std::abs (zitaOut[i]));
        }
        state.SetIterationTime (cell.ours * timedSeconds);
    }
    state.counters["ours_%"] = 100.0 * cell.ours;
    state.counters["zita_%"] = 100.0 * cell.zita;
    state.counters["ratio"] = cell.ours / cell.zita;
    state.counters["separate_ratio"] = cell.separate / cell.zita;
    state.counters["shared_periods"] = (double) cell.sharedPeriods;
    state.counters["merged_products"] = (double) cell.mergedProducts;
    state.counters["p99/mean"] = cell.p99;
    state.counters["worst/mean"] = cell.worst;
    state.counters["rel_diff"] = cell.peak > 0 ? cell.difference / cell.peak : cell.difference;
    cells()[{ rate, irMs, block }] = cell;
}

void registerAll()
{
    for (int rate : { 48000, 96000, 192000 })
        for (int irMs : { 500, 2000, 5000, 20000 })
            for (int block : { 64, 256, 1024 })
            {
                const auto name = "Zita/rate:" + std::to_string (rate) + "/ir_ms:" + std::to_string (irMs)
                                  + "/block:" + std::to_string (block);
                benchmark::RegisterBenchmark (name.c_str(), compare, rate, irMs, block)
                    ->UseManualTime()
                    ->Iterations (1)
                    ->Unit (benchmark::kMillisecond);
            }
}

struct Table
{
    Table()
    {
        cells(); // built first, so it outlives this table at exit
        registerAll();
    }
    ~Table()
    {
        if (cells().empty())
            return;
        std::printf ("\nConvolution, stereo: CPU of all threads per audio second, ours (effects off, no output stage)\n"
                     "against zita-convolver (min partition = block, max partition %d); sep = ours with every\n"
                     "segment's head making its own output (no shared outputs); ours per block as a multiple of\n"
                     "its mean block; rel_diff = max |ours - zita| / max |output|, road_diff the same against sep\n",
                     (int) Convproc::MAXPART);
        std::printf ("%7s %6s %6s %8s %8s %8s %7s %7s %9s %10s %10s %10s %5s\n", "rate", "ir_ms", "block", "ours_%", "sep_%",
                     "zita_%", "ratio", "sep/z", "p99/mean", "worst/mean", "rel_diff", "road_diff", "late");
        for (const auto& [k, c] : cells())
        {
            const auto [rate, irMs, block] = k;
            const double peak = c.peak > 0 ? c.peak : 1.0;
            std::printf ("%7d %6d %6d %8.2f %8.2f %8.2f %7.2f %7.2f %9.2f %10.2f %10.2e %10.2e %5d%s\n", rate, irMs, block,
                         100 * c.ours, 100 * c.separate, 100 * c.zita, c.ours / c.zita, c.separate / c.zita, c.p99, c.worst,
                         c.difference / peak, c.roadDifference / peak, c.zitaLate,
                         c.zitaRealtime ? "" : " (zita workers not real-time)");
        }
    }
} table;
} // namespace
