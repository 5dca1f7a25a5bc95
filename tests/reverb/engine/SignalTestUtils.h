#pragma once

// Signals and references shared by the engine's tests and benchmarks.

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace testutil
{

// n draws of a distribution from a generator seeded with seed.
template <typename Distribution>
std::vector<float> draw (int n, unsigned seed, Distribution d)
{
    std::mt19937 rng (seed);
    std::vector<float> v ((size_t) std::max (n, 0));
    for (auto& x : v)
        x = d (rng);
    return v;
}

// Uniform white noise in [-level, level], the same for the same seed.
inline std::vector<float> noise (int n, unsigned seed, float level = 1.0f)
{
    return draw (n, seed, std::uniform_real_distribution<float> (-level, level));
}

// Gaussian noise with the given standard deviation.
inline std::vector<float> gaussianNoise (int n, unsigned seed, float sigma)
{
    return draw (n, seed, std::normal_distribution<float> (0.0f, sigma));
}

// A few random impulses in silence: cheap to convolve directly at any length.
inline std::vector<float> sparse (int n, int count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> pos (0, n - 1);
    std::uniform_real_distribution<float> amp (-1.0f, 1.0f);
    std::vector<float> v ((size_t) n, 0.0f);
    for (int i = 0; i < count; ++i)
        v[(size_t) pos (rng)] = amp (rng);
    return v;
}

// Largest magnitude.
template <typename T>
double peak (const std::vector<T>& x)
{
    double p = 0.0;
    for (T v : x)
        p = std::max (p, (double) std::abs (v));
    return p;
}

// y[n] = sum_k h[k] x[n - k] in double, for n below outputLength (the input's
// length when 0). Zero inputs are skipped, so sparse inputs are cheap.
inline std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h,
                                              int outputLength = 0)
{
    const size_t n = outputLength > 0 ? (size_t) outputLength : x.size();
    std::vector<double> y (n, 0.0);
    for (size_t m = 0; m < std::min (x.size(), n); ++m)
    {
        if (x[m] == 0.0f)
            continue;
        const size_t end = std::min (h.size(), n - m);
        for (size_t k = 0; k < end; ++k)
            y[m + k] += (double) x[m] * (double) h[k];
    }
    return y;
}

// Naive DFT bin of a real signal, in double.
inline std::complex<double> dftBin (const std::vector<float>& x, double k)
{
    std::complex<double> sum = 0.0;
    const double w = -2.0 * M_PI * k / (double) x.size();
    for (size_t n = 0; n < x.size(); ++n)
        sum += (double) x[n] * std::polar (1.0, w * (double) n);
    return sum;
}

// Power of every bin 0..N/2 by a naive DFT (fine for N of a few thousand).
inline std::vector<double> powerSpectrum (const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<double> cosT (n), sinT (n), p (n / 2 + 1);
    for (size_t i = 0; i < n; ++i)
    {
        cosT[i] = std::cos (2.0 * M_PI * (double) i / (double) n);
        sinT[i] = std::sin (2.0 * M_PI * (double) i / (double) n);
    }
    for (size_t k = 0; k <= n / 2; ++k)
    {
        double re = 0, im = 0;
        size_t idx = 0;
        for (size_t i = 0; i < n; ++i)
        {
            re += x[i] * cosT[idx];
            im -= x[i] * sinT[idx];
            idx += k;
            if (idx >= n)
                idx -= n;
        }
        p[k] = re * re + im * im;
    }
    return p;
}

inline double rms (const float* x, size_t n)
{
    double s = 0;
    for (size_t i = 0; i < n; ++i)
        s += (double) x[i] * x[i];
    return std::sqrt (s / (double) n);
}

} // namespace testutil
