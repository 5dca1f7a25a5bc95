#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>

// glibc's own allocator, which the replacements below forward to.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);

namespace
{
enum Origin
{
    processor,
    wrapper,
    host
};

// Initial-exec TLS in the executable: reading it never allocates.
thread_local bool counting = false;
thread_local bool inHook = false;
thread_local int wrapperDepth = 0;
thread_local std::int64_t allocations[3] = {};

enum class Module
{
    hostProgram,
    system,
    plugin
};

Module moduleOf (void* address)
{
    static const void* hostBase = []
    {
        Dl_info self {};
        dladdr (reinterpret_cast<void*> (&moduleOf), &self);
        return self.dli_fbase;
    }();
    Dl_info info {};
    if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
        return Module::system;
    if (info.dli_fbase == hostBase)
        return Module::hostProgram;
    if (std::strncmp (info.dli_fname, "/lib", 4) == 0 || std::strncmp (info.dli_fname, "/usr/lib", 8) == 0)
        return Module::system;
    return Module::plugin;
}

// Not inlined, so the hook's own frames are a known count: this function,
// noteAllocation and the replaced allocator function.
constexpr int hookFrames = 3;

__attribute__ ((noinline)) Origin originOfThisAllocation()
{
    void* frames[64];
    const int n = backtrace (frames, 64);
    int pluginFrames = 0;
    // System frames (operator new, libc) are skipped.
    for (int i = hookFrames; i < n; ++i)
    {
        const auto m = moduleOf (frames[i]);
        if (m == Module::plugin)
            ++pluginFrames;
        else if (m == Module::hostProgram)
            break;
    }
    if (pluginFrames == 0)
        return host;
    return pluginFrames > wrapperDepth ? processor : wrapper;
}

__attribute__ ((noinline)) void noteAllocation()
{
    if (! counting || inHook)
        return;
    inHook = true;
    ++allocations[originOfThisAllocation()];
    inHook = false;
}
} // namespace

extern "C"
{
    void* malloc (std::size_t n)
    {
        noteAllocation();
        return __libc_malloc (n);
    }

    void* calloc (std::size_t n, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, std::size_t n)
    {
        noteAllocation();
        return __libc_realloc (p, n);
    }

    void* memalign (std::size_t alignment, std::size_t n)
    {
        noteAllocation();
        return __libc_memalign (alignment, n);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t n)
    {
        noteAllocation();
        return __libc_memalign (alignment, n);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t n)
    {
        noteAllocation();
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, n);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }
}

namespace hvk::test
{

AllocationCounter::AllocationCounter (int wrapperFrames)
{
    // The first backtrace loads the unwinder, which allocates: do it outside the count.
    void* frames[2];
    backtrace (frames, 2);
    moduleOf (frames[0]);

    for (int i = 0; i < 3; ++i)
        start[i] = allocations[i];
    wrapperDepth = wrapperFrames;
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    counting = false;
}

std::int64_t AllocationCounter::byProcessor() const { return allocations[processor] - start[processor]; }
std::int64_t AllocationCounter::byWrapper() const { return allocations[wrapper] - start[wrapper]; }
std::int64_t AllocationCounter::byHost() const { return allocations[host] - start[host]; }

} // namespace hvk::test
