#pragma once
// Run-time choice of the vector library's instruction-set build: one choice
// per process, shared by the four operation tables, each reached through a
// dispatcher that checks and caches the chosen build's table.

#include "vector/IsaTables.h"

#include <atomic>
#include <cstdint>

namespace hvvl
{

struct IsaEntry
{
    const char* name;        // null never matches a requested name
    bool (*isAvailable)();   // null: always available
    std::int32_t manualOnly; // nonzero: chosen only by name, never automatically
};

struct IsaSelector
{
    IsaEntry* entries;
    std::int32_t count;
    const char* envVarName;           // variable that can force a build, or null
    bool (*isTranslated)();           // translated-process probe, or null
    std::atomic<std::int32_t> chosen; // chosen index + 1; 0 while not chosen
};

using IsaTableGetter = const IsaTableHeader* (*) ();

struct IsaDispatcher
{
    IsaSelector* selector;
    const IsaTableGetter* getters; // buildCount getters, in build order
    std::int32_t buildCount;
    std::int32_t interfaceVersion;
    std::atomic<const IsaTableHeader*>* cache; // one resolved table per build index
};

constexpr std::int32_t kIsaBuildCount = 3;

extern IsaEntry isaEntries[kIsaBuildCount];
extern IsaSelector isaSelector;
extern const IsaDispatcher basicDispatcher;
extern const IsaDispatcher complexMacDispatcher;
extern const IsaDispatcher biquadDispatcher;
extern const IsaDispatcher shapeDispatcher;

// Forces a build by name (0), or repeats the automatic choice for null (0);
// an unknown name returns 1 and leaves the choice as it was.
int selectIsa (const char* name);
int selectIsaByName (const char* name);
int setIsaSelection (IsaSelector* selector, const char* name);
int chooseIsa (const IsaEntry* entries, int count, std::uint32_t availableMask, int translated,
               const char* requested);
const IsaTableHeader* resolveIsaTable (const IsaDispatcher* dispatcher);

// 0: baseline, 1: AVX2 with FMA, 2: AVX-512 (F, DQ, BW, VL).
int cpuIsaLevel();
// The level that the given CPUID words and XCR0 describe (xcr0 is only
// consulted when leaf 1 reports OSXSAVE).
int isaLevelFromCpuid (std::uint32_t maxBasicLeaf, std::uint32_t leaf1Ecx, std::uint32_t leaf7Ebx,
                       std::uint64_t xcr0);
bool cpuHasAvx2();
bool cpuHasAvx512();
bool isTranslatedProcess();
std::uint64_t boundedStrlen64 (const char* s);

// Front-end getters: forward to the build's getter, or null while that build
// is not part of the library (the dispatcher then takes the next lower one).
const IsaTableHeader* getBasicTableSse2();
const IsaTableHeader* getBasicTableAvx2();
const IsaTableHeader* getBasicTableAvx512();
const IsaTableHeader* getComplexMacTableSse2();
const IsaTableHeader* getComplexMacTableAvx2();
const IsaTableHeader* getComplexMacTableAvx512();
const IsaTableHeader* getBiquadTableSse2();
const IsaTableHeader* getBiquadTableAvx2();
const IsaTableHeader* getBiquadTableAvx512();
const IsaTableHeader* getShapeTableSse2();
const IsaTableHeader* getShapeTableAvx2();
const IsaTableHeader* getShapeTableAvx512();

// The tables of the process's build, typed.
inline const BasicIsaTable* basicTable()
{
    return reinterpret_cast<const BasicIsaTable*> (resolveIsaTable (&basicDispatcher));
}
inline const ComplexMacIsaTable* complexMacTable()
{
    return reinterpret_cast<const ComplexMacIsaTable*> (resolveIsaTable (&complexMacDispatcher));
}
inline const BiquadIsaTable* biquadTable()
{
    return reinterpret_cast<const BiquadIsaTable*> (resolveIsaTable (&biquadDispatcher));
}
inline const ShapeIsaTable* shapeTable()
{
    return reinterpret_cast<const ShapeIsaTable*> (resolveIsaTable (&shapeDispatcher));
}

} // namespace hvvl
