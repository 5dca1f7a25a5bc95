#include "tests/support/AllocatorHooks.h"

#include <cerrno>
#include <cstddef>

// glibc's own allocator, which the replacements below forward to.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);

extern "C"
{
    void* malloc (std::size_t n)
    {
        hvk::test::noteAllocation();
        return __libc_malloc (n);
    }

    void* calloc (std::size_t n, std::size_t size)
    {
        hvk::test::noteAllocation();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, std::size_t n)
    {
        hvk::test::noteAllocation();
        return __libc_realloc (p, n);
    }

    void* memalign (std::size_t alignment, std::size_t n)
    {
        hvk::test::noteAllocation();
        return __libc_memalign (alignment, n);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t n)
    {
        hvk::test::noteAllocation();
        return __libc_memalign (alignment, n);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t n)
    {
        hvk::test::noteAllocation();
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, n);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }
}
