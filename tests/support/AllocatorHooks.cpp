/*
 * Reports heap calls to the allocation counters and, where the heap can be replaced, makes chosen
 * allocations fail. Under AddressSanitizer it can only listen through hooks. Otherwise it defines
 * the C allocation functions and operator new and delete itself and forwards to glibc. There an
 * allocation first passes admit, which spends the thread's allowance and reports it, or refuses
 * it. FailAllocations sets that allowance and reads the refusals as a difference; both are held
 * per thread, so other threads are not affected.
 */
#include "tests/support/AllocatorHooks.h"

#include <cerrno>
#include <cstddef>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature, tested on a line of its own because a
// compiler without it could not parse the call.
#define HVK_TEST_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces it with this macro instead.
#define HVK_TEST_SANITIZED_HEAP 1
#endif

#if HVK_TEST_SANITIZED_HEAP

// The sanitizer's allocator cannot be replaced; it calls these instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

namespace
{
// Nothing raises this in the sanitized build, so failed() returns 0 there.
thread_local std::size_t refusals = 0;

void sanitizerAllocated (const volatile void*, std::size_t) { hvk::test::noteAllocation(); }
void sanitizerReleased (const volatile void* p)
{
    if (p != nullptr)
        hvk::test::noteRelease();
}
// The variable exists only to run the call during static initialisation; heap use before that
// point is not reported.
const int installed = __sanitizer_install_malloc_and_free_hooks (sanitizerAllocated, sanitizerReleased);
} // namespace

// Tests that depend on a refused allocation have to ask this first, since the count given to
// FailAllocations is ignored here.
bool hvk::test::allocationsCanFail() noexcept { return false; }
hvk::test::FailAllocations::FailAllocations (std::size_t) noexcept : failedAtStart (refusals) {}
hvk::test::FailAllocations::~FailAllocations() = default;
std::size_t hvk::test::FailAllocations::failed() const noexcept { return refusals - failedAtStart; }

#else

// glibc's own allocator, which the replacements below forward to.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);
extern "C" void* __libc_valloc (std::size_t);
extern "C" void __libc_free (void*);

namespace
{
// Allocations left before they fail; failing is off at the largest count.
constexpr std::size_t neverFail = ~std::size_t (0);
thread_local std::size_t allowance = neverFail;
thread_local std::size_t refusals = 0;

// False when this allocation is to fail (not reported); else reports it.
[[gnu::always_inline]] inline bool admit() noexcept
{
    // With an allowance of 2, two allocations bring it to 0 and the third and later ones are
    // refused, with errno set as a failing malloc sets it.
    if (allowance != neverFail)
    {
        if (allowance == 0)
        {
            ++refusals;
            errno = ENOMEM;
            return false;
        }
        --allowance;
    }
    // Reported before glibc is called, so a request that glibc then fails still counts.
    hvk::test::noteAllocation();
    return true;
}
} // namespace

bool hvk::test::allocationsCanFail() noexcept { return true; }

hvk::test::FailAllocations::FailAllocations (std::size_t succeeding) noexcept : failedAtStart (refusals)
{
    // The largest count means "off", so a request for exactly that many is lowered by one to keep
    // failing switched on.
    allowance = succeeding < neverFail ? succeeding : neverFail - 1;
}

// Switches failing off and does not restore an earlier allowance, so the end of an inner scope
// also ends the limit of an outer one.
hvk::test::FailAllocations::~FailAllocations() { allowance = neverFail; }

std::size_t hvk::test::FailAllocations::failed() const noexcept { return refusals - failedAtStart; }

// These take the place of glibc's functions of the same names. They forward to the __libc_ names,
// since a call to malloc from here would come back to itself.
extern "C"
{
    void* malloc (std::size_t n) { return admit() ? __libc_malloc (n) : nullptr; }

    void* calloc (std::size_t n, std::size_t size) { return admit() ? __libc_calloc (n, size) : nullptr; }

    // Growing or shrinking a block may move it: an allocation either way.
    // With a size of 0 it only releases.
    void* realloc (void* p, std::size_t n)
    {
        // A null p makes this a plain allocation. A refusal returns before glibc is called, so the
        // old block stays valid and still belongs to the caller. A resize counts as one allocation
        // and no release.
        if (p != nullptr && n == 0)
            hvk::test::noteRelease();
        else if (! admit())
            return nullptr;
        return __libc_realloc (p, n);
    }

    void* memalign (std::size_t alignment, std::size_t n)
    {
        return admit() ? __libc_memalign (alignment, n) : nullptr;
    }

    void* aligned_alloc (std::size_t alignment, std::size_t n)
    {
        return admit() ? __libc_memalign (alignment, n) : nullptr;
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t n)
    {
        // The alignment must be a power of two and at least a pointer's size: 24 & 23 is 16, so 24
        // is rejected, while 32 & 31 is 0. Checked before admit, so an invalid call spends no
        // allowance.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        if (! admit())
            return ENOMEM;
        void* p = __libc_memalign (alignment, n);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }

    void* valloc (std::size_t n) { return admit() ? __libc_valloc (n) : nullptr; }

    void free (void* p)
    {
        if (p == nullptr)
            return;
        hvk::test::noteRelease();
        __libc_free (p);
    }
}

// operator new and delete report for themselves rather than through malloc
// and free: what counts does not depend on how the C++ library reaches the heap.
// The helpers are inlined so that every entry point is one frame deep, as a
// counter that reads the call stack expects.
namespace
{
// An alignment of 0 stands for the plain forms of new. Returns null on failure and leaves throwing
// to newBlockOrThrow.
[[gnu::always_inline]] inline void* newBlock (std::size_t n, std::size_t alignment) noexcept
{
    // operator new must return a non-null pointer even for 0 bytes.
    if (n == 0)
        n = 1;
    // When glibc itself fails, the new-handler may free memory and the request is tried again.
    // Each try passes admit anew, so it is counted and spends allowance again.
    for (;;)
    {
        if (! admit())
            return nullptr; // a refusal is final: no new-handler could make room
        // malloc already aligns for max_align_t; only stricter requests, such as 64 bytes, need
        // memalign.
        void* p = alignment <= alignof (std::max_align_t) ? __libc_malloc (n) : __libc_memalign (alignment, n);
        if (p != nullptr)
            return p;
        auto handler = std::get_new_handler();
        if (handler == nullptr)
            return nullptr;
        // This function is noexcept, so an exception leaving the handler would end the program. It
        // becomes a null result, which the throwing forms turn into bad_alloc.
        try
        {
            handler();
        }
        catch (...)
        {
            return nullptr;
        }
    }
}

[[gnu::always_inline]] inline void* newBlockOrThrow (std::size_t n, std::size_t alignment)
{
    if (void* p = newBlock (n, alignment))
        return p;
    throw std::bad_alloc();
}

// __libc_free takes blocks from both malloc and memalign, so all forms of delete can share this
// and ignore size and alignment.
[[gnu::always_inline]] inline void releaseBlock (void* p) noexcept
{
    if (p == nullptr)
        return;
    hvk::test::noteRelease();
    __libc_free (p);
}
} // namespace

void* operator new (std::size_t n) { return newBlockOrThrow (n, 0); }
void* operator new[] (std::size_t n) { return newBlockOrThrow (n, 0); }
void* operator new (std::size_t n, std::align_val_t a) { return newBlockOrThrow (n, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t n, std::align_val_t a) { return newBlockOrThrow (n, static_cast<std::size_t> (a)); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return newBlock (n, 0); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return newBlock (n, 0); }
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return newBlock (n, static_cast<std::size_t> (a));
}
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return newBlock (n, static_cast<std::size_t> (a));
}

void operator delete (void* p) noexcept { releaseBlock (p); }
void operator delete[] (void* p) noexcept { releaseBlock (p); }
void operator delete (void* p, std::size_t) noexcept { releaseBlock (p); }
void operator delete[] (void* p, std::size_t) noexcept { releaseBlock (p); }
void operator delete (void* p, std::align_val_t) noexcept { releaseBlock (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { releaseBlock (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { releaseBlock (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { releaseBlock (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { releaseBlock (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { releaseBlock (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseBlock (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseBlock (p); }

#endif
