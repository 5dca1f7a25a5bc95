#pragma once

// A virtual X server for the editor's checks on a real display, and the
// pixels and window sizes as the X server has them.

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <string>
#include <sys/types.h>

namespace juce
{
class ComponentPeer;
}

namespace displaytest
{
class VirtualDisplay
{
public:
    ~VirtualDisplay() { stop(); }

    // Starts Xvfb on a free display and points DISPLAY at it.
    bool start (std::string& error);
    void stop();

    // Points DISPLAY at the server a ctest run shares among the cases
    // (shared-display.sh, named by TARVEX_TEST_DISPLAY_FILE), when it runs.
    bool useShared();

private:
    bool startOn (int display, std::string& number);
    static bool announceAtoms();

    pid_t server = -1;
};

// The pixels of a screen area, read back from the X server.
juce::Image captureScreen (juce::Rectangle<int> area);

// Paints what the peer has pending and waits until the X server has it,
// running the message loop (pumpMessages) while the last paint is in flight.
void finishPaints (juce::ComponentPeer& peer, const std::function<void()>& pumpMessages);

// A window's size on the X server.
juce::Rectangle<int> windowSize (void* nativeWindow);
} // namespace displaytest
