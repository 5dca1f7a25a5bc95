#pragma once
// The lane vocabulary of one build (see SimdBuild.h): the lane types F<N>
// and D<N>, the same operations as plain functions of the register types, and
// the loop stages of element-wise kernels.
//
// Two ways to write a kernel, with the same operations and rounding:
// - over a lane type, `template <typename L>` with L::loadu, L::fmadd, ...,
//   when one body runs at several widths (full-width steps, then narrower
//   ones, then F<1> or D<1> for single elements);
// - over the registers themselves, add (a, b), fmadd (a, b, c),
//   loadu<V8> (p), when the code is written for whole registers (codelets,
//   butterflies). A register type's operations are those of its full-width
//   lane type: V4 is F<4>, V8 is F<8>, V16 is F<16>.
//
// Available per build: SSE2 F<1>, F<4>, D<1>, D<2>, without fused
// multiply-add; AVX2 adds F<8>, D<4> and fused multiply-add; AVX-512 adds
// F<16> and D<8>. Using a width or an operation that a build lacks does not
// compile. Operations that only one library needs (permutes by index,
// gathers, masked loads, the FFT's butterflies) stay in that library.

#include "simd/DoubleLanes.h"
#include "simd/FloatLanes.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace hvsimd
{
namespace HV_ISA_NS
{

using V4 = __m128;
#if ! HV_ISA_SSE2
using V8 = __m256;
#endif
#if HV_ISA_AVX512
using V16 = __m512;
#endif

// Widest float and double lane type of this build.
#if HV_ISA_AVX512
constexpr int kFloatWidth = 16;
constexpr int kDoubleWidth = 8;
#elif HV_ISA_AVX2
constexpr int kFloatWidth = 8;
constexpr int kDoubleWidth = 4;
#else
constexpr int kFloatWidth = 4;
constexpr int kDoubleWidth = 2;
#endif

// ---- operations on the register types ------------------------------------------

// The full-width lane type of a register type (declarations only: they are
// looked up, never called).
F<4> lanesOf (__m128);
D<2> lanesOf (__m128d);
#if ! HV_ISA_SSE2
F<8> lanesOf (__m256);
D<4> lanesOf (__m256d);
#endif
#if HV_ISA_AVX512
F<16> lanesOf (__m512);
D<8> lanesOf (__m512d);
#endif

template <typename V>
concept Register = requires (V v)
{
    lanesOf (v);
};

template <Register V>
using LanesOf = decltype (lanesOf (std::declval<V>()));

template <Register V>
using ScalarOf = typename LanesOf<V>::Scalar;

template <Register V>
inline V set1 (ScalarOf<V> v)
{
    return LanesOf<V>::set1 (v);
}
template <Register V>
inline V zero()
{
    return LanesOf<V>::zero();
}
template <Register V>
inline V load (const ScalarOf<V>* p)
{
    return LanesOf<V>::load (p);
}
template <Register V>
inline V loadu (const ScalarOf<V>* p)
{
    return LanesOf<V>::loadu (p);
}
template <Register V>
inline void store (ScalarOf<V>* p, V v)
{
    LanesOf<V>::store (p, v);
}
template <Register V>
inline void storeu (ScalarOf<V>* p, V v)
{
    LanesOf<V>::storeu (p, v);
}
template <Register V>
inline ScalarOf<V> lane0 (V v)
{
    return LanesOf<V>::lane0 (v);
}

template <Register V>
inline V add (V a, V b)
{
    return LanesOf<V>::add (a, b);
}
template <Register V>
inline V sub (V a, V b)
{
    return LanesOf<V>::sub (a, b);
}
template <Register V>
inline V mul (V a, V b)
{
    return LanesOf<V>::mul (a, b);
}
template <Register V>
inline V div (V a, V b)
{
    return LanesOf<V>::div (a, b);
}
template <Register V>
inline V sqrt (V a)
{
    return LanesOf<V>::sqrt (a);
}
template <Register V>
inline V min (V a, V b)
{
    return LanesOf<V>::min (a, b);
}
template <Register V>
inline V max (V a, V b)
{
    return LanesOf<V>::max (a, b);
}
#if HVSIMD_HAS_FMA
template <Register V>
inline V fmadd (V a, V b, V c)
{
    return LanesOf<V>::fmadd (a, b, c);
}
template <Register V>
inline V fmsub (V a, V b, V c)
{
    return LanesOf<V>::fmsub (a, b, c);
}
template <Register V>
inline V fnmadd (V a, V b, V c)
{
    return LanesOf<V>::fnmadd (a, b, c);
}
template <Register V>
inline V fnmsub (V a, V b, V c)
{
    return LanesOf<V>::fnmsub (a, b, c);
}
#endif
template <Register V>
inline V neg (V a)
{
    return LanesOf<V>::neg (a);
}
template <Register V>
inline V abs (V a)
{
    return LanesOf<V>::abs (a);
}
template <Register V>
inline V signOf (V a)
{
    return LanesOf<V>::signOf (a);
}

template <Register V>
inline V bitAnd (V a, V b)
{
    return LanesOf<V>::bitAnd (a, b);
}
template <Register V>
inline V bitOr (V a, V b)
{
    return LanesOf<V>::bitOr (a, b);
}
template <Register V>
inline V bitXor (V a, V b)
{
    return LanesOf<V>::bitXor (a, b);
}

template <Register V>
inline auto cmplt (V a, V b)
{
    return LanesOf<V>::cmplt (a, b);
}
template <Register V>
inline auto cmple (V a, V b)
{
    return LanesOf<V>::cmple (a, b);
}
template <Register V>
inline auto cmpgt (V a, V b)
{
    return LanesOf<V>::cmpgt (a, b);
}
template <Register V>
inline auto cmpge (V a, V b)
{
    return LanesOf<V>::cmpge (a, b);
}
template <Register V>
inline auto cmpeq (V a, V b)
{
    return LanesOf<V>::cmpeq (a, b);
}
template <Register V>
inline auto cmpneq (V a, V b)
{
    return LanesOf<V>::cmpneq (a, b);
}
template <Register V>
inline auto cmpunord (V a, V b)
{
    return LanesOf<V>::cmpunord (a, b);
}
template <Register V>
inline V select (typename LanesOf<V>::Mask m, V t, V f)
{
    return LanesOf<V>::select (m, t, f);
}
#if ! HV_ISA_SSE2
template <Register V>
inline V selectBySign (V s, V t, V f)
{
    return LanesOf<V>::selectBySign (s, t, f);
}
#endif

template <Register V>
inline V reverse (V a)
{
    return LanesOf<V>::reverse (a);
}
template <Register V>
inline V clearLane0 (V a)
{
    return LanesOf<V>::clearLane0 (a);
}
template <Register V>
inline void interleave (V a, V b, V& lo, V& hi)
{
    LanesOf<V>::interleave (a, b, lo, hi);
}
template <Register V>
inline void deinterleave (V lo, V hi, V& even, V& odd)
{
    LanesOf<V>::deinterleave (lo, hi, even, odd);
}
template <Register V>
inline void transpose (V* rows)
{
    LanesOf<V>::transpose (rows);
}

// (ar + i·ai)·(br + i·bi) = re + i·im. The wide builds round ai·bi and ai·br
// first and fuse the other product into each sum; the SSE2 build rounds
// every product.
template <Register V>
inline void cmul (V ar, V ai, V br, V bi, V& re, V& im)
{
    using L = LanesOf<V>;
#if HVSIMD_HAS_FMA
    re = L::fmsub (ar, br, L::mul (ai, bi));
    im = L::fmadd (ar, bi, L::mul (ai, br));
#else
    re = L::sub (L::mul (ar, br), L::mul (ai, bi));
    im = L::add (L::mul (ar, bi), L::mul (ai, br));
#endif
}

// ---- loop stages -----------------------------------------------------------------

template <int W>
using Width = std::integral_constant<int, W>;

// The stages of an element-wise kernel: steps of Full elements, then at most
// one step of each narrower vector width down to 4, then single elements.
// fn (Width<w> {}, i) handles elements i .. i + w − 1.
template <int Full, typename Fn>
inline void forEachStage (std::size_t n, Fn&& fn)
{
    std::size_t i = 0;
    for (; i + Full <= n; i += Full)
        fn (Width<Full> {}, i);
    if constexpr (Full > 8)
    {
        if (i + 8 <= n)
        {
            fn (Width<8> {}, i);
            i += 8;
        }
    }
    if constexpr (Full > 4)
    {
        if (i + 4 <= n)
        {
            fn (Width<4> {}, i);
            i += 4;
        }
    }
    for (; i < n; ++i)
        fn (Width<1> {}, i);
}

} // namespace HV_ISA_NS
} // namespace hvsimd
