// Frequency responses of second-order sections applied to arrays: digital
// sections on the unit circle, analog sections at angular frequencies. The
// coefficients are packed into float, at most 16 sections per pass.
// The kernels here are the SSE2 build's (the wide builds have
// SectionResponsesWide.cpp); the slot entries at the end serve every build.

#include "vector/kernels/BuildKernels.h"
#include "vector/kernels/FloatLanes.h"
#include "vector/kernels/SectionPasses.h"

#include <cmath>

namespace hvvl
{
namespace HV_ISA_NS
{

#if HV_ISA_SSE2

namespace
{

using lanes::FloatLanes;

constexpr std::size_t kMaxPacked = kSectionsPerPass;
constexpr std::size_t kParallelBlock = 256;

// ---- digital sections -----------------------------------------------------------

// A section rewritten in u = z⁻¹ − σ: numerator r0 + r1·u + r2·u²,
// denominator r3 + r4·u + r5·u², each value formed in double, then rounded.
struct PackedDigital
{
    float r[6];
};

PackedDigital packDigital (const DigitalSection& s, double sigma)
{
    PackedDigital p;
    p.r[0] = static_cast<float> ((s.b0 + s.b2) + sigma * s.b1);
    p.r[1] = static_cast<float> (s.b1 + (2.0 * sigma) * s.b2);
    p.r[2] = static_cast<float> (s.b2);
    p.r[3] = static_cast<float> ((s.a1 * sigma + 1.0) + s.a2);
    p.r[4] = static_cast<float> (s.a1 + (2.0 * sigma) * s.a2);
    p.r[5] = static_cast<float> (s.a2);
    return p;
}

// A section within 1e-7 of the identity, scaled by how far its poles sit
// inside the unit circle, changes nothing worth a division per point.
bool isNearIdentity (const DigitalSection& s)
{
    const double t = (std::fabs (s.b2 - s.a2) + std::fabs (s.b1 - s.a1)) + std::fabs (s.b0 - 1.0);
    if (! std::isfinite (t) || t > 1e-7)
        return false;
    const double disc = s.a2 * -4.0 + s.a1 * s.a1;
    double rho1, rho2;
    if (disc < 0.0)
    {
        rho1 = rho2 = 1.0 - std::sqrt (s.a2);
    }
    else
    {
        const double root = std::sqrt (disc);
        rho1 = 1.0 - std::fabs (root - s.a1) * 0.5;
        rho2 = 1.0 - std::fabs (root + s.a1) * 0.5;
    }
    return rho1 > 0.0 && rho2 > 0.0 && (rho1 * 1e-7) * rho2 >= t;
}

// u's real part and the real and imaginary parts of u², at one group of points.
template <bool Wide>
struct UnitPoint
{
    using L = FloatLanes<Wide>;
    typename L::V ur, y, q, h;

    UnitPoint (const float* px, const float* py, float sigma)
    {
        const auto x = L::load (px);
        y = L::load (py);
        const auto s = L::splat (sigma);
        // Near z = σ the difference x − σ is rewritten without cancellation
        // (x² + y² = 1): x − σ = −σ·y² / (|x| + 1).
        const auto rewritten = L::div (L::mul (L::mul (y, y), L::splat (-sigma)), L::add (L::abs (x), L::splat (1.0f)));
        const auto direct = L::sub (x, s);
        ur = L::select (L::cmpge (L::mul (x, s), _mm_setzero_ps()), rewritten, direct);
        q = L::sub (L::mul (ur, ur), L::mul (y, y));
        h = L::mul (L::mul (y, L::splat (-2.0f)), ur);
    }

    void response (const PackedDigital& p, typename L::V& hr, typename L::V& hi) const
    {
        const auto r0 = L::splat (p.r[0]), r1 = L::splat (p.r[1]), r2 = L::splat (p.r[2]);
        const auto r3 = L::splat (p.r[3]), r4 = L::splat (p.r[4]), r5 = L::splat (p.r[5]);
        const auto nr = L::add (L::mul (r2, q), L::add (L::mul (r1, ur), r0));
        const auto ni = L::sub (L::mul (r2, h), L::mul (r1, y));
        const auto dr = L::add (L::mul (r5, q), L::add (L::mul (r4, ur), r3));
        const auto di = L::sub (L::mul (r5, h), L::mul (r4, y));
        const auto s = L::div (L::splat (1.0f), L::add (L::mul (di, di), L::mul (dr, dr)));
        hr = L::mul (L::add (L::mul (ni, di), L::mul (dr, nr)), s);
        hi = L::mul (L::sub (L::mul (dr, ni), L::mul (di, nr)), s);
    }
};

template <bool Wide>
inline void complexMultiplyInto (float* re, float* im, typename FloatLanes<Wide>::V hr, typename FloatLanes<Wide>::V hi)
{
    using L = FloatLanes<Wide>;
    const auto r = L::load (re), i = L::load (im);
    L::store (re, L::sub (L::mul (r, hr), L::mul (i, hi)));
    L::store (im, L::add (L::mul (i, hr), L::mul (r, hi)));
}

template <bool Wide>
void cascadeGroupAt (const PackedDigital* packed, std::size_t count, const float* x, const float* y, float* re,
                     float* im, float sigma)
{
    using L = FloatLanes<Wide>;
    const UnitPoint<Wide> u (x, y, sigma);
    auto r = L::load (re), i = L::load (im);
    for (std::size_t s = 0; s < count; ++s)
    {
        typename L::V hr, hi;
        u.response (packed[s], hr, hi);
        const auto nr = L::sub (L::mul (r, hr), L::mul (i, hi));
        i = L::add (L::mul (i, hr), L::mul (r, hi));
        r = nr;
    }
    L::store (re, r);
    L::store (im, i);
}

void applyCascadeGroup (const PackedDigital* packed, std::size_t count, const float* x, const float* y, float* re,
                        float* im, std::size_t n, float sigma)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        cascadeGroupAt<true> (packed, count, x + i, y + i, re + i, im + i, sigma);
    for (; i < n; ++i)
        cascadeGroupAt<false> (packed, count, x + i, y + i, re + i, im + i, sigma);
}

template <bool Wide>
void parallelGroupAt (const PackedDigital* packed, std::size_t count, const float* x, const float* y, float* sumRe,
                      float* sumIm, float sigma)
{
    using L = FloatLanes<Wide>;
    const UnitPoint<Wide> u (x, y, sigma);
    auto sr = L::load (sumRe), si = L::load (sumIm);
    for (std::size_t s = 0; s < count; ++s)
    {
        typename L::V hr, hi;
        u.response (packed[s], hr, hi);
        sr = L::add (sr, hr);
        si = L::add (si, hi);
    }
    L::store (sumRe, sr);
    L::store (sumIm, si);
}

template <bool Wide>
void multiplyBySum (float* re, float* im, const float* sumRe, const float* sumIm)
{
    complexMultiplyInto<Wide> (re, im, FloatLanes<Wide>::load (sumRe), FloatLanes<Wide>::load (sumIm));
}

} // namespace

void biquadCascadeResponseHalf (const DigitalSection* sections, std::size_t sectionCount, const float* x,
                                const float* y, float* re, float* im, float sigma, std::size_t n)
{
    if (n == 0)
        return;
    forEachSectionPass<PackedDigital> (
        sections, sectionCount, isNearIdentity, [&] (const DigitalSection& s)
        {
            return packDigital (s, sigma);
        },
        [&] (const PackedDigital* packed, std::size_t used)
        {
            applyCascadeGroup (packed, used, x, y, re, im, n, sigma);
        });
}

void biquadParallelResponseHalf (const DigitalSection* sections, std::size_t sectionCount, const float* x,
                                 const float* y, float* re, float* im, float sigma, std::size_t n)
{
    float sumRe[kParallelBlock], sumIm[kParallelBlock];
    PackedDigital packed[kMaxPacked];
    for (std::size_t start = 0; start < n; start += kParallelBlock)
    {
        const std::size_t count = n - start < kParallelBlock ? n - start : kParallelBlock;
        for (std::size_t i = 0; i < count; ++i)
            sumRe[i] = sumIm[i] = 0.0f;
        for (std::size_t first = 0; first < sectionCount; first += kMaxPacked)
        {
            const std::size_t group = sectionCount - first < kMaxPacked ? sectionCount - first : kMaxPacked;
            for (std::size_t s = 0; s < group; ++s)
                packed[s] = packDigital (sections[first + s], sigma);
            std::size_t i = 0;
            for (; i + 4 <= count; i += 4)
                parallelGroupAt<true> (packed, group, x + start + i, y + start + i, sumRe + i, sumIm + i, sigma);
            for (; i < count; ++i)
                parallelGroupAt<false> (packed, group, x + start + i, y + start + i, sumRe + i, sumIm + i, sigma);
        }
        std::size_t i = 0;
        for (; i + 4 <= count; i += 4)
            multiplyBySum<true> (re + start + i, im + start + i, sumRe + i, sumIm + i);
        for (; i < count; ++i)
            multiplyBySum<false> (re + start + i, im + start + i, sumRe + i, sumIm + i);
    }
}

// ---- analog sections --------------------------------------------------------------

namespace
{

struct PackedAnalog
{
    float den0, den1, den2, num0, num1, num2, den1Squared, num1Squared;
};

bool isIdentity (const AnalogSection& s)
{
    return s.den0 == s.num0 && s.den1 == s.num1 && s.den2 == s.num2;
}

PackedAnalog packAnalog (const AnalogSection& s)
{
    PackedAnalog p;
    p.den0 = static_cast<float> (s.den0);
    p.den1 = static_cast<float> (s.den1);
    p.den2 = static_cast<float> (s.den2);
    p.num0 = static_cast<float> (s.num0);
    p.num1 = static_cast<float> (s.num1);
    p.num2 = static_cast<float> (s.num2);
    p.den1Squared = p.den1 * p.den1;
    p.num1Squared = p.num1 * p.num1;
    return p;
}

enum class AnalogMode
{
    Complex,
    Phase,
    MagnitudeSquared
};

template <AnalogMode Mode, bool Wide>
void analogAt (const PackedAnalog* packed, std::size_t count, const float* pw, float* re, float* im)
{
    using L = FloatLanes<Wide>;
    const auto w = L::load (pw);
    const auto w2 = L::mul (w, w);
    if constexpr (Mode == AnalogMode::MagnitudeSquared)
    {
        auto gain = L::load (re);
        for (std::size_t s = 0; s < count; ++s)
        {
            const PackedAnalog& p = packed[s];
            const auto nr = L::sub (L::splat (p.num0), L::mul (L::splat (p.num2), w2));
            const auto dr = L::sub (L::splat (p.den0), L::mul (L::splat (p.den2), w2));
            const auto num = L::add (L::mul (nr, nr), L::mul (L::splat (p.num1Squared), w2));
            const auto den = L::add (L::mul (dr, dr), L::mul (L::splat (p.den1Squared), w2));
            gain = L::div (L::mul (gain, num), den);
        }
        L::store (re, gain);
    }
    else
    {
        auto r = L::load (re), i = L::load (im);
        for (std::size_t s = 0; s < count; ++s)
        {
            const PackedAnalog& p = packed[s];
            const auto dr = L::sub (L::splat (p.den0), L::mul (L::splat (p.den2), w2));
            const auto di = L::mul (L::splat (p.den1), w);
            const auto nr = L::sub (L::splat (p.num0), L::mul (L::splat (p.num2), w2));
            const auto ni = L::mul (L::splat (p.num1), w);
            typename L::V hr, hi;
            if constexpr (Mode == AnalogMode::Complex)
            {
                const auto sc = L::div (L::splat (1.0f), L::add (L::mul (di, di), L::mul (dr, dr)));
                hr = L::mul (L::add (L::mul (ni, di), L::mul (dr, nr)), sc);
                hi = L::mul (L::sub (L::mul (dr, ni), L::mul (di, nr)), sc);
            }
            else
            {
                // Numerator times the conjugate denominator, normalised: only the phase.
                const auto pr = L::add (L::mul (dr, nr), L::mul (di, ni));
                const auto qi = L::sub (L::mul (dr, ni), L::mul (di, nr));
                const auto g = L::div (L::splat (1.0f), L::sqrt (L::add (L::mul (qi, qi), L::mul (pr, pr))));
                hr = L::mul (pr, g);
                hi = L::mul (qi, g);
            }
            const auto nrOut = L::sub (L::mul (r, hr), L::mul (i, hi));
            i = L::add (L::mul (i, hr), L::mul (r, hi));
            r = nrOut;
        }
        L::store (re, r);
        L::store (im, i);
    }
}

template <AnalogMode Mode>
void analogPasses (const AnalogSection* sections, std::size_t sectionCount, const float* w, float* re, float* im,
                   std::size_t n)
{
    if (n == 0)
        return;
    forEachSectionPass<PackedAnalog> (sections, sectionCount, isIdentity, packAnalog,
                                      [&] (const PackedAnalog* packed, std::size_t used)
                                      {
                                          std::size_t i = 0;
                                          for (; i + 4 <= n; i += 4)
                                              analogAt<Mode, true> (packed, used, w + i, re + i, im != nullptr ? im + i : nullptr);
                                          for (; i < n; ++i)
                                              analogAt<Mode, false> (packed, used, w + i, re + i, im != nullptr ? im + i : nullptr);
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

#endif // HV_ISA_SSE2

// ---- slot entries, shared by every build -------------------------------------

namespace
{

// First point with x < 0 (NaN counts as negative); points with x ≥ 0 come first.
std::size_t firstNegative (const float* x, std::size_t n)
{
    std::size_t lo = 0, hi = n;
    while (lo < hi)
    {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (x[mid] >= 0.0f)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

void biquadCascadeResponse (const DigitalSection* sections, std::size_t sectionCount, const float* x, const float* y,
                            float* re, float* im, std::size_t n)
{
    if (n == 0 || sectionCount == 0)
        return;
    const std::size_t m = firstNegative (x, n);
    biquadCascadeResponseHalf (sections, sectionCount, x, y, re, im, 1.0f, m);
    biquadCascadeResponseHalf (sections, sectionCount, x + m, y + m, re + m, im + m, -1.0f, n - m);
}

void biquadParallelResponse (const DigitalSection* sections, std::size_t sectionCount, const float* x, const float* y,
                             float* re, float* im, std::size_t n)
{
    if (n == 0)
        return;
    const std::size_t m = firstNegative (x, n);
    biquadParallelResponseHalf (sections, sectionCount, x, y, re, im, 1.0f, m);
    biquadParallelResponseHalf (sections, sectionCount, x + m, y + m, re + m, im + m, -1.0f, n - m);
}

void sectionComplexResponse (const AnalogSection* sections, std::size_t sectionCount, const float* w, float* re,
                             float* im, std::size_t n)
{
    sectionComplexResponseBody (sections, sectionCount, w, re, im, n);
}

void sectionPhaseResponse (const AnalogSection* sections, std::size_t sectionCount, const float* w, float* re,
                           float* im, std::size_t n)
{
    sectionPhaseResponseBody (sections, sectionCount, w, re, im, n);
}

void sectionMagnitudeSquared (const AnalogSection* sections, std::size_t sectionCount, const float* w, float* gain,
                              std::size_t n)
{
    sectionMagnitudeSquaredBody (sections, sectionCount, w, gain, n);
}

} // namespace HV_ISA_NS
} // namespace hvvl
