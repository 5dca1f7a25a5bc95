#pragma once

// Shared checks of the AVX-512 build's large plans, run directly through their
// builders and execs against the double-precision reference.

#include "fft/FftIsaSelect.h"
#include "fft/isa/avx512/BlockPlanRecords.h"
#include "tests/fft/FftReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace avx512plans
{
// Single precision gains about 1e-8 of relative error per doubling here.
inline double tolerance (int n)
{
    return 3.0e-8 * std::log2 (double (n));
}

// Runs forward and inverse of one plan (through exec functions) against the
// reference, with and without window, the input beyond n/zeroPadFactor
// poisoned with NaN so a read of it shows.
template <class Plan, class Forward, class Inverse>
void checkPlan (Plan& plan, int n, int zeroPadFactor, Forward forward, Inverse inverse)
{
    using namespace fftref;
    auto x = randomSignal (n, 11u + n), w = randomSignal (n, 12u + n);
    auto padded = x;
    for (int t = n / zeroPadFactor; t < n; ++t)
    {
        padded[t] = 0.0f;
        x[t] = std::nanf ("");
        w[t] = std::nanf ("");
    }
    // Unaligned caller arrays: offset every buffer by one float.
    std::vector<float> xin (n + 1), win (n + 1), re (n / 2 + 2), im (n / 2 + 2);
    std::copy (x.begin(), x.end(), xin.begin() + 1);
    std::copy (w.begin(), w.end(), win.begin() + 1);
    forward (&plan, xin.data() + 1, re.data() + 1, im.data() + 1, nullptr);
    std::vector<float> r (re.begin() + 1, re.end()), i (im.begin() + 1, im.end());
    EXPECT_LT (relRms (r, i, realForward (padded)), tolerance (n)) << "forward n=" << n;
    EXPECT_EQ (i[0], 0.0f);
    EXPECT_EQ (i[n / 2], 0.0f);

    forward (&plan, xin.data() + 1, re.data() + 1, im.data() + 1, win.data() + 1);
    std::vector<float> windowed (n);
    for (int t = 0; t < n; ++t)
        windowed[t] = t < n / zeroPadFactor ? x[t] * w[t] : 0.0f;
    std::vector<float> rw (re.begin() + 1, re.end()), iw (im.begin() + 1, im.end());
    EXPECT_LT (relRms (rw, iw, realForward (windowed)), tolerance (n)) << "windowed n=" << n;

    // Inverse of an arbitrary half spectrum; DC and Nyquist imaginary parts
    // are poisoned since the inverse must ignore them.
    auto sre = randomSignal (n / 2 + 1, 13u + n), sim = randomSignal (n / 2 + 1, 14u + n);
    const auto expected = realInverse (sre, sim);
    sim[0] = std::nanf ("");
    sim[n / 2] = std::nanf ("");
    std::vector<float> out (n + 1);
    inverse (&plan, sre.data(), sim.data(), out.data() + 1, nullptr);
    std::vector<float> y (out.begin() + 1, out.end());
    EXPECT_LT (relRms (y, expected), tolerance (n)) << "inverse n=" << n;

    auto wFull = randomSignal (n, 15u + n);
    inverse (&plan, sre.data(), sim.data(), out.data() + 1, wFull.data());
    std::vector<float> yw (out.begin() + 1, out.end());
    std::vector<double> expectedW (n);
    for (int t = 0; t < n; ++t)
        expectedW[t] = expected[t] * wFull[t];
    EXPECT_LT (relRms (yw, expectedW), tolerance (n)) << "windowed inverse n=" << n;
}
} // namespace avx512plans

#define AVX512_PLANS_REQUIRE_CPU()                                 \
    do                                                             \
    {                                                              \
        if (! hvfft::cpuHasAvx512())                               \
            GTEST_SKIP() << "avx512 is not supported by this CPU"; \
    } while (0)
