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

#include <cstddef>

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

// A transform in steps: the same values, bit for bit, as realFftForward or
// realFftInverse, its passes spread over calls (the first call reads the
// input, the last writes the output; the caller keeps both arrays meanwhile,
// and `work` of realFftStepWorkFloats floats, 64-byte aligned, untouched).
// No window. Other transforms of the handle may run between the calls.
struct RealFftSteps
{
    RealFftHandle* handle = nullptr;
    RealFftStepArgs args {};
    int32_t inverse = 0;
    int32_t done = 0;  // steps run
    int32_t count = 0; // steps in all
};

// Floats of work a transform of the handle's size in steps needs (0: its
// transforms run in one step).
inline std::size_t realFftStepWorkFloats (const RealFftHandle* h)
{
    return (std::size_t) h->table->realFftStepWork (h->plan);
}

// Steps of a forward (or inverse) transform of the handle's size.
inline int realFftStepCount (const RealFftHandle* h, bool inverse)
{
    return h->table->realFftStepCount (h->plan, inverse ? 1 : 0);
}

// Audio thread.
inline void beginRealFftForward (RealFftSteps& s, RealFftHandle* h, const float* in, float* re, float* im,
                                 float* work)
{
    s = RealFftSteps { h, RealFftStepArgs { in, nullptr, re, im, work }, 0, 0, realFftStepCount (h, false) };
}

// Audio thread.
inline void beginRealFftInverse (RealFftSteps& s, RealFftHandle* h, const float* re, const float* im, float* out,
                                 float* work)
{
    s = RealFftSteps { h, RealFftStepArgs { re, im, out, nullptr, work }, 1, 0, realFftStepCount (h, true) };
}

// Runs up to maxSteps more steps (one at least); true once the transform is done. Audio thread.
inline bool runRealFftSteps (RealFftSteps& s, int maxSteps)
{
    for (int i = 0; i < (maxSteps > 1 ? maxSteps : 1) && s.done < s.count; ++i)
        s.handle->table->realFftStep (s.handle->plan, &s.args, s.inverse, s.done++);
    return s.done >= s.count;
}

void destroyZeroPhaseIfft (ZeroPhaseIfftHandle* handle);

} // namespace hvfft
