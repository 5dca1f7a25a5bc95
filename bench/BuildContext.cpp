// Every benchmark's context names the numeric builds its run used (after
// HVVL_ISA and HVFFT_ISA), beside Google Benchmark's own lines on the CPU.
#include "fft/FftIsaSelect.h"
#include "vector/IsaSelection.h"

#include <benchmark/benchmark.h>

namespace
{
const bool added = []
{
    benchmark::AddCustomContext ("vector library build", hvvl::activeIsaName());
    benchmark::AddCustomContext ("FFT library build", hvfft::activeIsaName());
    return true;
}();
} // namespace
