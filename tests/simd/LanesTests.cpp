// The lane vocabulary in every build this processor can run; a build it
// lacks is skipped by name.

#include "tests/simd/LaneChecks.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{

using Faults = std::vector<std::string> (*)();

// One row for each build. The checks are held as function pointers, so choosing a row runs none of
// its code until a test calls it.
struct Build
{
    const char* name;
    bool (*available)();
    Faults movement, arithmetic, stages;
};

// GoogleTest finds this through the argument's namespace and prints the name in place of the
// struct's raw bytes.
void PrintTo (const Build& build, std::ostream* os)
{
    *os << build.name;
}

bool always()
{
    return true;
}

bool hasAvx2()
{
    // FMA has a processor flag of its own, so AVX2 alone is not enough.
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}

bool hasAvx512()
{
    // All four AVX-512 subsets are required on top of AVX2 and FMA; one missing flag skips the
    // build.
    return hasAvx2() && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq")
           && __builtin_cpu_supports ("avx512bw") && __builtin_cpu_supports ("avx512vl");
}

const Build kBuilds[] = {
    { "sse2", always, simdchecks::sse2::dataMovementFaults, simdchecks::sse2::arithmeticFaults, simdchecks::sse2::loopStageFaults },
    { "avx2", hasAvx2, simdchecks::avx2::dataMovementFaults, simdchecks::avx2::arithmeticFaults, simdchecks::avx2::loopStageFaults },
    { "avx512", hasAvx512, simdchecks::avx512::dataMovementFaults, simdchecks::avx512::arithmeticFaults, simdchecks::avx512::loopStageFaults },
};

class SimdLanes : public testing::TestWithParam<Build>
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no unsupported instruction is
        // reached.
        if (! GetParam().available())
            GTEST_SKIP() << GetParam().name << " is not supported by this CPU";
    }

    static void expectNone (const std::vector<std::string>& faults)
    {
        // Non-fatal, so all faults of a check are reported together.
        for (const auto& f : faults)
            ADD_FAILURE() << f;
    }
};

TEST_P (SimdLanes, ShufflesMoveEveryLaneWhereTheySay)
{
    expectNone (GetParam().movement());
}

TEST_P (SimdLanes, ArithmeticRoundsAsDocumented)
{
    expectNone (GetParam().arithmetic());
}

TEST_P (SimdLanes, LoopStagesVisitEveryElementOnce)
{
    expectNone (GetParam().stages());
}

INSTANTIATE_TEST_SUITE_P (Builds, SimdLanes, testing::ValuesIn (kBuilds), [] (const testing::TestParamInfo<Build>& info)
                          {
                              return std::string (info.param.name);
                          });

} // namespace
