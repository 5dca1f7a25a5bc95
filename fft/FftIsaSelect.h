#pragma once

// Run-time choice of the FFT library's build. This is the FFT library's own
// copy of the selection (same form as the vector library's): own entries,
// own selector and the variable HVFFT_ISA, chosen once per process.

#include "fft/FftRecords.h"

namespace hvfft
{

struct IsaEntry
{
    const char* name;
    bool (*isAvailable)();
    int manualOnly;
};

struct IsaSelector
{
    const IsaEntry* entries;
    uint64_t count;
    const char* envVarName;
    bool (*isTranslated)();
    int chosen; // chosen index + 1; 0 until the first selection
};

using FftTableGetter = const FftIsaTable* (*) ();

struct IsaDispatcher
{
    IsaSelector* selector;
    FftTableGetter getters[3];
    int buildCount;
    int interfaceVersion;
    const FftIsaTable** cache;
};

const FftIsaTable* resolveIsaTable (const IsaDispatcher* dispatcher);
int chooseIsa (const IsaEntry* entries, unsigned count, unsigned availableMask, int translated,
               const char* requestedName);
int cpuIsaLevel();
bool cpuHasAvx2();
bool cpuHasAvx512();
bool isTranslatedProcess();
size_t boundedStrlen64 (const char* s);

// Table getters per build index; the dispatcher falls back to SSE2 when a
// getter's table is null or its header does not match.
const FftIsaTable* getFftTableSse2();
const FftIsaTable* getFftTableAvx2();
const FftIsaTable* getFftTableAvx512();

extern const IsaEntry isaEntries[3];
extern IsaSelector isaSelector;
extern const IsaDispatcher fftDispatcher;

} // namespace hvfft
