#pragma once

// The SSE2 build's operations, for the front end and for tests that reach a
// build directly.

#include "fft/FftRecords.h"

namespace hvfft
{
namespace sse2
{
#include "fft/isa/FftBuildApi.inc"
#include "fft/isa/FftBuildSse2Api.inc"
} // namespace sse2
} // namespace hvfft
