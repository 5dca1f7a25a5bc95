// Size-specialised real FFTs: the general path's passes with the schedule
// fixed at compile time, for 128..512 points in every build and for 32 and 64
// in SSE2 (the wide builds have register codelets for 16, 32 and 64). They
// read the plan's tables and scratch exactly as the general entries do and
// give bit-identical results. Also SSE2's 16-point codelets.

#include "fft/isa/RealFftKernels.h"

namespace hvfft
{
namespace HV_ISA_NS
{
using namespace kernels;

namespace
{
// Runs real transforms of fixed length as four interleaved transforms of a quarter of the length.
// Forward entries go through the first pass, the radix-4 passes and then postPass, which writes
// the spectrum; inverse entries start with prePass and take the passes in reverse. Each pass reads
// one buffer and writes another, and the starting buffer is chosen so that postPass finds its
// input at the start of the scratch and the final inverse pass writes to out. Template arguments
// and table offsets restate the schedule factorizeFftSize gives without a forced radix, so a plan
// with another schedule cannot be used here. The 16-point code needs no tables.
template <int R, int L>
void first (const float* in, float* dst, const float* window)
{
    if (window != nullptr)
        forwardFirstPass<R, R, true, L> (in, dst, window, L);
    else
        forwardFirstPass<R, R, false, L> (in, dst, nullptr, L);
}

// The window test is made once here, so the pass itself is compiled with or without the
// multiplication. In the calls below, doubledUntil is the smaller of K0 and 4.
template <int R0, int K0>
void last (const float* src, float* out, const float* window, int doubledUntil)
{
    if (window != nullptr)
        inverseFinalPass<R0, K0, true> (src, out, window, K0, doubledUntil);
    else
        inverseFinalPass<R0, K0, false> (src, out, nullptr, K0, doubledUntil);
}
} // namespace

// 32 points per lane as 8 * 4. With two passes the first writes b, so the second ends in a, where
// postPass reads.
void realFft128Forward (RealFftPlan* plan, const float* in, float* re, float* im,
                        const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* a = p.scratch.data;
    float* b = a + 128;
    first<8, 4> (in, b, window);
    // The only pass with twiddles, so its pairs start at the head of the table. Its groupCount is
    // 1, which means it has no broadcast copy.
    forwardRadix4<8, 1> (b, a, 8, 1, PairTwiddles { p.forwardTwiddles.data });
    postPass<128> (a, re, im, p.postTwiddles.data, 128);
    finishSpectrum (re, im, 128);
}

// 64 points per lane as 4 * 4 * 4. Three passes need the first to write a, the opposite of the
// 128-point case.
void realFft256Forward (RealFftPlan* plan, const float* in, float* re, float* im,
                        const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* a = p.scratch.data;
    float* b = a + 256;
    first<4, 16> (in, a, window);
    forwardRadix4<4, 4> (a, b, 4, 4, BlockTwiddles { p.forwardBroadcast.data });
    // The pair table also holds the middle pass, which used the broadcast copy, so its 4 * 3 = 12
    // entries are skipped.
    forwardRadix4<16, 1> (b, a, 16, 1, PairTwiddles { p.forwardTwiddles.data + 12 });
    postPass<256> (a, re, im, p.postTwiddles.data, 256);
    finishSpectrum (re, im, 256);
}

// 128 points per lane as 8 * 4 * 4, with the radix 8 first as in the plan's schedule.
void realFft512Forward (RealFftPlan* plan, const float* in, float* re, float* im,
                        const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* a = p.scratch.data;
    float* b = a + 512;
    first<8, 16> (in, a, window);
    forwardRadix4<8, 4> (a, b, 8, 4, BlockTwiddles { p.forwardBroadcast.data });
    // Skips the middle pass's 8 * 3 = 24 pairs.
    forwardRadix4<32, 1> (b, a, 32, 1, PairTwiddles { p.forwardTwiddles.data + 24 });
    postPass<512> (a, re, im, p.postTwiddles.data, 512);
    finishSpectrum (re, im, 512);
}

// out serves as the intermediate buffer before it receives the result, so it is written while the
// spectrum is still being read.
void realFft128Inverse (RealFftPlan* plan, const float* re, const float* im, float* out,
                        const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* s = p.scratch.data;
    // The Nyquist bin, re[n / 2], is passed on its own.
    prePass<128> (re, im, re[64], out, p.postTwiddles.data, 128);
    inverseRadix4<8, 1> (out, s, 8, 1, PairTwiddles { p.inverseTwiddles.data });
    last<8, 4> (s, out, window, 4);
}

// Three passes, so prePass writes to scratch and out is first touched after the whole spectrum has
// been read.
void realFft256Inverse (RealFftPlan* plan, const float* re, const float* im, float* out,
                        const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* s = p.scratch.data;
    prePass<256> (re, im, re[128], s, p.postTwiddles.data, 256);
    // The schedule runs backwards: the last forward-order pass comes first, with its pairs found
    // after the 12 of the middle pass.
    inverseRadix4<16, 1> (s, out, 16, 1, PairTwiddles { p.inverseTwiddles.data + 12 });
    inverseRadix4<4, 4> (out, s, 4, 4, BlockTwiddles { p.inverseBroadcast.data });
    // Here m / r0 = 64 / 4 = 16, so the plan has doubled the twiddles of the pass before this one,
    // and the limit of 4 goes with that.
    last<4, 16> (s, out, window, 4);
}

void realFft512Inverse (RealFftPlan* plan, const float* re, const float* im, float* out,
                        const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* s = p.scratch.data;
    prePass<512> (re, im, re[256], s, p.postTwiddles.data, 512);
    // Starts behind the middle pass's 24 pairs, as in the forward transform.
    inverseRadix4<32, 1> (s, out, 32, 1, PairTwiddles { p.inverseTwiddles.data + 24 });
    inverseRadix4<8, 4> (out, s, 8, 4, BlockTwiddles { p.inverseBroadcast.data });
    last<8, 16> (s, out, window, 4);
}

#if defined(HV_ISA_SSE2)
// SSE2 only: the wide builds have register codelets for these sizes.

void realFft32Forward (RealFftPlan* plan, const float* in, float* re, float* im,
                       const float* window)
{
    // A single radix-8 pass covers the 8 points of each lane, so there are no pass twiddles and no
    // second buffer.
    MixedRadixPlan& p = plan->mixedRadix;
    float* a = p.scratch.data;
    first<8, 1> (in, a, window);
    postPass<32> (a, re, im, p.postTwiddles.data, 32);
    finishSpectrum (re, im, 32);
}

void realFft64Forward (RealFftPlan* plan, const float* in, float* re, float* im,
                       const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* a = p.scratch.data;
    float* b = a + 64;
    // Two passes of radix 4: into b first, then back to a for postPass.
    first<4, 4> (in, b, window);
    forwardRadix4<4, 1> (b, a, 4, 1, PairTwiddles { p.forwardTwiddles.data });
    postPass<64> (a, re, im, p.postTwiddles.data, 64);
    finishSpectrum (re, im, 64);
}

void realFft32Inverse (RealFftPlan* plan, const float* re, const float* im, float* out,
                       const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* s = p.scratch.data;
    prePass<32> (re, im, re[16], s, p.postTwiddles.data, 32);
    // With one column per lane, the doubling limit is 1 and not 4.
    last<8, 1> (s, out, window, 1);
}

void realFft64Inverse (RealFftPlan* plan, const float* re, const float* im, float* out,
                       const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* s = p.scratch.data;
    // Goes to out because two passes follow, and the last of them has to read from scratch.
    prePass<64> (re, im, re[32], out, p.postTwiddles.data, 64);
    inverseRadix4<4, 1> (out, s, 4, 1, PairTwiddles { p.inverseTwiddles.data });
    last<4, 4> (s, out, window, 4);
}

// ---------------------------------------------------------------- n = 16

namespace
{
// Four real 4-point transforms run side by side, then scalar code combines them into bins 0 to 8.
// All input is loaded before the first output is written.
void fft16 (const float* in, float* re, float* im, const float* window)
{
    V v[4];
    for (int j = 0; j < 4; ++j)
    {
        // Lane l collects samples l, l + 4, l + 8 and l + 12, so one vector operation transforms
        // all four subsequences.
        v[j] = loadu<V> (in + 4 * j);
        if (window != nullptr)
            v[j] = mul (v[j], loadu<V> (window + 4 * j));
    }
    V z[4];
    realDft4 (v, z);
    alignas (16) float y[4][4];
    for (int j = 0; j < 4; ++j)
        store (y[j], z[j]);
    // y[0] lane DC, y[1] + i y[2] lane bin 1, y[3] lane Nyquist.
    const float* d = y[0];
    const float* nq = y[3];
    // Bins 0, 4 and 8 need only the lane DC values. An input of all ones gives d = 4, 4, 4, 4,
    // hence re[0] = 16 and zero in the other two.
    re[0] = (d[0] + d[2]) + (d[1] + d[3]);
    re[8] = (d[0] + d[2]) - (d[1] + d[3]);
    re[4] = d[0] - d[2];
    im[4] = d[3] - d[1];
    const float c = kSqrtHalf;
    // Bins 2 and 6 combine the lane Nyquist values with eighth-turn twiddles, whose real and
    // imaginary parts have equal size, so one product serves both bins.
    const float p13 = c * (nq[1] - nq[3]);
    const float m13 = -c * (nq[1] + nq[3]);
    re[2] = nq[0] + p13;
    im[2] = m13 - nq[2];
    re[6] = nq[0] - p13;
    im[6] = m13 + nq[2];
    // Bin 1 of each lane times exp(-2 pi i l / 16).
    const float wr[4] = { 1.0f, kCos8, kSqrtHalf, kSin8 };
    const float wi[4] = { 0.0f, -kSin8, -kSqrtHalf, -kCos8 };
    float tr[4], ti[4];
    tr[0] = y[1][0];
    ti[0] = y[2][0];
    for (int l = 1; l < 4; ++l)
    {
        tr[l] = y[1][l] * wr[l] - y[2][l] * wi[l];
        ti[l] = y[1][l] * wi[l] + y[2][l] * wr[l];
    }
    const float s02r = tr[0] + tr[2], s02i = ti[0] + ti[2];
    const float d02r = tr[0] - tr[2], d02i = ti[0] - ti[2];
    const float s13r = tr[1] + tr[3], s13i = ti[1] + ti[3];
    const float d31r = tr[3] - tr[1], d31i = ti[3] - ti[1];
    re[1] = s02r + s13r;
    im[1] = s02i + s13i;
    re[5] = d02r - d31i;
    im[5] = d02i + d31r;
    // This combination yields bin 9, and the one for re[3] yields bin 13. Real input makes them
    // the conjugates of bins 7 and 3, hence the reversed signs in the imaginary parts.
    re[7] = s02r - s13r;
    im[7] = s13i - s02i;
    re[3] = d02r + d31i;
    im[3] = d31r - d02i;
    // DC and Nyquist of real input have no imaginary part; nothing above has written these two.
    im[0] = 0.0f;
    im[8] = 0.0f;
}
} // namespace

void realFft16Forward (RealFftPlan* plan, const float* in, float* re, float* im,
                       const float* window)
{
    if (window != nullptr)
    {
        realFft16ForwardWindowed (plan, in, re, im, window);
        return;
    }
    fft16 (in, re, im, nullptr);
}

void realFft16ForwardWindowed (RealFftPlan*, const float* in, float* re, float* im,
                               const float* window)
{
    fft16 (in, re, im, window);
}

// The result is not normalized: the spectrum of sixteen ones (re[0] = 16, the rest zero) comes
// back as sixteen values of 16. im[0] and im[8] are not read.
void realFft16Inverse (RealFftPlan*, const float* re, const float* im, float* out,
                       const float* window)
{
    // Lane spectra (pre-pass for m = 4), the factor 2 folded into the twiddles.
    const float nyq = re[8];
    alignas (16) float h0[4], h1[4], h2[4], h3[4];
    {
        const float s = re[0] + nyq, d = re[0] - nyq;
        const float twoR = 2.0f * re[4], twoI = 2.0f * im[4];
        // Lane DC values from bins 0, 4 and 8. The conjugate bin 12 is covered by doubling bin 4.
        h0[0] = s + twoR;
        h0[1] = d - twoI;
        h0[2] = s - twoR;
        h0[3] = d + twoI;
        const float a = re[2], b = im[2], c = re[6], dd = im[6];
        // Lane Nyquist values from bins 2 and 6, again doubled to stand for bins 14 and 10.
        h3[0] = 2.0f * (a + c);
        h3[1] = kSqrt2 * (((a - b) - c) - dd);
        h3[2] = -2.0f * (b - dd);
        h3[3] = kSqrt2 * (((c - a) - b) - dd);
    }
    {
        const float ar = re[1], ai = im[1], br = re[5], bi = im[5];
        // Bins 9 and 13 are taken as the conjugates of bins 7 and 3, so ci and di are negated.
        const float cr = re[7], ci = -im[7], dr = re[3], di = -im[3];
        const float sACr = ar + cr, sACi = ai + ci, dACr = ar - cr, dACi = ai - ci;
        const float sBDr = br + dr, sBDi = bi + di, dBDr = br - dr, dBDi = bi - di;
        const float xr[4] = { sACr + sBDr, dACr - dBDi, sACr - sBDr, dACr + dBDi };
        const float xi[4] = { sACi + sBDi, dACi + dBDr, sACi - sBDi, dACi - dBDr };
        // conj(exp(-2 pi i l / 16)) times 2
        const float wr[4] = { 2.0f, 1.84775901f, 1.41421354f, 0.765366852f };
        const float wi[4] = { 0.0f, 0.765366852f, 1.41421354f, 1.84775901f };
        for (int l = 0; l < 4; ++l)
        {
            h1[l] = xr[l] * wr[l] - xi[l] * wi[l];
            h2[l] = xr[l] * wi[l] + xi[l] * wr[l];
        }
    }
    // Radix-4 step across vectors: x[4s + l] from H_l (already doubled bin 1).
    const V z0 = load<V> (h0), r1 = load<V> (h1), i1 = load<V> (h2), z2 = load<V> (h3);
    // z0 and z2 are real, and the doubled h1 + i h2 also stands for its conjugate bin, so each
    // output needs only its real or its imaginary part.
    const V tr1 = sub (z0, z2), tr2 = add (z0, z2);
    V x[4] = { add (tr2, r1), sub (tr1, i1), sub (tr2, r1), add (tr1, i1) };
    // The window scales the time samples on the way out; the spectrum has been fully read by now.
    for (int j = 0; j < 4; ++j)
        storeu (out + 4 * j, window != nullptr ? mul (x[j], loadu<V> (window + 4 * j)) : x[j]);
}

#endif // HV_ISA_SSE2

} // namespace HV_ISA_NS
} // namespace hvfft
