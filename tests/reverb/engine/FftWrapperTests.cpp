/*
 * Checks the sizes and results of FftWrapper, the block handling of AlignedBuffer and the
 * prefilled FftWrapperMap. The transform tests call realFftForward and realFftInverse on the
 * wrapper's impl handle, so a refused size, which leaves that handle null, must be noticed before
 * any transform. The inverse is not normalised: the caller multiplies by the wrapper's scale to
 * get the signal back.
 */
#include "reverb/engine/FftWrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
TEST (FftWrapper, SizeBinsAndScale)
{
    // For n = 64 there are 64 / 2 + 1 = 33 bins, from DC up to and including Nyquist. The scale is
    // 1 / 64 = 0.015625, a power of two that a float holds exactly, so it is compared without
    // tolerance.
    hvk::FftWrapper w (64);
    EXPECT_EQ (w.size, 64);
    EXPECT_EQ (w.binCount, 33);
    EXPECT_EQ (w.scale, 0.015625f);
    ASSERT_NE (w.impl, nullptr);
    EXPECT_NE (w.impl->handle, nullptr);
    EXPECT_EQ (w.impl->size, 64);
    // Construction alone leaves zeroPhaseHandle null, so a user of the wrapper can't assume that
    // it is there.
    EXPECT_EQ (w.impl->zeroPhaseHandle, nullptr);
    // The zero-padded input scratch: n floats, all zero until a transform fills its lower half.
    ASSERT_EQ (w.impl->padded.size, 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (w.impl->padded.data[i], 0.0f) << i;
}

TEST (FftWrapper, RefusedSizeKeepsWrapperWithoutHandle)
{
    // 12 and 48 are not powers of two, 0 and -16 are not positive, and 8 is a power of two but
    // still refused. In each case the constructor gives an object with a valid impl, a null handle
    // and size 0, so the handle tells whether the size was accepted.
    for (int n : { 12, 8, 0, -16, 48 })
    {
        auto w = std::make_unique<hvk::FftWrapper> (n);
        EXPECT_EQ (w->impl->handle, nullptr) << n;
        EXPECT_EQ (w->impl->size, 0) << n;
        // Takes the caller's pointer by reference and leaves it null; an already empty pointer is
        // accepted too.
        hvk::destroyFftWrapper (w);
        EXPECT_EQ (w, nullptr);
    }
    // An absurd size is refused before anything large is allocated.
    hvk::FftWrapper huge (0x7fffffff);
    EXPECT_EQ (huge.impl->handle, nullptr);
    EXPECT_EQ (huge.impl->padded.data, nullptr);
    std::unique_ptr<hvk::FftWrapper> none;
    hvk::destroyFftWrapper (none);
}

TEST (FftWrapper, RoundTripWithScaleRestoresSignal)
{
    for (int n = 64; n <= 65536; n *= 2)
    {
        hvk::FftWrapper w (n);
        hvk::AlignedBuffer x, y;
        hvk::SplitSpectrum s;
        ASSERT_TRUE (x.resize (n));
        ASSERT_TRUE (y.resize (n));
        ASSERT_TRUE (s.resize (w.binCount));
        // Seeding with n gives each size its own signal, and the same one on every run.
        std::mt19937 rng (static_cast<unsigned> (n));
        std::uniform_real_distribution<float> d (-1.0f, 1.0f);
        for (int i = 0; i < n; ++i)
            x.data[i] = d (rng);
        hvfft::realFftForward (w.impl->handle, x.data, s.real.data, s.imag.data, nullptr);
        hvfft::realFftInverse (w.impl->handle, s.real.data, s.imag.data, y.data, nullptr);
        double err = 0;
        // Forward then inverse multiplies the signal by n, so y is scaled by 1 / n before the
        // comparison. The worst sample counts, not the average.
        for (int i = 0; i < n; ++i)
            err = std::max (err, double (std::abs (y.data[i] * w.scale - x.data[i])));
        EXPECT_LT (err, 1e-5) << n;
    }
}

TEST (FftWrapper, ImpulseAtOneGivesUnitPhasor)
{
    const int n = 1024;
    hvk::FftWrapper w (n);
    const size_t count = size_t (n);
    std::vector<float> x (count, 0.0f), re (count / 2 + 1), im (count / 2 + 1);
    x[1] = 1.0f;
    hvfft::realFftForward (w.impl->handle, x.data(), re.data(), im.data(), nullptr);
    // A one at sample 1 transforms to exp(-2 pi i k / n), so this fixes the sign convention as
    // well as the size: at k = 256 of n = 1024 the real part is 0 and the imaginary part is -1.
    for (size_t k = 0; k <= count / 2; ++k)
    {
        ASSERT_NEAR (re[k], std::cos (2 * M_PI * double (k) / n), 1e-6) << k;
        ASSERT_NEAR (im[k], -std::sin (2 * M_PI * double (k) / n), 1e-6) << k;
    }
}

TEST (AlignedBuffer, AlignedAndReusedWhenShrinking)
{
    hvk::AlignedBuffer b;
    EXPECT_EQ (b.alignment, 128);
    EXPECT_EQ (b.data, nullptr);
    ASSERT_TRUE (b.resize (10));
    EXPECT_EQ (reinterpret_cast<uintptr_t> (b.data) % 128, 0u);
    float* first = b.data;
    for (int i = 0; i < 10; ++i)
        b.data[i] = float (i);
    ASSERT_TRUE (b.resize (5));
    EXPECT_EQ (b.data, first);
    EXPECT_EQ (b.size, 5);
    EXPECT_EQ (b.capacity, 10);
    ASSERT_TRUE (b.resize (10));
    EXPECT_EQ (b.data, first);
    EXPECT_EQ (b.data[9], 9.0f); // kept: the block did not change
    // 11 exceeds the capacity of 10, so a new block is needed. Capacity grows to exactly the
    // requested size, with no extra room.
    ASSERT_TRUE (b.resize (11));
    EXPECT_EQ (b.size, 11);
    EXPECT_EQ (b.capacity, 11);
    EXPECT_EQ (reinterpret_cast<uintptr_t> (b.data) % 128, 0u);
    b.data[10] = 1.0f; // the whole new block is usable
}

TEST (AlignedBuffer, MoveTransfersTheBlock)
{
    hvk::AlignedBuffer a;
    ASSERT_TRUE (a.resize (100));
    float* block = a.data;
    hvk::AlignedBuffer b (std::move (a));
    EXPECT_EQ (b.data, block);
    EXPECT_EQ (a.data, nullptr);
    EXPECT_EQ (a.size, 0);
    std::vector<hvk::SplitSpectrum> spectra (3);
    for (auto& s : spectra)
        ASSERT_TRUE (s.resize (33));
    // Growing from 3 to 40 elements makes the vector move its spectra to new storage, which relies
    // on the buffer's move handing over the block.
    spectra.resize (40); // relocation keeps every block valid
    EXPECT_EQ (spectra[0].real.size, 33);
}

TEST (FftWrapperMap, PrefilledSizesAreFoundWithoutCreation)
{
    hvk::FftWrapperMap map;
    for (int n = 64; n <= 65536; n *= 2)
        map[n] = std::make_unique<hvk::FftWrapper> (n);
    // 64 is 2^6 and 65536 is 2^16, which makes 11 powers of two.
    EXPECT_EQ (map.size(), 11u);
    const auto it = map.find (65536);
    ASSERT_NE (it, map.end());
    EXPECT_EQ (it->second->size, 65536);
    EXPECT_NE (it->second->impl->handle, nullptr);
    // Replacing an entry destroys the old wrapper.
    map[64] = std::make_unique<hvk::FftWrapper> (64);
    EXPECT_EQ (map.size(), 11u);
}
} // namespace
