// Real transforms in steps against the one-shot transforms, bit for bit.

#include "FftBuildsUnderTest.h"
#include "FftReference.h"

#include "fft/FftFrontEnd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using fftbuilds::Build;
using fftref::sameBits;

// A float holds this value exactly, so an untouched guard compares equal.
constexpr float guardValue = 1234.5f;

// Owns one plan and the table that must destroy it. The constructor cannot report a failed build,
// so a test that needs the plan checks ref.plan itself. Copying is deleted because both copies
// would destroy the same plan.
struct StepPlan
{
    const hvfft::FftIsaTable* table;
    hvfft::RealFftPlanRef ref {};
    explicit StepPlan (int n, const Build& build) : table (build.table()) { table->createRealFftPlan (&ref, n, 1); }
    ~StepPlan() { table->destroyRealFftPlan (ref.plan); }
    StepPlan (const StepPlan&) = delete;
    StepPlan& operator= (const StepPlan&) = delete;
};

// The generator is taken by reference, so successive calls continue its sequence and give
// different data.
std::vector<float> noise (std::size_t count, std::mt19937& rng)
{
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v (count);
    for (auto& x : v)
        x = d (rng);
    return v;
}

// Runs a transform in steps, a random number of steps a call, with one-shot
// transforms of other data on the same plan between the calls (they use the
// plan's scratch), in work with a guard behind it.
void runInSteps (StepPlan& plan, bool inverse, const float* inRe, const float* inIm, float* outRe, float* outIm,
                 std::mt19937& rng)
{
    const int n = plan.ref.plan->n;
    const auto work = plan.table->realFftStepWork (plan.ref.plan);
    // Filling all of it with the guard value also means that the steps do not start from zeroed
    // work. Aligning skips at most 15 floats, so the work and its 16 guards fit in the 80 extra
    // ones.
    std::vector<float> workBuffer (work + 64 + 16, guardValue);
    auto* aligned = reinterpret_cast<float*> ((reinterpret_cast<std::uintptr_t> (workBuffer.data()) + 63) & ~std::uintptr_t (63));
    const int count = plan.table->realFftStepCount (plan.ref.plan, inverse ? 1 : 0);
    ASSERT_GE (count, 1);
    // One set of arguments serves every step, so the arrays and the work must stay in place until
    // the last step has run.
    const hvfft::RealFftStepArgs args { inRe, inIm, outRe, outIm, aligned };
    std::vector<float> x = noise ((std::size_t) n, rng), re (n / 2 + 1), im (n / 2 + 1);
    std::uniform_int_distribution<int> budget (1, 3);
    for (int step = 0; step < count;)
    {
        // The inner loop also stops at the last step: with five steps and budgets of 2, 2 and 3,
        // the third call runs just one.
        for (int k = budget (rng); k > 0 && step < count; --k)
            plan.table->realFftStep (plan.ref.plan, &args, inverse ? 1 : 0, step++);
        plan.ref.forward (plan.ref.plan, x.data(), re.data(), im.data(), nullptr);
        // Writes over x, so the next interleaved forward transform starts from other data again.
        plan.ref.inverse (plan.ref.plan, re.data(), im.data(), x.data(), nullptr);
    }
    // The guards begin right behind the reported size, so a step that writes even one float too
    // many is caught.
    for (std::size_t i = work; i < work + 16; ++i)
        ASSERT_EQ (aligned[i], guardValue) << "work overrun at " << i;
}

class RealFftSteps : public ::testing::TestWithParam<Build>
{
};

TEST_P (RealFftSteps, GiveTheOneShotBitsAtEverySize)
{
    FFT_REQUIRE_BUILD (GetParam());
    std::mt19937 rng (77u);
    for (int n = 16; n <= 65536; n *= 2)
    {
        SCOPED_TRACE (n);
        StepPlan plan (n, GetParam());
        ASSERT_NE (plan.ref.plan, nullptr);
        // The generator runs on between rounds, so each round has new data and cuts the steps at
        // other places.
        for (int round = 0; round < 3; ++round)
        {
            const auto x = noise ((std::size_t) n, rng);
            std::vector<float> re (n / 2 + 1), im (n / 2 + 1), y (n);
            plan.ref.forward (plan.ref.plan, x.data(), re.data(), im.data(), nullptr);
            plan.ref.inverse (plan.ref.plan, re.data(), im.data(), y.data(), nullptr);

            std::vector<float> reSteps (n / 2 + 1), imSteps (n / 2 + 1), ySteps (n);
            // The real side has a single array, so the imaginary input is null here and the
            // imaginary output is null in the inverse.
            runInSteps (plan, false, x.data(), nullptr, reSteps.data(), imSteps.data(), rng);
            EXPECT_TRUE (sameBits (re, reSteps));
            EXPECT_TRUE (sameBits (im, imSteps));
            // Starts from the one-shot spectrum and not from the stepped one, so an error in the
            // forward steps cannot show up as one in the inverse.
            runInSteps (plan, true, re.data(), im.data(), ySteps.data(), nullptr, rng);
            EXPECT_TRUE (sameBits (y, ySteps));
        }
    }
}

TEST_P (RealFftSteps, LargeTransformsTakeMoreThanOneStep)
{
    // The sizes whose single transform outweighs a short block.
    FFT_REQUIRE_BUILD (GetParam());
    for (int n = 8192; n <= 65536; n *= 2)
    {
        StepPlan plan (n, GetParam());
        // The last argument picks the direction, 0 forward and 1 inverse, and each direction has
        // its own step count.
        EXPECT_GE (plan.table->realFftStepCount (plan.ref.plan, 0), 2) << n;
        EXPECT_GE (plan.table->realFftStepCount (plan.ref.plan, 1), 2) << n;
        EXPECT_GT (plan.table->realFftStepWork (plan.ref.plan), 0u) << n;
    }
}

INSTANTIATE_TEST_SUITE_P (Builds, RealFftSteps, ::testing::ValuesIn (fftbuilds::all()),
                          [] (const auto& info)
                          {
                              return fftbuilds::nameOf (info.param);
                          });

TEST (RealFftStepsFrontEnd, StepsOfAHandleGiveItsTransforms)
{
    // Through the front end, with the budgets of a caller that takes a few steps a call.
    std::mt19937 rng (5u);
    for (int n : { 16, 1024, 16384 })
    {
        hvfft::RealFftHandle* h = hvfft::createRealFft (n);
        ASSERT_NE (h, nullptr);
        const auto x = noise ((std::size_t) n, rng);
        std::vector<float> re (n / 2 + 1), im (n / 2 + 1), y (n);
        hvfft::realFftForward (h, x.data(), re.data(), im.data(), nullptr);
        hvfft::realFftInverse (h, re.data(), im.data(), y.data(), nullptr);

        // The 64 extra floats leave room for moving the start up to a 64-byte boundary.
        std::vector<float> work (hvfft::realFftStepWorkFloats (h) + 64);
        auto* aligned = reinterpret_cast<float*> ((reinterpret_cast<std::uintptr_t> (work.data()) + 63) & ~std::uintptr_t (63));
        std::vector<float> reSteps (n / 2 + 1), imSteps (n / 2 + 1), ySteps (n);
        // One state object and one work buffer serve both directions in turn; the inverse may
        // begin only when the forward steps have finished.
        hvfft::RealFftSteps s;
        hvfft::beginRealFftForward (s, h, x.data(), reSteps.data(), imSteps.data(), aligned);
        // The budgets alternate between 1 and 2. A false return means that steps remain, so done
        // must still be below count; the call that finishes ends the loop before that check.
        for (int calls = 0; ! hvfft::runRealFftSteps (s, 1 + calls % 2); ++calls)
            EXPECT_LT (s.done, s.count);
        hvfft::beginRealFftInverse (s, h, re.data(), im.data(), ySteps.data(), aligned);
        while (! hvfft::runRealFftSteps (s, 2))
        {
        }
        EXPECT_TRUE (sameBits (re, reSteps)) << n;
        EXPECT_TRUE (sameBits (im, imSteps)) << n;
        EXPECT_TRUE (sameBits (y, ySteps)) << n;
        // The handle is destroyed only after both runs, because the run calls are given just the
        // state that was begun with it.
        hvfft::destroyRealFft (h);
    }
}

} // namespace
