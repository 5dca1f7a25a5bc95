// Kernel throughput of every build of the vector library this processor runs.

#include "vector/hvvl.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using namespace hvvl;

// A build that passed the checks of runnableBuilds. The index selects it in each getter array
// below, so those arrays must all list the builds in one order, that of isaEntries.
struct Build
{
    std::string name;
    int index;
};

// Walks the build entries in order and keeps those this CPU can run. The position in the walk
// becomes the index, so a skipped build leaves a gap and later ones keep their numbers: if only
// entry 1 drops out, the result holds indices 0 and 2.
std::vector<Build> runnableBuilds()
{
    using Getter = const IsaTableHeader* (*) ();
    const Getter basic[] = { &getBasicTableSse2, &getBasicTableAvx2, &getBasicTableAvx512 };
    std::vector<Build> builds;
    for (int i = 0; i < kIsaBuildCount; ++i)
    {
        const IsaEntry& entry = isaEntries[i];
        const IsaTableHeader* header = basic[i]();
        // A null isAvailable means the build needs no CPU check. The header must be tested for
        // null before its name is read, and the name comparison keeps another build's table from
        // being timed under this entry's label.
        if ((entry.isAvailable == nullptr || entry.isAvailable()) && header != nullptr && std::string (header->isaName) == entry.name)
            builds.push_back ({ entry.name, i });
    }
    return builds;
}

// Turns the header from the getter back into the full table, which relies on the header sitting at
// the table's very start. Nothing is checked here, so the index must come from runnableBuilds,
// which has already rejected null basic tables.
const BasicIsaTable* basicOf (int index)
{
    using Getter = const IsaTableHeader* (*) ();
    const Getter basic[] = { &getBasicTableSse2, &getBasicTableAvx2, &getBasicTableAvx512 };
    return reinterpret_cast<const BasicIsaTable*> (basic[index]());
}

// Makes repeatable pseudo-random samples in [-scale, scale) with a linear congruential generator.
// Each call starts from the same seed, so signals of equal length differ only in scale: signal (n,
// 0.5f) is signal (n, 1.0f) halved. A scale of 0 gives silence.
std::vector<float> signal (std::size_t n, float scale)
{
    std::vector<float> v (n);
    std::uint32_t s = 12345;
    for (auto& x : v)
    {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits are kept, as many as a float holds exactly. Dividing by 2^23 gives 0 to
        // just under 2, and the subtraction centres it: s >> 8 = 12582912 becomes 1.5 - 1 = 0.5.
        x = scale * (static_cast<float> (s >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

void sanitize (benchmark::State& state, int build)
{
    const auto* t = basicOf (build);
    const std::size_t n = static_cast<std::size_t> (state.range (0));
    // The range is twice the clip limit of 1000, so about half of the initial samples lie outside
    // it. The kernel works in place, so later iterations read what earlier ones wrote.
    auto buf = signal (n, 2000.0f);
    for (auto _ : state)
    {
        t->sanitizeClipFloat (buf.data(), buf.data(), n, 1000.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (n));
}

void mix (benchmark::State& state, int build)
{
    const auto* t = basicOf (build);
    const std::size_t n = static_cast<std::size_t> (state.range (0));
    auto a = signal (n, 1.0f), b = signal (n, 0.5f), out = signal (n, 0.0f);
    for (auto _ : state)
    {
        t->mixFloat (a.data(), b.data(), out.data(), n, 0.7f, 0.3f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (n));
}

void crossfade4 (benchmark::State& state, int build)
{
    const auto* t = basicOf (build);
    const std::size_t n = static_cast<std::size_t> (state.range (0));
    auto a = signal (n, 1.0f), b = signal (n, 0.5f), c = signal (n, 0.25f), d = signal (n, 0.1f), out = signal (n, 0);
    for (auto _ : state)
    {
        // The step is 1/n, so a ramp starting at 0 has advanced by 1 after n samples: with the
        // registered n = 1024 it is 1/1024.
        t->rampCrossfade4Float (a.data(), b.data(), c.data(), d.data(), out.data(), n, 0.0f, 1.0f / n, 1.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (n));
}

const ComplexMacIsaTable* complexMacOf (int index)
{
    using Getter = const IsaTableHeader* (*) ();
    const Getter getters[] = { &getComplexMacTableSse2, &getComplexMacTableAvx2, &getComplexMacTableAvx512 };
    return reinterpret_cast<const ComplexMacIsaTable*> (getters[index]());
}

// The convolver's use: many spectrum products summed into one spectrum.
void complexMac (benchmark::State& state, int build)
{
    const auto* t = complexMacOf (build);
    const std::size_t n = static_cast<std::size_t> (state.range (0));
    const std::size_t termCount = static_cast<std::size_t> (state.range (1));
    // Four arrays per term, kept alive for the whole run because the terms store only pointers
    // into them. With termCount = 16 there are 64 arrays, and term 3 uses arrays 12 to 15.
    std::vector<std::vector<float>> arrays;
    for (std::size_t i = 0; i < 4 * termCount; ++i)
        arrays.push_back (signal (n, 1.0f));
    std::vector<ComplexMacTerm> terms;
    for (std::size_t i = 0; i < termCount; ++i)
        terms.push_back ({ arrays[4 * i].data(), arrays[4 * i + 1].data(), arrays[4 * i + 2].data(),
                           arrays[4 * i + 3].data() });
    auto re = signal (n, 0.0f), im = signal (n, 0.0f);
    for (auto _ : state)
    {
        t->complexMultiplyAccumulate (terms.data(), termCount, nullptr, re.data(), im.data(), n);
        benchmark::ClobberMemory();
    }
    // Counts bin products, not calls, so that rates for different term counts compare: 513 bins
    // and 16 terms make 8208 items per iteration.
    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (n * termCount));
}

const BiquadIsaTable* biquadOf (int index)
{
    using Getter = const IsaTableHeader* (*) ();
    const Getter getters[] = { &getBiquadTableSse2, &getBiquadTableAvx2, &getBiquadTableAvx512 };
    return reinterpret_cast<const BiquadIsaTable*> (getters[index]());
}

// A stereo filter bank as the engine runs it: range(0) sections, range(1) ramp.
void biquadCascade (benchmark::State& state, int build)
{
    const auto* t = biquadOf (build);
    const std::size_t sections = static_cast<std::size_t> (state.range (0));
    const int ramp = static_cast<int> (state.range (1));
    const std::size_t n = 512;
    std::vector<BiquadCoeffs> coeffs (sections, BiquadCoeffs { -1.2, 0.5, 0.3, 0.1, 0.05, 1e-7, -1e-7, 0, 0, 0 });
    // One state per section and channel, while both channels share the coefficients. States and
    // buffers carry over between iterations, as the cascade filters in place.
    std::vector<BiquadState> states (2 * sections, BiquadState {});
    const FilterBankContext ctx { coeffs.data(), states.data(), nullptr, sections, sections };
    auto left = signal (n, 0.5f), right = signal (n, 0.25f);
    float* channels[2] = { left.data(), right.data() };
    for (auto _ : state)
    {
        t->biquadCascadeFloat (&ctx, channels, 2, n, ramp);
        benchmark::ClobberMemory();
    }
    // An item is one sample through one section in one channel: 4 sections give 2 * 512 * 4 = 4096
    // per iteration.
    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (2 * n * sections));
}

// range(0) one-channel banks of two sections each (as the effects run them),
// range(1) samples: in pairs, a bank in each lane of a two-channel cascade
// (the road before), against all of them side by side in lanes. The time is
// the lanes'; the counter lanes/pairs is the ratio of the two, timed in
// turn in the same iterations.
void biquadBanksInLanes (benchmark::State& state, int build)
{
    const auto* t = biquadOf (build);
    const std::size_t banks = static_cast<std::size_t> (state.range (0));
    const std::size_t n = static_cast<std::size_t> (state.range (1));
    // Coefficients and states lie bank after bank, two sections each, so bank b starts at 2 * b in
    // both. The first coefficient moves by 0.01 per bank, which makes the designs differ.
    std::vector<BiquadCoeffs> coeffs;
    for (std::size_t b = 0; b < banks; ++b)
        for (int s = 0; s < 2; ++s)
            coeffs.push_back ({ -1.2 + 0.01 * static_cast<double> (b), 0.5, 0.3, 0.1 * s, 0.05, 0, 0, 0, 0, 0 });
    std::vector<BiquadState> states (2 * banks, BiquadState {});
    std::vector<std::vector<float>> x;
    for (std::size_t b = 0; b < banks; ++b)
        x.push_back (signal (n, 0.5f));
    std::vector<FilterBankContext> lanes;
    std::vector<float*> channels;
    for (std::size_t b = 0; b < banks; ++b)
    {
        lanes.push_back ({ coeffs.data() + 2 * b, states.data() + 2 * b, nullptr, 2, 2 });
        channels.push_back (x[b].data());
    }
    // CPU time of this thread: a shared machine's preemption does not count.
    auto now = []
    {
        timespec ts;
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double> (ts.tv_sec) + 1e-9 * static_cast<double> (ts.tv_nsec);
    };
    const int repeats = 16;
    double pairTime = 0, laneTime = 0;
    for (auto _ : state)
    {
        // Several calls between clock readings: reading this thread's clock
        // costs about as much as one call.
        const double t0 = now();
        // Both methods work on the same states and buffers. An even bank count leaves no bank
        // over: 6 banks make 3 pair calls per repeat against one lanes call.
        for (int r = 0; r < repeats; ++r)
            for (std::size_t b = 0; b + 1 < banks; b += 2)
            {
                // Two banks of one design in the lanes of one stereo bank.
                const FilterBankContext pair { coeffs.data() + 2 * b, states.data() + 2 * b, nullptr, 2, 2 };
                // Channels b and b + 1 both run with the coefficients of bank b. The cascade needs
                // 2 sections * 2 channels = 4 states, which are exactly those of banks b and b +
                // 1.
                t->biquadCascadeFloat (&pair, channels.data() + b, 2, n, 0);
                benchmark::ClobberMemory();
            }
        const double t1 = now();
        for (int r = 0; r < repeats; ++r)
        {
            t->biquadLanesFloat (lanes.data(), channels.data(), banks, n);
            benchmark::ClobberMemory();
        }
        const double t2 = now();
        pairTime += t1 - t0;
        const double lane = t2 - t1;
        laneTime += lane;
        // Hands the lanes' time to the library, which uses it because the benchmark is registered
        // with UseManualTime. The pairs' time reaches only the counter.
        state.SetIterationTime (lane);
    }
    // Below 1 the lanes are faster: 3 ms for the lanes against 4 ms for the pairs gives 0.75.
    state.counters["lanes/pairs"] = laneTime / pairTime;
    state.SetItemsProcessed (state.iterations() * repeats * static_cast<std::int64_t> (banks * n));
}

void complexBiquadCascade (benchmark::State& state, int build)
{
    const auto* t = biquadOf (build);
    const std::size_t records = static_cast<std::size_t> (state.range (0));
    const int ramp = static_cast<int> (state.range (1));
    const std::size_t n = 512;
    ComplexBiquadCoeffs record {};
    record.a1re = -0.9;
    record.a1im = 0.3;
    record.a2re = 0.4;
    record.b1re = 0.2;
    record.d1 = -0.5;
    record.d2 = 0.1;
    record.c1re = 0.3;
    record.c1im = 0.1;
    record.g = 0.5;
    record.dg = 1e-7;
    std::vector<ComplexBiquadCoeffs> coeffs (records, record);
    // Two states per record, one for each channel, as in biquadCascade.
    std::vector<ComplexBiquadState> states (2 * records, ComplexBiquadState {});
    const FilterBankContext ctx { coeffs.data(), states.data(), nullptr, records, records };
    auto left = signal (n, 0.5f), right = signal (n, 0.25f);
    float* channels[2] = { left.data(), right.data() };
    for (auto _ : state)
    {
        t->complexBiquadCascadeFloat (&ctx, channels, 2, n, ramp);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (2 * n * records));
}

// The chorus's use: a delay line read at a fractional rate.
void readInterpolated (benchmark::State& state, int build)
{
    const auto* t = basicOf (build);
    const std::size_t n = static_cast<std::size_t> (state.range (0));
    // The source is four times the output's length, so the read stays inside it: from 3.25 at a
    // step of 1.0013, output 511 lies near position 514.9 of 2048.
    auto src = signal (4 * n, 1.0f), out = signal (n, 0.0f);
    for (auto _ : state)
    {
        t->readInterpolatedFloat (src.data(), src.size(), out.data(), n, 3.25f, 1.0013f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (n));
}

const ShapeIsaTable* shapeOf (int index)
{
    using Getter = const IsaTableHeader* (*) ();
    const Getter getters[] = { &getShapeTableSse2, &getShapeTableAvx2, &getShapeTableAvx512 };
    return reinterpret_cast<const ShapeIsaTable*> (getters[index]());
}

// Evenly spaced values from 0 up to but not including 24000, as the divisor is n and not n - 1.
// With n = 4097 the spacing is about 5.858 and the last value about 23994.1.
std::vector<float> frequencies (std::size_t n)
{
    std::vector<float> f (n);
    for (std::size_t i = 0; i < n; ++i)
        f[i] = 24000.0f * static_cast<float> (i) / static_cast<float> (n);
    return f;
}

// The impulse synthesis's spectrum shaping: two analog sections, and a
// low-pass shape, over one spectrum of n bins.
void sectionPower (benchmark::State& state, int build)
{
    const auto* t = biquadOf (build);
    const std::size_t n = static_cast<std::size_t> (state.range (0));
    const AnalogSection sections[2] = { { 1.0, 1.4e-3, 1e-6, 1.0, 0.0, 0.0 }, { 1.0, 2e-4, 4e-8, 0.0, 0.0, 4e-8 } };
    const auto f = frequencies (n);
    auto gain = signal (n, 1.0f);
    for (auto _ : state)
    {
        t->sectionMagnitudeSquared (sections, 2, f.data(), gain.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (n));
}

void shapePower (benchmark::State& state, int build)
{
    const auto* t = shapeOf (build);
    const std::size_t n = static_cast<std::size_t> (state.range (0));
    const ShapeSpec spec { ShapeType::ButterworthLowPass, 2.5f, 5000.0f, 1.0f, 1.0f };
    const auto f = frequencies (n);
    auto gain = signal (n, 1.0f);
    for (auto _ : state)
    {
        t->shapeMagnitudeSquared (&spec, f.data(), gain.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (n));
}

// The saturation's use: the integral of ln cosh over a chunk of values in its
// knees.
std::vector<double> kneeValues (std::size_t n)
{
    std::vector<double> x (n);
    const auto s = signal (n, 1.0f);
    // Takes the magnitudes of the samples and maps them to the range 0.001 to 3.001, so no value
    // is zero: a sample of -0.5 becomes 1.501.
    for (std::size_t i = 0; i < n; ++i)
        x[i] = 3.0 * std::fabs (static_cast<double> (s[i])) + 1e-3;
    return x;
}

void logCoshIntegral (benchmark::State& state, int build)
{
    const auto* t = basicOf (build);
    const std::size_t n = static_cast<std::size_t> (state.range (0));
    const auto x = kneeValues (n);
    std::vector<double> out (n);
    for (auto _ : state)
    {
        t->logCoshIntegralDouble (x.data(), out.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (n));
}

// The peer: the same integral with the C library's exp and log1p, a value at
// a time, each function over the chunk before the next (the series in lanes
// as the compiler makes them).
void logCoshIntegralLibm (benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t> (state.range (0));
    const auto x = kneeValues (n);
    std::vector<double> l (n), out (n);
    for (auto _ : state)
    {
        // The clamp keeps the exponent at -37.2 or above, where the exponential is only about
        // 7e-17. It applies to this term alone; the last loop uses the full magnitude of x.
        for (std::size_t i = 0; i < n; ++i)
            l[i] = std::exp (-2.0 * std::fmin (std::fabs (x[i]), 18.6));
        for (std::size_t i = 0; i < n; ++i)
            l[i] = std::log1p (l[i]);
        for (std::size_t i = 0; i < n; ++i)
        {
            // Li2(1 - e^-l) by its Bernoulli series (Horner), then the integral.
            const double u = l[i], u2 = u * u;
            // Coefficients run from the highest order down, since each Horner step multiplies by
            // u2 before adding the next. The last one, 1/36, ends up as the factor of u cubed in
            // li2.
            double p = -1.035651761218124701e-17;
            for (double b : { 4.518980029619918192e-16, -1.993929586072107569e-14, 8.921691020456452555e-13,
                              -4.064761645144225526e-11, 1.0 / 526901760.0, -1.0 / 10886400.0, 1.0 / 211680.0,
                              -1.0 / 3600.0, 1.0 / 36.0 })
                p = p * u2 + b;
            const double li2 = u + u2 * (-0.25 + u * p);
            const double a = std::fabs (x[i]);
            // The first three terms are the form for large |x|; the last is a correction that
            // fades as u nears 0. At x = 0, u is ln 2 and everything cancels to 0; at |x| = 2, u
            // is about 0.01815 and the result about 1.0158.
            out[i] = a * a * 0.5 - 0.6931471805599453 * a + 0.4112335167120566 + 0.5 * (-li2 - 0.5 * u * u);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (n));
}

// The public entry as the audio path calls it: dispatch plus kernel.
void entryMix (benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t> (state.range (0));
    auto a = signal (n, 1.0f), b = signal (n, 0.5f), out = signal (n, 0.0f);
    for (auto _ : state)
    {
        // Takes no table, so the library chooses the build itself. Data and gains match those of
        // mix, so at n = 1024 its time can be set against the chosen build's kernel called
        // directly.
        mixFloat (a.data(), b.data(), out.data(), n, 0.7f, 0.3f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (n));
}

// Adds the kernels once per runnable build, with the build's name as suffix, then the two
// benchmarks tied to no build index. The return value lets a variable's initialiser make the call.
int registerAll()
{
    for (const Build& b : runnableBuilds())
    {
        benchmark::RegisterBenchmark (("SanitizeClipFloat/" + b.name).c_str(), sanitize, b.index)->Arg (64)->Arg (1024);
        benchmark::RegisterBenchmark (("MixFloat/" + b.name).c_str(), mix, b.index)->Arg (64)->Arg (1024);
        benchmark::RegisterBenchmark (("RampCrossfade4Float/" + b.name).c_str(), crossfade4, b.index)->Arg (1024);
        benchmark::RegisterBenchmark (("ComplexMultiplyAccumulate/" + b.name).c_str(), complexMac, b.index)
            ->Args ({ 513, 1 })
            ->Args ({ 513, 16 })
            ->Args ({ 2049, 16 });
        benchmark::RegisterBenchmark (("BiquadCascadeFloat/" + b.name).c_str(), biquadCascade, b.index)
            ->ArgsProduct ({ { 1, 2, 4, 8 }, { 0, 1 } });
        // Bank counts must stay even for the pairing in biquadBanksInLanes, and UseManualTime must
        // stay as long as that function calls SetIterationTime.
        benchmark::RegisterBenchmark (("BiquadBanksInLanes/" + b.name).c_str(), biquadBanksInLanes, b.index)
            ->ArgsProduct ({ { 4, 6, 8, 16 }, { 64, 512 } })
            ->UseManualTime();
        benchmark::RegisterBenchmark (("ComplexBiquadCascadeFloat/" + b.name).c_str(), complexBiquadCascade, b.index)
            ->ArgsProduct ({ { 1, 4 }, { 0, 1 } });
        benchmark::RegisterBenchmark (("ReadInterpolatedFloat/" + b.name).c_str(), readInterpolated, b.index)->Arg (512);
        benchmark::RegisterBenchmark (("SectionMagnitudeSquared/" + b.name).c_str(), sectionPower, b.index)->Arg (4097);
        benchmark::RegisterBenchmark (("ShapeMagnitudeSquared/" + b.name).c_str(), shapePower, b.index)->Arg (4097);
        benchmark::RegisterBenchmark (("LogCoshIntegralDouble/" + b.name).c_str(), logCoshIntegral, b.index)->Arg (256);
    }
    benchmark::RegisterBenchmark ("LogCoshIntegralDouble/libm", logCoshIntegralLibm)->Arg (256);
    benchmark::RegisterBenchmark ("MixFloatEntry", entryMix)->Arg (16)->Arg (1024);
    return 0;
}

// Initialising this constant runs the registration before main starts, so the benchmarks are in
// place when the library looks for them.
const int registered = registerAll();

} // namespace

BENCHMARK_MAIN();
