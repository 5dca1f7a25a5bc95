// The pass kernels of the section responses, wide builds: 8 (AVX2) or 16
// (AVX-512) points per step in single precision with fused multiply-add; the
// sections are prepared in double and rounded to float. The slot bodies are
// in SectionResponses.cpp.

#include "vector/kernels/BuildKernels.h"

#if ! HV_ISA_SSE2

#include "vector/kernels/SectionPasses.h"

#include <cmath>
#include <cstring>

namespace hvvl
{
namespace HV_ISA_NS
{

namespace
{

using simd::F;
using simd::forEachStage;
using simd::kFloatWidth;

// ---- digital sections -----------------------------------------------------------

// The bank's expansion: N0 = (b0 + σ·b1) + b2, D0 = (1 + σ·a1) + a2.
ShiftedSection shiftedForBankOrder (const DigitalSection& s, double sigma)
{
    // Writes each polynomial in v = u + σ, with v the delay variable and σ taken as 1 or -1, so
    // that σ² = 1 and b2 needs no factor in N0. For b = (1, -2, 1) and σ = 1 this gives N0 = 0, N1
    // = 0 and N2 = 1: the cancellation happens in double, before the rounding to float.
    return { static_cast<float> ((s.b0 + sigma * s.b1) + s.b2), static_cast<float> (s.b1 + 2.0 * sigma * s.b2),
             static_cast<float> (s.b2), static_cast<float> ((1.0 + sigma * s.a1) + s.a2),
             static_cast<float> (s.a1 + 2.0 * sigma * s.a2), static_cast<float> (s.a2) };
}

} // namespace

// The cascade's expansion: N0 = σ·b1 + (b0 + b2), D0 = 1 + (σ·a1 + a2).
ShiftedSection shiftedForCascade (const DigitalSection& s, double sigma)
{
    // Equal in algebra to the bank's expansion, but the additions are grouped otherwise and D1 is
    // fused, so the last bits may differ. Keep the brackets as they are.
    return { static_cast<float> (sigma * s.b1 + (s.b0 + s.b2)), static_cast<float> (2.0 * sigma * s.b2 + s.b1),
             static_cast<float> (s.b2), static_cast<float> (1.0 + (sigma * s.a1 + s.a2)),
             static_cast<float> (std::fma (s.a2, 2.0 * sigma, s.a1)), static_cast<float> (s.a2) };
}

ShiftedSection shiftedForBank (const DigitalSection& s, double sigma, std::size_t index, std::size_t groupSize)
{
#if HV_ISA_AVX512
    // Whole fours take the bank's expansion, the rest the cascade's.
    const std::size_t bankOrder = groupSize / 4 * 4;
#else
    const std::size_t bankOrder = groupSize;
#endif
    // With AVX-512 a group of 6 has bankOrder 4: entries 0 to 3 take the bank's expansion, 4 and 5
    // the cascade's. The coefficients thus depend on the place in the group as well as on the
    // section.
    return index < bankOrder ? shiftedForBankOrder (s, sigma) : shiftedForCascade (s, sigma);
}

// True when the response stays within about 1e-7 of 1 on the whole unit circle. There |H - 1| = |N
// - D|/|D|, where m bounds |N - D| from above and the product of the poles' distances from the
// circle bounds |D| from below.
bool isNegligible (const DigitalSection& s)
{
#if HV_ISA_AVX512
    // The builds add the same three distances in different orders, so a section right at the limit
    // may be judged differently by each.
    const double m = (std::fabs (s.b1 - s.a1) + std::fabs (s.b0 + -1.0)) + std::fabs (s.b2 - s.a2);
#else
    const double m = std::fabs (s.b1 - s.a1) + (std::fabs (s.b0 + -1.0) + std::fabs (s.b2 - s.a2));
#endif
    // The distances u0 and u1 below are at most 1, so a larger m could not pass the last test
    // anyway. NaN compares false with the limit and needs the second check.
    if (m > 1e-7 || ! std::isfinite (m))
        return false;
    // The product by 4 is exact, so the fused form rounds the discriminant once, which keeps its
    // sign reliable near a double pole.
    const double disc = std::fma (s.a1, s.a1, -4.0 * s.a2);
    double u0, u1;
    if (disc < 0.0)
    {
        // A conjugate pair has modulus sqrt(a2), and a negative discriminant implies a2 > 0. With
        // a1 = 0 and a2 = 0.81 both distances are 0.1, so m may be at most about 1e-9.
        u0 = u1 = 1.0 - std::sqrt (s.a2);
    }
    else
    {
        const double r = std::sqrt (disc);
        // Real poles are (-a1 ± r)/2, so half of |r - a1| and half of |r + a1| are their moduli.
        // For a1 = 0 and a2 = -0.25, r is 1 and both distances are 0.5.
        u0 = std::fma (std::fabs (r - s.a1), -0.5, 1.0);
        u1 = std::fma (std::fabs (r + s.a1), -0.5, 1.0);
    }
    // A pole on or outside the circle refuses the section even when N equals D exactly and m is 0.
    return u0 > 0.0 && u1 > 0.0 && (1e-7 * u0) * u1 >= m;
}

namespace
{

// The section's numerator N, denominator D and 1/|D|² at a group of points.
template <typename L>
void terms (const ShiftedPoint<L>& u, const ShiftedSection& s, typename L::V& nr, typename L::V& ni,
            typename L::V& dr, typename L::V& di, typename L::V& inv)
{
    // With u the shifted variable, q and p serve as the real and imaginary parts of u², ur as the
    // real part of u and -y as its imaginary part; hence the subtraction in ni and di.
    nr = L::fmadd (L::set1 (s.n2), u.q, L::fmadd (L::set1 (s.n1), u.ur, L::set1 (s.n0)));
    ni = L::fmsub (u.p, L::set1 (s.n2), L::mul (L::set1 (s.n1), u.y));
    dr = L::fmadd (L::set1 (s.d2), u.q, L::fmadd (L::set1 (s.d1), u.ur, L::set1 (s.d0)));
    di = L::fmsub (u.p, L::set1 (s.d2), L::mul (L::set1 (s.d1), u.y));
    inv = L::div (L::set1 (1.0f), L::fmadd (di, di, L::mul (dr, dr)));
}

// Carries the running product through all sections in registers and stores it once at the end; a
// count of 0 writes the values back unchanged. The sigma must be the one the table was expanded
// about.
template <typename L>
void multiplyByGroupResponseAt (const ShiftedSection* table, std::size_t count, const float* x, const float* y,
                                float* pre, float* pim, float sigma, bool singlePoint)
{
    const ShiftedPoint<L> u (x, y, sigma);
    auto re = L::loadu (pre), im = L::loadu (pim);
    for (std::size_t k = 0; k < count; ++k)
    {
        typename L::V nr, ni, dr, di, inv;
        terms (u, table[k], nr, ni, dr, di, inv);
        // H = N·conj(D)/|D|², so one division per section serves both parts.
        const auto hr = L::mul (L::fmadd (ni, di, L::mul (nr, dr)), inv);
        const auto hi = L::mul (inv, L::fnmadd (nr, di, L::mul (ni, dr)));
        // Held apart because the imaginary part below still needs the old re.
        const auto newRe = L::fmsub (hr, re, L::mul (im, hi));
        // The single-point tail rounds the other product of the imaginary part.
        im = singlePoint ? L::fmadd (hr, im, L::mul (re, hi)) : L::fmadd (hi, re, L::mul (hr, im));
        re = newRe;
    }
    L::storeu (pre, re);
    L::storeu (pim, im);
}

} // namespace

void multiplyByGroupResponse (const ShiftedSection* table, std::size_t count, const float* x, const float* y,
                              float* re, float* im, float sigma, std::size_t n)
{
    forEachStage<kFloatWidth> (n, [&] (auto width, std::size_t i)
                               {
                                   constexpr int W = decltype (width)::value;
                                   // The flag is set for width 1 alone, so a point's last bit can
                                   // depend on whether it falls in the tail, and so on n.
                                   multiplyByGroupResponseAt<F<W>> (table, count, x + i, y + i, re + i, im + i, sigma, W == 1);
                               });
}

// Adds the sections' responses to what sumRe and sumIm already hold, so the caller sets their
// starting values.
void accumulateGroupResponse (const ShiftedSection* table, std::size_t count, const float* x, const float* y,
                              float* sumRe, float* sumIm, float sigma, std::size_t n)
{
    forEachStage<kFloatWidth> (n, [&] (auto width, std::size_t i)
                               {
                                   using L = F<decltype (width)::value>;
                                   const ShiftedPoint<L> u (x + i, y + i, sigma);
                                   auto sr = L::loadu (sumRe + i), si = L::loadu (sumIm + i);
                                   for (std::size_t k = 0; k < count; ++k)
                                   {
                                       typename L::V nr, ni, dr, di, inv;
                                       terms (u, table[k], nr, ni, dr, di, inv);
                                       // Scaling by inv is fused with the addition: the section's
                                       // response is never rounded by itself before it joins the
                                       // sum.
                                       sr = L::fmadd (inv, L::fmadd (ni, di, L::mul (nr, dr)), sr);
                                       si = L::fmadd (inv, L::fnmadd (nr, di, L::mul (ni, dr)), si);
                                   }
                                   L::storeu (sumRe + i, sr);
                                   L::storeu (sumIm + i, si);
                               });
}

void multiplyBySums (float* re, float* im, const float* sumRe, const float* sumIm, std::size_t n)
{
    forEachStage<kFloatWidth> (n, [&] (auto width, std::size_t i)
                               {
                                   using L = F<decltype (width)::value>;
                                   // Both the sums and the old values are loaded before the first
                                   // store, since each result needs all four.
                                   const auto sr = L::loadu (sumRe + i), si = L::loadu (sumIm + i);
                                   const auto r = L::loadu (re + i), m = L::loadu (im + i);
                                   L::storeu (re + i, L::fmsub (sr, r, L::mul (si, m)));
                                   L::storeu (im + i, L::fmadd (si, r, L::mul (sr, m)));
                               });
}

// ---- analog sections --------------------------------------------------------------

namespace
{

// |N|²·g/|D|² for one entry.
template <typename L>
typename L::V powerStep (const PackedAnalogSection& s, typename L::V w2, typename L::V g)
{
    // At s = jw the even terms are real, n0 - n2·w², and the odd term is imaginary, so its square
    // enters as n1sq·w². For N = 1 and D = 1 + s at w = 1, nn is 1 and dd is 2: g is halved.
    const auto nr = L::fnmadd (w2, L::set1 (s.n2), L::set1 (s.n0));
    const auto dr = L::fnmadd (w2, L::set1 (s.d2), L::set1 (s.d0));
    const auto nn = L::fmadd (nr, nr, L::mul (L::set1 (s.n1sq), w2));
    const auto dd = L::fmadd (dr, dr, L::mul (L::set1 (s.d1sq), w2));
    return L::div (L::mul (nn, g), dd);
}

template <typename L>
void powerPair (const PackedAnalogSection& a, const PackedAnalogSection& b, typename L::V w2, typename L::V& g)
{
    const auto nra = L::fnmadd (w2, L::set1 (a.n2), L::set1 (a.n0));
    const auto dra = L::fnmadd (w2, L::set1 (a.d2), L::set1 (a.d0));
    const auto nrb = L::fnmadd (w2, L::set1 (b.n2), L::set1 (b.n0));
    const auto drb = L::fnmadd (w2, L::set1 (b.d2), L::set1 (b.d0));
    const auto nna = L::fmadd (nra, nra, L::mul (L::set1 (a.n1sq), w2));
    const auto dda = L::fmadd (dra, dra, L::mul (L::set1 (a.d1sq), w2));
    const auto nnb = L::fmadd (nrb, nrb, L::mul (L::set1 (b.n1sq), w2));
    const auto ddb = L::fmadd (drb, drb, L::mul (L::set1 (b.d1sq), w2));
    // Both numerators are multiplied in before the two divisions, so this rounds differently from
    // two calls of powerStep.
    g = L::div (L::div (L::mul (L::mul (nna, g), nnb), dda), ddb);
}

// The single-point tail of the power gain: partial products that the
// vector stages do not form.
float powerSingle (const PackedAnalogSection* table, std::size_t count, float w2, float g)
{
    using L = F<1>;
    const auto vw2 = L::set1 (w2);
    auto step = [&] (std::size_t k, float v)
    {
        return L::lane0 (powerStep<L> (table[k], vw2, L::set1 (v)));
    };
    std::size_t k = 0;
#if HV_ISA_AVX512
    if (count >= 4)
    {
        // The incoming gain starts in one partial product only and the others start at 1, so it
        // counts once. With 6 sections, 0 to 3 go into p and the last two follow one by one after
        // p is combined.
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
        // Only a count of exactly 16 takes a second block of eight; with 12, sections 8 to 11 go
        // through the loop at the end.
        if (count == 16)
        {
            float b[8];
            for (std::size_t i = 0; i < 8; ++i)
                b[i] = a[i] * step (8 + i, 1.0f);
            std::memcpy (a, b, sizeof (a));
            k = 16;
        }
        // Joins partial products four apart, then two, then one. Float products are not
        // associative, so the brackets fix the result.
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
    const auto w = L::loadu (pw);
    const auto w2 = L::mul (w, w);
    if constexpr (Mode == AnalogMode::MagnitudeSquared)
    {
        auto g = L::loadu (pre);
        std::size_t k = 0;
        for (; k + 2 <= count; k += 2)
            powerPair<L> (table[k], table[k + 1], w2, g);
        // An odd count leaves one section without a partner.
        if (k < count)
            g = powerStep<L> (table[k], w2, g);
        L::storeu (pre, g);
    }
    else
    {
        auto re = L::loadu (pre), im = L::loadu (pim);
        for (std::size_t k = 0; k < count; ++k)
        {
            const PackedAnalogSection& s = table[k];
            const auto nr = L::fnmadd (w2, L::set1 (s.n2), L::set1 (s.n0));
            const auto dr = L::fnmadd (w2, L::set1 (s.d2), L::set1 (s.d0));
            const auto ni = L::mul (L::set1 (s.n1), w);
            typename L::V cr, ci;
            if constexpr (Mode == AnalogMode::Complex)
            {
                const auto di = L::mul (L::set1 (s.d1), w);
                const auto inv = L::div (L::set1 (1.0f), L::fmadd (di, di, L::mul (dr, dr)));
                cr = L::mul (inv, L::fmadd (ni, di, L::mul (dr, nr)));
                ci = L::mul (inv, L::fnmadd (di, nr, L::mul (dr, ni)));
            }
            else
            {
                // N·conj(D) has the phase of H; normalised to a unit factor.
                const auto a = L::mul (L::mul (w, L::set1 (-1.0f)), L::set1 (s.d1));
                const auto x = L::fmsub (dr, nr, L::mul (a, ni));
                const auto y = L::fmadd (a, nr, L::mul (dr, ni));
                // Both N and D must be non-zero here, or the root is 0 and the factor becomes NaN.
                // For x = 3 and y = 4, k1 is 0.2 and the factor 0.6 + 0.8i.
                const auto k1 = L::div (L::set1 (1.0f), L::sqrt (L::fmadd (y, y, L::mul (x, x))));
                cr = L::mul (k1, x);
                ci = L::mul (k1, y);
            }
            const auto newRe = L::fmsub (cr, re, L::mul (ci, im));
            im = L::fmadd (ci, re, L::mul (cr, im));
            re = newRe;
        }
        L::storeu (pre, re);
        L::storeu (pim, im);
    }
}

} // namespace

// In MagnitudeSquared mode re holds the power gain and im is not touched, so it may be null; the
// other modes read and write both arrays.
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

// The template's body is in this source alone, so each mode called from elsewhere needs its
// instantiation here.
template void applyAnalogPass<AnalogMode::Complex> (const PackedAnalogSection*, std::size_t, const float*, float*, float*, std::size_t);
template void applyAnalogPass<AnalogMode::Phase> (const PackedAnalogSection*, std::size_t, const float*, float*, float*, std::size_t);
template void applyAnalogPass<AnalogMode::MagnitudeSquared> (const PackedAnalogSection*, std::size_t, const float*, float*, float*, std::size_t);

} // namespace HV_ISA_NS
} // namespace hvvl

#endif // !HV_ISA_SSE2
