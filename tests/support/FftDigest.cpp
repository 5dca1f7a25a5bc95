// Prints a digest of the FFT library's exact output bits: every build this
// CPU runs, every kind of transform, every power-of-two size from 16 to
// 65536, on fixed inputs. The library promises the same bits whatever
// compiles it, so tools/test.sh compares the lines of the g++ build with
// those of the clang build.

#include "fft/FftBuildSse2.h"
#include "fft/FftBuildWide.h"
#include "fft/FftIsaSelect.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// One instruction-set build of the library. main fills in available before anything else and calls
// table() only where it is true, because code built for wider vectors stops the program on a CPU
// that lacks them.
struct Build
{
    const char* name;
    const hvfft::FftIsaTable* (*table)();
    bool available;
};

// FNV-1a over the bits of the floats.
std::uint64_t digest (const std::vector<float>& x)
{
    std::uint64_t h = 14695981039346656037ull;

    for (float v : x)
    {
        std::uint32_t bits;
        // Copying the bits instead of comparing values keeps 0.0 and -0.0 apart, as well as NaNs
        // with different payloads.
        std::memcpy (&bits, &v, 4);

        for (int i = 0; i < 4; ++i)
        {
            // Bytes are taken by shifting, lowest first, so the digest does not depend on the byte
            // order in memory.
            h ^= (bits >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    }

    return h;
}

// A fixed signal in -1..1 from a linear congruential generator.
std::vector<float> signal (size_t n, std::uint32_t seed)
{
    std::vector<float> x (n);

    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly, so the input cannot differ
        // between compilers: 0 gives -1, 8388608 gives 0, and the largest, 16777215, gives just
        // under 1.
        v = (float) (seed >> 8) / 8388608.0f - 1.0f;
    }

    return x;
}

// Prints three digests: the plain spectrum, its inverse, and a round trip windowed in both
// directions. A combination for which no plan is made prints no line.
void real (const Build& b, int n, int zeroPad)
{
    hvfft::RealFftPlanRef ref {};
    b.table()->createRealFftPlan (&ref, n, zeroPad);

    if (ref.plan == nullptr)
        return;

    const auto in = signal ((size_t) n, (std::uint32_t) n);
    const auto window = signal ((size_t) n, 7u);
    std::vector<float> re ((size_t) n / 2 + 1), im ((size_t) n / 2 + 1), out ((size_t) n);
    ref.forward (ref.plan, in.data(), re.data(), im.data(), nullptr);
    // Without the factor, equal real and imaginary parts would cancel to 0 in the XOR, and
    // swapping them would go unnoticed.
    const auto forward = digest (re) ^ (digest (im) * 31);
    ref.inverse (ref.plan, re.data(), im.data(), out.data(), nullptr);
    const auto inverse = digest (out);
    // This pass overwrites re, im and out, so the two digests above have to be taken first.
    ref.forward (ref.plan, in.data(), re.data(), im.data(), window.data());
    ref.inverse (ref.plan, re.data(), im.data(), out.data(), window.data());
    std::printf ("%s real %d pad %d: %016llx %016llx %016llx\n", b.name, n, zeroPad, (unsigned long long) forward,
                 (unsigned long long) inverse, (unsigned long long) digest (out));
    b.table()->destroyRealFftPlan (ref.plan);
}

void complex (const Build& b, int n)
{
    hvfft::ComplexFftPlanRef ref {};
    b.table()->createComplexFftPlan (&ref, n);

    if (ref.plan == nullptr)
        return;

    // Different seeds keep the real and imaginary inputs from being equal, so a mix-up of the two
    // shows in the digest.
    const auto inRe = signal ((size_t) n, 3u), inIm = signal ((size_t) n, 5u);
    std::vector<float> re ((size_t) n), im ((size_t) n), backRe ((size_t) n), backIm ((size_t) n);
    ref.forward (ref.plan, inRe.data(), inIm.data(), re.data(), im.data());
    ref.inverse (ref.plan, re.data(), im.data(), backRe.data(), backIm.data());
    std::printf ("%s complex %d: %016llx %016llx\n", b.name, n, (unsigned long long) (digest (re) ^ (digest (im) * 31)),
                 (unsigned long long) (digest (backRe) ^ (digest (backIm) * 31)));
    b.table()->destroyComplexFftPlan (ref.plan);
}

void zeroPhase (const Build& b, int n)
{
    hvfft::ZeroPhaseIfftPlanRef ref {};
    b.table()->createZeroPhaseIfftPlan (&ref, n);

    if (ref.plan == nullptr)
        return;

    // The input is one real value per bin, n / 2 + 1 of them (9 for n = 16), and the output is n
    // samples.
    const auto spectrum = signal ((size_t) n / 2 + 1, 11u);
    std::vector<float> out ((size_t) n);
    ref.exec (ref.plan, spectrum.data(), out.data());
    std::printf ("%s zero-phase %d: %016llx\n", b.name, n, (unsigned long long) digest (out));
    b.table()->destroyZeroPhaseIfftPlan (ref.plan);
}

void arrays (const Build& b)
{
    // 1027 leaves 3 elements over after groups of 4, 8 or 16, so the code for the remainder is
    // digested too.
    const size_t n = 1027; // not a multiple of any vector width
    const auto re = signal (n, 13u), im = signal (n, 17u);
    std::vector<float> mag (n), phase (n), c (n), s (n), inter (2 * n);
    const auto* t = b.table();
    t->cartesianToPolar (re.data(), im.data(), mag.data(), phase.data(), n, 0);
    const auto careful = digest (mag) ^ (digest (phase) * 31);
    // Same input and output arrays as the call before, with only the last argument changed; each
    // result is digested before the next call overwrites it.
    t->cartesianToPolar (re.data(), im.data(), mag.data(), phase.data(), n, 1);
    const auto fast = digest (mag) ^ (digest (phase) * 31);
    t->polarToCartesian (re.data(), im.data(), c.data(), s.data(), n);
    const auto cartesian = digest (c) ^ (digest (s) * 31);
    t->sinCosArray (re.data(), c.data(), s.data(), n);
    const auto sinCos = digest (c) ^ (digest (s) * 31);
    t->interleaveComplex (re.data(), im.data(), inter.data(), n);
    std::printf ("%s arrays: %016llx %016llx %016llx %016llx %016llx\n", b.name, (unsigned long long) careful,
                 (unsigned long long) fast, (unsigned long long) cartesian, (unsigned long long) sinCos,
                 (unsigned long long) digest (inter));
}
} // namespace

int main()
{
    const Build builds[] = { { "sse2", hvfft::sse2::getFftTable, true },
                             { "avx2", hvfft::avx2::getFftTable, hvfft::cpuHasAvx2() },
                             { "avx512", hvfft::avx512::getFftTable, hvfft::cpuHasAvx512() } };

    for (const auto& b : builds)
    {
        if (! b.available)
        {
            // Goes to stdout with the digests, so two programs run on the same CPU still print
            // matching lines.
            std::printf ("%s: not run on this CPU\n", b.name);
            continue;
        }
        std::fprintf (stderr, "fft_digest: the %s build\n", b.name);

        arrays (b);

        // Thirteen sizes, each with three zero-pad factors for the real transform.
        for (int n = 16; n <= 65536; n *= 2)
        {
            for (int zeroPad : { 1, 2, 4 })
                real (b, n, zeroPad);

            complex (b, n);
            zeroPhase (b, n);
        }
    }

    return 0;
}
