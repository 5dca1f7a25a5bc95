#pragma once

// The program's real FFT object and its split spectra.

#include "fft/FftFrontEnd.h"
#include "reverb/engine/AlignedBuffer.h"

#include <memory>
#include <unordered_map>

namespace hvk
{

// One split-complex spectrum: real parts, then imaginary parts, same size.
struct SplitSpectrum
{
    AlignedBuffer real;
    AlignedBuffer imag;

    bool resize (int bins)
    {
        const bool a = real.resize (bins);
        const bool b = imag.resize (bins);
        return a && b;
    }
};

struct FftWrapperImpl
{
    hvfft::RealFftHandle* handle = nullptr; // null when the front end refused the size
    int size = 0;                           // n when the handle exists, else 0
    hvfft::ZeroPhaseIfftHandle* zeroPhaseHandle = nullptr;
    // n floats whose upper half stays zero: the forward transform of n/2
    // samples copies them into the lower half, so that the convolvers sharing
    // the wrapper need not each keep a zeroed half of their own.
    AlignedBuffer padded;
    // Large sizes: the work of one transform in steps (hvfft::RealFftSteps),
    // held by one convolver at a time (stepOwner, else null). Not touched
    // until a transform runs in steps.
    AlignedBuffer stepWork;
    const void* stepOwner = nullptr;
};

// One real FFT of a fixed size n, with n/2 + 1 bins and the scale 1/n that
// undoes the unnormalised inverse. Transforms run through the front end:
// hvfft::realFftForward(wrapper.impl->handle, ...). A refused size leaves a
// null handle, through which no transform may run.
class FftWrapper
{
public:
    explicit FftWrapper (int n);
    ~FftWrapper();
    FftWrapper (const FftWrapper&) = delete;
    FftWrapper& operator= (const FftWrapper&) = delete;

    std::unique_ptr<FftWrapperImpl> impl;
    int size = 0;
    float scale = 0.0f;
    int binCount = 0;
};

// Takes the wrapper out of its owner (leaving null) and destroys it; null is fine.
void destroyFftWrapper (std::unique_ptr<FftWrapper>& owner);

// The engine's wrappers keyed by FFT size, shared by its convolvers.
using FftWrapperMap = std::unordered_map<int, std::unique_ptr<FftWrapper>>;

} // namespace hvk
