// Analytic filter shapes: power responses built from fast single-precision
// log2 and exp2, multiplied into a gain array (power) or into a spectrum
// (amplitude).
// This is the SSE2 build's; the wide builds have ResponseShapesWide.cpp.

#include "vector/kernels/BuildKernels.h"
#include "vector/kernels/ShapeDispatch.h"

#if HV_ISA_SSE2

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

using simd::F;

// L is F<4> for the groups of four points, F<1> for the single points.
template <typename L>
using V = typename L::V;

// 2^y for y within the float exponent range, from a rounded integer part and
// a polynomial of the remainder in [-0.5, 0.5].
template <typename L>
V<L> fastExp2 (V<L> y)
{
    const auto shifter = L::set1 (12582912.0f); // 1.5·2^23: adding it rounds to an integer
    const auto m = L::sub (L::add (y, shifter), shifter);
    const auto r = L::sub (y, m);
    const auto r2 = L::mul (r, r);
    const auto inner = L::add (L::add (L::mul (L::set1 (0.05550734f), r), L::set1 (0.24022242f)),
                               L::mul (L::add (L::mul (L::set1 (0.0013264715f), r), L::set1 (0.009671513f)), r2));
    const auto q = L::add (L::mul (L::add (L::mul (inner, r), L::set1 (0.693147f)), r), L::set1 (1.0f));
    // m + 127 lands in the low mantissa bits of m + 127 + 2^23; shifted up by
    // 23 it becomes the exponent field of 2^m.
    const auto biased = L::add (m, L::set1 (8388735.0f));
    const auto power = L::fromBits (L::shiftLeft (L::bits (biased), 23));
    return L::mul (power, q);
}

// log2(a) for a positive normal float a.
template <typename L>
V<L> fastLog2 (V<L> a)
{
    const auto bits = L::bits (a);
    auto e = L::sub (L::toFloat (L::shiftRight (bits, 23)), L::set1 (127.0f));
    auto mant = L::fromBits (L::orInt (L::andInt (bits, L::set1Int (0x007fffff)), L::set1Int (0x3f800000)));
    const auto high = L::cmpgt (mant, L::set1 (1.4142135f));
    mant = L::select (high, L::mul (mant, L::set1 (0.5f)), mant);
    e = L::add (e, L::bitAnd (high, L::set1 (1.0f)));
    const auto s = L::div (L::sub (mant, L::set1 (1.0f)), L::add (mant, L::set1 (1.0f)));
    const auto s2 = L::mul (s, s);
    auto p = L::add (L::mul (L::set1 (0.43173584f), s2), L::set1 (0.5767144f));
    p = L::add (L::mul (p, s2), L::set1 (0.96179885f));
    p = L::add (L::mul (p, s2), L::set1 (2.88539f));
    return L::add (L::mul (p, s), e);
}

// |z|^k, with |z| clamped into the normal range (NaN to the smallest normal).
template <typename L>
V<L> fastPow (V<L> z, float k)
{
    auto a = L::max (L::abs (z), L::set1 (1.17549435e-38f));
    a = L::min (a, L::set1 (3.4028235e38f));
    auto y = L::mul (fastLog2<L> (a), L::set1 (k));
    y = L::max (y, L::set1 (-126.0f));
    y = L::min (y, L::set1 (127.0f));
    return fastExp2<L> (y);
}

// (1 + v)^(−p) for v ≥ 0, v limited to 2^127 (NaN too).
template <typename L>
V<L> fastSlope (V<L> v, float p)
{
    v = L::add (L::min (v, L::set1 (1.70141183e38f)), L::set1 (1.0f));
    const auto y = L::max (L::mul (fastLog2<L> (v), L::set1 (-p)), L::set1 (-126.0f));
    return fastExp2<L> (y);
}

// Quantities of a shape computed once per call.
struct ShapeConstants
{
    std::uint32_t type;
    float p1, p2, p3;
    float invP2;
    float e; // signed bandwidth in frequency units
    float p3Squared, invP3, invP3Squared;
    float twoP1;
};

ShapeConstants shapeConstants (const ShapeSpec& spec)
{
    ShapeConstants c;
    c.type = static_cast<std::uint32_t> (spec.type);
    c.p1 = spec.p1;
    c.p2 = spec.p2;
    c.p3 = spec.p3;
    c.invP2 = 1.0f / spec.p2;
    const float beta = F<1>::lane0 (fastExp2<F<1>> (F<1>::set1 (-0.5f * spec.p4)));
    c.e = (beta - 1.0f / beta) * spec.p2;
    c.p3Squared = spec.p3 * spec.p3;
    c.invP3 = 1.0f / spec.p3;
    c.invP3Squared = c.invP3 * c.invP3;
    c.twoP1 = 2.0f * spec.p1;
    return c;
}

enum class Apply
{
    Power,
    Amplitude
};

template <typename L>
V<L> bandTransform (const ShapeConstants& c, V<L> f)
{
    const auto p2 = L::set1 (c.p2);
    return L::div (L::mul (L::add (f, p2), L::sub (f, p2)), L::mul (f, L::set1 (c.e)));
}

// Shelf and peak ratio, with its limit (1/p3)² taken before u can overflow.
template <typename L>
V<L> shelfRatio (const ShapeConstants& c, V<L> u)
{
    const auto ratio = L::div (L::add (L::mul (u, L::set1 (c.invP3)), L::set1 (1.0f)),
                               L::add (L::mul (u, L::set1 (c.p3)), L::set1 (1.0f)));
    return L::select (L::cmplt (u, L::set1 (1e20f)), ratio, L::set1 (c.invP3Squared));
}

// One group of points of one shape type.
template <std::uint32_t Type, Apply Mode, typename L>
void shapeAt (const ShapeConstants& c, const float* pf, float* a, float* b)
{
    const auto f = L::loadu (pf);
    const auto one = L::set1 (1.0f);
    auto x = [&]
    {
        return L::mul (f, L::set1 (c.invP2));
    };

    typename L::V u;
    if constexpr (Type == 0 || Type == 4)
        u = fastPow<L> (x(), c.twoP1);
    if constexpr (Type == 1 || Type == 5)
        u = fastPow<L> (x(), -c.twoP1);
    if constexpr (Type == 2)
        u = fastPow<L> (bandTransform<L> (c, f), c.twoP1);
    if constexpr (Type == 3 || Type == 6)
        u = fastPow<L> (bandTransform<L> (c, f), -c.twoP1);
    if constexpr (Type == 7)
    {
        const auto xv = x();
        u = fastSlope<L> (L::mul (xv, xv), c.p1);
    }
    if constexpr (Type == 8)
    {
        const auto ratio = L::div (L::set1 (c.p2), f);
        u = fastSlope<L> (L::mul (ratio, ratio), c.p1);
    }
    if constexpr (Type == 9)
    {
        const auto bt = bandTransform<L> (c, f);
        u = fastSlope<L> (L::mul (bt, bt), c.p1);
    }
    if constexpr (Type == 10)
    {
        const auto p2 = L::set1 (c.p2);
        const auto ct = L::div (L::mul (f, L::set1 (c.e)), L::mul (L::add (f, p2), L::sub (f, p2)));
        u = fastSlope<L> (L::mul (ct, ct), c.p1);
    }

    if constexpr (Mode == Apply::Power)
    {
        auto gain = L::loadu (a);
        if constexpr (Type == 0 || Type == 1 || Type == 3)
            gain = L::div (gain, L::add (u, one));
        if constexpr (Type == 2)
            gain = L::div (L::mul (gain, L::set1 (c.p3Squared)), L::add (u, one));
        if constexpr (Type >= 4 && Type <= 6)
            gain = L::mul (gain, shelfRatio<L> (c, u));
        if constexpr (Type == 7 || Type == 8 || Type == 10)
            gain = L::mul (gain, u);
        if constexpr (Type == 9)
            gain = L::mul (L::mul (gain, L::set1 (c.p3Squared)), u);
        L::storeu (a, gain);
    }
    else
    {
        typename L::V amp;
        if constexpr (Type == 0 || Type == 1 || Type == 3)
            amp = L::sqrt (L::div (one, L::add (u, one)));
        if constexpr (Type == 2)
            amp = L::mul (L::sqrt (L::div (one, L::add (u, one))), L::set1 (c.p3));
        if constexpr (Type >= 4 && Type <= 6)
            amp = L::sqrt (shelfRatio<L> (c, u));
        if constexpr (Type == 7 || Type == 8 || Type == 10)
            amp = L::sqrt (u);
        if constexpr (Type == 9)
            amp = L::mul (L::sqrt (u), L::set1 (c.p3));
        L::storeu (a, L::mul (L::loadu (a), amp));
        L::storeu (b, L::mul (L::loadu (b), amp));
    }
}

template <std::uint32_t Type, Apply Mode>
void shapeRun (const ShapeConstants& c, const float* f, float* a, float* b, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        shapeAt<Type, Mode, F<4>> (c, f + i, a + i, b != nullptr ? b + i : nullptr);
    for (; i < n; ++i)
        shapeAt<Type, Mode, F<1>> (c, f + i, a + i, b != nullptr ? b + i : nullptr);
}

template <Apply Mode>
void shapeSwitch (const ShapeSpec* spec, const float* f, float* a, float* b, std::size_t n)
{
    const ShapeConstants c = shapeConstants (*spec);
    dispatchShapeType (c.type, [&] (auto type)
                       {
                           shapeRun<decltype (type)::value, Mode> (c, f, a, b, n);
                       });
}

} // namespace

void shapeMagnitudeSplit (const ShapeSpec* spec, const float* f, float* re, float* im, std::size_t n)
{
    shapeSwitch<Apply::Amplitude> (spec, f, re, im, n);
}

void shapeMagnitudeSquared (const ShapeSpec* spec, const float* f, float* gain, std::size_t n)
{
    shapeSwitch<Apply::Power> (spec, f, gain, nullptr, n);
}

} // namespace HV_ISA_NS
} // namespace hvvl

#endif // HV_ISA_SSE2
