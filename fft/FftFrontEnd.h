#pragma once

// The FFT library's front end: the one door through which the program
// reaches the library. Handles carry the build that made their plan.
//
// Forward: re[k] + i im[k] = sum_j in[j] e^(-2 pi i jk/n), k = 0..n/2, unscaled;
// im[0] = im[n/2] = 0. Inverse: the unscaled counterpart over the conjugate-
// symmetric extension, ignoring im[0] and im[n/2]; inverse(forward(x)) = n x.
// An optional window multiplies the forward input and the inverse output.
// Arrays may have any alignment; one handle runs one transform at a time.

#include "fft/FftRecords.h"

namespace hvfft
{

struct RealFftHandle
{
    RealFftPlan* plan;
    RealFftForwardEntry forward;
    RealFftInverseEntry inverse;
    uint64_t planWord;
    const FftIsaTable* table;
    int64_t size;
};

struct ZeroPhaseIfftHandle
{
    ZeroPhaseIfftPlan* plan;
    ZeroPhaseIfftEntry exec;
    uint64_t planWord;
    const FftIsaTable* table;
    int64_t size;
};

// Null when n is below 16, not a power of two, too large, or memory ran out.
RealFftHandle* createRealFft (int n);
void destroyRealFft (RealFftHandle* handle);

// Audio thread.
inline void realFftForward (RealFftHandle* h, const float* in, float* re, float* im,
                            const float* window)
{
    h->forward (h->plan, in, re, im, window);
}

// Audio thread.
inline void realFftInverse (RealFftHandle* h, const float* re, const float* im, float* out,
                            const float* window)
{
    h->inverse (h->plan, re, im, out, window);
}

void destroyZeroPhaseIfft (ZeroPhaseIfftHandle* handle);

} // namespace hvfft
