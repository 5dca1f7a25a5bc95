#pragma once

#include <cmath>
#include <complex>
#include <vector>

namespace testutil
{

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
