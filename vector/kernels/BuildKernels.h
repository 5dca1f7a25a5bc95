#pragma once
// Kernels of one instruction-set build. Included only by the build's own
// sources, which are compiled once per build with HV_ISA_NS set.

#ifndef HV_ISA_NS
#error "compile this build's sources through hvk_add_isa_objects"
#endif

#include "vector/IsaTables.h"
#include "vector/VectorRecords.h"

#include <cstddef>

namespace hvvl {
namespace HV_ISA_NS {

// Basic kernels (slots of BasicIsaTable).
void sanitizeClipFloat(const float* src, float* dst, std::size_t n, float limit);
void sanitizeClipDouble(const double* src, double* dst, std::size_t n, double limit);
void mixFloat(const float* a, const float* b, float* dst, std::size_t n, float gainA, float gainB);
void mixDouble(const double* a, const double* b, double* dst, std::size_t n, double gainA, double gainB);
void rampCrossfade4Float(const float* a, const float* b, const float* c, const float* d, float* dst,
                         std::size_t n, float start, float step, float outGain);
void rampCrossfade4Double(const double* a, const double* b, const double* c, const double* d, double* dst,
                          std::size_t n, double start, double step, double outGain);
void readInterpolatedFloat(const float* src, std::size_t srcLen, float* dst, std::size_t dstLen,
                           float position, float rate);
void readInterpolatedKernel(const float* src, std::size_t srcLen, float* dst, std::size_t dstLen,
                            float position, float rate);

// Complex multiply-accumulate (slot of ComplexMacIsaTable).
void complexMultiplyAccumulate(const ComplexMacTerm* terms, std::size_t termCount, const SplitComplexPtrs* init,
                               float* outRe, float* outIm, std::size_t n);

}  // namespace HV_ISA_NS
}  // namespace hvvl
