/*
 * Picks which instruction-set build of a library runs, as an index into a list ordered lowest
 * first. The processor's CPUID and XCR0 words are reduced to a level, the entries' own checks
 * become a bit mask, and chooseIsa turns mask, requested name and translation probe into an index.
 * The selector keeps it as index + 1, so later calls read it without probing again.
 * setIsaSelection overwrites a stored choice, while chosenIsaIndex stores one only where none
 * exists.
 */
#include "simd/BuildSelection.h"

#include <cpuid.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif

namespace hvsimd
{

// The order is the ranking: searches run downward from the end, and index 0 is the fallback, so it
// carries no check.
const IsaEntry isaBuilds[kIsaBuildCount] = {
    { "sse2", nullptr, 0 },
    { "avx2", &cpuHasAvx2, 0 },
    { "avx512", &cpuHasAvx512, 0 },
};

// Reads at most 64 bytes, so a result of 64 means "64 or longer" and not an exact length.
std::uint64_t boundedStrlen64 (const char* s)
{
    std::uint64_t n = 0;
    while (n < 64 && s[n] != '\0')
        ++n;
    return n;
}

bool isaNamesMatch (const char* requested, const char* entryName)
{
    if (requested == nullptr || entryName == nullptr)
        return false;
    const std::uint64_t len = boundedStrlen64 (requested);
    // Both lengths are known to be at most 63 before strcmp runs, so it meets a terminator in each
    // string. The match is case-sensitive: "AVX2" does not match "avx2".
    return len <= 63 && boundedStrlen64 (entryName) == len && std::strcmp (requested, entryName) == 0;
}

namespace
{

std::uint32_t availabilityMask (const IsaEntry* entries, int count)
{
    // Bit i stands for entry i, so a processor with AVX2 but no AVX-512 gives 0b011 = 3. Entries
    // past the 32nd get no bit.
    std::uint32_t mask = 0;
    for (int i = 0; i < count && i < 32; ++i)
        if (entries[i].isAvailable == nullptr || entries[i].isAvailable())
            mask |= 1u << i;
    return mask;
}

// Highest available automatic build at or below 'from', else 0.
int highestAutomatic (const IsaEntry* entries, std::uint32_t mask, int from)
{
    for (int j = from; j >= 0; --j)
        if ((mask >> j & 1u) && entries[j].manualOnly == 0)
            return j;
    return 0;
}

int translated (const IsaSelector* selector)
{
    return selector->isTranslated != nullptr && selector->isTranslated() ? 1 : 0;
}

// The automatic choice: the variable's request, the processor, the probe.
// With 'first', only the thread that makes the process's first choice stores
// it, and that thread alone reports a request the processor cannot meet.
int chooseAutomatically (IsaSelector* selector, bool first)
{
    const std::uint32_t mask = availabilityMask (selector->entries, selector->count);
    const char* requested = selector->envVarName != nullptr ? std::getenv (selector->envVarName) : nullptr;
    const int index = chooseIsa (selector->entries, selector->count, mask, translated (selector), requested);

    if (! first)
    {
        selector->chosen.store (index + 1, std::memory_order_relaxed);
        return index;
    }
    // When threads race here, one exchange succeeds. A failed exchange loads the stored value into
    // expected, so the losers return the winner's index. Relaxed order is enough because no other
    // data is published with the number.
    std::int32_t expected = 0;
    if (! selector->chosen.compare_exchange_strong (expected, index + 1, std::memory_order_relaxed))
        return expected - 1;

    const char* runs = selector->entries[index].name;
    for (int i = 0; requested != nullptr && i < selector->count; ++i)
        if (isaNamesMatch (requested, selector->entries[i].name) && ! (mask >> i & 1u))
            std::fprintf (stderr, "%s=%s: this processor cannot run the %s build; the %s build runs instead\n",
                          selector->envVarName, requested, selector->entries[i].name, runs != nullptr ? runs : "?");
    return index;
}

} // namespace

int chooseIsa (const IsaEntry* entries, int count, std::uint32_t availableMask, int translated,
               const char* requested)
{
    if (requested != nullptr && requested[0] != '\0' && count > 0)
    {
        for (int i = count - 1; i >= 0; --i)
        {
            if (entries[i].name == nullptr || ! isaNamesMatch (requested, entries[i].name))
                continue;
            // A build asked for by name may be a manual-only one.
            if (availableMask >> i & 1u)
                return i;
            // A build that cannot run gives way only to lower ones: "avx512" with mask 3 searches
            // from index 1 and yields "avx2".
            return i > 0 ? highestAutomatic (entries, availableMask, i - 1) : 0;
        }
    }
    // Reached without a matching name, so a request by name outranks the translation check.
    if (translated != 0 || count <= 0)
        return 0;
    return highestAutomatic (entries, availableMask, count - 1);
}

int setIsaSelection (IsaSelector* selector, const char* name)
{
    if (name == nullptr)
    {
        chooseAutomatically (selector, false);
        return 0;
    }
    if (selector->count == 0)
        return 1;
    // An unknown name is turned away before anything is stored. A known name the processor cannot
    // run still returns 0, with a lower build stored.
    bool known = false;
    for (int i = 0; i < selector->count && ! known; ++i)
        known = isaNamesMatch (name, selector->entries[i].name);
    if (! known)
        return 1;
    const std::uint32_t mask = availabilityMask (selector->entries, selector->count);
    const int index = chooseIsa (selector->entries, selector->count, mask, translated (selector), name);
    selector->chosen.store (index + 1, std::memory_order_relaxed);
    return 0;
}

int chosenIsaIndex (IsaSelector* selector)
{
    const std::int32_t chosen = selector->chosen.load (std::memory_order_relaxed);
    if (chosen != 0)
        return chosen - 1;
    return chooseAutomatically (selector, true);
}

const char* chosenIsaName (IsaSelector* selector)
{
    const int index = chosenIsaIndex (selector);
    return index >= 0 && index < selector->count && selector->entries[index].name != nullptr
               ? selector->entries[index].name
               : "sse2";
}

int isaLevelFromCpuid (std::uint32_t maxBasicLeaf, std::uint32_t leaf1Ecx, std::uint32_t leaf7Ebx,
                       std::uint64_t xcr0)
{
    if (! (leaf1Ecx >> 27 & 1u)) // OSXSAVE
        return 0;
    // XCR0 bits 1 and 2 say that the system saves the XMM and YMM registers; without them AVX
    // instructions fault even on a processor that has them.
    const bool avxState = (xcr0 & 0x6u) == 0x6u;
    if (! avxState || ! (leaf1Ecx >> 28 & 1u)) // AVX
        return 0;
    const bool fma = leaf1Ecx >> 12 & 1u;
    const bool avx2 = leaf7Ebx >> 5 & 1u;
    const bool bmi2 = leaf7Ebx >> 8 & 1u;
    if (maxBasicLeaf < 7 || ! fma || ! avx2 || ! bmi2)
        return 0;
    // Bits 5 to 7 cover the mask registers and the two parts of the ZMM state. If one is missing,
    // the level stays 1.
    const bool zmmState = (xcr0 & 0xE0u) == 0xE0u;
    // The AVX-512 builds are compiled with F, DQ, BW and VL.
    const std::uint32_t avx512Bits = (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);
    return zmmState && (leaf7Ebx & avx512Bits) == avx512Bits ? 2 : 1;
}

int cpuIsaLevel()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid (0, &eax, &ebx, &ecx, &edx) == 0)
        return 0;
    // Leaf 1 overwrites eax, so the highest leaf is saved first.
    const std::uint32_t maxLeaf = eax;
    __cpuid (1, eax, ebx, ecx, edx);
    const std::uint32_t leaf1Ecx = ecx;
    std::uint32_t leaf7Ebx = 0;
    if (maxLeaf >= 7)
    {
        __cpuid_count (7, 0, eax, ebx, ecx, edx);
        leaf7Ebx = ebx;
    }
    std::uint64_t xcr0 = 0;
    // xgetbv is itself an invalid instruction while OSXSAVE is clear.
    if (leaf1Ecx >> 27 & 1u)
    {
        std::uint32_t lo = 0, hi = 0;
        __asm__ volatile("xgetbv"
                         : "=a"(lo), "=d"(hi)
                         : "c"(0));
        xcr0 = (std::uint64_t (hi) << 32) | lo;
    }
    return isaLevelFromCpuid (maxLeaf, leaf1Ecx, leaf7Ebx, xcr0);
}

bool cpuHasAvx2()
{
    return cpuIsaLevel() > 0;
}

bool cpuHasAvx512()
{
    return cpuIsaLevel() >= 2;
}

bool isTranslatedProcess()
{
#if defined(__APPLE__)
    int translated = 0;
    size_t size = sizeof (translated);
    // The call fails where the system does not know this name, which counts as not translated.
    return sysctlbyname ("sysctl.proc_translated", &translated, &size, nullptr, 0) == 0 && translated != 0;
#else
    return false; // no translated x86-64 processes here
#endif
}

} // namespace hvsimd
