#pragma once

// The test programs' one way to turn the message loop of the thread they run
// on (the message thread). Waits end on a condition; a time limit only ends a
// test that would otherwise hang.

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <thread>

namespace juce
{
// JUCE's own step of its message loop, which its public loops wrap. JUCE
// declares it only inside its sources, and the product's copy of JUCE is
// built without the modal loops that would give a public way to turn the
// loop: it is declared here, once.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace hvk::test
{
// Handles the messages already waiting, and those they post in turn, and
// returns once none is left.
inline void pumpMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Runs the message loop until the condition holds; returns its last answer,
// false only when it still did not hold after limitMs.
inline bool runMessageLoopUntil (const std::function<bool()>& condition, int limitMs = 20000)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) limitMs)
            return condition();
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::yield();
    }
    return true;
}

// Turns the message loop for a span of time: for what must happen when time
// has passed (timers of instances that are gone find nothing), never to wait
// for work to be done.
inline void runMessageLoopFor (int milliseconds)
{
    const auto start = juce::Time::getMillisecondCounter();
    runMessageLoopUntil ([&]
                         {
                             return juce::Time::getMillisecondCounter() - start >= (juce::uint32) milliseconds;
                         },
                         milliseconds + 1000);
}

// Runs work on a thread of its own (a host's thread) while this, the message
// thread, keeps its loop turning, as a plug-in's message thread does; between
// messages it runs `meanwhile`.
inline void onOtherThread (const std::function<void()>& work, const std::function<void()>& meanwhile = {})
{
    std::atomic<bool> done { false };
    std::thread other ([&]
                       {
                           work();
                           done = true;
                       });
    runMessageLoopUntil (
        [&]
        {
            if (meanwhile)
                meanwhile();
            return done.load();
        },
        600000);
    other.join();
}
} // namespace hvk::test
