#pragma once

// The bins a real FFT of n = 2u points takes straight from its packed
// u-point spectrum Z (z[k] = x[2k] + i*x[2k+1]) rather than from the
// spectrum passes, shared by every wide build's plans that pack their input.

#include "fft/isa/FftBuild.h"

namespace hvfft
{
namespace HV_ISA_NS
{

// Bins 0 and u from Z[0], bin u/2 from Z[u/2] conjugated.
inline void storeFixedBins (int32_t u, float z0Re, float z0Im, float zHalfRe, float zHalfIm, float* outRe,
                            float* outIm)
{
    outRe[0] = z0Re + z0Im;
    outIm[0] = 0.0f;
    outRe[u] = z0Re - z0Im;
    outIm[u] = 0.0f;
    outRe[u / 2] = zHalfRe;
    outIm[u / 2] = -zHalfIm;
}

inline void storeFixedBins (int32_t u, const float* zr, const float* zi, float* outRe, float* outIm)
{
    storeFixedBins (u, zr[0], zi[0], zr[u / 2], zi[u / 2], outRe, outIm);
}

// The inverse's side: 2*Z[0] from bins 0 and u (their imaginary parts never
// read), 2*Z[u/2] from bin u/2 (imaginary part halfIm).
inline void storeFixedEntries (int32_t u, const float* inRe, float halfIm, float* zr, float* zi)
{
    zr[0] = inRe[u] + inRe[0];
    zi[0] = inRe[0] - inRe[u];
    zr[u / 2] = inRe[u / 2] + inRe[u / 2];
    zi[u / 2] = -2.0f * halfIm;
}

inline void storeFixedEntries (int32_t u, const float* inRe, const float* inIm, float* zr, float* zi)
{
    storeFixedEntries (u, inRe, inIm[u / 2], zr, zi);
}

} // namespace HV_ISA_NS
} // namespace hvfft
