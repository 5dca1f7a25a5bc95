// Frequency responses of second-order sections applied to arrays: digital
// sections on the unit circle, analog sections at angular frequencies. The
// pass kernels here are the SSE2 build's, four points per step in single
// precision (the wide builds have SectionResponsesWide.cpp); the slot bodies
// and entries at the end serve every build.

#include "vector/kernels/BuildKernels.h"
#include "vector/kernels/SectionPasses.h"

#include <cmath>
#include <cstring>

namespace hvvl
{
namespace HV_ISA_NS
{

#if HV_ISA_SSE2

namespace
{

using simd::F;

// Four points per step, then single points with the scalar forms.
template <typename Fn>
void forEachPointGroup (std::size_t n, Fn&& fn)
{
    std::size_t i = 0;
    // With n = 10 the groups start at 0 and 4 and the single points are 8 and 9, so nothing past n
    // is read or written. The F object passed to fn is only a tag: callbacks take its type to pick
    // the lane width.
    for (; i + 4 <= n; i += 4)
        fn (F<4> {}, i);
    for (; i < n; ++i)
        fn (F<1> {}, i);
}

// A section's response H at a group of points, every step rounded.
template <typename L>
inline void response (const ShiftedPoint<L>& u, const ShiftedSection& p, typename L::V& hr, typename L::V& hi)
{
    // u = ur − j·y and u² = q + j·h. That is why the linear coefficient enters the imaginary parts
    // below with a minus sign and the constant term does not enter them at all.
    const auto ur = u.ur, y = u.y, q = u.q, h = u.p;
    const auto r0 = L::set1 (p.n0), r1 = L::set1 (p.n1), r2 = L::set1 (p.n2);
    const auto r3 = L::set1 (p.d0), r4 = L::set1 (p.d1), r5 = L::set1 (p.d2);
    const auto nr = L::add (L::mul (r2, q), L::add (L::mul (r1, ur), r0));
    const auto ni = L::sub (L::mul (r2, h), L::mul (r1, y));
    const auto dr = L::add (L::mul (r5, q), L::add (L::mul (r4, ur), r3));
    const auto di = L::sub (L::mul (r5, h), L::mul (r4, y));
    // H is the numerator times the conjugate denominator over |denominator|². The one reciprocal
    // serves both parts, so a section costs a single division.
    const auto s = L::div (L::set1 (1.0f), L::add (L::mul (di, di), L::mul (dr, dr)));
    hr = L::mul (L::add (L::mul (ni, di), L::mul (dr, nr)), s);
    hi = L::mul (L::sub (L::mul (dr, ni), L::mul (di, nr)), s);
}

// (r, i) ← (r, i)·(hr, hi), every product rounded.
template <typename L>
inline void multiplyComplex (typename L::V& r, typename L::V& i, typename L::V hr, typename L::V hi)
{
    // The new real part waits in nr because the next line still needs the old r. For example (1,
    // 2) times (3, 4) gives 3 − 8 = −5 and 6 + 4 = 10.
    const auto nr = L::sub (L::mul (r, hr), L::mul (i, hi));
    i = L::add (L::mul (i, hr), L::mul (r, hi));
    r = nr;
}

// The gain times |H|² of each section in turn.
template <typename L>
void magnitudeSquaredAt (const PackedAnalogSection* packed, std::size_t count, const float* pw, float* gain)
{
    const auto w = L::loadu (pw);
    // At s = j·w the square s² is −w², so the quadratic terms are subtracted from the constant
    // ones and the linear terms are purely imaginary. Their squares need only w² and the tabled
    // d1sq and n1sq.
    const auto w2 = L::mul (w, w);
    auto g = L::loadu (gain);
    for (std::size_t s = 0; s < count; ++s)
    {
        const PackedAnalogSection& p = packed[s];
        const auto nr = L::sub (L::set1 (p.n0), L::mul (L::set1 (p.n2), w2));
        const auto dr = L::sub (L::set1 (p.d0), L::mul (L::set1 (p.d2), w2));
        const auto num = L::add (L::mul (nr, nr), L::mul (L::set1 (p.n1sq), w2));
        const auto den = L::add (L::mul (dr, dr), L::mul (L::set1 (p.d1sq), w2));
        // The product is formed before the division, and another grouping would round differently.
        // With numerator 1 and denominator 1 + s at w = 1, num is 1 and den is 2, so the gain
        // halves.
        g = L::div (L::mul (g, num), den);
    }
    L::storeu (gain, g);
}

// (re, im) times H, or times H/|H|, of each section in turn.
template <AnalogMode Mode, typename L>
void responseAt (const PackedAnalogSection* packed, std::size_t count, const float* pw, float* re, float* im)
{
    const auto w = L::loadu (pw);
    const auto w2 = L::mul (w, w);
    auto r = L::loadu (re), i = L::loadu (im);
    for (std::size_t s = 0; s < count; ++s)
    {
        const PackedAnalogSection& p = packed[s];
        // Real and imaginary parts at s = j·w: the constant and quadratic terms are real, the
        // linear term is imaginary.
        const auto dr = L::sub (L::set1 (p.d0), L::mul (L::set1 (p.d2), w2));
        const auto di = L::mul (L::set1 (p.d1), w);
        const auto nr = L::sub (L::set1 (p.n0), L::mul (L::set1 (p.n2), w2));
        const auto ni = L::mul (L::set1 (p.n1), w);
        typename L::V hr, hi;
        if constexpr (Mode == AnalogMode::Complex)
        {
            const auto sc = L::div (L::set1 (1.0f), L::add (L::mul (di, di), L::mul (dr, dr)));
            hr = L::mul (L::add (L::mul (ni, di), L::mul (dr, nr)), sc);
            hi = L::mul (L::sub (L::mul (dr, ni), L::mul (di, nr)), sc);
        }
        else
        {
            // Numerator times the conjugate denominator, normalised: only the phase.
            const auto pr = L::add (L::mul (dr, nr), L::mul (di, ni));
            const auto qi = L::sub (L::mul (dr, ni), L::mul (di, nr));
            // The product numerator · conj(denominator) has the angle of H, so dividing it by its
            // own length leaves a factor of modulus 1. For pr = 3 and qi = 4, g is 1/5 and the
            // factor is (0.6, 0.8).
            const auto g = L::div (L::set1 (1.0f), L::sqrt (L::add (L::mul (qi, qi), L::mul (pr, pr))));
            hr = L::mul (pr, g);
            hi = L::mul (qi, g);
        }
        multiplyComplex<L> (r, i, hr, hi);
    }
    // Memory is written once, after the last section of the table; the next pass loads these
    // values and continues the product from them.
    L::storeu (re, r);
    L::storeu (im, i);
}

} // namespace

// The rewritten numerator r0 + r1·u + r2·u² and denominator r3 + r4·u + r5·u².
ShiftedSection shiftedForCascade (const DigitalSection& s, double sigma)
{
    ShiftedSection p;
    // Substituting z⁻¹ = σ + u into b0 + b1·z⁻¹ + b2·z⁻² gives these coefficients, with σ² taken
    // as 1, so sigma must be +1 or −1. A double zero at z = 1 (b = 1, −2, 1) with σ = 1 becomes n0
    // = 0, n1 = 0, n2 = 1: the cancellation happens here in double, before the rounding to float.
    p.n0 = static_cast<float> ((s.b0 + s.b2) + sigma * s.b1);
    p.n1 = static_cast<float> (s.b1 + (2.0 * sigma) * s.b2);
    p.n2 = static_cast<float> (s.b2);
    // The same expansion with a leading denominator coefficient of 1. The order of the additions
    // settles the last bits, so it is part of the result.
    p.d0 = static_cast<float> ((s.a1 * sigma + 1.0) + s.a2);
    p.d1 = static_cast<float> (s.a1 + (2.0 * sigma) * s.a2);
    p.d2 = static_cast<float> (s.a2);
    return p;
}

// This build ignores the entry's place in its group, so a section gets the same entry in a bank as
// in a cascade.
ShiftedSection shiftedForBank (const DigitalSection& s, double sigma, std::size_t, std::size_t)
{
    return shiftedForCascade (s, sigma);
}

bool isNegligible (const DigitalSection& s)
{
    // t bounds |numerator − denominator| everywhere on the unit circle, because z⁻¹ and z⁻² have
    // modulus 1 there. It is 0 for an exact identity.
    const double t = (std::fabs (s.b2 - s.a2) + std::fabs (s.b1 - s.a1)) + std::fabs (s.b0 - 1.0);
    // A non-finite t keeps the section, so its NaN or infinity still reaches the points. Above
    // 1e-7 the final test could not pass either, since neither rho exceeds 1.
    if (! std::isfinite (t) || t > 1e-7)
        return false;
    // Discriminant of z² + a1·z + a2, whose roots are the poles.
    const double disc = s.a2 * -4.0 + s.a1 * s.a1;
    double rho1, rho2;
    if (disc < 0.0)
    {
        // Complex poles form a conjugate pair of modulus √a2; a negative discriminant implies a2 >
        // 0, so the root is real.
        rho1 = rho2 = 1.0 - std::sqrt (s.a2);
    }
    else
    {
        const double root = std::sqrt (disc);
        // Real poles are (−a1 ± root) / 2. Each rho is the distance from that pole's modulus to
        // the unit circle, negative for a pole outside it.
        rho1 = 1.0 - std::fabs (root - s.a1) * 0.5;
        rho2 = 1.0 - std::fabs (root + s.a1) * 0.5;
    }
    // On the circle the denominator is at least rho1·rho2 in modulus, so |H − 1| ≤ t /
    // (rho1·rho2). With a1 = 0 and a2 = 0.25 both distances are 0.5 and the limit for t is 2.5e-8.
    // A NaN from overflow fails the comparisons, and the section is then applied.
    return rho1 > 0.0 && rho2 > 0.0 && (rho1 * 1e-7) * rho2 >= t;
}

template <AnalogMode Mode>
void applyAnalogPass (const PackedAnalogSection* table, std::size_t count, const float* w, float* re, float* im,
                      std::size_t n)
{
    forEachPointGroup (n, [&] (auto lanes, std::size_t i)
                       {
                           using L = decltype (lanes);
                           // The mode is settled at compile time. In the squared-magnitude branch
                           // im is not even offset, which lets the caller pass a null pointer for
                           // it.
                           if constexpr (Mode == AnalogMode::MagnitudeSquared)
                               magnitudeSquaredAt<L> (table, count, w + i, re + i);
                           else
                               responseAt<Mode, L> (table, count, w + i, re + i, im + i);
                       });
}

void multiplyByGroupResponse (const ShiftedSection* table, std::size_t count, const float* x, const float* y,
                              float* re, float* im, float sigma, std::size_t n)
{
    forEachPointGroup (n, [&] (auto lanes, std::size_t i)
                       {
                           using L = decltype (lanes);
                           // The shifted point depends on position and sigma but not on the
                           // section, so one evaluation serves the whole table. sigma must be the
                           // value the table was prepared with.
                           const ShiftedPoint<L> u (x + i, y + i, sigma);
                           auto r = L::loadu (re + i), m = L::loadu (im + i);
                           for (std::size_t s = 0; s < count; ++s)
                           {
                               typename L::V hr, hi;
                               response (u, table[s], hr, hi);
                               multiplyComplex<L> (r, m, hr, hi);
                           }
                           L::storeu (re + i, r);
                           L::storeu (im + i, m);
                       });
}

void accumulateGroupResponse (const ShiftedSection* table, std::size_t count, const float* x, const float* y,
                              float* sumRe, float* sumIm, float sigma, std::size_t n)
{
    forEachPointGroup (n, [&] (auto lanes, std::size_t i)
                       {
                           using L = decltype (lanes);
                           const ShiftedPoint<L> u (x + i, y + i, sigma);
                           // Sums continue from what the arrays already hold, which lets several
                           // tables add up; the caller has to clear them before the first one.
                           auto sr = L::loadu (sumRe + i), si = L::loadu (sumIm + i);
                           for (std::size_t s = 0; s < count; ++s)
                           {
                               typename L::V hr, hi;
                               response (u, table[s], hr, hi);
                               sr = L::add (sr, hr);
                               si = L::add (si, hi);
                           }
                           L::storeu (sumRe + i, sr);
                           L::storeu (sumIm + i, si);
                       });
}

void multiplyBySums (float* re, float* im, const float* sumRe, const float* sumIm, std::size_t n)
{
    forEachPointGroup (n, [&] (auto lanes, std::size_t i)
                       {
                           using L = decltype (lanes);
                           auto r = L::loadu (re + i), m = L::loadu (im + i);
                           // Each point is scaled by its complete sum, so this belongs after the
                           // last accumulation.
                           multiplyComplex<L> (r, m, L::loadu (sumRe + i), L::loadu (sumIm + i));
                           L::storeu (re + i, r);
                           L::storeu (im + i, m);
                       });
}

// The header only declares the template, so these instantiations provide the three modes to other
// files that include it.
template void applyAnalogPass<AnalogMode::Complex> (const PackedAnalogSection*, std::size_t, const float*, float*, float*, std::size_t);
template void applyAnalogPass<AnalogMode::Phase> (const PackedAnalogSection*, std::size_t, const float*, float*, float*, std::size_t);
template void applyAnalogPass<AnalogMode::MagnitudeSquared> (const PackedAnalogSection*, std::size_t, const float*, float*, float*, std::size_t);

#endif // HV_ISA_SSE2

// ---- slot bodies and entries, shared by every build -------------------------

void biquadCascadeResponseHalf (const DigitalSection* sections, std::size_t sectionCount, const float* x,
                                const float* y, float* re, float* im, float sigma, std::size_t n)
{
    if (n == 0 || sectionCount == 0)
        return;
    // Every table sweeps all n points before the next is filled, with re and im carrying the
    // product between sweeps. Twenty kept sections make two sweeps, of 16 and 4.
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

// Blocks of points: the sums of all sections' responses on the stack, then
// one multiplication of (re, im) by them. No section is skipped.
void biquadParallelResponseHalf (const DigitalSection* sections, std::size_t sectionCount, const float* x,
                                 const float* y, float* re, float* im, float sigma, std::size_t n)
{
    float sumRe[kParallelBlock], sumIm[kParallelBlock];
    ShiftedSection table[kSectionsPerPass];
    for (std::size_t start = 0; start < n; start += kParallelBlock)
    {
        // For n = 600 the blocks hold 256, 256 and 88 points; only that many sums are cleared and
        // used.
        const std::size_t count = n - start < kParallelBlock ? n - start : kParallelBlock;
        std::memset (sumRe, 0, count * sizeof (float));
        std::memset (sumIm, 0, count * sizeof (float));
        // Skipping would be wrong in a sum: an identity section adds 1 to it, whereas in a product
        // it changes nothing. The table holds one group only, so it is prepared again for each
        // block.
        for (std::size_t first = 0; first < sectionCount; first += kSectionsPerPass)
        {
            const std::size_t group = sectionCount - first < kSectionsPerPass ? sectionCount - first : kSectionsPerPass;
            for (std::size_t s = 0; s < group; ++s)
                table[s] = shiftedForBank (sections[first + s], sigma, s, group);
            accumulateGroupResponse (table, group, x + start, y + start, sumRe, sumIm, sigma, count);
        }
        // The input is multiplied once, after all groups are summed; doing it per group would
        // multiply the partial sums together.
        multiplyBySums (re + start, im + start, sumRe, sumIm, count);
    }
}

namespace
{

template <AnalogMode Mode>
void analogPasses (const AnalogSection* sections, std::size_t sectionCount, const float* w, float* re, float* im,
                   std::size_t n)
{
    if (n == 0 || sectionCount == 0)
        return;
    // An identity section is a factor of 1 in all three modes. The test sees the double
    // coefficients, before packAnalog rounds them; if every section is skipped, the arrays stay as
    // they were.
    forEachSectionPass<PackedAnalogSection> (sections, sectionCount, isIdentity, packAnalog,
                                             [&] (const PackedAnalogSection* table, std::size_t count)
                                             {
                                                 applyAnalogPass<Mode> (table, count, w, re, im, n);
                                             });
}

// First point with x < 0 (NaN counts as negative); points with x ≥ 0 come first.
std::size_t firstNegative (const float* x, std::size_t n)
{
    // Bisection that keeps every point before lo at x ≥ 0 and every point from hi on failing that
    // test, which relies on the stated order. For {1, 0.5, −0.2, −1} hi drops to 2, then lo rises
    // to 2. With no negative point the result is n.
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
    // The gain travels in the re position, and the null im is never touched in this mode.
    analogPasses<AnalogMode::MagnitudeSquared> (sections, sectionCount, w, gain, nullptr, n);
}

void biquadCascadeResponse (const DigitalSection* sections, std::size_t sectionCount, const float* x, const float* y,
                            float* re, float* im, std::size_t n)
{
    if (n == 0 || sectionCount == 0)
        return;
    const std::size_t m = firstNegative (x, n);
    // Each half is expanded around the σ whose sign matches its x, which keeps u small near z = 1
    // and z = −1 and selects the cancellation-free form in ShiftedPoint. Either half may be empty.
    biquadCascadeResponseHalf (sections, sectionCount, x, y, re, im, 1.0f, m);
    biquadCascadeResponseHalf (sections, sectionCount, x + m, y + m, re + m, im + m, -1.0f, n - m);
}

void biquadParallelResponse (const DigitalSection* sections, std::size_t sectionCount, const float* x, const float* y,
                             float* re, float* im, std::size_t n)
{
    // There is no test for zero sections here: an empty bank sums to zero, and the points are
    // still multiplied by that zero, whereas an empty cascade leaves them alone.
    if (n == 0)
        return;
    const std::size_t m = firstNegative (x, n);
    biquadParallelResponseHalf (sections, sectionCount, x, y, re, im, 1.0f, m);
    biquadParallelResponseHalf (sections, sectionCount, x + m, y + m, re + m, im + m, -1.0f, n - m);
}

void sectionComplexResponse (const AnalogSection* sections, std::size_t sectionCount, const float* w, float* re,
                             float* im, std::size_t n)
{
    // Analog coefficients are not shifted around a σ, so the frequencies need no split and may
    // come in any order.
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
