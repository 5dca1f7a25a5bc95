/*
 * Fixes the memory layout through which the SSE2, AVX2 and AVX-512 builds hand their kernels to
 * the rest of the library. A build fills four structs of function pointers and returns their
 * addresses from its getters; an entry then calls a kernel through the matching member. All four
 * structs begin with the same header, so a table can travel as a plain header pointer and be cast
 * back to its full type later. A member name becomes a byte offset at compile time, so builds and
 * callers must agree on the order and signatures found here.
 */
#pragma once
// The four operation tables that every build of the vector library publishes,
// and each build's getters. Tables are constant data, one instance per build.

#include "vector/VectorRecords.h"

#include <cstddef>
#include <cstdint>

namespace hvvl
{

// Version of every table layout below; a table with another value is refused.
constexpr std::int32_t kIsaInterfaceVersion = 15;

// Common start of the four tables. Code that handles a table without knowing its kind reads the
// version and name through this type, so these two members must keep their place and size even
// when the kernels behind them change.
struct IsaTableHeader
{
    // A build compiled against an older layout carries an older number here. That helps only if
    // kIsaInterfaceVersion changes whenever a table member is added, moved or given another
    // signature; otherwise a call could land on the wrong kernel.
    std::int32_t interfaceVersion;
    const char* isaName; // "sse2", "avx2" or "avx512"
};

// Kernels that need no FilterBankContext. A pointer to const marks input, while a plain pointer
// marks output or state the kernel may write, such as history and accumulators. Lengths travel as
// separate counts because a bare pointer carries no size.
struct BasicIsaTable
{
    // Must stay the first member: a standard-layout struct and its first member share one address,
    // and cachedTable relies on that when it turns a header pointer back into a table.
    IsaTableHeader header;
    void (*sanitizeClipFloat) (const float* src, float* dst, std::size_t n, float limit);
    void (*sanitizeClipDouble) (const double* src, double* dst, std::size_t n, double limit);
    void (*mixFloat) (const float* a, const float* b, float* dst, std::size_t n, float gainA, float gainB);
    void (*mixDouble) (const double* a, const double* b, double* dst, std::size_t n, double gainA,
                       double gainB);
    void (*rampCrossfade4Float) (const float* a, const float* b, const float* c, const float* d, float* dst,
                                 std::size_t n, float start, float step, float outGain);
    void (*rampCrossfade4Double) (const double* a, const double* b, const double* c, const double* d,
                                  double* dst, std::size_t n, double start, double step, double outGain);
    void (*readInterpolatedFloat) (const float* src, std::size_t srcLen, float* dst, std::size_t dstLen,
                                   float position, float rate);
    void (*logCoshIntegralDouble) (const double* x, double* out, std::size_t n);
    void (*softKneeSecondIntegralDouble) (const SoftKneeCurve* curve, const double* x, double* out, std::size_t n);
    // The one kernel in this table with a return value, so wrappers have to pass the result on. It
    // also gets two caller-owned output arrays, out and ok.
    std::size_t (*dividedDifferenceDouble) (const double* f, const double* x, std::size_t lag, double scale,
                                            double tolerance, double* out, std::uint8_t* ok, std::size_t n);
    void (*symmetricFirFloat) (const float* line, const float* coefficients, std::size_t half, float* out,
                               std::size_t n);
    void (*halfbandUpDownStereo) (const double* coefficients, double* const* up, double* const* down,
                                  const float* const* in, float* const* os, float* const* out, std::size_t n);
    void (*halfbandDownStereo) (const double* coefficients, double* const* down, const float* const* in,
                                float* const* out, std::size_t n);
    void (*sparseTapSumFloat) (const float* ring, std::int32_t ringMask, std::int32_t start,
                               const std::int32_t* positive, std::size_t positiveCount, const std::int32_t* negative,
                               std::size_t negativeCount, float* out, std::size_t n);
    void (*thiranAllpassLanesDouble) (const float* taps, const double* deltas, double* history, double* out,
                                      std::size_t lanes, std::size_t n);
    void (*levelFollowLanesDouble) (float* levels, double* accumulators, const double* coefficients,
                                    const double* floors, std::size_t lanes, std::size_t n);
    void (*halfbandUpDownLanes) (const double* coefficients, double* const* up, double* const* down,
                                 const float* const* in, float* const* os, float* const* out, std::size_t lanes,
                                 std::size_t n);
    void (*halfbandDownLanes) (const double* coefficients, double* const* down, const float* const* in,
                               float* const* out, std::size_t lanes, std::size_t n);
};

// Holds a single kernel behind the usual header, so it can go through the same dispatcher type as
// the larger tables.
struct ComplexMacIsaTable
{
    IsaTableHeader header;
    void (*complexMultiplyAccumulate) (const ComplexMacTerm* terms, std::size_t termCount,
                                       const SplitComplexPtrs* init, float* outRe, float* outIm,
                                       std::size_t n);
};

// FilterBankContext keeps coeffs and states as void pointers, so the compiler cannot tell a real
// bank from a complex one. The caller has to pick the kernel that matches the records it stored
// there.
struct BiquadIsaTable
{
    IsaTableHeader header;
    // The context is const, yet the states it points to are written. With stateStride 4 and
    // activeSections[1] = 2, the second section of the chain on channel 1 uses states[1 * 4 + 2],
    // which is states[6].
    void (*biquadCascadeFloat) (const FilterBankContext* context, float* const* channels,
                                std::size_t channelCount, std::size_t sampleCount, int ramp);
    void (*biquadCascadeDouble) (const FilterBankContext* context, double* const* channels,
                                 std::size_t channelCount, std::size_t sampleCount, int ramp);
    void (*biquadParallelAddFloat) (const FilterBankContext* context, const float* const* inputs,
                                    float* const* destinations, std::size_t channelCount,
                                    std::size_t sampleCount, int ramp);
    void (*biquadParallelAddDouble) (const FilterBankContext* context, const double* const* inputs,
                                     double* const* destinations, std::size_t channelCount,
                                     std::size_t sampleCount, int ramp);
    void (*complexBiquadCascadeFloat) (const FilterBankContext* context, float* const* channels,
                                       std::size_t channelCount, std::size_t sampleCount, int ramp);
    void (*complexBiquadCascadeDouble) (const FilterBankContext* context, double* const* channels,
                                        std::size_t channelCount, std::size_t sampleCount, int ramp);
    void (*biquadCascadeResponse) (const DigitalSection* sections, std::size_t sectionCount, const float* x,
                                   const float* y, float* re, float* im, std::size_t n);
    void (*biquadParallelResponse) (const DigitalSection* sections, std::size_t sectionCount, const float* x,
                                    const float* y, float* re, float* im, std::size_t n);
    void (*sectionComplexResponse) (const AnalogSection* sections, std::size_t sectionCount, const float* w,
                                    float* re, float* im, std::size_t n);
    void (*sectionPhaseResponse) (const AnalogSection* sections, std::size_t sectionCount, const float* w,
                                  float* re, float* im, std::size_t n);
    void (*sectionMagnitudeSquared) (const AnalogSection* sections, std::size_t sectionCount, const float* w,
                                     float* gain, std::size_t n);
    void (*biquadLanesFloat) (const FilterBankContext* banks, float* const* channels, std::size_t laneCount,
                              std::size_t sampleCount);
};

// Both kernels choose their formula from spec->type. As a type outside 0..10 writes nothing, the
// output arrays should hold usable values before the call.
struct ShapeIsaTable
{
    IsaTableHeader header;
    void (*shapeMagnitudeSplit) (const ShapeSpec* spec, const float* f, float* re, float* im, std::size_t n);
    void (*shapeMagnitudeSquared) (const ShapeSpec* spec, const float* f, float* gain, std::size_t n);
};

// Each build's getters; they return the build's constant table, never null.
#define HVVL_DECLARE_BUILD_GETTERS(ns)              \
    namespace ns                                    \
    {                                               \
    const BasicIsaTable* getBasicTable();           \
    const ComplexMacIsaTable* getComplexMacTable(); \
    const BiquadIsaTable* getBiquadTable();         \
    const ShapeIsaTable* getShapeTable();           \
    }

// The names are declared for all three builds, even one that is not compiled in. A declaration
// alone needs no definition, but a call to it does, so callers must not name an absent build.
HVVL_DECLARE_BUILD_GETTERS (sse2)
HVVL_DECLARE_BUILD_GETTERS (avx2)
HVVL_DECLARE_BUILD_GETTERS (avx512)
#undef HVVL_DECLARE_BUILD_GETTERS

} // namespace hvvl
