/*
 * Checks the frequency-response kernels of the biquad table against closed forms worked out in
 * complex double arithmetic, once per build of the library. The kernels multiply a response into
 * the arrays they are given, so the tests start from known non-zero values and expect the start
 * value times the response. Random sections come from fixed seeds, digital ones are evaluated at
 * points on the unit circle and analog ones at frequencies on the imaginary axis. Small
 * hand-worked sections then pin down exact values, the skipping of identity sections and empty
 * lists, and one last test goes through the library's free function instead of a table.
 */
#include "VectorTestBuilds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace hvvl
{
namespace
{

using test::BuildTables;
using cd = std::complex<double>;

// H(z) at z = e^(jω), with zi standing for 1/z. The denominator's leading coefficient is not
// stored but taken as 1, so at ω = 0 the result is (b0 + b1 + b2) / (1 + a1 + a2).
cd digitalResponse (const DigitalSection& s, double omega)
{
    const cd zi = std::polar (1.0, -omega);
    return (s.b0 + s.b1 * zi + s.b2 * zi * zi) / (1.0 + s.a1 * zi + s.a2 * zi * zi);
}

// H(s) at s = jw. As (jw)² = −w², the 0 and 2 coefficients make the real parts and the 1
// coefficients the imaginary parts.
cd analogResponse (const AnalogSection& s, double w)
{
    const cd jw (0.0, w);
    return (s.num0 + s.num1 * jw + s.num2 * jw * jw) / (s.den0 + s.den1 * jw + s.den2 * jw * jw);
}

// Builds the denominator from a pole pair at radius r and ±angle: a1 = −2r·cos(angle), a2 = r². A
// draw of 0 gives r = 0.55 and angle 1.5. The radius stays within 0.2 to 0.9, so the poles keep
// clear of the unit circle and the reference never divides by a value near zero. The braces list
// a1 and a2 before the b values.
DigitalSection randomDigital (std::mt19937& rng)
{
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    const double r = 0.2 + 0.7 * (0.5 + 0.5 * u (rng)), angle = 3.0 * (0.5 + 0.5 * u (rng));
    return { -2 * r * std::cos (angle), r * r, 0.5 + 0.5 * u (rng), u (rng), 0.5 * u (rng) };
}

// The denominator comes first in the braces, then the numerator. All three denominator values are
// at least 0.2, so den1·w keeps the denominator away from zero at any w above 0. Only num1 can be
// negative, from −0.8 up to 1.
AnalogSection randomAnalog (std::mt19937& rng)
{
    std::uniform_real_distribution<double> u (0.2, 2.0);
    return { u (rng), u (rng), u (rng), u (rng), u (rng) - 1.0, u (rng) };
}

// Points ω rising from 0 to π, as x = cos ω, y = sin ω.
struct UnitCircle
{
    std::vector<double> omega;
    std::vector<float> x, y;
    // Needs n of at least 2, since the spacing divides by n − 1. Both ends are included: n = 5
    // gives steps of π/4.
    explicit UnitCircle (std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            const double w = 3.141592653589793 * static_cast<double> (i) / static_cast<double> (n - 1);
            omega.push_back (w);
            x.push_back (static_cast<float> (std::cos (w)));
            y.push_back (static_cast<float> (std::sin (w)));
        }
    }
};

class SectionResponses : public test::PerBuild
{
protected:
    // Test bodies reach this only on builds that can run, as the fixture's SetUp skips the others
    // first.
    const BiquadIsaTable& table() const { return *GetParam().biquad; }
};

TEST_P (SectionResponses, DigitalCascadeAndParallelAgainstClosedForm)
{
    std::mt19937 rng (1);
    for (std::size_t sections : { 1, 3, 20 })
    {
        std::vector<DigitalSection> s;
        for (std::size_t k = 0; k < sections; ++k)
            s.push_back (randomDigital (rng));
        for (std::size_t n : { 2, 5, 17, 300 })
        {
            const UnitCircle p (n);
            // The start value 1 + 0.5j has an imaginary part, so a kernel that overwrote the
            // arrays or dropped a cross term would miss the expected result.
            std::vector<float> re (n, 1.0f), im (n, 0.5f), pre (n, 1.0f), pim (n, 0.5f);
            table().biquadCascadeResponse (s.data(), sections, p.x.data(), p.y.data(), re.data(), im.data(), n);
            table().biquadParallelResponse (s.data(), sections, p.x.data(), p.y.data(), pre.data(), pim.data(), n);
            for (std::size_t i = 0; i < n; ++i)
            {
                // The reference uses the float points as given.
                const double w = std::atan2 (double (p.y[i]), double (p.x[i]));
                // The cascade's start value can go in first because everything is multiplied. The
                // parallel sum has to be complete before the start value is applied, once, below.
                cd product (1.0, 0.5), sum (0.0, 0.0);
                for (const auto& sec : s)
                {
                    product *= digitalResponse (sec, w);
                    sum += digitalResponse (sec, w);
                }
                sum *= cd (1.0, 0.5);
                // The allowance grows with the section count and the size of the result, and the 1
                // keeps a floor where the response nears zero. Three sections with |product| = 1
                // allow 2e-5 · 3 · 2 = 1.2e-4.
                const double tol = 2e-5 * sections * (1 + std::abs (product));
                EXPECT_NEAR (re[i], product.real(), tol) << sections << " sections, point " << i;
                EXPECT_NEAR (im[i], product.imag(), tol) << sections << " sections, point " << i;
                EXPECT_NEAR (pre[i], sum.real(), 2e-5 * sections * (1 + std::abs (sum))) << i;
                EXPECT_NEAR (pim[i], sum.imag(), 2e-5 * sections * (1 + std::abs (sum))) << i;
            }
        }
    }
}

TEST_P (SectionResponses, DigitalEndsOfTheBand)
{
    // At x = 1, 1/z is 1 and the response is 0.55 / 1.5. At x = −1 the odd coefficients change
    // sign, giving 1.35 / 0.9 = 1.5. With y = 0 nothing may leak into the imaginary part.
    const DigitalSection s { 0.3, 0.2, 0.7, -0.4, 0.25 };
    const float x[2] = { 1.0f, -1.0f }, y[2] = { 0.0f, 0.0f };
    float re[2] = { 1.0f, 1.0f }, im[2] = { 0.0f, 0.0f };
    table().biquadCascadeResponse (&s, 1, x, y, re, im, 2);
    EXPECT_FLOAT_EQ (re[0], float ((0.7 - 0.4 + 0.25) / (1 + 0.3 + 0.2)));
    EXPECT_FLOAT_EQ (re[1], float ((0.7 + 0.4 + 0.25) / (1 - 0.3 + 0.2)));
    EXPECT_EQ (im[0], 0.0f);
    EXPECT_EQ (im[1], 0.0f);
}

TEST_P (SectionResponses, NearIdentitySectionsAreSkipped)
{
    const UnitCircle p (9);
    struct Case
    {
        DigitalSection s;
        bool skipped;
    };
    // A section is the identity when b0 = 1, b1 = a1 and b2 = a2. An offset of 1e-12 would vanish
    // in float rounding anyway, while 1e-6 is well above the float spacing near 0.75 (about 6e-8)
    // and has to show.
    const Case cases[] = {
        { { 0.5, 0.25, 1.0, 0.5, 0.25 }, true },
        { { 0.5, 0.25, 1.0, 0.5 + 1e-12, 0.25 }, true },
        { { 0.5, 0.25, 1.0, 0.5 + 1e-6, 0.25 }, false },
        { { 0.0, 1.0, 1.0, 0.0, 1.0 }, false }, // poles on the unit circle: no margin
    };
    for (const Case& c : cases)
    {
        std::vector<float> re (9, 0.75f), im (9, -0.25f);
        table().biquadCascadeResponse (&c.s, 1, p.x.data(), p.y.data(), re.data(), im.data(), 9);
        bool unchanged = true;
        for (std::size_t i = 0; i < 9; ++i)
            unchanged = unchanged && re[i] == 0.75f && im[i] == -0.25f;
        EXPECT_EQ (unchanged, c.skipped) << "b1 " << c.s.b1 << " a2 " << c.s.a2;
    }
}

TEST_P (SectionResponses, ParallelWithoutSectionsMultipliesByZero)
{
    const UnitCircle p (5);
    std::vector<float> re (5, 3.0f), im (5, -2.0f);
    // An empty sum is 0 and an empty product is 1, so without sections the parallel form clears
    // the values and the cascade below leaves them alone. The comparison with == also accepts a
    // negative zero.
    table().biquadParallelResponse (nullptr, 0, p.x.data(), p.y.data(), re.data(), im.data(), 5);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_TRUE (re[i] == 0.0f && im[i] == 0.0f);
    std::vector<float> c (5, 3.0f);
    table().biquadCascadeResponse (nullptr, 0, p.x.data(), p.y.data(), c.data(), im.data(), 5);
    EXPECT_EQ (c, std::vector<float> (5, 3.0f));
}

TEST_P (SectionResponses, AnalogAgainstClosedForm)
{
    std::mt19937 rng (2);
    for (std::size_t sections : { 1, 4, 19 })
    {
        std::vector<AnalogSection> s;
        for (std::size_t k = 0; k < sections; ++k)
            s.push_back (randomAnalog (rng));
        s.push_back ({ 1.5, 0.5, 0.25, 1.5, 0.5, 0.25 }); // identity: skipped
        for (std::size_t n : { 1, 5, 17 })
        {
            std::vector<float> w (n), re (n, 0.5f), im (n, 0.25f), pre (n, 0.5f), pim (n, 0.25f), gain (n, 2.0f);
            for (std::size_t i = 0; i < n; ++i)
                w[i] = 0.05f + 0.3f * static_cast<float> (i);
            table().sectionComplexResponse (s.data(), s.size(), w.data(), re.data(), im.data(), n);
            table().sectionPhaseResponse (s.data(), s.size(), w.data(), pre.data(), pim.data(), n);
            table().sectionMagnitudeSquared (s.data(), s.size(), w.data(), gain.data(), n);
            for (std::size_t i = 0; i < n; ++i)
            {
                cd h (1.0, 0.0);
                for (const auto& sec : s)
                    h *= analogResponse (sec, w[i]);
                const cd full = cd (0.5, 0.25) * h;
                // The phase kernel applies H / |H|, which turns the start value without changing
                // its length. That is why its checks below use the plain tolerance, while the full
                // response scales it by the result's size.
                const cd phase = cd (0.5, 0.25) * h / std::abs (h);
                const double tol = 3e-6 * sections;
                EXPECT_NEAR (re[i], full.real(), tol * (1 + std::abs (full))) << sections << " " << i;
                EXPECT_NEAR (im[i], full.imag(), tol * (1 + std::abs (full))) << sections << " " << i;
                EXPECT_NEAR (pre[i], phase.real(), tol) << sections << " " << i;
                EXPECT_NEAR (pim[i], phase.imag(), tol) << sections << " " << i;
                EXPECT_NEAR (gain[i], 2.0 * std::norm (h), tol * 2.0 * std::norm (h)) << sections << " " << i;
            }
        }
    }
}

TEST_P (SectionResponses, AnalogSimpleSections)
{
    // Denominator 1 and numerator s, so H(jw) = jw, which is exactly 2j at w = 2.
    const AnalogSection differentiator { 1.0, 0.0, 0.0, 0.0, 1.0, 0.0 };
    float w = 2.0f, re = 1.0f, im = 0.0f;
    table().sectionComplexResponse (&differentiator, 1, &w, &re, &im, 1);
    EXPECT_EQ (re, 0.0f);
    EXPECT_EQ (im, 2.0f);
    // 1 / (1 + s) has |H|² = 1 / (1 + w²), which is 0.5 at w = 1 and turns the starting gain of 3
    // into 1.5.
    const AnalogSection onePole { 1.0, 1.0, 0.0, 1.0, 0.0, 0.0 };
    float one = 1.0f, gain = 3.0f;
    table().sectionMagnitudeSquared (&onePole, 1, &one, &gain, 1);
    EXPECT_EQ (gain, 1.5f);
}

INSTANTIATE_TEST_SUITE_P (Builds, SectionResponses, testing::ValuesIn (test::allBuilds()), test::buildName);

TEST (SectionResponseEntry, MagnitudeSquaredThroughTheEntry)
{
    const AnalogSection onePole { 1.0, 1.0, 0.0, 1.0, 0.0, 0.0 };
    const float w[5] = { 0.0f, 1.0f, 2.0f, 3.0f, 1.0f };
    // The last element starts at 4 and repeats w = 1, so it must end at 4 · 0.5 = 2: the entry
    // multiplies into the gains as the tables do.
    float gain[5] = { 1, 1, 1, 1, 4 };
    sectionMagnitudeSquared (&onePole, 1, w, gain, 5);
    EXPECT_EQ (gain[0], 1.0f);
    EXPECT_EQ (gain[1], 0.5f);
    EXPECT_FLOAT_EQ (gain[2], 0.2f);
    EXPECT_EQ (gain[4], 2.0f);
}

} // namespace
} // namespace hvvl
