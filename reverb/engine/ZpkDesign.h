#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace hvk
{

// One section of poles and zeros, in the s-plane (cycles per sample, or units
// of a prototype's corner) or in the z-plane.
//   s-plane: H(s) = gain * Z(s) / P(s)
//     real roots:   P(s) = (s - p0)(s - p1), an infinite root adds no factor
//     complex pair: P(s) = s^2 - 2 p0 s + p0^2 + p1^2 (roots p0 +- j p1)
//   z-plane: gain * (1 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2)
struct ZpkSection
{
    double p0 = 0.0;
    double p1 = 0.0;
    bool polesComplex = false;
    double z0 = 0.0;
    double z1 = 0.0;
    bool zerosComplex = false;
    double gain = 1.0;
    // Pairing marks set by the band-pass transform; informational only.
    std::uint8_t polePairFlag = 0;
    std::uint8_t zeroPairFlag = 0;

    static ZpkSection identity() { return {}; }
    bool isIdentity() const
    {
        return gain == 1.0 && p0 == 0.0 && p1 == 0.0 && z0 == 0.0 && z1 == 0.0;
    }
};

// A fixed-capacity list of sections; the first (rootCount + 1) / 2 are in use.
template <int N>
struct ZpkDesign
{
    static constexpr int capacity = N;

    ZpkSection sections[static_cast<std::size_t> (N)];
    int rootCount = 0;
    double reserved[2] = { std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::infinity() };

    void setIdentity()
    {
        for (auto& s : sections)
            s = ZpkSection::identity();
        rootCount = 0;
        reserved[0] = reserved[1] = std::numeric_limits<double>::infinity();
    }
    int usedSections() const { return (rootCount + 1) / 2; }
};

// Working record of the real pole/zero chain that realises a fractional slope.
struct SlopeChain
{
    double poles[15] = {}; // positive, in units of the corner
    double zeros[15] = {};
    double spare = 0.0;
    int elementCount = 0;
    int butterworthPairs = 0; // E
    int chainLength = 0;      // c
    int zeroCount = 0;
};

void computeSlopeChain (SlopeChain& chain, double slope, double rangeOctaves);

// Cut low-pass prototype, corner 1, slope 0..10 poles (fractional allowed),
// 7 sections / 14 roots.
void designCutPrototype (ZpkDesign<7>& design, double slope, double rangeOctaves);

// Section-span forms; `used` is the number of sections in use.
void normaliseSectionGains (ZpkSection* sections, int used, double w);
void setGainAtFrequency (ZpkSection* sections, int used, double f0, double gain);
// Low-pass to band-pass transform; doubles rootCount. The capacity must hold
// the doubled design.
void lowpassToBandpass (ZpkSection* sections, int capacity, int& rootCount, double f0, double fl);

template <int N>
void normaliseSectionGains (ZpkDesign<N>& d, double w)
{
    normaliseSectionGains (d.sections, d.usedSections(), w);
}

template <int N>
void setGainAtFrequency (ZpkDesign<N>& d, double f0, double gain)
{
    setGainAtFrequency (d.sections, d.usedSections(), f0, gain);
}

template <int N>
void lowpassToBandpass (ZpkDesign<N>& d, double f0, double fl)
{
    lowpassToBandpass (d.sections, N, d.rootCount, f0, fl);
}

// |P(jw)|^2 and |Z(jw)|^2 of one s-plane section (gain not included).
double analogPolePower (const ZpkSection& s, double w);
double analogZeroPower (const ZpkSection& s, double w);

} // namespace hvk
