#pragma once

// Records and entries of the AVX-512 build's two large real-FFT plans:
// plan A (16-lane blocks, powers of two from 512 points up) and plan B
// (8-lane blocks, 128 and 256 points). Both compute the n/2-point complex FFT
// of the packed input z[k] = x[2k] + i*x[2k+1] as d rows by m columns and
// split the result into the n/2+1 bins of the real spectrum.
//
// Only the AVX-512 build compiles the functions declared here; the header
// itself uses no vector types so tests can include it.

#include "fft/FftRecords.h"
#include "fft/isa/avx512/NarrowBlockPlanRecords.h"
#include "fft/isa/avx512/WidePlanRecords.h"

#include <cstdint>

namespace hvfft
{
namespace avx512
{

// One twiddle W_a^k = e^(-2*pi*i*k/a) in single precision. Every table of
// both plans comes from here, so equal angles give equal bits.
void evaluateTwiddle (int64_t k, int64_t a, float* re, float* im);
// The spectrum passes' tables for k < n/4: 0.5*W_n^k (forward) and W_n^k
// (inverse), the halving exact. False when memory ran out.
bool buildRealPostTwiddles (int32_t n, AlignedVector<float>& forwardRe, AlignedVector<float>& forwardIm,
                            AlignedVector<float>& inverseRe, AlignedVector<float>& inverseIm);

// Plan A: first factor 16, 64 or 128 by size; n a power of two >= 512 with
// (n/2)/zeroPadFactor a multiple of 16. False when memory ran out; the record
// must be released either way.
bool buildWideBlockRealFftPlan (WideBlockRealFftPlan& plan, int32_t n,
                                int32_t zeroPadFactor);
WideBlockRealFftPlan& moveWideBlockRealFftPlan (WideBlockRealFftPlan& dst,
                                                WideBlockRealFftPlan& src);
void releaseWideBlockRealFftPlan (WideBlockRealFftPlan& plan);
// Whether plan A serves this request (the set-up's routing rule).
bool wideBlockPlanServes (int32_t n, int32_t zeroPadFactor);
int32_t wideBlockFirstFactor (int32_t n);
// Audio thread: one transform at a time per plan; no allocation.
void wideBlockForwardExec (WideBlockRealFftPlan* plan, const float* in, float* outRe,
                           float* outIm, const float* window);
void wideBlockInverseExec (WideBlockRealFftPlan* plan, const float* inRe, const float* inIm,
                           float* out, const float* window);

// The transforms in steps (audio thread; see realFftStep): where the plan
// runs its passes apart (not fused), the passes in slices (unpadded), else
// a pass a step; fused, one step.
int32_t wideBlockSteps (const WideBlockRealFftPlan* plan, int32_t inverse);
uint64_t wideBlockStepWork (const WideBlockRealFftPlan* plan);
void wideBlockStep (WideBlockRealFftPlan* plan, const RealFftStepArgs* args, int32_t inverse, int32_t step);

// Plan B: first factor 8; n = 128 or 256 with any zero-pad factor. Build
// results as for plan A.
bool buildNarrowBlockRealFftPlan (NarrowBlockRealFftPlan& plan, int32_t n,
                                  int32_t zeroPadFactor);
NarrowBlockRealFftPlan& moveNarrowBlockRealFftPlan (NarrowBlockRealFftPlan& dst,
                                                    NarrowBlockRealFftPlan& src);
void releaseNarrowBlockRealFftPlan (NarrowBlockRealFftPlan& plan);
bool narrowBlockPlanServes (int32_t n, int32_t zeroPadFactor);
// Audio thread: one transform at a time per plan; no allocation.
void narrowBlockForwardExec (NarrowBlockRealFftPlan* plan, const float* in, float* outRe,
                             float* outIm, const float* window);
void narrowBlockInverseExec (NarrowBlockRealFftPlan* plan, const float* inRe, const float* inIm,
                             float* out, const float* window);

// The build's real-FFT set-up hands every request these plans serve to them:
// the record is built, moved into its own block owned by the RealFftPlan
// (kind 3) and the entries below are stored. 1 when served, 0 when neither
// plan serves the request, -1 when memory ran out (nothing is kept).
int setupBlockRealFftPlan (RealFftPlan* block, int32_t n, int32_t zeroPadFactor);
// The block's entries (audio thread).
void wideBlockForward (RealFftPlan* block, const float* in, float* outRe, float* outIm,
                       const float* window);
void wideBlockInverse (RealFftPlan* block, const float* inRe, const float* inIm, float* out,
                       const float* window);
void narrowBlockForward (RealFftPlan* block, const float* in, float* outRe, float* outIm,
                         const float* window);
void narrowBlockInverse (RealFftPlan* block, const float* inRe, const float* inIm, float* out,
                         const float* window);

} // namespace avx512
} // namespace hvfft
