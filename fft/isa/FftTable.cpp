// The build's operation table.

#include "fft/isa/FftBuild.h"

namespace hvfft
{
namespace HV_ISA_NS
{
namespace
{
// Gathers this build's entry points in one constant table, tagged with the interface version and
// namespace name, and hands out its address.
#define HVFFT_STR2(x) #x
// The extra level expands HV_ISA_NS before it is turned into text.
#define HVFFT_STR(x) HVFFT_STR2 (x)

// Filled by position, so the order must match FftIsaTable's fields.
const FftIsaTable table = {
    { kFftInterfaceVersion, HVFFT_STR (HV_ISA_NS) },
    createRealFftPlan,
    destroyRealFftPlan,
    createComplexFftPlan,
    destroyComplexFftPlan,
    createZeroPhaseIfftPlan,
    destroyZeroPhaseIfftPlan,
    cartesianToPolar,
    polarToCartesian,
    sinCosArray,
    interleaveComplex,
    deinterleaveComplex,
    realFftStepWork,
    realFftStepCount,
    realFftStep,
};
} // namespace

const FftIsaTable* getFftTable()
{
    return &table;
}

} // namespace HV_ISA_NS
} // namespace hvfft
