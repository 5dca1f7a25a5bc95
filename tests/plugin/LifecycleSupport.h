#pragma once

// What the lifecycle tests of the plug-in binaries and of the processor share:
// a fresh home folder, test audio, and the ways hosts tear instances down.
// Header only: the two programs compile against different copies of JUCE.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace hvk::test
{
// A new, empty home folder: every round is a first run, so the plug-in
// writes its settings and the save of the settings file is pending.
class FreshHome
{
public:
    FreshHome()
    {
        folder = juce::File::createTempFile ("home");
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }
    ~FreshHome() { folder.deleteRecursively(); }

    juce::File folder;
};

template <typename Processor>
void processBlocks (Processor& p, int blocks)
{
    juce::AudioBuffer<float> buffer (std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                buffer.setSample (c, s, (float) ((s * 7 + i) % 13) / 13.0f - 0.5f);
        p.processBlock (buffer, midi);
    }
}

enum class Teardown
{
    reverseOnTheMessageThread, // straight after the last call, no message-loop pass
    inOrderOnOtherThreads,
    allAtOnceWhileOthersProcess, // each on its own thread, while the rest play
};

// onOtherThread (work) runs work on a thread of its own while the message
// thread dispatches.
template <typename Instance>
void tearDown (std::vector<std::unique_ptr<Instance>>& instances, Teardown how,
               const std::function<void (const std::function<void()>&)>& onOtherThread)
{
    switch (how)
    {
        case Teardown::reverseOnTheMessageThread:
            while (! instances.empty())
                instances.pop_back();
            break;

        case Teardown::inOrderOnOtherThreads:
            for (auto& p : instances)
                onOtherThread ([&p]
                               {
                                   p.reset();
                               });
            instances.clear();
            break;

        case Teardown::allAtOnceWhileOthersProcess:
        {
            // The even ones keep playing on an audio thread of their own
            // while the odd ones go, each on its own thread at once.
            std::atomic<bool> stop { false };
            std::vector<std::thread> audio;
            for (size_t i = 0; i < instances.size(); i += 2)
                audio.emplace_back ([&stop, p = instances[i].get()]
                                    {
                                        while (! stop)
                                            processBlocks (*p, 1);
                                    });
            onOtherThread ([&]
                           {
                               std::vector<std::thread> destroyers;
                               for (size_t i = 1; i < instances.size(); i += 2)
                                   destroyers.emplace_back ([&p = instances[i]]
                                                            {
                                                                p.reset();
                                                            });
                               for (auto& t : destroyers)
                                   t.join();
                           });
            stop = true;
            for (auto& t : audio)
                t.join();
            for (size_t i = 0; i < instances.size(); i += 2)
                instances[i].reset();
            instances.clear();
            break;
        }
    }
}

} // namespace hvk::test
