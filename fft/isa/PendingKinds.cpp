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
} // namespace HV_ISA_NS
} // namespace hvfft
