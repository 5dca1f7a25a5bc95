/*
 * Checks what a newly built processor holds, how values written to its settings tree take effect,
 * how a program rename reaches the host, and how several threads share the message thread. Writing
 * a property is the trigger in the settings tests, and the result is read back at once from a
 * shared variable or the timer interval. Host notification instead waits for timerCallback, which
 * the tests call by hand. The tuning lives outside the processor, so a test that changes it has to
 * put it back. The two threading tests need the message loop pumped from the test's own thread.
 */
#include "tests/support/ParamNames.h"
#include "TestProcessor.h"

#include "framework/core/MessageThreadAccess.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using hvktest::ProcessorTest;
using hvktest::TestProcessor;
namespace id = hvk::id;

TEST_F (ProcessorTest, BuildsTheTreeAndUnboundHostParameters)
{
    TestProcessor p;
    EXPECT_TRUE (p.pluginData.hasType (id::plugindata));
    // Two ValueTrees compare equal only when they refer to the same node, so a copy with equal
    // content would fail here.
    EXPECT_EQ (p.pluginData.getChildWithName (id::guievents), p.guiEvents);
    EXPECT_EQ (p.pluginData.getChildWithName (id::params), p.params);
    EXPECT_EQ (p.pluginData.getChildWithName (id::globalparams), p.globalParams);
    EXPECT_TRUE (p.params.hasProperty (id::wrappertype));
    EXPECT_EQ (p.params.getProperty (id::presetdesc).toString(), "");

    ASSERT_EQ (p.getParameters().size(), 32);
    EXPECT_EQ (p.getParameters()[0]->getName (0), "Bypass");
    EXPECT_EQ (p.getParameters()[2]->getName (0), "reserve2");
    EXPECT_EQ (p.getParameters()[31]->getName (0), "reserve31");
    EXPECT_EQ (p.getName(), "Tarvex");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_EQ (p.getNumPrograms(), 1);
}

TEST_F (ProcessorTest, WritesMissingGlobalDefaults)
{
    TestProcessor p;
    EXPECT_TRUE ((bool) p.globalParams.getProperty (id::tooltips));
    EXPECT_FALSE ((bool) p.globalParams.getProperty (id::cycleallpresets));
    EXPECT_EQ ((double) p.globalParams.getProperty (id::guiscale), 125.0);
    EXPECT_EQ ((double) p.globalParams.getProperty (id::tuning), 440.0);
    EXPECT_EQ (p.globalParams.getProperty (id::guicolorscheme).toString(), "bright");
    EXPECT_EQ ((double) p.globalParams.getProperty (id::guirate), 30.0);
    // 1000 / 30 is 33.3, cut to 33 whole milliseconds; the default rate is already in force after
    // construction.
    EXPECT_EQ (p.getTimerInterval(), 33);
}

TEST_F (ProcessorTest, KeepsSettingsTheFileAlreadyHolds)
{
    const juce::File settings = hvk::getGlobalSettingsFilePath();
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"guiscale\" val=\"150\"/>\n</PROPERTIES>\n"));

    TestProcessor p;
    EXPECT_EQ ((double) p.globalParams.getProperty (id::guiscale), 150.0);
    EXPECT_EQ (p.globalParams.getProperty (id::guicolorscheme).toString(), "bright");
}

struct TuningCase
{
    juce::var setting;
    double hz;
};

void PrintTo (const TuningCase& c, std::ostream* os) { *os << "setting " << c.setting.toString() << (c.setting.isString() ? " text" : ""); }

class Tuning : public ProcessorTest, public ::testing::WithParamInterface<TuningCase>
{
};

TEST_P (Tuning, IsLimitedAndApplied)
{
    TestProcessor p;
    p.globalParams.setProperty (id::tuning, GetParam().setting, nullptr);
    EXPECT_DOUBLE_EQ (hvk::tuningHz.load(), GetParam().hz);
    // The logarithm follows the limited value, not the one written: a setting of 300 gives 400 Hz
    // and about 8.644.
    EXPECT_DOUBLE_EQ (hvk::tuningLog2.load(), std::log2 (GetParam().hz));
    // Both variables outlive this processor, so a later test could otherwise start from this
    // case's tuning.
    p.globalParams.setProperty (id::tuning, 440.0, nullptr);
}

// 300 is raised to 400 and 900 lowered to 500. Text is read as a number, but non-finite text falls
// back to 440 rather than to the nearer limit.
INSTANTIATE_TEST_SUITE_P (Table, Tuning,
                          ::testing::Values (TuningCase { 300.0, 400.0 }, TuningCase { 900.0, 500.0 }, TuningCase { 432.0, 432.0 },
                                             TuningCase { "445", 445.0 }, TuningCase { "nan", 440.0 }, TuningCase { "inf", 440.0 }),
                          hvk::test::PrintedName());

struct RateCase
{
    juce::var setting;
    int intervalMs;
};

void PrintTo (const RateCase& c, std::ostream* os) { *os << "setting " << c.setting.toString() << (c.setting.isString() ? " text" : ""); }

class GuiRate : public ProcessorTest, public ::testing::WithParamInterface<RateCase>
{
};

TEST_P (GuiRate, SetsTheTimerInterval)
{
    TestProcessor p;
    p.globalParams.setProperty (id::guirate, GetParam().setting, nullptr);
    EXPECT_EQ (p.getTimerInterval(), GetParam().intervalMs);
}

// The interval is 1000 / rate cut to whole milliseconds, so 60 gives 16. A rate of 0 ends at 1000
// ms instead of dividing by zero, 1000 is held at the 4 ms of rate 250, and non-finite text falls
// back to the 33 ms of rate 30.
INSTANTIATE_TEST_SUITE_P (Table, GuiRate,
                          ::testing::Values (RateCase { 0.0, 1000 }, RateCase { 60.0, 16 }, RateCase { 1000.0, 4 }, RateCase { 250.0, 4 },
                                             RateCase { 30.0, 33 }, RateCase { "nan", 33 }, RateCase { "-inf", 33 }),
                          hvk::test::PrintedName());

TEST_F (ProcessorTest, TimerAdvancesItsClockByTheInterval)
{
    TestProcessor p;
    p.timerCallback();
    p.timerCallback();
    // Two ticks of 33 ms make 0.066 s. The calls follow each other at once, so the clock must
    // count the nominal interval, not the time passed.
    EXPECT_NEAR (p.timerClock, 0.066, 1e-12);
}

TEST_F (ProcessorTest, ProgramNameUsesBarsForSlashes)
{
    TestProcessor p;
    p.params.setProperty (id::progname, "Rooms/Large Hall", nullptr);
    EXPECT_EQ (p.getProgramName (0), "Rooms|Large Hall");
    // The reverse mapping: a bar coming from the host is stored as a slash, so a name the host
    // reads and writes back ends up unchanged.
    p.changeProgramName (0, "Halls|Small");
    EXPECT_EQ (p.params.getProperty (id::progname).toString(), "Halls/Small");
    EXPECT_TRUE (p.programNameChanged.load());
}

TEST_F (ProcessorTest, ProgramNameChangeReachesTheHostOnTheNextTick)
{
    struct Listener : juce::AudioProcessorListener
    {
        int programChanges = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override { programChanges += d.programChanged ? 1 : 0; }
    } listener;

    TestProcessor p;
    // The listener is declared before the processor, so it is destroyed after it and stays valid
    // for as long as it is registered.
    p.addListener (&listener);
    p.params.setProperty (id::progname, "Other", nullptr);
    p.timerCallback();
    // The first tick delivers the change; this one must stay silent, or the host would be told
    // twice.
    p.timerCallback();
    EXPECT_EQ (listener.programChanges, 1);
    p.removeListener (&listener);
}

// A host may build an instance on a thread of its own. Until it is built, the
// message thread runs nothing: a call posted meanwhile (as a timer tick or a
// settings broadcast of another instance is) waits, so it never walks the
// trees the constructor is still writing.
TEST_F (ProcessorTest, NothingRunsOnTheMessageThreadWhileAnInstanceIsBuiltElsewhere)
{
    std::atomic<bool> building { false }, ran { false }, ranWhileBuilding { false };
    hvktest::Options options;
    options.whileBuilding = [&]
    {
        building = true;
        juce::MessageManager::callAsync ([&]
                                         {
                                             ranWhileBuilding = building.load();
                                             ran = true;
                                         });
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        building = false;
    };

    std::unique_ptr<TestProcessor> p;
    hvktest::onOtherThread ([&]
                            {
                                p = std::make_unique<TestProcessor> (options);
                            });
    // The posted call refers to locals of this test, so it has to run before they go out of scope.
    hvktest::pumpMessages();
    EXPECT_TRUE (ran);
    EXPECT_FALSE (ranWhileBuilding);
}

// Host threads taking the message thread's lock over and over while the loop
// runs, as state saves, loads and instance creation from several host threads
// do. The message thread hands the lock over by raising a flag and then
// signalling: a holder that is done, and a lock made in its place, before
// that signal returns must not stall either thread.
TEST (ScopedMessageThreadAccess, ManyHoldsFromManyThreadsAllEnd)
{
    ASSERT_NE (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    constexpr int threads = 4;
    constexpr int holds = 3000;
    std::atomic<int> finished { 0 };
    std::atomic<int> held { 0 };
    std::atomic<bool> overlapped { false };
    std::atomic<int> inside { 0 };
    std::atomic<int> junk { 0 };
    std::vector<std::thread> workers;

    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&]
                              {
                                  for (int i = 0; i < holds; ++i)
                                  {
                                      // On the heap, its memory taken by other data at once, as when a
                                      // host destroys an instance and makes the next.
                                      auto access = std::make_unique<hvk::ScopedMessageThreadAccess>();
                                      if (access->holdsLock())
                                      {
                                          if (inside.fetch_add (1) != 0)
                                              overlapped = true;
                                          held.fetch_add (1);
                                          inside.fetch_sub (1);
                                      }
                                      access.reset();
                                      std::vector<std::byte> reuse (sizeof (hvk::ScopedMessageThreadAccess), std::byte { 0xa5 });
                                      // Uses the filled memory, so the allocation is not optimised
                                      // away. The sum stays in range: 12000 times 165 is 1980000.
                                      junk.fetch_add ((int) reuse[7]);
                                  }
                                  finished.fetch_add (1);
                              });

    // The loop has to run on this thread while the workers take their holds: joining them first
    // would leave nobody to hand the lock over.
    const bool allEnded = hvk::test::runMessageLoopUntil ([&]
                                                          {
                                                              return finished.load() == threads;
                                                          },
                                                          120000);
    if (! allEnded)
    {
        ADD_FAILURE() << "a hold stalled: " << held.load() << " of " << threads * holds << " taken";
        // Stalled threads cannot be joined, and destroying a joinable std::thread ends the
        // program. They still refer to this function's locals, so the process exits here without
        // returning.
        for (auto& w : workers)
            w.detach();
        std::quick_exit (1);
    }
    for (auto& w : workers)
        w.join();
    // A hold that did not get the lock is not counted, so this also demands that all 12000
    // attempts succeeded.
    EXPECT_EQ (held.load(), threads * holds);
    EXPECT_FALSE (overlapped.load()) << "two threads held the message thread at once";
    hvk::test::pumpMessages();
}
} // namespace
