#pragma once

#include "reverb/engine/ZpkDesign.h"

namespace hvk
{

// The ten filter settings of one moment of the impulse response.
struct ImpulseFilterValues
{
    float highCutHz = 0.0f;
    float highCutPoles = 0.0f;
    float lowCutHz = 0.0f;
    float lowCutPoles = 0.0f;
    float peqAFreqHz = 0.0f;
    float peqAGainDb = 0.0f;
    float peqABandwidth = 0.0f;
    float peqBFreqHz = 0.0f;
    float peqBGainDb = 0.0f;
    float peqBBandwidth = 0.0f;

    // Exact comparison; a NaN anywhere makes the records differ.
    bool operator== (const ImpulseFilterValues& o) const;
    bool operator!= (const ImpulseFilterValues& o) const { return ! (*this == o); }
};

// A cut prototype kept between designs with the (slope, range) it was made for.
struct CutPrototypeCache
{
    ZpkDesign<7> design;
    double slope = std::numeric_limits<double>::quiet_NaN(); // never matches
    double rangeOctaves = std::numeric_limits<double>::quiet_NaN();

    // Returns the prototype for the key, redesigning it when the key changed.
    const ZpkDesign<7>& get (double slopePoles, double range);
};

// The digital records of the analog sections last mapped, each a function of
// its section alone: a section that comes again unchanged (the bits of its
// roots, flags and gain) takes them from here instead of being mapped anew.
struct DigitalSectionCache
{
    struct Entry
    {
        ZpkSection analog;
        ZpkSection matched;
        ZpkSection correction;
        bool valid = false;
    };
    Entry entries[16];
    ZpkDesign<32> scratch; // a section alone maps into records 0 and 1, which it always rewrites
};

// The analog design of the impulse filter: 7 high-cut sections, 7 low-cut
// sections, then band A and band B when enabled (14 to 16 sections).
// Audio thread.
void designImpulseFilters (ZpkDesign<16>& out, CutPrototypeCache& highCut, CutPrototypeCache& lowCut,
                           const ImpulseFilterValues& values, bool peqAEnabled, bool peqBEnabled,
                           double sampleRate);

// One parametric band as an s-plane section (cycles per sample): centre f0,
// gain in dB, bandwidth as the normalised 0..1 value. BandDesign is the
// scratch design (9 sections for the impulse, 4 for the display).
template <int N>
ZpkSection designBandSection (ZpkDesign<N>& scratch, double f0, double gainDb, float bandwidth);

// Bandwidth in octaves of the normalised band-width value (single precision).
float bandwidthOctaves (float v);

// The digital cascade of one filter update: analog design, matched
// z-transform and Nyquist correction, section by section through the cache
// when one is given. Returns the record count (2n).
// Audio thread (render start and render steps).
int designDigitalImpulseFilter (ZpkDesign<32>& digital, CutPrototypeCache& highCut,
                                CutPrototypeCache& lowCut, const ImpulseFilterValues& values,
                                bool peqAEnabled, bool peqBEnabled, double sampleRate,
                                DigitalSectionCache* cache = nullptr);

} // namespace hvk
