// Real FFT of every build of the library this CPU can run against FFTW single
// precision (r2c/c2r, FFTW_MEASURE), same sizes and data, with the time ratio
// per size and build printed after the run; then the split-complex and
// zero-phase kinds of every build, with each wide build's time as a ratio of
// the SSE2 build's.

#include "fft/FftBuildSse2.h"
#include "fft/FftBuildWide.h"
#include "fft/FftIsaSelect.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <xmmintrin.h>
#include <pmmintrin.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
// Both limits are included and the loops double from one to the other, so the sizes are 64, 128
// and so on to 65536, eleven in all. Registration and both tables in main walk this same range,
// since the tables look times up by size.
constexpr int kMinSize = 64;
constexpr int kMaxSize = 65536;

// The generator is seeded afresh with the same value on each call, so a given length yields the
// same samples every time. That is what gives every build and FFTW equal data without passing an
// array around.
std::vector<float> noise (size_t n)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& s : v)
        s = d (rng);
    return v;
}

// Owns the two arrays an FFTW plan is made on. A real transform of n points has n / 2 + 1 distinct
// complex bins, so n = 64 needs 33. The contents are not set here; each benchmark fills its input
// itself.
struct FftwBuffers
{
    float* real;
    fftwf_complex* spectrum;
    explicit FftwBuffers (int n)
        : real (fftwf_alloc_real (size_t (n))), spectrum (fftwf_alloc_complex (size_t (n / 2 + 1)))
    {
    }
    ~FftwBuffers()
    {
        fftwf_free (real);
        fftwf_free (spectrum);
    }
};

// The table is fetched through a function pointer, which is called only when a plan is
// constructed. Plans are constructed only inside benchmarks that were registered after available()
// returned true.
struct Build
{
    const char* name;
    const hvfft::FftIsaTable* (*table)();
    bool (*available)();
};

// Gives the SSE2 entry the same kind of probe as the wide builds, so the registration loops need
// no special case.
bool always()
{
    return true;
}

// The order matters: main takes entry 0 as the SSE2 reference and treats the entry before as the
// next lower build. Registered benchmarks keep pointers to these elements, so the array has to
// last until the run is over.
const Build kBuilds[] = { { "sse2", hvfft::sse2::getFftTable, always },
                          { "avx2", hvfft::avx2::getFftTable, hvfft::cpuHasAvx2 },
                          { "avx512", hvfft::avx512::getFftTable, hvfft::cpuHasAvx512 } };

// One plan of a build, made and released through its table.
struct Plan
{
    // Kept so that the destructor releases the plan through the same build's table that made it.
    const hvfft::FftIsaTable* table;
    hvfft::RealFftPlanRef ref {};
    Plan (const Build& b, int n) : table (b.table()) { table->createRealFftPlan (&ref, n, 1); }
    ~Plan() { table->destroyRealFftPlan (ref.plan); }
};

// hvfft's arrays come from FFTW's allocator like FFTW's own, 64-byte
// aligned as the engine's buffers are, so both sides meet the same caches.
struct AlignedFloats
{
    float* data;
    // Copies the values, so the temporary vectors the benchmarks pass in may die at the end of the
    // declaration.
    explicit AlignedFloats (const std::vector<float>& values) : data (fftwf_alloc_real (values.size()))
    {
        std::copy (values.begin(), values.end(), data);
    }
    ~AlignedFloats() { fftwf_free (data); }
    // The destructor frees the array, so a copy would free it a second time.
    AlignedFloats (const AlignedFloats&) = delete;
    AlignedFloats& operator= (const AlignedFloats&) = delete;
};

// The plan and arrays are made before the loop, so only the transform is timed.
void hvfftForward (benchmark::State& state, const Build* build)
{
    const int n = int (state.range (0));
    Plan p (*build, n);
    // A const AlignedFloats fixes the pointer, not the floats behind it, which is why re and im
    // can be const here and still receive the output.
    const AlignedFloats x (noise (size_t (n))), re (std::vector<float> (size_t (n / 2 + 1)));
    const AlignedFloats im (std::vector<float> (size_t (n / 2 + 1)));
    for (auto _ : state)
    {
        p.ref.forward (p.ref.plan, x.data, re.data, im.data, nullptr);
        // This and the clobber below make the compiler treat the output as read, so it can't drop
        // the stores.
        benchmark::DoNotOptimize (re.data);
        benchmark::ClobberMemory();
    }
}

void hvfftInverse (benchmark::State& state, const Build* build)
{
    const int n = int (state.range (0));
    Plan p (*build, n);
    const AlignedFloats re (noise (size_t (n / 2 + 1))), im (noise (size_t (n / 2 + 1)));
    const AlignedFloats y (std::vector<float> (static_cast<size_t> (n)));
    for (auto _ : state)
    {
        p.ref.inverse (p.ref.plan, re.data, im.data, y.data, nullptr);
        benchmark::DoNotOptimize (y.data);
        benchmark::ClobberMemory();
    }
}

// The same create and destroy pairing as Plan, for the split-complex kind.
struct ComplexPlan
{
    const hvfft::FftIsaTable* table;
    hvfft::ComplexFftPlanRef ref {};
    ComplexPlan (const Build& b, int n) : table (b.table()) { table->createComplexFftPlan (&ref, n); }
    ~ComplexPlan() { table->destroyComplexFftPlan (ref.plan); }
};

// Shared body of the two complex benchmarks. All four arrays hold n values, since a complex input
// has no mirrored half to leave out as the real transforms do.
void hvfftComplex (benchmark::State& state, const Build* build, bool inverse)
{
    const int n = int (state.range (0));
    ComplexPlan p (*build, n);
    const auto re = noise (size_t (n)), im = noise (size_t (n) + 1);
    std::vector<float> outRe (static_cast<size_t> (n)), outIm (static_cast<size_t> (n));
    // Picked once ahead of the loop, so choosing the direction adds nothing to the timed calls.
    const hvfft::ComplexFftEntry entry = inverse ? p.ref.inverse : p.ref.forward;
    for (auto _ : state)
    {
        entry (p.ref.plan, re.data(), im.data(), outRe.data(), outIm.data());
        benchmark::DoNotOptimize (outRe.data());
        benchmark::ClobberMemory();
    }
}

// Fixes the direction, so that the function has the two-argument signature the kinds table in
// registerAll stores.
void hvfftComplexForward (benchmark::State& state, const Build* build)
{
    hvfftComplex (state, build, false);
}

void hvfftComplexInverse (benchmark::State& state, const Build* build)
{
    hvfftComplex (state, build, true);
}

struct ZeroPhasePlan
{
    const hvfft::FftIsaTable* table;
    hvfft::ZeroPhaseIfftPlanRef ref {};
    ZeroPhasePlan (const Build& b, int n) : table (b.table()) { table->createZeroPhaseIfftPlan (&ref, n); }
    ~ZeroPhasePlan() { table->destroyZeroPhaseIfftPlan (ref.plan); }
};

void hvfftZeroPhase (benchmark::State& state, const Build* build)
{
    const int n = int (state.range (0));
    ZeroPhasePlan p (*build, n);
    // The input is n / 2 + 1 real values with no imaginary array, and the output is n samples: 33
    // in and 64 out for n = 64.
    const auto x = noise (size_t (n / 2 + 1));
    std::vector<float> y (static_cast<size_t> (n));
    for (auto _ : state)
    {
        p.ref.exec (p.ref.plan, x.data(), y.data());
        benchmark::DoNotOptimize (y.data());
        benchmark::ClobberMemory();
    }
}

void fftwForward (benchmark::State& state)
{
    const int n = int (state.range (0));
    FftwBuffers b (n);
    // FFTW_MEASURE runs trial transforms on the arrays and overwrites them, so the input has to be
    // copied in after the plan is made.
    fftwf_plan p = fftwf_plan_dft_r2c_1d (n, b.real, b.spectrum, FFTW_MEASURE);
    const auto x = noise (size_t (n));
    std::copy (x.begin(), x.end(), b.real);
    for (auto _ : state)
    {
        fftwf_execute (p);
        benchmark::DoNotOptimize (b.spectrum);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan (p);
}

void fftwInverse (benchmark::State& state)
{
    const int n = int (state.range (0));
    FftwBuffers b (n);
    fftwf_plan p = fftwf_plan_dft_c2r_1d (n, b.spectrum, b.real, FFTW_MEASURE);
    const auto re = noise (size_t (n / 2 + 1)), im = noise (size_t (n / 2 + 1));
    // FFTW interleaves real and imaginary parts, so the two noise arrays are woven together here,
    // again after planning.
    for (size_t k = 0; k < size_t (n / 2 + 1); ++k)
    {
        b.spectrum[k][0] = re[k];
        b.spectrum[k][1] = im[k];
    }
    for (auto _ : state)
    {
        fftwf_execute (p); // c2r may overwrite its input; denormals are flushed
        benchmark::DoNotOptimize (b.real);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan (p);
}

// Registration and the table lookups in main both build names here, so the two agree. Google
// Benchmark appends the argument, giving for example hvfftForward_avx2/64.
std::string benchName (const char* direction, const Build& b)
{
    return std::string ("hvfft") + direction + "_" + b.name;
}

// Other work on a shared machine only ever adds time, so with repetitions
// the fastest one is the steadiest measure of a transform.
double fastest (const std::vector<double>& times)
{
    // Needs at least one time, as the iterator is dereferenced without a check.
    return *std::min_element (times.begin(), times.end());
}

// Registered size by size, each build's transforms right before FFTW's, so
// the two sides of a ratio are timed close together. Builds the CPU cannot
// run are left out.
void registerAll()
{
    for (int n = kMinSize; n <= kMaxSize; n *= 2)
    {
        // b is a reference into kBuilds, so &b stays valid when the benchmark runs later; a loop
        // copy would leave a dangling pointer.
        for (const Build& b : kBuilds)
            if (b.available())
                benchmark::RegisterBenchmark (benchName ("Forward", b).c_str(), hvfftForward, &b)
                    ->Arg (n)
                    ->ComputeStatistics ("min", fastest);
        benchmark::RegisterBenchmark ("fftwForward", fftwForward)->Arg (n)->ComputeStatistics ("min", fastest);
        for (const Build& b : kBuilds)
            if (b.available())
                benchmark::RegisterBenchmark (benchName ("Inverse", b).c_str(), hvfftInverse, &b)
                    ->Arg (n)
                    ->ComputeStatistics ("min", fastest);
        benchmark::RegisterBenchmark ("fftwInverse", fftwInverse)->Arg (n)->ComputeStatistics ("min", fastest);
    }
    // The other two kinds, each size's builds one after the other so that a
    // wide build and SSE2 are timed close together.
    const struct
    {
        // The second table in main asks for these names as literals, so a rename has to be made in
        // both places.
        const char* name;
        void (*run) (benchmark::State&, const Build*);
    } kinds[] = { { "ComplexForward", hvfftComplexForward },
                  { "ComplexInverse", hvfftComplexInverse },
                  { "ZeroPhase", hvfftZeroPhase } };
    for (int n = kMinSize; n <= kMaxSize; n *= 2)
        for (const auto& kind : kinds)
            for (const Build& b : kBuilds)
                if (b.available())
                    benchmark::RegisterBenchmark (benchName (kind.name, b).c_str(), kind.run, &b)
                        ->Arg (n)
                        ->ComputeStatistics ("min", fastest);
}

// Console output as usual, plus the time per transform kept for the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Keyed by the run name with its size. With repetitions each one overwrites the last, so this
    // holds the final repetition, and timeOf prefers fastestRuns.
    std::map<std::string, double> nsPerRun;
    std::map<std::string, double> fastestRuns;

    // Returns 0 for a benchmark that did not run, because the CPU lacks the build or a filter left
    // it out. The tables read 0 as no result.
    double timeOf (const std::string& name) const
    {
        auto m = fastestRuns.find (name);
        if (m != fastestRuns.end())
            return m->second;
        auto it = nsPerRun.find (name);
        return it == nsPerRun.end() ? 0.0 : it->second;
    }

    // The aggregate name tested here must match the "min" given to ComputeStatistics at
    // registration. The run name carries no aggregate suffix, so both maps share the same keys.
    void ReportRuns (const std::vector<Run>& runs) override
    {
        // With repetitions the fastest stands for the size; otherwise the run.
        for (const auto& r : runs)
        {
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")
                fastestRuns[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                nsPerRun[name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns (runs);
    }
};
} // namespace

int main (int argc, char** argv)
{
    // These modes belong to the calling thread and are set before any benchmark runs, so hvfft and
    // FFTW are timed under the same denormal handling.
    _MM_SET_FLUSH_ZERO_MODE (_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE (_MM_DENORMALS_ZERO_ON);
    registerAll();
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    std::printf ("\nselected hvfft build: %s (time per transform; ratio = hvfft / FFTW, "
                 "lower = this build / the next lower build)\n",
                 hvfft::resolveIsaTable (&hvfft::fftDispatcher)->header.isaName);
    std::printf ("%8s %7s  %12s %12s %7s %7s   %12s %12s %7s %7s\n", "size", "build", "fwd hvfft",
                 "fwd FFTW", "ratio", "lower", "inv hvfft", "inv FFTW", "ratio", "lower");
    for (int n = kMinSize; n <= kMaxSize; n *= 2)
    {
        // Appended, not "/" + ...: g++ 12 warns falsely (-Wrestrict) inside the latter.
        const std::string s = std::string ("/").append (std::to_string (n));
        auto get = [&] (const std::string& name)
        {
            return reporter.timeOf (name + s);
        };
        const double ff = get ("fftwForward"), fi = get ("fftwInverse");
        // Reset for each size, so the first build printed shows "-" under lower.
        double lowerF = 0.0, lowerI = 0.0; // the next lower build's times, 0 for none
        for (const Build& b : kBuilds)
        {
            const double hf = get (benchName ("Forward", b)), hi = get (benchName ("Inverse", b));
            // Skips builds with neither time. The lower times then stay as they are, so the next
            // row compares with the last build that was printed.
            if (hf + hi == 0.0)
                continue;
            auto ratio = [] (double t, double reference)
            {
                // The dash stays when the reference was not timed. Otherwise 150 ns against 100 ns
                // prints 1.50, meaning slower than the reference.
                char text[16] = "-";
                if (reference > 0.0)
                    std::snprintf (text, sizeof (text), "%.2f", t / reference);
                return std::string (text);
            };
            std::printf ("%8d %7s  %12.1f %12.1f %7s %7s   %12.1f %12.1f %7s %7s\n", n, b.name, hf, ff,
                         ratio (hf, ff).c_str(), ratio (hf, lowerF).c_str(), hi, fi, ratio (hi, fi).c_str(),
                         ratio (hi, lowerI).c_str());
            // Updated only after the row is printed, so with SSE2 at 200 ns and AVX2 at 100 ns the
            // AVX2 row shows 0.50.
            lowerF = hf;
            lowerI = hi;
        }
    }
    std::printf ("\nsplit-complex and zero-phase kinds: time per transform (ns); ratio = wide build / SSE2\n");
    std::printf ("%8s %7s  %12s %7s   %12s %7s   %12s %7s\n", "size", "build", "cplx fwd", "ratio",
                 "cplx inv", "ratio", "zero-phase", "ratio");
    for (int n = kMinSize; n <= kMaxSize; n *= 2)
    {
        // Appended, not "/" + ...: g++ 12 warns falsely (-Wrestrict) inside the latter.
        const std::string s = std::string ("/").append (std::to_string (n));
        auto get = [&] (const char* kind, const Build& b)
        {
            return reporter.timeOf (benchName (kind, b) + s);
        };
        const Build& sse2 = kBuilds[0];
        for (const Build& b : kBuilds)
        {
            const double cf = get ("ComplexForward", b), ci = get ("ComplexInverse", b), z = get ("ZeroPhase", b);
            if (cf + ci + z == 0.0)
                continue;
            // SSE2 is looked up again for each kind, so its own row reads 1.00. If a filter left
            // SSE2 out, the ratio prints as 0.00.
            auto ratio = [&] (double t, const char* kind)
            {
                const double base = get (kind, sse2);
                return base > 0 ? t / base : 0.0;
            };
            std::printf ("%8d %7s  %12.1f %7.2f   %12.1f %7.2f   %12.1f %7.2f\n", n, b.name, cf,
                         ratio (cf, "ComplexForward"), ci, ratio (ci, "ComplexInverse"), z,
                         ratio (z, "ZeroPhase"));
        }
    }
    benchmark::Shutdown();
    return 0;
}
