#pragma once
// The vector library: numeric kernels on raw float and double arrays, run by
// the instruction-set build chosen once per process (see IsaSelection.h).
// Counts are element counts; arrays need no alignment. No entry allocates,
// locks or fails.

#include "vector/IsaSelection.h"
#include "vector/IsaTables.h"
#include "vector/VectorRecords.h"

#include <cstddef>

namespace hvvl
{

// Audio thread. dst[i] = src[i] clipped to ±limit, with zeros, subnormals,
// infinities and NaN turned into +0. src may be dst.
void sanitizeClipFloat (const float* src, float* dst, std::size_t n, float limit);
// Audio thread. The same in double precision.
void sanitizeClipDouble (const double* src, double* dst, std::size_t n, double limit);

// Audio thread. dst[i] = a[i]·gainA + b[i]·gainB; dst may be a or b.
void mixFloat (const float* a, const float* b, float* dst, std::size_t n, float gainA, float gainB);

// Audio thread. dst[i] = a[i]·(1 − x) + b[i]·x; dst may be a or b.
void crossfadeFloat (const float* a, const float* b, float* dst, std::size_t n, float x);

// Audio thread. dst[i] = ((c[i] + d[i])·g + (1 − g)·(a[i] + b[i]))·outGain with
// g = i·step + start: fades from the pair (a, b) to the pair (c, d).
void rampCrossfade4Float (const float* a, const float* b, const float* c, const float* d, float* dst,
                          std::size_t n, float start, float step, float outGain);

// dst[k] = src read with linear interpolation at position + k·rate; reads
// past the end give the last sample. srcLen ≥ 2; src and dst must not overlap.
void readInterpolatedFloat (const float* src, std::size_t srcLen, float* dst, std::size_t dstLen,
                            float position, float rate);

// Audio thread. A symmetric FIR of 2·half + 1 taps over a line of n + 2·half
// samples: out[i] = coefficients[half]·line[half + i], then
// + coefficients[k]·(line[2·half + i − k] + line[i + k]) for k = 0 … half − 1
// in that order. Every build gives the same bits. out must not overlap line.
void symmetricFirFloat (const float* line, const float* coefficients, std::size_t half, float* out, std::size_t n);

// Audio thread. Two channels up and down through half-band pairs of two
// branches of three first-order all-pass sections (out = a·x + s, then
// s = x − a·out; a = coefficients[3·branch + section]; states in double,
// [branch][section], read and written). Sample k of channel c goes up
// through up[c] into the float pair os[c][2k] (branch 0) and os[c][2k + 1]
// (branch 1), and that pair down through down[c] (branch 0 on the odd
// sample, branch 1 on the even) to out[c][k] = 0.5·(b0 + b1) as float.
// Every build gives the same bits. out may be in.
void halfbandUpDownStereo (const double* coefficients, double* const* up, double* const* down, const float* const* in,
                           float* const* os, float* const* out, std::size_t n);
// Audio thread. The down half of it alone: in[c] holds 2n samples (the even
// ones at 2k); out must not overlap in.
void halfbandDownStereo (const double* coefficients, double* const* down, const float* const* in, float* const* out,
                         std::size_t n);
// Audio thread. halfbandUpDownStereo for `lanes` independent channels side
// by side: channel l goes up through up[l] from in[l] into os[l] and down
// through down[l] into out[l]. Every build and every count of lanes gives
// each channel the bits it gets alone. out may be in.
void halfbandUpDownLanes (const double* coefficients, double* const* up, double* const* down, const float* const* in,
                          float* const* os, float* const* out, std::size_t lanes, std::size_t n);
// Audio thread. halfbandDownStereo for `lanes` channels side by side, with
// the same bits; out must not overlap in.
void halfbandDownLanes (const double* coefficients, double* const* down, const float* const* in, float* const* out,
                        std::size_t lanes, std::size_t n);

// Audio thread. A sparse FIR of signed unit taps over a ring of ringMask + 1
// samples (a power of two): out[i] = 0 + ring[(start + i + p) & ringMask] for
// each p of positive, then − ring[(start + i + q) & ringMask] for each q of
// negative, in list order. Every build gives the same bits. out must not
// overlap ring.
void sparseTapSumFloat (const float* ring, std::int32_t ringMask, std::int32_t start, const std::int32_t* positive,
                        std::size_t positiveCount, const std::int32_t* negative, std::size_t negativeCount, float* out,
                        std::size_t n);

// Audio thread. Third-order Thiran all-pass interpolators of `lanes`
// independent delay lines, side by side. For each sample k and lane l, with
// δ = deltas[k·lanes + l] and s_j = taps[4(k·lanes + l) + j] (j = 0 … 3, the
// line's four samples from the oldest, widened to double): c1 = (−4(δ − 4))/(δ + 1),
// c2 = ((6(δ − 4))(δ − 3))/((δ + 1)(δ + 2)),
// c3 = (((−4(δ − 4))(δ − 3))(δ − 2))/(((δ + 1)(δ + 2))(δ + 3)) and
// y = ((s0 + c1·(s1 − y1)) + c2·(s2 − y2)) + c3·(s3 − y3), written to
// out[k·lanes + l]; y1, y2, y3 are the lane's last three outputs, kept in
// history (y1 of lane l at [l], y2 at [lanes + l], y3 at [2·lanes + l]) and
// updated. Every build and every count of lanes gives the same bits.
void thiranAllpassLanesDouble (const float* taps, const double* deltas, double* history, double* out,
                               std::size_t lanes, std::size_t n);

// Audio thread. One-pole level followers of `lanes` independent signals, side
// by side. For each sample k and lane l, with x = levels[k·lanes + l],
// a = coefficients[l] and acc = accumulators[l]: acc = acc·a + m·(1 − a),
// m = floors[l] where x < floors[l] and x otherwise (x widened to double),
// then levels[k·lanes + l] = acc rounded to float; accumulators keep the last
// acc of each lane. Every build and every count of lanes gives the same bits.
void levelFollowLanesDouble (float* levels, double* accumulators, const double* coefficients, const double* floors,
                             std::size_t lanes, std::size_t n);

// Audio thread. out[i] = the integral of ln(cosh t) from 0 to x[i], to double
// precision over the whole range (from |x| = 18.6 on, its asymptote), with
// the same bits in every build and however the array is cut. out may be x.
void logCoshIntegralDouble (const double* x, double* out, std::size_t n);

// Audio thread. out[i] = the second antiderivative of the soft-knee curve at
// x[i]: x³/6 between −tn and t; c³·I((x − t)/c) + (x − t)·x·t/2 + t³/6 above t;
// (−x − tn)·x·tn/2 − cn³·I((−x − tn)/cn) − tn³/6 below −tn, with I the
// integral of ln cosh as logCoshIntegralDouble gives it, each in that order
// of operations. Every build gives the same bits. out may be x.
void softKneeSecondIntegralDouble (const SoftKneeCurve* curve, const double* x, double* out, std::size_t n);

// Audio thread. The divided differences of antiderivative anti-aliasing: for
// i < n, dx = (x[i + lag] − x[i])·scale and df = f[i + 1] − f[i];
// out[i] = df / dx, and ok[i] = 1 where |dx| > tolerance and
// |df| > |tolerance·f[i + 1]| (else 0: the caller puts its fallback there).
// Returns how many are not ok. Every build gives the same bits. out must not
// overlap f or x.
std::size_t dividedDifferenceDouble (const double* f, const double* x, std::size_t lag, double scale, double tolerance,
                                     double* out, std::uint8_t* ok, std::size_t n);

// Audio thread. For i < n: out[i] = init[i] (0 without init) + Σ terms a[i]·b[i]
// as complex numbers. out may be init's arrays; it must not overlap a factor.
void complexMultiplyAccumulate (const ComplexMacTerm* terms, std::size_t termCount, const SplitComplexPtrs* init,
                                float* outRe, float* outIm, std::size_t n);

// Audio thread. Filters each channel in place through the context's chain of
// BiquadCoeffs sections (direct form I in double, float in and out), with
// the caller's BiquadState records as memory. ramp != 0: the coefficients at
// sample i of the call are base + i·increment; the records are never written.
void biquadCascadeFloat (const FilterBankContext* context, float* const* channels, std::size_t channelCount,
                         std::size_t sampleCount, int ramp);

// Audio thread. biquadCascadeFloat without a ramp for laneCount one-channel
// banks at once (channels[l] through banks[l], its channel 0), each with
// coefficients and memory of its own, side by side in lanes: each gets the
// bits it gets alone.
void biquadLanesFloat (const FilterBankContext* banks, float* const* channels, std::size_t laneCount,
                       std::size_t sampleCount);

// Audio thread. The same over a chain of ComplexBiquadCoeffs records with
// ComplexBiquadState memory.
void complexBiquadCascadeFloat (const FilterBankContext* context, float* const* channels, std::size_t channelCount,
                                std::size_t sampleCount, int ramp);

// gain[i] ·= Π |H(j·w[i])|² over the sections (identity sections skipped).
void sectionMagnitudeSquared (const AnalogSection* sections, std::size_t sectionCount, const float* w, float* gain,
                              std::size_t n);

// gain[i] ·= the shape's power response at frequency f[i].
void shapeMagnitudeSquared (const ShapeSpec* spec, const float* f, float* gain, std::size_t n);

} // namespace hvvl
