#pragma once

// Run-time choice of the FFT library's build: the selection code it shares
// with the vector library (simd/BuildSelection.h), with its own build list,
// its own selector (the variable HVFFT_ISA) and its dispatcher.

#include "fft/FftRecords.h"
#include "simd/BuildSelection.h"

#include <atomic>

namespace hvfft
{

using hvsimd::boundedStrlen64;
using hvsimd::chooseIsa;
using hvsimd::cpuHasAvx2;
using hvsimd::cpuHasAvx512;
using hvsimd::cpuIsaLevel;
using hvsimd::IsaEntry;
using hvsimd::IsaSelector;
using hvsimd::isTranslatedProcess;

using FftTableGetter = const FftIsaTable* (*) ();

struct IsaDispatcher
{
    IsaSelector* selector;
    FftTableGetter getters[3];
    int buildCount;
    int interfaceVersion;
    std::atomic<const FftIsaTable*>* cache; // one resolved table per build index
};

const FftIsaTable* resolveIsaTable (const IsaDispatcher* dispatcher);
// The name of the build the library runs (choosing it first if need be).
const char* activeIsaName();

// Table getters per build index; the dispatcher falls back to SSE2 when a
// getter's table is null or its header does not match.
const FftIsaTable* getFftTableSse2();
const FftIsaTable* getFftTableAvx2();
const FftIsaTable* getFftTableAvx512();

extern const IsaEntry isaEntries[3];
extern IsaSelector isaSelector;
extern const IsaDispatcher fftDispatcher;

} // namespace hvfft
