// Fixed real-FFT codelets of the wide builds for n = 16, 32 and 64 points.
//
// n = R x L: R rows of L consecutive samples. Forward: an R-point real DFT
// down each lane c (the column stage), the twiddles W_n^(c k1), a transpose so
// that registers index c and lanes index k1, then L-point DFTs over c (the row
// stage), whose first L/2 outputs are bins k1 + R k2 in bin order. The inverse
// is the mirror image: L-point inverse DFTs over k2 with the bins above n/2
// loaded as conjugates of their mirrors, a transpose, the twiddles (with the
// real inverse's factor 2 folded in), and R-point inverses with real output.
//
// 16 = 4 x 4 (4-float rows), 32 = 8 x 4 (4-float rows, 8-float bins),
// 64 = 8 x 8 (8-float rows). The AVX-512 build compiles the same code; its
// extra registers remove the spills.

#include "fft/isa/ConstexprTrig.h"
#include "fft/isa/FftBuild.h"

#include <cmath>
#include <cstring>
#include <type_traits>
#if defined(HV_ISA_AVX512)
#include <cpuid.h>
#endif

namespace hvfft
{
namespace HV_ISA_NS
{
namespace
{
using namespace simd;

constexpr float kSqrtHalf = 0.70710677f;

// ------------------------------------------------------------ transposes

// Copies of the rows, transposed.
template <typename V, int N>
inline void transposed (const V* in, V* out)
{
    for (int r = 0; r < N; ++r)
        out[r] = in[r];
    transpose (out);
}

// R vectors of L lanes (index k1, lanes c) to L vectors of R lanes.
inline void rowsToColumns (const V4 (&in)[4], V4 (&out)[4]) { transposed<V4, 4> (in, out); }
inline void rowsToColumns (const V8 (&in)[8], V8 (&out)[8]) { transposed<V8, 8> (in, out); }
inline void rowsToColumns (const V4 (&in)[8], V8 (&out)[4])
{
    V4 lo[4], hi[4];
    transposed<V4, 4> (in, lo);
    transposed<V4, 4> (in + 4, hi);
    for (int c = 0; c < 4; ++c)
        out[c] = F<8>::join (lo[c], hi[c]);
}

// L vectors of R lanes back to R vectors of L lanes; only k1 <= R/2 is used.
inline void columnsToRows (const V4 (&in)[4], V4 (&out)[4]) { transposed<V4, 4> (in, out); }
inline void columnsToRows (const V8 (&in)[8], V8 (&out)[8]) { transposed<V8, 8> (in, out); }
inline void columnsToRows (const V8 (&in)[4], V4 (&out)[8])
{
    V4 lo[4], hi[4];
    for (int c = 0; c < 4; ++c)
    {
        lo[c] = F<8>::lowHalf (in[c]);
        hi[c] = F<8>::highHalf (in[c]);
    }
    transposed<V4, 4> (lo, out);
    transposed<V4, 4> (hi, out + 4);
}

// ------------------------------------------------------------ twiddles

// Single-precision values of the correctly rounded twiddle formulas, made at
// compile time: a wide build's objects must run no code at load, because the
// process may start on a CPU without that build's instructions.
template <int N, int R, int L>
struct CodeletTwiddles
{
    // Forward, k1 = 1 .. R-1: cos and -sin of 2 pi c k1 / N, lane c.
    alignas (32) float cosF[R][L] = {};
    alignas (32) float sinF[R][L] = {};
    // Inverse, k1 = 1 .. R/2-1: 2cos and 2sin (the real inverse's factor 2);
    // k1 = R/2: cos and -sin.
    alignas (32) float cosI[R / 2 + 1][L] = {};
    alignas (32) float sinI[R / 2 + 1][L] = {};

    static constexpr double angle (int c, int k1) { return 2.0 * M_PI / N * c * k1; }

    constexpr CodeletTwiddles()
    {
        for (int k1 = 0; k1 < R; ++k1)
            for (int c = 0; c < L; ++c)
            {
                cosF[k1][c] = float (constexpr_trig::cos (angle (c, k1)));
                sinF[k1][c] = float (-constexpr_trig::sin (angle (c, k1)));
            }
        for (int k1 = 0; k1 <= R / 2; ++k1)
            for (int c = 0; c < L; ++c)
            {
                const double scale = k1 == R / 2 ? 1.0 : 2.0;
                const double sign = k1 == R / 2 ? -1.0 : 1.0;
                cosI[k1][c] = float (scale * constexpr_trig::cos (angle (c, k1)));
                sinI[k1][c] = float (sign * scale * constexpr_trig::sin (angle (c, k1)));
            }
    }

#if defined(__GNUC__) && ! defined(__clang__)
    // g++ folds its own correctly rounded builtins: the doubles must agree.
    static constexpr bool matchesBuiltins()
    {
        for (int k1 = 0; k1 < R; ++k1)
            for (int c = 0; c < L; ++c)
                if (constexpr_trig::cos (angle (c, k1)) != __builtin_cos (angle (c, k1))
                    || constexpr_trig::sin (angle (c, k1)) != __builtin_sin (angle (c, k1)))
                    return false;
        return true;
    }
#endif
};

constexpr CodeletTwiddles<16, 4, 4> twiddles16;
constexpr CodeletTwiddles<32, 8, 4> twiddles32;
constexpr CodeletTwiddles<64, 8, 8> twiddles64;

#if defined(__GNUC__) && ! defined(__clang__)
static_assert (decltype (twiddles16)::matchesBuiltins() && decltype (twiddles32)::matchesBuiltins()
               && decltype (twiddles64)::matchesBuiltins());
#endif

// ------------------------------------------------------------ forward

// R-point real DFT of the rows, lane by lane: yr/yi for k1 = 0 .. R/2
// (yi[0] and yi[R/2] are not written; they are zero).
template <typename V>
inline void columnDft (const V (&x)[4], V* yr, V* yi)
{
    const V a0 = add (x[0], x[2]), a1 = sub (x[0], x[2]);
    const V b0 = add (x[1], x[3]), b1 = sub (x[1], x[3]);
    yr[0] = add (a0, b0);
    yr[2] = sub (a0, b0);
    yr[1] = a1;
    yi[1] = neg (b1);
}

template <typename V>
inline void columnDft (const V (&x)[8], V* yr, V* yi)
{
    const V h = set1<V> (kSqrtHalf);
    const V s04 = add (x[0], x[4]), d04 = sub (x[0], x[4]);
    const V s26 = add (x[2], x[6]), d26 = sub (x[2], x[6]);
    const V s15 = add (x[1], x[5]), d15 = sub (x[1], x[5]);
    const V s37 = add (x[3], x[7]), d37 = sub (x[3], x[7]);
    const V e0 = add (s04, s26), e2 = sub (s04, s26);
    const V o0 = add (s15, s37), o2 = sub (s15, s37);
    yr[0] = add (e0, o0);
    yr[4] = sub (e0, o0);
    yr[2] = e2;
    yi[2] = neg (o2);
    const V t1 = sub (d15, d37), t2 = add (d15, d37);
    yr[1] = fmadd (t1, h, d04);
    yi[1] = neg (fmadd (t2, h, d26));
    yr[3] = fnmadd (t1, h, d04);
    yi[3] = fnmadd (t2, h, d26);
}

// Row stage: the first L/2 outputs of the L-point DFT over c, stored as bins
// R k2 .. R k2 + R-1; returns the Nyquist bin (lane 0 of output L/2).
template <int R>
inline float rowDft (const V8 (&tr)[8], const V8 (&ti)[8], float* re, float* im)
{
    const V8 h = set1<V8> (kSqrtHalf);
    const V8 a04r = add (tr[0], tr[4]), a04i = add (ti[0], ti[4]);
    const V8 d04r = sub (tr[0], tr[4]), d04i = sub (ti[0], ti[4]);
    const V8 a26r = add (tr[2], tr[6]), a26i = add (ti[2], ti[6]);
    const V8 d26r = sub (tr[2], tr[6]), d26i = sub (ti[2], ti[6]);
    const V8 a15r = add (tr[1], tr[5]), a15i = add (ti[1], ti[5]);
    const V8 d15r = sub (tr[1], tr[5]), d15i = sub (ti[1], ti[5]);
    const V8 a37r = add (tr[3], tr[7]), a37i = add (ti[3], ti[7]);
    const V8 d37r = sub (tr[3], tr[7]), d37i = sub (ti[3], ti[7]);

    const V8 e0r = add (a04r, a26r), e0i = add (a04i, a26i);
    const V8 e2r = sub (a04r, a26r), e2i = sub (a04i, a26i);
    const V8 e1r = add (d04r, d26i), e1i = sub (d04i, d26r);
    const V8 e3r = sub (d04r, d26i), e3i = add (d04i, d26r);
    const V8 o0r = add (a15r, a37r), o0i = add (a15i, a37i);
    const V8 o2r = sub (a15r, a37r), o2i = sub (a15i, a37i);
    const V8 o1r = add (d15r, d37i), o1i = sub (d15i, d37r);
    const V8 o3r = sub (d15r, d37i), o3i = add (d15i, d37r);

    storeu (re, add (e0r, o0r));
    storeu (im, add (e0i, o0i));
    storeu (re + R, fmadd (add (o1r, o1i), h, e1r));
    storeu (im + R, fmadd (sub (o1i, o1r), h, e1i));
    storeu (re + 2 * R, add (e2r, o2i));
    storeu (im + 2 * R, sub (e2i, o2r));
    storeu (re + 3 * R, fmadd (sub (o3i, o3r), h, e3r));
    storeu (im + 3 * R, fnmadd (add (o3r, o3i), h, e3i));
    return lane0 (e0r) - lane0 (o0r);
}

template <int R, typename V>
inline float rowDft (const V (&tr)[4], const V (&ti)[4], float* re, float* im)
{
    const V s02r = add (tr[0], tr[2]), s02i = add (ti[0], ti[2]);
    const V d02r = sub (tr[0], tr[2]), d02i = sub (ti[0], ti[2]);
    const V s13r = add (tr[1], tr[3]), s13i = add (ti[1], ti[3]);
    const V d13r = sub (tr[1], tr[3]), d13i = sub (ti[1], ti[3]);
    storeu (re, add (s02r, s13r));
    storeu (im, add (s02i, s13i));
    storeu (re + R, add (d02r, d13i));
    storeu (im + R, sub (d02i, d13r));
    return lane0 (s02r) - lane0 (s13r);
}

#if defined(HV_ISA_AVX512)
// The 64-point row stage in 512-bit registers: each complex row packed as
// [8 real parts | 8 imaginary parts]; multiplying by -i or +i swaps the halves
// and applies a sign vector, so every operation is the same rounding as in
// the 256-bit form.
inline float rowDftPacked (const V8 (&tr)[8], const V8 (&ti)[8], float* re, float* im)
{
    // 128-bit block shuffles; the masked form keeps g++ from warning about
    // the unmasked form's undefined pass-through operand.
    auto blocks = [] (V16 a, V16 b, auto imm)
    {
        return _mm512_mask_shuffle_f32x4 (a, __mmask16 (0xFFFF), a, b, decltype (imm)::value);
    };
    using Swap = std::integral_constant<int, _MM_SHUFFLE (1, 0, 3, 2)>;
    using Low = std::integral_constant<int, _MM_SHUFFLE (1, 0, 1, 0)>;
    using High = std::integral_constant<int, _MM_SHUFFLE (3, 2, 3, 2)>;
    V16 t[8];
    for (int c = 0; c < 8; ++c)
        t[c] = F<16>::join (tr[c], ti[c]);
    auto swap = [&] (V16 v)
    {
        return blocks (v, v, Swap {});
    };
    const V16 signA = F<16>::join (set1<V8> (1.0f), set1<V8> (-1.0f)); // [+1 | -1]
    const V16 signB = sub (zero<V16>(), signA);                        // [-1 | +1]
    const V16 h = set1<V16> (kSqrtHalf);
    const V16 a04 = add (t[0], t[4]), d04 = sub (t[0], t[4]);
    const V16 a26 = add (t[2], t[6]), d26 = sub (t[2], t[6]);
    const V16 a15 = add (t[1], t[5]), d15 = sub (t[1], t[5]);
    const V16 a37 = add (t[3], t[7]), d37 = sub (t[3], t[7]);
    const V16 e0 = add (a04, a26), e2 = sub (a04, a26);
    const V16 e1 = fmadd (swap (d26), signA, d04); // d04 - i d26
    const V16 e3 = fmadd (swap (d26), signB, d04); // d04 + i d26
    const V16 o0 = add (a15, a37), o2 = sub (a15, a37);
    const V16 o1 = fmadd (swap (d37), signA, d15);
    const V16 o3 = fmadd (swap (d37), signB, d15);
    const V16 x0 = add (e0, o0);
    const V16 x1 = fmadd (fmadd (swap (o1), signA, o1), h, e1);
    const V16 x2 = fmadd (swap (o2), signA, e2);
    const V16 x3 = fmadd (fmsub (swap (o3), signA, o3), h, e3);
    storeu (re, blocks (x0, x1, Low {}));
    storeu (im, blocks (x0, x1, High {}));
    storeu (re + 16, blocks (x2, x3, Low {}));
    storeu (im + 16, blocks (x2, x3, High {}));
    return lane0 (e0) - lane0 (o0);
}

// 1 where the 256-bit form of the 64-point forward is the faster one (AMD
// family 0x19, and family 0x1A models with extended model 2 or 6), 2 on other
// AMD processors, 0 on every other vendor.
int32_t probeCpuVendorClass()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid (0, &a, &b, &c, &d) == 0 || a == 0)
        return 0;
    char vendor[12];
    std::memcpy (vendor, &b, 4);
    std::memcpy (vendor + 4, &d, 4);
    std::memcpy (vendor + 8, &c, 4);
    if (std::memcmp (vendor, "AuthenticAMD", 12) != 0)
        return 0;
    __get_cpuid (1, &a, &b, &c, &d);
    unsigned family = (a >> 8) & 0xF;
    if (family == 15)
        family = 15 + ((a >> 20) & 0xFF);
    if (family == 0x19)
        return 1;
    if (family == 0x1A)
    {
        const unsigned extendedModel = (a >> 16) & 0xF;
        return extendedModel == 2 || extendedModel == 6 ? 1 : 2;
    }
    return 2;
}
#endif

template <int N, int R, int L, typename VL, typename VR, bool Windowed, bool Packed = false>
void forwardCodelet (const float* in, float* re, float* im, const float* window,
                     const CodeletTwiddles<N, R, L>& tw)
{
    VL x[R];
    // Unrolled so the rows load straight into registers: as a loop g++
    // makes it a block copy through the stack in chunks narrower than the
    // rows, whose loads then cannot forward from the store buffer.
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r)
    {
        x[r] = loadu<VL> (in + r * L);
        if constexpr (Windowed)
            x[r] = mul (x[r], loadu<VL> (window + r * L));
    }
    VL yr[R / 2 + 1], yi[R / 2 + 1];
    columnDft (x, yr, yi);

    // Z(k1) = Y(k1) W^(c k1); Y(R-k1) is the conjugate of Y(k1).
    VL zr[R], zi[R];
    zr[0] = yr[0];
    zi[0] = set1<VL> (0.0f);
    for (int k1 = 1; k1 < R / 2; ++k1)
    {
        const VL c = loadu<VL> (tw.cosF[k1]), s = loadu<VL> (tw.sinF[k1]);
        zr[k1] = fmsub (yr[k1], c, mul (yi[k1], s));
        zi[k1] = fmadd (yr[k1], s, mul (yi[k1], c));
        const VL cm = loadu<VL> (tw.cosF[R - k1]), sm = loadu<VL> (tw.sinF[R - k1]);
        zr[R - k1] = fmadd (yr[k1], cm, mul (yi[k1], sm));
        zi[R - k1] = fmsub (yr[k1], sm, mul (yi[k1], cm));
    }
    zr[R / 2] = mul (yr[R / 2], loadu<VL> (tw.cosF[R / 2]));
    zi[R / 2] = mul (yr[R / 2], loadu<VL> (tw.sinF[R / 2]));

    VR tr[L], ti[L];
    rowsToColumns (zr, tr);
    rowsToColumns (zi, ti);
#if defined(HV_ISA_AVX512)
    if constexpr (Packed)
        re[N / 2] = rowDftPacked (tr, ti, re, im);
    else
#endif
        re[N / 2] = rowDft<R> (tr, ti, re, im);
    im[N / 2] = 0.0f;
}

// ------------------------------------------------------------ inverse

// L-point inverse DFT over k2 (+ sign), all L outputs.
template <typename V>
inline void inverseRowDft (const V (&xr)[4], const V (&xi)[4], V (&vr)[4], V (&vi)[4])
{
    const V s0r = add (xr[0], xr[2]), s0i = add (xi[0], xi[2]);
    const V d0r = sub (xr[0], xr[2]), d0i = sub (xi[0], xi[2]);
    const V s1r = add (xr[1], xr[3]), s1i = add (xi[1], xi[3]);
    const V d1r = sub (xr[1], xr[3]), d1i = sub (xi[1], xi[3]);
    vr[0] = add (s0r, s1r);
    vi[0] = add (s0i, s1i);
    vr[2] = sub (s0r, s1r);
    vi[2] = sub (s0i, s1i);
    vr[1] = sub (d0r, d1i);
    vi[1] = add (d0i, d1r);
    vr[3] = add (d0r, d1i);
    vi[3] = sub (d0i, d1r);
}

inline void inverseRowDft (const V8 (&xr)[8], const V8 (&xi)[8], V8 (&vr)[8], V8 (&vi)[8])
{
    const V8 h = set1<V8> (kSqrtHalf);
    V8 ar[4], ai[4], br[4], bi[4];
    for (int k = 0; k < 4; ++k)
    {
        ar[k] = add (xr[k], xr[k + 4]);
        ai[k] = add (xi[k], xi[k + 4]);
    }
    // b_k = (X_k - X_(k+4)) e^(+2 pi i k / 8)
    const V8 d0r = sub (xr[0], xr[4]), d0i = sub (xi[0], xi[4]);
    const V8 d1r = sub (xr[1], xr[5]), d1i = sub (xi[1], xi[5]);
    const V8 d2r = sub (xr[2], xr[6]), d2i = sub (xi[2], xi[6]);
    const V8 d3r = sub (xr[3], xr[7]), d3i = sub (xi[3], xi[7]);
    br[0] = d0r;
    bi[0] = d0i;
    br[1] = mul (sub (d1r, d1i), h);
    bi[1] = mul (add (d1r, d1i), h);
    br[2] = neg (d2i);
    bi[2] = d2r;
    br[3] = neg (mul (add (d3r, d3i), h));
    bi[3] = mul (sub (d3r, d3i), h);
    V8 er[4], ei[4], orr[4], oi[4];
    inverseRowDft (ar, ai, er, ei);
    inverseRowDft (br, bi, orr, oi);
    for (int m = 0; m < 4; ++m)
    {
        vr[2 * m] = er[m];
        vi[2 * m] = ei[m];
        vr[2 * m + 1] = orr[m];
        vi[2 * m + 1] = oi[m];
    }
}

// R-point inverse over k1 with real output: a0 = V'_0, ah = V'_(R/2), w the
// doubled V'_k1 for k1 = 1 .. R/2-1; rows of L samples.
template <typename V>
inline void lastStage (V a0, V ah, const V* wr, const V* wi, float* out, int L)
{
    const V p = add (a0, ah), m = sub (a0, ah);
    storeu (out, add (p, wr[1]));
    storeu (out + L, sub (m, wi[1]));
    storeu (out + 2 * L, sub (p, wr[1]));
    storeu (out + 3 * L, add (m, wi[1]));
}

template <typename V>
inline void lastStage8 (V a0, V ah, const V* wr, const V* wi, float* out, int L)
{
    const V h = set1<V> (kSqrtHalf);
    const V p = add (a0, ah), m = sub (a0, ah);
    const V pe = add (p, wr[2]), po = sub (p, wr[2]);
    const V e = add (wr[1], wr[3]), f = sub (wi[3], wi[1]);
    const V mo = sub (m, wi[2]), me = add (m, wi[2]);
    const V u = sub (sub (wr[1], wi[1]), add (wr[3], wi[3]));
    const V v = sub (sub (wr[3], wi[3]), add (wr[1], wi[1]));
    storeu (out, add (pe, e));
    storeu (out + 4 * L, sub (pe, e));
    storeu (out + 2 * L, add (po, f));
    storeu (out + 6 * L, sub (po, f));
    storeu (out + L, fmadd (u, h, mo));
    storeu (out + 5 * L, fnmadd (u, h, mo));
    storeu (out + 3 * L, fmadd (v, h, me));
    storeu (out + 7 * L, fnmadd (v, h, me));
}

template <int N, int R, int L, typename VL, typename VR>
void inverseCodelet (const float* re, const float* im, float* out,
                     const CodeletTwiddles<N, R, L>& tw)
{
    // Lane k1 of row k2 holds bin k1 + R k2; bins above N/2 are the
    // conjugates of their mirrors, loaded one element further on, reversed.
    VR xr[L], xi[L];
    // Unrolled for the same reason as the forward's row loads.
#pragma GCC unroll 16
    for (int k2 = 0; k2 < L / 2; ++k2)
    {
        xr[k2] = loadu<VR> (re + R * k2);
        xi[k2] = loadu<VR> (im + R * k2);
    }
    for (int k2 = L / 2; k2 < L; ++k2)
    {
        const int from = R * (L - k2) - R + 1;
        xr[k2] = reverse (loadu<VR> (re + from));
        xi[k2] = neg (reverse (loadu<VR> (im + from)));
    }
    xi[0] = clearLane0 (xi[0]);
    xi[L / 2] = clearLane0 (xi[L / 2]);

    VR vr[L], vi[L];
    inverseRowDft (xr, xi, vr, vi);
    VL cr[R], ci[R];
    columnsToRows (vr, cr);
    columnsToRows (vi, ci);

    VL wr[R / 2], wi[R / 2];
    for (int k1 = 1; k1 < R / 2; ++k1)
    {
        const VL c = loadu<VL> (tw.cosI[k1]), s = loadu<VL> (tw.sinI[k1]);
        wr[k1] = fmsub (cr[k1], c, mul (ci[k1], s));
        wi[k1] = fmadd (cr[k1], s, mul (ci[k1], c));
    }
    const VL ah = fmadd (ci[R / 2], loadu<VL> (tw.sinI[R / 2]),
                         mul (cr[R / 2], loadu<VL> (tw.cosI[R / 2])));
    if constexpr (R == 4)
        lastStage (cr[0], ah, wr, wi, out, L);
    else
        lastStage8 (cr[0], ah, wr, wi, out, L);
}

// The window multiplies the stored output, in ascending order, so a window
// that is the output array itself squares it.
void windowOutput (float* out, const float* window, int n)
{
    for (int j = 0; j < n; ++j)
        out[j] = out[j] * window[j];
}
} // namespace

void realFft16Forward (RealFftPlan* plan, const float* in, float* re, float* im,
                       const float* window)
{
    if (window != nullptr)
        return realFft16ForwardWindowed (plan, in, re, im, window);
    forwardCodelet<16, 4, 4, V4, V4, false> (in, re, im, nullptr, twiddles16);
}

void realFft16ForwardWindowed (RealFftPlan*, const float* in, float* re, float* im,
                               const float* window)
{
    forwardCodelet<16, 4, 4, V4, V4, true> (in, re, im, window, twiddles16);
}

void realFft16Inverse (RealFftPlan*, const float* re, const float* im, float* out,
                       const float* window)
{
    inverseCodelet<16, 4, 4, V4, V4> (re, im, out, twiddles16);
    if (window != nullptr)
        windowOutput (out, window, 16);
}

void realFft32Forward (RealFftPlan* plan, const float* in, float* re, float* im,
                       const float* window)
{
    if (window != nullptr)
        return realFft32ForwardWindowed (plan, in, re, im, window);
    forwardCodelet<32, 8, 4, V4, V8, false> (in, re, im, nullptr, twiddles32);
}

void realFft32ForwardWindowed (RealFftPlan*, const float* in, float* re, float* im,
                               const float* window)
{
    forwardCodelet<32, 8, 4, V4, V8, true> (in, re, im, window, twiddles32);
}

void realFft32Inverse (RealFftPlan*, const float* re, const float* im, float* out,
                       const float* window)
{
    inverseCodelet<32, 8, 4, V4, V8> (re, im, out, twiddles32);
    if (window != nullptr)
        windowOutput (out, window, 32);
}

#if defined(HV_ISA_AVX512)
int32_t cpuVendorClass = -1;

void realFft64ForwardCore (const float* in, float* re, float* im)
{
    // Written once without a lock: concurrent first calls store the same value.
    int32_t cls = cpuVendorClass;
    if (cls < 0)
    {
        cls = probeCpuVendorClass();
        cpuVendorClass = cls;
    }
    if (cls == 1)
        forwardCodelet<64, 8, 8, V8, V8, false> (in, re, im, nullptr, twiddles64);
    else
        forwardCodelet<64, 8, 8, V8, V8, false, true> (in, re, im, nullptr, twiddles64);
}

void realFft64Forward (RealFftPlan* plan, const float* in, float* re, float* im,
                       const float* window)
{
    if (window != nullptr)
        return realFft64ForwardWindowed (plan, in, re, im, window);
    realFft64ForwardCore (in, re, im);
}

void realFft64ForwardWindowed (RealFftPlan*, const float* in, float* re, float* im,
                               const float* window)
{
    alignas (64) float product[64];
    for (int j = 0; j < 64; j += 8)
        storeu (product + j, mul (loadu<V8> (in + j), loadu<V8> (window + j)));
    realFft64ForwardCore (product, re, im);
}
#else
void realFft64Forward (RealFftPlan* plan, const float* in, float* re, float* im,
                       const float* window)
{
    if (window != nullptr)
        return realFft64ForwardWindowed (plan, in, re, im, window);
    forwardCodelet<64, 8, 8, V8, V8, false> (in, re, im, nullptr, twiddles64);
}

void realFft64ForwardWindowed (RealFftPlan*, const float* in, float* re, float* im,
                               const float* window)
{
    forwardCodelet<64, 8, 8, V8, V8, true> (in, re, im, window, twiddles64);
}
#endif

void realFft64Inverse (RealFftPlan*, const float* re, const float* im, float* out,
                       const float* window)
{
    inverseCodelet<64, 8, 8, V8, V8> (re, im, out, twiddles64);
    if (window == nullptr)
        return;
    const bool apart = out >= window + 64 || window >= out + 64;
    if (! apart)
        return windowOutput (out, window, 64);
    for (int j = 0; j < 64; j += 8)
        storeu (out + j, mul (loadu<V8> (out + j), loadu<V8> (window + j)));
}

} // namespace HV_ISA_NS
} // namespace hvfft
