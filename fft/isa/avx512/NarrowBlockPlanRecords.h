#pragma once

// Records of plan B, the AVX-512 build's 8-lane real-FFT plan for 128 and
// 256 points, and of its two-factor complex plan. The tables are arrays of
// 8-lane blocks: 16 floats, 8 real parts then 8 imaginary parts, 64-byte
// aligned. A broadcast block holds one complex value in all 8 lanes.
//
// No vector types here, so tests can include it; only the AVX-512 build
// compiles the functions.

#include "fft/FftRecords.h"

#include <cstdint>

namespace hvfft
{
namespace avx512
{

constexpr int kNarrowBlockFloats = 16;

struct NarrowTwoFactorPlan;
using NarrowWholeCodelet = void (*) (NarrowTwoFactorPlan* plan, const float* inRe,
                                     const float* inIm, float* outRe, float* outIm);
using NarrowFirstStageCodelet = void (*) (NarrowTwoFactorPlan* plan, const float* re,
                                          const float* im);
using NarrowSecondStageCodelet = void (*) (NarrowTwoFactorPlan* plan, float* re, float* im);

// Forward complex DFT of N = d*m points in two stages: input x[l*m + c] (row
// l < d, column c < m), output X[r + d*s] = sum_c W_m^(cs) W_N^(cr) Y_c[r]
// with Y_c[r] = sum_l x[l*m + c] W_d^(lr), unscaled.
struct NarrowTwoFactorPlan
{
    NarrowWholeCodelet wholeTransform = nullptr;
    NarrowFirstStageCodelet firstStage = nullptr;   // inputs -> scratch
    NarrowSecondStageCodelet secondStage = nullptr; // scratch -> X in natural order
    // The second stage applies W_N^(cr) (the only family with codelets).
    bool lateCrossTwiddles = false;
    // Radix-4 stage twiddles as broadcast blocks: per section of length L,
    // block 3k + g - 1 holds W_L^(gk) (g = 1..3, k < L/4); four zero blocks end it.
    AlignedVector<float> firstFactorTwiddles;
    AlignedVector<float> secondFactorTwiddles;
    // Block g*d + r: W_N^(r*(8g + lane)).
    AlignedVector<float> crossTwiddlesEarly;
    // Block g*m + j: W_N^(rowOrder[j]*(8g + lane)).
    AlignedVector<float> crossTwiddlesLate;
    // Mixed-radix digit reversal of m: the column order of the second stage.
    AlignedVector<uint32_t> rowOrder;
    AlignedVector<float> workBuffer; // 2*max(d, m) blocks
    // Column c, row group t at block c*(d/8 + p) + t: Y_c[8t .. 8t + 7]; the
    // p padding blocks after each column are never touched.
    AlignedVector<float> scratch;
    int32_t firstFactor = 0;
    int32_t secondFactor = 0;
    int32_t columnPadding = 0;
};

struct NarrowBlockRealFftPlan;
using NarrowFusedForwardCodelet = void (*) (NarrowBlockRealFftPlan* plan, const float* in,
                                            float* outRe, float* outIm, const float* window);
using NarrowFusedInverseCodelet = void (*) (NarrowBlockRealFftPlan* plan, const float* inRe,
                                            const float* inIm, float* out, const float* window);
using NarrowZeroPhaseCodelet = void (*) (NarrowBlockRealFftPlan* plan, const float* spectrum,
                                         float* out);
using NarrowFirstPassCodelet = void (*) (NarrowBlockRealFftPlan* plan, const float* in);
using NarrowFirstPassWindowedCodelet = void (*) (NarrowBlockRealFftPlan* plan, const float* in,
                                                 const float* window);
using NarrowLastPassCodelet = void (*) (NarrowBlockRealFftPlan* plan, float* out);
using NarrowLastPassWindowedCodelet = void (*) (NarrowBlockRealFftPlan* plan, float* out,
                                                const float* window);

// The n-point real FFT through the n/2-point complex plan (first factor 8)
// of the packed input z[k] = x[2k] + i*x[2k+1], and a post-pass (inverse:
// a pre-pass) between it and the n/2 + 1 bins.
struct NarrowBlockRealFftPlan
{
    NarrowTwoFactorPlan complexPlan;
    // Whole transforms; when set, the execs run only these.
    NarrowFusedForwardCodelet fusedForward = nullptr;
    NarrowFusedInverseCodelet fusedInverse = nullptr;
    // The zero-phase inverse (spectrum X[0 .. n/2] with zero imaginary
    // parts, no window) in one routine; left null by the builder, set only
    // by the zero-phase kind for its base.
    NarrowZeroPhaseCodelet fusedZeroPhaseInverse = nullptr;
    // Packed input -> complexPlan.scratch, and complexPlan.scratch -> output.
    NarrowFirstPassCodelet forwardFirstPass = nullptr;
    NarrowFirstPassWindowedCodelet forwardFirstPassWindowed = nullptr;
    NarrowLastPassCodelet inverseLastPass = nullptr;
    NarrowLastPassWindowedCodelet inverseLastPassWindowed = nullptr;
    // k < n/4: 0.5*W_n^k (post-pass) and W_n^k (pre-pass).
    AlignedVector<float> forwardTwiddleRe;
    AlignedVector<float> forwardTwiddleIm;
    AlignedVector<float> inverseTwiddleRe;
    AlignedVector<float> inverseTwiddleIm;
    // Z between the complex plan and the spectrum passes: real parts at
    // [0, n/2), imaginary parts at [n/2 + 16, n + 16).
    AlignedVector<float> halfSpectrum;
    int32_t size = 0;
    int32_t dataLength = 0; // packed points carrying data: (n/2)/zeroPadFactor
};

// The two-factor plan: tables and buffers for N = d*m with column padding p;
// flags bit 0 builds the early cross twiddles, bit 8 the late ones. Installs
// no codelets. False when memory ran out; the record must be released either way.
bool buildNarrowTwoFactorPlan (NarrowTwoFactorPlan& plan, int32_t N, int32_t d, int32_t p,
                               int32_t radixParameter, int32_t flags);
// The plan of N points with first factor 8 that the real plan and the
// split-complex kind use: the second stage applies the cross twiddles where
// the columns are few or their first radix is 8, and only such a plan gets
// the codelets below (first stage; second stage and whole transform for 8
// and 16 columns). False when memory ran out; release the record either way.
bool buildNarrowComplexPlan (NarrowTwoFactorPlan& plan, int32_t N);
NarrowTwoFactorPlan& moveTwoFactorPlanB (NarrowTwoFactorPlan& dst, NarrowTwoFactorPlan& src);
void releaseTwoFactorTablesB (NarrowTwoFactorPlan& plan);

// Codelets of the two-factor plan, first factor 8, late family (audio thread).
void narrowFirstStage (NarrowTwoFactorPlan* plan, const float* re, const float* im);
void narrowSecondStage8 (NarrowTwoFactorPlan* plan, float* re, float* im);
void narrowSecondStage16 (NarrowTwoFactorPlan* plan, float* re, float* im);
void narrowWholeTransform64 (NarrowTwoFactorPlan* plan, const float* inRe, const float* inIm,
                             float* outRe, float* outIm);
void narrowWholeTransform128 (NarrowTwoFactorPlan* plan, const float* inRe, const float* inIm,
                              float* outRe, float* outIm);

// Plan B's passes: the first stage on the packed (windowed, zero-padded)
// input, and the second stage unpacked into the real output.
void narrowForwardPass (NarrowBlockRealFftPlan* plan, const float* in);
void narrowForwardPassWindowed (NarrowBlockRealFftPlan* plan, const float* in,
                                const float* window);
void narrowForwardPassPadded (NarrowBlockRealFftPlan* plan, const float* in);
void narrowForwardPassPaddedWindowed (NarrowBlockRealFftPlan* plan, const float* in,
                                      const float* window);
void narrowInversePass8 (NarrowBlockRealFftPlan* plan, float* out);
void narrowInversePass8Windowed (NarrowBlockRealFftPlan* plan, float* out, const float* window);
void narrowInversePass16 (NarrowBlockRealFftPlan* plan, float* out);
void narrowInversePass16Windowed (NarrowBlockRealFftPlan* plan, float* out,
                                  const float* window);

// Whole real transforms of 128 and 256 points, bit for bit the pass road.
void narrowBlockFusedForward128 (NarrowBlockRealFftPlan* plan, const float* in, float* outRe,
                                 float* outIm, const float* window);
void narrowBlockFusedInverse128 (NarrowBlockRealFftPlan* plan, const float* inRe,
                                 const float* inIm, float* out, const float* window);
void narrowBlockFusedForward256 (NarrowBlockRealFftPlan* plan, const float* in, float* outRe,
                                 float* outIm, const float* window);
void narrowBlockFusedInverse256 (NarrowBlockRealFftPlan* plan, const float* inRe,
                                 const float* inIm, float* out, const float* window);

// Zero-phase inverses of 128 and 256 points: the fused inverse of the
// spectrum with zero imaginary parts, bit for bit, without reading them.
void zeroPhaseIfft128 (NarrowBlockRealFftPlan* plan, const float* spectrum, float* out);
void zeroPhaseIfft256 (NarrowBlockRealFftPlan* plan, const float* spectrum, float* out);
// The zero-phase codelet for a built plan B when it has one (late family,
// unpadded, 8 rows by 8 or 16 columns, column padding 1), else null.
NarrowZeroPhaseCodelet narrowZeroPhaseCodelet (const NarrowBlockRealFftPlan& plan);

// Spectrum passes between Z (u = n/2 points) and the real spectrum; they
// write bins 1 .. u-1 other than u/2 (and may write 0 and u/2, which the
// callers set afterwards).
void narrowSpectrumPostPass (int32_t u, const float* twRe, const float* twIm, const float* zRe,
                             const float* zIm, float* outRe, float* outIm);
void narrowSpectrumPrePass (int32_t u, const float* twRe, const float* twIm, const float* inRe,
                            const float* inIm, float* zRe, float* zIm);

} // namespace avx512
} // namespace hvfft
