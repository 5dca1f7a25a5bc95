// Plan building blocks of the SSE2 build: aligned arrays, pass schedules,
// twiddle tables.

#include "fft/FftBuildSse2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
namespace b = hvfft::sse2;

// A null pointer passes as well, so this says nothing about whether memory was obtained.
bool aligned64 (const void* p) { return reinterpret_cast<uintptr_t> (p) % 64 == 0; }

TEST (AlignedVector, CapacityIsRoundedToWholeCacheLines)
{
    // A cache line holds 16 floats, and a request is rounded up to the next multiple: 5000 floats
    // need 312.5 lines, so 313 lines or 5008 floats.
    const struct
    {
        uint64_t request, capacity;
    } cases[] = { { 1, 16 }, { 16, 16 }, { 17, 32 }, { 4095, 4096 }, { 4096, 4096 }, { 5000, 5008 } };
    for (const auto& c : cases)
    {
        hvfft::AlignedVector<float> v;
        ASSERT_TRUE (b::reserveFloatBuffer (v, c.request));
        EXPECT_EQ (v.capacity, c.capacity) << c.request;
        EXPECT_TRUE (aligned64 (v.data));
        // Reserving changes the capacity only; the size stays at what has been filled.
        EXPECT_EQ (v.size, 0u);
        v.data[c.capacity - 1] = 1.0f; // whole capacity is usable
        b::releaseBuffer (v);
        EXPECT_EQ (v.data, nullptr);
        EXPECT_EQ (v.capacity, 0u);
    }
    hvfft::AlignedVector<hvfft::FloatPair> pairs;
    ASSERT_TRUE (b::reservePairBuffer (pairs, 3));
    // The rounding is by bytes, not by elements: eight pairs of floats fill one line, so 3 becomes
    // 8.
    EXPECT_EQ (pairs.capacity, 8u);
    b::releaseBuffer (pairs);
    hvfft::AlignedVector<hvfft::Block32> blocks;
    ASSERT_TRUE (b::reserveBlock32Buffer (blocks, 3));
    EXPECT_EQ (blocks.capacity, 4u);
    b::releaseBuffer (blocks);
    hvfft::AlignedVector<float> never;
    b::releaseBuffer (never); // releasing what was never reserved is fine
}

TEST (AlignedVector, GrowthKeepsContentsAndSize)
{
    hvfft::AlignedVector<float> v;
    ASSERT_TRUE (b::growZeroed (v, 10));
    for (int i = 0; i < 10; ++i)
        v.data[i] = float (i);
    // Ten floats fit the first line-sized block, so this request has to move them to a new one,
    // and the size must not follow the capacity.
    ASSERT_TRUE (b::reserveFloatBuffer (v, 100000)); // small block to large block
    EXPECT_EQ (v.size, 10u);
    EXPECT_TRUE (aligned64 (v.data));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (v.data[i], float (i));
    // The capacity is already there, so only the size grows. The entries from 10 on must read as
    // zero and the older ones must survive.
    ASSERT_TRUE (b::growZeroed (v, 20));
    EXPECT_EQ (v.data[9], 9.0f);
    EXPECT_EQ (v.data[19], 0.0f);
    b::releaseBuffer (v);
}

TEST (AlignedVector, AbsurdRequestsFailInsteadOfEndingTheProcess)
{
    hvfft::AlignedVector<float> v;
    ASSERT_TRUE (b::growZeroed (v, 4));
    float* before = v.data;
    // Times four bytes, this count no longer fits 64 bits; the next one already wraps when it is
    // rounded up to a multiple of 16. A wrapped count would look like a small request that
    // succeeds.
    EXPECT_FALSE (b::reserveFloatBuffer (v, UINT64_MAX / 2));
    EXPECT_FALSE (b::reserveFloatBuffer (v, UINT64_MAX));
    EXPECT_FALSE (b::reserveFloatBuffer (v, uint64_t (1) << 60)); // overflows no byte count, but no memory
    // A failed request leaves the old block in place, so pointers taken before it stay valid and
    // the vector can still be released.
    EXPECT_EQ (v.data, before);
    EXPECT_EQ (v.size, 4u);
    b::releaseBuffer (v);
}

// Reads only the first count passes, since one factorization object is filled again for each case
// and later slots may hold older passes.
std::vector<int> radices (const hvfft::FftFactorization& f)
{
    std::vector<int> r;
    for (uint64_t i = 0; i < f.count; ++i)
        r.push_back (f.passes[i].radix);
    return r;
}

TEST (Factorization, SchedulesPerSize)
{
    hvfft::FftFactorization f;
    const struct
    {
        // With forced 0, 8, 32 and 128 start with radix 8 so that fours can finish them. A forced
        // 16 comes first, followed by fours and, where a factor is left over, a closing 2.
        int m, forced;
        std::vector<int> radices;
    } cases[] = { { 2, 0, { 2 } }, { 8, 0, { 8 } }, { 16, 0, { 4, 4 } }, { 32, 0, { 8, 4 } }, { 64, 0, { 4, 4, 4 } }, { 128, 0, { 8, 4, 4 } }, { 16, 16, { 16 } }, { 32, 16, { 16, 2 } }, { 64, 16, { 16, 4 } }, { 128, 16, { 16, 4, 2 } }, { 512, 16, { 16, 4, 4, 2 } } };
    for (const auto& c : cases)
    {
        b::factorizeFftSize (&f, c.m, c.forced);
        EXPECT_EQ (radices (f), c.radices) << c.m << " forced " << c.forced;
        EXPECT_EQ (f.size, c.m);
        // Product of the radices up to and including pass i. For 128 as 8, 4, 4 it runs 8, 32,
        // 128, so the group counts are 16, 4, 1 and the sub-sizes of the later passes 8 and 32.
        int product = 1;
        for (uint64_t i = 0; i < f.count; ++i)
        {
            product *= f.passes[i].radix;
            EXPECT_EQ (f.passes[i].groupCount, c.m / product);
            // Pass 0 is left out because the quotient would be 1 there, which is not what the
            // schedule stores.
            if (i > 0)
            {
                EXPECT_EQ (f.passes[i].subSize, product / f.passes[i].radix);
            }
        }
        EXPECT_EQ (product, c.m);
    }
    b::factorizeFftSize (&f, 16, 0);
    EXPECT_EQ (f.passes[0].groupCount, 4);
    EXPECT_EQ (f.passes[0].subSize, 4); // r0 when more passes follow
    EXPECT_EQ (f.passes[1].groupCount, 1);
    EXPECT_EQ (f.passes[1].subSize, 4);
}

// Frees the tables at the end of each scope. Copying is deleted because two owners would free the
// same buffers. The constructor uses EXPECT because ASSERT returns from the function, which
// googletest does not allow in a constructor.
struct PlanTables
{
    hvfft::MixedRadixPlan p {};
    PlanTables (int n, int forced, int zeroPad) { EXPECT_TRUE (b::buildMixedRadixPlan (&p, n, forced, 0, zeroPad)); }
    ~PlanTables() { b::freeRealFftPlan (&p); }
    PlanTables (const PlanTables&) = delete;
    PlanTables& operator= (const PlanTables&) = delete;
};

TEST (MixedRadixPlan, TableSizes)
{
    {
        PlanTables t (32, 0, 1);
        EXPECT_EQ (radices (t.p.forwardPasses), std::vector<int> ({ 8 }));
        EXPECT_EQ (t.p.forwardTwiddles.size, 0u);
        EXPECT_EQ (t.p.forwardBroadcast.size, 0u);
        // The size is 3 * (n / 32 + 1) blocks: 6 for 32 and 99 for 1024.
        EXPECT_EQ (t.p.postTwiddles.size, 6u);
        EXPECT_EQ (t.p.scratch.size, 64u);
    }
    {
        PlanTables t (64, 0, 1);
        // Each pass after the first stores subSize * (radix - 1) entries; 16 points as 4, 4 give 4
        // * 3 = 12.
        EXPECT_EQ (t.p.forwardTwiddles.size, 12u);
        EXPECT_EQ (t.p.forwardBroadcast.size, 0u);
    }
    {
        PlanTables t (128, 0, 1);
        EXPECT_FALSE (t.p.inverseSecondPassScaled);
    }
    {
        PlanTables t (1024, 0, 1);
        EXPECT_EQ (radices (t.p.forwardPasses), std::vector<int> ({ 4, 4, 4, 4 }));
        // 12 + 48 + 192 for sub-sizes 4, 16 and 64. The broadcast count below is 12 + 48, the same
        // sum without the last pass.
        EXPECT_EQ (t.p.forwardTwiddles.size, 252u);
        EXPECT_EQ (t.p.forwardBroadcast.size, 60u);
        EXPECT_TRUE (t.p.inverseSecondPassScaled);
        EXPECT_EQ (t.p.postTwiddles.size, 99u);
    }
    {
        PlanTables t (2048, 16, 8);
        EXPECT_EQ (radices (t.p.forwardPasses), std::vector<int> ({ 16, 4, 4, 2 }));
        // 16 * 3 + 64 * 3 + 256 * 1 = 496. The inverse has its own schedule, and its count is 8 *
        // 3 + 32 * 3 + 128 * 3 = 504.
        EXPECT_EQ (t.p.forwardTwiddles.size, 496u);
        EXPECT_EQ (radices (t.p.inversePasses), std::vector<int> ({ 8, 4, 4, 4 }));
        EXPECT_EQ (t.p.inverseTwiddles.size, 504u);
    }
    for (int n : { 32, 256, 8192 })
    {
        PlanTables t (n, 0, 1);
        EXPECT_TRUE (aligned64 (t.p.scratch.data));
        EXPECT_TRUE (aligned64 (t.p.postTwiddles.data));
    }
}

TEST (MixedRadixPlan, TwiddleValues)
{
    PlanTables t (256, 0, 1); // m = 64, passes [4, 4, 4]
    // Pass 1 (b = 4, a = 4): entry 3j + (k - 1) = w_16^(jk).
    for (int j = 0; j < 4; ++j)
        for (int k = 1; k < 4; ++k)
        {
            const hvfft::FloatPair w = t.p.forwardTwiddles.data[3 * j + k - 1];
            const double a = -2 * M_PI * j * k / 16.0;
            EXPECT_NEAR (w.re, std::cos (a), 1e-7);
            EXPECT_NEAR (w.im, std::sin (a), 1e-7);
            // The inverse holds the conjugate, doubled in the second pass (k0 = 16).
            const hvfft::FloatPair v = t.p.inverseTwiddles.data[3 * j + k - 1];
            // Doubling and negating are exact, so the inverse table is compared for equality
            // although the forward values are only near the true ones.
            EXPECT_EQ (v.re, 2.0f * w.re);
            EXPECT_EQ (v.im, -2.0f * w.im);
        }
    // Exponent 0 is exactly 1 with a zero imaginary part; m/4 is -i.
    EXPECT_EQ (t.p.forwardTwiddles.data[0].re, 1.0f);
    EXPECT_EQ (t.p.forwardTwiddles.data[0].im, 0.0f);
    float c, s;
    b::sinCosPi (-0.5f, &c, &s);
    // Only the sine is held to its exact value here; the cosine may keep a small remainder.
    EXPECT_NEAR (c, 0.0f, 1e-7);
    EXPECT_EQ (s, -1.0f);
    // Lane-combination blocks: block 3i + j - 1, lane k holds w_n^(j (4i + k)).
    for (int i = 0; i < 8; ++i)
        for (int j = 1; j <= 3; ++j)
            for (int k = 0; k < 4; ++k)
            {
                // With i = 2, j = 3 and k = 1 the exponent is 3 * 9 = 27, found in block 8, lane
                // 1.
                const double a = -2 * M_PI * ((j * (4 * i + k)) % 256) / 256.0;
                EXPECT_NEAR (t.p.postTwiddles.data[3 * i + j - 1].re[k], std::cos (a), 1e-7);
                EXPECT_NEAR (t.p.postTwiddles.data[3 * i + j - 1].im[k], std::sin (a), 1e-7);
            }
}

TEST (MixedRadixPlan, SinCosPiIsAccurateOverTheWholeTurn)
{
    for (int t = 0; t < 4096; ++t)
    {
        // Equal to -t/2048, exact in a float, so the bound applies to the evaluation alone. It is
        // about 2^-23, wider than the 7e-8 asked of the wide builds.
        const float e = float (t) * -2.0f / 4096.0f;
        float c, s;
        b::sinCosPi (e, &c, &s);
        ASSERT_NEAR (c, std::cos (M_PI * double (e)), 1.2e-7) << t;
        ASSERT_NEAR (s, std::sin (M_PI * double (e)), 1.2e-7) << t;
    }
}

TEST (MixedRadixPlan, MoveLeavesSourceEmpty)
{
    hvfft::MixedRadixPlan a {}, dst {};
    // At 512 the schedule has several passes, so the twiddle table is not empty and its null
    // pointer after the move means something.
    ASSERT_TRUE (b::buildMixedRadixPlan (&a, 512, 0, 0, 1));
    const float* scratch = a.scratch.data;
    b::moveMixedRadixPlan (&dst, &a);
    // The same address shows that the buffer changed owner and was not copied.
    EXPECT_EQ (dst.scratch.data, scratch);
    EXPECT_EQ (a.scratch.data, nullptr);
    EXPECT_EQ (a.forwardTwiddles.data, nullptr);
    EXPECT_EQ (dst.n, 512);
    b::moveMixedRadixPlan (&dst, &dst); // self-move changes nothing
    EXPECT_EQ (dst.scratch.data, scratch);
    b::freeRealFftPlan (&dst);
    // The source owns nothing after the move, so freeing both plans releases each buffer once.
    b::freeRealFftPlan (&a);
    EXPECT_EQ (dst.scratch.data, nullptr);
}
} // namespace
