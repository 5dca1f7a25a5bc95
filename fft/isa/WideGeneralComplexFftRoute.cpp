// The wide builds' general split-complex route: first factor 4, the n points
// read as 4 rows of m = n/4 columns in four-lane registers. Stage 1 runs the
// 4-point DFT down every column into the work table; stage 2 applies the
// inter-factor twiddles per lane (four first-factor frequencies per register)
// and the m-point DFT along the rows. The stages cover m = 4, 8 and 16; a
// size whose factor pair has no stage gets no plan.

#include "fft/isa/FftBuild.h"
#include "fft/isa/WideSmallDfts.h"

#include <bit>

namespace hvfft
{
namespace HV_ISA_NS
{
namespace
{
using L = simd::F<4>;
using V = L::V;

// Spare blocks after each column of the work table.
#if defined(HV_ISA_AVX512)
constexpr int32_t kRowPad = 1;
#else
constexpr int32_t kRowPad = 0;
#endif

// w_n^e, the angle in half turns rounded as every table of the library rounds it.
void unitTwiddle (int64_t e, int64_t n, float* re, float* im)
{
    int64_t r = e % n;
    if (r < 0)
        r += n;
    halfTurnSinCos (float (r) * -2.0f / float (n), re, im);
}

void setBlock (Block32& block, int lane, float re, float im)
{
    block.re[lane] = re;
    block.im[lane] = im;
}

// Radix-4 stage of size s: for k < s/4 the broadcast blocks w_s^k, w_s^2k, w_s^3k.
Block32* fillStageTwiddles (Block32* out, int32_t s)
{
    for (int32_t k = 0; k < s / 4; ++k)
        for (int32_t r = 1; r <= 3; ++r)
        {
            float c, sn;
            unitTwiddle (int64_t (r) * k, s, &c, &sn);
            for (int lane = 0; lane < 4; ++lane)
                setBlock (out[3 * k + r - 1], lane, c, sn);
        }
    return out + 3 * (s / 4);
}

// The row DFT's leaf: 8 when m has an odd number of trailing zero bits,
// else 4 for small m, else 16.
int32_t leafSize (int32_t m, int32_t maxLeafArgument)
{
    if ((std::countr_zero (uint32_t (m)) & 1) != 0)
        return 8;
    return m < 17 || maxLeafArgument < 16 ? 4 : 16;
}

// The column taken at row position i: the leaf digit scaled by the number
// of leaves, the base-4 digits above it reversed.
uint32_t orderOf (int32_t i, int32_t m, int32_t leaf)
{
    if (m == 1)
        return 0;
    const int shift = std::countr_zero (uint32_t (leaf));
    const int32_t leaves = m >> shift;
    uint32_t column = uint32_t (leaves) * uint32_t (i & (leaf - 1));
    if (leaves < 2)
        return column;
    uint32_t digits = uint32_t (i) >> shift;
    for (int32_t v = leaves;; v /= 4)
    {
        column += uint32_t (v / 4) * (digits & 3u);
        digits >>= 2;
        if (v <= 7)
            break;
    }
    return column;
}

// Loads a work block, turns it by a twiddle block and keeps it in registers.
inline void twiddled (const Block32& z, const Block32& w, V& re, V& im)
{
    simd::cmul (L::load (z.re), L::load (z.im), L::load (w.re), L::load (w.im), re, im);
}

template <int M>
void rowDft (TwoFactorPlan* p, V* re, V* im)
{
    if constexpr (M == 4)
        smalldft::dft4<L> (re, im);
    else if constexpr (M == 8)
        smalldft::dft8<L> (re, im);
    else
    {
        static_assert (M == 16);
        // Positions 4q .. 4q+3 hold columns q, q+4, q+8, q+12: their 4-point
        // DFTs go to scratch, then one radix-4 pass of size 16 combines them.
        Block32* a = p->scratch.data;
        for (int q = 0; q < 4; ++q)
        {
            smalldft::dft4<L> (re + 4 * q, im + 4 * q);
            for (int r = 0; r < 4; ++r)
            {
                L::store (a[4 * q + r].re, re[4 * q + r]);
                L::store (a[4 * q + r].im, im[4 * q + r]);
            }
        }
        const Block32* w = p->secondStageTwiddles.data;
        for (int k = 0; k < 4; ++k)
        {
            V xr[4], xi[4];
            xr[0] = L::load (a[k].re);
            xi[0] = L::load (a[k].im);
            for (int q = 1; q < 4; ++q)
                twiddled (a[4 * q + k], w[3 * k + q - 1], xr[q], xi[q]);
            smalldft::dft4<L> (xr, xi);
            for (int s = 0; s < 4; ++s)
            {
                re[k + 4 * s] = xr[s];
                im[k + 4 * s] = xi[s];
            }
        }
    }
}

template <int M>
void secondStage (TwoFactorPlan* p, float* outRe, float* outIm)
{
    const int32_t b = p->firstFactor;
    const int32_t stride = b / 4 + p->padded;
    const Block32* work = p->work.data;
    const Block32* w = p->secondPassTwiddles.data;
    const uint32_t* order = p->secondPassOrder.data;
    for (int32_t i = 0; i < b / 4; ++i)
    {
        V re[M], im[M];
        for (int j = 0; j < M; ++j)
            twiddled (work[int64_t (order[j]) * stride + i], w[M * i + j], re[j], im[j]);
        rowDft<M> (p, re, im);
        // Frequencies k1 = 4i .. 4i+3 of row frequency k2 are four consecutive outputs.
        for (int k2 = 0; k2 < M; ++k2)
        {
            L::storeu (outRe + 4 * i + b * k2, re[k2]);
            L::storeu (outIm + 4 * i + b * k2, im[k2]);
        }
    }
}

template <int M>
void whole (TwoFactorPlan* p, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    generalStage1First4 (p, inRe, inIm);
    secondStage<M> (p, outRe, outIm);
}
} // namespace

bool buildTwoFactorPlan (TwoFactorPlan* out, int32_t n, int32_t firstFactor, int32_t rowPad,
                         int32_t maxLeafArgument, int32_t flags)
{
    freeComplexFftPlan (out);
    *out = TwoFactorPlan {};
    const int32_t b = firstFactor, m = n / b;
    out->firstFactor = b;
    out->secondFactor = m;
    out->padded = rowPad;
    const int32_t leaf = leafSize (m, maxLeafArgument);

    // Column DFT stages s = b, b/4, ... down to the first below 32.
    uint64_t blocks = 0;
    for (int32_t s = b;; s /= 4)
    {
        blocks += uint64_t (3 * (s / 4));
        if (s < 32)
            break;
    }
    if (! growZeroed (out->firstStageTwiddles, blocks + 4))
        return false;
    Block32* t = out->firstStageTwiddles.data;
    for (int32_t s = b;; s /= 4)
    {
        t = fillStageTwiddles (t, s);
        if (s < 32)
            break;
    }

    // Row DFT stages s = 4L, 16L, ... up to m.
    blocks = 0;
    for (int64_t s = 4 * leaf; s <= m; s *= 4)
        blocks += uint64_t (3 * (s / 4));
    if (! growZeroed (out->secondStageTwiddles, blocks + 4))
        return false;
    t = out->secondStageTwiddles.data;
    for (int64_t s = 4 * leaf; s <= m; s *= 4)
        t = fillStageTwiddles (t, int32_t (s));

    if (m > 0 && ! growZeroed (out->secondPassOrder, uint64_t (m)))
        return false;
    for (int32_t i = 0; i < m; ++i)
        out->secondPassOrder.data[i] = orderOf (i, m, leaf);

    // Inter-factor twiddles w_n^(k1 j2): per column (four consecutive
    // columns in the lanes) or per lane (four consecutive k1 in the lanes).
    if ((flags & 1) != 0 && m >= 4 && b > 0)
    {
        if (! growZeroed (out->firstPassTwiddles, uint64_t (m / 4) * uint64_t (b)))
            return false;
        for (int32_t i = 0; i < m / 4; ++i)
            for (int32_t j = 0; j < b; ++j)
                for (int lane = 0; lane < 4; ++lane)
                {
                    float c, s;
                    unitTwiddle (int64_t (j) * (4 * i + lane), n, &c, &s);
                    setBlock (out->firstPassTwiddles.data[b * i + j], lane, c, s);
                }
    }
    if ((flags & 256) != 0 && m > 0 && b >= 4)
    {
        if (! growZeroed (out->secondPassTwiddles, uint64_t (m) * uint64_t (b / 4)))
            return false;
        for (int32_t i = 0; i < b / 4; ++i)
            for (int32_t j = 0; j < m; ++j)
                for (int lane = 0; lane < 4; ++lane)
                {
                    float c, s;
                    unitTwiddle (int64_t (out->secondPassOrder.data[j]) * (4 * i + lane), n, &c, &s);
                    setBlock (out->secondPassTwiddles.data[m * i + j], lane, c, s);
                }
    }

    const uint64_t quarterB = uint64_t (b / 4), quarterM = uint64_t (m > 0 ? m / 4 : 0);
    const uint64_t packed = (uint64_t (4 * rowPad + 32) * quarterB * quarterM) >> 3;
    const uint64_t columns = uint64_t (m > 0 ? m : 0) * (quarterB + uint64_t (rowPad));
    return growZeroed (out->scratch, uint64_t (2 * (b > m ? b : m)))
           && growZeroed (out->work, (packed > columns ? packed : columns) + 8);
}

void generalStage1First4 (TwoFactorPlan* p, const float* inRe, const float* inIm)
{
    const int32_t m = p->secondFactor;
    const int32_t stride = 1 + p->padded;
    Block32* work = p->work.data;
    for (int32_t j2 = 0; j2 + 4 <= m; j2 += 4)
    {
        V re[4], im[4];
        for (int r = 0; r < 4; ++r)
        {
            re[r] = L::loadu (inRe + r * m + j2);
            im[r] = L::loadu (inIm + r * m + j2);
        }
        smalldft::dft4<L> (re, im);
        // Each column's block receives its X0 .. X3.
        L::transpose (re);
        L::transpose (im);
        for (int c = 0; c < 4; ++c)
        {
            L::store (work[(j2 + c) * stride].re, re[c]);
            L::store (work[(j2 + c) * stride].im, im[c]);
        }
    }
}

void generalStage2Size4 (TwoFactorPlan* p, float* outRe, float* outIm)
{
    secondStage<4> (p, outRe, outIm);
}

void generalStage2Size8 (TwoFactorPlan* p, float* outRe, float* outIm)
{
    secondStage<8> (p, outRe, outIm);
}

void generalStage2Size16 (TwoFactorPlan* p, float* outRe, float* outIm)
{
    secondStage<16> (p, outRe, outIm);
}

void generalWhole4x4 (TwoFactorPlan* p, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    whole<4> (p, inRe, inIm, outRe, outIm);
}

void generalWhole4x8 (TwoFactorPlan* p, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    whole<8> (p, inRe, inIm, outRe, outIm);
}

void generalWhole4x16 (TwoFactorPlan* p, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    whole<16> (p, inRe, inIm, outRe, outIm);
}

// The route's entries: the record's transforms, as the SSE2 plan runs them.
void generalTwoFactorForward (ComplexFftPlan* plan, const float* inRe, const float* inIm, float* outRe,
                              float* outIm)
{
    twoFactorForward (plan, inRe, inIm, outRe, outIm);
}

void generalTwoFactorInverse (ComplexFftPlan* plan, const float* inRe, const float* inIm, float* outRe,
                              float* outIm)
{
    twoFactorInverse (plan, inRe, inIm, outRe, outIm);
}

bool setupGeneralComplexFftRoute (ComplexFftPlan* plan, int32_t n)
{
    const int32_t m = n / 4;
    // Per-lane inter-factor twiddles for small sizes and for row DFTs with a
    // leaf of 8; the stages are written for that layout.
    const bool perLane = n < 68 || (std::countr_zero (uint32_t (m)) & 1) != 0;
    TwoFactorPlan local {};
    if (! buildTwoFactorPlan (&local, n, 4, kRowPad, 16, perLane ? 256 : 1))
    {
        freeComplexFftPlan (&local);
        return false;
    }
    // Only a size that 4 x m covers exactly has a transform here.
    if (perLane && 4 * m == n)
    {
        local.firstPassKernel = generalStage1First4;
        switch (m)
        {
            case 4:
                local.secondPassKernel = generalStage2Size4;
                local.fusedKernel = generalWhole4x4;
                break;
            case 8:
                local.secondPassKernel = generalStage2Size8;
                local.fusedKernel = generalWhole4x8;
                break;
            case 16:
                local.secondPassKernel = generalStage2Size16;
                local.fusedKernel = generalWhole4x16;
                break;
            default: break;
        }
    }
    if (local.secondPassKernel != nullptr)
    {
        moveTwoFactorPlan (&plan->generalPlan, &local);
        plan->forward = generalTwoFactorForward;
        plan->inverse = generalTwoFactorInverse;
    }
    freeComplexFftPlan (&local);
    return true;
}

} // namespace HV_ISA_NS
} // namespace hvfft
