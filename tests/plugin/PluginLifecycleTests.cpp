// Instances of the built plug-in come and go as hosts make them: several at
// once, destroyed in varied orders, on the message thread and on threads of
// their own, with host changes, posted calls and the settings file's save
// still pending; the libraries are unloaded and loaded again between rounds.
// Also run under AddressSanitizer (tools/asan-lifecycle.sh).
#include "LifecycleSupport.h"
#include "PluginLoading.h"
#include "tests/support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

using namespace hvk::test;

namespace
{
constexpr PluginFormat formats[] = {
    PluginFormat::vst3,
#if TARVEX_HOST_TESTS_LV2
    PluginFormat::lv2,
#endif
};

bool libraryLoaded (PluginFormat format)
{
    return juce::File ("/proc/self/maps").loadFileAsString().contains (tarvexLibrary (format).getFullPathName());
}

// Leaves work pending: host values queued for a tree write, a prepare from
// the host's thread (a call posted to the plug-in's message thread), a state
// load, and for an LV2 host the values sent with the next block.
void useLikeAHost (juce::AudioPluginInstance& p, const juce::MemoryBlock& stateToLoad, int seed)
{
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    processBlocks (p, 2);
    const auto params = p.getParameters();
    for (int i = 0; i < params.size(); i += 3)
        params[i]->setValueNotifyingHost ((float) ((i * 5 + seed) % 11) / 10.0f);
    if (stateToLoad.getSize() > 0)
        p.setStateInformation (stateToLoad.getData(), (int) stateToLoad.getSize());
    processBlocks (p, 1);
    for (int i = 1; i < params.size(); i += 4)
        params[i]->setValueNotifyingHost ((float) ((i + seed) % 7) / 6.0f);
}

TEST (PluginLifecycle, InstancesComeAndGoAndTheLibrariesLoadAgain)
{
    for (const auto how : { Teardown::reverseOnTheMessageThread, Teardown::inOrderOnOtherThreads, Teardown::allAtOnceWhileOthersProcess })
    {
        SCOPED_TRACE ((int) how);
        const FreshHome home;
        {
            // The end of this scope shuts JUCE down, and with it the VST3
            // host's module (ModuleExit, then the library is closed).
            const juce::ScopedJuceInitialiser_GUI juce;
            juce::AudioPluginFormatManager manager;
            manager.addFormat (new juce::VST3PluginFormat());
            manager.addFormat (new juce::LV2PluginFormat());

            juce::PluginDescription descriptions[2];
            for (const auto format : formats)
                ASSERT_EQ (describeTarvex (manager, format, descriptions[(int) format]), juce::String()) << formatName (format);

            std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
            juce::MemoryBlock states[2];
            for (int i = 0; i < 3; ++i)
                for (const auto format : formats)
                {
                    juce::String error;
                    auto p = manager.createPluginInstance (descriptions[(int) format], 48000.0, 256, error);
                    ASSERT_NE (p, nullptr) << formatName (format) << ": " << error;
                    useLikeAHost (*p, states[(int) format], i);
                    if (i == 0)
                        p->getStateInformation (states[(int) format]);
                    instances.push_back (std::move (p));
                }

            for (const auto format : formats)
                EXPECT_TRUE (libraryLoaded (format)) << formatName (format);

            // A host destroying an instance off the message thread.
            tearDown (instances, how, [] (const std::function<void()>& work)
                      {
                          onOtherThread (work);
                      });

            // Posted calls and timers of the instances that went find nothing.
            runMessageLoopFor (50);
            // The last instance saved the settings it had not saved yet.
            EXPECT_TRUE (home.folder.getChildFile (".config/Halvren/com.halvren.tarvex/Tarvex.settings").existsAsFile());
#if TARVEX_HOST_TESTS_LV2
            EXPECT_FALSE (libraryLoaded (PluginFormat::lv2)) << "an LV2 host closes the library with its last instance";
#endif
        }
        EXPECT_FALSE (libraryLoaded (PluginFormat::vst3)) << "JUCE's VST3 host closes its modules when it shuts down";
    }
}
} // namespace
