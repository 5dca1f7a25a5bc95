// The AVX-512 build's real-FFT set-up hands 128 and 256 points to plan B and
// every size from 512 up to plan A; checked through the build's table.

#include "fft/FftBuildWide.h"
#include "tests/fft/Avx512PlanTestSupport.h"

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace
{
// Checks which plan the build's function table picks for each size, and that the plan works when
// called only through that table. One group runs the reference checks on large sizes through the
// returned entries; another confirms that sizes below 128 get other plan kinds. The last test
// limits the process's address space while a huge plan is built, then restores the limit before it
// checks the result.
struct SetupCase
{
    int n, zeroPadFactor;
};

class Avx512PlanSetup : public ::testing::TestWithParam<SetupCase>
{
protected:
    void SetUp() override { AVX512_PLANS_REQUIRE_CPU(); }
};

// The table's entries take the block; adapt them to the shared checks.
struct TablePlan
{
    // Filled by createRealFftPlan with the plan and its two entries; the test destroys the plan
    // through the same table.
    hvfft::RealFftPlanRef ref {};
};

TEST_P (Avx512PlanSetup, RoutesToTheLargePlansAndMatchesReference)
{
    const auto [n, factor] = GetParam();
    const auto* table = hvfft::avx512::getFftTable();
    TablePlan plan;
    table->createRealFftPlan (&plan.ref, n, factor);
    ASSERT_NE (plan.ref.plan, nullptr);
    EXPECT_EQ (plan.ref.plan->kind, 3);
    EXPECT_NE (plan.ref.plan->largePlan, nullptr);
    // The switch lies between 256 and 512, so both neighbours are among the test sizes.
    if (n < 512)
    {
        EXPECT_EQ (plan.ref.forward, &hvfft::avx512::narrowBlockForward);
        EXPECT_EQ (plan.ref.inverse, &hvfft::avx512::narrowBlockInverse);
    }
    else
    {
        EXPECT_EQ (plan.ref.forward, &hvfft::avx512::wideBlockForward);
        EXPECT_EQ (plan.ref.inverse, &hvfft::avx512::wideBlockInverse);
    }
    // checkPlan passes the address of the object it was given, while the entries want ref.plan;
    // the two lambdas bridge that.
    auto forward = [] (TablePlan* p, const float* in, float* re, float* im, const float* w)
    {
        p->ref.forward (p->ref.plan, in, re, im, w);
    };
    auto inverse = [] (TablePlan* p, const float* re, const float* im, float* out,
                       const float* w)
    {
        p->ref.inverse (p->ref.plan, re, im, out, w);
    };
    avx512plans::checkPlan (plan, n, factor, forward, inverse);
    table->destroyRealFftPlan (plan.ref.plan);
}

INSTANTIATE_TEST_SUITE_P (
    Sizes, Avx512PlanSetup,
    ::testing::Values (SetupCase { 128, 1 }, SetupCase { 256, 1 }, SetupCase { 128, 8 }, SetupCase { 256, 2 }, SetupCase { 512, 1 },
                       SetupCase { 1024, 1 }, SetupCase { 2048, 1 }, SetupCase { 4096, 1 }, SetupCase { 8192, 1 }, SetupCase { 16384, 1 },
                       SetupCase { 32768, 1 }, SetupCase { 65536, 1 }, SetupCase { 1024, 16 }, SetupCase { 4096, 4 }),
    [] (const auto& info)
    {
        return std::to_string (info.param.n) + "_pad" + std::to_string (info.param.zeroPadFactor);
    });

TEST (Avx512PlanSetupSizes, SmallSizesKeepTheirOwnPlans)
{
    AVX512_PLANS_REQUIRE_CPU();
    const auto* table = hvfft::avx512::getFftTable();
    const struct
    {
        // In these cases an unpadded plan has kind 2 and a padded one kind 1, both without a large
        // plan.
        int n, factor, kind;
    } cases[] = { { 16, 1, 2 }, { 32, 1, 2 }, { 64, 1, 2 }, { 32, 2, 1 }, { 64, 8, 1 } };
    for (const auto& c : cases)
    {
        hvfft::RealFftPlanRef ref {};
        table->createRealFftPlan (&ref, c.n, c.factor);
        ASSERT_NE (ref.plan, nullptr) << c.n;
        EXPECT_EQ (ref.plan->kind, c.kind) << c.n;
        EXPECT_EQ (ref.plan->largePlan, nullptr) << c.n;
        table->destroyRealFftPlan (ref.plan);
    }
}
// Address space the process maps now, from /proc (0 when unknown).
uint64_t mappedBytes()
{
    std::ifstream status ("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        if (key == "VmSize:")
        {
            uint64_t kb = 0;
            // The field is in kB: a value of 2000 gives 2000 * 1024 = 2048000 bytes.
            status >> kb;
            return kb * 1024;
        }
        // Skips the rest of the line, so the next read starts at a key and not at a value.
        status.ignore (1 << 16, '\n');
    }
    return 0;
}

// Running out of memory while building must give a null plan, not end the
// host's process.
TEST (Avx512PlanSetupSizes, FailedAllocationGivesNullPlan)
{
    AVX512_PLANS_REQUIRE_CPU();
    const uint64_t mapped = mappedBytes();
    rlimit old {};
    if (mapped == 0 || getrlimit (RLIMIT_AS, &old) != 0)
        GTEST_SKIP() << "address-space limit not available";
    rlimit tight = old;
    // The limit counts everything already mapped, so it is set relative to that. The extra 64 MiB
    // leaves room for small allocations while the plan's large ones fail.
    tight.rlim_cur = mapped + (64u << 20); // far below the ~600 MB of a 2^26 plan
    // The test only ever tightens the soft limit; where it is already lower, it skips.
    if (old.rlim_cur != RLIM_INFINITY && old.rlim_cur < tight.rlim_cur)
        GTEST_SKIP() << "address-space limit already tight";
    ASSERT_EQ (setrlimit (RLIMIT_AS, &tight), 0);
    hvfft::RealFftPlanRef ref {};
    hvfft::avx512::getFftTable()->createRealFftPlan (&ref, 1 << 26, 1);
    // Restored before any check, so that googletest can allocate for its messages and later tests
    // are not affected.
    setrlimit (RLIMIT_AS, &old);
    EXPECT_EQ (ref.plan, nullptr);
    // EXPECT goes on after a failure, so a plan that was built after all is still freed.
    if (ref.plan != nullptr)
        hvfft::avx512::getFftTable()->destroyRealFftPlan (ref.plan);
}
} // namespace
