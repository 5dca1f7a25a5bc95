/*
 * Renders short knot lists with known times, values and weights and compares the resulting curve
 * with numbers worked out by hand. Most tests build a fresh envelope through `rendered` and sample
 * it with `getValueAt`; the continuity, reuse and end-point tests also look at `segments`, its
 * storage and `knotCount`. The weight picks the shape at a knot: from 0 up to 2 it goes from a
 * smooth miss to a sharp corner, and larger values hold a step. The statistics tests at the end
 * call the static `computeValueStats` on a knot list directly, without a render.
 */
#include "framework/envelope/CSplineEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using hvk::CSplineEnvelope;
using hvk::CSplineKnot;

namespace
{
// Takes the value as a double so that tables can hold plain literals. The fourth member stays 0
// for each knot built here.
CSplineKnot knot (double t, double v, float w) { return { t, v, w, 0.0f }; }

// Starts from a new envelope on each call, so no segments of an earlier render can show through.
// That matters because an empty render leaves old segments in place.
CSplineEnvelope rendered (const std::vector<CSplineKnot>& knots)
{
    CSplineEnvelope e;
    e.render (knots);
    return e;
}

// Uniform cubic B-spline of four control values at u in 0..1.
double bspline (double p0, double p1, double p2, double p3, double u)
{
    // The four factors sum to 6, hence the division. At u = 0 they are 1, 4, 1 and 0, which gives
    // (p0 + 4 * p1 + p2) / 6, the same point that a weight of 0 reaches at its knot.
    const double u2 = u * u, u3 = u2 * u;
    return ((1 - u) * (1 - u) * (1 - u) * p0 + (3 * u3 - 6 * u2 + 4) * p1
            + (-3 * u3 + 3 * u2 + 3 * u + 1) * p2 + u3 * p3)
           / 6.0;
}
} // namespace

struct SampleCase
{
    // GoogleTest prints a failing parameter through this operator; without it the report would
    // show raw bytes of the struct.
    friend std::ostream& operator<< (std::ostream& os, const SampleCase& c) { return os << c.name; }

    const char* name;
    std::vector<CSplineKnot> knots;
    std::vector<std::pair<double, double>> samples; // time ms, expected value
};

class CSplineEnvelopeValues : public ::testing::TestWithParam<SampleCase>
{
};

TEST_P (CSplineEnvelopeValues, MatchesHandComputedValues)
{
    const auto& c = GetParam();
    const auto e = rendered (c.knots);
    // Each knot must be counted, including two at the same time, although the number of segments
    // may differ from the number of knots.
    EXPECT_EQ (e.knotCount, (int) c.knots.size());
    for (auto [t, v] : c.samples)
        EXPECT_NEAR (e.getValueAt (t), v, 2e-5) << c.name << " at " << t << " ms";
}

// In the rows with values 0, 1, 0 at 0, 100 and 200 ms, the left side is the line t / 100. A
// corner that begins at 75 ms or later therefore leaves 0.5 at 50 ms untouched, and the sample at
// 100 ms shows how far the rounding falls short of 1.
INSTANTIATE_TEST_SUITE_P (
    Table, CSplineEnvelopeValues,
    ::testing::Values (
        SampleCase { "single knot is flat for 100 ms and beyond",
                     { knot (0, 0.3, 2) },
                     { { -50, 0.3 }, { 0, 0.3 }, { 50, 0.3 }, { 100, 0.3 }, { 5000, 0.3 } } },
        SampleCase { "two sharp knots are a straight line",
                     { knot (0, 0.2, 2), knot (100, 0.8, 2) },
                     { { -1, 0.2 }, { 0, 0.2 }, { 25, 0.35 }, { 50, 0.5 }, { 100, 0.8 }, { 200, 0.8 } } },
        SampleCase { "step holds until the next knot",
                     { knot (0, 0, 2), knot (100, 1, 3), knot (200, 0, 2) },
                     { { 50, 0.5 }, { 100, 1 }, { 150, 1 }, { 199.9, 1 }, { 200, 0 }, { 300, 0 } } },
        SampleCase { "step on the last knot holds its value",
                     { knot (0, 0, 2), knot (100, 1, 5) },
                     { { 50, 0.5 }, { 100, 1 }, { 1000, 1 } } },
        SampleCase { "coincident knots jump at that time",
                     { knot (0, 0.1, 2), knot (100, 0.1, 2), knot (100, 0.9, 2), knot (200, 0.9, 2) },
                     { { 50, 0.1 }, { 100, 0.9 }, { 150, 0.9 } } },
        // B-spline point (P + 4C + N) / 6 = 4/6 at the middle knot.
        SampleCase { "weight 0 misses the knot",
                     { knot (0, 0, 2), knot (100, 1, 0), knot (200, 0, 2) },
                     { { 0, 0 }, { 100, 4.0 / 6.0 }, { 200, 0 } } },
        // Straight to a quarter chord before the knot, corner (E1, C, C, E2), straight on.
        SampleCase { "weight 1 is a round corner",
                     { knot (0, 0, 2), knot (100, 1, 1), knot (200, 0, 2) },
                     { { 50, 0.5 }, { 75, 0.75 }, { 100, (0.75 * 2 + 6.0) / 8 }, { 125, 0.75 }, { 150, 0.5 } } },
        // f = 0.125: E1 at 87.5 ms; Bezier (E1, C, C, E2) peaks at (2 * 0.875 + 6) / 8.
        SampleCase { "weight 1.5 is a tighter corner",
                     { knot (0, 0, 2), knot (100, 1, 1.5f), knot (200, 0, 2) },
                     { { 50, 0.5 }, { 87.5, 0.875 }, { 100, (0.875 * 2 + 6.0) / 8 }, { 150, 0.5 } } },
        // g = 1/24: handles H at 1 - 1/24, corner value (2 * 0.75 + 6 * (23/24)) / 8.
        SampleCase { "weight 0.875 is a tight round",
                     { knot (0, 0, 2), knot (100, 1, 0.875f), knot (200, 0, 2) },
                     { { 50, 0.5 }, { 75, 0.75 }, { 100, (1.5 + 6.0 * 23.0 / 24.0) / 8 }, { 150, 0.5 } } },
        SampleCase { "weight 2 passes through the knot",
                     { knot (0, 0, 2), knot (100, 1, 2), knot (300, 0, 2) },
                     { { 50, 0.5 }, { 100, 1 }, { 200, 0.5 } } }));

TEST (CSplineEnvelope, SmoothWeightLiesBetweenBsplinePointAndKnot)
{
    // 0 < w < 0.75 pulls the curve from the B-spline point towards the knot.
    float previous = 4.0f / 6.0f;
    // The weights rise and stay strictly between the bounds 0 and 0.75. Since each result becomes
    // the next lower limit, the loop also proves that the curve climbs steadily towards the knot
    // as the weight grows.
    for (float w : { 0.05f, 0.2f, 0.375f, 0.6f, 0.74f })
    {
        const auto e = rendered ({ knot (0, 0, 2), knot (100, 1, w), knot (200, 0, 2) });
        const float atKnot = e.getValueAt (100);
        EXPECT_GT (atKnot, previous) << w;
        EXPECT_LT (atKnot, 1.0f) << w;
        previous = atKnot;
    }
}

TEST (CSplineEnvelope, CasesJoinContinuouslyAtTheirBounds)
{
    // The gaps of 70, 160 and 170 ms differ, so a rule that held only for evenly spaced knots
    // would show here.
    const std::vector<CSplineKnot> base { knot (0, 0.1, 2), knot (70, 0.9, 2), knot (230, 0.3, 2), knot (400, 0.6, 2) };
    for (float w : { 0.75f, 1.0f, 2.0f })
    {
        auto a = base, b = base;
        a[1].weight = a[2].weight = w;
        // `nextafter` towards 0 gives the largest float below w, so the two lists fall on either
        // side of the bound at which the case changes. Only the two inner knots are altered; the
        // ends stay sharp in both.
        b[1].weight = b[2].weight = std::nextafter (w, 0.0f);
        const auto ea = rendered (a), eb = rendered (b);
        for (double t = 0; t <= 400; t += 2.5)
            ASSERT_NEAR (ea.getValueAt (t), eb.getValueAt (t), 1e-4) << "w " << w << " t " << t;
    }
}

TEST (CSplineEnvelope, ZeroWeightsFollowTheUniformBspline)
{
    // Sharp ends pin the curve to the first and last value, and the four inner knots have weight
    // 0. At 50 ms, for example, span 1 with u = 0 expects (0.2 + 4 * 0.9 + 0.1) / 6 = 0.65.
    const double v[] = { 0.2, 0.9, 0.1, 0.7, 0.4, 0.8 };
    std::vector<CSplineKnot> knots;
    for (int i = 0; i < 6; ++i)
        knots.push_back (knot (i * 50.0, v[i], (i == 0 || i == 5) ? 2.0f : 0.0f));
    const auto e = rendered (knots);
    // Spans between the B-spline points of knots 1..2 and 2..3 have all four neighbours.
    for (int span = 1; span <= 2; ++span)
        for (double u = 0; u <= 1.0; u += 0.05)
            EXPECT_NEAR (e.getValueAt ((span + u) * 50.0),
                         bspline (v[span - 1], v[span], v[span + 1], v[span + 2], u), 5e-5)
                << "span " << span << " u " << u;
}

TEST (CSplineEnvelope, TangentIsContinuousBelowWeightTwo)
{
    for (float w : { 0.0f, 0.3f, 0.75f, 0.9f, 1.0f, 1.6f })
    {
        const auto e = rendered ({ knot (0, 0.1, 2), knot (100, 0.9, w), knot (180, 0.3, w), knot (300, 0.6, 2) });
        // Each start of a segment after the first is a joint between two pieces, which is where a
        // kink could appear.
        for (size_t i = 1; i + 1 < e.segments.size(); ++i)
        {
            const double t = e.segments[i].getStartTime();
            // Joints close to either end are passed over, so that both t - h and t + h stay inside
            // the curve and not on the flat parts outside it.
            if (t <= 0.5 || t >= 299.5)
                continue;
            const double h = 1e-2;
            // One-sided differences: the left one uses the piece that ends at t, the right one the
            // piece that begins there.
            const double left = (e.getValueAt (t) - e.getValueAt (t - h)) / h;
            const double right = (e.getValueAt (t + h) - e.getValueAt (t)) / h;
            EXPECT_NEAR (left, right, 0.02 * std::max (1.0, std::abs (left)) + 2e-3) << "w " << w << " t " << t;
        }
    }
}

TEST (CSplineEnvelope, EndsAtTheLastKnotWhenItIsSharp)
{
    for (float w : { 0.0f, 0.5f, 1.0f })
    {
        const auto e = rendered ({ knot (0, 0.5, 2), knot (80, 0.2, w), knot (300, 0.7, 2) });
        // The last segment has to stop exactly on the sharp last knot, however the middle knot is
        // rounded. Later times then hold that knot's value.
        EXPECT_DOUBLE_EQ (e.segments.back().getEndTime(), 300.0);
        EXPECT_NEAR (e.getValueAt (300), 0.7, 1e-6);
        EXPECT_NEAR (e.getValueAt (1e6), 0.7, 1e-6);
    }
}

TEST (CSplineEnvelope, EmptyRenderKeepsPreviousSegments)
{
    CSplineEnvelope e;
    e.render ({ knot (0, 0.2, 2), knot (100, 0.8, 2) });
    const size_t segments = e.segments.size();
    // An empty list sets the count to 0 but leaves the segments, so the curve can still be read:
    // 50 ms gives 0.5, midway between the old 0.2 and 0.8.
    e.render ({});
    EXPECT_EQ (e.knotCount, 0);
    EXPECT_EQ (e.segments.size(), segments);
    EXPECT_NEAR (e.getValueAt (50), 0.5, 1e-6);
}

// A curve takes room for its own knots only; one that comes back to be
// rendered again with as many knots (curves circulate between the threads)
// keeps its storage, whatever the weights: at most two segments a knot.
TEST (CSplineEnvelope, RenderOfMaximalKnotListDoesNotReallocate)
{
    CSplineEnvelope e;
    EXPECT_EQ (e.segments.capacity(), 0u);
    std::vector<CSplineKnot> knots;
    for (int i = 0; i < CSplineEnvelope::maxKnotCount; ++i)
        knots.push_back (knot (i * 10.0, 0.2, 2));
    // The first render makes the storage for this number of knots; the pointer taken after it is
    // the reference for the second one.
    e.render (knots);
    const auto* storage = e.segments.data();
    for (int i = 0; i < CSplineEnvelope::maxKnotCount; ++i)
        knots[(size_t) i] = knot (i * 10.0, (i % 3) * 0.4, (float) (i % 4)); // every weight case, steps included
    e.render (knots);
    // An unchanged data pointer shows that the second list, with weights cycling through 0, 1, 2
    // and 3, fitted into the existing storage.
    EXPECT_EQ (e.segments.data(), storage);
    EXPECT_LE (e.segments.size(), 2 * knots.size());
}

TEST (CSplineEnvelope, NonFiniteTimeGivesAFiniteValue)
{
    const auto e = rendered ({ knot (0, 0.2, 2), knot (100, 0.8, 2) });
    // For a time that is not a number any finite value will do, while the infinities must give the
    // end values like other times outside the curve.
    EXPECT_TRUE (std::isfinite (e.getValueAt (std::numeric_limits<double>::quiet_NaN())));
    EXPECT_NEAR (e.getValueAt (std::numeric_limits<double>::infinity()), 0.8, 1e-6);
    EXPECT_NEAR (e.getValueAt (-std::numeric_limits<double>::infinity()), 0.2, 1e-6);
}

TEST (CSplineEnvelope, VolumeStatisticsSkipTheSilentEnds)
{
    // With the flag set, the two silent ends are left out of the mean, which is 0.8 and not 0.8 /
    // 3. They still count for the minimum, which stays 0.
    const auto st = CSplineEnvelope::computeValueStats ({ knot (0, 0, 2), knot (40, 0.8, 2), knot (1500, 0, 2) }, true);
    EXPECT_FLOAT_EQ (st.mean, 0.8f);
    EXPECT_FLOAT_EQ (st.minimum, 0.0f);
    EXPECT_FLOAT_EQ (st.maximum, 0.8f);
}

TEST (CSplineEnvelope, StatisticsTakeTheEndPointsOfEachCase)
{
    // Round corner at w = 1: E1 and E2 are 0.75 each; the ends 0 and 0.
    const auto round = CSplineEnvelope::computeValueStats ({ knot (0, 0, 2), knot (100, 1, 1), knot (200, 0, 2) }, false);
    // The four values are 0, 0.75, 0.75 and 0. The maximum is 0.75 although the rendered corner
    // rises to 0.9375, because the statistics take end points and not the peak between them.
    EXPECT_FLOAT_EQ (round.mean, 1.5f / 4.0f);
    EXPECT_FLOAT_EQ (round.maximum, 0.75f);
    // B-spline point 4/6.
    const auto smooth = CSplineEnvelope::computeValueStats ({ knot (0, 0, 2), knot (100, 1, 0), knot (200, 0, 2) }, false);
    EXPECT_FLOAT_EQ (smooth.mean, (4.0f / 6.0f) / 3.0f);
    // A lone knot has no neighbours to pull it away, so even weight 0 leaves its own value as
    // mean, minimum and maximum.
    const auto single = CSplineEnvelope::computeValueStats ({ knot (5, 0.3, 0) }, false);
    EXPECT_FLOAT_EQ (single.mean, 0.3f);
    EXPECT_FLOAT_EQ (single.minimum, 0.3f);
    EXPECT_FLOAT_EQ (single.maximum, 0.3f);
}
