// Kernels of the split-complex FFT: the fixed 16- and 32-point transforms of
// every build and, for the SSE2 build's two-factor plan, the first passes
// (B-point transforms down the rows of a column group), the second passes
// (m-point transforms of each group of four outputs) and the fused kernels
// that run both passes in one call. Four lanes at a time; caller arrays are
// accessed unaligned, plan tables aligned.

#include "fft/isa/FftBuild.h"

namespace hvfft
{
namespace HV_ISA_NS
{
namespace
{
using V = simd::V4;
using simd::add;
using simd::load;
using simd::loadu;
using simd::mul;
using simd::set1;
using simd::store;
using simd::storeu;
using simd::sub;

// Four complex numbers with real and imaginary parts in separate vectors. Lanes never mix in the
// arithmetic, so a kernel written on CV runs four independent transforms at once; only transpose
// moves data between lanes.
struct CV
{
    V re, im;
};

inline CV operator+ (CV a, CV b) { return { add (a.re, b.re), add (a.im, b.im) }; }
inline CV operator- (CV a, CV b) { return { sub (a.re, b.re), sub (a.im, b.im) }; }
inline CV cmul (CV a, V wr, V wi)
{
    CV r;
    simd::cmul (a.re, a.im, wr, wi, r.re, r.im);
    return r;
}
inline CV cmulConst (CV a, float wr, float wi) { return cmul (a, set1<V> (wr), set1<V> (wi)); }
// (a + ib)(-i) = b - ia, so a swap and one negation replace a full complex multiplication.
inline CV mulMinusI (CV a) { return { a.im, simd::neg (a.re) }; }

// w_32^t = exp(-2 pi i t / 32) as literal constants (no trigonometry at run time).
struct Twiddle32
{
    float re[32], im[32];
    constexpr Twiddle32() : re(), im()
    {
        // Cosines of (pi/16) r for r = 0 to 8. Read backwards, the same table gives the sines,
        // since sin(x) = cos(pi/2 - x).
        const float c[9] = { 1.0f, 0.98078528f, 0.923879533f, 0.831469612f, 0.707106781f,
                             0.555570233f, 0.382683432f, 0.195090322f, 0.0f };
        for (int t = 0; t < 32; ++t)
        {
            const int q = t / 8, r = t % 8;
            // angle -2 pi t / 32 = -(pi/2) q - (pi/16) r
            const float cr = c[r], sr = c[8 - r]; // cos and sin of (pi/16) r
            float x = cr, y = -sr;
            // Each turn by -i adds one quarter circle. For t = 10, q = 1 and r = 2: (0.924,
            // -0.383) becomes (-0.383, -0.924), the value at -112.5 degrees.
            for (int k = 0; k < q; ++k)
            {
                const float nx = y, ny = -x; // times -i
                x = nx;
                y = ny;
            }
            re[t] = x;
            im[t] = y;
        }
    }
};
constexpr Twiddle32 kW32 {};

// y_q = sum_p a_p (-i)^(pq), in place.
inline void butterfly4 (CV& a0, CV& a1, CV& a2, CV& a3)
{
    // All sums and differences are formed before any argument is overwritten, which is what allows
    // working in place. Results come out in natural order q = 0 to 3.
    const CV s02 = a0 + a2, d02 = a0 - a2, s13 = a1 + a3, d13 = mulMinusI (a1 - a3);
    a0 = s02 + s13;
    a2 = s02 - s13;
    a1 = d02 + d13;
    a3 = d02 - d13;
}

// Position 4j + r holds quarter-transform j's output r: a Q-point DFT over j
// for each r gives bin r + 4s.
template <int Q>
inline void combineQuarters (const CV* t, CV* x)
{
    // The second half of smallDft and of the first pass, for Q = 2 or 4. t and x must be different
    // arrays, because x is written while later entries of t are still to be read.
    for (int r = 0; r < 4; ++r)
    {
        if constexpr (Q == 2)
        {
            x[r] = t[r] + t[4 + r];
            x[r + 4] = t[r] - t[4 + r];
        }
        else
        {
            CV a0 = t[r], a1 = t[4 + r], a2 = t[8 + r], a3 = t[12 + r];
            butterfly4 (a0, a1, a2, a3);
            x[r] = a0;
            x[r + 4] = a1;
            x[r + 8] = a2;
            x[r + 12] = a3;
        }
    }
}

// N-point forward DFT of N values in natural order, in place (N = 4, 8, 16),
// radix-4 decimation in frequency with constant twiddles.
template <int N>
void smallDft (CV* x)
{
    if constexpr (N == 4)
        butterfly4 (x[0], x[1], x[2], x[3]);
    else
    {
        constexpr int Q = N / 4;
        CV t[N];
        // Each j combines the inputs j, j + Q, j + 2Q and j + 3Q, then multiplies output r by
        // w_N^(jr). These factors are 1 for j = 0, so that multiplication is skipped.
        for (int j = 0; j < Q; ++j)
        {
            CV a0 = x[j], a1 = x[j + Q], a2 = x[j + 2 * Q], a3 = x[j + 3 * Q];
            butterfly4 (a0, a1, a2, a3);
            // Converts exponents of w_N to the 32-entry table. The largest index is 2 * 3 * 3 = 18
            // for N = 16 and 4 * 3 = 12 for N = 8, so no wrap is needed.
            const int step = 32 / N;
            t[4 * j] = a0;
            t[4 * j + 1] = j == 0 ? a1 : cmulConst (a1, kW32.re[step * j], kW32.im[step * j]);
            t[4 * j + 2] = j == 0 ? a2 : cmulConst (a2, kW32.re[step * 2 * j], kW32.im[step * 2 * j]);
            t[4 * j + 3] = j == 0 ? a3 : cmulConst (a3, kW32.re[step * 3 * j], kW32.im[step * 3 * j]);
        }
        combineQuarters<Q> (t, x);
    }
}

// Turns four vectors indexed by output with columns in the lanes into four vectors indexed by
// column with outputs in the lanes. Real and imaginary parts are transposed separately.
inline void transpose (CV& a, CV& b, CV& c, CV& d)
{
    _MM_TRANSPOSE4_PS (a.re, b.re, c.re, d.re);
    _MM_TRANSPOSE4_PS (a.im, b.im, c.im, d.im);
}

#if defined(HV_ISA_SSE2)
// The two-factor plan's kernels: the SSE2 build's only.
inline CV cmul (CV a, const Block32& w)
{
    return cmul (a, load<V> (w.re), load<V> (w.im));
}
inline CV loadPair (const Block32& b) { return { load<V> (b.re), load<V> (b.im) }; }
inline void storePair (Block32& b, CV v)
{
    store (b.re, v.re);
    store (b.im, v.im);
}

// Picks the size E of the first transforms in the second pass so that m / E is a power of 4, which
// the radix-4 stages then cover. m is a power of two, at least 16: 16 gives 4, 32 gives 8, 64
// gives 16, 128 gives 8 again.
int secondRadix (int m)
{
    int bits = 0;
    while ((1 << bits) < m)
        ++bits;
    return (bits % 2 == 1) ? 8 : (m <= 16 ? 4 : 16);
}

// ---- first pass: B-point transforms down the rows of four columns at a time

template <int B, bool TWIDDLED>
void firstPassImpl (TwoFactorPlan* p, const float* inRe, const float* inIm)
{
    const int m = p->secondFactor;
    // Blocks per column in scratch: B / 4 for the B outputs, plus the plan's padding.
    // secondPassGroup computes the same stride, and the two must agree.
    const int c = B / 4 + p->padded;
    Block32* scratch = p->scratch.data;
    const Block32* stage = p->firstStageTwiddles.data;
    for (int i = 0; i < m / 4; ++i)
    {
        CV x[B];
        // The input is seen as B rows of m samples, so x[j1] holds row j1 of columns 4i to 4i + 3.
        for (int j1 = 0; j1 < B; ++j1)
            x[j1] = { loadu<V> (inRe + j1 * m + 4 * i), loadu<V> (inIm + j1 * m + 4 * i) };
        if constexpr (B == 4)
            butterfly4 (x[0], x[1], x[2], x[3]);
        else
        {
            constexpr int Q = B / 4;
            CV t[B];
            for (int j = 0; j < Q; ++j)
            {
                CV a0 = x[j], a1 = x[j + Q], a2 = x[j + 2 * Q], a3 = x[j + 3 * Q];
                butterfly4 (a0, a1, a2, a3);
                t[4 * j] = a0;
                // The stage table keeps three twiddles for each j. The slots for j = 0 exist but
                // are not read, as their factors would be 1.
                t[4 * j + 1] = j == 0 ? a1 : cmul (a1, stage[3 * j]);
                t[4 * j + 2] = j == 0 ? a2 : cmul (a2, stage[3 * j + 1]);
                t[4 * j + 3] = j == 0 ? a3 : cmul (a3, stage[3 * j + 2]);
            }
            combineQuarters<Q> (t, x);
        }
        // The twiddles between the two passes must be applied exactly once: either here, followed
        // by an untwiddled second pass, or in secondPassGroup after an untwiddled first pass.
        if constexpr (TWIDDLED)
            for (int k1 = 0; k1 < B; ++k1)
                x[k1] = cmul (x[k1], p->firstPassTwiddles.data[B * i + k1]);
        // After the transpose each column's outputs lie together in scratch, four to a block,
        // which lets the second pass process four outputs k1 with one load per column.
        for (int g = 0; g < B / 4; ++g)
        {
            CV a = x[4 * g], b = x[4 * g + 1], cc = x[4 * g + 2], d = x[4 * g + 3];
            transpose (a, b, cc, d); // now vector l holds column 4i + l, lanes k1
            storePair (scratch[(4 * i + 0) * c + g], a);
            storePair (scratch[(4 * i + 1) * c + g], b);
            storePair (scratch[(4 * i + 2) * c + g], cc);
            storePair (scratch[(4 * i + 3) * c + g], d);
        }
    }
}

// ---- second pass: m-point transform of the four outputs k1 = 4g .. 4g+3

template <int E, bool TWIDDLED>
void secondPassGroup (TwoFactorPlan* p, float* outRe, float* outIm, int g, const uint32_t* order)
{
    // Handles one group g: E-point transforms on reordered columns, then radix-4 stages up to m.
    // The output is written only by the stage with s == m, so m must be at least 4E. The plan's
    // work array is reused by each group, so one plan can't serve two calls at the same time.
    const int m = p->secondFactor;
    const int B = p->firstFactor;
    const int c = B / 4 + p->padded;
    const Block32* scratch = p->scratch.data;
    Block32* work = p->work.data;
    for (int j0 = 0; j0 < m; j0 += E)
    {
        CV x[E];
        for (int t = 0; t < E; ++t)
        {
            const int j = j0 + t;
            // order lists the columns so that each run of E entries forms one decimated
            // subsequence. The twiddles are indexed by the position j and not by the column, so
            // their table must be stored in that same order.
            x[t] = loadPair (scratch[order[j] * uint32_t (c) + uint32_t (g)]);
            if constexpr (TWIDDLED)
                x[t] = cmul (x[t], p->secondPassTwiddles.data[m * g + j]);
        }
        smallDft<E> (x);
        for (int t = 0; t < E; ++t)
            storePair (work[j0 + t], x[t]);
    }
    const Block32* tw = p->secondStageTwiddles.data;
    // Each stage merges four transforms of s / 4 points into one of s. With m = 128 and E = 8 the
    // stages are s = 32 and s = 128.
    for (int s = 4 * E; s <= m; s *= 4)
    {
        const int q = s / 4;
        const bool last = s == m;
        for (int b0 = 0; b0 < m; b0 += s)
            for (int j = 0; j < q; ++j)
            {
                CV a0 = loadPair (work[b0 + j]);
                // The first input's factor is 1 and has no table entry. The other three are read
                // for j = 0 too, so the table must hold that triple here.
                CV a1 = cmul (loadPair (work[b0 + j + q]), tw[3 * j]);
                CV a2 = cmul (loadPair (work[b0 + j + 2 * q]), tw[3 * j + 1]);
                CV a3 = cmul (loadPair (work[b0 + j + 3 * q]), tw[3 * j + 2]);
                butterfly4 (a0, a1, a2, a3);
                const CV y[4] = { a0, a1, a2, a3 };
                for (int r = 0; r < 4; ++r)
                {
                    const int pos = b0 + j + r * q;
                    if (last)
                    {
                        // Bin k1 + B * k2 is the output index, with k1 = 4g + lane and k2 = pos.
                        // The last stage therefore writes straight to the caller's arrays in
                        // natural order.
                        storeu (outRe + B * pos + 4 * g, y[r].re);
                        storeu (outIm + B * pos + 4 * g, y[r].im);
                    }
                    else
                        storePair (work[pos], y[r]);
                }
            }
        // The stages' tables follow one another, each with 3q entries. For m = 128 the first stage
        // uses 24 blocks and the second starts right after them.
        tw += 3 * q;
    }
}

// Column order for m = 32 with E = 8: the columns with remainder 0, 1, 2 and 3 modulo 4, eight of
// each, ready for a single radix-4 stage.
constexpr uint32_t kOrder32[32] = { 0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29,
                                    2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31 };

#endif // HV_ISA_SSE2
// ---- fixed kernels for n = 16 and 32: B = 4 rows, constant twiddles

template <int M>
void fixedForward (const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    // A transform of 4M points as 4 rows by M columns, with the whole input loaded into locals
    // before any output is stored, so the output arrays may be the input arrays.
    constexpr int G = M / 4; // column groups
    CV row[4][G];
    for (int j1 = 0; j1 < 4; ++j1)
        for (int h = 0; h < G; ++h)
            row[j1][h] = { loadu<V> (inRe + j1 * M + 4 * h), loadu<V> (inIm + j1 * M + 4 * h) };
    CV cols[M];
    for (int h = 0; h < G; ++h)
    {
        butterfly4 (row[0][h], row[1][h], row[2][h], row[3][h]);
        // The row k1 = 0 has twiddle 1 and is left alone.
        for (int k1 = 1; k1 < 4; ++k1)
        {
            // lane l: w_(4M)^(k1 (4h + l)) = w_32^(k1 (4h + l) 32 / (4M))
            alignas (16) float wr[4], wi[4];
            for (int l = 0; l < 4; ++l)
            {
                // For 16 points (M = 4) the scale is 2, so k1 = 3 and column 2 give t = 12, which
                // is w_16^6. For 32 points the scale is 1.
                const int t = (k1 * (4 * h + l) * (32 / (4 * M))) % 32;
                wr[l] = kW32.re[t];
                wi[l] = kW32.im[t];
            }
            row[k1][h] = cmul (row[k1][h], load<V> (wr), load<V> (wi));
        }
        CV a = row[0][h], b = row[1][h], cc = row[2][h], d = row[3][h];
        transpose (a, b, cc, d); // vector l: column 4h + l, lanes k1
        cols[4 * h] = a;
        cols[4 * h + 1] = b;
        cols[4 * h + 2] = cc;
        cols[4 * h + 3] = d;
    }
    // The columns are already in natural order, so one M-point transform over them finishes the
    // work; vector k2 then holds bins 4 k2 to 4 k2 + 3.
    smallDft<M> (cols);
    for (int k2 = 0; k2 < M; ++k2)
    {
        storeu (outRe + 4 * k2, cols[k2].re);
        storeu (outIm + 4 * k2, cols[k2].im);
    }
}
} // namespace

// The fixed kernels keep everything on the stack and ignore the plan argument, which is there only
// to match ComplexFftEntry.
void complexFft16Forward (ComplexFftPlan*, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    fixedForward<4> (inRe, inIm, outRe, outIm);
}
// Exchanging real and imaginary parts on both input and output turns the forward transform into
// the inverse one. The result is not divided by 16.
void complexFft16Inverse (ComplexFftPlan*, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    fixedForward<4> (inIm, inRe, outIm, outRe);
}
void complexFft32Forward (ComplexFftPlan*, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    fixedForward<8> (inRe, inIm, outRe, outIm);
}
// Uses the same exchange as the 16-point inverse and is likewise unscaled.
void complexFft32Inverse (ComplexFftPlan*, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    fixedForward<8> (inIm, inRe, outIm, outRe);
}

#if defined(HV_ISA_SSE2)
void firstPass4 (TwoFactorPlan* p, const float* inRe, const float* inIm)
{
    firstPassImpl<4, false> (p, inRe, inIm);
}
// Applies the twiddles between the passes itself, so the second pass after it must be the
// untwiddled one.
void firstPassTwiddled4 (TwoFactorPlan* p, const float* inRe, const float* inIm) { firstPassImpl<4, true> (p, inRe, inIm); }
// The padding comes from the plan's padded field, as in the other first passes, and isn't fixed by
// this instantiation.
void firstPass8Padded (TwoFactorPlan* p, const float* inRe, const float* inIm) { firstPassImpl<8, false> (p, inRe, inIm); }
void firstPass16Padded (TwoFactorPlan* p, const float* inRe, const float* inIm) { firstPassImpl<16, false> (p, inRe, inIm); }

// For m = 32 only: the column order is the constant kOrder32 and the plan's secondPassOrder is not
// read, so secondPassTwiddles must follow kOrder32.
void secondPassTwiddled32 (TwoFactorPlan* p, float* outRe, float* outIm)
{
    for (int g = 0; g < p->firstFactor / 4; ++g)
        secondPassGroup<8, true> (p, outRe, outIm, g, kOrder32);
}

void secondPassTwiddled (TwoFactorPlan* p, float* outRe, float* outIm)
{
    // E is a template argument, so the run-time radix is mapped to one of three instantiations.
    // The plan's order and twiddle tables must have been built for the same E.
    const int e = secondRadix (p->secondFactor);
    for (int g = 0; g < p->firstFactor / 4; ++g)
    {
        if (e == 8)
            secondPassGroup<8, true> (p, outRe, outIm, g, p->secondPassOrder.data);
        else if (e == 4)
            secondPassGroup<4, true> (p, outRe, outIm, g, p->secondPassOrder.data);
        else
            secondPassGroup<16, true> (p, outRe, outIm, g, p->secondPassOrder.data);
    }
}

// Expects scratch values that already carry the twiddles between the passes.
void secondPass (TwoFactorPlan* p, float* outRe, float* outIm)
{
    const int e = secondRadix (p->secondFactor);
    for (int g = 0; g < p->firstFactor / 4; ++g)
    {
        if (e == 16)
            secondPassGroup<16, false> (p, outRe, outIm, g, p->secondPassOrder.data);
        else if (e == 8)
            secondPassGroup<8, false> (p, outRe, outIm, g, p->secondPassOrder.data);
        else
            secondPassGroup<4, false> (p, outRe, outIm, g, p->secondPassOrder.data);
    }
}

// Needs a plan with factors 4 and 16. B = 4 gives a single group of outputs, and E = 4 leaves one
// radix-4 stage, the one that writes the output.
void fusedFft64 (TwoFactorPlan* p, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    firstPassImpl<4, false> (p, inRe, inIm);
    secondPassGroup<4, true> (p, outRe, outIm, 0, p->secondPassOrder.data);
}

// Needs factors 4 and 32: again one group, with 8-point transforms followed by one radix-4 stage.
void fusedFft128 (TwoFactorPlan* p, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    firstPassImpl<4, false> (p, inRe, inIm);
    secondPassGroup<8, true> (p, outRe, outIm, 0, kOrder32);
}

// Needs factors 8 and 32. Eight outputs per column make two groups, bins with k1 = 0 to 3 and 4 to
// 7. Both read the scratch filled by the first pass, which must therefore finish first.
void fusedFft256 (TwoFactorPlan* p, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    firstPassImpl<8, false> (p, inRe, inIm);
    secondPassGroup<8, true> (p, outRe, outIm, 0, kOrder32);
    secondPassGroup<8, true> (p, outRe, outIm, 1, kOrder32);
}

#endif // HV_ISA_SSE2
} // namespace HV_ISA_NS
} // namespace hvfft
