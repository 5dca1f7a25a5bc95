// Build selection of the FFT library (compiled once, not per build).

#include "fft/FftIsaSelect.h"

#include <cpuid.h>
#include <cstdlib>
#include <cstring>

#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif

namespace hvfft
{

size_t boundedStrlen64 (const char* s)
{
    size_t n = 0;
    while (n < 64 && s[n] != '\0')
        ++n;
    return n;
}

namespace
{
bool sameName (const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    const size_t la = boundedStrlen64 (a);
    return la < 64 && la == boundedStrlen64 (b) && std::memcmp (a, b, la) == 0;
}

bool available (unsigned mask, int i)
{
    return ((mask >> i) & 1u) != 0;
}

uint64_t readXcr0()
{
    uint32_t eax, edx;
    __asm__ volatile("xgetbv"
                     : "=a"(eax), "=d"(edx)
                     : "c"(0));
    return (uint64_t (edx) << 32) | eax;
}
} // namespace

int chooseIsa (const IsaEntry* entries, unsigned count, unsigned availableMask, int translated,
               const char* requestedName)
{
    const int n = static_cast<int> (count);
    if (requestedName != nullptr && requestedName[0] != '\0' && n > 0)
    {
        for (int i = n - 1; i >= 0; --i)
        {
            if (! sameName (entries[i].name, requestedName))
                continue;
            if (available (availableMask, i))
                return i;
            for (int j = i - 1; j > 0; --j)
                if (available (availableMask, j) && entries[j].manualOnly == 0)
                    return j;
            return 0;
        }
    }
    if (translated != 0 || n <= 0)
        return 0;
    for (int i = n - 1; i > 0; --i)
        if (available (availableMask, i) && entries[i].manualOnly == 0)
            return i;
    return 0;
}

int cpuIsaLevel()
{
    unsigned a, b, c, d;
    if (__get_cpuid (0, &a, &b, &c, &d) == 0)
        return 0;
    const unsigned maxLeaf = a;
    __cpuid (1, a, b, c, d);
    const unsigned leaf1c = c;
    unsigned leaf7b = 0;
    if (maxLeaf >= 7)
    {
        __cpuid_count (7, 0, a, b, c, d);
        leaf7b = b;
    }
    if ((leaf1c & (1u << 27)) == 0)
        return 0;
    const uint32_t xcr0 = static_cast<uint32_t> (readXcr0());
    if ((xcr0 & 6u) != 6u || (leaf1c & (1u << 28)) == 0)
        return 0;
    if (maxLeaf < 7 || (leaf1c & (1u << 12)) == 0 || (leaf7b & (1u << 5)) == 0
        || (leaf7b & (1u << 8)) == 0)
        return 0;
    const bool zmmState = (xcr0 & 0xe0u) == 0xe0u;
    const bool avx512 = (leaf7b & (1u << 16)) != 0 && (leaf7b & (1u << 17)) != 0
                        && (leaf7b & (1u << 31)) != 0;
    return zmmState && avx512 ? 2 : 1;
}

bool cpuHasAvx2() { return cpuIsaLevel() > 0; }
bool cpuHasAvx512() { return cpuIsaLevel() >= 2; }

bool isTranslatedProcess()
{
#if defined(__APPLE__)
    int32_t value = 0;
    size_t size = sizeof (value);
    return sysctlbyname ("sysctl.proc_translated", &value, &size, nullptr, 0) == 0 && value != 0;
#else
    return false; // only macOS runs x86 code translated
#endif
}

// No lock: racing threads compute and store the same values.
const FftIsaTable* resolveIsaTable (const IsaDispatcher* dispatcher)
{
    IsaSelector* sel = dispatcher->selector;
    if (sel->chosen == 0)
    {
        const int count = static_cast<int> (static_cast<int32_t> (sel->count));
        unsigned mask = 0;
        for (int i = 0; i < count && i < 32; ++i)
            if (sel->entries[i].isAvailable == nullptr || sel->entries[i].isAvailable())
                mask |= 1u << i;
        const char* requested = sel->envVarName != nullptr ? std::getenv (sel->envVarName) : nullptr;
        const int translated = sel->isTranslated != nullptr && sel->isTranslated() ? 1 : 0;
        sel->chosen = chooseIsa (sel->entries, static_cast<unsigned> (count), mask, translated,
                                 requested)
                      + 1;
    }
    const int index = sel->chosen <= dispatcher->buildCount ? sel->chosen - 1 : 0;
    if (dispatcher->cache[index] != nullptr)
        return dispatcher->cache[index];
    const FftIsaTable* table = dispatcher->getters[index]();
    const char* entryName = sel->entries[index].name;
    const bool valid = table != nullptr
                       && uint32_t (table->header.interfaceVersion)
                              == uint32_t (dispatcher->interfaceVersion)
                       && table->header.isaName != nullptr && entryName != nullptr
                       && sameName (table->header.isaName, entryName);
    if (! valid)
        table = dispatcher->getters[0]();
    dispatcher->cache[index] = table;
    return table;
}

} // namespace hvfft
