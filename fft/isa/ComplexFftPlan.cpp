// The SSE2 build's split-complex FFT plans: n = 16 and 32 use fixed
// kernels; every other power of two is split into a first factor B (4, 8 or
// 16) and a second factor m = n/B, run as m B-point transforms, then B
// m-point transforms, with the inter-factor twiddles applied by one of the
// two passes.

#include "fft/isa/FftBuild.h"

#include <cstring>

namespace hvfft
{
namespace HV_ISA_NS
{
// Chooses the factor pair and kernels for a length, fills the tables those kernels read, and
// handles the plan's lifetime. createComplexFftPlan has setupComplexFftPlan fill a plan on the
// stack, which in turn builds its tables in another local, and moves the result to the heap only
// once it is complete, so a failure at any step leaves the caller with an empty reference. The
// table layout and the kernel choice are tied together: the block size e decides which pass
// applies the inter-factor twiddles, and only that pass's table is filled.
void firstPass4 (TwoFactorPlan*, const float*, const float*);
void firstPassTwiddled4 (TwoFactorPlan*, const float*, const float*);
void firstPass8Padded (TwoFactorPlan*, const float*, const float*);
void firstPass16Padded (TwoFactorPlan*, const float*, const float*);
void secondPassTwiddled32 (TwoFactorPlan*, float*, float*);
void secondPassTwiddled (TwoFactorPlan*, float*, float*);
void secondPass (TwoFactorPlan*, float*, float*);
void fusedFft64 (TwoFactorPlan*, const float*, const float*, float*, float*);
void fusedFft128 (TwoFactorPlan*, const float*, const float*, float*, float*);
void fusedFft256 (TwoFactorPlan*, const float*, const float*, float*, float*);

namespace
{
// Rounds up in general, but the arguments here are powers of two, for which it is exact; the
// parity tests on m rely on that.
int log2Of (int v)
{
    int b = 0;
    while ((1 << b) < v)
        ++b;
    return b;
}

// A negative lane puts the same twiddle in all four lanes; 0 to 3 writes that lane alone, so one
// block can hold four different twiddles.
void broadcastTwiddle (int64_t t, int64_t period, Block32& out, int lane)
{
    float c, s;
    // The exponent is reduced as an integer before it becomes a float, which keeps the angle in
    // (-2, 0] half turns however large the product was. For t = 3 and period = 16 the angle is
    // -0.375.
    sinCosPi (static_cast<float> (t % period) * -2.0f / static_cast<float> (period), &c, &s);
    if (lane < 0)
        for (int l = 0; l < 4; ++l)
        {
            out.re[l] = c;
            out.im[l] = s;
        }
    else
    {
        out.re[lane] = c;
        out.im[lane] = s;
    }
}

// Three pairs per butterfly j of a radix-4 stage of size s: w_s^j, w_s^2j, w_s^3j.
void fillStageTwiddles (Block32* out, int s, int firstJ, int count)
{
    for (int j = firstJ; j < firstJ + count; ++j)
        for (int k = 1; k <= 3; ++k)
            broadcastTwiddle (int64_t (k) * j, s, out[3 * (j - firstJ) + k - 1], -1);
}

// Reverses exactly the given number of base-4 digits, leading zeros included: 6 is 12 in base 4,
// so with two digits r goes 2, then 9 (21 in base 4).
uint32_t reverseBase4 (uint32_t v, int digits)
{
    uint32_t r = 0;
    for (int d = 0; d < digits; ++d)
    {
        r = (r << 2) | (v & 3u);
        v >>= 2;
    }
    return r;
}
} // namespace

// Returns false at the first failed allocation and leaves the tables built so far in the plan, so
// the caller has to free it.
bool buildTwoFactorPlan (TwoFactorPlan* plan, int32_t n, int32_t firstFactor, int32_t padded,
                         int32_t twiddlesInFirstPass)
{
    const int B = firstFactor;
    const int m = n / B;
    plan->firstFactor = B;
    plan->secondFactor = m;
    plan->padded = padded;
    // Picks e so that m / e is a power of 4 and radix-4 stages alone can finish the m-point
    // transform: m = 16 gives 4, m = 32 gives 8, m = 4096 gives 16. setupComplexFftPlan repeats
    // this expression, and the two must stay equal.
    const int e = (log2Of (m) % 2 == 1) ? 8 : (m <= 16 ? 4 : 16);
    const int c = B / 4 + padded;

    if (! growZeroed (plan->firstStageTwiddles, uint64_t (3 * B / 4 + 4)))
        return false;
    fillStageTwiddles (plan->firstStageTwiddles.data, B, 0, B / 4);

    uint64_t stagePairs = 0;
    // Stages of size 4e, 16e and so on up to m follow each other in one table. For m = 512 and e =
    // 8 they are 32, 128 and 512, taking 24 + 96 + 384 = 504 blocks.
    for (int s = 4 * e; s <= m; s *= 4)
        stagePairs += uint64_t (3 * (s / 4));
    if (! growZeroed (plan->secondStageTwiddles, stagePairs + 4))
        return false;
    Block32* st = plan->secondStageTwiddles.data;
    for (int s = 4 * e; s <= m; s *= 4)
    {
        fillStageTwiddles (st, s, 0, s / 4);
        st += 3 * (s / 4);
    }

    if (! growZeroed (plan->secondPassOrder, uint64_t (m)))
        return false;
    const int digits = log2Of (m / e) / 2;
    // Digit-reversed order for blocks of e. With m = 256 and e = 16 there are two digits, so j =
    // 17 maps to 1 * 16 + reverseBase4 (1, 2) = 16 + 4 = 20.
    for (int j = 0; j < m; ++j)
        plan->secondPassOrder.data[j] = uint32_t ((j % e) * (m / e)) + reverseBase4 (uint32_t (j / e), digits);

    const uint64_t interCount = uint64_t (B) * uint64_t (m / 4);
    if (twiddlesInFirstPass != 0)
    {
        if (! growZeroed (plan->firstPassTwiddles, interCount))
            return false;
        // Block B * i + k1 serves output k1 of four neighbouring columns, with lane l holding the
        // twiddle for column 4i + l.
        for (int i = 0; i < m / 4; ++i)
            for (int k1 = 0; k1 < B; ++k1)
                for (int l = 0; l < 4; ++l)
                    broadcastTwiddle (int64_t (k1) * (4 * i + l) % n, n,
                                      plan->firstPassTwiddles.data[B * i + k1], l);
    }
    else
    {
        if (! growZeroed (plan->secondPassTwiddles, interCount))
            return false;
        // Reads secondPassOrder, which must already be filled: entry j carries the twiddle of the
        // element the second pass takes at position j, not of row j.
        for (int g = 0; g < B / 4; ++g)
            for (int j = 0; j < m; ++j)
                for (int l = 0; l < 4; ++l)
                    broadcastTwiddle (int64_t (plan->secondPassOrder.data[j]) * (4 * g + l) % n, n,
                                      plan->secondPassTwiddles.data[m * g + j], l);
    }
    const int workPairs = 2 * (m > B ? m : B);
    return growZeroed (plan->work, uint64_t (workPairs))
           && growZeroed (plan->scratch, uint64_t (m) * uint64_t (c) + 8);
}

bool setupComplexFftPlan (ComplexFftPlan* plan, int32_t n)
{
    std::memset (static_cast<void*> (plan), 0, sizeof (*plan));
    plan->n = n;
    // An unsupported length counts as success with null entry points. createComplexFftPlan tells
    // it apart by testing forward.
    if (n < 16 || n > kMaxFftSize || (n & (n - 1)) != 0)
        return true; // no entries
    if (n == 16 || n == 32)
    {
        plan->forward = n == 16 ? complexFft16Forward : complexFft32Forward;
        plan->inverse = n == 16 ? complexFft16Inverse : complexFft32Inverse;
        return true;
    }
    const int lg = log2Of (n);
    int B, padded;
    // 512 has to be tested before the odd-exponent rule, which would give it B = 4. Among even
    // exponents, 256, 1024 and 4096 take B = 8 and 16384 upward takes B = 4.
    if (n == 64)
        B = 4, padded = 0;
    else if (n == 512)
        B = 16, padded = 1;
    else if (lg % 2 == 1)
        B = 4, padded = 0;
    else if (n < 6554)
        B = 8, padded = 1;
    else
        B = 4, padded = 0;
    const int m = n / B;
    const int e = (log2Of (m) % 2 == 1) ? 8 : (m <= 16 ? 4 : 16);
    // With the factors above, e is 16 only for even exponents from 16384 up, where B is 4. That is
    // why the only first pass with twiddles is the 4-point one.
    const bool firstPassTwiddles = e == 16;

    TwoFactorPlan local;
    std::memset (static_cast<void*> (&local), 0, sizeof (local));
    if (! buildTwoFactorPlan (&local, n, B, padded, firstPassTwiddles ? 1 : 0))
    {
        freeComplexFftPlan (&local);
        return false;
    }
    // These three cases are n = 64, 128 and 256. A fused kernel does both passes, so the separate
    // pass pointers stay null.
    if (B == 4 && ! padded && m == 16)
        local.fusedKernel = fusedFft64;
    else if (B == 4 && ! padded && m == 32)
        local.fusedKernel = fusedFft128;
    else if (B == 8 && padded && m == 32)
        local.fusedKernel = fusedFft256;
    else
    {
        if (B == 16)
            local.firstPassKernel = firstPass16Padded;
        else if (B == 8)
            local.firstPassKernel = firstPass8Padded;
        else
            local.firstPassKernel = firstPassTwiddles ? firstPassTwiddled4 : firstPass4;
        // Must agree with the flag given to buildTwoFactorPlan, or the chosen kernel would read a
        // table that was never filled. Here m = 32 is reached only by n = 512.
        if (firstPassTwiddles)
            local.secondPassKernel = secondPass;
        else
            local.secondPassKernel = m == 32 ? secondPassTwiddled32 : secondPassTwiddled;
    }
    moveTwoFactorPlan (&plan->generalPlan, &local);
    freeComplexFftPlan (&local);
    plan->forward = twoFactorForward;
    plan->inverse = twoFactorInverse;
    return true;
}

ComplexFftPlan* moveComplexFftPlanToHeap (ComplexFftPlan* plan)
{
    void* block = allocatePlanBlock (sizeof (ComplexFftPlan));
    if (block == nullptr)
        return nullptr;
    // Zeroed so that the move below finds empty buffers in the destination, not stray pointers.
    std::memset (block, 0, sizeof (ComplexFftPlan));
    ComplexFftPlan* heap = static_cast<ComplexFftPlan*> (block);
    heap->n = plan->n;
    heap->forward = plan->forward;
    heap->inverse = plan->inverse;
    moveTwoFactorPlan (&heap->generalPlan, &plan->generalPlan);
    return heap;
}

ComplexFftPlanRef* createComplexFftPlan (ComplexFftPlanRef* out, int32_t n)
{
    *out = ComplexFftPlanRef {};
    ComplexFftPlan local;
    if (! setupComplexFftPlan (&local, n))
        return out;
    ComplexFftPlan* heap = local.forward != nullptr ? moveComplexFftPlanToHeap (&local) : nullptr;
    // Runs whether or not the heap copy was made; after a failed allocation the tables still
    // belong to the local plan.
    freeComplexFftPlan (&local.generalPlan);
    if (heap != nullptr)
        *out = ComplexFftPlanRef { heap, heap->forward, heap->inverse };
    return out;
}

void destroyComplexFftPlan (ComplexFftPlan* plan)
{
    if (plan == nullptr)
        return;
    freeComplexFftPlan (&plan->generalPlan);
    freePlanBlock (plan);
}

} // namespace HV_ISA_NS
} // namespace hvfft
