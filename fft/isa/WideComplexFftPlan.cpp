// The wide builds' split-complex FFT: fixed kernels for 16, 32 and 64
// points, for every larger power of two the build's own two-factor plan
// (setupComplexFftRoute, one per build), and the general route below 16
// points, whose stages cover none of them: those sizes, like every size that
// is not a power of two, get no plan.

#include "fft/isa/FftBuild.h"
#include "fft/isa/WideSmallDfts.h"

#include <cstring>

namespace hvfft
{
namespace HV_ISA_NS
{
namespace
{
using L = simd::F<8>;
using V = L::V;

// cos(pi k/32), k = 0 .. 16: the 64th roots of unity by quarter-turn symmetry.
constexpr float kCos32[17] = { 1.0f, 0.995184727f, 0.98078528f, 0.956940336f, 0.923879533f,
                               0.881921264f, 0.831469612f, 0.773010453f, 0.707106781f, 0.634393284f,
                               0.555570233f, 0.471396737f, 0.382683432f, 0.290284677f, 0.195090322f,
                               0.0980171403f, 0.0f };

// Lane j of row k holds w_64^(j k) = exp(-2 pi i jk/64).
struct LaneTwiddles64
{
    alignas (32) float re[8][8];
    alignas (32) float im[8][8];
    constexpr LaneTwiddles64() : re(), im()
    {
        for (int k = 0; k < 8; ++k)
            for (int j = 0; j < 8; ++j)
            {
                const int e = (j * k) % 64, r = e % 16;
                // (c, s) = cos and sin of pi e/32, turned by e/16 quarter turns.
                float c = kCos32[r], s = kCos32[16 - r];
                for (int q = 0; q < e / 16; ++q)
                {
                    const float t = c;
                    c = -s;
                    s = t;
                }
                re[k][j] = c;
                im[k][j] = -s;
            }
    }
};
constexpr LaneTwiddles64 kTwiddles64 {};

bool isPowerOfTwo (int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}
} // namespace

// x[8 r + j] sits in lane j of register r: 8-point DFTs down the registers,
// the twiddles w_64^(jk), a transpose, and 8-point DFTs down the registers
// again, which leaves X[k + 8 s] in lane k of register s. All inputs are
// loaded before the first store, so the arrays may coincide.
void complexFft64 (const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    V re[8], im[8];
    // Both copy loops unrolled: left as loops, g++ turns them into block
    // copies through a stack array whose chunks do not match the register
    // stores (the AVX2 build reads 32 bytes over two 16-byte stores, the
    // AVX-512 one 64 over two 32-byte ones), and such loads cannot forward:
    // the AVX2 transform took twice as long, the AVX-512 one 10-20 % more
    // depending on where the stack lay in the process.
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r)
    {
        re[r] = L::loadu (inRe + 8 * r);
        im[r] = L::loadu (inIm + 8 * r);
    }
    smalldft::dft8<L> (re, im);
    for (int k = 1; k < 8; ++k)
        simd::cmul (re[k], im[k], L::load (kTwiddles64.re[k]), L::load (kTwiddles64.im[k]), re[k], im[k]);
    L::transpose (re);
    L::transpose (im);
    smalldft::dft8<L> (re, im);
#pragma GCC unroll 8
    for (int s = 0; s < 8; ++s)
    {
        L::storeu (outRe + 8 * s, re[s]);
        L::storeu (outIm + 8 * s, im[s]);
    }
}

void complexFft64Forward (ComplexFftPlan*, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    complexFft64 (inRe, inIm, outRe, outIm);
}

// Exchanging real and imaginary parts on both sides turns the forward
// transform into the one with the positive exponent.
void complexFft64Inverse (ComplexFftPlan*, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    complexFft64 (inIm, inRe, outIm, outRe);
}

bool setupComplexFftPlan (ComplexFftPlan* plan, int32_t n)
{
    std::memset (static_cast<void*> (plan), 0, sizeof (*plan));
    plan->n = n;
    // Sizes that are not powers of two have no transform on any route.
    if (n > kMaxFftSize || ! isPowerOfTwo (n))
        return true; // no entries
    switch (n)
    {
        case 16:
            plan->forward = complexFft16Forward;
            plan->inverse = complexFft16Inverse;
            return true;
        case 32:
            plan->forward = complexFft32Forward;
            plan->inverse = complexFft32Inverse;
            return true;
        case 64:
            plan->forward = complexFft64Forward;
            plan->inverse = complexFft64Inverse;
            return true;
        default: return n < 16 ? setupGeneralComplexFftRoute (plan, n) : setupComplexFftRoute (plan, n);
    }
}

ComplexFftPlan* moveComplexFftPlanToHeap (ComplexFftPlan* plan)
{
    void* block = allocatePlanBlock (sizeof (ComplexFftPlan));
    if (block == nullptr)
        return nullptr;
    std::memset (block, 0, sizeof (ComplexFftPlan));
    ComplexFftPlan* heap = static_cast<ComplexFftPlan*> (block);
    heap->n = plan->n;
    heap->forward = plan->forward;
    heap->inverse = plan->inverse;
    heap->wideBlockPlan = plan->wideBlockPlan;
    heap->narrowBlockPlan = plan->narrowBlockPlan;
    heap->releaseBlockPlan = plan->releaseBlockPlan;
    moveTwoFactorPlan (&heap->generalPlan, &plan->generalPlan);
    plan->wideBlockPlan = nullptr;
    plan->narrowBlockPlan = nullptr;
    return heap;
}

namespace
{
void releaseRoutes (ComplexFftPlan* plan)
{
    freeComplexFftPlan (&plan->generalPlan);
    for (void** record : { &plan->wideBlockPlan, &plan->narrowBlockPlan })
    {
        if (*record != nullptr)
            plan->releaseBlockPlan (*record);
        *record = nullptr;
    }
}
} // namespace

ComplexFftPlanRef* createComplexFftPlan (ComplexFftPlanRef* out, int32_t n)
{
    *out = ComplexFftPlanRef {};
    ComplexFftPlan local;
    if (! setupComplexFftPlan (&local, n))
        return out;
    ComplexFftPlan* heap = local.forward != nullptr ? moveComplexFftPlanToHeap (&local) : nullptr;
    releaseRoutes (&local);
    if (heap != nullptr)
        *out = ComplexFftPlanRef { heap, heap->forward, heap->inverse };
    return out;
}

void destroyComplexFftPlan (ComplexFftPlan* plan)
{
    if (plan == nullptr)
        return;
    releaseRoutes (plan);
    freePlanBlock (plan);
}

} // namespace HV_ISA_NS
} // namespace hvfft
