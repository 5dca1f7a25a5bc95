// This build's operation tables and their getters.

#include "vector/kernels/BuildKernels.h"

// Two steps are needed because # does not expand its argument: HVVL_STRINGIFY2 (HV_ISA_NS) would
// give the text "HV_ISA_NS", while the outer macro expands the name first and yields the build's
// namespace.
#define HVVL_STRINGIFY2(x) #x
#define HVVL_STRINGIFY(x) HVVL_STRINGIFY2 (x)

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

const char kBuildName[] = HVVL_STRINGIFY (HV_ISA_NS);

// Initialised by position, so this order has to follow the fields of BasicIsaTable.
const BasicIsaTable kBasicTable = {
    { kIsaInterfaceVersion, kBuildName },
    &sanitizeClipFloat,
    &sanitizeClipDouble,
    &mixFloat,
    &mixDouble,
    &rampCrossfade4Float,
    &rampCrossfade4Double,
    &readInterpolatedFloat,
    &logCoshIntegralDouble,
    &softKneeSecondIntegralDouble,
    &dividedDifferenceDouble,
    &symmetricFirFloat,
    &halfbandUpDownStereo,
    &halfbandDownStereo,
    &sparseTapSumFloat,
    &thiranAllpassLanesDouble,
    &levelFollowLanesDouble,
    &halfbandUpDownLanes,
    &halfbandDownLanes,
};

const ComplexMacIsaTable kComplexMacTable = {
    { kIsaInterfaceVersion, kBuildName },
    &complexMultiplyAccumulate,
};

// biquadCascadeResponse and biquadParallelResponse have the same type; exchanging them would
// compile and silently swap the two operations.
const BiquadIsaTable kBiquadTable = {
    { kIsaInterfaceVersion, kBuildName },
    &biquadCascadeFloat,
    &biquadCascadeDouble,
    &biquadParallelAddFloat,
    &biquadParallelAddDouble,
    &complexBiquadCascadeFloat,
    &complexBiquadCascadeDouble,
    &biquadCascadeResponse,
    &biquadParallelResponse,
    &sectionComplexResponse,
    &sectionPhaseResponse,
    &sectionMagnitudeSquared,
    &biquadLanesFloat,
};

const ShapeIsaTable kShapeTable = {
    { kIsaInterfaceVersion, kBuildName },
    &shapeMagnitudeSplit,
    &shapeMagnitudeSquared,
};

} // namespace

// The tables have internal linkage, so the getters are the way to them from other sources. They
// are static objects: the pointers stay valid and must not be freed.
const BasicIsaTable* getBasicTable() { return &kBasicTable; }
const ComplexMacIsaTable* getComplexMacTable() { return &kComplexMacTable; }
const BiquadIsaTable* getBiquadTable() { return &kBiquadTable; }
const ShapeIsaTable* getShapeTable() { return &kShapeTable; }

} // namespace HV_ISA_NS
} // namespace hvvl
