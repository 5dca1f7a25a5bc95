#pragma once

// Moves and releases of the fields both block plans' records share: the two
// plans differ in their lanes and codelets, not in these tables.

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

// The real-FFT records of both plans: the complex plan, the codelets and the
// spectrum passes' tables. Plan A's block twiddles are its move's own.
template <class RealRecord>
RealRecord& moveRealRecord (RealRecord& dst, RealRecord& src)
{
    moveTwoFactorRecord (dst.complexPlan, src.complexPlan);
    dst.fusedForward = src.fusedForward;
    dst.fusedInverse = src.fusedInverse;
    dst.fusedZeroPhaseInverse = src.fusedZeroPhaseInverse;
    dst.forwardFirstPass = src.forwardFirstPass;
    dst.forwardFirstPassWindowed = src.forwardFirstPassWindowed;
    dst.inverseLastPass = src.inverseLastPass;
    dst.inverseLastPassWindowed = src.inverseLastPassWindowed;
    if (&dst != &src)
    {
        takeBuffer (dst.forwardTwiddleRe, src.forwardTwiddleRe);
        takeBuffer (dst.forwardTwiddleIm, src.forwardTwiddleIm);
        takeBuffer (dst.inverseTwiddleRe, src.inverseTwiddleRe);
        takeBuffer (dst.inverseTwiddleIm, src.inverseTwiddleIm);
        takeBuffer (dst.halfSpectrum, src.halfSpectrum);
    }
    dst.size = src.size;
    dst.dataLength = src.dataLength;
    return dst;
}

template <class RealRecord>
void releaseRealRecord (RealRecord& plan)
{
    releaseBuffer (plan.halfSpectrum);
    releaseBuffer (plan.inverseTwiddleIm);
    releaseBuffer (plan.inverseTwiddleRe);
    releaseBuffer (plan.forwardTwiddleIm);
    releaseBuffer (plan.forwardTwiddleRe);
    releaseTwoFactorRecord (plan.complexPlan);
}

} // namespace avx512
} // namespace hvfft
