#pragma once

// The AVX2 and AVX-512 builds' operations, for the build getters and for
// tests that reach a build directly. Call them only on a CPU that has the
// build's instructions.

#include "fft/FftRecords.h"

namespace hvfft
{
namespace avx2
{
#include "fft/isa/FftBuildApi.inc"
#include "fft/isa/FftBuildWideApi.inc"
#include "fft/isa/FftBuildAvx2Api.inc"
} // namespace avx2
namespace avx512
{
#include "fft/isa/FftBuildApi.inc"
#include "fft/isa/FftBuildWideApi.inc"
#include "fft/isa/FftBuildAvx512Api.inc"
} // namespace avx512
} // namespace hvfft
