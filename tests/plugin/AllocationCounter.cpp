#include "AllocationCounter.h"

#include "tests/support/AllocatorHooks.h"

#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>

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
thread_local std::int64_t allocations[3] = {}; // and releases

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
// noteAllocation (or noteRelease) and the replaced allocator function
// (AllocatorHooks.cpp).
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
} // namespace

namespace
{
// Inlined into both reports, which keeps the frame count above.
[[gnu::always_inline]] inline void noteHeapCall() noexcept
{
    if (! counting || inHook)
        return;
    inHook = true;
    ++allocations[originOfThisAllocation()];
    inHook = false;
}
} // namespace

__attribute__ ((noinline)) void hvk::test::noteAllocation() noexcept { noteHeapCall(); }
__attribute__ ((noinline)) void hvk::test::noteRelease() noexcept { noteHeapCall(); }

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
