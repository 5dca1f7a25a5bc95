/*
 * Turns ten filter settings into a cascade of digital sections by way of analog ones whose
 * frequencies are in cycles per sample. Both cuts start from cached low-pass prototypes, which are
 * copied and scaled to their corner, the low cut's being inverted first; the parametric bands are
 * built from a one-root shelf mapped to a band-pass. The analog sections then go through the
 * digital mapping, either all together or one at a time through a cache. Nothing is kept here
 * between calls: the caller owns the prototype and section caches, and they are rewritten in
 * place.
 */
#include "reverb/engine/ImpulseFilterDesign.h"

#include "reverb/engine/DigitalFilterMapping.h"

#include <cmath>
#include <cstring>

namespace hvk
{

namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();

void scaleRoots (ZpkSection& s, double k)
{
    s.p0 *= k;
    s.p1 *= k;
    s.z0 *= k;
    s.z1 *= k;
}

// s -> 1/s for the real roots of a first-order slot.
double invertRealRoot (double r)
{
    if (std::isinf (r))
        return 0.0;
    if (r == 0.0)
        return kInf;
    return 1.0 / r;
}

void invertRoots (ZpkSection& s)
{
    // Infinite second roots mark a first-order slot. Only the first pole and zero are inverted, so
    // the second ones stay at infinity and the slot stays first-order.
    if (std::isinf (s.p1) && std::isinf (s.z1))
    {
        s.p0 = invertRealRoot (s.p0);
        s.z0 = invertRealRoot (s.z0);
        return;
    }
    if (s.polesComplex)
    {
        // A complex pair is held as real part and imaginary part. Its inverse is the conjugate
        // over the squared magnitude, and the sign can be dropped because both conjugates are
        // present: 3 and 4 give m = 25, hence 0.12 and 0.16.
        const double m = s.p0 * s.p0 + s.p1 * s.p1;
        s.p0 /= m;
        s.p1 /= m;
    }
    else
    {
        s.p0 = 1.0 / s.p0;
        s.p1 = 1.0 / s.p1;
    }
    if (s.zerosComplex)
    {
        const double m = s.z0 * s.z0 + s.z1 * s.z1;
        s.z0 /= m;
        s.z1 /= m;
    }
    else
    {
        s.z0 = invertRealRoot (s.z0);
        s.z1 = invertRealRoot (s.z1);
    }
}

bool same (double a, double b) { return a == b; } // NaN never matches

bool sameBits (double a, double b)
{
    // Unlike ==, this tells 0.0 from -0.0 and lets a NaN match its own bits.
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

// Everything the digital mapping reads of a section, compared bit for bit.
bool sameSection (const ZpkSection& a, const ZpkSection& b)
{
    return sameBits (a.p0, b.p0) && sameBits (a.p1, b.p1) && a.polesComplex == b.polesComplex && sameBits (a.z0, b.z0)
           && sameBits (a.z1, b.z1) && a.zerosComplex == b.zerosComplex && sameBits (a.gain, b.gain);
}
} // namespace

bool ImpulseFilterValues::operator== (const ImpulseFilterValues& o) const
{
    return highCutHz == o.highCutHz && highCutPoles == o.highCutPoles && lowCutHz == o.lowCutHz
           && lowCutPoles == o.lowCutPoles && peqAFreqHz == o.peqAFreqHz && peqAGainDb == o.peqAGainDb
           && peqABandwidth == o.peqABandwidth && peqBFreqHz == o.peqBFreqHz
           && peqBGainDb == o.peqBGainDb && peqBBandwidth == o.peqBBandwidth;
}

const ZpkDesign<7>& CutPrototypeCache::get (double slopePoles, double range)
{
    // A NaN key fails the test, so the first call designs. The returned reference is to the
    // cache's own design, which a later call with another key overwrites.
    if (! same (slope, slopePoles) || ! same (rangeOctaves, range))
    {
        designCutPrototype (design, slopePoles, range);
        slope = slopePoles;
        rangeOctaves = range;
    }
    return design;
}

float bandwidthOctaves (float v)
{
    // Runs from 0.02 octaves at 0 to 8 at 1, with finer steps at the narrow end: 0.5 gives about
    // 1.43.
    return 0.02f + (8.0f - 0.02f) * std::pow (v, 2.5f);
}

template <int N>
ZpkSection designBandSection (ZpkDesign<N>& scratch, double f0, double gainDb, float bandwidth)
{
    const double bw = bandwidthOctaves (bandwidth);
    // The lower band edge lies half the bandwidth below the centre: two octaves put it at f0 / 2.
    const double fl = f0 * std::exp2 (-bw / 2.0);
    // The pole at -k and zero at -1/k are 1/k² apart, which equals the linear gain: +20 dB gives k
    // = 0.316 and a ratio of 10. From 200 dB up, k is 0 and the zero goes to infinity.
    const double k = gainDb >= 200.0 ? 0.0 : std::sqrt (std::pow (10.0, -gainDb / 20.0));
    const double G = gainDb <= -200.0 ? 0.0 : std::pow (10.0, gainDb / 20.0);

    scratch.setIdentity();
    scratch.rootCount = 1;
    ZpkSection& shelf = scratch.sections[0];
    shelf.p0 = -k;
    shelf.p1 = kInf;
    shelf.z0 = -1.0 / k;
    shelf.z1 = kInf;
    shelf.gain = 1.0;
    lowpassToBandpass (scratch, f0, fl);
    setGainAtFrequency (scratch, f0, G);
    return scratch.sections[0];
}

// The template's body is only in this file, so a scratch design of another size needs its own line
// here.
template ZpkSection designBandSection<4> (ZpkDesign<4>&, double, double, float);
template ZpkSection designBandSection<9> (ZpkDesign<9>&, double, double, float);

void designImpulseFilters (ZpkDesign<16>& out, CutPrototypeCache& highCut, CutPrototypeCache& lowCut,
                           const ImpulseFilterValues& values, bool peqAEnabled, bool peqBEnabled,
                           double sampleRate)
{
    const double T = 1.0 / sampleRate;
    out.setIdentity();
    int count = 0;

    {
        const ZpkDesign<7>& proto = highCut.get (values.highCutPoles, 13.0);
        const double scale = values.highCutHz * T;
        for (int i = 0; i < 7; ++i)
        {
            // Work on a copy: the cached prototype must stay unscaled for the next design.
            ZpkSection s = proto.sections[i];
            scaleRoots (s, scale);
            normaliseSectionGains (&s, 1, 0.0);
            out.sections[count++] = s;
        }
    }

    {
        // T cancels out, leaving the octaves of the corner above 5 Hz: 80 Hz gives 4. As this is
        // part of the cache key, moving the low-cut corner redesigns its prototype, while the high
        // cut's fixed range lets it be reused.
        const double range = 5.0 * T > 0.0 ? std::log2 ((values.lowCutHz * T) / (5.0 * T)) : 13.0;
        const ZpkDesign<7>& proto = lowCut.get (values.lowCutPoles, range);
        const double scale = values.lowCutHz * T;
        for (int i = 0; i < 7; ++i)
        {
            ZpkSection s = proto.sections[i];
            // Invert before scaling: a root r must become scale / r, and the other order would
            // give 1 / (r * scale).
            invertRoots (s);
            scaleRoots (s, scale);
            // Unity at a frequency far above every corner.
            normaliseSectionGains (&s, 1, 1000000.0);
            out.sections[count++] = s;
        }
    }

    // One scratch serves both bands, since each section is returned by value before the next call
    // overwrites it.
    ZpkDesign<9> band;
    if (peqAEnabled)
        out.sections[count++] = designBandSection (band, values.peqAFreqHz * T, values.peqAGainDb,
                                                   values.peqABandwidth);
    if (peqBEnabled)
        out.sections[count++] = designBandSection (band, values.peqBFreqHz * T, values.peqBGainDb,
                                                   values.peqBBandwidth);
    out.rootCount = 2 * count;
}

int designDigitalImpulseFilter (ZpkDesign<32>& digital, CutPrototypeCache& highCut,
                                CutPrototypeCache& lowCut, const ImpulseFilterValues& values,
                                bool peqAEnabled, bool peqBEnabled, double sampleRate, DigitalSectionCache* cache)
{
    ZpkDesign<16> analog;
    designImpulseFilters (analog, highCut, lowCut, values, peqAEnabled, peqBEnabled, sampleRate);
    const int n = analog.usedSections();
    digital.setIdentity();
    if (cache == nullptr)
    {
        matchedZTransform (analog.sections, (std::size_t) n, digital);
        designNyquistCorrection (analog.sections, (std::size_t) n, digital, (std::size_t) (2 * n));
    }
    else
    {
        // Most updates move one filter (a cut's corner over the tail): the
        // sections of the others come again unchanged.
        for (int i = 0; i < n; ++i)
        {
            // Entries go by position, so switching band A on or off moves band B to another slot,
            // where it is mapped again unless that entry happens to match. The sample rate needs
            // no key of its own, because it is already in the roots.
            auto& e = cache->entries[i];
            if (! e.valid || ! sameSection (e.analog, analog.sections[i]))
            {
                // A section alone lands in record 0, its correction in record 1.
                ZpkDesign<32>& one = cache->scratch;
                matchedZTransform (&analog.sections[i], 1, one);
                designNyquistCorrection (&analog.sections[i], 1, one, 2);
                e.analog = analog.sections[i];
                e.matched = one.sections[0];
                e.correction = one.sections[1];
                e.valid = true;
            }
            // Copied on a hit too, since digital was just reset and the correction's place depends
            // on n.
            digital.sections[matchedRecordIndex ((std::size_t) i)] = e.matched;
            digital.sections[correctionRecordIndex ((std::size_t) i, (std::size_t) n)] = e.correction;
        }
    }
    // Two records per analog section with two roots each: 16 sections give 64 roots in 32 records,
    // which fills the design.
    digital.rootCount = 4 * n;
    return 2 * n;
}

} // namespace hvk
