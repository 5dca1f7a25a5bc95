#pragma once

#include <cstddef>
#include <cstdio>

#include <unistd.h>

namespace hvk::test
{
// The process's resident memory in bytes (0 where it cannot be read).
inline std::size_t residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (std::size_t) resident * (std::size_t) sysconf (_SC_PAGESIZE);
}
} // namespace hvk::test
