#pragma once
// The section responses of one build, in two layers: the slot bodies
// (SectionResponses.cpp, written once for every build) group the sections
// into passes of at most 16 prepared entries and the points into blocks; the
// pass kernels declared here apply one pass to every point, with the
// build's own arithmetic (SectionResponses.cpp for SSE2,
// SectionResponsesWide.cpp for the wide builds). A pass keeps each point's
// running result in registers across its sections.

#include "vector/kernels/BuildKernels.h"

#include <cstddef>

namespace hvvl
{
namespace HV_ISA_NS
{

constexpr std::size_t kSectionsPerPass = 16;

// The bank sums the responses of one block of points at a time, on the stack.
constexpr std::size_t kParallelBlock = 256;

// Walks the sections in order; skip(section) leaves one out (it does not
// count toward the 16), prepare(section) makes its table entry, and
// apply(table, count) runs each full table and the last partial one. An
// empty last table is not applied.
template <typename Entry, typename Section, typename Skip, typename Prepare, typename Apply>
void forEachSectionPass (const Section* sections, std::size_t sectionCount, Skip&& skip, Prepare&& prepare,
                         Apply&& apply)
{
    Entry table[kSectionsPerPass];
    std::size_t used = 0;
    for (std::size_t s = 0; s < sectionCount; ++s)
    {
        if (skip (sections[s]))
            continue;
        table[used++] = prepare (sections[s]);
        if (used == kSectionsPerPass)
        {
            apply (static_cast<const Entry*> (table), used);
            used = 0;
        }
    }
    if (used > 0)
        apply (static_cast<const Entry*> (table), used);
}

// ---- digital sections -----------------------------------------------------------

// A digital section in powers of u = z⁻¹ − σ, so that it is evaluated near
// z = σ without cancellation: numerator n0 + n1·u + n2·u², denominator
// d0 + d1·u + d2·u², each formed in double and rounded to float.
struct ShiftedSection
{
    float n0, n1, n2, d0, d1, d2;
};

// A section this close to the identity, scaled by how far both poles sit
// inside the unit circle, changes no point by more than 1e-7 and is skipped.
bool isNegligible (const DigitalSection& s);
// The entry of a cascade pass, and of the bank's pass, where the build may
// order the double sums by the entry's place in its group of 16.
ShiftedSection shiftedForCascade (const DigitalSection& s, double sigma);
ShiftedSection shiftedForBank (const DigitalSection& s, double sigma, std::size_t index, std::size_t groupSize);

// u = z⁻¹ − σ at a group of points z = x + j·y of the unit circle: its real
// part ur (its imaginary part is −y) and u² = q + j·p. Near z = σ the
// difference x − σ is rewritten without cancellation (x² + y² = 1):
// x − σ = −σ·y² / (1 + |x|).
template <typename L>
struct ShiftedPoint
{
    typename L::V ur, y, q, p;

    ShiftedPoint (const float* px, const float* py, float sigma)
    {
        const auto x = L::loadu (px);
        y = L::loadu (py);
        const auto yy = L::mul (y, y);
        const auto rewritten = L::div (L::mul (yy, L::set1 (-sigma)), L::add (L::set1 (1.0f), L::abs (x)));
        ur = L::select (L::cmpge (L::mul (x, L::set1 (sigma)), L::zero()), rewritten, L::sub (x, L::set1 (sigma)));
#if HVSIMD_HAS_FMA
        q = L::fmsub (ur, ur, yy);
#else
        q = L::sub (L::mul (ur, ur), yy);
#endif
        p = L::mul (L::mul (y, L::set1 (-2.0f)), ur);
    }
};

// At the points of the unit circle, evaluated around z = σ:
// (re, im) times each tabled response in turn, ...
void multiplyByGroupResponse (const ShiftedSection* table, std::size_t count, const float* x, const float* y,
                              float* re, float* im, float sigma, std::size_t n);
// ... the tabled responses added to running sums, ...
void accumulateGroupResponse (const ShiftedSection* table, std::size_t count, const float* x, const float* y,
                              float* sumRe, float* sumIm, float sigma, std::size_t n);
// ... and (re, im) times the sums.
void multiplyBySums (float* re, float* im, const float* sumRe, const float* sumIm, std::size_t n);

// ---- analog sections ------------------------------------------------------------

// An analog section for a pass: its six coefficients rounded to float and
// the squares of the rounded den1 and num1, rounded once more.
struct PackedAnalogSection
{
    float d0, d1, d2, n0, n1, n2, d1sq, n1sq;
};

inline PackedAnalogSection packAnalog (const AnalogSection& s)
{
    PackedAnalogSection p;
    p.d0 = static_cast<float> (s.den0);
    p.d1 = static_cast<float> (s.den1);
    p.d2 = static_cast<float> (s.den2);
    p.n0 = static_cast<float> (s.num0);
    p.n1 = static_cast<float> (s.num1);
    p.n2 = static_cast<float> (s.num2);
    p.d1sq = p.d1 * p.d1;
    p.n1sq = p.n1 * p.n1;
    return p;
}

// A section whose numerator equals its denominator is H = 1 (exact compares:
// −0 equals +0, NaN equals nothing).
inline bool isIdentity (const AnalogSection& s)
{
    return s.den0 == s.num0 && s.den1 == s.num1 && s.den2 == s.num2;
}

enum class AnalogMode
{
    Complex,          // (re, im) times H(j·w)
    Phase,            // (re, im) times H(j·w) / |H(j·w)|
    MagnitudeSquared, // re (the gain) times |H(j·w)|²; im unused
};

// Each build defines it for the three modes.
template <AnalogMode Mode>
void applyAnalogPass (const PackedAnalogSection* table, std::size_t count, const float* w, float* re, float* im,
                      std::size_t n);

} // namespace HV_ISA_NS
} // namespace hvvl
