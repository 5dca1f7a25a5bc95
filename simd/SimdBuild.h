#pragma once
// The lane vocabulary of the numeric libraries: one set of register types and
// operations for every instruction-set build, below both the vector and the
// FFT library. A build's sources are compiled with that build's flags, so
// everything here lives in the build's namespace (hvsimd::sse2, ::avx2,
// ::avx512) and an inline function never crosses from one build into
// another.

#ifndef HV_ISA_NS
#error "compile this build's sources through hvk_add_isa_objects"
#endif

#if HV_ISA_SSE2
#if defined(__AVX__)
#error "the SSE2 build is compiled without AVX"
#endif
#elif HV_ISA_AVX2
#if ! defined(__AVX2__) || ! defined(__FMA__) || defined(__AVX512F__)
#error "the AVX2 build is compiled with -mavx2 -mfma and without AVX-512"
#endif
#elif HV_ISA_AVX512
#if ! defined(__AVX512F__) || ! defined(__AVX512DQ__) || ! defined(__AVX512BW__) || ! defined(__AVX512VL__) \
    || ! defined(__FMA__)
#error "the AVX-512 build is compiled with -mavx512f -mavx512dq -mavx512bw -mavx512vl -mfma"
#endif
#else
#error "unknown instruction-set build"
#endif

#include <immintrin.h>

// Fused multiply-add exists in the wide builds only; the SSE2 build rounds
// every product.
#define HVSIMD_HAS_FMA (! HV_ISA_SSE2)
