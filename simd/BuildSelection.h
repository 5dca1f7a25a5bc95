#pragma once

// Run-time choice of a numeric library's instruction-set build, shared by
// both libraries: the processor check, the name match and the choice rule.
// Each library keeps its own build list and selector (its own variable,
// HVVL_ISA or HVFFT_ISA), so each chooses once per process.

#include <atomic>
#include <cstdint>

namespace hvsimd
{

struct IsaEntry
{
    const char* name;        // null never matches a requested name
    bool (*isAvailable)();   // null: always available
    std::int32_t manualOnly; // nonzero: chosen only by name, never automatically
};

struct IsaSelector
{
    const IsaEntry* entries;
    std::int32_t count;
    const char* envVarName;           // variable that can force a build, or null
    bool (*isTranslated)();           // translated-process probe, or null
    std::atomic<std::int32_t> chosen; // chosen index + 1; 0 while not chosen
};

// The chosen index, from 0 to count - 1 (0 for an empty list).
int chooseIsa (const IsaEntry* entries, int count, std::uint32_t availableMask, int translated,
               const char* requested);
// Forces a build by name (0), or repeats the automatic choice for null (0);
// an unknown name returns 1 and leaves the choice as it was.
int setIsaSelection (IsaSelector* selector, const char* name);
// The chosen index, making the automatic choice first when none was made.
// The first automatic choice says on stderr when the variable asks for a
// build this processor cannot run, and which build runs instead.
int chosenIsaIndex (IsaSelector* selector);
// The chosen build's name (making the choice first when none was made).
const char* chosenIsaName (IsaSelector* selector);

// 0: baseline (SSE2), 1: AVX2 with FMA and BMI2, 2: AVX-512 (F, DQ, BW, VL).
int cpuIsaLevel();
// The level that the given CPUID words and XCR0 describe (xcr0 is only
// consulted when leaf 1 reports OSXSAVE).
int isaLevelFromCpuid (std::uint32_t maxBasicLeaf, std::uint32_t leaf1Ecx, std::uint32_t leaf7Ebx,
                       std::uint64_t xcr0);
bool cpuHasAvx2();
bool cpuHasAvx512();
bool isTranslatedProcess();
std::uint64_t boundedStrlen64 (const char* s);
bool isaNamesMatch (const char* requested, const char* entryName);

// The builds of both libraries, lowest first, with the processor's checks.
constexpr int kIsaBuildCount = 3;
extern const IsaEntry isaBuilds[kIsaBuildCount];

} // namespace hvsimd
