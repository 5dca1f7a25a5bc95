#include "reverb/engine/FftWrapper.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace hvk
{

FftWrapper::FftWrapper (int n)
    : impl (std::make_unique<FftWrapperImpl>()), size (n), scale (1.0f / static_cast<float> (n)),
      binCount (n / 2 + 1)
{
    impl->handle = hvfft::createRealFft (n);
    impl->size = impl->handle != nullptr ? n : 0;
    // Sizes the library refused get no scratch either.
    if (impl->handle != nullptr && impl->padded.resize (n))
        std::memset (impl->padded.data, 0, sizeof (float) * (std::size_t) n);
    // Transforms from this size up may outweigh a short block's share of the spread work.
    constexpr int smallestStepped = 8192;
    if (impl->handle != nullptr && n >= smallestStepped)
        for (auto& work : impl->stepWork)
            work.resize ((int) hvfft::realFftStepWorkFloats (impl->handle));
}

FftWrapper::~FftWrapper()
{
    if (impl == nullptr)
        return;
    impl->padded.release();
    for (auto& work : impl->stepWork)
        work.release();
    hvfft::destroyZeroPhaseIfft (impl->zeroPhaseHandle);
    hvfft::destroyRealFft (impl->handle);
    impl.reset();
}

void destroyFftWrapper (std::unique_ptr<FftWrapper>& owner)
{
    std::unique_ptr<FftWrapper> taken = std::move (owner);
    taken.reset();
}

} // namespace hvk
