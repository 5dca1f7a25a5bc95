// Forward real FFT: the general pass driver, the lane combination and the
// fixed 16-point codelets.

#include "fft/isa/RealFftKernels.h"

namespace hvfft
{
namespace HV_ISA_NS
{
using namespace kernels;

namespace
{
template <int R, bool WIN>
void firstPassFor(const float* in, float* dst, const float* window, int L, int nonZero)
{
    if constexpr (R == 4)
    {
        switch (nonZero)
        {
        case 4: forwardFirstPass<4, 4, WIN, 0>(in, dst, window, L); break;
        case 2: forwardFirstPass<4, 2, WIN, 0>(in, dst, window, L); break;
        default: forwardFirstPass<4, 1, WIN, 0>(in, dst, window, L); break;
        }
    }
    else
    {
        switch (nonZero)
        {
        case R: forwardFirstPass<R, R, WIN, 0>(in, dst, window, L); break;
        case R / 2: forwardFirstPass<R, R / 2, WIN, 0>(in, dst, window, L); break;
        case R / 4: forwardFirstPass<R, R / 4, WIN, 0>(in, dst, window, L); break;
        case R / 8: forwardFirstPass<R, (R >= 8 ? R / 8 : 1), WIN, 0>(in, dst, window, L); break;
        default: forwardFirstPass<R, 1, WIN, 0>(in, dst, window, L); break;
        }
    }
}

template <bool WIN>
void firstPass(int radix, const float* in, float* dst, const float* window, int L, int nonZero)
{
    if (radix == 4)
        firstPassFor<4, WIN>(in, dst, window, L, nonZero);
    else if (radix == 8)
        firstPassFor<8, WIN>(in, dst, window, L, nonZero);
    else
        firstPassFor<16, WIN>(in, dst, window, L, nonZero);
}

template <typename TW>
void radix4Pass(const float* src, float* dst, int ido, int l1, TW tw)
{
    switch (ido)
    {
    case 4: forwardRadix4<4, 0>(src, dst, ido, l1, tw); break;
    case 8: forwardRadix4<8, 0>(src, dst, ido, l1, tw); break;
    case 16: forwardRadix4<16, 0>(src, dst, ido, l1, tw); break;
    default: forwardRadix4<0, 0>(src, dst, ido, l1, tw); break;
    }
}

bool broadcastPass(const FftPass& pass)
{
    return pass.groupCount >= 2 && pass.subSize * (pass.radix - 1) <= 256;
}
} // namespace

void complexFftForwardPasses(const float* in, float* bufferB, const FftFactorization* passes,
                             const FloatPair* twiddles, const Block32* broadcast,
                             float* bufferA, const float* window, int32_t zeroPadFactor)
{
    const uint64_t count = passes->count;
    float* dst = (count % 2 == 0) ? bufferB : bufferA;
    float* other = (dst == bufferA) ? bufferB : bufferA;
    const FftPass& first = passes->passes[0];
    const int factor = zeroPadFactor > 0 ? zeroPadFactor : 1;
    const int nonZero = first.radix / factor > 0 ? first.radix / factor : 1;
    if (window != nullptr)
        firstPass<true>(first.radix, in, dst, window, first.groupCount, nonZero);
    else
        firstPass<false>(first.radix, in, dst, window, first.groupCount, nonZero);

    for (uint64_t i = 1; i < count; ++i)
    {
        const FftPass& pass = passes->passes[i];
        const int run = pass.subSize * (pass.radix - 1);
        const bool bc = broadcastPass(pass);
        if (pass.radix == 4)
        {
            if (bc)
                radix4Pass(dst, other, pass.subSize, pass.groupCount, BlockTwiddles{broadcast});
            else
                radix4Pass(dst, other, pass.subSize, pass.groupCount, PairTwiddles{twiddles});
        }
        else if (bc)
            forwardRadix2(dst, other, pass.subSize, pass.groupCount, BlockTwiddles{broadcast});
        else
            forwardRadix2(dst, other, pass.subSize, pass.groupCount, PairTwiddles{twiddles});
        twiddles += run;
        if (bc)
            broadcast += run;
        float* t = dst;
        dst = other;
        other = t;
    }
}

void realSpectrumPostPass(const float* bufferA, float* re, float* im, const Block32* postTwiddles,
                          int32_t n)
{
    postPass<0>(bufferA, re, im, postTwiddles, n);
}

void mixedRadixForward(RealFftPlan* plan, const float* in, float* re, float* im,
                       const float* window)
{
    MixedRadixPlan& p = plan->mixedRadix;
    float* bufferA = p.scratch.data;
    float* bufferB = p.scratch.data + p.n;
    complexFftForwardPasses(in, bufferB, &p.forwardPasses, p.forwardTwiddles.data,
                            p.forwardBroadcast.data, bufferA, window, p.zeroPadFactor);
    realSpectrumPostPass(bufferA, re, im, p.postTwiddles.data, p.n);
    finishSpectrum(re, im, p.n);
}

// ---------------------------------------------------------------- n = 16

namespace
{
void fft16(const float* in, float* re, float* im, const float* window)
{
    V v[4];
    for (int j = 0; j < 4; ++j)
    {
        v[j] = ld(in + 4 * j);
        if (window != nullptr)
            v[j] = mul(v[j], ld(window + 4 * j));
    }
    V z[4];
    realDft4(v, z);
    alignas(16) float y[4][4];
    for (int j = 0; j < 4; ++j)
        _mm_store_ps(y[j], z[j]);
    // y[0] lane DC, y[1] + i y[2] lane bin 1, y[3] lane Nyquist.
    const float* d = y[0];
    const float* nq = y[3];
    re[0] = (d[0] + d[2]) + (d[1] + d[3]);
    re[8] = (d[0] + d[2]) - (d[1] + d[3]);
    re[4] = d[0] - d[2];
    im[4] = d[3] - d[1];
    const float c = kSqrtHalf;
    const float p13 = c * (nq[1] - nq[3]);
    const float m13 = -c * (nq[1] + nq[3]);
    re[2] = nq[0] + p13;
    im[2] = m13 - nq[2];
    re[6] = nq[0] - p13;
    im[6] = m13 + nq[2];
    // Bin 1 of each lane times exp(-2 pi i l / 16).
    const float wr[4] = {1.0f, kCos8, kSqrtHalf, kSin8};
    const float wi[4] = {0.0f, -kSin8, -kSqrtHalf, -kCos8};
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
    re[7] = s02r - s13r;
    im[7] = s13i - s02i;
    re[3] = d02r + d31i;
    im[3] = d31r - d02i;
    im[0] = 0.0f;
    im[8] = 0.0f;
}
} // namespace

void realFft16Forward(RealFftPlan* plan, const float* in, float* re, float* im,
                      const float* window)
{
    if (window != nullptr)
    {
        realFft16ForwardWindowed(plan, in, re, im, window);
        return;
    }
    fft16(in, re, im, nullptr);
}

void realFft16ForwardWindowed(RealFftPlan*, const float* in, float* re, float* im,
                              const float* window)
{
    fft16(in, re, im, window);
}

void realFft16Inverse(RealFftPlan*, const float* re, const float* im, float* out,
                      const float* window)
{
    // Lane spectra (pre-pass for m = 4), the factor 2 folded into the twiddles.
    const float nyq = re[8];
    alignas(16) float h0[4], h1[4], h2[4], h3[4];
    {
        const float s = re[0] + nyq, d = re[0] - nyq;
        const float twoR = 2.0f * re[4], twoI = 2.0f * im[4];
        h0[0] = s + twoR;
        h0[1] = d - twoI;
        h0[2] = s - twoR;
        h0[3] = d + twoI;
        const float a = re[2], b = im[2], c = re[6], dd = im[6];
        h3[0] = 2.0f * (a + c);
        h3[1] = kSqrt2 * (((a - b) - c) - dd);
        h3[2] = -2.0f * (b - dd);
        h3[3] = kSqrt2 * (((c - a) - b) - dd);
    }
    {
        const float ar = re[1], ai = im[1], br = re[5], bi = im[5];
        const float cr = re[7], ci = -im[7], dr = re[3], di = -im[3];
        const float sACr = ar + cr, sACi = ai + ci, dACr = ar - cr, dACi = ai - ci;
        const float sBDr = br + dr, sBDi = bi + di, dBDr = br - dr, dBDi = bi - di;
        const float xr[4] = {sACr + sBDr, dACr - dBDi, sACr - sBDr, dACr + dBDi};
        const float xi[4] = {sACi + sBDi, dACi + dBDr, sACi - sBDi, dACi - dBDr};
        // conj(exp(-2 pi i l / 16)) times 2
        const float wr[4] = {2.0f, 1.84775901f, 1.41421354f, 0.765366852f};
        const float wi[4] = {0.0f, 0.765366852f, 1.41421354f, 1.84775901f};
        for (int l = 0; l < 4; ++l)
        {
            h1[l] = xr[l] * wr[l] - xi[l] * wi[l];
            h2[l] = xr[l] * wi[l] + xi[l] * wr[l];
        }
    }
    // Radix-4 step across vectors: x[4s + l] from H_l (already doubled bin 1).
    const V z0 = _mm_load_ps(h0), r1 = _mm_load_ps(h1), i1 = _mm_load_ps(h2), z2 = _mm_load_ps(h3);
    const V tr1 = sub(z0, z2), tr2 = add(z0, z2);
    V x[4] = {add(tr2, r1), sub(tr1, i1), sub(tr2, r1), add(tr1, i1)};
    for (int j = 0; j < 4; ++j)
        st(out + 4 * j, window != nullptr ? mul(x[j], ld(window + 4 * j)) : x[j]);
}

} // namespace HV_ISA_NS
} // namespace hvfft
