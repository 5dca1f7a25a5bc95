// Placeholders for the kinds not built yet: their create slots refuse every
// request with a null plan.

#include "fft/isa/FftBuild.h"

namespace hvfft
{
namespace HV_ISA_NS
{
ComplexFftPlanRef* createComplexFftPlan(ComplexFftPlanRef* out, int32_t)
{
    *out = ComplexFftPlanRef{};
    return out;
}
void destroyComplexFftPlan(ComplexFftPlan*) {}
ZeroPhaseIfftPlanRef* createZeroPhaseIfftPlan(ZeroPhaseIfftPlanRef* out, int32_t)
{
    *out = ZeroPhaseIfftPlanRef{};
    return out;
}
void destroyZeroPhaseIfftPlan(ZeroPhaseIfftPlan*) {}
void cartesianToPolar(const float*, const float*, float*, float*, size_t, int32_t) {}
void polarToCartesian(const float*, const float*, float*, float*, size_t) {}
void sinCosArray(const float*, float*, float*, size_t) {}
void interleaveComplex(const float* re, const float* im, float* out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        out[2 * i] = re[i];
        out[2 * i + 1] = im[i];
    }
}
void deinterleaveComplex(const float* in, float* re, float* im, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        re[i] = in[2 * i];
        im[i] = in[2 * i + 1];
    }
}
} // namespace HV_ISA_NS
} // namespace hvfft
