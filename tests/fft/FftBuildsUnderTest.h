#pragma once

// Every build of the FFT library with its table, and whether this CPU can run
// it. Tests of a build the CPU lacks skip instead of failing.

#include "fft/FftBuildSse2.h"
#include "fft/FftBuildWide.h"
#include "fft/FftIsaSelect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fftbuilds
{
struct Build
{
    const char* name;
    const hvfft::FftIsaTable* (*table)();
    bool (*available)();
};

inline bool always()
{
    return true;
}

inline std::vector<Build> all()
{
    return { { "sse2", hvfft::sse2::getFftTable, always },
             { "avx2", hvfft::avx2::getFftTable, hvfft::cpuHasAvx2 },
             { "avx512", hvfft::avx512::getFftTable, hvfft::cpuHasAvx512 } };
}

inline std::vector<Build> wide()
{
    auto b = all();
    b.erase (b.begin());
    return b;
}

inline std::string nameOf (const Build& b)
{
    return b.name;
}
} // namespace fftbuilds

// Skips the running test when the CPU lacks the build.
#define FFT_REQUIRE_BUILD(build)                                             \
    do                                                                       \
    {                                                                        \
        if (! (build).available())                                           \
            GTEST_SKIP() << (build).name << " is not supported by this CPU"; \
    } while (0)
