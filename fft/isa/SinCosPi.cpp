// Single-precision sine and cosine of pi*e for the twiddle tables. Every
// table of every plan is filled through this one routine, so two plans of
// the same size always hold bit-identical twiddles.

#include "fft/isa/FftBuild.h"

#include <cstring>

namespace hvfft
{
namespace HV_ISA_NS
{
namespace
{
float maskHigh (float v)
{
    uint32_t bits;
    std::memcpy (&bits, &v, 4);
    bits &= 0xfffff000u;
    float r;
    std::memcpy (&r, &bits, 4);
    return r;
}
} // namespace

void sinCosPi (float e, float* cosOut, float* sinOut)
{
    const float x = 4.0f * e;
    int32_t q0 = static_cast<int32_t> (x);
    if (q0 >= 0)
        q0 += 1;
    const int32_t q = q0 & ~1;
    const float h = x - static_cast<float> (q);
    const int32_t p = q / 2;
    const float l = h * h;

    // sin(pi*h/4), with pi/4 split as 0.78515625 + 0.000241913396 and the
    // rounding error of the leading product carried separately.
    const float P = (((((-1.75724768e-09f * l + 3.13361681e-07f) * l - 3.65762025e-05f) * l
                       + 0.00249039452f)
                          * l
                      - 2.65180479e-05f)
                         * l
                     + 0.000241913396f)
                    + l * -0.0807189941f;
    const float hh = maskHigh (h);
    const float e1 = (h - hh) * 0.78515625f + (hh * 0.78515625f - h * 0.78515625f);
    const float S = (P * h + e1) + h * 0.78515625f;

    // cos(pi*h/4), again with the error of the leading term carried.
    const float Q = (((((1.15011591e-10f * l - 2.46113689e-08f) * l + 3.59086039e-06f) * l
                       - 0.000325991889f)
                          * l
                      + 0.0158543438f)
                         * l
                     - 7.5528158e-05f)
                    * l;
    const float b = -0.308349609375f * l;
    const float lh = maskHigh (l);
    const float e2 = (l - lh) * -0.308349609375f + (lh * -0.308349609375f - l * -0.308349609375f);
    const float a = b + 1.0f;
    const float C = (Q + (((1.0f - a) + b) + e2)) + a;

    const bool swap = (p & 1) != 0;
    float c = swap ? S : C;
    float s = swap ? C : S;
    if (((p + 1) & 2) != 0)
        c = -c;
    if ((p & 2) != 0)
        s = -s;
    *cosOut = c;
    *sinOut = s;
}

} // namespace HV_ISA_NS
} // namespace hvfft
