#pragma once

#include "reverb/engine/ZpkDesign.h"

#include <cmath>

namespace hvk
{

// A two-section cascade exchanged between a band designer and a filter bank.
struct ZpkPair
{
    ZpkSection sections[2];
    int count = 2;
};

// Maps the roots of an s-plane section through the bilinear transform
// z = (1 + s) / (1 - s); infinite roots go to z = -1. The gain is copied and
// is replaced by the designers below.
void bilinearRoots (const ZpkSection& analog, ZpkSection& digital);

// Second-order Linkwitz-Riley crossover at f (cycles per sample, limited to
// 0.49): low-pass (1 at DC), inverted high-pass (-0.5 at f) and the first-order
// all-pass they sum to (+1 at DC).
void designCrossover (ZpkSection& lowPass, ZpkSection& highPass, ZpkSection& allPass, float f);

// Three bands whose sum is the all-pass AP(fLow) * AP(fHigh):
// low = LP(fLow) AP(fHigh), mid = HP(fLow) LP(fHigh), high = HP(fLow) HP(fHigh).
void designThreeBandSplit (ZpkPair& low, ZpkPair& mid, ZpkPair& high, float fLow, float fHigh);

// Whether two band edges give the same design: equal, zeros of the same
// sign (a NaN never matches).
inline bool sameDesignEdge (float a, float b) noexcept
{
    return a == b && std::signbit (a) == std::signbit (b);
}

// Biquad coefficients of a z-plane section, order a1, a2, b0, b1, b2.
void zpkToBiquad (const ZpkSection& s, double coeffs[5]);

} // namespace hvk
