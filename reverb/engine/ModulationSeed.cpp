/*
 * Draws seeds from the system's entropy source, or counts up from a base while the override is on.
 */
#include "reverb/engine/ModulationSeed.h"

#include <atomic>
#include <random>

namespace hvk
{

namespace
{
std::atomic<bool> overrideOn { false };
std::atomic<uint32_t> overrideNext { 0 };
} // namespace

uint32_t drawModulationSeed()
{
    if (overrideOn.load())
        return overrideNext.fetch_add (1);

    try
    {
        std::random_device device ("/dev/urandom");
        return static_cast<uint32_t> (device());
    }
    catch (...)
    {
        // No entropy source: any fixed value keeps the effects working.
        return 0x9e3779b9u;
    }
}

void setModulationSeedOverride (uint32_t base)
{
    // The base goes in before the flag, so a draw that sees the flag starts from it.
    overrideNext.store (base);
    overrideOn.store (true);
}

void clearModulationSeedOverride()
{
    overrideOn.store (false);
}

} // namespace hvk
