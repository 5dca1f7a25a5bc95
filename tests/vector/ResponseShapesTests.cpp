/*
 * Checks the filter-shaped power responses of each build against closed forms in double: over a
 * frequency sweep, at points with exactly known results, and for type numbers that do not exist.
 * The squared function multiplies an array by the power response, and the split function
 * multiplies real and imaginary parts by its square root. The arrays are thus input and output at
 * once, and the tests fill them with known factors before each call. The parameterised tests reach
 * a build through table(); the last test calls the library's free function instead.
 */
#include "VectorTestBuilds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace hvvl
{
namespace
{

using test::BuildTables;

// The power responses in double, from their closed forms.
double closedForm (const ShapeSpec& s, double f)
{
    const double n = s.p1, fc = s.p2, g = s.p3;
    const double beta = std::exp2 (-0.5 * s.p4);
    // b is 0 at fc and 1 or -1 at the band edges fc * beta and fc / beta, so p4 is the bandwidth
    // in octaves. With fc = 1000 and p4 = 2, beta is 0.5, e is -1500 and the edges are 500 and
    // 2000.
    const double e = (beta - 1.0 / beta) * fc;
    const double x = f / fc;
    const double b = (f + fc) * (f - fc) / (f * e);
    auto shelf = [&] (double u)
    {
        // Runs from 1 at u = 0 to 1/g² for large u; g = 2 ends at 0.25, the value ExactPoints
        // expects of the high shelf and the peak.
        return (u / g + 1.0) / (u * g + 1.0);
    };
    switch (s.type)
    {
        case ShapeType::ButterworthLowPass: return 1.0 / (1.0 + std::pow (x, 2 * n));
        case ShapeType::ButterworthHighPass: return 1.0 / (1.0 + std::pow (x, -2 * n));
        // b changes sign at fc, and an odd exponent, such as 2n = 5 for order 2.5, would make the
        // power negative without fabs. The slope types square b and do not need it.
        case ShapeType::BandPass: return g * g / (1.0 + std::pow (std::fabs (b), 2 * n));
        case ShapeType::BandStop: return 1.0 / (1.0 + std::pow (std::fabs (b), -2 * n));
        case ShapeType::HighShelf: return shelf (std::pow (x, 2 * n));
        case ShapeType::LowShelf: return shelf (std::pow (x, -2 * n));
        case ShapeType::Peak: return shelf (std::pow (std::fabs (b), -2 * n));
        case ShapeType::SlopeLowPass: return std::pow (1.0 + x * x, -n);
        case ShapeType::SlopeHighPass: return std::pow (1.0 + (fc / f) * (fc / f), -n);
        case ShapeType::SlopeBandPass: return g * g * std::pow (1.0 + b * b, -n);
        case ShapeType::SlopeBandStop: return std::pow (1.0 + 1.0 / (b * b), -n);
        default: return 1.0;
    }
}

class ResponseShapes : public test::PerBuild
{
protected:
    const ShapeIsaTable& table() const { return *GetParam().shape; }
};

TEST_P (ResponseShapes, EveryTypeAgainstClosedForm)
{
    // 67 points spaced evenly in logarithm from 20 to 20000. The count leaves three over at widths
    // of 4, 8 and 16, so both whole vectors and remainders are covered.
    std::vector<float> f;
    for (int i = 0; i < 67; ++i)
        f.push_back (20.0f * std::pow (1000.0f, static_cast<float> (i) / 66.0f));
    for (std::int32_t type = 0; type <= 10; ++type)
    {
        for (float order : { 0.5f, 1.0f, 2.5f })
        {
            const ShapeSpec spec { type, order, 1000.0f, 2.0f, 1.5f };
            // Factors other than 1 show that the functions multiply what is there and do not
            // overwrite it; the -2 also shows that the sign of im is kept.
            std::vector<float> gain (f.size(), 3.0f), re (f.size(), 1.0f), im (f.size(), -2.0f);
            table().shapeMagnitudeSquared (&spec, f.data(), gain.data(), f.size());
            table().shapeMagnitudeSplit (&spec, f.data(), re.data(), im.data(), f.size());
            for (std::size_t i = 0; i < f.size(); ++i)
            {
                const double want = closedForm (spec, f[i]);
                // The tolerances scale with the expected value, so tiny stop-band results are held
                // as tightly as those near 1. The one for im is doubled because its value is twice
                // as large.
                EXPECT_NEAR (gain[i], 3.0 * want, 3e-4 * 3.0 * want) << "type " << type << " order " << order << " f " << f[i];
                EXPECT_NEAR (re[i], std::sqrt (want), 3e-4 * std::sqrt (want)) << "type " << type << " f " << f[i];
                EXPECT_NEAR (im[i], -2.0 * std::sqrt (want), 6e-4 * std::sqrt (want)) << "type " << type << " f " << f[i];
            }
        }
    }
}

TEST_P (ResponseShapes, ExactPoints)
{
    // Works a single element: gain is a copy, multiplied in place and returned.
    auto one = [&] (ShapeSpec spec, float f, float gain)
    {
        table().shapeMagnitudeSquared (&spec, &f, &gain, 1);
        return gain;
    };
    const float tiny = std::ldexp (1.0f, -126);
    EXPECT_EQ (one ({ ShapeType::ButterworthLowPass, 2.0f, 1024.0f, 1.0f, 1.0f }, 1024.0f, 1.0f), 0.5f);
    // Adding 2^-126 to 1 is lost in float rounding, so the expected value is 0.75 itself.
    EXPECT_EQ (one ({ ShapeType::ButterworthLowPass, 2.0f, 1024.0f, 1.0f, 1.0f }, 0.0f, 0.75f), 0.75f / (tiny + 1.0f));
    EXPECT_EQ (one ({ ShapeType::HighShelf, 1.0f, 10.0f, 2.0f, 1.0f }, 1e12f, 1.0f), 0.25f);
    EXPECT_EQ (one ({ ShapeType::Peak, 1.0f, 100.0f, 2.0f, 1.0f }, 100.0f, 1.0f), 0.25f);
    EXPECT_EQ (one ({ ShapeType::SlopeLowPass, 0.0f, 100.0f, 1.0f, 1.0f }, 1234.0f, 0.5f), 0.5f);
    // p2/f is infinite at f = 0: the argument is limited to 2^127.
    EXPECT_EQ (one ({ ShapeType::SlopeHighPass, 2.0f, 100.0f, 1.0f, 1.0f }, 0.0f, 1.0f), std::ldexp (1.0f, -126));
    // Order 0.5 turns the limited argument into (2^127)^-0.5 = 2^-63.5. Order 2 above would give
    // 2^-254, too small for a float, and comes out as 2^-126.
    EXPECT_NEAR (one ({ ShapeType::SlopeHighPass, 0.5f, 100.0f, 1.0f, 1.0f }, 0.0f, 1.0f), std::exp2 (-63.5), 1e-5 * std::exp2 (-63.5));
}

TEST_P (ResponseShapes, UnknownTypesLeaveTheArrays)
{
    const float f[5] = { 1, 2, 3, 4, 5 };
    // 11 and -1 lie directly beside the valid range 0 to 10.
    for (std::int32_t type : { 11, -1, 1000 })
    {
        const ShapeSpec spec { type, 1.0f, 2.0f, 1.0f, 1.0f };
        float gain[5] = { 1, 1, 1, 1, 1 }, re[5] = { 2, 2, 2, 2, 2 }, im[5] = { 3, 3, 3, 3, 3 };
        table().shapeMagnitudeSquared (&spec, f, gain, 5);
        table().shapeMagnitudeSplit (&spec, f, re, im, 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE (gain[i] == 1 && re[i] == 2 && im[i] == 3) << type;
    }
}

TEST_P (ResponseShapes, GroupAndTailGiveTheSameValues)
{
    const ShapeSpec spec { ShapeType::BandPass, 1.5f, 700.0f, 1.5f, 2.0f };
    // 350 stands at index 1 and again at index 4, which is past the first group of four. The
    // results must be equal exactly, so a frequency's gain does not depend on its place in the
    // array.
    const float f[5] = { 100.0f, 350.0f, 690.0f, 2000.0f, 350.0f };
    float gain[5] = { 1, 1, 1, 1, 1 };
    table().shapeMagnitudeSquared (&spec, f, gain, 5);
    EXPECT_EQ (gain[4], gain[1]);
}

INSTANTIATE_TEST_SUITE_P (Builds, ResponseShapes, testing::ValuesIn (test::allBuilds()), test::buildName);

TEST (ResponseShapeEntry, LowPassThroughTheEntry)
{
    // At f = p2 the ratio is 1, so the response is 1 / (1 + 1) = 0.5.
    const ShapeSpec spec { ShapeType::ButterworthLowPass, 1.0f, 1000.0f, 1.0f, 1.0f };
    const float f[2] = { 1000.0f, 0.0f };
    float gain[2] = { 1.0f, 1.0f };
    shapeMagnitudeSquared (&spec, f, gain, 2);
    EXPECT_EQ (gain[0], 0.5f);
    EXPECT_NEAR (gain[1], 1.0f, 1e-7);
}

} // namespace
} // namespace hvvl
