#pragma once

// Declarations of the build being compiled (namespace hvfft::HV_ISA_NS).

#include "fft/FftRecords.h"

#ifndef HV_ISA_NS
#error "FftBuild.h is only for sources compiled once per instruction-set build"
#endif

#include "simd/Lanes.h"

namespace hvfft
{
namespace HV_ISA_NS
{
// The lane vocabulary of this build.
namespace simd = ::hvsimd::HV_ISA_NS;

#include "fft/isa/FftBuildApi.inc"
#if defined(HV_ISA_SSE2)
#include "fft/isa/FftBuildSse2Api.inc"
#else
#include "fft/isa/FftBuildWideApi.inc"
#endif
#if defined(HV_ISA_AVX2)
#include "fft/isa/FftBuildAvx2Api.inc"
#endif
#if defined(HV_ISA_AVX512)
#include "fft/isa/FftBuildAvx512Api.inc"
#endif
} // namespace HV_ISA_NS
} // namespace hvfft
