#include "framework/core/BoundedFileRead.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hvk
{
FileReadResult readBoundedFile (const juce::File& file, size_t maximumBytes, juce::MemoryBlock& out)
{
    out.reset();

    // Non-blocking, so opening a pipe without a writer returns at once.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);

    if (fd < 0)
        return FileReadResult::missing;

    const struct Closer
    {
        int fd;
        ~Closer() { ::close (fd); }
    } closer { fd };

    struct stat info
    {
    };

    if (::fstat (fd, &info) != 0)
        return FileReadResult::unreadable;

    if (! S_ISREG (info.st_mode))
        return FileReadResult::notRegular;

    if (info.st_size < 0 || (unsigned long long) info.st_size > (unsigned long long) maximumBytes)
        return FileReadResult::tooLarge;

    // The size may change while it is read: at most one byte past the limit
    // is read, which tells a file grown too large.
    juce::MemoryBlock bytes ((size_t) info.st_size + 1);
    size_t filled = 0;

    for (;;)
    {
        if (filled == bytes.getSize())
        {
            if (filled > maximumBytes)
                return FileReadResult::tooLarge;
            bytes.setSize (std::min (maximumBytes + 1, filled * 2 + 4096));
        }

        const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + filled, bytes.getSize() - filled);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return FileReadResult::unreadable;

        if (n == 0)
            break;

        filled += (size_t) n;
    }

    if (filled > maximumBytes)
        return FileReadResult::tooLarge;

    bytes.setSize (filled);
    out = std::move (bytes);
    return FileReadResult::ok;
}
} // namespace hvk
