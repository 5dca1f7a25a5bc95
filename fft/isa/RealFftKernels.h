/*
 * Computes a real FFT as four interleaved transforms of m = n/4 points, one per vector lane. Going
 * forward, forwardFirstPass turns samples into short halfcomplex groups, the radix passes merge
 * them into one group of m elements, and postPass with finishSpectrum joins the lanes into n/2 + 1
 * bins. The inverse runs the mirror path: prePass, inverseRadix4, then inverseFinalPass. The
 * kernels keep no state, so the caller supplies the pass order, the twiddles and separate source
 * and destination buffers. No kernel divides by n: a spectrum with just re[0] = 1 comes back as 1
 * in every sample.
 */
#pragma once

// Pass kernels of the real FFT, shared by the general plan and the
// size-specialised members. Every kernel is a template whose compile-time
// sizes (0 = taken at run time) change only the control flow, never the
// arithmetic, so a member built with fixed sizes gives bit-identical results
// to the general path.
//
// Data: a buffer of n floats is m = n/4 elements of four lanes; lane l holds
// the real sequence x[4j + l]. Sub-transforms are kept in halfcomplex order
// (Z0, Re Z1, Im Z1, ..., Z_{B/2}). Caller arrays may have any alignment, so
// every access is an unaligned vector access (as fast as an aligned one on
// aligned data).

#include "fft/isa/FftBuild.h"

namespace hvfft
{
namespace HV_ISA_NS
{
namespace kernels
{
// Four lanes in every build; the wide builds add only fused multiply-add.
using V = simd::V4;
using simd::add;
using simd::cmul;
using simd::load;
using simd::loadu;
using simd::mul;
using simd::neg;
using simd::reverse;
using simd::set1;
using simd::store;
using simd::storeu;
using simd::sub;
using simd::zero;

constexpr float kSqrtHalf = 0.70710677f;
// Twice kSqrtHalf, so the inverse can apply the 45-degree factor and the doubling of a pair term
// in one product.
constexpr float kSqrt2 = 1.4142135f;
constexpr float kCos8 = 0.9238795f;  // cos(pi/8)
constexpr float kSin8 = 0.38268343f; // sin(pi/8)

// Element e of a four-lane buffer.
inline const float* el (const float* base, ptrdiff_t e) { return base + 4 * e; }
inline float* el (float* base, ptrdiff_t e) { return base + 4 * e; }

// Twiddle readers: a pair table entry broadcast on the fly, or a block that
// already holds it in all four lanes.
struct PairTwiddles
{
    const FloatPair* t;
    // Both readers take the same index and return the same kind of pair, so a kernel can use
    // either table without changing its index arithmetic.
    void get (ptrdiff_t i, V& wr, V& wi) const
    {
        wr = set1<V> (t[i].re);
        wi = set1<V> (t[i].im);
    }
};
struct BlockTwiddles
{
    const Block32* t;
    void get (ptrdiff_t i, V& wr, V& wi) const
    {
        wr = load<V> (t[i].re);
        wi = load<V> (t[i].im);
    }
};

// ---------------------------------------------------------------- forward

// Real DFTs of the first pass, written in halfcomplex order.
inline void realDft4 (const V* u, V* z)
{
    // Inputs 1, 2, 3, 4 give tr1 = 6 and tr2 = 4, hence z = 10, -2, 2, -2: Z0 = 10, Z1 = -2 + 2i
    // and Z2 = -2. The order u[3] - u[1] sets the sign of the forward exponent.
    const V tr1 = add (u[1], u[3]);
    const V tr2 = add (u[0], u[2]);
    z[0] = add (tr1, tr2);
    z[1] = sub (u[0], u[2]);
    z[2] = sub (u[3], u[1]);
    z[3] = sub (tr2, tr1);
}

// 8-point real DFT as complex values E0..E4 (E0, E4 real; imaginary parts of
// E1..E3 in ei[1..3]).
inline void realDft8Complex (const V* u, ptrdiff_t stride, V* er, V* ei)
{
    // Samples four apart are paired first: their sums feed the even bins and their differences the
    // odd ones. An impulse at u[stride] gives d15 = 1, t1 = 0.7071 and t2 = -0.7071, so E1 =
    // 0.7071 - 0.7071i. ei[0] is left unset, and callers must not read it.
    const V s04 = add (u[0], u[4 * stride]), d04 = sub (u[0], u[4 * stride]);
    const V s26 = add (u[2 * stride], u[6 * stride]), d26 = sub (u[2 * stride], u[6 * stride]);
    const V s15 = add (u[stride], u[5 * stride]), d15 = sub (u[stride], u[5 * stride]);
    const V s37 = add (u[3 * stride], u[7 * stride]), d37 = sub (u[3 * stride], u[7 * stride]);
    const V e0 = add (s04, s26), o0 = add (s15, s37);
    const V t1 = mul (set1<V> (kSqrtHalf), sub (d15, d37));
    const V t2 = mul (set1<V> (-kSqrtHalf), add (d15, d37));
    er[0] = add (e0, o0);
    er[4] = sub (e0, o0);
    er[2] = sub (s04, s26);
    ei[2] = sub (s37, s15);
    er[1] = add (d04, t1);
    ei[1] = sub (t2, d26);
    er[3] = sub (d04, t1);
    ei[3] = add (t2, d26);
}

inline void realDft8 (const V* u, V* z)
{
    V er[5], ei[4];
    realDft8Complex (u, 1, er, ei);
    z[0] = er[0];
    z[1] = er[1];
    z[2] = ei[1];
    z[3] = er[2];
    z[4] = ei[2];
    z[5] = er[3];
    z[6] = ei[3];
    z[7] = er[4];
}

// Takes 8-point DFTs of the even and odd samples through stride 2, then joins them. Bins 0 and 8
// need just a sum and a difference. Bin 4 has a twiddle of -i, which turns the real value orr[4]
// into a negated imaginary part without a multiplication.
inline void realDft16 (const V* u, V* z)
{
    V er[5], ei[4], orr[5], oi[4];
    realDft8Complex (u, 2, er, ei);
    realDft8Complex (u + 1, 2, orr, oi);
    z[0] = add (er[0], orr[0]);
    z[15] = sub (er[0], orr[0]);
    z[7] = er[4];        // Re Z4
    z[8] = neg (orr[4]); // Im Z4
    // Entry 0 is a placeholder so that the index equals the bin number j.
    const float wr[4] = { 1.0f, kCos8, kSqrtHalf, kSin8 };
    const float wi[4] = { 0.0f, -kSin8, -kSqrtHalf, -kCos8 };
    for (int j = 1; j <= 3; ++j)
    {
        V tr, ti;
        cmul (orr[j], oi[j], set1<V> (wr[j]), set1<V> (wi[j]), tr, ti);
        // Z_j = E_j + T, Z_{8-j} = conj(E_j - T)
        z[2 * j - 1] = add (er[j], tr);
        z[2 * j] = add (ei[j], ti);
        // For j = 1 this fills z[13] and z[14], which is Z7. One twiddle product therefore serves
        // two bins.
        z[2 * (8 - j) - 1] = sub (er[j], tr);
        z[2 * (8 - j)] = sub (ti, ei[j]);
    }
}

// First pass: the r blocks of L elements, block q read at element j + q*L.
// Blocks from NZ on are zero padding and are never read.
template <int R, int NZ, bool WIN, int LCT>
void forwardFirstPass (const float* in, float* dst, const float* window, int lRun)
{
    const ptrdiff_t L = LCT ? LCT : lRun;
    for (ptrdiff_t j = 0; j < L; ++j)
    {
        V u[R], z[R];
        for (int q = 0; q < R; ++q)
        {
            // Both sides are template arguments, so the choice is made at compile time. The
            // caller's input may end after NZ * L elements: with n = 1024, R = 4 and NZ = 1, L is
            // 64 and 256 floats are read. The window is read over the same range.
            if (q < NZ)
            {
                u[q] = loadu<V> (el (in, j + q * L));
                if (WIN)
                    u[q] = mul (u[q], loadu<V> (el (window, j + q * L)));
            }
            else
                u[q] = zero<V>();
        }
        if constexpr (R == 4)
            realDft4 (u, z);
        else if constexpr (R == 8)
            realDft8 (u, z);
        else
            realDft16 (u, z);
        // Reads are L elements apart but the results go to R neighbouring elements, so an input
        // overlapping dst would be overwritten before it is read.
        for (int q = 0; q < R; ++q)
            storeu (el (dst, j * R + q), z[q]);
    }
}

// Radix-4 pass combining sub-transforms of size ido into size 4*ido.
// in(i, k, q) = element i + ido*(k + l1*q); out(i, q, k) = element i + ido*(q + 4k).
template <int IDO, int L1, typename TW>
void forwardRadix4 (const float* src, float* dst, int idoRun, int l1Run, TW tw)
{
    const ptrdiff_t ido = IDO ? IDO : idoRun;
    const ptrdiff_t l1 = L1 ? L1 : l1Run;
    // Distance in elements between the four sub-transforms that are combined, since their outputs
    // lie l1 groups apart.
    const ptrdiff_t row = ido * l1;
    for (ptrdiff_t k = 0; k < l1; ++k)
    {
        const float* cc = el (src, ido * k);
        float* ch = el (dst, 4 * ido * k);
        {
            // Bin 0 of the four sub-transforms needs no twiddles and yields bins 0, ido and 2 *
            // ido. With Re Zb at element 2b - 1, ido = 4 puts Z4 at elements 7 and 8 and the real
            // Z8 at 15.
            const V a0 = loadu<V> (cc), a1 = loadu<V> (el (cc, row)), a2 = loadu<V> (el (cc, 2 * row)),
                    a3 = loadu<V> (el (cc, 3 * row));
            const V tr1 = add (a1, a3), tr2 = add (a0, a2);
            storeu (ch, add (tr1, tr2));
            storeu (el (ch, 2 * ido - 1), sub (a0, a2));
            storeu (el (ch, 2 * ido), sub (a3, a1));
            storeu (el (ch, 4 * ido - 1), sub (tr2, tr1));
        }
        // Takes bin ip of the four sub-transforms and produces bins ip, ido - ip, ido + ip and 2 *
        // ido - ip. For ido = 8 and ip = 1 these are bins 1, 7, 9 and 15, with real parts at
        // elements 1, 13, 17 and 29.
        for (ptrdiff_t ip = 1; ip < ido / 2; ++ip)
        {
            const ptrdiff_t i = 2 * ip - 1;
            const ptrdiff_t p = ido - i - 2;
            V w1r, w1i, w2r, w2i, w3r, w3i;
            // Three twiddles per bin, indexed from bin 0, so entries 0 to 2 of the run are skipped
            // here.
            tw.get (3 * ip, w1r, w1i);
            tw.get (3 * ip + 1, w2r, w2i);
            tw.get (3 * ip + 2, w3r, w3i);
            const V a0r = loadu<V> (el (cc, i)), a0i = loadu<V> (el (cc, i + 1));
            V t1r, t1i, t2r, t2i, t3r, t3i;
            cmul (loadu<V> (el (cc, row + i)), loadu<V> (el (cc, row + i + 1)), w1r, w1i, t1r, t1i);
            cmul (loadu<V> (el (cc, 2 * row + i)), loadu<V> (el (cc, 2 * row + i + 1)), w2r, w2i, t2r, t2i);
            cmul (loadu<V> (el (cc, 3 * row + i)), loadu<V> (el (cc, 3 * row + i + 1)), w3r, w3i, t3r, t3i);
            const V s02r = add (a0r, t2r), s02i = add (a0i, t2i);
            const V d02r = sub (a0r, t2r), d02i = sub (a0i, t2i);
            const V s13r = add (t1r, t3r), s13i = add (t1i, t3i);
            const V d31r = sub (t3r, t1r), d31i = sub (t3i, t1i);
            storeu (el (ch, i), add (s02r, s13r));
            storeu (el (ch, i + 1), add (s02i, s13i));
            // The two mirrored bins are found as conjugates of bins above the half spectrum, which
            // is why their imaginary parts are subtracted the other way round.
            storeu (el (ch, 3 * ido + p), sub (s02r, s13r));
            storeu (el (ch, 3 * ido + p + 1), sub (s13i, s02i));
            storeu (el (ch, 2 * ido + i), sub (d02r, d31i));
            storeu (el (ch, 2 * ido + i + 1), add (d02i, d31r));
            storeu (el (ch, ido + p), add (d02r, d31i));
            storeu (el (ch, ido + p + 1), sub (d31r, d02i));
        }
        // With an even ido the last element is the real Nyquist bin of a sub-transform. Its
        // twiddles are multiples of 45 degrees, so kSqrtHalf replaces the table, and the results
        // are bins ido/2 and 3 * ido/2.
        if (ido % 2 == 0)
        {
            const ptrdiff_t e = ido - 1;
            const V a0 = loadu<V> (el (cc, e)), a1 = loadu<V> (el (cc, row + e)), a2 = loadu<V> (el (cc, 2 * row + e)),
                    a3 = loadu<V> (el (cc, 3 * row + e));
            const V p13 = mul (set1<V> (kSqrtHalf), sub (a1, a3));
            const V m13 = mul (set1<V> (-kSqrtHalf), add (a1, a3));
            storeu (el (ch, e), add (a0, p13));
            storeu (el (ch, 2 * ido + e), sub (a0, p13));
            storeu (el (ch, ido), sub (m13, a2));
            storeu (el (ch, 3 * ido), add (m13, a2));
        }
    }
}

// Radix-2 pass (the last pass of the forced radix-16 schedules).
template <typename TW>
void forwardRadix2 (const float* src, float* dst, int idoRun, int l1Run, TW tw)
{
    // One twiddle per bin, at index ip, which matches the run length subSize * (radix - 1) used by
    // the drivers.
    const ptrdiff_t ido = idoRun, l1 = l1Run, row = ido * l1;
    for (ptrdiff_t k = 0; k < l1; ++k)
    {
        const float* cc = el (src, ido * k);
        float* ch = el (dst, 2 * ido * k);
        const V a0 = loadu<V> (cc), a1 = loadu<V> (el (cc, row));
        storeu (ch, add (a0, a1));
        storeu (el (ch, 2 * ido - 1), sub (a0, a1));
        for (ptrdiff_t ip = 1; ip < ido / 2; ++ip)
        {
            const ptrdiff_t i = 2 * ip - 1;
            const ptrdiff_t p = ido - i - 2;
            V wr, wi, tr, ti;
            tw.get (ip, wr, wi);
            cmul (loadu<V> (el (cc, row + i)), loadu<V> (el (cc, row + i + 1)), wr, wi, tr, ti);
            const V ar = loadu<V> (el (cc, i)), ai = loadu<V> (el (cc, i + 1));
            storeu (el (ch, i), add (ar, tr));
            storeu (el (ch, i + 1), add (ai, ti));
            storeu (el (ch, ido + p), sub (ar, tr));
            storeu (el (ch, ido + p + 1), sub (ti, ai));
        }
        // The twiddle here is -i, so the two real Nyquist values become the real part and the
        // negated imaginary part of bin ido/2 with no arithmetic beyond the sign.
        if (ido % 2 == 0)
        {
            storeu (el (ch, ido - 1), loadu<V> (el (cc, ido - 1)));
            storeu (el (ch, ido), neg (loadu<V> (el (cc, row + ido - 1))));
        }
    }
}

// Transposes four vectors in place.
inline void transpose (V& a, V& b, V& c, V& d)
{
    V rows[4] = { a, b, c, d };
    simd::transpose (rows);
    a = rows[0];
    b = rows[1];
    c = rows[2];
    d = rows[3];
}

// One bin k of the lane combination, scalar (bins 1..3).
inline void postPassBin (const float* bufferA, float* re, float* im, const Block32* tw, int k,
                         int m)
{
    // Joins bin k of the four lanes after turning lane l by its twiddle; lane 0 needs none. The
    // radix-4 butterfly is the one in forwardRadix4, with bins stored in separate re and im
    // arrays. For n = 64, m is 16 and k = 1 fills bins 1, 17, 31 and 15.
    float tr[4], ti[4];
    for (int l = 0; l < 4; ++l)
    {
        const float yr = bufferA[4 * (2 * k - 1) + l], yi = bufferA[4 * (2 * k) + l];
        if (l == 0)
        {
            tr[0] = yr;
            ti[0] = yi;
        }
        else
        {
            const float wr = tw[l - 1].re[k], wi = tw[l - 1].im[k];
            tr[l] = yr * wr - yi * wi;
            ti[l] = yr * wi + yi * wr;
        }
    }
    const float s02r = tr[0] + tr[2], s02i = ti[0] + ti[2];
    const float d02r = tr[0] - tr[2], d02i = ti[0] - ti[2];
    const float s13r = tr[1] + tr[3], s13i = ti[1] + ti[3];
    const float d31r = tr[3] - tr[1], d31i = ti[3] - ti[1];
    re[k] = s02r + s13r;
    im[k] = s02i + s13i;
    re[m + k] = d02r - d31i;
    im[m + k] = d02i + d31r;
    re[2 * m - k] = s02r - s13r;
    im[2 * m - k] = s13i - s02i;
    re[m - k] = d02r + d31i;
    im[m - k] = d31r - d02i;
}

// Radix-4 step across the lanes: the four m-point lane spectra in bufferA
// become bins 0 .. n/2 - 1, with X[n/2] left in im[0].
template <int NCT>
void postPass (const float* bufferA, float* re, float* im, const Block32* tw, int nRun)
{
    // n should be a multiple of 32, because the vector loop covers bins in blocks of four up to
    // m/2, and bin m/2 is handled on its own.
    const ptrdiff_t n = NCT ? NCT : nRun;
    const ptrdiff_t m = n / 4;
    {
        // d holds the four lanes' bin 0 and nq their Nyquist bin, both real. They give bins 0, m
        // and 2m, and bins m/2 and 3m/2. With d = 1, 2, 3, 4 the results are re[0] = 10, im[0] =
        // -2, re[m] = -2 and im[m] = 2.
        alignas (16) float d[4], nq[4];
        store (d, loadu<V> (bufferA));
        store (nq, loadu<V> (el (bufferA, m - 1)));
        re[0] = (d[0] + d[2]) + (d[1] + d[3]);
        im[0] = (d[0] + d[2]) - (d[1] + d[3]);
        re[m] = d[0] - d[2];
        im[m] = d[3] - d[1];
        const float c = kSqrtHalf;
        const float p13 = c * (nq[1] - nq[3]);
        const float m13 = -c * (nq[1] + nq[3]);
        re[m / 2] = nq[0] + p13;
        im[m / 2] = m13 - nq[2];
        re[3 * m / 2] = nq[0] - p13;
        im[3 * m / 2] = m13 + nq[2];
    }
    // Block 0 cannot use the vector loop: its first element would be 8 * 0 - 1 = -1, and bin 0 has
    // no imaginary slot in halfcomplex order.
    for (int k = 1; k <= 3; ++k)
        postPassBin (bufferA, re, im, tw, k, int (m));
    // For n = 64 the loop runs once, for k = 4 to 7, and fills bins 4-7, 9-12, 20-23 and 25-28.
    // The scalar code above supplies the rest of 0 to 31.
    for (ptrdiff_t g = 1; g < n / 32; ++g)
    {
        // Element 8g - 1 is the real part of bin 4g; real and imaginary parts alternate from
        // there, so even offsets load real parts and odd offsets imaginary ones.
        const float* e = el (bufferA, 8 * g - 1);
        V r0 = loadu<V> (el (e, 0)), r1 = loadu<V> (el (e, 2)), r2 = loadu<V> (el (e, 4)), r3 = loadu<V> (el (e, 6));
        V i0 = loadu<V> (el (e, 1)), i1 = loadu<V> (el (e, 3)), i2 = loadu<V> (el (e, 5)), i3 = loadu<V> (el (e, 7));
        transpose (r0, r1, r2, r3); // now r_l holds lane l's real parts of the four bins
        transpose (i0, i1, i2, i3);
        // Three blocks per group of four bins, one each for lanes 1 to 3.
        const Block32* w = tw + 3 * g;
        V t1r, t1i, t2r, t2i, t3r, t3i;
        cmul (r1, i1, load<V> (w[0].re), load<V> (w[0].im), t1r, t1i);
        cmul (r2, i2, load<V> (w[1].re), load<V> (w[1].im), t2r, t2i);
        cmul (r3, i3, load<V> (w[2].re), load<V> (w[2].im), t3r, t3i);
        const V s02r = add (r0, t2r), s02i = add (i0, t2i);
        const V d02r = sub (r0, t2r), d02i = sub (i0, t2i);
        const V s13r = add (t1r, t3r), s13i = add (t1i, t3i);
        const V d31r = sub (t3r, t1r), d31i = sub (t3i, t1i);
        const ptrdiff_t k = 4 * g;
        storeu (re + k, add (s02r, s13r));
        storeu (im + k, add (s02i, s13i));
        storeu (re + m + k, sub (d02r, d31i));
        storeu (im + m + k, add (d02i, d31r));
        // Mirrored bins run downwards as k rises, so the vector is reversed and stored from its
        // lowest bin, 2m - k - 3.
        storeu (re + 2 * m - k - 3, reverse (sub (s02r, s13r)));
        storeu (im + 2 * m - k - 3, reverse (sub (s13i, s02i)));
        storeu (re + m - k - 3, reverse (add (d02r, d31i)));
        storeu (im + m - k - 3, reverse (sub (d31r, d02i)));
    }
}

// Unpacks the Nyquist value that postPass left in im[0]. It has to be moved before im[0] is
// cleared, and the function must run once per post-pass: a second call would set re[n/2] to 0.
inline void finishSpectrum (float* re, float* im, ptrdiff_t n)
{
    re[n / 2] = im[0];
    im[0] = 0.0f;
    im[n / 2] = 0.0f;
}

// ---------------------------------------------------------------- inverse

// One frequency q of the pre-pass, scalar (q = 1..3).
inline void prePassBin (const float* re, const float* im, float* dst, const Block32* tw, int q,
                        int m)
{
    // Gathers bins q, q + m, q + 2m and q + 3m of the full spectrum. The last two lie above n/2
    // and come from the conjugates of bins 2m - q and m - q: for n = 64 and q = 1, bins 33 and 49
    // are read from 31 and 15.
    const float ar = re[q], ai = im[q];
    const float br = re[m + q], bi = im[m + q];
    const float cr = re[2 * m - q], ci = -im[2 * m - q];
    const float dr = re[m - q], di = -im[m - q];
    const float sACr = ar + cr, sACi = ai + ci, dACr = ar - cr, dACi = ai - ci;
    const float sBDr = br + dr, sBDi = bi + di, dBDr = br - dr, dBDi = bi - di;
    float yr[4], yi[4];
    yr[0] = sACr + sBDr;
    yi[0] = sACi + sBDi;
    const float y2r = sACr - sBDr, y2i = sACi - sBDi;
    const float y1r = dACr - dBDi, y1i = dACi + dBDr;
    const float y3r = dACr + dBDi, y3i = dACi - dBDr;
    const float xr[4] = { 0.0f, y1r, y2r, y3r }, xi[4] = { 0.0f, y1i, y2i, y3i };
    for (int l = 1; l < 4; ++l)
    {
        const float wr = tw[l - 1].re[q], wi = tw[l - 1].im[q];
        // Multiplies by the conjugate twiddle, which undoes the rotation of postPassBin with the
        // same table.
        yr[l] = xr[l] * wr + xi[l] * wi;
        yi[l] = xi[l] * wr - xr[l] * wi;
    }
    for (int l = 0; l < 4; ++l)
    {
        dst[4 * (2 * q - 1) + l] = yr[l];
        dst[4 * (2 * q) + l] = yi[l];
    }
}

// Splits the half spectrum into the four lanes' halfcomplex m-point spectra.
template <int NCT>
void prePass (const float* re, const float* im, float nyquist, float* dst, const Block32* tw,
              int nRun)
{
    const ptrdiff_t n = NCT ? NCT : nRun;
    const ptrdiff_t m = n / 4;
    {
        // Undoes the bin 0 part of postPass without dividing by 4. re[0] = 10, nyquist = -2, re[m]
        // = -2 and im[m] = 2 give s = 8 and d = 12, so h0 = 4, 8, 12, 16, four times the lane
        // values 1, 2, 3, 4.
        const float r0 = re[0];
        const float twoRm = 2.0f * re[m], twoIm = 2.0f * im[m];
        const float s = r0 + nyquist, d = r0 - nyquist;
        alignas (16) float h0[4] = { s + twoRm, d - twoIm, s - twoRm, d + twoIm };
        storeu (dst, load<V> (h0));
        // Bins m/2 and 3m/2 with their conjugates give the lanes' real Nyquist values. Each
        // conjugate pair adds up to twice a real part, hence the factors 2 and kSqrt2.
        const float a = re[m / 2], b = im[m / 2], c = re[3 * m / 2], dd = im[3 * m / 2];
        alignas (16) float hn[4] = { 2.0f * (a + c), kSqrt2 * (((a - b) - c) - dd), -2.0f * (b - dd),
                                     kSqrt2 * (((c - a) - b) - dd) };
        storeu (el (dst, m - 1), load<V> (hn));
    }
    for (int q = 1; q <= 3; ++q)
        prePassBin (re, im, dst, tw, q, int (m));
    for (ptrdiff_t g = 1; g < n / 32; ++g)
    {
        const ptrdiff_t q = 4 * g;
        const V ar = loadu<V> (re + q), ai = loadu<V> (im + q);
        const V br = loadu<V> (re + m + q), bi = loadu<V> (im + m + q);
        // Loads bins 2m - q - 3 to 2m - q and reverses them, so vector position t holds the mirror
        // of bin q + t.
        const V cr = reverse (loadu<V> (re + 2 * m - q - 3));
        const V ci = neg (reverse (loadu<V> (im + 2 * m - q - 3)));
        const V dr = reverse (loadu<V> (re + m - q - 3));
        const V di = neg (reverse (loadu<V> (im + m - q - 3)));
        const V sACr = add (ar, cr), sACi = add (ai, ci), dACr = sub (ar, cr), dACi = sub (ai, ci);
        const V sBDr = add (br, dr), sBDi = add (bi, di), dBDr = sub (br, dr), dBDi = sub (bi, di);
        V y0r = add (sACr, sBDr), y0i = add (sACi, sBDi);
        const V x2r = sub (sACr, sBDr), x2i = sub (sACi, sBDi);
        const V x1r = sub (dACr, dBDi), x1i = add (dACi, dBDr);
        const V x3r = add (dACr, dBDi), x3i = sub (dACi, dBDr);
        const Block32* w = tw + 3 * g;
        V w1r = load<V> (w[0].re), w1i = load<V> (w[0].im);
        V w2r = load<V> (w[1].re), w2i = load<V> (w[1].im);
        V w3r = load<V> (w[2].re), w3i = load<V> (w[2].im);
        // Written out with add, mul and sub because the twiddle is conjugated here, while cmul is
        // used elsewhere for the plain product.
        V y1r = add (mul (x1r, w1r), mul (x1i, w1i)), y1i = sub (mul (x1i, w1r), mul (x1r, w1i));
        V y2r = add (mul (x2r, w2r), mul (x2i, w2i)), y2i = sub (mul (x2i, w2r), mul (x2r, w2i));
        V y3r = add (mul (x3r, w3r), mul (x3i, w3i)), y3i = sub (mul (x3i, w3r), mul (x3r, w3i));
        transpose (y0r, y1r, y2r, y3r); // now vector t holds the four lanes of bin q + t
        transpose (y0i, y1i, y2i, y3i);
        float* e = el (dst, 8 * g - 1);
        storeu (el (e, 0), y0r);
        storeu (el (e, 1), y0i);
        storeu (el (e, 2), y1r);
        storeu (el (e, 3), y1i);
        storeu (el (e, 4), y2r);
        storeu (el (e, 5), y2i);
        storeu (el (e, 6), y3r);
        storeu (el (e, 7), y3i);
    }
}

// Radix-4 inverse pass. in(i, j, k) = element i + ido*(j + 4k);
// out(i, k, j) = element i + ido*(k + l1*j).
template <int IDO, int L1, typename TW>
void inverseRadix4 (const float* src, float* dst, int idoRun, int l1Run, TW tw)
{
    // Undoes forwardRadix4 without dividing by 4, reading that kernel's output layout and writing
    // its input layout.
    const ptrdiff_t ido = IDO ? IDO : idoRun;
    const ptrdiff_t l1 = L1 ? L1 : l1Run;
    const ptrdiff_t row = ido * l1;
    const V two = set1<V> (2.0f);
    for (ptrdiff_t k = 0; k < l1; ++k)
    {
        const float* cc = el (src, 4 * ido * k);
        float* ch = el (dst, ido * k);
        {
            const V a = loadu<V> (cc), z2 = loadu<V> (el (cc, 4 * ido - 1));
            const V tr1 = sub (a, z2), tr2 = add (a, z2);
            // Bin ido stands for itself and its conjugate in the missing upper half, so its parts
            // count twice; bins 0 and 2 * ido are real and count once.
            const V tr3 = mul (two, loadu<V> (el (cc, 2 * ido - 1)));
            const V tr4 = mul (two, loadu<V> (el (cc, 2 * ido)));
            storeu (ch, add (tr2, tr3));
            storeu (el (ch, row), sub (tr1, tr4));
            storeu (el (ch, 2 * row), sub (tr2, tr3));
            storeu (el (ch, 3 * row), add (tr1, tr4));
        }
        for (ptrdiff_t ip = 1; ip < ido / 2; ++ip)
        {
            const ptrdiff_t p = 2 * ip - 1;
            // Position of the mirrored bins: the pairs read here are bins ip, 2 * ido - ip, ido +
            // ip and ido - ip, the set that forwardRadix4 writes.
            const ptrdiff_t pb = ido - 2 * ip - 1;
            const V a = loadu<V> (el (cc, p)), b = loadu<V> (el (cc, p + 1));
            const V c = loadu<V> (el (cc, 3 * ido + pb)), d = loadu<V> (el (cc, 3 * ido + pb + 1));
            const V e = loadu<V> (el (cc, 2 * ido + p)), f = loadu<V> (el (cc, 2 * ido + p + 1));
            const V g = loadu<V> (el (cc, ido + pb)), h = loadu<V> (el (cc, ido + pb + 1));
            const V tr1 = sub (a, c), tr2 = add (a, c), ti1 = add (b, d), ti2 = sub (b, d);
            const V tr3 = add (e, g), ti3 = sub (f, h), tr4 = add (f, h), ti4 = sub (e, g);
            // Output 0 gets no twiddle. When the table is doubled for the final pass, this is the
            // quarter that stays undoubled.
            storeu (el (ch, p), add (tr2, tr3));
            storeu (el (ch, p + 1), add (ti2, ti3));
            const V cr2 = sub (tr1, tr4), ci2 = add (ti1, ti4);
            const V cr3 = sub (tr2, tr3), ci3 = sub (ti2, ti3);
            const V cr4 = add (tr1, tr4), ci4 = sub (ti1, ti4);
            V wr, wi, outR, outI;
            // The product is plain, not conjugated, so the inverse table must already hold the
            // inverse direction.
            tw.get (3 * ip, wr, wi);
            cmul (cr2, ci2, wr, wi, outR, outI);
            storeu (el (ch, row + p), outR);
            storeu (el (ch, row + p + 1), outI);
            tw.get (3 * ip + 1, wr, wi);
            cmul (cr3, ci3, wr, wi, outR, outI);
            storeu (el (ch, 2 * row + p), outR);
            storeu (el (ch, 2 * row + p + 1), outI);
            tw.get (3 * ip + 2, wr, wi);
            cmul (cr4, ci4, wr, wi, outR, outI);
            storeu (el (ch, 3 * row + p), outR);
            storeu (el (ch, 3 * row + p + 1), outI);
        }
        if (ido % 2 == 0)
        {
            // Rebuilds the real Nyquist element of the four outputs from bins ido/2 and 3 * ido/2.
            // The doubling is merged with the 45-degree factor into kSqrt2.
            const ptrdiff_t e = ido - 1;
            const V i1 = loadu<V> (el (cc, ido)), i3 = loadu<V> (el (cc, 3 * ido));
            const V r0 = loadu<V> (el (cc, e)), r2 = loadu<V> (el (cc, 2 * ido + e));
            const V ti1 = add (i1, i3), ti2 = sub (i3, i1);
            const V tr1 = sub (r0, r2), tr2 = add (r0, r2);
            storeu (el (ch, e), mul (two, tr2));
            storeu (el (ch, row + e), mul (set1<V> (kSqrt2), sub (tr1, ti1)));
            storeu (el (ch, 2 * row + e), mul (two, ti2));
            storeu (el (ch, 3 * row + e), mul (set1<V> (-kSqrt2), add (tr1, ti1)));
        }
    }
}

// Final pass (sub-size 1): every group of r0 elements is one lane-wise
// halfcomplex spectrum; the samples go to element k + k0*j. Groups from
// `doubledUntil` on already carry the factor 2 of their pair terms (the
// pass before multiplied them by doubled twiddles).
template <bool HALF>
inline void inverseFinal4Group (const float* cc, V* x)
{
    // Without HALF, elements 10, -2, 2, -2 give tr1 = 12, tr2 = 8, tr3 = -4 and tr4 = 4, so x = 4,
    // 8, 12, 16, four times the input of realDft4. With HALF, elements 1 and 2 must arrive already
    // doubled as -4 and 4.
    const V z0 = loadu<V> (cc), r1 = loadu<V> (el (cc, 1)), i1 = loadu<V> (el (cc, 2)), z2 = loadu<V> (el (cc, 3));
    const V tr1 = sub (z0, z2), tr2 = add (z0, z2);
    const V tr3 = HALF ? r1 : mul (set1<V> (2.0f), r1);
    const V tr4 = HALF ? i1 : mul (set1<V> (2.0f), i1);
    x[0] = add (tr2, tr3);
    x[1] = sub (tr1, tr4);
    x[2] = sub (tr2, tr3);
    x[3] = add (tr1, tr4);
}

template <bool HALF>
inline void inverseFinal8Group (const float* cc, V* x)
{
    const V z0 = loadu<V> (cc), z4 = loadu<V> (el (cc, 7));
    // When the pair terms are already doubled, the 45-degree factor drops from kSqrt2 to kSqrtHalf
    // so that the product stays the same.
    const V f = set1<V> (2.0f), fc = set1<V> (HALF ? kSqrtHalf : kSqrt2);
    V r1 = loadu<V> (el (cc, 1)), i1 = loadu<V> (el (cc, 2)), r2 = loadu<V> (el (cc, 3)), i2 = loadu<V> (el (cc, 4));
    V r3 = loadu<V> (el (cc, 5)), i3 = loadu<V> (el (cc, 6));
    if (! HALF)
    {
        r2 = mul (f, r2);
        i2 = mul (f, i2);
    }
    const V s = add (z0, z4), d = sub (z0, z4);
    // The p values come from the even bins and the q values from the odd ones. Odd bins change
    // sign after half a period, so x[j] and x[j + 4] are the sum and difference of the same two
    // values.
    const V p0 = add (s, r2), p2 = sub (s, r2), p1 = sub (d, i2), p3 = add (d, i2);
    const V q0 = HALF ? add (r1, r3) : mul (f, add (r1, r3));
    const V q2 = HALF ? sub (i3, i1) : mul (f, sub (i3, i1));
    const V q1 = mul (fc, sub (sub (sub (r1, i1), r3), i3));
    const V q3 = mul (fc, sub (sub (sub (r3, r1), i1), i3));
    x[0] = add (p0, q0);
    x[4] = sub (p0, q0);
    x[1] = add (p1, q1);
    x[5] = sub (p1, q1);
    x[2] = add (p2, q2);
    x[6] = sub (p2, q2);
    x[3] = add (p3, q3);
    x[7] = sub (p3, q3);
}

template <int R0, bool HALF, bool WIN>
inline void inverseFinalGroups (const float* src, float* out, const float* window, ptrdiff_t k0,
                                ptrdiff_t from, ptrdiff_t to)
{
    for (ptrdiff_t k = from; k < to; ++k)
    {
        V x[R0];
        if constexpr (R0 == 4)
            inverseFinal4Group<HALF> (el (src, R0 * k), x);
        else
            inverseFinal8Group<HALF> (el (src, R0 * k), x);
        for (int j = 0; j < R0; ++j)
        {
            // Neighbouring groups give neighbouring output elements, and the R0 results of one
            // group lie k0 apart. The window uses the output index, so it has to be in sample
            // order.
            const ptrdiff_t e = k + k0 * j;
            storeu (el (out, e), WIN ? mul (x[j], loadu<V> (el (window, e))) : x[j]);
        }
    }
}

template <int R0, int K0, bool WIN>
void inverseFinalPass (const float* src, float* out, const float* window, int k0Run,
                       int doubledUntil)
{
    const ptrdiff_t k0 = K0 ? K0 : k0Run;
    // doubledUntil must lie between 0 and k0. The groups before it have their pair terms doubled
    // here and the rest take them as stored; at k0 the second call does nothing.
    inverseFinalGroups<R0, false, WIN> (src, out, window, k0, 0, doubledUntil);
    inverseFinalGroups<R0, true, WIN> (src, out, window, k0, doubledUntil, k0);
}

} // namespace kernels
} // namespace HV_ISA_NS
} // namespace hvfft
