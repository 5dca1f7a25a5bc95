/*
 * Takes whole pages from the system and hands them back on free: mmap and munmap on Linux,
 * posix_memalign and free elsewhere. makePageFloats builds an owning float array on mapPages, and
 * the array's deleter carries the mapped size to unmapPages, since munmap needs a length. Failure
 * is passed up as null.
 */
#include "reverb/engine/PageMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace hvk
{

namespace
{
constexpr std::size_t smallPage = 4096;
} // namespace

char* mapPages (std::size_t bytes, std::size_t align, std::size_t& mappedBytes) noexcept
{
    // Rounds up to whole pages, a request of 0 counting as one byte: 0 gives 4096, 4097 gives
    // 8192.
    mappedBytes = (std::max<std::size_t> (bytes, 1) + smallPage - 1) / smallPage * smallPage;
#if defined(__linux__)
    // Mapped with room for the alignment; what lies outside it goes back at once.
    const std::size_t slack = align > smallPage ? align : 0;
    void* m = mmap (nullptr, mappedBytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return nullptr;
    char* const first = static_cast<char*> (m);
    // The outer remainder turns a full `align` into 0 where `first` is aligned already. With align
    // 16384 and first at 20480, begin moves on by 12288, to 32768.
    char* const begin = first + ((align - reinterpret_cast<std::uintptr_t> (first) % align) % align);
    if (begin > first)
        munmap (first, (std::size_t) (begin - first));
    char* const end = begin + mappedBytes;
    if (first + mappedBytes + slack > end)
        munmap (end, (std::size_t) (first + mappedBytes + slack - end));
    return begin;
#else
    void* block = nullptr;
    // posix_memalign refuses an alignment below a pointer's size, such as alignof (float).
    if (posix_memalign (&block, std::max (align, sizeof (void*)), mappedBytes) != 0)
        return nullptr;
    return static_cast<char*> (block);
#endif
}

void unmapPages (void* begin, std::size_t mappedBytes) noexcept
{
    if (begin == nullptr)
        return;
#if defined(__linux__)
    munmap (begin, mappedBytes);
#else
    (void) mappedBytes;
    std::free (begin);
#endif
}

PageFloats makePageFloats (std::size_t count) noexcept
{
    std::size_t mapped = 0;
    char* block = mapPages (count * sizeof (float), alignof (float), mapped);
    if (block == nullptr)
        return PageFloats (nullptr, PageFloatsDeleter {});
    std::memset (block, 0, count * sizeof (float));
    return PageFloats (reinterpret_cast<float*> (block), PageFloatsDeleter { mapped });
}

void returnFreeHeap() noexcept
{
#if defined(__GLIBC__)
    malloc_trim (0);
#endif
}

} // namespace hvk
