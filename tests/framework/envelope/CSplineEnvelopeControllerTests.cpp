/*
 * Exercises the envelope controller, which keeps its points in a ValueTree and turns them into
 * knots for rendering. The fixture builds a tree from a short list and attaches the controller to
 * it; the tests then edit through the controller and read the points back. Targets are stored
 * without the envelope's offset, which is added when knots are built and folded into the targets
 * by some edits. Volume envelopes follow rules of their own for silent points and for the ends.
 */
#include "framework/envelope/CSplineEnvelopeController.h"

#include "framework/core/Identifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using hvk::CSplineEnvelopeController;
using hvk::CSplinePoint;
namespace id = hvk::id;

namespace
{
// The brace lists rely on this field order: { 100, 0.5, 0, true } is time, target, weight,
// selected.
struct PointSpec
{
    double t;
    double target;
    double weight = 2.0;
    bool selected = false;
};

class CSplineEnvelopeControllerTest : public ::testing::Test
{
protected:
    // Replaces any earlier tree, so one test can call it several times. The writes pass no undo
    // manager, which leaves the starting points out of the undo history.
    void make (const juce::Identifier& type, std::initializer_list<PointSpec> points, double offset = 0.0)
    {
        juce::ValueTree env (type);
        env.setProperty (id::offset, offset, nullptr);
        juce::ValueTree pts (id::points);
        for (const auto& p : points)
        {
            juce::ValueTree pt (id::point);
            pt.setProperty (id::timems, p.t, nullptr);
            pt.setProperty (id::target, p.target, nullptr);
            pt.setProperty (id::weight, p.weight, nullptr);
            pt.setProperty (id::selected, p.selected, nullptr);
            pts.appendChild (pt, nullptr);
        }
        env.appendChild (pts, nullptr);
        holder.tree = env;
        ctl.attachTo (holder);
    }

    std::vector<double> times() const
    {
        std::vector<double> out;
        for (int i = 0; i < ctl.getNumPoints(); ++i)
            out.push_back (ctl.getPoint (i).timems);
        return out;
    }

    std::vector<float> targets() const
    {
        std::vector<float> out;
        for (int i = 0; i < ctl.getNumPoints(); ++i)
            out.push_back (ctl.getPoint (i).target);
        return out;
    }

    juce::UndoManager undo;
    hvk::DataTree holder { &undo };
    CSplineEnvelopeController ctl;
};
} // namespace

TEST_F (CSplineEnvelopeControllerTest, AttachCreatesMissingPointsChild)
{
    holder.tree = juce::ValueTree (id::density);
    ctl.attachTo (holder);
    EXPECT_TRUE (holder.tree.getChildWithName (id::points).isValid());
    EXPECT_EQ (ctl.getNumPoints(), 0);
    EXPECT_EQ (ctl.addPoint (10.0, 0.5f, 0.0f, 0.0f), 0);
}

TEST_F (CSplineEnvelopeControllerTest, AttachWithDefaultHoldsOnePoint)
{
    CSplineEnvelopeController c;
    c.attachWithDefault (id::density, &undo, 0.25f);
    ASSERT_EQ (c.getNumPoints(), 1);
    const CSplinePoint p = c.getPoint (0);
    EXPECT_EQ (p.timems, 0.0);
    EXPECT_FLOAT_EQ (p.target, 0.25f);
    EXPECT_FLOAT_EQ (p.weight, 2.0f);
    EXPECT_FALSE (c.envelopeTree.tree.getChild (0).getChild (0).hasProperty (id::random));
    EXPECT_EQ (c.getOffset(), 0.0f);
}

TEST_F (CSplineEnvelopeControllerTest, AddPointAtAnExistingTimeGoesAfterIt)
{
    make (id::density, { { 0, 0.1 }, { 100, 0.5 }, { 200, 0.9 } });
    // Insertion comes after equal times: among 0, 100, 200 the new 100 takes index 2 and pushes
    // 200 to 3.
    EXPECT_EQ (ctl.addPoint (100.0, 0.7f, 1.0f, 0.0f), 2);
    EXPECT_FLOAT_EQ (ctl.getPoint (2).target, 0.7f);
    EXPECT_EQ (ctl.addPoint (500.0, 0.7f, 1.0f, 12.0f), 4);
    EXPECT_FLOAT_EQ (ctl.getPoint (4).random, 12.0f);
    EXPECT_EQ (ctl.addPoint (-5.0, 0.7f, 1.0f, 0.0f), 5); // negative time appends
}

TEST_F (CSplineEnvelopeControllerTest, AddPointFoldsTheOffsetFirst)
{
    // Folding the 0.2 turns 0.1 and 0.5 into 0.3 and 0.7 and clears the offset. The new 0.4 is
    // stored as given and lands between them.
    make (id::density, { { 0, 0.1 }, { 100, 0.5 } }, 0.2);
    ctl.addPoint (50.0, 0.4f, 0.0f, 0.0f);
    EXPECT_EQ (ctl.getOffset(), 0.0f);
    EXPECT_NEAR (ctl.getPoint (0).target, 0.3f, 1e-6);
    EXPECT_NEAR (ctl.getPoint (1).target, 0.4f, 1e-6);
    EXPECT_NEAR (ctl.getPoint (2).target, 0.7f, 1e-6);
}

TEST_F (CSplineEnvelopeControllerTest, RemoveSelectedKeepsTheFirstPoint)
{
    // The first point stays even when selected, so an envelope with points cannot be emptied this
    // way.
    make (id::density, { { 0, 0.1, 2, true }, { 100, 0.5, 2, true }, { 200, 0.9, 2, true } });
    ctl.removeSelectedPoints();
    EXPECT_EQ (ctl.getNumPoints(), 1);

    make (id::density, { { 0, 0.1, 2, true }, { 100, 0.5 }, { 200, 0.9 } });
    ctl.removeSelectedPoints();
    EXPECT_EQ (ctl.getNumPoints(), 3);

    make (id::density, { { 0, 0.1 }, { 100, 0.5, 0, true }, { 200, 0.9, 0 } });
    ctl.removeSelectedPoints();
    ASSERT_EQ (ctl.getNumPoints(), 2);
    EXPECT_FLOAT_EQ (ctl.getPoint (1).weight, 2.0f); // new last point sanitised
}

TEST_F (CSplineEnvelopeControllerTest, SanitizePinsVolumeEndsAndOrdersTimes)
{
    // Volume ends must come out as zero: with an offset of 0.2 the stored target becomes -0.2, and
    // the sum is 0. The ends also take weight 2, while the inner point keeps its 1.
    make (id::volume, { { 0, 0.3, 0 }, { 40, 0.8, 1 }, { 1500, 0.4, 0 } }, 0.2);
    ctl.sanitizePoints();
    EXPECT_FLOAT_EQ (ctl.getPoint (0).target, -0.2f);
    EXPECT_FLOAT_EQ (ctl.getPoint (2).target, -0.2f);
    EXPECT_FLOAT_EQ (ctl.getPoint (0).weight, 2.0f);
    EXPECT_FLOAT_EQ (ctl.getPoint (1).weight, 1.0f);
    EXPECT_FLOAT_EQ (ctl.getPoint (2).weight, 2.0f);

    make (id::density, { { 0, 0.1 }, { 19000, 0.1 }, { 25000, 0.1 }, { 21000, 0.1 }, { 30000, 0.1 } });
    ctl.sanitizePoints();
    EXPECT_EQ (times(), (std::vector<double> { 0, 19000, 20000, 20000, 20000 }));

    make (id::density, { { 50, 0.1 }, { -10, 0.1 }, { 20, 0.1 } });
    ctl.sanitizePoints();
    EXPECT_EQ (times(), (std::vector<double> { 0, 0, 20 })); // a later point pulls earlier ones back
}

TEST_F (CSplineEnvelopeControllerTest, SetOffsetIsLimitedByTheTargets)
{
    // The offset may grow until the lowest target reaches 1, and fall until the highest reaches 0:
    // 1 - 0.2 = 0.8 and 0 - 0.6 = -0.6. At 0.8 the second point sums to 1.4; buildKnots clamps
    // such values.
    make (id::density, { { 0, 0.2 }, { 100, 0.6 } });
    ctl.setOffset (5.0f);
    EXPECT_FLOAT_EQ (ctl.getOffset(), 0.8f);
    ctl.setOffset (-5.0f);
    EXPECT_FLOAT_EQ (ctl.getOffset(), -0.6f);
    // NaN is ignored and the old offset stays.
    ctl.setOffset (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (ctl.getOffset(), -0.6f);
}

TEST_F (CSplineEnvelopeControllerTest, BakeOffsetOnVolumeSkipsSilentTargets)
{
    // A volume target of 0 is silence and stays 0 instead of rising to 0.3. The others add the
    // offset and clamp: 0.5 gives 0.8, and 0.9 gives 1.2 and so 1.
    make (id::volume, { { 0, 0 }, { 40, 0.5 }, { 100, 0.9 } }, 0.3);
    ctl.bakeOffset();
    EXPECT_EQ (ctl.getOffset(), 0.0f);
    const auto t = targets();
    EXPECT_FLOAT_EQ (t[0], 0.0f);
    EXPECT_FLOAT_EQ (t[1], 0.8f);
    EXPECT_FLOAT_EQ (t[2], 1.0f);
}

TEST_F (CSplineEnvelopeControllerTest, BuildKnotsSpacesCoincidentTimesAndAppliesOffset)
{
    // Knots must lie at least 0.1 apart here: the second 0 moves to 0.1, and 0.05 moves past it to
    // 0.2. Values get the offset, so 0.95 + 0.1 is clamped to 1.
    make (id::density, { { 0, 0.1 }, { 0, 0.5 }, { 0.05, 0.95 } }, 0.1);
    std::vector<hvk::CSplineKnot> knots;
    ctl.buildKnots (knots, 0.1);
    ASSERT_EQ (knots.size(), 3u);
    EXPECT_DOUBLE_EQ (knots[0].timeMs, 0.0);
    EXPECT_DOUBLE_EQ (knots[1].timeMs, 0.1);
    EXPECT_NEAR (knots[2].timeMs, 0.2, 1e-12);
    EXPECT_NEAR (knots[0].value, 0.2, 1e-6);
    EXPECT_NEAR (knots[2].value, 1.0, 1e-12); // clamped

    // A negative spacing counts as none, so equal times stay equal.
    ctl.buildKnots (knots, -1.0);
    EXPECT_DOUBLE_EQ (knots[1].timeMs, 0.0);
}

TEST_F (CSplineEnvelopeControllerTest, ScaleTimeKeepsOrderAfterEveryWrite)
{
    make (id::density, { { 0, 0.1 }, { 10, 0.1 }, { 30, 0.1 }, { 70, 0.1 }, { 150, 0.1 } });
    const auto before = times();
    bool ordered = true;
    // Reads the times afresh at each reported change, so it can see half-scaled states; one
    // unsorted state leaves ordered false for good.
    ctl.onChange = [&]
    {
        const auto t = times();
        ordered = ordered && std::is_sorted (t.begin(), t.end());
    };
    ctl.scaleTime (0.5);
    EXPECT_EQ (times()[4], 75.0);
    ctl.scaleTime (2.0);
    EXPECT_TRUE (ordered);
    const auto after = times();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR (after[i], before[i], 1e-9);
}

TEST_F (CSplineEnvelopeControllerTest, ValueRangeAndSelection)
{
    holder.tree = juce::ValueTree (id::density);
    ctl.attachTo (holder);
    const auto empty = ctl.getValueRange();
    EXPECT_EQ (empty.mean, 0.5f);
    EXPECT_EQ (empty.minimum, 0.0f);
    EXPECT_EQ (empty.maximum, 1.0f);

    make (id::density, { { 0, 0.2 }, { 50, 0.8, 2, true }, { 120, 0.5, 2, true } }, 0.1);
    juce::Rectangle<double> r;
    // The rectangle holds time in x and value in y, with the offset included: the lowest selected
    // target 0.5 gives 0.6, and the height is 0.8 - 0.5.
    ASSERT_TRUE (ctl.getSelectedPoints (r));
    EXPECT_DOUBLE_EQ (r.getX(), 50.0);
    EXPECT_DOUBLE_EQ (r.getWidth(), 70.0);
    EXPECT_NEAR (r.getY(), 0.6, 1e-6);
    EXPECT_NEAR (r.getHeight(), 0.3, 1e-6);
}

TEST_F (CSplineEnvelopeControllerTest, ValueStatsAndMean)
{
    // Silent points do not count towards a volume mean, which is 0.8 and not 0.8 / 3, though they
    // still set the minimum.
    make (id::volume, { { 0, 0 }, { 40, 0.8 }, { 1500, 0 } });
    const auto st = ctl.getValueStats();
    EXPECT_FLOAT_EQ (st.mean, 0.8f);
    EXPECT_FLOAT_EQ (st.minimum, 0.0f);
    EXPECT_FLOAT_EQ (st.maximum, 0.8f);

    make (id::density, { { 0, 0.2 }, { 100, 0.4 }, { 200, 0.3 } });
    ctl.setMeanValue (0.5f);
    EXPECT_NEAR (ctl.getValueStats().mean, 0.5f, 1e-6);
}

TEST_F (CSplineEnvelopeControllerTest, ChangesAreReportedAndUndoable)
{
    make (id::density, { { 0, 0.2 }, { 100, 0.6 } });
    int changes = 0;
    ctl.onChange = [&]
    {
        ++changes;
    };

    // Each edit gets a transaction of its own, so the three undo calls below take back the offset,
    // the target and the added point one by one, newest first.
    undo.beginNewTransaction();
    ctl.addPoint (50.0, 0.9f, 0.0f, 0.0f);
    undo.beginNewTransaction();
    CSplinePoint p = ctl.getPoint (0);
    p.target = 0.7f;
    ctl.setPoint (0, p);
    undo.beginNewTransaction();
    ctl.setOffset (0.1f);
    EXPECT_GE (changes, 3);

    undo.undo();
    EXPECT_EQ (ctl.getOffset(), 0.0f);
    undo.undo();
    EXPECT_FLOAT_EQ (ctl.getPoint (0).target, 0.2f);
    undo.undo();
    EXPECT_EQ (ctl.getNumPoints(), 2);
    undo.redo();
    EXPECT_EQ (ctl.getNumPoints(), 3);
}

TEST_F (CSplineEnvelopeControllerTest, UnboundControllerDoesNothing)
{
    CSplineEnvelopeController c;
    EXPECT_EQ (c.addPoint (1.0, 0.5f, 0.0f, 0.0f), -1);
    EXPECT_EQ (c.getPoint (0).timems, 0.0);
    c.setPoint (0, {});
    c.sanitizePoints();
    c.scaleTime (2.0);
    // Starts with one knot, so an empty result proves that buildKnots clears the vector even when
    // unbound.
    std::vector<hvk::CSplineKnot> knots { {} };
    c.buildKnots (knots, 0.1);
    EXPECT_TRUE (knots.empty());
}

namespace
{
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST_F (CSplineEnvelopeControllerTest, CraftedPointsAreMadeSafe)
{
    make (id::density,
          { { kNan, 0.5 }, { 10, kNan }, { 20, 1e30, kNan }, { kInf, 0.5, kInf }, { -kInf, -1e30, -kInf }, { 1e300, 0.3 } },
          kNan);
    auto checkKnots = [this]
    {
        std::vector<hvk::CSplineKnot> knots;
        ctl.buildKnots (knots, 0.1);
        EXPECT_EQ (knots.size(), 6u);
        for (const auto& k : knots)
        {
            // Spacing may push knots past the 20000 limit: six points have five gaps of 0.1, at
            // most 0.5 in all, so 20001 leaves room.
            EXPECT_TRUE (k.timeMs >= 0.0 && k.timeMs <= 20001.0) << k.timeMs;
            EXPECT_TRUE (k.value >= 0.0 && k.value <= 1.0) << k.value;
            EXPECT_TRUE (std::isfinite (k.weight));
            EXPECT_TRUE (std::isfinite (k.random));
        }
        hvk::CSplineEnvelope env;
        ctl.renderTo (env, knots);
        for (double t = -10; t < 21000; t += 7.3)
            ASSERT_TRUE (std::isfinite (env.getValueAt (t))) << t;
    };
    checkKnots();

    ctl.sanitizePoints();
    EXPECT_TRUE (std::isfinite (ctl.getOffset()));
    const auto t = times();
    EXPECT_TRUE (std::is_sorted (t.begin(), t.end()));
    for (int i = 0; i < ctl.getNumPoints(); ++i)
    {
        const CSplinePoint p = ctl.getPoint (i);
        EXPECT_TRUE (p.timems >= 0.0 && p.timems <= 20000.0) << i;
        EXPECT_TRUE (std::isfinite (p.target) && std::isfinite (p.weight)) << i;
    }
    EXPECT_FLOAT_EQ (ctl.getPoint (3).weight, 3.0f); // +kInf weight stays a step
    checkKnots();
}

TEST_F (CSplineEnvelopeControllerTest, PointCountIsCapped)
{
    make (id::density, {});
    // A ValueTree is a handle to shared data, so points appended here reach the tree the
    // controller is attached to.
    auto pts = holder.tree.getChildWithName (id::points);
    // The last time, (many - 1) * 5, has to stay within 20000 to survive sanitizePoints, which
    // holds up to a maxKnotCount of 1333: 3998 * 5 = 19990.
    const int many = 3 * hvk::CSplineEnvelope::maxKnotCount;
    for (int i = 0; i < many; ++i)
    {
        juce::ValueTree pt (id::point);
        pt.setProperty (id::timems, i * 5.0, nullptr);
        pt.setProperty (id::target, 0.5, nullptr);
        pt.setProperty (id::weight, 0.0, nullptr);
        pts.appendChild (pt, nullptr);
    }
    ctl.buildKnots (ctl.renderKnots, 0.1);
    ASSERT_EQ ((int) ctl.renderKnots.size(), hvk::CSplineEnvelope::maxKnotCount);
    EXPECT_DOUBLE_EQ (ctl.renderKnots.back().timeMs, (many - 1) * 5.0); // the end is kept

    // Unlike buildKnots, this shortens the stored list itself, and it too keeps the last point.
    ctl.sanitizePoints();
    EXPECT_EQ (ctl.getNumPoints(), hvk::CSplineEnvelope::maxKnotCount);
    EXPECT_DOUBLE_EQ (ctl.getPoint (ctl.getNumPoints() - 1).timems, (many - 1) * 5.0);
}
