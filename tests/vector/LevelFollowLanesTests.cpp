#include "VectorTestBuilds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace hvvl
{
namespace
{

class LevelFollowLanes : public test::PerBuild
{
};

template <typename T>
bool sameBits (T a, T b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// Every count of lanes (whole vectors, several interleaved, and what is left
// at each width), cut into calls of several lengths: each lane gives the bits
// of one follower worked sample by sample as the saturation's level matching
// works it (a float coefficient and floor), and its accumulator carries over.
TEST_P (LevelFollowLanes, EveryLaneGivesItsFollowerAloneBitForBit)
{
    std::mt19937 rng (43);
    std::uniform_real_distribution<float> power (0.0f, 2e-6f);
    std::uniform_real_distribution<float> coefficient (0.99f, 0.99999f);
    for (std::size_t lanes : { 1u, 2u, 3u, 4u, 5u, 8u, 13u, 16u, 17u, 33u })
        for (std::size_t cut : { 1u, 7u, 64u })
        {
            constexpr std::size_t n = 150;
            std::vector<float> levels (n * lanes);
            for (auto& x : levels)
                x = power (rng); // about half below the floors
            std::vector<float> a (lanes), floor (lanes);
            std::vector<double> accumulators (lanes), coefficients (lanes), floors (lanes);
            for (std::size_t l = 0; l < lanes; ++l)
            {
                a[l] = coefficient (rng);
                floor[l] = l % 3 == 0 ? 1e-6f : 1e-6f * (float) (l + 1) * 0.3f;
                accumulators[l] = (double) power (rng);
                coefficients[l] = a[l];
                floors[l] = floor[l];
            }
            levels[0] = floor[0]; // equal to its floor

            std::vector<float> expected (n * lanes);
            std::vector<double> last (lanes);
            for (std::size_t l = 0; l < lanes; ++l)
            {
                double acc = accumulators[l];
                for (std::size_t k = 0; k < n; ++k)
                {
                    acc = acc * a[l] + (double) std::max (levels[k * lanes + l], floor[l]) * (1.0 - a[l]);
                    expected[k * lanes + l] = (float) acc;
                }
                last[l] = acc;
            }

            for (std::size_t from = 0; from < n; from += cut)
                GetParam().basic->levelFollowLanesDouble (levels.data() + from * lanes, accumulators.data(),
                                                          coefficients.data(), floors.data(), lanes,
                                                          std::min (cut, n - from));
            for (std::size_t i = 0; i < n * lanes; ++i)
                ASSERT_TRUE (sameBits (levels[i], expected[i])) << lanes << " lanes, cut " << cut << ", at " << i;
            for (std::size_t l = 0; l < lanes; ++l)
                EXPECT_TRUE (sameBits (accumulators[l], last[l])) << lanes << " lanes, lane " << l;
        }
}

INSTANTIATE_TEST_SUITE_P (Builds, LevelFollowLanes, testing::ValuesIn (test::allBuilds()), test::buildName);

} // namespace
} // namespace hvvl
