#pragma once

// The reverb's parameter ranges: bounds, curves, defaults, units, ticks,
// special names and texts of every reverb setting. Built once at load, in
// declaration order, and only read afterwards (from any thread).
//
// Values stored in the tree keep fixed units whatever the display unit:
// pre-delays and reverb times are always milliseconds.

#include "framework/core/ProductParameterRanges.h"
#include "framework/core/StandardRanges.h"

#include <algorithm>
#include <cmath>

namespace hvk::pr
{
extern const ParameterRangePower dryWetLevelRange;            // "leveldry", "levelwet"
extern const ParameterRangePower roomSizeRange;               // "reflectionsroomsize", metres
extern const ParameterRangeStrings reflectionsConfigRange;    // sparse, normal, dense
extern const ParameterRangePower densityRange;                // "density" envelope
extern const ParameterRange levelRange;                       // "volume" envelope, "reflectionslevel"
extern const ParameterRangePan balanceRange;                  // "stereobalance" envelope
extern const ParameterRangeFrequency frequencyRange;          // cut, EQ and effect-band envelopes
extern const ParameterRangeFrequency crossoverFrequencyRange; // "stereowidthxoverfreq", "off" at 10
extern const ParameterRange eqGainRange;
extern const ParameterRange stereoWidthRange;
extern const ParameterRangePower eqBandwidthRange;
extern const ParameterRangePower preDelayMsRange;     // "predelayms"
extern const ParameterRangePower preDelayMetersRange; // shown in metres, stored in ms
extern const ParameterRangePower preDelayBeatsRange;  // shown in beats, stored in ms
extern const ParameterRangeReverbTimeMs reverbTimeMsRange;
extern const ParameterRangePower reverbTimeBeatsRange; // shown in beats, stored in ms
extern const ParameterRange pointWeightRange;
extern const ParameterRangeTarvexCutFilterPoles cutFilterPolesRange;
extern const ParameterRangeFrequency chorusRateRange;
extern const ParameterRange saturationGainRange;
extern const ParameterRangeStrings timeBaseRange;     // ms, beats
extern const ParameterRangeStrings preDelayBaseRange; // ms, metres, beats
extern const ParameterRange inputThresholdRange;
extern const ParameterRange lookaheadRange;
extern const ParameterRangePower duckingAmountRange;
extern const ParameterRangePower duckingReleaseRange;
extern const ParameterRangeStrings timeGridRange;

// The read-out of the envelope display's first mouse guide while times are in beats.
extern const ParameterRange beatsReadoutRange;

// A beat is a fixed 500 ms (120 beats per minute) wherever texts show beats;
// a metre of pre-delay is the time sound takes to travel it.
inline constexpr float msPerBeat = 500.0f;
inline constexpr float msPerMetre = 2.915452f;

// A value read from the tree, limited to the range; a value that is not a
// number becomes the default (itself limited: some defaults lie outside
// their range).
inline float limitToRange (const ParameterRange& range, double value)
{
    const double lo = std::min (range.minimum, range.maximum);
    const double hi = std::max (range.minimum, range.maximum);
    if (std::isnan (value))
        value = range.defaultValue;
    return static_cast<float> (std::clamp (value, lo, hi));
}
} // namespace hvk::pr
