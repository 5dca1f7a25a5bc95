/*
 * Answers an impulse preview's questions by reading a parameter tree and a reverb data controller.
 * pullSettings() has the controller refresh its reflection settings and effect enables; the other
 * methods then read single values or have the controller's impulse model compute taps and display
 * energies. The controller is held by reference and must outlive this object.
 */
#include "reverb/editor/TarvexImpulsePreviewSource.h"

#include "reverb/engine/EarlyReflections.h"
#include "reverb/processor/ReverbDataController.h"
#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/processor/TarvexRanges.h"

namespace hvk
{
TarvexImpulsePreviewSource::TarvexImpulsePreviewSource (ReverbDataController& d, const juce::ValueTree& p)
    : data (d), params (p)
{
}

void TarvexImpulsePreviewSource::pullSettings()
{
    data.pullReflectionSettings();
    data.pullEffectEnables();
}

float TarvexImpulsePreviewSource::envelopeValue (const juce::Identifier& type, double timeMs)
{
    // The first complete binding whose envelope tree has this type wins; a type without one reads
    // as 0.
    for (const auto& binding : data.bindings)
        if (binding.controller != nullptr && binding.envelope != nullptr
            && binding.controller->envelopeTree.tree.hasType (type))
            return binding.envelope->getValueAt (timeMs);
    return 0.0f;
}

bool TarvexImpulsePreviewSource::isEnabled (const juce::Identifier& enableProperty)
{
    return (bool) params.getProperty (enableProperty);
}

int TarvexImpulsePreviewSource::getRandomSeed()
{
    return (int) data.published.randomSeed.load();
}

float TarvexImpulsePreviewSource::getReflectionsLevelDb()
{
    return pr::limitToRange (pr::levelRange, (double) params.getProperty (id::reflectionslevel, -60.0));
}

// Works in the impulse model's own voice and tap lists, then copies up to maxTaps of the left taps
// as points of time and gain. With a pre-delay of 20 ms and level 0.5, a tap at 12 ms with gain
// 0.4 becomes (32, 0.2).
void TarvexImpulsePreviewSource::generateReflectionTaps (int maxTaps, float level, std::vector<juce::Point<float>>& taps)
{
    taps.clear();
    auto& model = data.impulseModel;
    const float predelay = pr::limitToRange (pr::preDelayMsRange, (double) params.getProperty (id::predelayms));
    const float roomSize = pr::limitToRange (pr::roomSizeRange, (double) params.getProperty (id::reflectionsroomsize));
    const int layout = juce::jlimit (0, 2, (int) params.getProperty (id::reflectionsconfig));

    generateEarlyReflections (2, 512, layout, model.earlyReflectionVoices, model.leftTaps, model.rightTaps,
                              (float) model.sampleRate, predelay, roomSize, level);

    for (const auto& tap : model.leftTaps)
    {
        if ((int) taps.size() >= maxTaps)
            break;
        taps.push_back ({ predelay + tap.timeMs, tap.gain * level });
    }
}

void TarvexImpulsePreviewSource::applyDisplayResponse (const float* frequencies, int count, float* energies, double timeMs,
                                                       double sampleRate)
{
    data.impulseModel.computeDisplayResponse (frequencies, count, energies, timeMs, sampleRate);
}
} // namespace hvk
