#pragma once
// Run-time choice of the vector library's instruction-set build: one choice
// per process, shared by the four operation tables, each reached through a
// dispatcher that checks and caches the chosen build's table.

#include "simd/BuildSelection.h"
#include "vector/IsaTables.h"

#include <atomic>
#include <cstdint>

namespace hvvl
{

// The selection code is shared with the FFT library (simd/BuildSelection.h);
// the vector library keeps its own build list and selector (HVVL_ISA).
using hvsimd::chooseIsa;
using hvsimd::IsaEntry;
using hvsimd::IsaSelector;
using hvsimd::setIsaSelection;

using IsaTableGetter = const IsaTableHeader* (*) ();

struct IsaDispatcher
{
    IsaSelector* selector;
    const IsaTableGetter* getters; // buildCount getters, in build order
    std::int32_t buildCount;
    std::int32_t interfaceVersion;
    std::atomic<const IsaTableHeader*>* cache; // one resolved table per build index
};

constexpr std::int32_t kIsaBuildCount = hvsimd::kIsaBuildCount;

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
const IsaTableHeader* resolveIsaTable (const IsaDispatcher* dispatcher);
// The name of the build the library runs (choosing it first if need be).
const char* activeIsaName();

using hvsimd::boundedStrlen64;
using hvsimd::cpuHasAvx2;
using hvsimd::cpuHasAvx512;
using hvsimd::cpuIsaLevel;
using hvsimd::isaLevelFromCpuid;
using hvsimd::isTranslatedProcess;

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
