#pragma once
// Checks of the lane vocabulary, compiled once per build (LaneChecks.cpp).
// They run no code at load, so a test enters a build only on a processor
// that has it; each returns one line per fault found.

#include <string>
#include <vector>

#define HVSIMD_DECLARE_LANE_CHECKS(ns)             \
    namespace simdchecks::ns                       \
    {                                              \
    std::vector<std::string> dataMovementFaults(); \
    std::vector<std::string> arithmeticFaults();   \
    std::vector<std::string> loopStageFaults();    \
    }

HVSIMD_DECLARE_LANE_CHECKS (sse2)
HVSIMD_DECLARE_LANE_CHECKS (avx2)
HVSIMD_DECLARE_LANE_CHECKS (avx512)
#undef HVSIMD_DECLARE_LANE_CHECKS
