// The processor of the plug-in binaries (its shared code and its copy of
// JUCE), created and destroyed as hosts do it: several at once, on the message
// thread or on threads of their own, in varied orders, with host changes,
// posted calls, settings broadcasts and the settings file's save still
// pending, and an editor opened and closed first. Also run under
// AddressSanitizer (tools/asan-lifecycle.sh).
#include "LifecycleSupport.h"
#include "framework/core/DataFolder.h"
#include "framework/core/GlobalSettings.h"
#include "framework/core/Identifiers.h"
#include "reverb/editor/TarvexEditorFactory.h"
#include "reverb/processor/TarvexAudioProcessor.h"
#include "tests/support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace hvk::test;

namespace
{
// Leaves work pending for the message thread: a prepare from the host's
// thread (a posted call), queued host values and their posted tree write, a
// settings change (its broadcast to the other instances and the file's save).
void useLikeAHost (TarvexAudioProcessor& p, const juce::MemoryBlock& stateToLoad, int seed)
{
    std::thread host ([&]
                      {
                          p.prepareToPlay (48000.0, 256);
                          processBlocks (p, 2);
                      });
    host.join();

    for (int i = 1; i < p.getNumHostParams(); i += 3)
        p.hostParams[(size_t) i]->setValue ((float) ((i * 5 + seed) % 11) / 10.0f);
    if (stateToLoad.getSize() > 0)
        p.setStateInformation (stateToLoad.getData(), (int) stateToLoad.getSize());
    for (int i = 2; i < p.getNumHostParams(); i += 4)
        p.hostParams[(size_t) i]->setValue ((float) ((i + seed) % 7) / 6.0f);
    p.pushHostParameterChangesToPluginData (true);
    p.globalParams.setProperty (hvk::id::guiscale, 100 + seed, nullptr);
}

struct Round
{
    Teardown teardown;
    bool createdOnOtherThreads;
};

TEST (ProcessorLifecycle, InstancesComeAndGoWithWorkPending)
{
    const Round rounds[] = {
        { Teardown::reverseOnTheMessageThread, false },
        { Teardown::inOrderOnOtherThreads, true },
        { Teardown::allAtOnceWhileOthersProcess, false },
        { Teardown::reverseOnTheMessageThread, true },
    };
    for (const auto& round : rounds)
    {
        SCOPED_TRACE ((int) round.teardown * 2 + (round.createdOnOtherThreads ? 1 : 0));
        const FreshHome home;
        // Each round starts JUCE afresh and shuts it down with whatever the
        // instances left posted.
        const juce::ScopedJuceInitialiser_GUI juce;
        std::vector<std::unique_ptr<TarvexAudioProcessor>> instances;
        juce::MemoryBlock firstState;
        instances.push_back (std::make_unique<TarvexAudioProcessor> (&createTarvexEditor));
        useLikeAHost (*instances[0], firstState, 0);
        instances[0]->getStateInformation (firstState);

        if (round.createdOnOtherThreads)
        {
            // Three at once, each on a thread of its own, while the user
            // changes a setting in the first one's editor: every change is
            // broadcast to all instances on the message thread.
            std::vector<std::unique_ptr<TarvexAudioProcessor>> made (3);
            int scale = 0;
            onOtherThread (
                [&made]
                {
                    std::vector<std::thread> makers;
                    for (auto& p : made)
                        makers.emplace_back ([&p]
                                             {
                                                 p = std::make_unique<TarvexAudioProcessor> (&createTarvexEditor);
                                             });
                    for (auto& t : makers)
                        t.join();
                },
                [&]
                {
                    instances[0]->globalParams.setProperty (hvk::id::guiscale, 50 + scale++ % 50, nullptr);
                });
            for (auto& p : made)
                instances.push_back (std::move (p));
        }
        else
        {
            for (int i = 1; i < 4; ++i)
                instances.push_back (std::make_unique<TarvexAudioProcessor> (&createTarvexEditor));
        }

        delete instances[1]->createEditor(); // its timers and posted calls stop with it
        for (int i = 1; i < 4; ++i)
            useLikeAHost (*instances[(size_t) i], firstState, i);
        const int lastScale = 103;

        tearDown (instances, round.teardown, [] (const std::function<void()>& work)
                  {
                      onOtherThread (work);
                  });
        EXPECT_EQ (hvk::globalSettingsCount.load(), 0);
        EXPECT_EQ (hvk::globalPropertiesFile, nullptr);

        // Nothing posted by the instances that went runs into them.
        runMessageLoopFor (50);

        // The last instance saved what was not saved yet.
        const auto settings = juce::parseXML (hvk::getGlobalSettingsFilePath());
        ASSERT_NE (settings, nullptr);
        bool found = false;
        for (auto* value : settings->getChildIterator())
            if (value->getStringAttribute ("name") == "guiscale")
                found = value->getStringAttribute ("val") == juce::String (lastScale);
        EXPECT_TRUE (found) << hvk::getGlobalSettingsFilePath().loadFileAsString();
    }
}
} // namespace
