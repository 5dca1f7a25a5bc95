#include "reverb/engine/MemoryWorker.h"

#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using hvk::test::waitFor;

struct Counting
{
    std::atomic<int> runs { 0 };
    std::function<void()> work()
    {
        return [this]
        {
            runs.fetch_add (1);
        };
    }
};
} // namespace

// Right after a round the worker watches for more: wakes then cost the waker
// an atomic store, never a post, and each is still served.
TEST (MemoryWorker, WakesWhileItWatchesAreServedWithoutASystemCall)
{
    Counting counting;
    hvk::MemoryWorker worker (counting.work(), 60.0);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return worker.rounds() >= 1;
                          }));
    for (int i = 0; i < 50; ++i)
    {
        const uint32_t before = worker.rounds();
        worker.wake();
        ASSERT_TRUE (waitFor ([&]
                              {
                                  return worker.rounds() > before;
                              }))
            << "wake " << i << " was not served";
    }
    EXPECT_EQ (worker.posts(), 0u);
    EXPECT_FALSE (worker.isAsleep());
    EXPECT_GE (counting.runs.load(), 51);
}

// Once its watch is over it sleeps and runs no more rounds; a wake then posts
// once and is served; an ask alone leaves it asleep until wakeIfAsked.
TEST (MemoryWorker, SleepsAtRestAndIsWokenWhenNeeded)
{
    Counting counting;
    hvk::MemoryWorker worker (counting.work(), 0.02);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return worker.isAsleep();
                          }));
    const uint32_t restRounds = worker.rounds();
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_EQ (worker.rounds(), restRounds) << "no rounds while asleep";
    EXPECT_EQ (worker.posts(), 0u);

    worker.wake();
    EXPECT_EQ (worker.posts(), 1u);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return worker.rounds() > restRounds;
                          }));
    ASSERT_TRUE (waitFor ([&]
                          {
                              return worker.isAsleep();
                          }));

    // Nothing asked: nothing to wake for.
    worker.wakeIfAsked();
    EXPECT_EQ (worker.posts(), 1u);

    const uint32_t beforeAsk = worker.rounds();
    worker.ask();
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_TRUE (worker.isAsleep());
    EXPECT_EQ (worker.rounds(), beforeAsk) << "an ask alone does not wake a sleeping worker";
    EXPECT_EQ (worker.posts(), 1u);
    worker.wakeIfAsked();
    EXPECT_EQ (worker.posts(), 2u);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return worker.rounds() > beforeAsk;
                          }));
}

// A worker that goes to sleep the moment a round ends, woken at every point of
// that, from the sleeping mark to the semaphore: no wake is lost.
TEST (MemoryWorker, NoWakeIsLostWhileItFallsAsleep)
{
    Counting counting;
    hvk::MemoryWorker worker (counting.work(), 0.0);
    for (int i = 0; i < 3000; ++i)
    {
        const uint32_t before = worker.rounds();
        if (i % 3 == 1)
            std::this_thread::sleep_for (std::chrono::microseconds (i % 50));
        worker.wake();
        ASSERT_TRUE (waitFor ([&]
                              {
                                  return worker.rounds() > before;
                              },
                              10000))
            << "wake " << i << " was lost";
    }
}

// A worker held back (as one the system has not run yet) serves the wakes it
// missed once let go.
TEST (MemoryWorker, AHeldWorkerServesItsWakesWhenLetGo)
{
    Counting counting;
    hvk::MemoryWorker worker (counting.work(), 0.02);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return worker.isAsleep();
                          }));
    const int runs = counting.runs.load();
    worker.hold (true);
    worker.wake();
    ASSERT_TRUE (waitFor ([&]
                          {
                              return worker.isAsleep();
                          }));
    EXPECT_EQ (counting.runs.load(), runs);
    worker.hold (false);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return counting.runs.load() > runs;
                          }));
}
