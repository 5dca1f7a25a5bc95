// A playing stream's responses are synthesised on the render worker: what a
// listener hears when the worker is late or stalls, and what an offline
// render does instead.

#include "ProcessorTestFixture.h"
#include "SignalMeasures.h"
#include "reverb/engine/ModulationSeed.h"
#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/processor/TarvexRanges.h"

#include "tests/support/AllocationCount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <functional>
#include <vector>

namespace id = hvk::id;
namespace pr = hvk::pr;

// Named apart from the other files' helpers, with which a unity build
// compiles it.
namespace renderworker
{
namespace
{
using measure::Stereo;

constexpr double workerTestRate = 48000.0;
constexpr int workerTestBlock = 256;

// The audio played so far: a host at real-time pace as the processor sees it
// (never ahead of real time, so it never waits for a worker).
std::atomic<int64_t> workerTestPlayed { 0 };
int64_t workerTestClock() noexcept { return workerTestPlayed.load(); }

std::unique_ptr<TarvexAudioProcessor> makeWorkerTestProcessor (bool offline)
{
    auto p = makeRepeatableWetProcessor();
    p->paceClock = workerTestClock;
    p->setNonRealtime (offline);
    p->prepareToPlay (workerTestRate, workerTestBlock);
    return p;
}

// Runs the signal in host blocks; `between` runs before block k (the
// message thread's turn). Counts the heap calls the blocks make.
Stereo playWithTurns (TarvexAudioProcessor& p, const Stereo& in, const std::function<void (size_t)>& between, size_t& heapCalls)
{
    Stereo out { std::vector<float> (in.l.size()), std::vector<float> (in.r.size()) };
    juce::AudioBuffer<float> b (2, workerTestBlock);
    juce::MidiBuffer midi;
    for (size_t start = 0; start < in.l.size(); start += workerTestBlock)
    {
        between (start);
        const int n = (int) std::min<size_t> (workerTestBlock, in.l.size() - start);
        b.setSize (2, n, false, false, true);
        std::copy_n (in.l.data() + start, n, b.getWritePointer (0));
        std::copy_n (in.r.data() + start, n, b.getWritePointer (1));
        {
            hvk::test::CountAllocations count;
            p.processBlock (b, midi);
            heapCalls += count.allocations() + count.releases();
        }
        workerTestPlayed.fetch_add ((int64_t) (1e9 * n / workerTestRate));
        std::copy_n (b.getReadPointer (0), n, out.l.data() + start);
        std::copy_n (b.getReadPointer (1), n, out.r.data() + start);
    }
    return out;
}

// What a host at real-time pace leaves the memory worker between blocks
// (the render worker aside: it may be held).
void waitForMemoryOnly (TarvexAudioProcessor& p)
{
    auto& c = p.getController();
    for (int ms = 0; ms < 5000 && (c.engine.awaitingWorker() || c.impulseModel.awaitingBuffers()); ++ms)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

double energyOf (const Stereo& x, size_t from, size_t to)
{
    double e = 1e-30;
    for (size_t i = from; i < to && i < x.l.size(); ++i)
        e += (double) x.l[i] * x.l[i] + (double) x.r[i] * x.r[i];
    return e;
}

// The 10 ms energy envelope, in dB.
std::vector<double> envelopeDbOf (const Stereo& x, size_t from, size_t to)
{
    const auto w = (size_t) (0.01 * workerTestRate);
    std::vector<double> env;
    for (size_t s = from; s + w <= to; s += w)
        env.push_back (10.0 * std::log10 (energyOf (x, s, s + w)));
    return env;
}
} // namespace
} // namespace renderworker

using namespace renderworker;

// A worker the system does not run while a Reverb Time change is made: the
// audio thread waits for nothing and takes no memory, the tail already
// sounding goes on as it would without the change (no gap, no click), the
// segments that fall due meanwhile are counted late, and once the worker
// runs the change lands: a later impulse gets the new, longer tail.
TEST (RenderWorker, LateWorkerKeepsTheResponseAndTheChangeLandsWhenItDelivers)
{
    auto p = makeWorkerTestProcessor (false);
    auto reference = makeWorkerTestProcessor (false);
    auto& worker = p->getController().renderWorker;
    ASSERT_TRUE (worker.isRunning());

    const auto at = [] (double seconds)
    {
        return (size_t) (seconds * workerTestRate) / workerTestBlock * workerTestBlock;
    };
    const size_t impulse = at (0.5), change = at (0.7), release = at (1.6), second = at (2.4), total = at (6.0);
    Stereo in { std::vector<float> (total), std::vector<float> (total) };
    in.l[impulse] = in.r[impulse] = 1.0f;
    in.l[second] = in.r[second] = 1.0f;

    size_t heapCalls = 0, referenceHeapCalls = 0;
    uint32_t postedAtRelease = 0;
    int64_t lateAtRelease = 0;
    const auto y = playWithTurns (
        *p, in, [&] (size_t start)
        {
            if (start == change)
            {
                worker.hold (true);
                p->getController().changeReverbTime (4000.0);
            }
            if (start == release)
            {
                postedAtRelease = worker.rendersPosted();
                lateAtRelease = worker.lateSegments();
                worker.hold (false);
            }
            if (start % (8 * workerTestBlock) == 0)
                p->timerUpdate();
            // Once it runs, the worker has a block's time at real-time pace.
            if (start >= release)
                testwait::waitForMemoryWorker (*p);
            else
                waitForMemoryOnly (*p);
        },
        heapCalls);
    const auto ref = playWithTurns (
        *reference, in, [&] (size_t start)
        {
            if (start % (8 * workerTestBlock) == 0)
                reference->timerUpdate();
        },
        referenceHeapCalls);

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_GE (postedAtRelease, 1u); // the render was handed to the worker,
    EXPECT_GT (lateAtRelease, 0);    // which left segments late

    // While the worker stalls, the first impulse's tail is the one without
    // the change, window by window, down to 50 dB below its peak.
    const auto a = envelopeDbOf (y, impulse, release), b = envelopeDbOf (ref, impulse, release);
    const double peak = *std::max_element (b.begin(), b.end());
    for (size_t w = 0; w < b.size(); ++w)
        if (b[w] > peak - 50.0)
        {
            EXPECT_NEAR (a[w], b[w], 1.0) << "10 ms window " << w << " after the first impulse";
        }

    // The second impulse's tail 2-3 s on: the 4 s response rings there, the
    // 1.5 s one has died away.
    const double late4 = energyOf (y, second + at (2.0), second + at (3.0));
    const double late15 = energyOf (ref, second + at (2.0), second + at (3.0));
    const double early = energyOf (y, second, second + at (0.2));
    EXPECT_GT (10.0 * std::log10 (late4 / early), -45.0);
    EXPECT_GT (10.0 * std::log10 (late4 / late15), 20.0);
}

// Offline the audio thread renders itself, in the steps the budget gives it,
// whatever the machine's load: the worker is never handed a render, and the
// output does not depend on how soon it would have run.
TEST (RenderWorker, OfflineRendersNeverGoToTheWorker)
{
    auto held = makeWorkerTestProcessor (true), running = makeWorkerTestProcessor (true);
    held->getController().renderWorker.hold (true);
    const size_t total = 3 * (size_t) workerTestRate, change = (size_t) (0.5 * workerTestRate) / workerTestBlock * workerTestBlock;
    Stereo in { std::vector<float> (total), std::vector<float> (total) };
    in.l[change + 2 * workerTestBlock] = in.r[change + 2 * workerTestBlock] = 1.0f;
    size_t heapCalls = 0;
    auto changeAt = [&] (TarvexAudioProcessor& p)
    {
        return [&p, at = change] (size_t start)
        {
            if (start == at)
                p.getController().changeReverbTime (2500.0);
        };
    };
    const auto a = playWithTurns (*held, in, changeAt (*held), heapCalls);
    const auto b = playWithTurns (*running, in, changeAt (*running), heapCalls);
    held->getController().renderWorker.hold (false);
    EXPECT_EQ (held->getController().renderWorker.rendersPosted(), 0u);
    EXPECT_EQ (running->getController().renderWorker.rendersPosted(), 0u);
    EXPECT_EQ (a.l, b.l);
    EXPECT_EQ (a.r, b.r);
    EXPECT_GT (energyOf (a, change, total), 1e-6);
}

// A change made while segments of the response before it wait, rendered,
// for their hand-over (their deadlines are far): the new render takes their
// samples' room and lands, however far the worker ran ahead, and so does
// every change after it.
TEST (RenderWorker, AChangeWhileRenderedSegmentsWaitForTheirHandOverLands)
{
    auto p = makeWorkerTestProcessor (false);
    auto& c = p->getController();
    const auto at = [] (double seconds)
    {
        return (size_t) (seconds * workerTestRate) / workerTestBlock * workerTestBlock;
    };
    const size_t changes[] = { at (0.3), at (1.3), at (2.3), at (3.3) };
    const double times[] = { 4000.0, 1500.0, 4000.0, 1500.0 };
    Stereo in { std::vector<float> (at (5.5)), std::vector<float> (at (5.5)) };
    for (size_t i = 0; i < in.l.size(); i += 997)
        in.l[i] = in.r[i] = 0.5f;
    int waitingAtChange = 0;
    size_t heapCalls = 0;
    playWithTurns (
        *p, in, [&] (size_t start)
        {
            for (int k = 0; k < 4; ++k)
                if (start == changes[k])
                {
                    // The worker has rendered all it can of the last response.
                    testwait::waitForMemoryWorker (*p);
                    waitingAtChange = std::max (waitingAtChange, c.renderWorker.finishedSegments() - c.loadedSegments);
                    c.changeReverbTime (times[k]);
                }
            if (start % (8 * workerTestBlock) == 0)
                p->timerUpdate();
            testwait::waitForMemoryWorker (*p);
        },
        heapCalls);
    EXPECT_GT (waitingAtChange, 2);
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (c.loadedSegments, c.impulseModel.segmentCount);
}
