#pragma once

// Reading a whole file that came from outside (presets, colour schemes): only
// a regular file, checked on the opened file itself, so a link to a device or
// a pipe is refused, and never more than a limit, whatever size the file
// claims. A size check on the path alone passes /dev/zero (size 0), whose
// reading never ends.

#include <juce_core/juce_core.h>

namespace hvk
{
enum class FileReadResult
{
    ok,
    missing,    // no such file, or not allowed to open it
    notRegular, // a folder, a device, a pipe or a socket
    tooLarge,   // more than the limit
    unreadable  // a read failed
};

// The whole file into out (replaced); nothing is kept unless the result is ok.
FileReadResult readBoundedFile (const juce::File& file, size_t maximumBytes, juce::MemoryBlock& out);
} // namespace hvk
