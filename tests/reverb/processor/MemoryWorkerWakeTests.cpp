// The engine's memory worker as a session meets it: the reverb time turned
// on the message thread while the audio thread plays, the worker asleep
// before the change.

#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/processor/TarvexAudioProcessor.h"
#include "tests/reverb/processor/MemoryWorkerWait.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>
#include <vector>

using hvk::test::waitFor;

namespace
{
constexpr double streamRate = 48000.0;
constexpr int streamBlock = 64;

std::unique_ptr<TarvexAudioProcessor> seededProcessor()
{
    auto proc = std::make_unique<TarvexAudioProcessor>();
    proc->params.setProperty (hvk::id::randomseed, 4711, nullptr);
    return proc;
}
} // namespace

// Each change grows the memory for the new response beside the old (and
// gives back what the old one held once it is gone). The worker does that
// work, the new responses come in whole, the audio thread neither allocates
// nor makes a system call to wake the worker (the change woke it on the
// message thread; memory given back waits for the timer), and at rest the
// worker sleeps again.
TEST (MemoryWorkerWake, ChangesOnTheMessageThreadCostTheAudioThreadNoWake)
{
    auto proc = seededProcessor();
    auto& ctl = proc->getController();
    // Long enough that a loaded machine still plays a change's requests
    // within it (0.3 s ran out now and then), short enough to see it sleep.
    ctl.engine.setMemoryWorkerWatch (1.5);
    proc->setRateAndBufferSizeDetails (streamRate, streamBlock);
    proc->prepareToPlay (streamRate, streamBlock);
    const auto* worker = ctl.engine.memoryWorker();
    ASSERT_NE (worker, nullptr);

    juce::AudioBuffer<float> b (2, streamBlock);
    juce::MidiBuffer midi;
    juce::Random random (5);
    uint32_t audioPosts = 0;
    std::size_t heapCalls = 0;
    auto play = [&] (double seconds)
    {
        for (int k = 0; k < (int) (seconds * streamRate) / streamBlock; ++k)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < streamBlock; ++i)
                    b.setSample (ch, i, 0.2f * (random.nextFloat() - 0.5f));
            const uint32_t posts = worker->posts();
            {
                hvk::test::CountAllocations count;
                proc->processBlock (b, midi);
                heapCalls += count.allocations() + count.releases();
            }
            audioPosts += worker->posts() - posts;
            if (k % 8 == 7)
                proc->timerUpdate();
            testwait::waitForMemoryWorker (*proc);
        }
    };
    play (0.5);
    std::vector<std::size_t> capacity;

    for (const double ms : { 4000.0, 1500.0, 6000.0 })
    {
        ASSERT_TRUE (waitFor ([&]
                              {
                                  return worker->isAsleep();
                              }))
            << "the worker sleeps at rest";
        const uint32_t rounds = worker->rounds();
        const uint32_t posts = worker->posts();
        ctl.changeReverbTime (ms);
        EXPECT_EQ (worker->posts(), posts + 1) << "the change woke the worker on the message thread";
        play (ms / 1000.0 + 1.0);
        EXPECT_GT (worker->rounds(), rounds);
        const auto& model = ctl.impulseModel;
        EXPECT_EQ (ctl.loadedSegments, model.segmentCount) << "the response for " << ms << " ms is all in";
        capacity.push_back (ctl.engine.convolverMemory().capacity());
    }
    // The memory followed the responses: grown for 4 s, given back for 1.5 s, grown again for 6 s.
    EXPECT_LT (capacity[1], capacity[0]);
    EXPECT_GT (capacity[2], capacity[1]);
    EXPECT_EQ (audioPosts, 0u);
    EXPECT_EQ (heapCalls, 0u);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return worker->isAsleep();
                          }));
}

// The stream's first blocks as a host at real-time pace plays them after
// prepare: what the response in use does not need (the room prepare kept
// beside it, the render's larger buffers) has gone back before the first
// block, so the worker frees nothing while the stream starts; and the
// first tail's large transforms go in steps from the first blocks on, as
// later ones do, without waiting for the blocks' mean work to settle.
TEST (MemoryWorkerWake, TheStreamStartsWithItsMemorySettledAndItsLargeTransformsInSteps)
{
    auto proc = seededProcessor();
    auto& ctl = proc->getController();
    ctl.changeReverbTime (5000.0);
    proc->setRateAndBufferSizeDetails (streamRate, streamBlock);
    proc->prepareToPlay (streamRate, streamBlock);
    const auto* worker = ctl.engine.memoryWorker();
    ASSERT_NE (worker, nullptr);
    ASSERT_EQ (ctl.loadedSegments, ctl.impulseModel.segmentCount) << "prepare rendered the first tail whole";
    EXPECT_FALSE (ctl.engine.convolverMemory().releasing());
    const std::size_t pool = ctl.engine.convolverMemory().capacity();
    const int renderBuffer = ctl.impulseModel.renderBuffers[0].capacity;
    const uint32_t rounds = worker->rounds();

    juce::AudioBuffer<float> b (2, streamBlock);
    juce::MidiBuffer midi;
    juce::Random random (5);
    std::size_t heapCalls = 0;
    // Pages the audio thread touches first (the step work of the first
    // transforms in steps took about a hundred) fault in on it.
    const auto minorFaults = []
    {
#if defined(RUSAGE_THREAD)
        rusage use {};
        getrusage (RUSAGE_THREAD, &use);
        return (long) use.ru_minflt;
#else
        return 0L;
#endif
    };
    const long faultsBefore = minorFaults();
    // 200 blocks: fewer than the blocks' mean work takes to settle.
    for (int k = 0; k < 200; ++k)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < streamBlock; ++i)
                b.setSample (ch, i, 0.2f * (random.nextFloat() - 0.5f));
        {
            hvk::test::CountAllocations count;
            proc->processBlock (b, midi);
            heapCalls += count.allocations() + count.releases();
        }
        if (k % 8 == 7)
            proc->timerUpdate();
        testwait::waitForMemoryWorker (*proc);
    }
    EXPECT_LT (minorFaults() - faultsBefore, 32) << "page faults on the audio thread";
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (ctl.engine.convolverMemory().capacity(), pool) << "nothing left to give back";
    EXPECT_EQ (ctl.impulseModel.renderBuffers[0].capacity, renderBuffer);
    EXPECT_EQ (worker->rounds(), rounds) << "the worker had nothing to do";
    EXPECT_GT (ctl.engine.steppedTransforms(), 0);
}
