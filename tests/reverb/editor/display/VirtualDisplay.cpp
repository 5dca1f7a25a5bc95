// JUCE's X window system, to finish its paints before a capture.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "VirtualDisplay.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// After JUCE: Xlib's macros (None, Bool, Status) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace displaytest
{
bool VirtualDisplay::startOn (int display, std::string& number)
{
    int pipeFds[2];
    if (pipe (pipeFds) != 0)
        return false;

    server = fork();
    if (server == 0)
    {
        // The server goes with the test program, even when that one crashes.
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        close (pipeFds[0]);
        const int devNull = open ("/dev/null", O_WRONLY);
        dup2 (devNull, STDOUT_FILENO);
        dup2 (devNull, STDERR_FILENO);
        const std::string fd = std::to_string (pipeFds[1]);
        const std::string name = ":" + std::to_string (display);
        execlp ("Xvfb", "Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "2560x1600x24", "-nolisten", "tcp", "-noreset",
                (char*) nullptr);
        _exit (127);
    }
    close (pipeFds[1]);
    if (server < 0)
    {
        close (pipeFds[0]);
        return false;
    }

    // Xvfb writes the display number once it accepts connections, and
    // nothing when it gives up (the number is taken).
    pollfd p { pipeFds[0], POLLIN, 0 };
    for (char c = 0; poll (&p, 1, 20000) > 0 && read (pipeFds[0], &c, 1) == 1 && c != '\n';)
        number += c;
    close (pipeFds[0]);

    if (number.empty())
        stop();
    return ! number.empty();
}

bool VirtualDisplay::start (std::string& error)
{
    // Never display 0: JUCE connects any GUI program without DISPLAY to :0,
    // so other test programs running beside this one would land on our
    // server and lose their connection when it ends.
    const int first = 100 + (int) (getpid() % 800);
    std::string number;
    for (int attempt = 0; attempt < 16 && number.empty(); ++attempt)
        startOn (first + attempt, number);

    if (number.empty())
    {
        error = "Xvfb did not start: install it with tools/setup-debian.sh (Debian's xvfb)";
        return false;
    }
    setenv ("DISPLAY", (":" + number).c_str(), 1);
    return announceAtoms();
}

bool VirtualDisplay::useShared()
{
    const char* file = std::getenv ("TARVEX_TEST_DISPLAY_FILE");
    std::string number;
    if (file == nullptr || ! (std::ifstream (file) >> number))
        return false;
    setenv ("DISPLAY", (":" + number).c_str(), 1);
    if (announceAtoms())
        return true;
    unsetenv ("DISPLAY");
    return false;
}

bool VirtualDisplay::announceAtoms()
{
    // A desktop's window manager has announced these; JUCE sets some of them
    // without asking whether they exist, which a bare server refuses.
    Display* x = XOpenDisplay (nullptr);
    if (x == nullptr)
        return false;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING",
                              "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (x, name, False);
    XSync (x, False);
    XCloseDisplay (x);
    return true;
}

void VirtualDisplay::stop()
{
    if (server <= 0)
        return;
    kill (server, SIGTERM);
    int status = 0;
    waitpid (server, &status, 0);
    server = -1;
}

namespace
{
struct Connection
{
    Connection() : display (XOpenDisplay (nullptr)) {}
    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    Display* display;
};
} // namespace

juce::Image captureScreen (juce::Rectangle<int> area)
{
    Connection x;
    juce::Image image (juce::Image::RGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true);
    if (x.display == nullptr || area.isEmpty())
        return image;

    XSync (x.display, False);
    XImage* pixels = XGetImage (x.display, DefaultRootWindow (x.display), area.getX(), area.getY(), (unsigned int) area.getWidth(),
                                (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
    if (pixels == nullptr)
        return image;

    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x2 = 0; x2 < area.getWidth(); ++x2)
        {
            const unsigned long v = XGetPixel (pixels, x2, y);
            out.setPixelColour (x2, y, juce::Colour ((juce::uint8) ((v >> 16) & 0xff), (juce::uint8) ((v >> 8) & 0xff), (juce::uint8) (v & 0xff)));
        }
    XDestroyImage (pixels);
    return image;
}

juce::Rectangle<int> windowSize (void* nativeWindow)
{
    Connection x;
    XWindowAttributes attributes {};
    if (x.display == nullptr || nativeWindow == nullptr
        || XGetWindowAttributes (x.display, (Window) (juce::pointer_sized_uint) nativeWindow, &attributes) == 0)
        return {};
    return { attributes.width, attributes.height };
}

void finishPaints (juce::ComponentPeer& peer, const std::function<void()>& pumpMessages)
{
    // JUCE skips a repaint while the server still holds its last one, and a
    // loaded server can hold it past a check for a still picture: wait for
    // it, paint, then let the server finish before another connection reads
    // the screen.
    auto* x = juce::XWindowSystem::getInstance();
    const auto handle = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    for (int i = 0; i < 400 && x->getNumPaintsPendingForWindow (handle) > 0; ++i)
    {
        x->processPendingPaintsForWindow (handle);
        pumpMessages();
    }
    peer.performAnyPendingRepaintsNow();
    XSync (x->getDisplay(), False);
}
} // namespace displaytest
