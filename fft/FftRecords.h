#pragma once

// Records shared by every build of the FFT library: aligned arrays, plan
// records, the references the create operations return and the operation
// table. Plain data only; the builds own the functions that work on them.

#include <cstddef>
#include <cstdint>

namespace hvfft
{

// Growable 64-byte-aligned array; see AlignedMemory.cpp for the allocation rules.
template <typename T>
struct AlignedVector
{
    T* data = nullptr;
    uint64_t size = 0;
    uint64_t capacity = 0;
};

// One complex twiddle, real part first.
struct FloatPair
{
    float re;
    float im;
};

// Four lanes of real parts followed by the same four lanes' imaginary parts.
struct alignas (32) Block32
{
    float re[4];
    float im[4];
};

// Elements of the wide builds' two-factor tables (unused by SSE2).
struct alignas (64) Block64
{
    float v[16];
};
struct alignas (64) Block128
{
    float v[32];
};

struct FftPass
{
    int32_t radix;
    int32_t groupCount;
    int32_t subSize;
};

struct FftFactorization
{
    int32_t size;
    FftPass passes[32];
    uint64_t count;
};

struct MixedRadixPlan
{
    int32_t n;
    FftFactorization forwardPasses;
    FftFactorization inversePasses;
    AlignedVector<FloatPair> forwardTwiddles;
    AlignedVector<FloatPair> inverseTwiddles;
    AlignedVector<Block32> forwardBroadcast;
    AlignedVector<Block32> inverseBroadcast;
    AlignedVector<Block32> postTwiddles;
    bool inverseSecondPassScaled;
    int32_t zeroPadFactor;
    AlignedVector<float> scratch;
};

struct RealFftPlan;
using RealFftForwardEntry = void (*) (RealFftPlan* plan, const float* in, float* re, float* im,
                                      const float* window);
using RealFftInverseEntry = void (*) (RealFftPlan* plan, const float* re, const float* im,
                                      float* out, const float* window);

struct RealFftPlan
{
    int32_t n;
    int32_t zeroPadFactor;
    int32_t kind; // 0 none, 1 general plan, 2 fixed 16-point codelets, 3 build's large plan
    RealFftForwardEntry forward;
    RealFftInverseEntry inverse;
    uint64_t planWord;
    MixedRadixPlan mixedRadix;
    // A build's own large-size plan record (kind 3), owned; moved with the
    // block and freed by the release the build stored beside it.
    void* largePlan;
    void (*releaseLargePlan) (void* record);
};

struct ComplexFftPlan;
struct TwoFactorPlan;
using ComplexFftEntry = void (*) (ComplexFftPlan* plan, const float* inRe, const float* inIm,
                                  float* outRe, float* outIm);
using TwoFactorFusedKernel = void (*) (TwoFactorPlan* plan, const float* inRe, const float* inIm,
                                       float* outRe, float* outIm);
using TwoFactorFirstPassKernel = void (*) (TwoFactorPlan* plan, const float* inRe,
                                           const float* inIm);
using TwoFactorSecondPassKernel = void (*) (TwoFactorPlan* plan, float* outRe, float* outIm);

struct TwoFactorPlan
{
    TwoFactorFusedKernel fusedKernel;
    TwoFactorFirstPassKernel firstPassKernel;
    TwoFactorSecondPassKernel secondPassKernel;
    AlignedVector<Block32> firstStageTwiddles;
    AlignedVector<Block32> secondStageTwiddles;
    AlignedVector<Block32> firstPassTwiddles;
    AlignedVector<Block32> secondPassTwiddles;
    AlignedVector<uint32_t> secondPassOrder;
    AlignedVector<uint32_t> unusedOrderA;
    AlignedVector<Block32> unusedPairsA;
    AlignedVector<Block32> unusedPairsB;
    AlignedVector<uint32_t> unusedOrderB;
    AlignedVector<uint32_t> unusedOrderC;
    AlignedVector<uint32_t> unusedOrderD;
    AlignedVector<Block32> work;
    AlignedVector<Block32> scratch;
    int32_t firstFactor;
    int32_t secondFactor;
    int32_t padded;
};

struct ComplexFftPlan
{
    int32_t n;
    ComplexFftEntry forward;
    ComplexFftEntry inverse;
    // The wide builds' routes above the fixed sizes: the build's own
    // two-factor record in a block of its own (16-lane blocks in
    // wideBlockPlan, 8-lane ones in narrowBlockPlan; null when the route is
    // not taken), released with the function stored beside it.
    void* wideBlockPlan;
    void* narrowBlockPlan;
    void (*releaseBlockPlan) (void* record);
    TwoFactorPlan generalPlan; // SSE2: every size above 32; wide builds: the general route
};

struct ZeroPhaseIfftPlan;
using ZeroPhaseIfftEntry = void (*) (ZeroPhaseIfftPlan* plan, const float* spectrum, float* out);

// One halving of the zero-phase recursion: a level of m points takes its odd
// bins through one real FFT of m/4 points.
struct ZeroPhaseIfftLevel
{
    int32_t size;                  // m
    RealFftPlan oddFft;            // m/4 points
    AlignedVector<float> cosTable; // 2 cos(2 pi j/m), j = 0 .. m/8
    AlignedVector<float> sinTable; // -2 sin(2 pi j/m)
    AlignedVector<float> oddRe;    // the odd FFT's bins 0 .. m/8
    AlignedVector<float> oddIm;
};

struct ZeroPhaseLevelSet
{
    ZeroPhaseIfftLevel* levels;
    uint64_t levelCount;
    AlignedVector<float> oddSamples;  // n/4: the reordered odd bins of the level descended
    AlignedVector<float> evenSamples; // n/4 + 1: the even half spectrum handed down
};

struct ZeroPhaseIfftPlan
{
    int32_t size; // n (the base size c when there are no levels)
    int32_t kind; // 2 fixed base, 1 mixed-radix base, 0 base on a larger plan
    ZeroPhaseIfftEntry exec;
    uint64_t planWord;
    RealFftPlan base;            // the base transform's plan records
    ZeroPhaseIfftEntry baseExec; // the base's entry when there are levels
    int32_t baseLength;          // the base transform's size c
    ZeroPhaseLevelSet levels;
    AlignedVector<float> baseZeros; // zero imaginary parts for the base transform
};

struct RealFftPlanRef
{
    RealFftPlan* plan;
    RealFftForwardEntry forward;
    RealFftInverseEntry inverse;
    uint64_t planWord;
};

struct ComplexFftPlanRef
{
    ComplexFftPlan* plan;
    ComplexFftEntry forward;
    ComplexFftEntry inverse;
};

struct ZeroPhaseIfftPlanRef
{
    ZeroPhaseIfftPlan* plan;
    ZeroPhaseIfftEntry exec;
    uint64_t planWord;
};

// What a transform run in steps reads and writes (forward: inRe is the
// samples, outRe and outIm the spectrum; inverse: the other way round, outRe
// the samples). `work` is the caller's, kept between the steps.
struct RealFftStepArgs
{
    const float* inRe;
    const float* inIm;
    float* outRe;
    float* outIm;
    float* work;
};

struct IsaTableHeader
{
    uint64_t interfaceVersion;
    const char* isaName;
};

constexpr uint64_t kFftInterfaceVersion = 15;
constexpr uint64_t kPlanWord = 16;

struct FftIsaTable
{
    IsaTableHeader header;
    RealFftPlanRef* (*createRealFftPlan) (RealFftPlanRef* out, int32_t n, int32_t zeroPadFactor);
    void (*destroyRealFftPlan) (RealFftPlan* plan);
    ComplexFftPlanRef* (*createComplexFftPlan) (ComplexFftPlanRef* out, int32_t n);
    void (*destroyComplexFftPlan) (ComplexFftPlan* plan);
    ZeroPhaseIfftPlanRef* (*createZeroPhaseIfftPlan) (ZeroPhaseIfftPlanRef* out, int32_t n);
    void (*destroyZeroPhaseIfftPlan) (ZeroPhaseIfftPlan* plan);
    void (*cartesianToPolar) (const float* re, const float* im, float* mag, float* phase,
                              size_t count, int32_t fast);
    void (*polarToCartesian) (const float* mag, const float* phase, float* re, float* im,
                              size_t count);
    void (*sinCosArray) (const float* x, float* cosOut, float* sinOut, size_t count);
    void (*interleaveComplex) (const float* re, const float* im, float* out, size_t count);
    void (*deinterleaveComplex) (const float* in, float* re, float* im, size_t count);
    // Real transforms in steps: the floats of work memory a plan's steps
    // keep between them (0: one step, in the plan's own scratch), the steps
    // of a direction (inverse 0 or 1), and step `step` of them.
    uint64_t (*realFftStepWork) (const RealFftPlan* plan);
    int32_t (*realFftStepCount) (const RealFftPlan* plan, int32_t inverse);
    void (*realFftStep) (RealFftPlan* plan, const RealFftStepArgs* args, int32_t inverse, int32_t step);
};

// Largest transform any create operation accepts; larger requests are refused
// before anything is allocated, so 32-bit index arithmetic never overflows.
constexpr int32_t kMaxFftSize = 1 << 26;

} // namespace hvfft
