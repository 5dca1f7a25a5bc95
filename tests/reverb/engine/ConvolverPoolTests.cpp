#include "reverb/engine/ConvolverPool.h"
#include "tests/support/ResidentMemory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

using hvk::ConvolverPool;
using hvk::test::residentBytes;

TEST (ConvolverPool, HandsOutAlignedBlocksUntilFullAndTakesThemBack)
{
    ConvolverPool pool;
    EXPECT_EQ (pool.allocate (100), nullptr); // no region yet
    ASSERT_TRUE (pool.grow (4096));
    EXPECT_EQ (pool.capacity(), 4096u);

    std::vector<void*> blocks;
    for (int i = 0; i < 32; ++i)
    {
        void* b = pool.allocate (100); // rounds up to 128
        ASSERT_NE (b, nullptr) << i;
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (b) % 128, 0u);
        blocks.push_back (b);
    }
    EXPECT_EQ (pool.inUse(), 4096u);
    EXPECT_EQ (pool.allocate (1), nullptr);

    // Freed in a scattered order, the pieces merge back into one region-sized block.
    std::mt19937 rng (1);
    std::shuffle (blocks.begin(), blocks.end(), rng);
    for (void* b : blocks)
        pool.deallocate (b, 100);
    EXPECT_EQ (pool.inUse(), 0u);
    void* whole = pool.allocate (4096);
    EXPECT_NE (whole, nullptr);
    pool.deallocate (whole, 4096);
}

TEST (ConvolverPool, TheSmallestFittingPieceServesABlock)
{
    ConvolverPool pool;
    ASSERT_TRUE (pool.grow (128 * 10));
    auto* a = static_cast<char*> (pool.allocate (128 * 3));
    auto* b = static_cast<char*> (pool.allocate (128));
    auto* c = static_cast<char*> (pool.allocate (128 * 2));
    auto* d = static_cast<char*> (pool.allocate (128));
    ASSERT_TRUE (a && b && c && d);
    pool.deallocate (a, 128 * 3); // a hole of three
    pool.deallocate (c, 128 * 2); // a hole of two; three more lines free at the end
    // Two lines go into the hole of two, keeping three-line pieces whole.
    EXPECT_EQ (pool.allocate (128 * 2), c);
    EXPECT_EQ (pool.allocate (128 * 3), a);
    EXPECT_NE (pool.allocate (128 * 3), nullptr);
    EXPECT_EQ (pool.allocate (128), nullptr);
    (void) b;
    (void) d;
}

TEST (ConvolverPool, RegionsNeverMergeAcrossTheirBounds)
{
    ConvolverPool pool;
    ASSERT_TRUE (pool.grow (128 * 4));
    ASSERT_TRUE (pool.grow (128 * 4));
    EXPECT_EQ (pool.capacity(), 128u * 8);
    EXPECT_EQ (pool.allocate (128 * 5), nullptr);
    void* a = pool.allocate (128 * 4);
    void* b = pool.allocate (128 * 4);
    ASSERT_TRUE (a && b);
    pool.deallocate (a, 128 * 4);
    pool.deallocate (b, 128 * 4);
    EXPECT_EQ (pool.allocate (128 * 5), nullptr);
}

// The audio thread asks; the message thread allocates and offers; the audio
// thread takes the region at its next look, without allocating itself.
TEST (ConvolverPool, GrowsFromAnotherThreadOnRequest)
{
    ConvolverPool pool;
    ASSERT_TRUE (pool.grow (1024));
    EXPECT_FALSE (pool.serve()); // nothing asked for

    pool.request (512); // within the capacity: nothing to do
    EXPECT_FALSE (pool.serve());

    pool.request (1024 * 1024);
    std::thread message ([&]
                         {
                             EXPECT_TRUE (pool.serve());
                             EXPECT_FALSE (pool.serve()); // one offer at a time
                         });
    message.join();
    EXPECT_EQ (pool.capacity(), 1024u);
    pool.adoptOffered();
    EXPECT_GE (pool.capacity(), 1024u * 1024);
    EXPECT_FALSE (pool.serve()); // the request is met

    // The new memory is there and was touched (reads zero).
    auto* block = static_cast<float*> (pool.allocate (1000 * 1000));
    ASSERT_NE (block, nullptr);
    EXPECT_EQ (block[0], 0.0f);
    EXPECT_EQ (block[249999], 0.0f);
}

// A region with nothing in it goes back from the audio thread, one at a
// time, and is freed by the next serve() on another thread; a region still
// holding a block stays.
TEST (ConvolverPool, GivesBackRegionsThatHoldNothing)
{
    ConvolverPool pool;
    ASSERT_TRUE (pool.grow (4096));
    void* kept = pool.allocate (4096); // fills the first region
    ASSERT_NE (kept, nullptr);
    ASSERT_TRUE (pool.grow (8192));
    ASSERT_TRUE (pool.grow (8192));
    EXPECT_EQ (pool.capacity(), 4096u + 2 * 8192u);

    EXPECT_TRUE (pool.releaseIdleRegion());
    EXPECT_EQ (pool.capacity(), 4096u + 8192u);
    EXPECT_FALSE (pool.releaseIdleRegion()); // the last one has not been freed yet
    std::thread worker ([&]
                        {
                            pool.serve();
                        });
    worker.join();
    EXPECT_TRUE (pool.releaseIdleRegion());
    EXPECT_EQ (pool.capacity(), 4096u);
    worker = std::thread ([&]
                          {
                              pool.serve();
                          });
    worker.join();
    EXPECT_FALSE (pool.releaseIdleRegion()); // the first region holds a block
    EXPECT_EQ (pool.allocate (128), nullptr);
    pool.deallocate (kept, 4096);
    EXPECT_TRUE (pool.releaseIdleRegion());
    EXPECT_EQ (pool.capacity(), 0u);
    EXPECT_EQ (pool.allocate (128), nullptr);
}

// The free end of a large region goes back (from a page bound on, and only
// when it is large enough), its pages returned by serve() on another thread:
// the blocks in use keep what they hold, a block freed next to the new end
// joins the free room before it, and the pool never hands out what went back.
TEST (ConvolverPool, GivesBackTheFreeEndOfARegion)
{
    ConvolverPool pool;
    ASSERT_TRUE (pool.grow (4 << 20));
    const std::size_t whole = pool.capacity();
    auto* first = static_cast<float*> (pool.allocate (1 << 20));
    auto* second = static_cast<float*> (pool.allocate (1000));
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    std::fill_n (first, (1 << 20) / sizeof (float), 1.0f);
    std::fill_n (second, 250, 2.0f);
    EXPECT_FALSE (pool.releaseIdleTail (whole)); // not that much free
    ASSERT_TRUE (pool.releaseIdleTail (256 << 10));
    const std::size_t kept = pool.capacity();
    EXPECT_LT (kept, (1u << 20) + 1000u + 4096u);
    EXPECT_GE (kept, (1u << 20) + 1000u);
    EXPECT_FALSE (pool.releaseIdleTail (1)); // the last one has not gone yet
    std::thread worker ([&]
                        {
                            pool.serve();
                        });
    worker.join();
    EXPECT_EQ (first[0], 1.0f);
    EXPECT_EQ (first[(1 << 20) / sizeof (float) - 1], 1.0f);
    EXPECT_EQ (second[249], 2.0f);
    EXPECT_EQ (pool.allocate (8192), nullptr); // nothing beyond the end
    pool.deallocate (second, 1000);
    EXPECT_NE (pool.allocate (kept - (1 << 20)), nullptr);
    EXPECT_FALSE (pool.releaseIdleTail (1));
}

// Regions of huge pages give back their free end for good: the system's
// collapsing thread, which makes a huge page whole again where some of its
// pages are resident (filling the others with zeros), must not bring the
// pages given back in again. Asked to collapse the region at once, as that
// thread does by chance later, it leaves what was given back out.
TEST (ConvolverPool, TheFreeEndGivenBackStaysOutOfHugePages)
{
    constexpr std::size_t hugePage = 2 << 20;
    ConvolverPool pool;
    ASSERT_TRUE (pool.grow (3 * hugePage));
    auto* first = static_cast<char*> (pool.allocate (3 * hugePage / 2)); // ends inside the second huge page
    ASSERT_NE (first, nullptr);
    ASSERT_TRUE (pool.releaseIdleTail (256 << 10));
    std::thread worker ([&]
                        {
                            pool.serve();
                        });
    worker.join();
    const std::size_t page = (std::size_t) sysconf (_SC_PAGESIZE);
    auto resident = [&]
    {
        std::vector<unsigned char> pages (3 * hugePage / page);
        if (mincore (first, 3 * hugePage, pages.data()) != 0)
            return (std::size_t) 0;
        return (std::size_t) std::count_if (pages.begin(), pages.end(), [] (unsigned char p)
                                            {
                                                return (p & 1) != 0;
                                            })
               * page;
    };
    EXPECT_LE (resident(), pool.capacity());
    constexpr int collapse = 25;                    // MADV_COLLAPSE, Linux 6.1
    (void) madvise (first, 3 * hugePage, collapse); // refused where nothing may collapse
    EXPECT_LE (resident(), pool.capacity());
    EXPECT_EQ (first[0], 0);
}

// A region given back leaves the process once serve() frees it, also after
// the heap has freed a larger block (which raises the size from which the
// heap maps blocks of their own: below it, a freed block stays resident in
// the heap's free lists). So an instance whose response got shorter, or a
// host that builds an instance twice, keeps no memory it no longer uses.
TEST (ConvolverPool, AFreedRegionGoesBackToTheSystem)
{
    {
        void* volatile larger = std::malloc (24 << 20);
        ASSERT_NE (larger, nullptr);
        static_cast<char*> (larger)[0] = 1;
        std::free (larger);
    }
    constexpr std::size_t region = 8 << 20;
    ConvolverPool pool;
    const std::size_t before = residentBytes();
    ASSERT_TRUE (pool.grow (region));
    const std::size_t grown = residentBytes();
    EXPECT_GE (grown, before + region * 9 / 10); // touched when made
    ASSERT_TRUE (pool.releaseIdleRegion());
    std::thread worker ([&]
                        {
                            pool.serve();
                        });
    worker.join();
    EXPECT_LE (residentBytes() + region * 9 / 10, grown);
}
