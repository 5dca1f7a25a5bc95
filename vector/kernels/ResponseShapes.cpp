// Analytic filter shapes: power responses built from fast single-precision
// log2 and exp2, multiplied into a gain array (power) or into a spectrum
// (amplitude).
// This is the SSE2 build's; the wide builds have ResponseShapesWide.cpp.

#include "vector/kernels/BuildKernels.h"
#include "vector/kernels/FloatLanes.h"
#include "vector/kernels/ShapeDispatch.h"

#if HV_ISA_SSE2

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

using lanes::FloatLanes;

template <bool Wide>
using V = typename FloatLanes<Wide>::V;

// 2^y for y within the float exponent range, from a rounded integer part and
// a polynomial of the remainder in [-0.5, 0.5].
template <bool Wide>
V<Wide> fastExp2 (V<Wide> y)
{
    using L = FloatLanes<Wide>;
    const auto shifter = L::splat (12582912.0f); // 1.5·2^23: adding it rounds to an integer
    const auto m = L::sub (L::add (y, shifter), shifter);
    const auto r = L::sub (y, m);
    const auto r2 = L::mul (r, r);
    const auto inner = L::add (L::add (L::mul (L::splat (0.05550734f), r), L::splat (0.24022242f)),
                               L::mul (L::add (L::mul (L::splat (0.0013264715f), r), L::splat (0.009671513f)), r2));
    const auto q = L::add (L::mul (L::add (L::mul (inner, r), L::splat (0.693147f)), r), L::splat (1.0f));
    // m + 127 lands in the low mantissa bits of m + 127 + 2^23; shifted up by
    // 23 it becomes the exponent field of 2^m.
    const auto biased = L::add (m, L::splat (8388735.0f));
    const auto power = _mm_castsi128_ps (_mm_slli_epi32 (_mm_castps_si128 (biased), 23));
    return L::mul (power, q);
}

// log2(a) for a positive normal float a.
template <bool Wide>
V<Wide> fastLog2 (V<Wide> a)
{
    using L = FloatLanes<Wide>;
    const __m128i bits = _mm_castps_si128 (a);
    auto e = L::sub (_mm_cvtepi32_ps (_mm_srli_epi32 (bits, 23)), L::splat (127.0f));
    auto mant = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f800000)));
    const auto high = L::cmpgt (mant, L::splat (1.4142135f));
    mant = L::select (high, L::mul (mant, L::splat (0.5f)), mant);
    e = L::add (e, _mm_and_ps (high, L::splat (1.0f)));
    const auto s = L::div (L::sub (mant, L::splat (1.0f)), L::add (mant, L::splat (1.0f)));
    const auto s2 = L::mul (s, s);
    auto p = L::add (L::mul (L::splat (0.43173584f), s2), L::splat (0.5767144f));
    p = L::add (L::mul (p, s2), L::splat (0.96179885f));
    p = L::add (L::mul (p, s2), L::splat (2.88539f));
    return L::add (L::mul (p, s), e);
}

// |z|^k, with |z| clamped into the normal range (NaN to the smallest normal).
template <bool Wide>
V<Wide> fastPow (V<Wide> z, float k)
{
    using L = FloatLanes<Wide>;
    auto a = L::max (L::abs (z), L::splat (1.17549435e-38f));
    a = L::min (a, L::splat (3.4028235e38f));
    auto y = L::mul (fastLog2<Wide> (a), L::splat (k));
    y = L::max (y, L::splat (-126.0f));
    y = L::min (y, L::splat (127.0f));
    return fastExp2<Wide> (y);
}

// (1 + v)^(−p) for v ≥ 0, v limited to 2^127 (NaN too).
template <bool Wide>
V<Wide> fastSlope (V<Wide> v, float p)
{
    using L = FloatLanes<Wide>;
    v = L::add (L::min (v, L::splat (1.70141183e38f)), L::splat (1.0f));
    const auto y = L::max (L::mul (fastLog2<Wide> (v), L::splat (-p)), L::splat (-126.0f));
    return fastExp2<Wide> (y);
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
    const float beta = _mm_cvtss_f32 (fastExp2<false> (_mm_set_ss (-0.5f * spec.p4)));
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

template <bool Wide>
V<Wide> bandTransform (const ShapeConstants& c, V<Wide> f)
{
    using L = FloatLanes<Wide>;
    const auto p2 = L::splat (c.p2);
    return L::div (L::mul (L::add (f, p2), L::sub (f, p2)), L::mul (f, L::splat (c.e)));
}

// Shelf and peak ratio, with its limit (1/p3)² taken before u can overflow.
template <bool Wide>
V<Wide> shelfRatio (const ShapeConstants& c, V<Wide> u)
{
    using L = FloatLanes<Wide>;
    const auto ratio = L::div (L::add (L::mul (u, L::splat (c.invP3)), L::splat (1.0f)),
                               L::add (L::mul (u, L::splat (c.p3)), L::splat (1.0f)));
    return L::select (L::cmplt (u, L::splat (1e20f)), ratio, L::splat (c.invP3Squared));
}

// One group of points of one shape type.
template <std::uint32_t Type, Apply Mode, bool Wide>
void shapeAt (const ShapeConstants& c, const float* pf, float* a, float* b)
{
    using L = FloatLanes<Wide>;
    const auto f = L::load (pf);
    const auto one = L::splat (1.0f);
    auto x = [&]
    {
        return L::mul (f, L::splat (c.invP2));
    };

    typename L::V u;
    if constexpr (Type == 0 || Type == 4)
        u = fastPow<Wide> (x(), c.twoP1);
    if constexpr (Type == 1 || Type == 5)
        u = fastPow<Wide> (x(), -c.twoP1);
    if constexpr (Type == 2)
        u = fastPow<Wide> (bandTransform<Wide> (c, f), c.twoP1);
    if constexpr (Type == 3 || Type == 6)
        u = fastPow<Wide> (bandTransform<Wide> (c, f), -c.twoP1);
    if constexpr (Type == 7)
    {
        const auto xv = x();
        u = fastSlope<Wide> (L::mul (xv, xv), c.p1);
    }
    if constexpr (Type == 8)
    {
        const auto ratio = L::div (L::splat (c.p2), f);
        u = fastSlope<Wide> (L::mul (ratio, ratio), c.p1);
    }
    if constexpr (Type == 9)
    {
        const auto bt = bandTransform<Wide> (c, f);
        u = fastSlope<Wide> (L::mul (bt, bt), c.p1);
    }
    if constexpr (Type == 10)
    {
        const auto p2 = L::splat (c.p2);
        const auto ct = L::div (L::mul (f, L::splat (c.e)), L::mul (L::add (f, p2), L::sub (f, p2)));
        u = fastSlope<Wide> (L::mul (ct, ct), c.p1);
    }

    if constexpr (Mode == Apply::Power)
    {
        auto gain = L::load (a);
        if constexpr (Type == 0 || Type == 1 || Type == 3)
            gain = L::div (gain, L::add (u, one));
        if constexpr (Type == 2)
            gain = L::div (L::mul (gain, L::splat (c.p3Squared)), L::add (u, one));
        if constexpr (Type >= 4 && Type <= 6)
            gain = L::mul (gain, shelfRatio<Wide> (c, u));
        if constexpr (Type == 7 || Type == 8 || Type == 10)
            gain = L::mul (gain, u);
        if constexpr (Type == 9)
            gain = L::mul (L::mul (gain, L::splat (c.p3Squared)), u);
        L::store (a, gain);
    }
    else
    {
        typename L::V amp;
        if constexpr (Type == 0 || Type == 1 || Type == 3)
            amp = L::sqrt (L::div (one, L::add (u, one)));
        if constexpr (Type == 2)
            amp = L::mul (L::sqrt (L::div (one, L::add (u, one))), L::splat (c.p3));
        if constexpr (Type >= 4 && Type <= 6)
            amp = L::sqrt (shelfRatio<Wide> (c, u));
        if constexpr (Type == 7 || Type == 8 || Type == 10)
            amp = L::sqrt (u);
        if constexpr (Type == 9)
            amp = L::mul (L::sqrt (u), L::splat (c.p3));
        L::store (a, L::mul (L::load (a), amp));
        L::store (b, L::mul (L::load (b), amp));
    }
}

template <std::uint32_t Type, Apply Mode>
void shapeRun (const ShapeConstants& c, const float* f, float* a, float* b, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        shapeAt<Type, Mode, true> (c, f + i, a + i, b != nullptr ? b + i : nullptr);
    for (; i < n; ++i)
        shapeAt<Type, Mode, false> (c, f + i, a + i, b != nullptr ? b + i : nullptr);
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
