// Frequency responses of second-order sections multiplied into arrays, wide
// builds: 8 (AVX2) or 16 (AVX-512) points per step in single precision with
// fused multiply-add; the sections are prepared in double and rounded to
// float, at most 16 per pass. The slot entries are in SectionResponses.cpp.

#include "vector/kernels/BuildKernels.h"

#if ! HV_ISA_SSE2

#include "vector/kernels/SectionPasses.h"
#include "vector/kernels/WideLanes.h"

#include <cmath>
#include <cstring>

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

using wide::F;
using wide::forEachStage;
using wide::kFloatWidth;

constexpr std::size_t kPassSections = kSectionsPerPass;
constexpr std::size_t kParallelBlock = 256;

// ---- digital sections -----------------------------------------------------------

// Numerator and denominator in powers of u = z⁻¹ − σ.
struct ShiftedSection
{
    float n0, n1, n2, d0, d1, d2;
};

// The cascade's expansion: N0 = σ·b1 + (b0 + b2), D0 = 1 + (σ·a1 + a2).
ShiftedSection shiftedForCascade (const DigitalSection& s, double sigma)
{
    return { static_cast<float> (sigma * s.b1 + (s.b0 + s.b2)), static_cast<float> (2.0 * sigma * s.b2 + s.b1),
             static_cast<float> (s.b2), static_cast<float> (1.0 + (sigma * s.a1 + s.a2)),
             static_cast<float> (std::fma (s.a2, 2.0 * sigma, s.a1)), static_cast<float> (s.a2) };
}

// The bank's expansion: N0 = (b0 + σ·b1) + b2, D0 = (1 + σ·a1) + a2.
ShiftedSection shiftedForBank (const DigitalSection& s, double sigma)
{
    return { static_cast<float> ((s.b0 + sigma * s.b1) + s.b2), static_cast<float> (s.b1 + 2.0 * sigma * s.b2),
             static_cast<float> (s.b2), static_cast<float> ((1.0 + sigma * s.a1) + s.a2),
             static_cast<float> (s.a1 + 2.0 * sigma * s.a2), static_cast<float> (s.a2) };
}

// A section within 1e-7 of the identity, scaled by how far both poles sit
// inside the unit circle, changes no point by more than 1e-7.
bool isNegligible (const DigitalSection& s)
{
#if HV_ISA_AVX512
    const double m = (std::fabs (s.b1 - s.a1) + std::fabs (s.b0 + -1.0)) + std::fabs (s.b2 - s.a2);
#else
    const double m = std::fabs (s.b1 - s.a1) + (std::fabs (s.b0 + -1.0) + std::fabs (s.b2 - s.a2));
#endif
    if (m > 1e-7 || ! std::isfinite (m))
        return false;
    const double disc = std::fma (s.a1, s.a1, -4.0 * s.a2);
    double u0, u1;
    if (disc < 0.0)
    {
        u0 = u1 = 1.0 - std::sqrt (s.a2);
    }
    else
    {
        const double r = std::sqrt (disc);
        u0 = std::fma (std::fabs (r - s.a1), -0.5, 1.0);
        u1 = std::fma (std::fabs (r + s.a1), -0.5, 1.0);
    }
    return u0 > 0.0 && u1 > 0.0 && (1e-7 * u0) * u1 >= m;
}

// u = z⁻¹ − σ at a group of points on the unit circle, and u².
template <typename L>
struct ShiftedPoint
{
    typename L::V ur, y, q, p;
    ShiftedPoint (const float* px, const float* py, float sigma)
    {
        const auto x = L::load (px);
        y = L::load (py);
        const auto yy = L::mul (y, y);
        // Near z = σ, x − σ = −σ·y² / (1 + |x|) without cancellation.
        const auto rewritten = L::div (L::mul (yy, L::splat (-sigma)), L::add (L::splat (1.0f), L::abs (x)));
        ur = L::selectGe (L::mul (x, L::splat (sigma)), L::splat (0.0f), rewritten, L::sub (x, L::splat (sigma)));
        q = L::fmsub (ur, ur, yy);
        p = L::mul (L::mul (y, L::splat (-2.0f)), ur);
    }

    // The section's numerator N, denominator D and 1/|D|².
    void terms (const ShiftedSection& s, typename L::V& nr, typename L::V& ni, typename L::V& dr, typename L::V& di,
                typename L::V& inv) const
    {
        nr = L::fmadd (L::splat (s.n2), q, L::fmadd (L::splat (s.n1), ur, L::splat (s.n0)));
        ni = L::fmsub (p, L::splat (s.n2), L::mul (L::splat (s.n1), y));
        dr = L::fmadd (L::splat (s.d2), q, L::fmadd (L::splat (s.d1), ur, L::splat (s.d0)));
        di = L::fmsub (p, L::splat (s.d2), L::mul (L::splat (s.d1), y));
        inv = L::div (L::splat (1.0f), L::fmadd (di, di, L::mul (dr, dr)));
    }
};

template <typename L>
void multiplyByGroupResponseAt (const ShiftedSection* table, std::size_t count, const float* x, const float* y,
                                float* pre, float* pim, float sigma, bool singlePoint)
{
    const ShiftedPoint<L> u (x, y, sigma);
    auto re = L::load (pre), im = L::load (pim);
    for (std::size_t k = 0; k < count; ++k)
    {
        typename L::V nr, ni, dr, di, inv;
        u.terms (table[k], nr, ni, dr, di, inv);
        const auto hr = L::mul (L::fmadd (ni, di, L::mul (nr, dr)), inv);
        const auto hi = L::mul (inv, L::fnmadd (nr, di, L::mul (ni, dr)));
        const auto newRe = L::fmsub (hr, re, L::mul (im, hi));
        // The single-point tail rounds the other product of the imaginary part.
        im = singlePoint ? L::fmadd (hr, im, L::mul (re, hi)) : L::fmadd (hi, re, L::mul (hr, im));
        re = newRe;
    }
    L::store (pre, re);
    L::store (pim, im);
}

void multiplyByGroupResponse (const ShiftedSection* table, std::size_t count, const float* x, const float* y,
                              float* re, float* im, float sigma, std::size_t n)
{
    forEachStage<kFloatWidth> (n, [&] (auto width, std::size_t i)
                               {
                                   constexpr int W = decltype (width)::value;
                                   multiplyByGroupResponseAt<F<W>> (table, count, x + i, y + i, re + i, im + i, sigma, W == 1);
                               });
}

void accumulateGroupResponse (const ShiftedSection* table, std::size_t count, const float* x, const float* y,
                              float* sumRe, float* sumIm, float sigma, std::size_t n)
{
    forEachStage<kFloatWidth> (n, [&] (auto width, std::size_t i)
                               {
                                   using L = F<decltype (width)::value>;
                                   const ShiftedPoint<L> u (x + i, y + i, sigma);
                                   auto sr = L::load (sumRe + i), si = L::load (sumIm + i);
                                   for (std::size_t k = 0; k < count; ++k)
                                   {
                                       typename L::V nr, ni, dr, di, inv;
                                       u.terms (table[k], nr, ni, dr, di, inv);
                                       sr = L::fmadd (inv, L::fmadd (ni, di, L::mul (nr, dr)), sr);
                                       si = L::fmadd (inv, L::fnmadd (nr, di, L::mul (ni, dr)), si);
                                   }
                                   L::store (sumRe + i, sr);
                                   L::store (sumIm + i, si);
                               });
}

} // namespace

void biquadCascadeResponseHalf (const DigitalSection* sections, std::size_t sectionCount, const float* x,
                                const float* y, float* re, float* im, float sigma, std::size_t n)
{
    if (n == 0 || sectionCount == 0)
        return;
    forEachSectionPass<ShiftedSection> (
        sections, sectionCount, isNegligible, [&] (const DigitalSection& s)
        {
            return shiftedForCascade (s, sigma);
        },
        [&] (const ShiftedSection* table, std::size_t count)
        {
            multiplyByGroupResponse (table, count, x, y, re, im, sigma, n);
        });
}

void biquadParallelResponseHalf (const DigitalSection* sections, std::size_t sectionCount, const float* x,
                                 const float* y, float* re, float* im, float sigma, std::size_t n)
{
    float sumRe[kParallelBlock], sumIm[kParallelBlock];
    ShiftedSection table[kPassSections];
    for (std::size_t start = 0; start < n; start += kParallelBlock)
    {
        const std::size_t count = n - start < kParallelBlock ? n - start : kParallelBlock;
        std::memset (sumRe, 0, count * sizeof (float));
        std::memset (sumIm, 0, count * sizeof (float));
        for (std::size_t first = 0; first < sectionCount; first += kPassSections)
        {
            const std::size_t group = sectionCount - first < kPassSections ? sectionCount - first : kPassSections;
#if HV_ISA_AVX512
            // Whole fours take the bank's expansion, the rest the cascade's.
            const std::size_t bankOrder = group / 4 * 4;
#else
            const std::size_t bankOrder = group;
#endif
            for (std::size_t s = 0; s < group; ++s)
                table[s] = s < bankOrder ? shiftedForBank (sections[first + s], sigma)
                                         : shiftedForCascade (sections[first + s], sigma);
            accumulateGroupResponse (table, group, x + start, y + start, sumRe, sumIm, sigma, count);
        }
        forEachStage<kFloatWidth> (count, [&] (auto width, std::size_t i)
                                   {
                                       using L = F<decltype (width)::value>;
                                       float* pre = re + start + i;
                                       float* pim = im + start + i;
                                       const auto sr = L::load (sumRe + i), si = L::load (sumIm + i);
                                       const auto r = L::load (pre), m = L::load (pim);
                                       L::store (pre, L::fmsub (sr, r, L::mul (si, m)));
                                       L::store (pim, L::fmadd (si, r, L::mul (sr, m)));
                                   });
    }
}

// ---- analog sections --------------------------------------------------------------

namespace
{

struct PackedAnalogSection
{
    float d0, d1, d2, n0, n1, n2, d1sq, n1sq;
};

PackedAnalogSection packAnalog (const AnalogSection& s)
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

enum class AnalogMode
{
    Complex,
    Phase,
    MagnitudeSquared
};

// |N|²·g/|D|² for one entry.
template <typename L>
typename L::V powerStep (const PackedAnalogSection& s, typename L::V w2, typename L::V g)
{
    const auto nr = L::fnmadd (w2, L::splat (s.n2), L::splat (s.n0));
    const auto dr = L::fnmadd (w2, L::splat (s.d2), L::splat (s.d0));
    const auto nn = L::fmadd (nr, nr, L::mul (L::splat (s.n1sq), w2));
    const auto dd = L::fmadd (dr, dr, L::mul (L::splat (s.d1sq), w2));
    return L::div (L::mul (nn, g), dd);
}

template <typename L>
void powerPair (const PackedAnalogSection& a, const PackedAnalogSection& b, typename L::V w2, typename L::V& g)
{
    const auto nra = L::fnmadd (w2, L::splat (a.n2), L::splat (a.n0));
    const auto dra = L::fnmadd (w2, L::splat (a.d2), L::splat (a.d0));
    const auto nrb = L::fnmadd (w2, L::splat (b.n2), L::splat (b.n0));
    const auto drb = L::fnmadd (w2, L::splat (b.d2), L::splat (b.d0));
    const auto nna = L::fmadd (nra, nra, L::mul (L::splat (a.n1sq), w2));
    const auto dda = L::fmadd (dra, dra, L::mul (L::splat (a.d1sq), w2));
    const auto nnb = L::fmadd (nrb, nrb, L::mul (L::splat (b.n1sq), w2));
    const auto ddb = L::fmadd (drb, drb, L::mul (L::splat (b.d1sq), w2));
    g = L::div (L::div (L::mul (L::mul (nna, g), nnb), dda), ddb);
}

// The single-point tail of the power gain: partial products that the
// vector stages do not form.
float powerSingle (const PackedAnalogSection* table, std::size_t count, float w2, float g)
{
    using L = F<1>;
    const auto vw2 = L::splat (w2);
    auto step = [&] (std::size_t k, float v)
    {
        return _mm_cvtss_f32 (powerStep<L> (table[k], vw2, L::splat (v)));
    };
    std::size_t k = 0;
#if HV_ISA_AVX512
    if (count >= 4)
    {
        float p[4] = { g, 1.0f, 1.0f, 1.0f };
        const std::size_t whole = count / 4 * 4;
        for (; k < whole; ++k)
            p[k % 4] = step (k, p[k % 4]);
        g = (p[0] * p[2]) * (p[1] * p[3]);
    }
#else
    if (count >= 8)
    {
        float a[8] = { g, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
        for (std::size_t i = 0; i < 8; ++i)
            a[i] = step (i, a[i]);
        k = 8;
        if (count == 16)
        {
            float b[8];
            for (std::size_t i = 0; i < 8; ++i)
                b[i] = a[i] * step (8 + i, 1.0f);
            std::memcpy (a, b, sizeof (a));
            k = 16;
        }
        g = ((a[0] * a[4]) * (a[2] * a[6])) * ((a[1] * a[5]) * (a[3] * a[7]));
    }
#endif
    for (; k < count; ++k)
        g = step (k, g);
    return g;
}

template <AnalogMode Mode, typename L>
void analogAt (const PackedAnalogSection* table, std::size_t count, const float* pw, float* pre, float* pim)
{
    const auto w = L::load (pw);
    const auto w2 = L::mul (w, w);
    if constexpr (Mode == AnalogMode::MagnitudeSquared)
    {
        auto g = L::load (pre);
        std::size_t k = 0;
        for (; k + 2 <= count; k += 2)
            powerPair<L> (table[k], table[k + 1], w2, g);
        if (k < count)
            g = powerStep<L> (table[k], w2, g);
        L::store (pre, g);
    }
    else
    {
        auto re = L::load (pre), im = L::load (pim);
        for (std::size_t k = 0; k < count; ++k)
        {
            const PackedAnalogSection& s = table[k];
            const auto nr = L::fnmadd (w2, L::splat (s.n2), L::splat (s.n0));
            const auto dr = L::fnmadd (w2, L::splat (s.d2), L::splat (s.d0));
            const auto ni = L::mul (L::splat (s.n1), w);
            typename L::V cr, ci;
            if constexpr (Mode == AnalogMode::Complex)
            {
                const auto di = L::mul (L::splat (s.d1), w);
                const auto inv = L::div (L::splat (1.0f), L::fmadd (di, di, L::mul (dr, dr)));
                cr = L::mul (inv, L::fmadd (ni, di, L::mul (dr, nr)));
                ci = L::mul (inv, L::fnmadd (di, nr, L::mul (dr, ni)));
            }
            else
            {
                // N·conj(D) has the phase of H; normalised to a unit factor.
                const auto a = L::mul (L::mul (w, L::splat (-1.0f)), L::splat (s.d1));
                const auto x = L::fmsub (dr, nr, L::mul (a, ni));
                const auto y = L::fmadd (a, nr, L::mul (dr, ni));
                const auto k1 = L::div (L::splat (1.0f), L::sqrt (L::fmadd (y, y, L::mul (x, x))));
                cr = L::mul (k1, x);
                ci = L::mul (k1, y);
            }
            const auto newRe = L::fmsub (cr, re, L::mul (ci, im));
            im = L::fmadd (ci, re, L::mul (cr, im));
            re = newRe;
        }
        L::store (pre, re);
        L::store (pim, im);
    }
}

template <AnalogMode Mode>
void applyAnalogPass (const PackedAnalogSection* table, std::size_t count, const float* w, float* re, float* im,
                      std::size_t n)
{
    forEachStage<kFloatWidth> (n, [&] (auto width, std::size_t i)
                               {
                                   constexpr int W = decltype (width)::value;
                                   if constexpr (Mode == AnalogMode::MagnitudeSquared && W == 1)
                                       re[i] = powerSingle (table, count, w[i] * w[i], re[i]);
                                   else
                                       analogAt<Mode, F<W>> (table, count, w + i, re + i, im != nullptr ? im + i : nullptr);
                               });
}

template <AnalogMode Mode>
void analogPasses (const AnalogSection* sections, std::size_t sectionCount, const float* w, float* re, float* im,
                   std::size_t n)
{
    if (n == 0 || sectionCount == 0)
        return;
    // A section whose numerator equals its denominator is H = 1.
    auto isIdentity = [] (const AnalogSection& a)
    {
        return a.den0 == a.num0 && a.den1 == a.num1 && a.den2 == a.num2;
    };
    forEachSectionPass<PackedAnalogSection> (sections, sectionCount, isIdentity, packAnalog,
                                             [&] (const PackedAnalogSection* table, std::size_t count)
                                             {
                                                 applyAnalogPass<Mode> (table, count, w, re, im, n);
                                             });
}

} // namespace

void sectionComplexResponseBody (const AnalogSection* sections, std::size_t sectionCount, const float* w, float* re,
                                 float* im, std::size_t n)
{
    analogPasses<AnalogMode::Complex> (sections, sectionCount, w, re, im, n);
}

void sectionPhaseResponseBody (const AnalogSection* sections, std::size_t sectionCount, const float* w, float* re,
                               float* im, std::size_t n)
{
    analogPasses<AnalogMode::Phase> (sections, sectionCount, w, re, im, n);
}

void sectionMagnitudeSquaredBody (const AnalogSection* sections, std::size_t sectionCount, const float* w,
                                  float* gain, std::size_t n)
{
    analogPasses<AnalogMode::MagnitudeSquared> (sections, sectionCount, w, gain, nullptr, n);
}

} // namespace HV_ISA_NS
} // namespace hvvl

#endif // !HV_ISA_SSE2
