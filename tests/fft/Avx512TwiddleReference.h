#pragma once

// The twiddle W_a^k = e^(-2 pi i k / a) that every table of the AVX-512
// build's large plans holds: the scalar half-turn reference at the angle
// -2r/a (r = k mod a) rounded to single precision.

#include "tests/fft/HalfTurnReference.h"

#include <cstdint>

namespace avx512plans
{
struct Twiddle
{
    float re, im;
};

inline Twiddle referenceTwiddle (int64_t k, int64_t a)
{
    const int64_t r = ((k % a) + a) % a;
    Twiddle w;
    fftref::halfTurnReference (float (r) * -2.0f / float (a), &w.re, &w.im);
    return w;
}
} // namespace avx512plans
