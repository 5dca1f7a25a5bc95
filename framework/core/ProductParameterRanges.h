#pragma once

// The product's own range classes: reverb times and cut-filter pole counts.

#include "framework/core/ParameterRangeTypes.h"

namespace hvk::pr
{
// Milliseconds on a power curve, shown in seconds from 999.5 ms up.
class ParameterRangeReverbTimeMs : public ParameterRangePower
{
public:
    using ParameterRangePower::ParameterRangePower;

    juce::String valueToText (float value) const override;
    juce::String getUnit (float value) const override;
    bool hasValueDependentUnit() const override { return true; }
};

// Pole count 0..10 on a cubic curve that gives the low counts more travel;
// whole counts snap.
class ParameterRangeTarvexCutFilterPoles : public ParameterRange
{
public:
    using ParameterRange::ParameterRange;

    float convertTo0to1 (float value) const override;
    float convertFrom0to1 (float normalised) const override;
};
} // namespace hvk::pr
