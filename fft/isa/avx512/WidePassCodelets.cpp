// Plan A's pass codelets: the forward first passes (packed real input to
// scratch, both families, full or zero-padded, general or d = 16) and the
// inverse last passes (scratch to the real output).

#include "fft/isa/avx512/WideBlockKernels.h"

namespace hvfft
{
namespace avx512
{
using namespace wideblock;
namespace
{
// Each forward codelet fixes its template flags at compile time and runs the first stage's column
// DFTs straight from the packed real input into the plan's scratch; a second stage has to follow.
// Each inverse codelet is the other end: it reads a scratch that a first stage has already filled
// and writes interleaved real samples. Both directions work in the buffers of one plan, so two
// transforms must not overlap on it. The slice functions recognise the plan's installed codelet by
// its address and run the same templates over part of the groups or tiles.
template <bool PreTwiddled, bool Fixed16, bool Windowed, bool Padded>
void forwardPass (const WideBlockRealFftPlan* plan, const float* in, const float* window)
{
    const WideTwoFactorPlan& complex = plan->complexPlan;
    // With m = 64 and dataLength = 32, the quotient below is (32 + 15) / 16 = 2 groups, columns 0
    // to 31; columns 32 to 63 hold nothing but padding. Once dataLength exceeds m the quotient
    // passes the m / 16 groups that exist, for example 16 against 1 when d = m = 16, so treat it
    // as an upper bound and not as the number of groups.
    const int64_t dataLength = Padded ? plan->dataLength : int64_t (complex.firstFactor) * complex.secondFactor;
    const PackedRealInput<Windowed, Padded> input { in, window, dataLength };
    // A group holds data when its first column lies below dataLength.
    columnPass<PreTwiddled, Fixed16> (complex, input, (dataLength + 15) / 16);
}

// Slice form of forwardPass. The data length and the group bound stay those of the whole transform
// whatever the slice, and [first, end) alone selects the work, so slices that together cover all
// groups leave the same scratch as one full pass.
template <bool PreTwiddled, bool Fixed16>
void forwardPassGroups (const WideBlockRealFftPlan* plan, const float* in, int32_t first, int32_t end)
{
    const WideTwoFactorPlan& complex = plan->complexPlan;
    const int64_t dataLength = int64_t (complex.firstFactor) * complex.secondFactor;
    const PackedRealInput<false, false> input { in, nullptr, dataLength };
    columnPass<PreTwiddled, Fixed16> (complex, input, (dataLength + 15) / 16, first, end);
}

// The true argument makes the row pass apply the cross twiddles, which the late family's first
// stage left out. The default range stands for every tile and relies on the row pass to stop at
// the last one.
template <bool Windowed>
void inverseLatePass (const WideBlockRealFftPlan* plan, float* out, const float* window, int64_t first = 0,
                      int64_t end = INT64_MAX)
{
    // Outputs of one row DFT lie d complex points apart, since row r yields X[r + d*s]. With d =
    // 16, r = 3 and s = 2 that is point 35, the real samples 70 and 71.
    InterleavedOut<Windowed> output { out, window, plan->complexPlan.firstFactor };
    rowPassGeneral<true> (plan->complexPlan, output, first, end);
}

template <int M, bool Windowed>
void inverseLatePassFixed (const WideBlockRealFftPlan* plan, float* out, const float* window, int64_t first = 0,
                           int64_t end = INT64_MAX)
{
    InterleavedOut<Windowed> output { out, window, plan->complexPlan.firstFactor };
    // The first radix follows from M: 4 for 16 points (4 x 4) and 8 for 32 (8 x 4). Any other M
    // would also get 8, so a new size needs this choice checked. Both sizes belong to the late
    // family, hence the constant true.
    rowPass<M == 16 ? 4 : 8, M, true> (plan->complexPlan, kFixedOrder<M>.v, output, first, end);
}

// For scratch whose columns were already multiplied by the cross twiddles in the first stage;
// applying them again here would give wrong samples, so the family must match the first stage that
// ran.
template <bool Windowed>
void inverseEarlyPass (const WideBlockRealFftPlan* plan, float* out, const float* window, int64_t first = 0,
                       int64_t end = INT64_MAX)
{
    InterleavedOut<Windowed> output { out, window, plan->complexPlan.firstFactor };
    rowPassGeneral<false> (plan->complexPlan, output, first, end);
}
} // namespace

// The flags are, in order, PreTwiddled, Fixed16, Windowed and Padded. These wrappers give each
// combination a plain function whose address a plan can store and wideForwardPassGroups can
// compare.
void wideForwardPass (const WideBlockRealFftPlan* p, const float* in) { forwardPass<false, false, false, false> (p, in, nullptr); }
void wideForwardPassWindowed (const WideBlockRealFftPlan* p, const float* in, const float* w) { forwardPass<false, false, true, false> (p, in, w); }
void wideForwardPass16 (const WideBlockRealFftPlan* p, const float* in) { forwardPass<false, true, false, false> (p, in, nullptr); }
void wideForwardPass16Windowed (const WideBlockRealFftPlan* p, const float* in, const float* w) { forwardPass<false, true, true, false> (p, in, w); }
void wideForwardPassPadded (const WideBlockRealFftPlan* p, const float* in) { forwardPass<false, false, false, true> (p, in, nullptr); }
void wideForwardPassPaddedWindowed (const WideBlockRealFftPlan* p, const float* in, const float* w) { forwardPass<false, false, true, true> (p, in, w); }
void wideForwardPassPadded16 (const WideBlockRealFftPlan* p, const float* in) { forwardPass<false, true, false, true> (p, in, nullptr); }
void wideForwardPassPadded16Windowed (const WideBlockRealFftPlan* p, const float* in, const float* w) { forwardPass<false, true, true, true> (p, in, w); }

void wideForwardPreTwiddledPass (const WideBlockRealFftPlan* p, const float* in) { forwardPass<true, false, false, false> (p, in, nullptr); }
void wideForwardPreTwiddledPassWindowed (const WideBlockRealFftPlan* p, const float* in, const float* w) { forwardPass<true, false, true, false> (p, in, w); }
void wideForwardPreTwiddledPass16 (const WideBlockRealFftPlan* p, const float* in) { forwardPass<true, true, false, false> (p, in, nullptr); }
void wideForwardPreTwiddledPass16Windowed (const WideBlockRealFftPlan* p, const float* in, const float* w) { forwardPass<true, true, true, false> (p, in, w); }
void wideForwardPreTwiddledPassPadded (const WideBlockRealFftPlan* p, const float* in) { forwardPass<true, false, false, true> (p, in, nullptr); }
void wideForwardPreTwiddledPassPaddedWindowed (const WideBlockRealFftPlan* p, const float* in, const float* w) { forwardPass<true, false, true, true> (p, in, w); }
void wideForwardPreTwiddledPassPadded16 (const WideBlockRealFftPlan* p, const float* in) { forwardPass<true, true, false, true> (p, in, nullptr); }
void wideForwardPreTwiddledPassPadded16Windowed (const WideBlockRealFftPlan* p, const float* in, const float* w) { forwardPass<true, true, true, true> (p, in, w); }

void wideInversePass (const WideBlockRealFftPlan* p, float* out) { inverseLatePass<false> (p, out, nullptr); }
void wideInversePassWindowed (const WideBlockRealFftPlan* p, float* out, const float* w) { inverseLatePass<true> (p, out, w); }
void wideInversePass16 (const WideBlockRealFftPlan* p, float* out) { inverseLatePassFixed<16, false> (p, out, nullptr); }
void wideInversePass16Windowed (const WideBlockRealFftPlan* p, float* out, const float* w) { inverseLatePassFixed<16, true> (p, out, w); }
void wideInversePass32 (const WideBlockRealFftPlan* p, float* out) { inverseLatePassFixed<32, false> (p, out, nullptr); }
void wideInversePass32Windowed (const WideBlockRealFftPlan* p, float* out, const float* w) { inverseLatePassFixed<32, true> (p, out, w); }
void wideInversePreTwiddledPass (const WideBlockRealFftPlan* p, float* out) { inverseEarlyPass<false> (p, out, nullptr); }
void wideInversePreTwiddledPassWindowed (const WideBlockRealFftPlan* p, float* out, const float* w) { inverseEarlyPass<true> (p, out, w); }

bool wideForwardPassGroups (const WideBlockRealFftPlan* p, const float* in, int32_t first, int32_t end)
{
    // Only the unwindowed pointer is consulted. A plan holding a padded codelet matches none of
    // the four and gets false before scratch is touched, so the caller must then run the pass
    // whole.
    const auto pass = p->forwardFirstPass;
    if (pass == wideForwardPass)
        forwardPassGroups<false, false> (p, in, first, end);
    else if (pass == wideForwardPass16)
        forwardPassGroups<false, true> (p, in, first, end);
    else if (pass == wideForwardPreTwiddledPass)
        forwardPassGroups<true, false> (p, in, first, end);
    else if (pass == wideForwardPreTwiddledPass16)
        forwardPassGroups<true, true> (p, in, first, end);
    else
        return false;
    return true;
}

// Every group of the first stage must be finished before the first tile runs, because each row DFT
// takes a value from every column. A tile's results are spread over the output with stride d, so
// no leading part of the output is complete until all tiles are done.
bool wideInversePassTiles (const WideBlockRealFftPlan* p, float* out, int32_t first, int32_t end)
{
    const auto pass = p->inverseLastPass;
    if (pass == wideInversePass)
        inverseLatePass<false> (p, out, nullptr, first, end);
    else if (pass == wideInversePass16)
        inverseLatePassFixed<16, false> (p, out, nullptr, first, end);
    else if (pass == wideInversePass32)
        inverseLatePassFixed<32, false> (p, out, nullptr, first, end);
    else if (pass == wideInversePreTwiddledPass)
        inverseEarlyPass<false> (p, out, nullptr, first, end);
    else
        return false;
    return true;
}

} // namespace avx512
} // namespace hvfft
