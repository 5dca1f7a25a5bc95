#pragma once

// Moves and releases of what both block plans' records hold alike: the two
// plans' two-factor records differ in their lanes, not in their tables.

#include "fft/isa/FftBuild.h"

#ifndef HV_ISA_AVX512
#error "the block plans belong to the AVX-512 build"
#endif

namespace hvfft
{
namespace avx512
{

// Move of one buffer: the destination's released, the source's taken over
// and the source left empty.
template <class T>
void takeBuffer (AlignedVector<T>& to, AlignedVector<T>& from)
{
    releaseBuffer (to);
    to = from;
    from = {};
}

// A move onto itself keeps the tables.
template <class TwoFactorRecord>
TwoFactorRecord& moveTwoFactorRecord (TwoFactorRecord& dst, TwoFactorRecord& src)
{
    dst.wholeTransform = src.wholeTransform;
    dst.firstStage = src.firstStage;
    dst.secondStage = src.secondStage;
    dst.lateCrossTwiddles = src.lateCrossTwiddles;
    if (&dst != &src)
    {
        takeBuffer (dst.firstFactorTwiddles, src.firstFactorTwiddles);
        takeBuffer (dst.secondFactorTwiddles, src.secondFactorTwiddles);
        takeBuffer (dst.crossTwiddlesEarly, src.crossTwiddlesEarly);
        takeBuffer (dst.crossTwiddlesLate, src.crossTwiddlesLate);
        takeBuffer (dst.rowOrder, src.rowOrder);
        takeBuffer (dst.workBuffer, src.workBuffer);
        takeBuffer (dst.scratch, src.scratch);
    }
    dst.firstFactor = src.firstFactor;
    dst.secondFactor = src.secondFactor;
    dst.columnPadding = src.columnPadding;
    return dst;
}

template <class TwoFactorRecord>
void releaseTwoFactorRecord (TwoFactorRecord& plan)
{
    releaseBuffer (plan.scratch);
    releaseBuffer (plan.workBuffer);
    releaseBuffer (plan.rowOrder);
    releaseBuffer (plan.crossTwiddlesLate);
    releaseBuffer (plan.crossTwiddlesEarly);
    releaseBuffer (plan.secondFactorTwiddles);
    releaseBuffer (plan.firstFactorTwiddles);
}

} // namespace avx512
} // namespace hvfft
