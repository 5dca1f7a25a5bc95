#pragma once

// The road a real plan's own first and last passes take the place of: the
// complex plan's first stage on the packed input split into real and
// imaginary arrays (windowed, zero past the data), and its second stage with
// the result interleaved, imaginary part first (the inverse runs on exchanged
// parts), then windowed. Every build's pass members give these bits.

#include <cstddef>
#include <vector>

namespace passroad
{
struct SplitInput
{
    std::vector<float> re, im;
};

// Points z[k] = x[2k] + i x[2k+1] (times the window) for k < dataPoints, zero
// up to N.
inline SplitInput splitPackedInput (const std::vector<float>& x, const float* window, int dataPoints, int N)
{
    SplitInput s { std::vector<float> ((size_t) N, 0.0f), std::vector<float> ((size_t) N, 0.0f) };
    for (size_t k = 0; k < (size_t) dataPoints; ++k)
    {
        s.re[k] = window != nullptr ? x[2 * k] * window[2 * k] : x[2 * k];
        s.im[k] = window != nullptr ? x[2 * k + 1] * window[2 * k + 1] : x[2 * k + 1];
    }
    return s;
}

// out[2k] = im[k], out[2k+1] = re[k], times the window.
inline std::vector<float> interleaveSwapped (const std::vector<float>& re, const std::vector<float>& im,
                                             const float* window)
{
    std::vector<float> out (2 * re.size());
    for (size_t k = 0; k < re.size(); ++k)
    {
        out[2 * k] = window != nullptr ? im[k] * window[2 * k] : im[k];
        out[2 * k + 1] = window != nullptr ? re[k] * window[2 * k + 1] : re[k];
    }
    return out;
}
} // namespace passroad
