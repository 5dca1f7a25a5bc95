// Element-wise helpers of the wide builds on split-complex arrays: polar
// conversion, sine and cosine of an array, interleaving. The same formulas as
// the SSE2 build's, with fused multiply-add, eight elements per step, then
// one step of four. The last 0 to 3 elements run through the four-lane kernel
// on a padded copy, so an element's result never depends on its position or
// on the count. Both wide builds give bit-identical results.

#include "fft/isa/FftBuild.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace hvfft
{
namespace HV_ISA_NS
{
namespace
{
using namespace simd;

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr float kThreeQuarterPi = 2.3561945f;
constexpr float kQuarterPi = 0.7853982f;
// Multiplying by 2/pi turns an angle into a number of quarter turns.
constexpr float kTwoOverPi = 0.63661975f;
// pi/2 in four parts (Cody-Waite), the first three with short mantissas.
constexpr float kPiHalf1 = 1.5703125f;
constexpr float kPiHalf2 = 0.00048351288f;
constexpr float kPiHalf3 = 3.138557e-07f;
constexpr float kPiHalf4 = 6.0771006e-11f;

template <typename V>
V c (float v)
{
    return set1<V> (v);
}

// ------------------------------------------------------------ polar

template <typename V, bool Careful>
void polarKernel (const float* re, const float* im, float* mag, float* phase)
{
    // Both inputs are loaded before the first store, so an output array may be the same array as
    // an input.
    const V x = loadu<V> (re), y = loadu<V> (im);
    const V zero = c<V> (0.0f);
    // The squares are formed without scaling, so a component beyond about 1.8e19 overflows to an
    // infinite magnitude.
    storeu (mag, sqrt (fmadd (y, y, mul (x, x))));
    const V ax = abs (x), ay = abs (y);
    const V swap = cmplt (ax, ay);
    const V xNegative = cmplt (x, zero);
    // Dividing the smaller magnitude by the larger keeps |t| at most 1, where the polynomial
    // applies. When |y| is larger, t is -|x|/|y| and q adds the quarter turn back: x = 1, y = 2
    // gives t = -0.5 and pi/2 - 0.4636 = 1.1071.
    const V num = select (swap, neg (ax), ay);
    const V den = select (cmpgt (ax, ay), ax, ay);
    V t = div (num, den);
    // At the origin 0/0 would give NaN; the fast form makes the phase zero there. The careful form
    // leaves the NaN for its later selects to replace.
    if constexpr (! Careful)
        t = select (cmpeq (den, zero), zero, t);
    // The masks pick -2 or 0 and 1 or 0, so q counts quarter turns. For x = -1, y = 2, q is -1 and
    // t is -0.5, giving -2.0344; the sign flip below then yields 2.0344, which is pi - 1.1071.
    const V q = add (bitAnd (xNegative, c<V> (-2.0f)), bitAnd (swap, c<V> (1.0f)));
    // The polynomial runs in s = t * t, taking coefficients in pairs and stepping by s2, which
    // shortens the dependency chain. The angle is then t + s * t * e plus the quarter turns.
    const V s = mul (t, t), s2 = mul (s, s);
    const V a = fmadd (s, c<V> (0.002823639f), c<V> (-0.015956903f));
    const V b = fmadd (a, s2, fmadd (s, c<V> (0.04250499f), c<V> (-0.07489009f)));
    const V d = fmadd (b, s2, fmadd (s, c<V> (0.10634793f), c<V> (-0.14202736f)));
    const V e = fmadd (d, s2, fmadd (s, c<V> (0.19992696f), c<V> (-0.33333102f)));
    const V angle = fmadd (e, mul (s, t), fmadd (q, c<V> (kHalfPi), t));
    if constexpr (! Careful)
    {
        // Sign flipped when the sign of y differs from (x < 0).
        storeu (phase, bitXor (angle, bitXor (signOf (y), bitAnd (xNegative, c<V> (-0.0f)))));
        return;
    }
    // Unlike xNegative, this sign bit is also set for -0, which the atan2 rules tell apart from
    // +0.
    const V xSign = signOf (x);
    const V xInf = cmpeq (ax, c<V> (INFINITY)), yInf = cmpeq (ay, c<V> (INFINITY));
    // From here to the last sign flip, r is the angle for |y|, between 0 and pi. The selects run
    // in order of rising priority, each overriding the ones before.
    V r = bitXor (angle, xSign);
    // For x = -0 the flip above has turned pi/2 into -pi/2; this puts it back.
    r = select (cmpeq (x, zero), c<V> (kHalfPi), r);
    const V piOrZero = selectBySign (xSign, c<V> (kPi), zero);
    r = select (xInf, piOrZero, r);
    const V diagonal = selectBySign (xSign, c<V> (kThreeQuarterPi), c<V> (kQuarterPi));
    // With both infinite, the division gave NaN, so the diagonal angle pi/4 or 3pi/4 is set
    // directly.
    r = select (yInf, select (xInf, diagonal, c<V> (kHalfPi)), r);
    // This must follow the x == 0 select, so that the origin gives 0 or pi by the sign of x and
    // not pi/2.
    r = select (cmpeq (y, zero), piOrZero, r);
    // The sign of y goes on last and covers the special cases too: y = -0 with x = -1 gives -pi.
    r = bitXor (r, signOf (y));
    const V quietNan = c<V> (std::bit_cast<float> (uint32_t (0x7FC00000)));
    // A NaN in either input overrides every case above and gives one fixed bit pattern, whatever
    // the input's payload.
    storeu (phase, select (cmpunord (x, y), quietNan, r));
}

// ------------------------------------------------------------ sine, cosine

template <typename V>
void sinCosKernel (const float* v, float* cosOut, float* sinOut, const float* scale)
{
    using L = LanesOf<V>;
    const V x = loadu<V> (v);
    const V a = abs (x);
    // k is the nearest count of quarter turns, which leaves r within about pi/4 of zero. For x =
    // 3, 1.91 rounds to k = 2 and r = -0.1416.
    const auto k = L::toInt (mul (a, c<V> (kTwoOverPi))); // nearest, ties to even
    const V kf = L::toFloat (k);
    // The largest part goes first. Near a multiple of pi/2 the leading digits cancel, and the
    // smaller parts restore digits that a single float pi/2 would lose, so the order matters.
    V r = fmadd (kf, c<V> (-kPiHalf1), a);
    r = fmadd (kf, c<V> (-kPiHalf2), r);
    r = fmadd (kf, c<V> (-kPiHalf3), r);
    r = fmadd (kf, c<V> (-kPiHalf4), r);
    const V z = mul (r, r), z2 = mul (z, z);
    const V sinPoly = fmadd (fmadd (z, c<V> (-0.00019516928f), c<V> (0.0083321575f)), z,
                             c<V> (-0.16666654f));
    const V sinR = fmadd (mul (z, sinPoly), r, r);
    const V cosR = fmadd (fmadd (fmadd (z2, c<V> (-2.7181184e-07f),
                                        fmadd (z, c<V> (2.4799045e-05f), c<V> (-0.0013888879f))),
                                 z2, fmadd (z, c<V> (0.041666664f), c<V> (-0.5f))),
                          z, c<V> (1.0f));
    // An odd number of quarter turns exchanges sine and cosine.
    const V odd = L::bitSet (k, 0);
    const V signBit = c<V> (-0.0f);
    // Cosine is negative when k mod 4 is 1 or 2, which is bit 1 of k + 1.
    const V cosV = bitXor (select (odd, sinR, cosR), bitAnd (L::bitSet (L::addInt (k, L::set1Int (1)), 1), signBit));
    // Sine is negative when k mod 4 is 2 or 3, which is bit 1 of k; the sign of x is then applied
    // because the reduction used |x|. For x = 3, k = 2 turns sin(-0.1416) = -0.1411 into 0.1411.
    const V sinV = bitXor (select (odd, cosR, sinR), bitXor (bitAnd (L::bitSet (k, 1), signBit), signOf (x)));
    if (scale != nullptr)
    {
        // The scale is read before either output is stored, so polarToCartesian can write re over
        // mag.
        const V m = loadu<V> (scale);
        storeu (cosOut, mul (m, cosV));
        storeu (sinOut, mul (m, sinV));
        return;
    }
    storeu (cosOut, cosV);
    storeu (sinOut, sinV);
}

// Runs an element-wise kernel over count elements: eight at a time, then
// four, then the rest through the four-lane kernel on zero-padded copies.
// In holds the input arrays, Out the output arrays (null entries skipped).
template <int In, int Out, typename Kernel8, typename Kernel4>
void forEachElement (const float* const (&in)[In], float* const (&out)[Out], size_t count,
                     Kernel8 kernel8, Kernel4 kernel4)
{
    // Only input entries may be null; the outputs are written without a test. A count of 15 runs
    // as 8, 4 and a padded 3.
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
        kernel8 (i);
    if (i + 4 <= count)
    {
        kernel4 (i, in, out);
        i += 4;
    }
    if (i == count)
        return;
    // Unused lanes compute on zeros and their results are dropped. Going through the pads keeps
    // reads and writes inside the caller's count elements.
    alignas (16) float inPad[In][4] = {};
    alignas (16) float outPad[Out][4];
    const size_t rest = count - i;
    for (int a = 0; a < In; ++a)
        if (in[a] != nullptr)
            for (size_t j = 0; j < rest; ++j)
                inPad[a][j] = in[a][i + j];
    const float* padIn[In];
    float* padOut[Out];
    // A null input stays null, so the kernel still sees that there is no scale.
    for (int a = 0; a < In; ++a)
        padIn[a] = in[a] != nullptr ? inPad[a] : nullptr;
    for (int a = 0; a < Out; ++a)
        padOut[a] = outPad[a];
    kernel4 (0, padIn, padOut);
    for (int a = 0; a < Out; ++a)
        for (size_t j = 0; j < rest; ++j)
            out[a][i + j] = outPad[a][j];
}

template <bool Careful>
void polarArrays (const float* re, const float* im, float* mag, float* phase, size_t count)
{
    const float* const in[2] = { re, im };
    float* const out[2] = { mag, phase };
    // The eight-lane kernel captures the arrays, while the four-lane one takes its pointers as
    // arguments because it must also run on the pads.
    forEachElement (
        in, out, count,
        [&] (size_t i)
        {
            polarKernel<V8, Careful> (re + i, im + i, mag + i, phase + i);
        },
        [] (size_t i, const float* const* a, float* const* b)
        {
            polarKernel<V4, Careful> (a[0] + i, a[1] + i, b[0] + i, b[1] + i);
        });
}

void sinCosArrays (const float* x, const float* scale, float* cosOut, float* sinOut, size_t count)
{
    // The order fixes the kernel's indices: a[0] is the angle and a[1] the scale, which may be
    // null.
    const float* const in[2] = { x, scale };
    float* const out[2] = { cosOut, sinOut };
    forEachElement (
        in, out, count,
        [&] (size_t i)
        {
            sinCosKernel<V8> (x + i, cosOut + i, sinOut + i, scale ? scale + i : nullptr);
        },
        [] (size_t i, const float* const* a, float* const* b)
        {
            sinCosKernel<V4> (a[0] + i, b[0] + i, b[1] + i, a[1] ? a[1] + i : nullptr);
        });
}
} // namespace

void cartesianToPolar (const float* re, const float* im, float* mag, float* phase, size_t count,
                       int32_t fast)
{
    if (fast == 0)
        return cartesianToPolarCareful (re, im, mag, phase, count);
    // The fast form treats x = -0 as +0 and gives a NaN phase when both parts are infinite.
    polarArrays<false> (re, im, mag, phase, count);
}

// IEEE atan2 conventions for zeros, infinities and NaN.
void cartesianToPolarCareful (const float* re, const float* im, float* mag, float* phase,
                              size_t count)
{
    polarArrays<true> (re, im, mag, phase, count);
}

void polarToCartesian (const float* mag, const float* phase, float* re, float* im, size_t count)
{
    // The phase is the angle and the magnitude the scale, so cosine goes to re and sine to im.
    sinCosArrays (phase, mag, re, im, count);
}

void sinCosArray (const float* x, float* cosOut, float* sinOut, size_t count)
{
    sinCosArrays (x, nullptr, cosOut, sinOut, count);
}

// Here count is in complex values, so out must hold 2 * count floats. It must not overlap the
// inputs, since writes at 2 * i run ahead of reads at i.
void interleaveComplex (const float* re, const float* im, float* out, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        V8 lo, hi;
        interleave (loadu<V8> (re + i), loadu<V8> (im + i), lo, hi);
        storeu (out + 2 * i, lo);
        storeu (out + 2 * i + 8, hi);
    }
    if (i + 4 <= count)
    {
        V4 lo, hi;
        interleave (loadu<V4> (re + i), loadu<V4> (im + i), lo, hi);
        storeu (out + 2 * i, lo);
        storeu (out + 2 * i + 4, hi);
        i += 4;
    }
    // A plain loop is enough for the tail: values are only moved, so no rounding can depend on
    // position.
    for (; i < count; ++i)
    {
        out[2 * i] = re[i];
        out[2 * i + 1] = im[i];
    }
}

void deinterleaveComplex (const float* in, float* re, float* im, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        V8 even, odd;
        // The two loads cover 16 floats, or eight pairs; even positions are real parts and odd
        // ones imaginary.
        deinterleave (loadu<V8> (in + 2 * i), loadu<V8> (in + 2 * i + 8), even, odd);
        storeu (re + i, even);
        storeu (im + i, odd);
    }
    if (i + 4 <= count)
    {
        V4 even, odd;
        deinterleave (loadu<V4> (in + 2 * i), loadu<V4> (in + 2 * i + 4), even, odd);
        storeu (re + i, even);
        storeu (im + i, odd);
        i += 4;
    }
    for (; i < count; ++i)
    {
        re[i] = in[2 * i];
        im[i] = in[2 * i + 1];
    }
}

} // namespace HV_ISA_NS
} // namespace hvfft
