#include "reverb/engine/FftWrapper.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace hvk
{

FftWrapper::FftWrapper (int n)
    : impl (std::make_unique<FftWrapperImpl>()), size (n), scale (1.0f / static_cast<float> (n)),
      binCount (n / 2 + 1)
{
    impl->handle = hvfft::createRealFft (n);
    impl->size = impl->handle != nullptr ? n : 0;
    // Sizes beyond what the library can transform get no scratch either.
    const int bins = (binCount > 0 && n <= hvfft::kMaxFftSize) ? binCount : 0;
    impl->spectrum.real.resize (bins);
    impl->spectrum.imag.resize (bins);
}

FftWrapper::~FftWrapper()
{
    if (impl == nullptr)
        return;
    impl->spectrum.imag.release();
    impl->spectrum.real.release();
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
