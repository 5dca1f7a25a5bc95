#pragma once

// The AVX2 build's large-size plans: a two-factor complex plan of m = d x s
// points and the real-FFT plan of n = 2m points built on it. Only the AVX2
// build compiles the sources; tests reach the entries through this header.

#include "fft/FftRecords.h"

#include <cstdint>

namespace hvfft
{
namespace avx2
{

struct LargeTwoFactorPlan;
using LargeWholeEntry = void (*) (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm,
                                  float* outRe, float* outIm);
using LargeFirstPassEntry = void (*) (LargeTwoFactorPlan* plan, const float* re, const float* im);
using LargeSecondPassEntry = void (*) (LargeTwoFactorPlan* plan, float* re, float* im);

// Complex FFT of m = d x s points on split arrays. The first pass does the
// d-point FFTs of the columns x[c + s*r] into `intermediate` (column c owns
// d/8 + rowPadding blocks from block c*(d/8 + rowPadding)); the second pass
// does the s-point FFTs across it and writes natural order.
struct LargeTwoFactorPlan
{
    LargeWholeEntry wholeTransform;
    LargeFirstPassEntry firstPass;
    LargeSecondPassEntry secondPass;
    int32_t twiddleFlags; // 1: inter-pass twiddles in the second pass, 0: in the first
    int32_t wordOne;
    int32_t wordSixteen;
    AlignedVector<Block64> firstFactorTwiddles;
    AlignedVector<Block64> secondFactorTwiddles;
    AlignedVector<Block64> firstPassTwiddles;
    AlignedVector<Block64> secondPassTwiddles;
    AlignedVector<int32_t> secondFactorOrder;
    AlignedVector<int32_t> secondFactorPosition;
    AlignedVector<Block64> stageBlockTwiddles;
    AlignedVector<Block64> stageLaneTwiddles;
    AlignedVector<float> stageCosines;
    AlignedVector<float> stageSines;
    AlignedVector<int32_t> blockOrder;
    AlignedVector<Block64> passWork;
    AlignedVector<Block64> intermediate;
    int32_t firstFactor;
    int32_t secondFactor;
    int32_t rowPadding;
};

struct LargeRealFftPlan;
using LargeWholeForward = void (*) (LargeRealFftPlan* plan, const float* in, float* re, float* im,
                                    const float* window);
using LargeWholeInverse = void (*) (LargeRealFftPlan* plan, const float* re, const float* im,
                                    float* out, const float* window);
using LargeForwardFirstPass = void (*) (LargeRealFftPlan* plan, const float* in);
using LargeForwardFirstPassWindowed = void (*) (LargeRealFftPlan* plan, const float* in,
                                                const float* window);
using LargeInverseLastPass = void (*) (LargeRealFftPlan* plan, float* out, const float* window);
// The zero-phase inverse: the inverse of X[0 .. n/2] with zero imaginary
// parts, without a window.
using LargeZeroPhaseWhole = void (*) (LargeRealFftPlan* plan, const float* spectrum, float* out);

// Real FFT of n points through the complex FFT of the n/2 packed points
// x[2m] + i x[2m+1], with the real split (forward) or merge (inverse).
struct LargeRealFftPlan
{
    LargeTwoFactorPlan complexPlan;
    LargeWholeForward wholeForward;
    LargeWholeInverse wholeInverse;
    LargeZeroPhaseWhole zeroPhaseWhole; // left null by the builder; the zero-phase kind sets it for its base
    LargeForwardFirstPass forwardFirstPass;
    LargeForwardFirstPassWindowed forwardFirstPassWindowed;
    LargeInverseLastPass inverseLastPass;
    LargeInverseLastPass inverseLastPassWindowed;
    AlignedVector<float> splitCos;
    AlignedVector<float> splitSin;
    AlignedVector<float> mergeCos;
    AlignedVector<float> mergeSin;
    alignas (32) float fineTwiddles[4][8];
    AlignedVector<FloatPair> splitCoarse;
    AlignedVector<FloatPair> mergeCoarse;
    AlignedVector<float> scratch; // Zr at [0, N), 16 spare floats, Zi at [N + 16, 2N + 16)
    int32_t size;
    int32_t dataPoints; // complex input points that carry data; the rest count as zero
};

// (cos, sin) of -2 pi (j mod L) / L in single precision by the library's half-turn
// evaluation; every table of the large plans uses it.
void unitRoot (int64_t j, int64_t L, float* cosOut, float* sinOut);

// Two-factor plan. Building gives null when memory runs out; the plan then
// holds what was built so far, for releaseLargeTwoFactorTables.
LargeTwoFactorPlan* buildLargeTwoFactorPlan (LargeTwoFactorPlan* plan, int32_t m,
                                             uint8_t singleCodelet);
LargeTwoFactorPlan* moveLargeTwoFactorPlan (LargeTwoFactorPlan* target,
                                            LargeTwoFactorPlan* source);
void releaseLargeTwoFactorTables (LargeTwoFactorPlan* plan);

// Two-factor pass codelets (audio thread: they write only passWork and intermediate).
void twoFactorFirstPass (LargeTwoFactorPlan* plan, const float* re, const float* im);
void twoFactorFirstPass8 (LargeTwoFactorPlan* plan, const float* re, const float* im);
void twoFactorFirstPass16 (LargeTwoFactorPlan* plan, const float* re, const float* im);
void twoFactorFirstPassColumnTwiddled (LargeTwoFactorPlan* plan, const float* re,
                                       const float* im);
void twoFactorSecondPass (LargeTwoFactorPlan* plan, float* re, float* im);
void twoFactorSecondPass16 (LargeTwoFactorPlan* plan, float* re, float* im);
void twoFactorSecondPass32 (LargeTwoFactorPlan* plan, float* re, float* im);
void twoFactorSecondPassColumnTwiddled (LargeTwoFactorPlan* plan, float* re, float* im);

// Single-codelet kind (m >= 512, a power of two): an 8-point first stage over
// m/8 columns, then radix stages in place, from tables of its own.
// False when memory runs out.
bool buildSingleCodeletTables (int32_t m, LargeTwoFactorPlan* plan);
uint64_t blockTwiddleOffset (int32_t m, int32_t base, int32_t stageCount);
uint64_t scalarTwiddleOffset (int32_t m, int32_t base, int32_t stageCount);

// Per-stage description read by runDitStage: one entry per stage in each array.
struct SingleCodeletStagePlan
{
    const int32_t* radix;
    const Block64* const* blockTwiddles; // small stage: its block run; large: its three lane blocks
    const int32_t* span;
    float* const* re;
    float* const* im;
    const float* const* cosines; // large stages only, else null
    const float* const* sines;
};
// Stage `stage` in place over [start, start + count) of the arrays named.
void runDitStage (const SingleCodeletStagePlan& stages, int32_t stage, int32_t start, int32_t count);

// Whole complex transforms of the single-codelet kind (audio thread: they
// write only the output arrays, which must not overlap the inputs).
void singleCodeletFft (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe,
                       float* outIm);
void complexFft512 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe,
                    float* outIm);
void complexFft1024 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe,
                     float* outIm);
void complexFft2048 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe,
                     float* outIm);
void complexFft4096 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe,
                     float* outIm);
void complexFft8192 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe,
                     float* outIm);
// Entry log2 m - 9 serves m = 512 .. 8192.
extern const LargeWholeEntry powerOfTwoCodelets[5];

// Chunk-stage kernels: the cache-blocked stages of one size on the chunk
// [start, start + chunk) of two arrays, in place.
struct ChunkStageArgs
{
    const int32_t* stageCount;
    const LargeTwoFactorPlan* plan;
    const int32_t* start;
    const int32_t* chunk;
    float* const* re;
    float* const* im;
};
struct StageKernelArgs
{
    const LargeTwoFactorPlan* plan;
    const int32_t* start;
    float* const* re;
    float* const* im;
};
void fft512ChunkStages (const ChunkStageArgs& args);
void fft1024ChunkStages (const ChunkStageArgs& args);
void fft2048ChunkStages (const ChunkStageArgs& args);
void fft4096ChunkStages (const ChunkStageArgs& args);
void fft8192ChunkStages (const ChunkStageArgs& args);
void fft512Stage32 (const StageKernelArgs& args);
void fft2048Stage32 (const StageKernelArgs& args);
void fft8192Stage32 (const StageKernelArgs& args);
void fft4096Stage256 (const StageKernelArgs& args);

// Whole two-pass transforms of the three small plans: first pass then second
// pass in one call, the same values; the outputs may be the inputs.
void twoFactorWhole8x8 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe,
                        float* outIm);
void twoFactorWhole8x32 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe,
                         float* outIm);
void twoFactorWhole16x8 (LargeTwoFactorPlan* plan, const float* inRe, const float* inIm, float* outRe,
                         float* outIm);

// Real plan. Building gives null (and chooseLargePlanCodelets false) when
// memory runs out; the plan then holds what was built so far, for
// releaseLargeRealFftPlan.
LargeRealFftPlan* buildLargeRealFftPlan (LargeRealFftPlan* plan, int32_t n, int32_t zeroPadFactor);
bool chooseLargePlanCodelets (LargeRealFftPlan* plan);
LargeRealFftPlan* moveLargeRealFftPlan (LargeRealFftPlan* target, LargeRealFftPlan* source);
void releaseLargeRealFftPlan (LargeRealFftPlan* plan);
// True for the sizes this plan serves: n a power of two from 128 to 2^26 and
// a zero-pad factor from 1 to n/2.
bool largeRealFftServes (int32_t n, int32_t zeroPadFactor);

// The real-FFT plan block's side: a block whose size the large plan serves
// owns one in its large-plan slot (kind 3) and runs the entries below.
bool setupLargeRealFftBlock (RealFftPlan* block, int32_t n, int32_t zeroPadFactor);
// The block's entries (audio thread).
void largeRealFftForward (RealFftPlan* block, const float* in, float* re, float* im,
                          const float* window);
void largeRealFftInverse (RealFftPlan* block, const float* re, const float* im, float* out,
                          const float* window);

// Transforms (audio thread: no allocation, only the plan's working buffers change).
void executeLargeRealForward (LargeRealFftPlan* plan, const float* in, float* re, float* im,
                              const float* window);
void executeLargeRealInverse (LargeRealFftPlan* plan, const float* re, const float* im,
                              float* out, const float* window);

// The plan's transforms in steps (audio thread; see realFftStep): the
// forward codelets on the single-codelet tables (n >= 1024, unpadded) and the
// inverse's pass road; every other transform is one step. The work holds
// what the plan's scratch or intermediate would hold between them.
int32_t largeRealForwardSteps (const LargeRealFftPlan* plan);
void largeRealForwardStep (LargeRealFftPlan* plan, const RealFftStepArgs* args, int32_t step);
int32_t largeRealInverseSteps (const LargeRealFftPlan* plan);
void largeRealInverseStep (LargeRealFftPlan* plan, const RealFftStepArgs* args, int32_t step);
uint64_t largeRealStepWork (const LargeRealFftPlan* plan);

// Pass codelets of the real plan (audio thread).
void largeFirstPass (LargeRealFftPlan* plan, const float* in);
void largeFirstPassWindowed (LargeRealFftPlan* plan, const float* in, const float* window);
void largeFirstPassPadded (LargeRealFftPlan* plan, const float* in);
void largeFirstPassPaddedWindowed (LargeRealFftPlan* plan, const float* in, const float* window);
void columnTwiddledFirstPass (LargeRealFftPlan* plan, const float* in);
void columnTwiddledFirstPassWindowed (LargeRealFftPlan* plan, const float* in,
                                      const float* window);
void columnTwiddledFirstPassPadded (LargeRealFftPlan* plan, const float* in);
void columnTwiddledFirstPassPaddedWindowed (LargeRealFftPlan* plan, const float* in,
                                            const float* window);
void largeFirstPass8 (LargeRealFftPlan* plan, const float* in);
void largeFirstPass8Windowed (LargeRealFftPlan* plan, const float* in, const float* window);
void largeFirstPass8Padded (LargeRealFftPlan* plan, const float* in);
void largeFirstPass8PaddedWindowed (LargeRealFftPlan* plan, const float* in, const float* window);
void largeFirstPass16 (LargeRealFftPlan* plan, const float* in);
void largeFirstPass16Windowed (LargeRealFftPlan* plan, const float* in, const float* window);
void largeFirstPass16Padded (LargeRealFftPlan* plan, const float* in);
void largeFirstPass16PaddedWindowed (LargeRealFftPlan* plan, const float* in, const float* window);
void rowTwiddledLastPass (LargeRealFftPlan* plan, float* out, const float* window);
void rowTwiddledLastPass16 (LargeRealFftPlan* plan, float* out, const float* window);
void rowTwiddledLastPass16Windowed (LargeRealFftPlan* plan, float* out, const float* window);
void rowTwiddledLastPass32 (LargeRealFftPlan* plan, float* out, const float* window);
void rowTwiddledLastPass32Windowed (LargeRealFftPlan* plan, float* out, const float* window);
void rowTwiddledLastPassWindowed (LargeRealFftPlan* plan, float* out, const float* window);
void columnTwiddledLastPass (LargeRealFftPlan* plan, float* out, const float* window);
void columnTwiddledLastPassWindowed (LargeRealFftPlan* plan, float* out, const float* window);

// Whole real codelets of the three small plans (n = 128: 8 x 8, 256: 16 x 8,
// 512: 8 x 32, zero-pad factor 1): the pass road fused into one call.
void wholeRealFft8x8Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window);
void wholeRealFft8x8Inverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out, const float* window);
void wholeRealFft16x8Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window);
void wholeRealFft16x8Inverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out,
                              const float* window);
void wholeRealFft8x32Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window);
void wholeRealFft8x32Inverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out,
                              const float* window);

// Zero-phase inverses of the three small plans: the whole inverse of the
// spectrum with zero imaginary parts, bit for bit, without reading them.
void zeroPhaseIfft128 (LargeRealFftPlan* plan, const float* spectrum, float* out);
void zeroPhaseIfft256 (LargeRealFftPlan* plan, const float* spectrum, float* out);
void zeroPhaseIfft512 (LargeRealFftPlan* plan, const float* spectrum, float* out);
// The zero-phase codelet of a built plan when it has one (one of the three
// small plans, unpadded), else null.
LargeZeroPhaseWhole largeZeroPhaseCodelet (const LargeRealFftPlan& plan);
// The zero-phase inverse on a built plan (audio thread): its zero-phase
// codelet when set, else merge, first pass and last pass with every
// imaginary part zero.
void largeRealFftZeroPhaseInverse (LargeRealFftPlan* plan, const float* spectrum, float* out);

// Whole real codelets on the single-codelet tables (n >= 1024). Forward, one
// per class of zero-pad factor, chosen by N / dataPoints - 1 from the table.
void singleCodeletRealForward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window);
void singleCodeletRealForwardPadded2 (LargeRealFftPlan* plan, const float* in, float* re, float* im,
                                      const float* window);
void singleCodeletRealForwardPadded4 (LargeRealFftPlan* plan, const float* in, float* re, float* im,
                                      const float* window);
void singleCodeletRealForwardPaddedGeneral (LargeRealFftPlan* plan, const float* in, float* re, float* im,
                                            const float* window);
extern const LargeWholeForward zeroPadCodelets[4];

// Inverse: the merge folded into the first stage, the stages in the complex
// plan's intermediate (grown to 2N + 16 floats), the last stage writing the output.
struct RealInverseStageArgs
{
    LargeRealFftPlan* plan;
    const int32_t* size;
    const float* const* re;
    const float* const* im;
    float* const* mergedRe;
    float* const* mergedIm;
    LargeRealFftPlan* tables;
    float* const* stageRe;
    float* const* stageIm;
};
void singleCodeletRealInverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out,
                               const float* window);
void singleCodeletInverseFirstStage (const RealInverseStageArgs* args);

// The same codelets with every count fixed for one size (the same values).
void realFft1024Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window);
void realFft2048Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window);
void realFft4096Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window);
void realFft8192Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window);
void realFft16384Forward (LargeRealFftPlan* plan, const float* in, float* re, float* im, const float* window);
void realFft1024Inverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out, const float* window);
void realFft2048Inverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out, const float* window);
void realFft4096Inverse (LargeRealFftPlan* plan, const float* re, const float* im, float* out, const float* window);
void realFft1024MergeFirstStage (const RealInverseStageArgs* args);
void realFft2048MergeFirstStage (const RealInverseStageArgs* args);
void realFft4096MergeFirstStage (const RealInverseStageArgs* args);
// The fixed inverses' stages before their last pair.
void realFft2048LeadingStages (const ChunkStageArgs& args);
void realFft4096LeadingStages (const ChunkStageArgs& args);

// Real split and merge (n/4 >= 8).
struct SpectrumArrays
{
    float* re;
    float* im;
};
struct SplitTwiddleTables
{
    const float* cosines;
    const float* sines;
};
struct CoarseTwiddleTables
{
    float fineCos[8];
    float fineSin[8];
    const FloatPair* coarse;
};
void splitRealSpectrum (int32_t N, const SplitTwiddleTables* tables, const float* Zr,
                        const float* Zi, const SpectrumArrays* out);
void splitRealSpectrumCoarse (int32_t N, const CoarseTwiddleTables* tables, const float* Zr,
                              const float* Zi, const SpectrumArrays* out);
void mergeRealSpectrum (int32_t N, const SplitTwiddleTables* tables, const SpectrumArrays* in,
                        float* Zr, float* Zi);
void mergeRealSpectrumCoarse (int32_t N, const CoarseTwiddleTables* tables,
                              const SpectrumArrays* in, float* Zr, float* Zi);
// False when memory runs out.
bool fillSplitTwiddles (int32_t n, AlignedVector<float>* splitCos, AlignedVector<float>* splitSin,
                        AlignedVector<float>* mergeCos, AlignedVector<float>* mergeSin);
bool fillCoarseSplitTwiddles (int32_t n, float fine[4][8], AlignedVector<FloatPair>* splitCoarse,
                              AlignedVector<FloatPair>* mergeCoarse);

} // namespace avx2
} // namespace hvfft
