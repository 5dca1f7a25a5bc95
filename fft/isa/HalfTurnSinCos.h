#pragma once

// cos(pi t) and sin(pi t) in single precision, the one evaluation every
// twiddle table of the wide builds is filled with, written over a lane type
// so a table loop can run it eight or sixteen entries at a time and its
// scalar tail gives the same bits.
//
// The angle is reduced to w in [-1, 1] quarter turns around an even octant
// e, so pi t = (pi/4)(e + w); sin(pi w/4) and cos(pi w/4) are polynomials
// whose leading products carry their rounding error separately (pi/4 and
// (pi/4)^2/2 are split into a short high part and a correction, and the
// high part times the high 12 mantissa bits of the argument is exact).

#include "fft/isa/FftBuild.h"

#if defined(HV_ISA_SSE2)
#error "halfTurnSinCos needs fused multiply-add: wide builds only"
#endif

namespace hvfft
{
namespace HV_ISA_NS
{
namespace halfturn
{
constexpr float c1hi = 0.78515625f;
constexpr float c1lo = 0.00024191339616663754f;
constexpr float c3hi = -0.080718994140625f;
constexpr float c3lo = -2.6518047889112495e-05f;
constexpr float c5 = 0.002490394515916705f;
constexpr float c7 = -3.657620254671201e-05f;
constexpr float c9 = 3.13361681492097e-07f;
constexpr float c11 = -1.7572476807004023e-09f;
constexpr float c2hi = -0.308349609375f;
constexpr float c2lo = -7.552815804956481e-05f;
constexpr float c4 = 0.01585434377193451f;
constexpr float c6 = -0.0003259918885305524f;
constexpr float c8 = 3.5908603877032874e-06f;
constexpr float c10 = -2.461136894282845e-08f;
constexpr float c12 = 1.1501159052906829e-10f;
// Beyond this the reduction has no fraction left; such arguments give (0, 0).
constexpr float kLargest = 1.0e7f;
} // namespace halfturn

template <typename L>
inline void halfTurnSinCosLanes (typename L::V t, typename L::V& cosOut, typename L::V& sinOut)
{
    using V = typename L::V;
    using I = typename L::I;
    using namespace halfturn;
    const auto k = [] (float v)
    {
        return L::set1 (v);
    };

    const V x = L::mul (t, k (4.0f));
    const I i = L::truncToInt (x);
    // u = i + 1 for i >= 0 (adding 2^31 flips the sign bit, so the shift
    // gives 1 exactly for the non-negative lanes), then the even octant e.
    const I u = L::addInt (i, L::shiftRight (L::addInt (i, L::set1Int (INT32_MIN)), 31));
    const V e = L::toFloat (L::andInt (u, L::set1Int (~1)));
    const V w = L::sub (x, e);
    const V a = L::mul (w, w);
    const V highBits = L::fromBits (L::set1Int (int32_t (0xfffff000u)));

    // sin(pi w / 4)
    V p = k (c11);
    p = L::fmadd (p, a, k (c9));
    p = L::fmadd (p, a, k (c7));
    p = L::fmadd (p, a, k (c5));
    p = L::fmadd (p, a, k (c3lo));
    p = L::fmadd (p, a, k (c1lo));
    p = L::fmadd (a, k (c3hi), p);
    const V lead = L::mul (w, k (c1hi));
    const V wHi = L::bitAnd (w, highBits);
    const V wLo = L::sub (w, wHi);
    const V leadErr = L::fmadd (k (c1hi), wLo, L::fmsub (k (c1hi), wHi, lead));
    V s = L::add (lead, L::fmadd (p, w, leadErr));
    // t = -0 keeps its sign: the exponent-0 twiddle is (1, -0).
    s = L::select (L::cmpeq (t, L::zero()), t, s);

    // cos(pi w / 4)
    const V sq = L::mul (a, k (c2hi));
    const V aHi = L::bitAnd (a, highBits);
    const V aLo = L::sub (a, aHi);
    const V sqErr = L::fmadd (k (c2hi), aLo, L::fmsub (k (c2hi), aHi, sq));
    const V one = k (1.0f);
    const V sum = L::add (one, sq);
    const V sumErr = L::add (L::add (sq, L::sub (one, sum)), sqErr);
    V q = k (c12);
    q = L::fmadd (q, a, k (c10));
    q = L::fmadd (q, a, k (c8));
    q = L::fmadd (q, a, k (c6));
    q = L::fmadd (q, a, k (c4));
    q = L::fmadd (q, a, k (c2lo));
    const V c = L::add (sum, L::fmadd (a, q, sumErr));

    // Octant: bit 1 of u swaps the two, bit 2 negates the second, and the
    // first is negated where bits 1 and 2 differ (bit 2 of u + 2).
    const auto swap = L::bitSet (u, 1);
    V first = L::select (swap, s, c);
    V second = L::select (swap, c, s);
    const I four = L::set1Int (4);
    second = L::bitXor (second, L::fromBits (L::shiftLeft (L::andInt (u, four), 29)));
    first = L::bitXor (first, L::fromBits (L::shiftLeft (L::andInt (L::addInt (u, L::set1Int (2)), four), 29)));

    const V magnitude = L::abs (t);
    const auto huge = L::cmpgt (magnitude, k (kLargest));
    first = L::select (huge, L::zero(), first);
    second = L::select (huge, L::zero(), second);
    const auto infinite = L::cmpeq (magnitude, k (__builtin_inff()));
    first = L::select (infinite, k (__builtin_nanf ("")), first);
    second = L::select (infinite, k (__builtin_nanf ("")), second);
    cosOut = first;
    sinOut = second;
}

} // namespace HV_ISA_NS
} // namespace hvfft
