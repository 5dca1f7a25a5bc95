#pragma once
// Records that callers of the vector library build and the kernels only read
// (or, for the filter states, read and write). Plain data, fixed layouts.

#include <cstddef>
#include <cstdint>

namespace hvvl
{

// One product term a·b of two split-complex arrays.
struct ComplexMacTerm
{
    const float* aRe;
    const float* aIm;
    const float* bRe;
    const float* bIm;
};

// Optional start value of a complex multiply-accumulate.
struct SplitComplexPtrs
{
    const float* re;
    const float* im;
};

// A real second-order section: y = b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2,
// followed by the per-sample increments of the five coefficients.
struct BiquadCoeffs
{
    double a1, a2, b0, b1, b2;
    double da1, da2, db0, db1, db2;
};

// A soft-knee curve (linear from −tn to t, a knee of height c above t and
// one of height cn below −tn, each shaped as tanh) for the curve's second
// antiderivative: its knee points, reciprocal heights (0 for a hard clip),
// cubed heights and the knee points' cubes over 6.
struct SoftKneeCurve
{
    double t, tn, invC, invCn, c3, cn3, tCube6, tnCube6;
};

// One section's memory on one channel.
struct BiquadState
{
    double x1, x2, y1, y2;
};

// A complex record: z = g·x + b1·x1 + b2·x2 − a1·z1 − a2·z2 (complex a, b),
// y = Re(g·z + c1·z1 + c2·z2) − d1·y1 − d2·y2; then the 15 increments.
struct ComplexBiquadCoeffs
{
    double a1re, a1im, a2re, a2im, b1re, b1im, b2re, b2im;
    double d1, d2, c1re, c1im, c2re, c2im, g;
    double da1re, da1im, da2re, da2im, db1re, db1im, db2re, db2im;
    double dd1, dd2, dc1re, dc1im, dc2re, dc2im, dg;
};

struct ComplexBiquadState
{
    double x1, x2, z1re, z1im, z2re, z2im, y1, y2;
};

// Caller-built description of a filter bank for one call. coeffs/states point
// to BiquadCoeffs/BiquadState (real slots) or ComplexBiquadCoeffs/
// ComplexBiquadState (complex slots). Section k of the chain is
// activeSections[k] (or k when null); its state for channel c is
// states[c * stateStride + section].
struct FilterBankContext
{
    const void* coeffs;
    void* states;
    const std::uint16_t* activeSections;
    std::size_t activeCount;
    std::size_t stateStride;
};

// H(z) = (b0 + b1·z⁻¹ + b2·z⁻²) / (1 + a1·z⁻¹ + a2·z⁻²).
struct DigitalSection
{
    double a1, a2, b0, b1, b2;
};

// The same record under the name the wide builds' sources use.
using BiquadSection = DigitalSection;

// H(s) = (num0 + num1·s + num2·s²) / (den0 + den1·s + den2·s²), at s = j·w.
struct AnalogSection
{
    double den0, den1, den2, num0, num1, num2;
};

// Unscoped so that a ShapeType value stores straight into ShapeSpec::type.
enum ShapeType : std::int32_t
{
    ButterworthLowPass = 0,
    ButterworthHighPass = 1,
    BandPass = 2,
    BandStop = 3,
    HighShelf = 4,
    LowShelf = 5,
    Peak = 6,
    SlopeLowPass = 7,
    SlopeHighPass = 8,
    SlopeBandPass = 9,
    SlopeBandStop = 10,
};

// One analytic response shape. type is read as an unsigned number; values
// outside 0..10 leave the arrays untouched.
struct ShapeSpec
{
    std::int32_t type;
    float p1; // order, or slope exponent
    float p2; // corner or centre frequency, in the unit of the frequency array
    float p3; // gain (amplitude) of band pass, shelves and peak
    float p4; // bandwidth in octaves
};

} // namespace hvvl
