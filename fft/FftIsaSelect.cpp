// Build selection of the FFT library (compiled once, not per build).

#include "fft/FftIsaSelect.h"

namespace hvfft
{

const char* activeIsaName()
{
    return hvsimd::chosenIsaName (&isaSelector);
}

// No lock: racing threads compute and store the same values, each one word
// stored atomically.
const FftIsaTable* resolveIsaTable (const IsaDispatcher* dispatcher)
{
    IsaSelector* sel = dispatcher->selector;
    const int chosen = hvsimd::chosenIsaIndex (sel) + 1;
    const int index = chosen >= 1 && chosen <= dispatcher->buildCount ? chosen - 1 : 0;
    if (const FftIsaTable* cached = dispatcher->cache[index].load (std::memory_order_relaxed))
        return cached;
    const FftIsaTable* table = dispatcher->getters[index]();
    const char* entryName = sel->entries[index].name;
    const bool valid = table != nullptr
                       && uint32_t (table->header.interfaceVersion)
                              == uint32_t (dispatcher->interfaceVersion)
                       && table->header.isaName != nullptr && entryName != nullptr
                       && hvsimd::isaNamesMatch (table->header.isaName, entryName);
    if (! valid)
        table = dispatcher->getters[0]();
    dispatcher->cache[index].store (table, std::memory_order_relaxed);
    return table;
}

} // namespace hvfft
