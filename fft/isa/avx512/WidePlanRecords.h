#pragma once

// Plan A of the AVX-512 build: the 16-lane two-factor complex plan of
// N = d x m points and the real-FFT plan of n = 2N points built on it, with
// every codelet they choose between. Only the AVX-512 build compiles the
// functions; the header uses no vector types so tests can include it.
//
// Notation: W_K = e^(-2*pi*i/K); the first stage does the d-point DFTs down
// the m columns x[l*m + c], the second the m-point DFTs across them; the
// cross twiddles W_N^(r*c) between the two belong to the second stage in the
// late family and to the first in the early family.

#include "fft/FftRecords.h"

#include <cstdint>

namespace hvfft
{
namespace avx512
{

// One complex twiddle, real part first.
using ComplexPair = FloatPair;
// 16 real parts, then the 16 imaginary parts of the same complex values.
using SplitComplexBlock = Block128;

struct WideTwoFactorPlan;
using WideWholeTransformCodelet = void (*) (const WideTwoFactorPlan* plan, const float* inRe,
                                            const float* inIm, float* outRe, float* outIm);
using WideFirstStageCodelet = void (*) (const WideTwoFactorPlan* plan, const float* re,
                                        const float* im);
using WideSecondStageCodelet = void (*) (const WideTwoFactorPlan* plan, float* re, float* im);

// Codelets write only the contents of workBuffer and scratch (and their
// outputs), so one transform at a time runs on a plan.
//
// scratch: column c owns d/16 + p blocks from block c*(d/16 + p); block
// c*(d/16 + p) + t holds Y_c[16t .. 16t+15], the column's d-point DFT (times
// W_N^(r*c) in the early family). The p spare blocks are never touched.
struct WideTwoFactorPlan
{
    WideWholeTransformCodelet wholeTransform = nullptr;
    WideFirstStageCodelet firstStage = nullptr;
    WideSecondStageCodelet secondStage = nullptr;
    bool lateCrossTwiddles = false;
    // Radix-4 stage twiddles: per span L, W_L^k, W_L^2k, W_L^3k for k < L/4.
    AlignedVector<ComplexPair> firstFactorTwiddles;  // spans d, d/4, ... >= 8
    AlignedVector<ComplexPair> secondFactorTwiddles; // spans 4h, 16h, ... <= m
    // Block g*d + r: W_N^(r*(16g + lane)) (early family).
    AlignedVector<SplitComplexBlock> crossTwiddlesEarly;
    // Block g*m + j: W_N^(rowOrder[j]*(16g + lane)) (late family).
    AlignedVector<SplitComplexBlock> crossTwiddlesLate;
    // Column read at each position of the second stage's first pass.
    AlignedVector<uint32_t> rowOrder;
    // Two ping-pong halves of max(d, m) blocks.
    AlignedVector<SplitComplexBlock> workBuffer;
    AlignedVector<SplitComplexBlock> scratch;
    int32_t firstFactor = 0;   // d
    int32_t secondFactor = 0;  // m
    int32_t columnPadding = 0; // p
};

struct WideBlockRealFftPlan;
using WideFusedForwardCodelet = void (*) (const WideBlockRealFftPlan* plan, const float* in,
                                          float* outRe, float* outIm, const float* window);
using WideFusedInverseCodelet = void (*) (const WideBlockRealFftPlan* plan, const float* inRe,
                                          const float* inIm, float* out, const float* window);
using WideZeroPhaseCodelet = void (*) (const WideBlockRealFftPlan* plan, const float* spectrum,
                                       float* out);
using WideForwardPassCodelet = void (*) (const WideBlockRealFftPlan* plan, const float* in);
using WideForwardPassWindowedCodelet = void (*) (const WideBlockRealFftPlan* plan,
                                                 const float* in, const float* window);
using WideInversePassCodelet = void (*) (const WideBlockRealFftPlan* plan, float* out);
using WideInversePassWindowedCodelet = void (*) (const WideBlockRealFftPlan* plan, float* out,
                                                 const float* window);

// Real FFT of n points through the N = n/2 point complex FFT of the packed
// input z[k] = x[2k] + i*x[2k+1], split into the n/2+1 bins by a post-pass
// (inverse: merged by a pre-pass first).
struct WideBlockRealFftPlan
{
    WideTwoFactorPlan complexPlan;
    WideFusedForwardCodelet fusedForward = nullptr; // whole transform when set
    WideFusedInverseCodelet fusedInverse = nullptr;
    WideZeroPhaseCodelet fusedZeroPhaseInverse = nullptr; // the zero-phase kind's own
    WideForwardPassCodelet forwardFirstPass = nullptr;    // input to scratch
    WideForwardPassWindowedCodelet forwardFirstPassWindowed = nullptr;
    WideInversePassCodelet inverseLastPass = nullptr; // scratch to output
    WideInversePassWindowedCodelet inverseLastPassWindowed = nullptr;
    // k < n/4: 0.5*W_n^k (forward) and W_n^k (inverse).
    AlignedVector<float> forwardTwiddleRe;
    AlignedVector<float> forwardTwiddleIm;
    AlignedVector<float> inverseTwiddleRe;
    AlignedVector<float> inverseTwiddleIm;
    // From 131072 points on the passes form W_n^(16b + j) as block pair b
    // times lane twiddle j instead of streaming the n/4 tables.
    alignas (64) float laneTwiddles[32] = {};        // W_n^j: real parts j < 16, then imaginary
    AlignedVector<ComplexPair> forwardBlockTwiddles; // 0.5*W_n^(16b), b < n/64
    AlignedVector<ComplexPair> inverseBlockTwiddles; // W_n^(16b)
    // Z between the complex plan and the spectrum passes: real parts at
    // [0, N), imaginary parts at [N + 16, 2N + 16), both 64-byte aligned.
    AlignedVector<float> halfSpectrum;
    int32_t size = 0;       // n
    int32_t dataLength = 0; // packed points carrying data: N/zeroPadFactor
};

// ---- the two-factor plan ---------------------------------------------------------

// Builds the tables and buffers (no codelets) of N = d x (N/d) points with
// column padding p; flags bit 0 builds crossTwiddlesEarly, bit 8
// crossTwiddlesLate; radixParameter below 16 keeps the second stage's first
// radix at 4 or 8. False when memory ran out; the record must be released
// either way.
bool buildWideTwoFactorPlan (WideTwoFactorPlan& plan, int32_t N, int32_t d, int32_t p,
                             int32_t radixParameter, int32_t flags);
WideTwoFactorPlan& moveTwoFactorPlanA (WideTwoFactorPlan& dst, WideTwoFactorPlan& src);
void releaseTwoFactorTablesA (WideTwoFactorPlan& plan);
// out[3i + j - 1] = W_a^(j*(start + i)), j = 1, 2, 3, for i < count.
void fillTwiddles (int32_t a, int32_t start, int32_t count, ComplexPair* out);
void fillEarlyCrossTwiddles (int32_t N, int32_t d, int32_t m, SplitComplexBlock* out);
// h is the second stage's first radix, for the digit reversal of positions.
void fillLateCrossTwiddles (int32_t groups, int32_t m, int32_t N, SplitComplexBlock* out,
                            int32_t orderM, int32_t h);
// The second stage's first radix for m: 8 when log2 m is odd, else 16 above
// 16 points (4 with a radix parameter below 16), else 4.
int32_t wideSecondStageFirstRadix (int32_t m, int32_t radixParameter);
// Whether the second stage applies the cross twiddles (m <= 16 or log2 m odd).
bool wideLateFamily (int32_t m);
// Installs the complex plan's codelets for its family and factors.
void installWideTwoFactorCodelets (WideTwoFactorPlan& plan);

// ---- stage codelets (audio thread) ------------------------------------------------

// First stage: input x[l*m + c] = re + i*im (any alignment) to scratch.
void wideFirstStage (const WideTwoFactorPlan* plan, const float* re, const float* im);
void wideFirstStage16 (const WideTwoFactorPlan* plan, const float* re, const float* im);
void wideFirstStagePreTwiddled (const WideTwoFactorPlan* plan, const float* re, const float* im);
void wideFirstStagePreTwiddled16 (const WideTwoFactorPlan* plan, const float* re, const float* im);
// Second stage: scratch to X[r + d*s] in natural order (any alignment).
void wideSecondStage (const WideTwoFactorPlan* plan, float* re, float* im);
void wideSecondStage16 (const WideTwoFactorPlan* plan, float* re, float* im);
void wideSecondStage32 (const WideTwoFactorPlan* plan, float* re, float* im);
void wideSecondStagePreTwiddled (const WideTwoFactorPlan* plan, float* re, float* im);
// The whole 256-point transform of a late d = m = 16, p = 1 plan; the outputs
// may be the inputs.
void wideWholeTransform256 (const WideTwoFactorPlan* plan, const float* inRe, const float* inIm,
                            float* outRe, float* outIm);

// ---- plan A's pass codelets (audio thread) --------------------------------------

// Forward first passes: the packed real input (times the window) to scratch;
// Padded members read only the first 2*dataLength floats.
void wideForwardPass (const WideBlockRealFftPlan* plan, const float* in);
void wideForwardPassWindowed (const WideBlockRealFftPlan* plan, const float* in, const float* window);
void wideForwardPass16 (const WideBlockRealFftPlan* plan, const float* in);
void wideForwardPass16Windowed (const WideBlockRealFftPlan* plan, const float* in, const float* window);
void wideForwardPassPadded (const WideBlockRealFftPlan* plan, const float* in);
void wideForwardPassPaddedWindowed (const WideBlockRealFftPlan* plan, const float* in,
                                    const float* window);
void wideForwardPassPadded16 (const WideBlockRealFftPlan* plan, const float* in);
void wideForwardPassPadded16Windowed (const WideBlockRealFftPlan* plan, const float* in,
                                      const float* window);
void wideForwardPreTwiddledPass (const WideBlockRealFftPlan* plan, const float* in);
void wideForwardPreTwiddledPassWindowed (const WideBlockRealFftPlan* plan, const float* in,
                                         const float* window);
void wideForwardPreTwiddledPass16 (const WideBlockRealFftPlan* plan, const float* in);
void wideForwardPreTwiddledPass16Windowed (const WideBlockRealFftPlan* plan, const float* in,
                                           const float* window);
void wideForwardPreTwiddledPassPadded (const WideBlockRealFftPlan* plan, const float* in);
void wideForwardPreTwiddledPassPaddedWindowed (const WideBlockRealFftPlan* plan, const float* in,
                                               const float* window);
void wideForwardPreTwiddledPassPadded16 (const WideBlockRealFftPlan* plan, const float* in);
void wideForwardPreTwiddledPassPadded16Windowed (const WideBlockRealFftPlan* plan, const float* in,
                                                 const float* window);
// Inverse last passes: scratch (first stage of the exchanged spectrum) to the
// n real outputs (times the window).
void wideInversePass (const WideBlockRealFftPlan* plan, float* out);
void wideInversePassWindowed (const WideBlockRealFftPlan* plan, float* out, const float* window);
void wideInversePass16 (const WideBlockRealFftPlan* plan, float* out);
void wideInversePass16Windowed (const WideBlockRealFftPlan* plan, float* out, const float* window);
void wideInversePass32 (const WideBlockRealFftPlan* plan, float* out);
void wideInversePass32Windowed (const WideBlockRealFftPlan* plan, float* out, const float* window);
void wideInversePreTwiddledPass (const WideBlockRealFftPlan* plan, float* out);
void wideInversePreTwiddledPassWindowed (const WideBlockRealFftPlan* plan, float* out,
                                         const float* window);
// The same passes a slice at a time, for transforms in steps: the column
// groups [first, end) of a first pass or stage, the row tiles [first, end)
// of a second stage or last pass. Unpadded and without a window; false
// (nothing done) when the plan's codelet has no sliced form.
bool wideForwardPassGroups (const WideBlockRealFftPlan* plan, const float* in, int32_t first, int32_t end);
bool wideInversePassTiles (const WideBlockRealFftPlan* plan, float* out, int32_t first, int32_t end);
bool wideFirstStageGroups (const WideTwoFactorPlan* plan, const float* re, const float* im, int32_t first,
                           int32_t end);
bool wideSecondStageTiles (const WideTwoFactorPlan* plan, float* re, float* im, int32_t first, int32_t end);
// The whole 512-point transforms of an unpadded late 16 x 16 plan.
void wideBlockFusedForward512 (const WideBlockRealFftPlan* plan, const float* in, float* outRe,
                               float* outIm, const float* window);
void wideBlockFusedInverse512 (const WideBlockRealFftPlan* plan, const float* inRe,
                               const float* inIm, float* out, const float* window);
// The zero-phase kind's 512-point base: the fused inverse of a spectrum whose
// imaginary parts are all zero, given its real parts alone.
void zeroPhaseIfft512 (const WideBlockRealFftPlan* plan, const float* spectrum, float* out);
// zeroPhaseIfft512 for a plan that runs the 512-point transforms whole,
// else null.
WideZeroPhaseCodelet wideZeroPhaseCodelet (const WideBlockRealFftPlan& plan);

// ---- real-spectrum passes --------------------------------------------------------

struct WideSpectrumTables
{
    const float* re;
    const float* im;
};
struct WideFactoredTwiddles
{
    float lane[32];
    const ComplexPair* blocks;
};
struct WideSpectrumOut
{
    float* re;
    float* im;
};
struct WideSpectrumIn
{
    const float* re;
    const float* im;
};
// Forward: Z (u points) to bins 1 .. u-1 other than u/2 (bins 0, u/2 and u
// are the caller's). Inverse: the bins to 2*Z for entries 1 .. u-1 other than
// u/2. u a multiple of 32.
void wideSpectrumPostPass (int32_t u, WideSpectrumTables tables, const float* zRe,
                           const float* zIm, WideSpectrumOut out);
void wideSpectrumPostPassLarge (int32_t u, const WideFactoredTwiddles& tables, const float* zRe,
                                const float* zIm, WideSpectrumOut out);
void wideSpectrumPrePass (int32_t u, WideSpectrumTables tables, WideSpectrumIn in, float* zRe,
                          float* zIm);
// wideSpectrumPrePass of bins whose imaginary parts are all zero.
void zeroPhaseWidePrePass (int32_t u, WideSpectrumTables tables, const float* spectrum, float* zRe,
                           float* zIm);
void wideSpectrumPrePassLarge (int32_t u, const WideFactoredTwiddles& tables, WideSpectrumIn in,
                               float* zRe, float* zIm);
// laneTwiddles and the n/64 block pairs of both directions.
bool buildFactoredTwiddlesA (int32_t n, float* laneTwiddles, AlignedVector<ComplexPair>& forwardBlock,
                             AlignedVector<ComplexPair>& inverseBlock);

} // namespace avx512
} // namespace hvfft
