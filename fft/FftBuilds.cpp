// The FFT library's builds as the selection sees them.

#include "fft/FftBuildSse2.h"
#include "fft/FftBuildWide.h"
#include "fft/FftIsaSelect.h"

namespace hvfft
{

const FftIsaTable* getFftTableSse2()
{
    return sse2::getFftTable();
}

const FftIsaTable* getFftTableAvx2()
{
    return avx2::getFftTable();
}

const FftIsaTable* getFftTableAvx512()
{
    return avx512::getFftTable();
}

// Entry i must match getter i in fftDispatcher, as resolveIsaTable uses one index for both. Build
// 0 is its fallback.
const IsaEntry isaEntries[3] = {
    { "sse2", nullptr, 0 },
    { "avx2", cpuHasAvx2, 0 },
    { "avx512", cpuHasAvx512, 0 },
};

IsaSelector isaSelector = { isaEntries, 3, "HVFFT_ISA", isTranslatedProcess, { 0 } };

namespace
{
// One slot per build, null until resolveIsaTable first resolves it. If that falls back to build 0,
// the fallback table is what the slot keeps.
std::atomic<const FftIsaTable*> tableCache[3] = {};
} // namespace

const IsaDispatcher fftDispatcher = {
    &isaSelector,
    { getFftTableSse2, getFftTableAvx2, getFftTableAvx512 },
    3,
    static_cast<int> (kFftInterfaceVersion),
    tableCache,
};

} // namespace hvfft
