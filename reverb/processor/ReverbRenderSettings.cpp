// The on-demand operations of the reverb data controller: the pulls that
// bring the published settings and curves into the impulse model, and the
// two edits the editor asks for (new reverb time, new noise seed).

#include "reverb/processor/ReverbDataController.h"

#include "reverb/processor/ReverbIdentifiers.h"

#include <algorithm>
#include <cmath>

namespace hvk
{
void ReverbDataController::pullReflectionSettings() noexcept
{
    auto& s = impulseModel.settings;
    s.reflectionsLevel = published.reflectionsLevel.load();
    s.reflectionsRoomSize = published.reflectionsRoomSize.load();
    s.reflectionsConfig = published.reflectionsConfig.load();
    s.peqAEnabled = published.peqAEnabled.load();
    s.peqBEnabled = published.peqBEnabled.load();
    s.randomSeed = published.randomSeed.load();
    s.predelayMs = published.predelayMs.load();
    for (auto& b : bindings)
        if (b.renderWithImpulse)
            b.rendered->takeInto (*b.envelope);
}

void ReverbDataController::pullEffectEnables() noexcept
{
    auto& s = impulseModel.settings;
    s.phaseDistEnabled = published.phaseDistEnabled.load();
    s.saturationEnabled = published.saturationEnabled.load();
    s.chorusEnabled = published.chorusEnabled.load();
    for (auto& b : bindings)
        if (b.renderWithEffects)
            b.rendered->takeInto (*b.envelope);
}

void ReverbDataController::changeReverbTime (double ms)
{
    if (std::isnan (ms))
        return;
    // A crafted request never stretches the tail past the envelopes' span.
    ms = std::clamp (ms, 0.1, 20000.0);
    const double current = getVolumeEndTime();
    if (current < 0.1 || std::abs (ms - current) <= 0.1)
        return;
    const double factor = ms / current;
    // Every envelope that shapes the tail stretches with it; the pole counts
    // and the input crossfeed keep their times.
    static const int order[] = { 0, 1, 2, 4, 6, 7, 8, 9, 10, 11, 16, 12, 13, 17, 14, 15, 19, 20, 21, 22 };
    for (int i : order)
        controllers[i].scaleTime (factor);
}

void ReverbDataController::newRandomSeed()
{
    const auto seed = static_cast<uint32_t> (randomDevice());
    if (paramsTree.tree.isValid())
        paramsTree.tree.setProperty (id::randomseed, static_cast<juce::int64> (seed), paramsTree.undoManager);
}
} // namespace hvk
