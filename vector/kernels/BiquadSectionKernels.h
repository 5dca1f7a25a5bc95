#pragma once
// Section kernels of the real biquad cascade of one build: a group of 1, 2 or
// 3 consecutive sections over one channel or a channel pair, named by channel
// layout, ramp, section count and the element types of source and
// destination (F float, D double). The complex cascade reuses the
// two-section families for its real records.

#ifndef HV_ISA_NS
#error "compile this build's sources through hvk_add_isa_objects"
#endif

#include "vector/VectorRecords.h"

#include <cstddef>

namespace hvvl
{
namespace HV_ISA_NS
{

#define HVVL_SECTION_KERNEL_STATIC(name, In, Out)                                                   \
    void name (const BiquadCoeffs* const* coeffs, BiquadState* const* states, const In* const* src, \
               Out* const* dst, std::size_t count);
#define HVVL_SECTION_KERNEL_RAMPED(name, In, Out)                                                   \
    void name (const BiquadCoeffs* const* coeffs, BiquadState* const* states, const In* const* src, \
               Out* const* dst, std::size_t count, std::size_t rampStart);
#define HVVL_SECTION_FAMILY(MACRO, stem) \
    MACRO (stem##FF, float, float)       \
    MACRO (stem##FD, float, double)      \
    MACRO (stem##DF, double, float)      \
    MACRO (stem##DD, double, double)

HVVL_SECTION_FAMILY (HVVL_SECTION_KERNEL_RAMPED, biquadPairRamped2)
HVVL_SECTION_FAMILY (HVVL_SECTION_KERNEL_RAMPED, biquadPairRamped1)
HVVL_SECTION_FAMILY (HVVL_SECTION_KERNEL_RAMPED, biquadSingleRamped2)
HVVL_SECTION_FAMILY (HVVL_SECTION_KERNEL_RAMPED, biquadSingleRamped1)
#if HV_ISA_AVX512
HVVL_SECTION_FAMILY (HVVL_SECTION_KERNEL_RAMPED, biquadPairRamped3)
HVVL_SECTION_FAMILY (HVVL_SECTION_KERNEL_RAMPED, biquadSingleRamped3)
#endif
HVVL_SECTION_FAMILY (HVVL_SECTION_KERNEL_STATIC, biquadPairStatic3)
HVVL_SECTION_FAMILY (HVVL_SECTION_KERNEL_STATIC, biquadPairStatic2)
HVVL_SECTION_FAMILY (HVVL_SECTION_KERNEL_STATIC, biquadPairStatic1)
HVVL_SECTION_FAMILY (HVVL_SECTION_KERNEL_STATIC, biquadSingleStatic3)
HVVL_SECTION_FAMILY (HVVL_SECTION_KERNEL_STATIC, biquadSingleStatic2)
HVVL_SECTION_FAMILY (HVVL_SECTION_KERNEL_STATIC, biquadSingleStatic1)

#undef HVVL_SECTION_KERNEL_STATIC
#undef HVVL_SECTION_KERNEL_RAMPED
#undef HVVL_SECTION_FAMILY

// The AVX-512 build has the registers to end a ramped chain with a triple.
#if HV_ISA_AVX512
constexpr bool kRampedTriples = true;
#else
constexpr bool kRampedTriples = false;
#endif

// Size of the group that starts with `left` sections of the chain still to
// run: the ramped path takes pairs and a final single (a final triple in the
// AVX-512 build), the static path pairs and a final triple (a single only for
// a chain of one).
inline int groupSize (std::size_t left, bool ramped)
{
    if (ramped && ! kRampedTriples)
        return left >= 2 ? 2 : 1;
    return left == 3 ? 3 : (left == 1 ? 1 : 2);
}

} // namespace HV_ISA_NS
} // namespace hvvl
