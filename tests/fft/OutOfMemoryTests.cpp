// Running out of memory while a plan is built gives a null plan, in every
// build and on every route, and gives back whatever the build had taken: the
// program goes on. Each request is made again and again with the allocator
// failing one allocation later each time, until the plan comes out whole.

#include "FftBuildsUnderTest.h"

#include "tests/support/AllocationCount.h"
#include "tests/support/AllocatorHooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using fftbuilds::Build;

enum class Kind
{
    real,
    complex,
    zeroPhase
};

struct Request
{
    Kind kind;
    int n;
    int zeroPad;
};

// Every route of every build: the register codelets, the mixed-radix and
// two-factor plans, the AVX2 large plans (whole codelets, single codelet,
// coarse split tables, column-twiddled passes), the AVX-512 block plans.
const Request kRequests[] = {
    { Kind::real, 16, 1 },
    { Kind::real, 64, 1 },
    { Kind::real, 128, 1 },
    { Kind::real, 256, 2 },
    { Kind::real, 512, 1 },
    { Kind::real, 1024, 4 },
    { Kind::real, 2048, 1 },
    { Kind::real, 4096, 16 },
    { Kind::real, 8192, 8 },
    { Kind::real, 16384, 1 },
    { Kind::real, 32768, 2 },
    { Kind::real, 262144, 1 },
    { Kind::complex, 32, 1 },
    { Kind::complex, 64, 1 },
    { Kind::complex, 128, 1 },
    { Kind::complex, 512, 1 },
    { Kind::complex, 4096, 1 },
    { Kind::complex, 16384, 1 },
    { Kind::complex, 131072, 1 },
    { Kind::zeroPhase, 256, 1 },
    { Kind::zeroPhase, 8192, 1 },
};

std::string nameOf (const Request& r)
{
    const char* kind = r.kind == Kind::real ? "real" : r.kind == Kind::complex ? "complex"
                                                                               : "zeroPhase";
    return std::string (kind) + std::to_string (r.n) + (r.zeroPad > 1 ? "pad" + std::to_string (r.zeroPad) : "");
}

// Builds the plan; true when one came out, which is then checked and destroyed.
bool build (const hvfft::FftIsaTable& table, const Request& r, bool check)
{
    switch (r.kind)
    {
        case Kind::real:
        {
            hvfft::RealFftPlanRef ref {};
            table.createRealFftPlan (&ref, r.n, r.zeroPad);
            if (ref.plan == nullptr)
                return false;
            if (check)
            {
                // An impulse at 1 has the spectrum e^(-2 pi i k/n).
                std::vector<float> in ((size_t) r.n, 0.0f), re ((size_t) r.n / 2 + 1), im ((size_t) r.n / 2 + 1);
                in[1] = 1.0f;
                ref.forward (ref.plan, in.data(), re.data(), im.data(), nullptr);
                const int k = r.n / 8;
                EXPECT_NEAR (re[(size_t) k], std::cos (2.0 * M_PI * k / r.n), 1e-5);
                EXPECT_NEAR (im[(size_t) k], -std::sin (2.0 * M_PI * k / r.n), 1e-5);
            }
            table.destroyRealFftPlan (ref.plan);
            return true;
        }
        case Kind::complex:
        {
            hvfft::ComplexFftPlanRef ref {};
            table.createComplexFftPlan (&ref, r.n);
            if (ref.plan == nullptr)
                return false;
            if (check)
            {
                std::vector<float> inRe ((size_t) r.n, 0.0f), inIm ((size_t) r.n, 0.0f), outRe ((size_t) r.n),
                    outIm ((size_t) r.n);
                inRe[1] = 1.0f;
                ref.forward (ref.plan, inRe.data(), inIm.data(), outRe.data(), outIm.data());
                const int k = r.n / 8;
                EXPECT_NEAR (outRe[(size_t) k], std::cos (2.0 * M_PI * k / r.n), 1e-5);
                EXPECT_NEAR (outIm[(size_t) k], -std::sin (2.0 * M_PI * k / r.n), 1e-5);
            }
            table.destroyComplexFftPlan (ref.plan);
            return true;
        }
        case Kind::zeroPhase:
        {
            hvfft::ZeroPhaseIfftPlanRef ref {};
            table.createZeroPhaseIfftPlan (&ref, r.n);
            if (ref.plan == nullptr)
                return false;
            table.destroyZeroPhaseIfftPlan (ref.plan);
            return true;
        }
    }
    return false;
}

class FftOutOfMemory : public ::testing::TestWithParam<std::tuple<Build, Request>>
{
};

TEST_P (FftOutOfMemory, GivesANullPlanAndKeepsNothing)
{
    const auto& [b, request] = GetParam();
    FFT_REQUIRE_BUILD (b);
    if (! hvk::test::allocationsCanFail())
        GTEST_SKIP() << "this build's allocator cannot be made to fail";
    const hvfft::FftIsaTable& table = *b.table();

    for (std::size_t succeeding = 0;; ++succeeding)
    {
        ASSERT_LT (succeeding, 1000u) << "no plan after that many allocations";
        hvk::test::CountAllocations count;
        bool built;
        std::size_t refused;
        {
            hvk::test::FailAllocations fail (succeeding);
            built = build (table, request, false);
            refused = fail.failed();
        }
        if (refused == 0)
        {
            // Every allocation went through: the plan is whole and works.
            ASSERT_TRUE (built);
            EXPECT_TRUE (build (table, request, true));
            break;
        }
        EXPECT_FALSE (built) << "a plan despite " << refused << " refused allocations, after " << succeeding;
        EXPECT_EQ (count.allocations(), count.releases()) << "what the failed build took, after " << succeeding;
    }
}

INSTANTIATE_TEST_SUITE_P (Plans, FftOutOfMemory,
                          ::testing::Combine (::testing::ValuesIn (fftbuilds::all()), ::testing::ValuesIn (kRequests)),
                          [] (const auto& info)
                          {
                              return std::string (std::get<0> (info.param).name) + "_"
                                     + nameOf (std::get<1> (info.param));
                          });
} // namespace
