#pragma once

// What the envelope editor's impulse picture is drawn from: the editor's own
// reverb data controller, which follows the same tree as the processor's.

#include "framework/gui/ImpulsePreview.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace hvk
{
class ReverbDataController;

class TarvexImpulsePreviewSource : public ImpulsePreviewSource
{
public:
    TarvexImpulsePreviewSource (ReverbDataController& data, const juce::ValueTree& params);

    void pullSettings() override;
    float envelopeValue (const juce::Identifier& type, double timeMs) override;
    bool isEnabled (const juce::Identifier& enableProperty) override;
    int getRandomSeed() override;
    float getReflectionsLevelDb() override;
    void generateReflectionTaps (int maxTaps, float level, std::vector<juce::Point<float>>& taps) override;
    void applyDisplayResponse (const float* frequencies, int count, float* energies, double timeMs, double sampleRate) override;

private:
    ReverbDataController& data;
    juce::ValueTree params;
    std::vector<float> gains;
};
} // namespace hvk
