// Two-factor complex plan of the AVX2 build: factor choice, twiddle tables,
// move and release.

#include "fft/isa/avx2/LargeFftKernels.h"

#include <cmath>

namespace hvfft
{
namespace HV_ISA_NS
{
using namespace large;

// Prepares a complex transform of m points for execution, either as one whole codelet or as two
// passes over the split m = firstFactor * secondFactor. buildLargeTwoFactorPlan clears the record,
// chooses the factors and the pass that applies the cross twiddles, fills the matching tables and
// stores the codelet pointers. The pass codelets at the end are thin instances of shared cores
// that take their data through split loaders and storers. The tables belong to the plan record:
// moving hands them over, and releasing walks the same set backwards.
void unitRoot (int64_t j, int64_t L, float* cosOut, float* sinOut)
{
    // The angle in half turns, rounded twice as every table of the library rounds it.
    halfTurnSinCos (float (j % L) * -2.0f / float (L), cosOut, sinOut);
}

namespace
{
// Repeats one root over all 8 lanes, cosines in v[0..7] and sines in v[8..15], so a stage can
// multiply 8 columns by the same twiddle.
void broadcast (Block64* b, int64_t j, int64_t L)
{
    float c, s;
    unitRoot (j, L, &c, &s);
    for (int t = 0; t < 8; ++t)
    {
        b->v[t] = c;
        b->v[8 + t] = s;
    }
}

// Stage twiddles of radix-4 stages: for k < L/4 the blocks w(k), w(2k), w(3k).
void fillStage (Block64* out, int L)
{
    for (int k = 0; k < L / 4; ++k)
        for (int r = 1; r <= 3; ++r)
            broadcast (out + 3 * k + r - 1, int64_t (r) * k, L);
}

// Reverses the base-4 digits of x below u. For u = 16, x = 6 (digits 1 2) adds 4 * 2, then 1 * 1,
// giving 9 (digits 2 1). u must be a power of four, otherwise the top bit of x is dropped and
// results repeat.
int reverseBase4 (int x, int u)
{
    int result = 0;
    while (u >= 4)
    {
        u /= 4;
        result += u * (x & 3);
        x >>= 2;
    }
    return result;
}

// Overwrites the table pointers without releasing them, so the record must not own tables when it
// gets here.
void resetRecord (LargeTwoFactorPlan* plan)
{
    std::memset (static_cast<void*> (plan), 0, sizeof (*plan));
    plan->wordOne = 1;
    plan->wordSixteen = 16;
}

// Fills the tables both passes read, for d * s = m. A false return leaves the tables grown so far
// in the record.
bool buildTwoPassTables (LargeTwoFactorPlan* plan, int m, int d, int p, int radixLimit,
                         int tableFlags)
{
    const int s = m / d;
    plan->firstFactor = d;
    plan->secondFactor = s;
    plan->rowPadding = p;

    // First factor: stages L = d, d/4, ... while the previous one was at least 32.
    {
        // The counting loop must step exactly like the filling loop below. For d = 128 the stages
        // are 128, 32 and 8, which take 96 + 24 + 6 blocks; the test follows the body, so the
        // first length under 32 is still included.
        int total = 4;
        for (int L = d;; L /= 4)
        {
            total += 3 * (L / 4);
            if (L < 32)
                break;
        }
        if (! growZeroed (plan->firstFactorTwiddles, uint64_t (total)))
            return false;
        Block64* out = plan->firstFactorTwiddles.data;
        for (int L = d;; L /= 4)
        {
            fillStage (out, L);
            out += 3 * (L / 4);
            if (L < 32)
                break;
        }
    }
    const int r = secondFactorRadix (s, radixLimit);
    {
        // The first r-point step needs no stage table, so lengths start at 4r. With s = 1024 and r
        // = 16 they are 64, 256 and 1024; a second factor equal to r adds none.
        int total = 4;
        for (int L = 4 * r; L <= s; L *= 4)
            total += 3 * (L / 4);
        if (! growZeroed (plan->secondFactorTwiddles, uint64_t (total)))
            return false;
        Block64* out = plan->secondFactorTwiddles.data;
        for (int L = 4 * r; L <= s; L *= 4)
        {
            fillStage (out, L);
            out += 3 * (L / 4);
        }
    }
    if (! growZeroed (plan->secondFactorOrder, uint64_t (s)))
        return false;
    const int u = s / r;
    // The low radix-r digit of j becomes the most significant part and the rest is reversed in
    // base 4. With s = 64 and r = 4, j = 6 gives 2 * 16 + reverseBase4 (1, 16) = 36.
    for (int j = 0; j < s; ++j)
        plan->secondFactorOrder.data[j] = s == 1 ? 0 : (j % r) * u + reverseBase4 (j / r, u);
    if (tableFlags & 0x10000)
    {
        if (! growZeroed (plan->secondFactorPosition, uint64_t (s)))
            return false;
        // The inverse permutation, which needs the order table complete and free of repeats.
        for (int j = 0; j < s; ++j)
            plan->secondFactorPosition.data[plan->secondFactorOrder.data[j]] = j;
    }
    if (tableFlags & 1)
    {
        if (! growZeroed (plan->firstPassTwiddles, uint64_t (s / 8) * uint64_t (d)))
            return false;
        for (int g = 0; g < s / 8; ++g)
            for (int j = 0; j < d; ++j)
            {
                // Block g * d + j holds the roots for row j and columns 8g to 8g + 7, one per
                // lane. Row 3, g = 1, lane 2 gets exponent 3 * 10 = 30.
                Block64* b = plan->firstPassTwiddles.data + size_t (g) * d + j;
                for (int t = 0; t < 8; ++t)
                    unitRoot (int64_t (j) * (8 * g + t) % m, m, b->v + t, b->v + 8 + t);
            }
    }
    if (tableFlags & 0x100)
    {
        if (! growZeroed (plan->secondPassTwiddles, uint64_t (d / 8) * uint64_t (s)))
            return false;
        for (int i = 0; i < d / 8; ++i)
            for (int j = 0; j < s; ++j)
            {
                Block64* b = plan->secondPassTwiddles.data + size_t (i) * s + j;
                // Rows here follow the second factor's permuted order, so the exponent uses the
                // mapped index rather than j. The order table must therefore be filled first.
                const int64_t rho = plan->secondFactorOrder.data[j];
                for (int t = 0; t < 8; ++t)
                    unitRoot (rho * (8 * i + t) % m, m, b->v + t, b->v + 8 + t);
            }
    }
    if (! growZeroed (plan->passWork, uint64_t (2 * (d > s ? d : s))))
        return false;
    const int64_t tiles = int64_t (d / 8) * (s / 8);
    // Sizes are in blocks of 16 floats; an 8 by 8 complex tile takes 128 floats, or 8 blocks. The
    // larger of two padded layouts is reserved: d = s = 64 with p = 1 gives a = 544 and b = 576,
    // so 584 blocks with the 8 spare ones.
    const int64_t a = ((8 * p + 128) * tiles) / 16, b = int64_t (s) * (d / 8 + p);
    plan->intermediate.size = 0;
    return growZeroed (plan->intermediate, uint64_t ((a > b ? a : b) + 8));
}
} // namespace

// Returns plan, or nullptr when a table cannot be grown. A single codelet request below 512 points
// falls through to the two-pass choice.
LargeTwoFactorPlan* buildLargeTwoFactorPlan (LargeTwoFactorPlan* plan, int32_t m,
                                             uint8_t singleCodelet)
{
    resetRecord (plan);
    if (singleCodelet == 1 && m >= 512)
    {
        plan->firstFactor = 1;
        plan->secondFactor = m;
        // Room for in-place input: two split arrays of m floats, 16 floats apart.
        if (! buildSingleCodeletTables (m, plan) || ! growZeroed (plan->intermediate, uint64_t ((2 * m + 47) / 16)))
            return nullptr;
        const int t = trailingZeros (uint32_t (m));
        // The bound m >= 512 keeps the index from going negative: 512 maps to entry 0 and 8192 to
        // entry 4. Other lengths take the general codelet.
        plan->wholeTransform = (m & (m - 1)) == 0 && t <= 13 ? powerOfTwoCodelets[t - 9] : singleCodeletFft;
        return plan;
    }
    int d, p;
    if (m == 256 || m == 262144 || m == 1048576)
    {
        d = 8;
        p = 0;
    }
    else if (m == 524288)
    {
        d = 16;
        p = 1;
    }
    else
    {
        const int t = trailingZeros (uint32_t (m));
        int e = 1 << (t / 2);
        if (e < 64)
            e = 64;
        // Caps the first factor at 128 for long transforms, leaving the rest of the length to the
        // second: m = 131072 starts at 256 and ends as 128 * 1024.
        if (t >= 16)
        {
            e /= 2;
            while (e > 128)
                e /= 2;
        }
        // Shrinks the first factor until the second has at least 8 points, but stops at 8. m = 128
        // goes 64, 32, 16 and becomes 16 * 8; m = 64 ends as 8 * 8.
        while (m / e <= 7)
        {
            if (e <= 17)
            {
                e /= 2;
                break;
            }
            e /= 2;
        }
        d = e >= 9 ? e : 8;
        p = e >= 9 ? 1 : 0;
    }
    const int s = m / d;
    // One flag decides which pass applies the cross twiddles. It must select the table and the
    // codelet pair together, since just one of the two tables is built: 4096 = 64 * 64 gives 0
    // (first pass), 2048 = 64 * 32 gives 1 (second pass).
    const int f = (s <= 16 || (trailingZeros (uint32_t (s)) & 1)) ? 1 : 0;
    if (! buildTwoPassTables (plan, m, d, p, 16, f ? 0x100 : 1))
        return nullptr;
    plan->twiddleFlags = f;
    plan->wordOne = 1;
    plan->wordSixteen = 16;
    if (f == 0)
    {
        plan->firstPass = twoFactorFirstPassColumnTwiddled;
        plan->secondPass = twoFactorSecondPassColumnTwiddled;
    }
    else
    {
        // The fixed-size codelets assume both the factor and its padding, so both are tested.
        plan->firstPass = d == 8 && p == 0    ? twoFactorFirstPass8
                          : d == 16 && p == 1 ? twoFactorFirstPass16
                                              : twoFactorFirstPass;
        plan->secondPass = s == 16   ? twoFactorSecondPass16
                           : s == 32 ? twoFactorSecondPass32
                                     : twoFactorSecondPass;
        // Whole codelets exist here for 64, 256 and 128 points. Elsewhere the pointer stays null,
        // in the branch above through the initial clearing.
        plan->wholeTransform = d == 8 && s == 8 && p == 0    ? twoFactorWhole8x8
                               : d == 8 && s == 32 && p == 0 ? twoFactorWhole8x32
                               : d == 16 && s == 8 && p == 1 ? twoFactorWhole16x8
                                                             : nullptr;
    }
    return plan;
}

// Hands the tables to target and copies the scalars and codelet pointers, which source also keeps.
LargeTwoFactorPlan* moveLargeTwoFactorPlan (LargeTwoFactorPlan* target, LargeTwoFactorPlan* source)
{
    target->wholeTransform = source->wholeTransform;
    target->firstPass = source->firstPass;
    target->secondPass = source->secondPass;
    target->twiddleFlags = source->twiddleFlags;
    target->wordOne = source->wordOne;
    target->wordSixteen = source->wordSixteen;
    // When both are the same record, the tables stay put and the scalar assignments change
    // nothing.
    if (target != source)
    {
        take (target->firstFactorTwiddles, source->firstFactorTwiddles);
        take (target->secondFactorTwiddles, source->secondFactorTwiddles);
        take (target->firstPassTwiddles, source->firstPassTwiddles);
        take (target->secondPassTwiddles, source->secondPassTwiddles);
        take (target->secondFactorOrder, source->secondFactorOrder);
        take (target->secondFactorPosition, source->secondFactorPosition);
        take (target->stageBlockTwiddles, source->stageBlockTwiddles);
        take (target->stageLaneTwiddles, source->stageLaneTwiddles);
        take (target->stageCosines, source->stageCosines);
        take (target->stageSines, source->stageSines);
        take (target->blockOrder, source->blockOrder);
        take (target->passWork, source->passWork);
        take (target->intermediate, source->intermediate);
    }
    target->firstFactor = source->firstFactor;
    target->secondFactor = source->secondFactor;
    target->rowPadding = source->rowPadding;
    return target;
}

// Covers the same tables as the move, in reverse order. Factors and codelet pointers keep their
// values, so the plan must be rebuilt before it runs again.
void releaseLargeTwoFactorTables (LargeTwoFactorPlan* plan)
{
    release (plan->intermediate);
    release (plan->passWork);
    release (plan->blockOrder);
    release (plan->stageSines);
    release (plan->stageCosines);
    release (plan->stageLaneTwiddles);
    release (plan->stageBlockTwiddles);
    release (plan->secondFactorPosition);
    release (plan->secondFactorOrder);
    release (plan->secondPassTwiddles);
    release (plan->firstPassTwiddles);
    release (plan->secondFactorTwiddles);
    release (plan->firstFactorTwiddles);
}

// Pass codelets.
void twoFactorFirstPass (LargeTwoFactorPlan* plan, const float* re, const float* im)
{
    firstPassCore<false, 0> (plan, SplitLoader { re, im });
}

// The 8 fixes the first factor at compile time, where 0 leaves it to the plan; use it just with
// plans whose firstFactor is 8.
void twoFactorFirstPass8 (LargeTwoFactorPlan* plan, const float* re, const float* im)
{
    firstPassCore<false, 8> (plan, SplitLoader { re, im });
}

void twoFactorFirstPass16 (LargeTwoFactorPlan* plan, const float* re, const float* im)
{
    firstPassCore<false, 16> (plan, SplitLoader { re, im });
}

// Goes with twoFactorSecondPassColumnTwiddled: the cross twiddles are applied here, so pairing it
// with another second pass would apply them twice.
void twoFactorFirstPassColumnTwiddled (LargeTwoFactorPlan* plan, const float* re, const float* im)
{
    firstPassCore<true, 0> (plan, SplitLoader { re, im });
}

void twoFactorSecondPass (LargeTwoFactorPlan* plan, float* re, float* im)
{
    secondPassCore<true, 0> (plan, SplitStorer { re, im });
}

void twoFactorSecondPass16 (LargeTwoFactorPlan* plan, float* re, float* im)
{
    secondPassCore<true, 16> (plan, SplitStorer { re, im });
}

void twoFactorSecondPass32 (LargeTwoFactorPlan* plan, float* re, float* im)
{
    secondPassCore<true, 32> (plan, SplitStorer { re, im });
}

void twoFactorSecondPassColumnTwiddled (LargeTwoFactorPlan* plan, float* re, float* im)
{
    secondPassCore<false, 0> (plan, SplitStorer { re, im });
}

} // namespace HV_ISA_NS
} // namespace hvfft
