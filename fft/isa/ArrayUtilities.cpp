// Element-wise helpers on split-complex arrays: polar conversion, sine and
// cosine of an array, interleaving. Single-precision polynomial kernels, four
// elements at a time, then the rest one at a time with the same arithmetic.

#include "fft/isa/FftBuild.h"

#include <cmath>
#include <cstring>

namespace hvfft
{
namespace HV_ISA_NS
{
namespace
{
// Copying through memcpy reads the bit pattern without breaking the aliasing rules. The callers
// need it to see the sign of -0.0f, which a comparison with zero misses.
uint32_t bitsOf (float v)
{
    uint32_t b;
    std::memcpy (&b, &v, 4);
    return b;
}

float fromBits (uint32_t b)
{
    float v;
    std::memcpy (&v, &b, 4);
    return v;
}

// Inverting the top bit negates without rounding and also turns +0 into -0, so a zero angle can
// still carry the sign of its input.
float flipSign (float v, bool flip)
{
    return flip ? fromBits (bitsOf (v) ^ 0x80000000u) : v;
}

// ---- fast atan2 and magnitude

float atanPoly (float t, float base)
{
    // Returns base quarter turns plus atan(t), for t in [-1, 1]. The series is t + t^3 u(t^2); u's
    // eight coefficients are taken in pairs and the pairs joined by powers of t^4. atanPoly4
    // repeats these steps, so change both together.
    const float t2 = t * t;
    const float t4 = t2 * t2;
    float u = (t2 * 0.00282363896f - 0.0159569029f) * t4 + (t2 * 0.0425049886f - 0.074890092f);
    u = u * t4 + (t2 * 0.106347933f - 0.142027363f);
    u = u * t4;
    u = (t2 * 0.199926957f - 0.333331019f) + u;
    return (base * 1.57079637f + t) + (t2 * t) * u;
}

// Works on |x| and |y| so that the ratio stays within [-1, 1], then restores the quadrant through
// base and a final sign flip. Both inputs arrive by value, so mag and phase may overwrite the
// elements they came from.
void polarOne (float x, float y, float* mag, float* phase)
{
    *mag = std::sqrt (y * y + x * x);
    const float ax = std::fabs (x), ay = std::fabs (y);
    const bool swap = ax < ay;
    // For x = 1, y = 2 the swap gives t = -1/2 and base = 1, so pi/2 - 0.464 = 1.107. For x = -1,
    // y = 1, t = 1 and base = -2 give -3 pi/4, which the flip turns into 3 pi/4.
    const int base = (x < 0.0f ? -2 : 0) + (swap ? 1 : 0);
    const float num = swap ? -ax : ay;
    const float den = ax > ay ? ax : ay;
    // At the origin both magnitudes are zero; forcing t to 0 avoids 0/0 and gives a phase of zero
    // with y's sign.
    const float t = den == 0.0f ? 0.0f : num / den;
    const float a = atanPoly (t, static_cast<float> (base));
    *phase = flipSign (a, (x < 0.0f) != ((bitsOf (y) >> 31) != 0));
}

using simd::V4;
using L4 = simd::F<4>;

V4 c4 (float v)
{
    return L4::set1 (v);
}

// Lane-wise twin of atanPoly, with the same coefficients and the same grouping of terms.
V4 atanPoly4 (V4 t, V4 base)
{
    const V4 t2 = L4::mul (t, t);
    const V4 t4 = L4::mul (t2, t2);
    V4 u = L4::add (L4::mul (L4::sub (L4::mul (t2, c4 (0.00282363896f)), c4 (0.0159569029f)), t4),
                    L4::sub (L4::mul (t2, c4 (0.0425049886f)), c4 (0.074890092f)));
    u = L4::add (L4::mul (u, t4), L4::sub (L4::mul (t2, c4 (0.106347933f)), c4 (0.142027363f)));
    u = L4::mul (u, t4);
    u = L4::add (L4::sub (L4::mul (t2, c4 (0.199926957f)), c4 (0.333331019f)), u);
    return L4::add (L4::add (L4::mul (base, c4 (1.57079637f)), t), L4::mul (L4::mul (t2, t), u));
}

// Branch-free form of polarOne: comparison masks take the place of its conditions.
void polarFour (const float* re, const float* im, float* mag, float* phase)
{
    const V4 x = L4::loadu (re), y = L4::loadu (im);
    const V4 signBit = c4 (-0.0f);
    L4::storeu (mag, L4::sqrt (L4::add (L4::mul (y, y), L4::mul (x, x))));
    const V4 ax = L4::abs (x), ay = L4::abs (y);
    const V4 swap = L4::cmplt (ax, ay);
    const V4 negative = L4::cmplt (x, L4::zero());
    // A mask lane is all ones or all zeros, so the AND yields -2 or 0 and 1 or 0, and the sum is
    // polarOne's base.
    const V4 base = L4::add (L4::bitAnd (negative, c4 (-2.0f)), L4::bitAnd (swap, c4 (1.0f)));
    const V4 num = L4::select (swap, L4::neg (ax), ay);
    const V4 den = L4::select (swap, ay, ax);
    // The division runs in every lane, even with a zero denominator; the mask then replaces that
    // lane's NaN with 0.
    const V4 t = L4::keepIf (L4::cmpneq (den, L4::zero()), L4::div (num, den));
    const V4 a = atanPoly4 (t, base);
    // The sign flips when exactly one of "x below zero" and "y has its sign bit set" holds. The
    // outer AND leaves the sign bit alone, so the XOR below can't disturb the angle's other bits.
    const V4 flip = L4::bitAnd (L4::bitXor (L4::bitAnd (negative, signBit), L4::signOf (y)), signBit);
    L4::storeu (phase, L4::bitXor (a, flip));
}

// ---- sine and cosine (Cody-Waite reduction by pi/2)

void sinCosOne (float phi, float* c, float* s)
{
    const float a = std::fabs (phi);
    // q is the nearest multiple of pi/2, which leaves r within about pi/4 of zero, where the
    // polynomials are meant to work. The product has to fit in a 32-bit integer.
    const int32_t q = _mm_cvtss_si32 (_mm_set_ss (a * 0.636619747f)); // nearest, ties to even
    const float qf = static_cast<float> (q);
    // pi/2 is subtracted in four parts, largest first. The first part has only 8 significant bits,
    // so its product with a moderate q is exact and the cancellation loses little; merging or
    // reordering the parts would lose that.
    const float r = (((a + qf * -1.5703125f) + qf * -0.000483512878f) + qf * -3.13855708e-07f)
                    + qf * -6.07710063e-11f;
    const float r2 = r * r;
    const float S = ((r2 * -0.000195169283f + 0.00833215751f) * r2 - 0.166666538f) * r2 * r + r;
    const float C = ((r2 * r2 * -2.71811842e-07f + (r2 * 2.47990447e-05f - 0.00138888787f)) * (r2 * r2)
                     + (r2 * 0.0416666642f - 0.5f))
                        * r2
                    + 1.0f;
    // An odd q shifts the angle by a quarter turn, which exchanges sine and cosine. For phi = 2, q
    // = 1 and r = 0.429: the sine is C = 0.909, and the cosine is S = 0.416 negated, because (q +
    // 1) & 2 is set.
    const bool odd = (q & 1) != 0;
    const float sinPart = odd ? C : S;
    const float cosPart = odd ? S : C;
    // The reduction used |phi|. Sine is odd and must take phi's sign back; cosine is even and
    // ignores it.
    const bool phiNeg = (bitsOf (phi) >> 31) != 0;
    *s = flipSign (sinPart, phiNeg != ((q & 2) != 0));
    *c = flipSign (cosPart, ((q + 1) & 2) != 0);
}

// Four-lane twin of sinCosOne; the constants and the order of the reduction steps must stay equal
// to the scalar ones.
void sinCosFour (const float* phi, float* c, float* s)
{
    const V4 p = L4::loadu (phi);
    const V4 a = L4::abs (p);
    const auto q = L4::toInt (L4::mul (a, c4 (0.636619747f))); // nearest, ties to even
    const V4 qf = L4::toFloat (q);
    const V4 r = L4::add (
        L4::add (L4::add (L4::add (a, L4::mul (qf, c4 (-1.5703125f))), L4::mul (qf, c4 (-0.000483512878f))),
                 L4::mul (qf, c4 (-3.13855708e-07f))),
        L4::mul (qf, c4 (-6.07710063e-11f)));
    const V4 r2 = L4::mul (r, r);
    const V4 S = L4::add (
        L4::mul (L4::mul (L4::sub (L4::mul (L4::add (L4::mul (r2, c4 (-0.000195169283f)), c4 (0.00833215751f)), r2),
                                   c4 (0.166666538f)),
                          r2),
                 r),
        r);
    const V4 r4 = L4::mul (r2, r2);
    const V4 C = L4::add (
        L4::mul (L4::add (L4::mul (L4::add (L4::mul (r4, c4 (-2.71811842e-07f)),
                                            L4::sub (L4::mul (r2, c4 (2.47990447e-05f)), c4 (0.00138888787f))),
                                   r4),
                          L4::sub (L4::mul (r2, c4 (0.0416666642f)), c4 (0.5f))),
                 r2),
        c4 (1.0f));
    // Lanes with bit 0 of q set take the exchanged pair, as the odd test does in sinCosOne.
    const V4 odd = L4::bitSet (q, 0);
    const V4 sinPart = L4::select (odd, C, S);
    const V4 cosPart = L4::select (odd, S, C);
    // Bit 1 of q (and of q + 1) moved up to the sign bit.
    const V4 qBit1 = L4::fromBits (L4::shiftLeft (L4::andInt (q, L4::set1Int (2)), 30));
    const V4 q1Bit1 = L4::fromBits (L4::shiftLeft (L4::andInt (L4::addInt (q, L4::set1Int (1)), L4::set1Int (2)), 30));
    L4::storeu (s, L4::bitXor (sinPart, L4::bitXor (L4::signOf (p), qBit1)));
    L4::storeu (c, L4::bitXor (cosPart, q1Bit1));
}

// ---- careful atan2

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;

float carefulPhase (float re, float im)
{
    // NaN has to be caught first, since the comparisons below are false for it and would let it
    // through to the polynomial.
    if (std::isnan (re) || std::isnan (im))
        return std::nanf ("");
    const bool reNeg = (bitsOf (re) >> 31) != 0;
    const bool imNeg = (bitsOf (im) >> 31) != 0;
    float angle;
    // Covers both zeros of im. The sign bit of re decides, so re = -0 gives pi, unlike the fast
    // path, where x < 0 is false for -0.
    if (im == 0.0f)
        angle = reNeg ? kPi : 0.0f;
    else if (std::isinf (im))
        angle = std::isinf (re) ? (reNeg ? 2.3561945f : 0.7853982f) : kHalfPi;
    else if (std::isinf (re))
        angle = reNeg ? kPi : 0.0f;
    else if (re == 0.0f)
        angle = kHalfPi;
    else
    {
        const float a = std::fabs (re), b = std::fabs (im);
        // Equal magnitudes take the first form, matching a < b in q below. For re = -1, im = 2: f
        // = -0.5, q = -1, the sum is -2.034, and the flip for re < 0 makes it 2.034.
        const float f = b <= a ? b / a : -a / b;
        const float g = f * f;
        const float g2 = g * g, g4 = g2 * g2, g6 = g4 * g2;
        const float P = (((-0.33333102f + 0.19992696f * g) + g2 * (-0.14202736f + 0.10634793f * g))
                         + g4 * (-0.07489009f + 0.04250499f * g))
                        + g6 * (-0.015956903f + 0.002823639f * g);
        const int q = (re < 0.0f ? -2 : 0) + (a < b ? 1 : 0);
        angle = (static_cast<float> (q) * kHalfPi + f) + (f * g) * P;
        angle = flipSign (angle, re < 0.0f);
        return flipSign (angle, im < 0.0f);
    }
    // The special cases above find the angle for a positive im; its sign bit, also that of -0, is
    // applied here.
    return flipSign (angle, imNeg);
}
} // namespace

void cartesianToPolar (const float* re, const float* im, float* mag, float* phase, size_t count,
                       int32_t fast)
{
    if (fast == 0)
    {
        cartesianToPolarCareful (re, im, mag, phase, count);
        return;
    }
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        polarFour (re + i, im + i, mag + i, phase + i);
    for (; i < count; ++i)
        polarOne (re[i], im[i], mag + i, phase + i);
}

// The magnitude uses the same formula as the fast path; only the phase gets the special cases.
void cartesianToPolarCareful (const float* re, const float* im, float* mag, float* phase,
                              size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const float x = re[i], y = im[i];
        mag[i] = std::sqrt (y * y + x * x);
        phase[i] = carefulPhase (x, y);
    }
}

void polarToCartesian (const float* mag, const float* phase, float* re, float* im, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        // The aligned loads below require this 16-byte alignment.
        alignas (16) float c[4], s[4];
        sinCosFour (phase + i, c, s);
        const V4 m = L4::loadu (mag + i);
        L4::storeu (re + i, L4::mul (m, L4::load (c)));
        L4::storeu (im + i, L4::mul (m, L4::load (s)));
    }
    for (; i < count; ++i)
    {
        float c, s;
        sinCosOne (phase[i], &c, &s);
        re[i] = mag[i] * c;
        im[i] = mag[i] * s;
    }
}

void sinCosArray (const float* x, float* cosOut, float* sinOut, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        sinCosFour (x + i, cosOut + i, sinOut + i);
    for (; i < count; ++i)
        sinCosOne (x[i], cosOut + i, sinOut + i);
}

void interleaveComplex (const float* re, const float* im, float* out, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        V4 lo, hi;
        // lo receives re0 im0 re1 im1 and hi the pairs 2 and 3, so out must hold 2 * count floats.
        L4::interleave (L4::loadu (re + i), L4::loadu (im + i), lo, hi);
        L4::storeu (out + 2 * i, lo);
        L4::storeu (out + 2 * i + 4, hi);
    }
    for (; i < count; ++i)
    {
        out[2 * i] = re[i];
        out[2 * i + 1] = im[i];
    }
}

void deinterleaveComplex (const float* in, float* re, float* im, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        V4 even, odd;
        L4::deinterleave (L4::loadu (in + 2 * i), L4::loadu (in + 2 * i + 4), even, odd);
        L4::storeu (re + i, even);
        L4::storeu (im + i, odd);
    }
    for (; i < count; ++i)
    {
        re[i] = in[2 * i];
        im[i] = in[2 * i + 1];
    }
}

} // namespace HV_ISA_NS
} // namespace hvfft
