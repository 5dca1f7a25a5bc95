#include "reverb/engine/SilenceShortcuts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

// Many sums at once give the bits of one float sum at a time: phases and glide
// positions from tiny to near the limit, steps from tiny to large against the
// value, limits on and off powers of two, and steps halfway between neighbours.
TEST (SilenceShortcuts, AddRepeatedlyGivesTheBitsOfSumsOneAtATime)
{
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    int bulk = 0;
    for (int trial = 0; trial < 20000; ++trial)
    {
        const float limit = trial % 3 == 0 ? 1.0f : 6.2831855f;
        float x = trial % 7 == 0 ? std::ldexp (unit (rng), -(int) (rng() % 30)) : limit * unit (rng);
        float r = std::ldexp (0.5f + unit (rng), -(int) (rng() % 28));
        if (trial % 11 == 0)
        {
            // Halfway between two of x's neighbours.
            int e = 0;
            std::frexp (x, &e);
            r = std::ldexp (3.0f, e - 25);
        }
        const int steps = 1 + (int) (rng() % 3000);

        float reference = x;
        int taken = 0;
        float fast = x;
        const int n = hvk::addRepeatedly (fast, r, steps, limit);
        ASSERT_GE (n, 0);
        ASSERT_LE (n, steps);
        for (; taken < n; ++taken)
        {
            reference = reference + r;
            ASSERT_LT (reference, limit) << x << " + " << r << " x " << n;
        }
        ASSERT_TRUE (sameBits (fast, reference)) << x << " + " << r << " x " << n << ": " << fast << " against " << reference;
        bulk += n > 1 ? 1 : 0;
    }
    // It does take sums in bulk, not one at a time.
    EXPECT_GT (bulk, 10000);
}
