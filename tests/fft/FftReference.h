#pragma once

// Double-precision references for the FFT tests: a naive DFT (exact by
// construction, O(n^2), small n only) and a radix-2 FFT checked against it,
// used for the large sizes.

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace fftref
{
using cd = std::complex<double>;

inline std::vector<cd> naiveDft (const std::vector<cd>& x, int sign)
{
    const size_t n = x.size();
    std::vector<cd> out (n);
    for (size_t k = 0; k < n; ++k)
    {
        cd acc = 0;
        for (size_t t = 0; t < n; ++t)
        {
            const double a = sign * 2.0 * M_PI * double ((k * t) % n) / double (n);
            acc += x[t] * cd (std::cos (a), std::sin (a));
        }
        out[k] = acc;
    }
    return out;
}

// Iterative radix-2 FFT in double; sign -1 forward, +1 inverse, unscaled.
inline std::vector<cd> fft (std::vector<cd> a, int sign)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        for (size_t i = 0; i < len / 2; ++i)
        {
            const double ang = sign * 2.0 * M_PI * double (i) / double (len);
            const cd w (std::cos (ang), std::sin (ang));
            for (size_t s = 0; s < n; s += len)
            {
                const cd u = a[s + i], v = a[s + i + len / 2] * w;
                a[s + i] = u + v;
                a[s + i + len / 2] = u - v;
            }
        }
    }
    return a;
}

inline std::vector<cd> realForward (const std::vector<float>& x)
{
    std::vector<cd> c (x.begin(), x.end());
    auto spectrum = fft (c, -1);
    spectrum.resize (x.size() / 2 + 1);
    return spectrum;
}

// Unscaled inverse of a half spectrum, imaginary parts of DC and Nyquist ignored.
inline std::vector<double> realInverse (const std::vector<float>& re, const std::vector<float>& im)
{
    const size_t n = (re.size() - 1) * 2;
    std::vector<cd> full (n);
    for (size_t k = 0; k <= n / 2; ++k)
    {
        const double i = (k == 0 || k == n / 2) ? 0.0 : im[k];
        full[k] = cd (re[k], i);
        if (k > 0 && k < n / 2)
            full[n - k] = cd (re[k], -i);
    }
    auto t = fft (full, +1);
    std::vector<double> out (n);
    for (size_t j = 0; j < n; ++j)
        out[j] = t[j].real();
    return out;
}

inline std::vector<float> randomSignal (size_t n, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& s : v)
        s = d (rng);
    return v;
}

// Relative RMS error of a complex result against the reference.
inline double relRms (const std::vector<float>& re, const std::vector<float>& im,
                      const std::vector<cd>& ref)
{
    double err = 0, mag = 0;
    for (size_t k = 0; k < ref.size(); ++k)
    {
        err += std::norm (cd (re[k], im[k]) - ref[k]);
        mag += std::norm (ref[k]);
    }
    return std::sqrt (err / mag);
}

inline double relRms (const std::vector<float>& got, const std::vector<double>& ref)
{
    double err = 0, mag = 0;
    for (size_t k = 0; k < ref.size(); ++k)
    {
        err += (got[k] - ref[k]) * (got[k] - ref[k]);
        mag += ref[k] * ref[k];
    }
    return std::sqrt (err / mag);
}

// The same floats down to the bit.
inline bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

inline bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

} // namespace fftref
