/*
 * Hands a target to the desktop's opener and turns a failure into a sentence for the user. On
 * Linux and BSD openInDesktop looks the opener up with findOnPath and runs it through
 * startDetached, which returns 0 or an errno value; elsewhere JUCE opens the target.
 * openInDesktopOrReport wraps either version and shows the sentence, an empty one meaning success.
 */
#include "framework/gui/DesktopOpener.h"

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace hvk
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
juce::File findOnPath (const juce::String& program)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");

    // Relative and empty entries are passed over, so the current folder is not searched through
    // them; the first executable match wins.
    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
        if (juce::File::isAbsolutePath (folder))
        {
            const auto candidate = juce::File (folder).getChildFile (program);

            if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate;
        }

    return {};
}

// Starts the program in a grandchild of its own session: the child in between
// exits at once and is reaped here, so the opener (and the browser it may
// become) never waits on us to be reaped. A pipe closed on exec carries the
// error back when the program could not be run.
int startDetached (const juce::File& program, const juce::String& argument)
{
    const juce::String programPath = program.getFullPathName();
    // Built before the fork, since allocating memory in the child is not async-signal-safe.
    const char* const argv[] = { programPath.toRawUTF8(), argument.toRawUTF8(), nullptr };

    int errorPipe[2];
    if (pipe2 (errorPipe, O_CLOEXEC) != 0)
        return errno;

    const pid_t child = fork();
    if (child < 0)
    {
        const int error = errno;
        close (errorPipe[0]);
        close (errorPipe[1]);
        return error;
    }

    if (child == 0)
    {
        // Only async-signal-safe calls from here on.
        setsid();
        const pid_t grandchild = fork();

        if (grandchild == 0)
        {
            execv (argv[0], const_cast<char* const*> (argv));
            const int error = errno;
            [[maybe_unused]] const auto written = write (errorPipe[1], &error, sizeof (error));
            // _exit skips the exit handlers and buffered output that were copied from the parent
            // process.
            _exit (127);
        }

        if (grandchild < 0)
        {
            const int error = errno;
            [[maybe_unused]] const auto written = write (errorPipe[1], &error, sizeof (error));
        }

        _exit (0);
    }

    // The parent's own write end must be closed first, or the read below would never reach the end
    // of the pipe.
    close (errorPipe[1]);
    while (waitpid (child, nullptr, 0) < 0 && errno == EINTR)
    {
    }

    int error = 0;
    ssize_t got = 0;
    do
        got = read (errorPipe[0], &error, sizeof (error));
    while (got < 0 && errno == EINTR);
    close (errorPipe[0]);
    // A successful execv closes the last write end, so the read gets 0 bytes and the result is 0;
    // a failed one, say with ENOENT, delivers the whole int.
    return got == (ssize_t) sizeof (error) ? error : 0;
}
} // namespace

juce::String openInDesktop (const juce::String& target)
{
    if (target.isEmpty())
        return "There is nothing to open.";

    const juce::String opener ("xdg-open");
    const auto program = findOnPath (opener);

    // findOnPath answers a default File for no match.
    if (program == juce::File())
        return "No program to open it was found: \"" + opener + "\" (from xdg-utils) is not installed or not on the PATH.";

    if (const int error = startDetached (program, target); error != 0)
        return "\"" + program.getFullPathName() + "\" could not be started: " + juce::String (std::strerror (error)) + ".";

    return {};
}
#else
juce::String openInDesktop (const juce::String& target)
{
    if (target.isEmpty())
        return "There is nothing to open.";

    return juce::Process::openDocument (target, {}) ? juce::String() : juce::String ("The system could not open it.");
}
#endif

void openInDesktopOrReport (const juce::String& target, const juce::String& failureTitle, juce::Component* over)
{
    const auto reason = openInDesktop (target);

    if (reason.isEmpty())
        return;

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, failureTitle, target + "\n\n" + reason, " OK ", over);
}
} // namespace hvk
