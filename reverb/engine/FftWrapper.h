#pragma once

// The program's real FFT object and its split spectra.

#include "fft/FftFrontEnd.h"
#include "reverb/engine/AlignedBuffer.h"

#include <algorithm>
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
    // Large sizes: the work of transforms in steps (hvfft::RealFftSteps), two
    // at a time (a stereo pair's), each held by one convolver (its owner, else
    // null). Not touched until a transform runs in steps. Audio thread.
    static constexpr int stepSlots = 2;
    AlignedBuffer stepWork[stepSlots];
    const void* stepOwner[stepSlots] = {};
    bool stepWorkTouched = false;
    // Off the stream (prepare): brings the step work's pages in, so that the
    // first transform in steps does not meet them on the audio thread.
    void touchStepWork() noexcept
    {
        if (stepWorkTouched)
            return;
        for (auto& work : stepWork)
            if (work.data != nullptr)
                std::fill (work.data, work.data + work.size, 0.0f);
        stepWorkTouched = true;
    }
    // A free slot's work, now held by `owner`; null when none is free.
    float* claimStepWork (const void* owner) noexcept
    {
        for (int i = 0; i < stepSlots; ++i)
            if (stepOwner[i] == nullptr && stepWork[i].data != nullptr)
            {
                stepOwner[i] = owner;
                return stepWork[i].data;
            }
        return nullptr;
    }
    bool stepWorkFree() const noexcept
    {
        for (int i = 0; i < stepSlots; ++i)
            if (stepOwner[i] == nullptr && stepWork[i].data != nullptr)
                return true;
        return false;
    }
    void releaseStepWork (const float* work) noexcept
    {
        for (int i = 0; i < stepSlots; ++i)
            if (stepWork[i].data == work)
                stepOwner[i] = nullptr;
    }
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
