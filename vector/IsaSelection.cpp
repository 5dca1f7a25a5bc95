/*
 * Resolves which instruction-set build's operation table a dispatcher hands out. The shared
 * selector holds the choice for all dispatchers, while each dispatcher caches its own tables.
 */
#include "vector/IsaSelection.h"

namespace hvvl
{

// The order is lowest build first, because the fallback walks down by index, and each name must
// match its table's isaName.
IsaEntry isaEntries[kIsaBuildCount] = {
    { "sse2", nullptr, 0 },
    { "avx2", &cpuHasAvx2, 0 },
    { "avx512", &cpuHasAvx512, 0 },
};

IsaSelector isaSelector = { isaEntries, kIsaBuildCount, "HVVL_ISA", &isTranslatedProcess, { 0 } };

int selectIsaByName (const char* name)
{
    return setIsaSelection (&isaSelector, name) == 0 ? 0 : 1;
}

int selectIsa (const char* name)
{
    return selectIsaByName (name);
}

const char* activeIsaName()
{
    return hvsimd::chosenIsaName (&isaSelector);
}

const IsaTableHeader* resolveIsaTable (const IsaDispatcher* dispatcher)
{
    IsaSelector* selector = dispatcher->selector;
    // An index outside this dispatcher's builds falls back to build 0.
    const std::int32_t chosen = hvsimd::chosenIsaIndex (selector) + 1;
    const int index = (chosen >= 1 && chosen <= dispatcher->buildCount) ? chosen - 1 : 0;

    if (const IsaTableHeader* cached = dispatcher->cache[index].load (std::memory_order_relaxed))
        return cached;

    // A build that is not part of the library yet gives no table: take the
    // next lower build that is, checked against its own entry.
    int source = index;
    const IsaTableHeader* table = dispatcher->getters[source]();
    while (table == nullptr && source > 0)
        table = dispatcher->getters[--source]();

    // Uses the build actually found: if index 2 has no table and index 1 does, the name must be
    // "avx2".
    const char* entryName = source < selector->count ? selector->entries[source].name : nullptr;
    const bool accepted = table != nullptr && table->interfaceVersion == dispatcher->interfaceVersion && table->isaName != nullptr && entryName != nullptr && hvsimd::isaNamesMatch (table->isaName, entryName);
    if (! accepted)
        table = dispatcher->getters[0]();

    // Stored under the chosen index, not the one found, so the next call skips the walk.
    dispatcher->cache[index].store (table, std::memory_order_relaxed);
    return table;
}

} // namespace hvvl
