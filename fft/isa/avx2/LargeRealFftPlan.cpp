// Large real-FFT plan of the AVX2 build: builder, codelet choice, move, release
// and the split and merge twiddle tables.

#include "fft/isa/avx2/LargeFftKernels.h"

namespace hvfft
{
namespace HV_ISA_NS
{
using namespace large;

namespace
{
// The whole codelets of the three small plans, by first factor, second
// factor and row padding.
struct SmallPlanCodelets
{
    // All three numbers form the key, because padding changes where a column starts in
    // intermediate even when the factors agree.
    int32_t firstFactor, secondFactor, rowPadding;
    LargeWholeForward forward;
    LargeWholeInverse inverse;
    LargeZeroPhaseWhole zeroPhase;
};

constexpr SmallPlanCodelets kSmallPlanCodelets[] = {
    { 8, 8, 0, wholeRealFft8x8Forward, wholeRealFft8x8Inverse, zeroPhaseIfft128 },
    { 16, 8, 1, wholeRealFft16x8Forward, wholeRealFft16x8Inverse, zeroPhaseIfft256 },
    { 8, 32, 0, wholeRealFft8x32Forward, wholeRealFft8x32Inverse, zeroPhaseIfft512 },
};

// The row for a plan whose complex part runs as two row-twiddled passes over
// all of its points, else null.
const SmallPlanCodelets* smallPlanCodelets (const LargeRealFftPlan& plan)
{
    const LargeTwoFactorPlan& cp = plan.complexPlan;
    // A zero-padded plan has fewer dataPoints than size / 2 and is turned away, so it keeps the
    // pass road with its padded first pass.
    if (cp.twiddleFlags != 1 || plan.dataPoints != plan.size / 2)
        return nullptr;
    for (const SmallPlanCodelets& row : kSmallPlanCodelets)
        if (row.firstFactor == cp.firstFactor && row.secondFactor == cp.secondFactor
            && row.rowPadding == cp.rowPadding)
            return &row;
    return nullptr;
}
} // namespace

// The builder does not store this result. Until a caller puts it in zeroPhaseWhole,
// largeRealFftZeroPhaseInverse runs the passes, even for the small plans.
LargeZeroPhaseWhole largeZeroPhaseCodelet (const LargeRealFftPlan& plan)
{
    const SmallPlanCodelets* row = smallPlanCodelets (plan);
    return row != nullptr ? row->zeroPhase : nullptr;
}

bool largeRealFftServes (int32_t n, int32_t zeroPadFactor)
{
    // The upper limit on the factor keeps dataPoints at 1 or more: n = 128 with factor 64 leaves
    // one complex point, while 65 would round down to 0, which the builder treats as unpadded.
    return n >= 128 && n <= kMaxFftSize && (n & (n - 1)) == 0 && zeroPadFactor >= 1 && zeroPadFactor <= n / 2;
}

bool fillSplitTwiddles (int32_t n, AlignedVector<float>* splitCos, AlignedVector<float>* splitSin,
                        AlignedVector<float>* mergeCos, AlignedVector<float>* mergeSin)
{
    // The angles -2 pi i / n for i below n / 4 stay within a quarter turn. On failure the tables
    // already grown stay with their owner, to be released with the plan.
    const int32_t count = n / 4;
    if (! growZeroed (*splitCos, uint64_t (count)) || ! growZeroed (*splitSin, uint64_t (count))
        || ! growZeroed (*mergeCos, uint64_t (count)) || ! growZeroed (*mergeSin, uint64_t (count)))
        return false;
    if (n < 4)
        return true;
    for (int32_t i = 0; i < count; ++i)
    {
        float c, s;
        unitRoot (i, n, &c, &s);
        mergeCos->data[i] = c;
        mergeSin->data[i] = s;
        // The split's factor of one half is folded into its table, while the merge table keeps the
        // full root. For n = 1024 and i = 128 the merge pair is (0.7071, -0.7071) and the split
        // pair (0.3536, -0.3536).
        splitCos->data[i] = 0.5f * c;
        splitSin->data[i] = 0.5f * s;
    }
    return true;
}

// Splits root k into root 8 * (k / 8) times root k % 8, so k = 19 is coarse entry 2 times fine
// entry 3. At n = 16384 this takes 512 coarse pairs where the full tables have 4096 entries each.
// Only rows 0 and 1 of fine are written here.
bool fillCoarseSplitTwiddles (int32_t n, float fine[4][8], AlignedVector<FloatPair>* splitCoarse,
                              AlignedVector<FloatPair>* mergeCoarse)
{
    for (int l = 0; l < 8; ++l)
        unitRoot (l, n, &fine[0][l], &fine[1][l]);
    const int32_t count = n / 32;
    if (! growZeroed (*splitCoarse, uint64_t (count)) || ! growZeroed (*mergeCoarse, uint64_t (count)))
        return false;
    if (n < 32)
        return true;
    for (int32_t i = 0; i < count; ++i)
    {
        float c, s;
        unitRoot (int64_t (8) * i, n, &c, &s);
        mergeCoarse->data[i] = FloatPair { c, s };
        splitCoarse->data[i] = FloatPair { 0.5f * c, 0.5f * s };
    }
    return true;
}

LargeRealFftPlan* buildLargeRealFftPlan (LargeRealFftPlan* plan, int32_t n, int32_t zeroPadFactor)
{
    // Empties every vector and nulls every codelet pointer, so a failure at any later point leaves
    // a plan that can be released. A plan that still owns tables must be released first, or their
    // memory is lost.
    std::memset (static_cast<void*> (plan), 0, sizeof (*plan));
    plan->size = n;
    // The division rounds down: N = 512 with factor 3 keeps 170 points. The factor must not be 0,
    // so check sizes with largeRealFftServes beforehand.
    plan->dataPoints = (n / 2) / zeroPadFactor;
    const int32_t N = n / 2;

    LargeTwoFactorPlan temp;
    const bool complexBuilt = buildLargeTwoFactorPlan (&temp, N, 0) != nullptr;
    // The move comes before the check for failure, so that partly built tables also end up in
    // plan, where the caller's release finds them.
    moveLargeTwoFactorPlan (&plan->complexPlan, &temp);
    releaseLargeTwoFactorTables (&temp);
    if (! complexBuilt)
        return nullptr;

    if (! fillSplitTwiddles (n, &plan->splitCos, &plan->splitSin, &plan->mergeCos, &plan->mergeSin))
        return nullptr;
    if (n >= 16384)
    {
        if (! fillCoarseSplitTwiddles (n, plan->fineTwiddles, &plan->splitCoarse, &plan->mergeCoarse))
            return nullptr;
        // Rows 2 and 3 hold roots 1 to 8 in slots 0 to 7, one step ahead of rows 0 and 1. They are
        // filled only from n = 262144 and stay zero below that.
        if (N >= 131072)
            for (int k = 1; k <= 8; ++k)
                unitRoot (k, n, &plan->fineTwiddles[2][k - 1], &plan->fineTwiddles[3][k - 1]);
    }
    if (! growZeroed (plan->scratch, uint64_t (2 * N + 16)))
        return nullptr;

    const bool padded = plan->dataPoints > 0 && plan->dataPoints < N;
    const LargeTwoFactorPlan& cp = plan->complexPlan;
    if (cp.twiddleFlags == 1)
    {
        // The fixed-size first passes assume a column spacing as well as a factor, so both must
        // match; any other combination gets the general pass. The last passes further down are
        // chosen by the second factor alone.
        const bool first16 = cp.firstFactor == 16 && cp.rowPadding == 1;
        const bool first8 = cp.firstFactor == 8 && cp.rowPadding == 0;
        if (padded)
        {
            plan->forwardFirstPass = first16  ? largeFirstPass16Padded
                                     : first8 ? largeFirstPass8Padded
                                              : largeFirstPassPadded;
            plan->forwardFirstPassWindowed = first16  ? largeFirstPass16PaddedWindowed
                                             : first8 ? largeFirstPass8PaddedWindowed
                                                      : largeFirstPassPaddedWindowed;
        }
        else
        {
            plan->forwardFirstPass = first16 ? largeFirstPass16 : first8 ? largeFirstPass8
                                                                         : largeFirstPass;
            plan->forwardFirstPassWindowed = first16  ? largeFirstPass16Windowed
                                             : first8 ? largeFirstPass8Windowed
                                                      : largeFirstPassWindowed;
        }
        const int s = cp.secondFactor;
        plan->inverseLastPass = s == 16 ? rowTwiddledLastPass16 : s == 32 ? rowTwiddledLastPass32
                                                                          : rowTwiddledLastPass;
        plan->inverseLastPassWindowed = s == 16   ? rowTwiddledLastPass16Windowed
                                        : s == 32 ? rowTwiddledLastPass32Windowed
                                                  : rowTwiddledLastPassWindowed;
        // Stays in force for these sizes, because chooseLargePlanCodelets returns at once below n
        // = 1024.
        if (const SmallPlanCodelets* whole = smallPlanCodelets (*plan))
        {
            plan->wholeForward = whole->forward;
            plan->wholeInverse = whole->inverse;
        }
    }
    else
    {
        plan->forwardFirstPass = padded ? columnTwiddledFirstPassPadded : columnTwiddledFirstPass;
        plan->forwardFirstPassWindowed =
            padded ? columnTwiddledFirstPassPaddedWindowed : columnTwiddledFirstPassWindowed;
        plan->inverseLastPass = columnTwiddledLastPass;
        plan->inverseLastPassWindowed = columnTwiddledLastPassWindowed;
    }
    // Whole codelets are added on top of the pass pointers, which stay set because the zero-phase
    // inverse still calls them.
    return chooseLargePlanCodelets (plan) ? plan : nullptr;
}

bool chooseLargePlanCodelets (LargeRealFftPlan* plan)
{
    const int32_t n = plan->size, N = n / 2;
    // The single-codelet tables need at least 512 complex points, which is n = 1024.
    if (n < 1024)
        return true;
    if (! buildSingleCodeletTables (N, &plan->complexPlan))
        return false;

    // By zero-pad factor: 1, 2, 3, 4 and the general member for 5 and more.
    // Without data points the plan is unpadded, as the pass road counts it.
    const uint32_t index = plan->dataPoints > 0 ? uint32_t (N / plan->dataPoints - 1) : 0u;
    // With N = 512, 170 data points give 512 / 170 - 1 = 2, the entry for factor 3. Factor 5
    // leaves 102 points and gives 4, past the end of the table, so the general codelet is used.
    plan->wholeForward = index < 4 ? zeroPadCodelets[index] : singleCodeletRealForwardPaddedGeneral;

    // The inverse with scratch runs its stages in intermediate, as two split
    // arrays of N floats 16 floats apart.
    if (n >= 131072 || n <= 4096)
    {
        // Rounds up with room to spare: for N = 512 this gives 66 blocks, or 1056 floats, where
        // the two arrays span 2N + 16 = 1040. An intermediate that is already large enough is kept
        // as it is.
        const uint64_t blocks = uint64_t ((2 * N + 47) / 16);
        if (plan->complexPlan.intermediate.size < blocks && ! growZeroed (plan->complexPlan.intermediate, blocks))
            return false;
        plan->wholeInverse = singleCodeletRealInverse;
    }

    static const LargeWholeForward sizeForwards[] = { realFft1024Forward, realFft2048Forward, realFft4096Forward,
                                                      realFft8192Forward, realFft16384Forward };
    static const LargeWholeInverse sizeInverses[] = { realFft1024Inverse, realFft2048Inverse, realFft4096Inverse };
    if ((N & (N - 1)) == 0 && N <= 8192)
    {
        // N = 512 gives 0 and N = 8192 gives 4, the last forward entry.
        const int index2 = trailingZeros (uint32_t (N)) - 9;
        // The fixed-size forwards read all N points, so padded plans keep the codelet chosen
        // above. The inverse does not depend on padding, and its fixed version replaces
        // singleCodeletRealInverse for N = 512, 1024 and 2048.
        if (plan->dataPoints == N)
            plan->wholeForward = sizeForwards[index2];
        if (index2 < 3)
            plan->wholeInverse = sizeInverses[index2];
    }
    return true;
}

LargeRealFftPlan* moveLargeRealFftPlan (LargeRealFftPlan* target, LargeRealFftPlan* source)
{
    // Keeps a vector from being taken from itself.
    if (target == source)
        return target;
    moveLargeTwoFactorPlan (&target->complexPlan, &source->complexPlan);
    target->wholeForward = source->wholeForward;
    target->wholeInverse = source->wholeInverse;
    target->zeroPhaseWhole = source->zeroPhaseWhole;
    target->forwardFirstPass = source->forwardFirstPass;
    target->forwardFirstPassWindowed = source->forwardFirstPassWindowed;
    target->inverseLastPass = source->inverseLastPass;
    target->inverseLastPassWindowed = source->inverseLastPassWindowed;
    take (target->splitCos, source->splitCos);
    take (target->splitSin, source->splitSin);
    take (target->mergeCos, source->mergeCos);
    take (target->mergeSin, source->mergeSin);
    // The fine table lies inside the struct, so it is copied while the vectors around it change
    // owner.
    std::memcpy (target->fineTwiddles, source->fineTwiddles, sizeof (target->fineTwiddles));
    take (target->splitCoarse, source->splitCoarse);
    take (target->mergeCoarse, source->mergeCoarse);
    take (target->scratch, source->scratch);
    target->size = source->size;
    target->dataPoints = source->dataPoints;
    return target;
}

// Frees the tables but not the struct, which may be a local, as in setupLargeRealFftBlock. The
// codelet pointers are left set, so the plan must not be executed afterwards.
void releaseLargeRealFftPlan (LargeRealFftPlan* plan)
{
    release (plan->scratch);
    release (plan->mergeCoarse);
    release (plan->splitCoarse);
    release (plan->mergeSin);
    release (plan->mergeCos);
    release (plan->splitSin);
    release (plan->splitCos);
    releaseLargeTwoFactorTables (&plan->complexPlan);
}

void* allocatePlanBlock (size_t recordSize);
void freePlanBlock (void* record);

namespace
{
// Matches the untyped release pointer kept in the block. The tables go first, since they can be
// reached only through the record.
void destroyLargeRealFftRecord (void* record)
{
    releaseLargeRealFftPlan (static_cast<LargeRealFftPlan*> (record));
    freePlanBlock (record);
}
} // namespace

// The block is written only after everything has succeeded, so a false return leaves it as it was.
bool setupLargeRealFftBlock (RealFftPlan* block, int32_t n, int32_t zeroPadFactor)
{
    void* storage = allocatePlanBlock (sizeof (LargeRealFftPlan));
    if (storage == nullptr)
        return false;
    // The move below needs a target whose vectors are empty rather than indeterminate.
    std::memset (storage, 0, sizeof (LargeRealFftPlan));
    LargeRealFftPlan temp;
    const bool built = buildLargeRealFftPlan (&temp, n, zeroPadFactor) != nullptr;
    // Done even when the build failed: storage then owns the partial tables, and a single destroy
    // call frees both them and the record.
    moveLargeRealFftPlan (static_cast<LargeRealFftPlan*> (storage), &temp);
    releaseLargeRealFftPlan (&temp);
    if (! built)
    {
        destroyLargeRealFftRecord (storage);
        return false;
    }
    // From here on the block owns the record and gives it back through releaseLargePlan.
    block->largePlan = storage;
    block->releaseLargePlan = destroyLargeRealFftRecord;
    block->kind = 3;
    block->forward = largeRealFftForward;
    block->inverse = largeRealFftInverse;
    return true;
}

// Valid only on a block that setupLargeRealFftBlock completed, because the cast relies on
// largePlan holding a LargeRealFftPlan.
void largeRealFftForward (RealFftPlan* block, const float* in, float* re, float* im,
                          const float* window)
{
    executeLargeRealForward (static_cast<LargeRealFftPlan*> (block->largePlan), in, re, im, window);
}

void largeRealFftInverse (RealFftPlan* block, const float* re, const float* im, float* out,
                          const float* window)
{
    executeLargeRealInverse (static_cast<LargeRealFftPlan*> (block->largePlan), re, im, out, window);
}

} // namespace HV_ISA_NS
} // namespace hvfft
