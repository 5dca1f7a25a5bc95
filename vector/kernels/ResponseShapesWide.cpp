// Analytic filter shapes of the wide builds: the power laws come from the
// library's fast base-2 logarithm and exponential with fused polynomial
// steps, evaluated 8 (AVX2) or 16 (AVX-512) frequencies at a time.

#include "vector/kernels/BuildKernels.h"

#if ! HV_ISA_SSE2

#include "vector/kernels/ShapeDispatch.h"

#include <cstdint>

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

using simd::F;
using simd::forEachStage;
using simd::kFloatWidth;

// The two factors of 2^z: Q ≈ 2^(z − k) by a polynomial and S = 2^k built in
// the exponent field, k the nearest integer to z.
template <typename L>
struct Exp2
{
    typename L::V q, s;
    explicit Exp2 (typename L::V z)
    {
        const auto shifter = L::set1 (12582912.0f); // 1.5·2^23: the sum rounds z to an integer
        const auto k = L::sub (L::add (z, shifter), shifter);
        const auto r = L::sub (z, k);
        const auto a = L::fmadd (r, L::set1 (0.0013264715f), L::set1 (0.009671513f));
        auto c = L::fmadd (r, L::set1 (0.05550734f), L::set1 (0.24022242f));
        c = L::fmadd (L::mul (r, r), a, c);
        c = L::fmadd (c, r, L::set1 (0.693147f));
        q = L::fmadd (c, r, L::set1 (1.0f));
        // k + 127 lands in the low bits of (k + 127) + 2^23; shifted up by 23 it
        // fills the exponent field and the 2^23 marker falls off the top.
        const auto biased = L::add (L::add (k, L::set1 (127.0f)), L::set1 (8388608.0f));
        s = L::fromBits (L::shiftLeft (L::bits (biased), 23));
    }
};

// log2 of a positive normal float.
template <typename L>
typename L::V fastLog2 (typename L::V x)
{
    const auto b = L::bits (x);
    const auto exponent =
        L::sub (L::fromBits (L::orInt (L::shiftRight (b, 23), L::set1Int (0x4b000000))), L::set1 (8388608.0f));
    auto m = L::fromBits (L::orInt (L::andInt (b, L::set1Int (0x007fffff)), L::set1Int (0x3f800000)));
    const auto root2 = L::set1 (1.4142135f);
    const auto e = L::sub (exponent, L::select (L::cmpgt (m, root2), L::set1 (126.0f), L::set1 (127.0f)));
    m = L::select (L::cmpgt (m, root2), L::mul (m, L::set1 (0.5f)), m);
    const auto t = L::div (L::sub (m, L::set1 (1.0f)), L::add (m, L::set1 (1.0f)));
    const auto t2 = L::mul (t, t);
    auto p = L::fmadd (L::set1 (0.43173584f), t2, L::set1 (0.5767144f));
    p = L::fmadd (p, t2, L::set1 (0.96179885f));
    p = L::fmadd (p, t2, L::set1 (2.88539f));
    return L::fmadd (p, t, e);
}

// What a shape needs of its record, computed once per call.
struct ShapeSetup
{
    float c; // multiplier of the logarithm
    float r; // 1/p2
    float p2, p3;
    float q, q2; // 1/p3 and its square
    float p3Squared;
    float e; // band factor (B − 1/B)·p2, negative for p4 > 0
};

ShapeSetup shapeSetup (const ShapeSpec& spec, std::uint32_t type)
{
    ShapeSetup s {};
    s.p2 = spec.p2;
    s.p3 = spec.p3;
    if (type == 0 || type == 2 || type == 4)
        s.c = spec.p1 + spec.p1;
    else if (type <= 6)
        s.c = spec.p1 * -2.0f;
    else
        s.c = -spec.p1;
    s.r = 1.0f / spec.p2;
    s.q = 1.0f / spec.p3;
    s.q2 = s.q * s.q;
    s.p3Squared = spec.p3 * spec.p3;
    // The band parameter from the same exponential, its argument unclamped.
    const Exp2<F<1>> band (F<1>::set1 (spec.p4 * -0.5f));
    const float b = F<1>::lane0 (F<1>::mul (band.q, band.s));
    s.e = (b - 1.0f / b) * spec.p2;
    return s;
}

enum class Apply
{
    Power,
    Amplitude
};

template <std::uint32_t Type, Apply Mode, typename L>
void shapeAt (const ShapeSetup& c, const float* pf, float* a, float* b)
{
    using V = typename L::V;
    const V f = L::loadu (pf);
    const V one = L::set1 (1.0f);
    const V p2 = L::set1 (c.p2);
    auto band = [&]
    {
        return L::div (L::mul (L::sub (f, p2), L::add (f, p2)), L::mul (f, L::set1 (c.e)));
    };

    V x;
    if constexpr (Type <= 6)
    {
        if constexpr (Type == 2 || Type == 3 || Type == 6)
            x = L::abs (band());
        else
            x = L::abs (L::mul (f, L::set1 (c.r)));
        x = L::min (L::max (x, L::set1 (1.17549435e-38f)), L::set1 (3.40282347e38f));
    }
    else
    {
        V w;
        if constexpr (Type == 7)
            w = L::mul (f, L::set1 (c.r));
        if constexpr (Type == 8)
            w = L::div (p2, f);
        if constexpr (Type == 9)
            w = band();
        if constexpr (Type == 10)
            w = L::div (L::mul (f, L::set1 (c.e)), L::mul (L::sub (f, p2), L::add (f, p2)));
        x = L::add (L::min (L::mul (w, w), L::set1 (1.70141183e38f)), one);
    }
    V z = L::mul (fastLog2<L> (x), L::set1 (c.c));
    z = L::max (z, L::set1 (-126.0f));
    if constexpr (Type <= 6)
        z = L::min (z, L::set1 (127.0f));
    const Exp2<L> p (z);

    V factor; // power gain (Power) or amplitude (Amplitude)
    if constexpr (Type <= 3)
    {
        const V d = L::fmadd (p.q, p.s, one);
        if constexpr (Mode == Apply::Power)
        {
            const V g = L::loadu (a);
            L::storeu (a, Type == 2 ? L::div (L::mul (L::set1 (c.p3Squared), g), d) : L::div (g, d));
            return;
        }
        factor = L::sqrt (L::div (one, d));
        if constexpr (Type == 2)
            factor = L::mul (factor, L::set1 (c.p3));
    }
    else if constexpr (Type <= 6)
    {
        const V u = L::mul (p.q, p.s);
        const V ratio = L::div (L::fmadd (u, L::set1 (c.q), one), L::fmadd (u, L::set1 (c.p3), one));
        const V gainRatio = L::select (L::cmplt (u, L::set1 (1e20f)), ratio, L::set1 (c.q2));
        factor = Mode == Apply::Power ? gainRatio : L::sqrt (gainRatio);
    }
    else
    {
        const V u = L::mul (p.q, p.s);
        if constexpr (Mode == Apply::Power)
        {
            const V g = L::loadu (a);
            L::storeu (a, Type == 9 ? L::mul (L::mul (L::set1 (c.p3Squared), g), u) : L::mul (u, g));
            return;
        }
        factor = L::sqrt (u);
        if constexpr (Type == 9)
            factor = L::mul (factor, L::set1 (c.p3));
    }
    L::storeu (a, L::mul (factor, L::loadu (a)));
    if constexpr (Mode == Apply::Amplitude)
        L::storeu (b, L::mul (factor, L::loadu (b)));
}

template <std::uint32_t Type, Apply Mode>
void shapeRun (const ShapeSetup& c, const float* f, float* a, float* b, std::size_t n)
{
    forEachStage<kFloatWidth> (n, [&] (auto width, std::size_t i)
                               {
                                   shapeAt<Type, Mode, F<decltype (width)::value>> (c, f + i, a + i, b != nullptr ? b + i : nullptr);
                               });
}

template <Apply Mode>
void shapeByType (const ShapeSpec* spec, const float* f, float* a, float* b, std::size_t n)
{
    const std::uint32_t type = static_cast<std::uint32_t> (spec->type);
    if (type > 10)
        return; // unknown shape: arrays untouched
    const ShapeSetup c = shapeSetup (*spec, type);
    dispatchShapeType (type, [&] (auto t)
                       {
                           shapeRun<decltype (t)::value, Mode> (c, f, a, b, n);
                       });
}

} // namespace

void shapeMagnitudeSplit (const ShapeSpec* spec, const float* f, float* re, float* im, std::size_t n)
{
    shapeByType<Apply::Amplitude> (spec, f, re, im, n);
}

void shapeMagnitudeSquared (const ShapeSpec* spec, const float* f, float* gain, std::size_t n)
{
    shapeByType<Apply::Power> (spec, f, gain, nullptr, n);
}

} // namespace HV_ISA_NS
} // namespace hvvl

#endif // !HV_ISA_SSE2
