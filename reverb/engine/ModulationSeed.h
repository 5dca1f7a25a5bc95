#pragma once

#include <cstdint>

namespace hvk
{

// Seeds of the engine's modulation generators (output all-pass drift and the
// phase-distortion taps). In use they come from the operating system's entropy
// source; tests install a fixed sequence so that runs repeat.
uint32_t drawModulationSeed();

// Test seam: while set, drawModulationSeed() returns base, base + 1, ...
// instead of reading the entropy source. clearModulationSeedOverride() restores
// the entropy source. Not for use while other threads construct engines.
void setModulationSeedOverride (uint32_t base);
void clearModulationSeedOverride();

// The minimal-standard generator's seed form: reduced modulo 2^31 - 1, 0 -> 1.
inline uint32_t toMinStdSeed (uint32_t raw)
{
    const uint32_t s = raw % 2147483647u;
    return s == 0 ? 1u : s;
}

} // namespace hvk
