/*
 * Declares the functions of one instruction-set build inside the namespace HV_ISA_NS, so the same
 * names can exist once per build in one program without clashing. BuildTables.cpp takes the
 * addresses of the functions that fill table slots, and the getters hand those tables out. Others,
 * such as the drivers, the Body functions and the pass counts, have no slot and are there for
 * direct calls between the build's own sources. A declaration has to match its definition exactly:
 * if the parameters differ, the definition becomes a separate overload and uses of the declared
 * one fail at link time.
 */
#pragma once
// Kernels of one instruction-set build. Included only by the build's own
// sources, which are compiled once per build with HV_ISA_NS set.

#ifndef HV_ISA_NS
#error "compile this build's sources through hvk_add_isa_objects"
#endif

#include "simd/Lanes.h"
#include "vector/IsaTables.h"
#include "vector/VectorRecords.h"

#include <cstddef>
#include <cstdint>

namespace hvvl
{
namespace HV_ISA_NS
{

// The lane vocabulary of this build.
namespace simd = ::hvsimd::HV_ISA_NS;

// Basic kernels (slots of BasicIsaTable).
void sanitizeClipFloat (const float* src, float* dst, std::size_t n, float limit);
void sanitizeClipDouble (const double* src, double* dst, std::size_t n, double limit);
void mixFloat (const float* a, const float* b, float* dst, std::size_t n, float gainA, float gainB);
// The gains have the sample type, so the double form receives them without narrowing to float.
void mixDouble (const double* a, const double* b, double* dst, std::size_t n, double gainA, double gainB);
void rampCrossfade4Float (const float* a, const float* b, const float* c, const float* d, float* dst,
                          std::size_t n, float start, float step, float outGain);
void rampCrossfade4Double (const double* a, const double* b, const double* c, const double* d, double* dst,
                           std::size_t n, double start, double step, double outGain);
void readInterpolatedFloat (const float* src, std::size_t srcLen, float* dst, std::size_t dstLen,
                            float position, float rate);
// The two tap lists carry separate counts, so they need not be equally long.
void sparseTapSumFloat (const float* ring, std::int32_t ringMask, std::int32_t start, const std::int32_t* positive,
                        std::size_t positiveCount, const std::int32_t* negative, std::size_t negativeCount, float* out,
                        std::size_t n);
// Takes the same parameters as readInterpolatedFloat, which holds the table slot; this function
// has none and is called by name within the build.
void readInterpolatedKernel (const float* src, std::size_t srcLen, float* dst, std::size_t dstLen,
                             float position, float rate);
// Special functions and the saturation's stages (BasicIsaTable).
void logCoshIntegralDouble (const double* x, double* out, std::size_t n);
void softKneeSecondIntegralDouble (const SoftKneeCurve* curve, const double* x, double* out, std::size_t n);
std::size_t dividedDifferenceDouble (const double* f, const double* x, std::size_t lag, double scale, double tolerance,
                                     double* out, std::uint8_t* ok, std::size_t n);
void symmetricFirFloat (const float* line, const float* coefficients, std::size_t half, float* out, std::size_t n);
// The const in `double* const*` covers the pointer array alone: the doubles behind up and down can
// be written, while the samples behind in and the coefficients are read-only.
void halfbandUpDownStereo (const double* coefficients, double* const* up, double* const* down, const float* const* in,
                           float* const* os, float* const* out, std::size_t n);
void halfbandDownStereo (const double* coefficients, double* const* down, const float* const* in, float* const* out,
                         std::size_t n);
void halfbandUpDownLanes (const double* coefficients, double* const* up, double* const* down, const float* const* in,
                          float* const* os, float* const* out, std::size_t lanes, std::size_t n);
void halfbandDownLanes (const double* coefficients, double* const* down, const float* const* in, float* const* out,
                        std::size_t lanes, std::size_t n);
void thiranAllpassLanesDouble (const float* taps, const double* deltas, double* history, double* out,
                               std::size_t lanes, std::size_t n);
// There is no separate output parameter. Levels and accumulators are the writable arguments, so
// results leave through them and the caller's previous contents are replaced.
void levelFollowLanesDouble (float* levels, double* accumulators, const double* coefficients, const double* floors,
                             std::size_t lanes, std::size_t n);
// The read's half-sample steps from output k and source sample s on, while
// a whole step fits: both advance past what was written.
void readHalfSteps (const float* src, std::size_t srcLen, float* dst, std::size_t dstLen, std::size_t& k,
                    std::uint64_t& s);

// Complex multiply-accumulate (slot of ComplexMacIsaTable).
void complexMultiplyAccumulate (const ComplexMacTerm* terms, std::size_t termCount, const SplitComplexPtrs* init,
                                float* outRe, float* outIm, std::size_t n);

// Biquad table: filter banks (slots 0 to 5) and their drivers.
void biquadCascadeFloat (const FilterBankContext* context, float* const* channels, std::size_t channelCount,
                         std::size_t sampleCount, int ramp);
void biquadCascadeDouble (const FilterBankContext* context, double* const* channels, std::size_t channelCount,
                          std::size_t sampleCount, int ramp);
// Holds the last slot of the biquad table (11), after the section responses, and not one of slots
// 0 to 5. It has no ramp argument, and its first parameter is named as several banks where the
// cascades take one context.
void biquadLanesFloat (const FilterBankContext* banks, float* const* channels, std::size_t laneCount,
                       std::size_t sampleCount);
void biquadCascadeDriver (const FilterBankContext* context, float* const* channels, std::size_t channelCount,
                          std::size_t sampleCount, int ramp);
// The parallel form takes read-only inputs apart from its destinations, whereas a cascade has a
// single channels array that serves as both source and result.
void biquadParallelAddFloat (const FilterBankContext* context, const float* const* inputs, float* const* destinations,
                             std::size_t channelCount, std::size_t sampleCount, int ramp);
void biquadParallelAddDouble (const FilterBankContext* context, const double* const* inputs,
                              double* const* destinations, std::size_t channelCount, std::size_t sampleCount,
                              int ramp);
void biquadParallelDriverFloat (const FilterBankContext* context, const float* const* inputs,
                                float* const* destinations, std::size_t channelCount, std::size_t sampleCount,
                                int ramp);
void biquadParallelDriverDouble (const FilterBankContext* context, const double* const* inputs,
                                 double* const* destinations, std::size_t channelCount, std::size_t sampleCount,
                                 int ramp);
// Table entry that picks the ramped driver for a nonzero ramp and the static driver for 0. With no
// channels or no samples the call returns before it looks at the context.
void complexBiquadCascadeFloat (const FilterBankContext* context, float* const* channels, std::size_t channelCount,
                                std::size_t sampleCount, int ramp);
void complexBiquadCascadeDouble (const FilterBankContext* context, double* const* channels, std::size_t channelCount,
                                 std::size_t sampleCount, int ramp);
// Applies the increments to working copies and leaves the coefficients in the context as they
// were. A second call with the same context therefore starts the ramp again from its first value,
// so the caller has to store the advanced values between blocks if the ramp is to go on.
void complexBiquadRampedDriver (const FilterBankContext* context, float* const* channels, std::size_t channelCount,
                                std::size_t sampleCount);
void complexBiquadStaticDriver (const FilterBankContext* context, float* const* channels, std::size_t channelCount,
                                std::size_t sampleCount);
// Handles both modes behind one ramp argument, unlike the float path with its two separate
// drivers.
void complexBiquadDoubleDriver (const FilterBankContext* context, double* const* channels, std::size_t channelCount,
                                std::size_t sampleCount, int ramp);
// Passes that one chunk needs (ramped: complex records two at a time).
std::size_t complexBiquadRampedPassCount (const FilterBankContext* context);
// Equals the context's active count, because a static pass takes exactly one record. The ramped
// count can be lower in the SSE2 build, where two neighbouring complex records share a pass.
std::size_t complexBiquadStaticPassCount (const FilterBankContext* context);

// Biquad table: section responses (slots 6 to 10) and their bodies.
void biquadCascadeResponse (const DigitalSection* sections, std::size_t sectionCount, const float* x, const float* y,
                            float* re, float* im, std::size_t n);
void biquadParallelResponse (const DigitalSection* sections, std::size_t sectionCount, const float* x, const float* y,
                             float* re, float* im, std::size_t n);
// The Half forms add sigma to the parameters of the plain responses. That makes their function
// type different, so they cannot stand in a slot of the plain form.
void biquadCascadeResponseHalf (const DigitalSection* sections, std::size_t sectionCount, const float* x,
                                const float* y, float* re, float* im, float sigma, std::size_t n);
void biquadParallelResponseHalf (const DigitalSection* sections, std::size_t sectionCount, const float* x,
                                 const float* y, float* re, float* im, float sigma, std::size_t n);
void sectionComplexResponse (const AnalogSection* sections, std::size_t sectionCount, const float* w, float* re,
                             float* im, std::size_t n);
void sectionPhaseResponse (const AnalogSection* sections, std::size_t sectionCount, const float* w, float* re,
                           float* im, std::size_t n);
// Same signature as sectionComplexResponse, which is the one in the table. Swapping the two names
// there would still compile, so the compiler gives no warning of a mix-up.
void sectionComplexResponseBody (const AnalogSection* sections, std::size_t sectionCount, const float* w, float* re,
                                 float* im, std::size_t n);
void sectionPhaseResponseBody (const AnalogSection* sections, std::size_t sectionCount, const float* w, float* re,
                               float* im, std::size_t n);
// Writes one real array, gain, where the complex and phase responses fill the pair re and im.
void sectionMagnitudeSquared (const AnalogSection* sections, std::size_t sectionCount, const float* w, float* gain,
                              std::size_t n);
void sectionMagnitudeSquaredBody (const AnalogSection* sections, std::size_t sectionCount, const float* w, float* gain,
                                  std::size_t n);

// Shape table.
void shapeMagnitudeSplit (const ShapeSpec* spec, const float* f, float* re, float* im, std::size_t n);
// Like the section form, the squared magnitude needs a single output array, while the split form
// returns real and imaginary parts separately.
void shapeMagnitudeSquared (const ShapeSpec* spec, const float* f, float* gain, std::size_t n);

} // namespace HV_ISA_NS
} // namespace hvvl
