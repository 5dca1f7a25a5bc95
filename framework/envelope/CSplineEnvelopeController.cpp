/*
 * Edits one envelope stored as a value tree and turns its points into knots for rendering and
 * statistics. Edits go into the tree with the attached undo manager, and the tree's callbacks
 * report point and offset changes through onChange. Stored targets are raw: the offset is added
 * only when knots or bounds are computed, or when it is baked into the targets. Reads go through
 * getPoint, which limits whatever the tree holds. An envelope must be attached first, because that
 * binds the points child the other methods work on.
 */
#include "framework/envelope/CSplineEnvelopeController.h"

#include "framework/core/Identifiers.h"
#include "framework/core/TreeValues.h"

#include <algorithm>
#include <cmath>

namespace hvk
{

namespace
{
// Raw targets beyond this margin around the value range show the same clamped value
// for any offset the controller allows, so limiting them changes no curve.
constexpr float targetMargin = 1.0f;

// Clamp that also sends NaN to the lower bound.
double clampFinite (double v, double lo, double hi)
{
    if (! (v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// Weights beyond 0 (smooth) and a step mean the same as those ends; a NaN acts
// as a sharp corner.
float readWeight (const juce::var& v)
{
    double w = 0.0;
    if (finiteNumber (v, w))
        return (float) std::clamp (w, 0.0, (double) cspline::stepWeight);
    // Infinities take the nearer end of the weight range; whatever else finiteNumber rejects falls
    // through to 2, a sharp corner.
    if (v.isDouble() && std::isinf ((double) v))
        return (double) v > 0.0 ? cspline::stepWeight : 0.0f;
    return 2.0f;
}

// Random spread in percent.
float readRandom (const juce::var& v) { return (float) limitedNumber (v, 0.0, 100.0, 0.0); }

// The largest offset any valid curve can use (targets one margin outside 0..1).
constexpr double offsetLimit = 2.0;

// A point's time: NaN takes the time before it, an infinity the nearer end,
// anything else the time as read (limited).
double loadedTime (const juce::var& raw, double read, double previous, double maxTimeMs)
{
    // Only a double can hold NaN or infinity, and the raw value is needed because the limited one
    // no longer shows which it was. Raw times 0, 50, NaN, 80 load as 0, 50, 50, 80.
    if (! raw.isDouble())
        return read;
    const double t = (double) raw;
    if (std::isnan (t))
        return previous;
    if (std::isinf (t))
        return t > 0.0 ? maxTimeMs : 0.0;
    return read;
}
} // namespace

VisibleTimeRange readVisibleRange (const juce::ValueTree& visrange)
{
    return { limitedNumber (visrange.getProperty (id::min), 0.0, visibleTimeLimitMs, 0.0),
             limitedNumber (visrange.getProperty (id::max), 0.0, visibleTimeLimitMs, 0.0) };
}

int readDisplayOrder (const juce::ValueTree& envelope)
{
    return limitedInt (envelope.getProperty (id::displayorder), -displayOrderLimit, displayOrderLimit, 0);
}

CSplineEnvelopeController::CSplineEnvelopeController()
{
    // buildKnots never emits more than maxKnotCount knots, so with this room it does not have to
    // grow either list.
    renderKnots.reserve ((size_t) CSplineEnvelope::maxKnotCount);
    statsKnots.reserve ((size_t) CSplineEnvelope::maxKnotCount);
}

void CSplineEnvelopeController::notifyChange()
{
    if (onChange)
        onChange();
}

bool CSplineEnvelopeController::isVolume() const
{
    return envelopeTree.tree.hasType (id::volume);
}

int CSplineEnvelopeController::getNumPoints() const
{
    return pointsTree.tree.isValid() ? pointsTree.tree.getNumChildren() : 0;
}

float CSplineEnvelopeController::getOffset() const
{
    return (float) limitedNumber (envelopeTree.tree.getProperty (id::offset), -offsetLimit, offsetLimit, 0.0);
}

// Points pointsTree at the envelope's points child and creates that child when it is absent, so
// later edits have a place to insert.
void CSplineEnvelopeController::bindPointsChild()
{
    auto& env = envelopeTree.tree;
    if (! env.isValid())
    {
        // Without an envelope the old points must be dropped too; getNumPoints then reads 0 and
        // the editing methods return early.
        pointsTree.tree = juce::ValueTree();
        pointsTree.undoManager = envelopeTree.undoManager;
        return;
    }
    auto points = env.getChildWithName (id::points);
    if (! points.isValid())
    {
        points = juce::ValueTree (id::points);
        env.appendChild (points, envelopeTree.undoManager);
    }
    pointsTree.tree = points;
    pointsTree.undoManager = envelopeTree.undoManager;
}

void CSplineEnvelopeController::attachTo (DataTree& envelope)
{
    // Copied first because attachWithDefault passes envelopeTree itself.
    const juce::ValueTree target = envelope.tree; // may be envelopeTree itself
    envelopeTree.tree = target;
    envelopeTree.undoManager = envelope.undoManager;

    // This callback sees changes in the whole tree. The type filter leaves envelope properties
    // out, so a new display order causes no notification and the offset is reported just once, by
    // its own callback below.
    envelopeTree.onPropertyChange = [this] (juce::ValueTree& changed, juce::Identifier)
    {
        if (changed.hasType (id::point))
            notifyChange();
    };
    envelopeTree.onChildAdded = [this] (juce::ValueTree&, juce::ValueTree& child)
    {
        if (child.hasType (id::point))
            notifyChange();
    };
    envelopeTree.onChildRemoved = [this] (juce::ValueTree&, juce::ValueTree& child, int)
    {
        if (child.hasType (id::point))
            notifyChange();
    };
    envelopeTree.addPropertyCallback (id::offset, [this] (const juce::var&)
                                      {
                                          notifyChange();
                                      });

    bindPointsChild();
}

void CSplineEnvelopeController::attachWithDefault (const juce::Identifier& type, juce::UndoManager* undo, float value)
{
    envelopeTree.tree = juce::ValueTree (type);
    envelopeTree.undoManager = undo;
    // The points child must exist before addPoint, which otherwise returns -1.
    bindPointsChild();
    setOffset (0.0f);
    addPoint (0.0, value, 2.0f, 0.0f);
    // Attaching comes last, so on a first attach building the default point does not yet fire
    // onChange.
    attachTo (envelopeTree);
}

void CSplineEnvelopeController::attachWithZeroDefault (const juce::Identifier& type, juce::UndoManager* undo)
{
    attachWithDefault (type, undo, 0.0f);
}

CSplinePoint CSplineEnvelopeController::getPoint (int index) const
{
    if (index < 0 || index >= getNumPoints())
        return {};
    const auto child = pointsTree.tree.getChild (index);
    // Whatever the tree holds, the point read is finite and in range.
    CSplinePoint p;
    p.timems = limitedNumber (child.getProperty (id::timems), 0.0, maxTimeMs, 0.0);
    // Targets may lie one margin outside the value range: with 0..1 they read as -1..2, since an
    // offset can bring them back into view.
    p.target = (float) limitedNumber (child.getProperty (id::target), minValue - targetMargin, maxValue + targetMargin, 0.0);
    p.weight = readWeight (child.getProperty (id::weight));
    p.random = readRandom (child.getProperty (id::random));
    p.selected = limitedNumber (child.getProperty (id::selected), 0.0, 1.0, 0.0) != 0.0;
    return p;
}

// Rewrites the whole point, but JUCE ignores a property set to the value it already has, so only
// real differences are recorded and reported.
void CSplineEnvelopeController::writePoint (juce::ValueTree& child, const CSplinePoint& p)
{
    auto* um = pointsTree.undoManager;
    child.setProperty (id::timems, p.timems, um);
    child.setProperty (id::target, (double) p.target, um);
    child.setProperty (id::weight, (double) p.weight, um);
    child.setProperty (id::random, (double) p.random, um);
    child.setProperty (id::selected, p.selected, um);
}

// An index outside the list is ignored. The values are stored as given; the limits apply when the
// point is read back.
void CSplineEnvelopeController::setPoint (int index, const CSplinePoint& point)
{
    if (index < 0 || index >= getNumPoints())
        return;
    auto child = pointsTree.tree.getChild (index);
    writePoint (child, point);
}

// Inserts a point in time order and returns its index, or -1 when no points tree is bound. A
// negative time skips the search and appends.
int CSplineEnvelopeController::addPoint (double timeMs, float target, float weight, float random)
{
    bakeOffset(); // the new target is a shown value

    juce::ValueTree point (id::point);
    // No undo manager here: the point is not in the tree yet, so the insertion below is the one
    // undoable action for it.
    point.setProperty (id::timems, timeMs, nullptr);
    point.setProperty (id::target, (double) target, nullptr);
    point.setProperty (id::weight, (double) weight, nullptr);
    if (random != 0.0f)
        point.setProperty (id::random, (double) random, nullptr);
    point.setProperty (id::selected, false, nullptr);

    auto& pts = pointsTree.tree;
    if (! pts.isValid())
        return -1;
    const int count = pts.getNumChildren();
    int index = count;
    // With times 0, 100, 100, 200 a new point at 100 gets index 3, behind its equals.
    if (timeMs >= 0.0 && count > 0)
    {
        // After any point at the same time.
        for (int i = 0; i < count; ++i)
            if (getPoint (i).timems > timeMs)
            {
                index = i;
                break;
            }
    }
    // Index -1 appends in JUCE.
    pts.addChild (point, index == count ? -1 : index, pointsTree.undoManager);
    return index;
}

void CSplineEnvelopeController::removeSelectedPoints()
{
    auto& pts = pointsTree.tree;
    if (! pts.isValid())
        return;
    // Going backwards keeps the indices still to be visited valid after a removal. Index 0 is not
    // visited, so one point remains.
    for (int i = pts.getNumChildren() - 1; i >= 1; --i)
        if ((bool) pts.getChild (i).getProperty (id::selected) && pts.getNumChildren() > 1)
            pts.removeChild (i, pointsTree.undoManager);
    // The last point may have been removed, so the new last one has to take over as the envelope's
    // end.
    sanitizePoints();
}

// A loaded state may carry anything: too many points, numbers of any type or
// size. Repairs them in the tree without changing any curve a valid state
// describes; a property already valid is not written.
bool CSplineEnvelopeController::sanitizeLoadedValues()
{
    auto& pts = pointsTree.tree;
    auto* um = pointsTree.undoManager;
    bool changed = false;

    // Keep the first points and the last one (the envelope's end).
    while (pts.getNumChildren() > CSplineEnvelope::maxKnotCount)
    {
        // Removing the next-to-last child spares the end. Of 258 points, indices 256 and 255 go,
        // which leaves 0 to 254 and the old 257.
        pts.removeChild (pts.getNumChildren() - 2, um);
        changed = true;
    }

    auto& env = envelopeTree.tree;
    // Values the envelope keeps as floats count as the same when they read
    // back as the same float; a switch read back from XML is the text "0" or "1".
    const auto write = [&changed] (juce::ValueTree& tree, const juce::Identifier& name, const juce::var& value, juce::UndoManager* undo,
                                   bool asFloat = false)
    {
        const juce::var& old = tree.getProperty (name);
        double d = 0.0;
        bool same = false;
        // A flag counts as unchanged when stored as a bool or as the number 0 or 1; any other
        // number is rewritten.
        if (value.isBool())
            same = old.isBool() ? (bool) old == (bool) value : finiteNumber (old, d) && (d == 0.0 || d == 1.0) && (d != 0.0) == (bool) value;
        else if (finiteNumber (old, d) && ! old.isBool())
            same = asFloat ? (float) d == (float) (double) value : d == (double) value;
        if (same)
            return;
        tree.setProperty (name, value, undo);
        changed = true;
    };

    if (env.hasProperty (id::offset))
        write (env, id::offset, (double) getOffset(), envelopeTree.undoManager, true);

    double previousTime = 0.0;
    for (int i = 0; i < pts.getNumChildren(); ++i)
    {
        auto child = pts.getChild (i);
        CSplinePoint q = getPoint (i);
        // getPoint alone cannot place a NaN time, because it does not know the neighbour before
        // it.
        q.timems = loadedTime (child.getProperty (id::timems), q.timems, previousTime, maxTimeMs);
        write (child, id::timems, q.timems, um);
        write (child, id::target, (double) q.target, um, true);
        write (child, id::weight, (double) q.weight, um, true);
        // Random and selected are optional (addPoint leaves out a zero random), so absent ones are
        // not added.
        if (child.hasProperty (id::random))
            write (child, id::random, (double) q.random, um, true);
        if (child.hasProperty (id::selected))
            write (child, id::selected, q.selected, um);
        // The repaired time is carried on, so several NaN times in a row all take the last good
        // one.
        previousTime = q.timems;
    }
    return changed;
}

bool CSplineEnvelopeController::repairLoadedPoints()
{
    if (! pointsTree.tree.isValid())
        return false;
    bool changed = sanitizeLoadedValues();
    // Ordering comes after the value repair because it compares times. The |= form runs it even
    // when something has already changed.
    changed |= orderPointTimes();
    return changed;
}

// Restores the rules after an edit: valid values, sharp end points, silent ends for a volume
// envelope, and times in order. Unlike repairLoadedPoints it rewrites the end points even when
// they hold valid values.
void CSplineEnvelopeController::sanitizePoints()
{
    auto& pts = pointsTree.tree;
    if (! pts.isValid())
        return;
    sanitizeLoadedValues();

    const int count = pts.getNumChildren();
    if (count > 0)
    {
        // With a single point both copies are the same point and get the same changes, so the
        // second write alters nothing.
        CSplinePoint first = getPoint (0);
        CSplinePoint last = getPoint (count - 1);
        first.weight = last.weight = 2.0f;
        if (isVolume())
            first.target = last.target = -getOffset();
        setPoint (0, first);
        setPoint (count - 1, last);
    }

    orderPointTimes();
}

bool CSplineEnvelopeController::orderPointTimes()
{
    auto& pts = pointsTree.tree;
    const int count = pts.getNumChildren();
    bool changed = false;
    double running = maxTimeMs;
    // From the back, each time is lowered to at most its successor's, so the later point wins: 0,
    // 50, 30, 40 becomes 0, 30, 30, 40.
    for (int i = count - 1; i >= 0; --i)
    {
        auto child = pts.getChild (i);
        double t = getPoint (i).timems;
        if (running < t)
        {
            t = running;
            child.setProperty (id::timems, t, pointsTree.undoManager);
            changed = true;
        }
        running = t;
    }
    running = 0.0;
    for (int i = 0; i < count; ++i)
    {
        auto child = pts.getChild (i);
        double t = getPoint (i).timems;
        if (t < running)
        {
            t = running;
            child.setProperty (id::timems, t, pointsTree.undoManager);
            changed = true;
        }
        running = t;
    }
    return changed;
}

// Moves the offset into the targets, so that a target given as a shown value can be stored next to
// them.
void CSplineEnvelopeController::bakeOffset()
{
    // Kept in a local because the property is overwritten before the loop needs the value.
    const float offset = getOffset();
    if (offset == 0.0f)
        return;
    setOffset (0.0f);
    const bool volume = isVolume();
    for (int i = 0; i < getNumPoints(); ++i)
    {
        CSplinePoint p = getPoint (i);
        // Silent volume points stay as they are, matching buildKnots, which does not shift them
        // either.
        if (volume && ! (p.target > 0.0f))
            continue;
        // Clamped to the visible range: 0.7 with an offset of 0.5 is stored as 1 under the default
        // limits.
        p.target = (float) clampFinite (p.target + offset, minValue, maxValue);
        setPoint (i, p);
    }
}

CSplineValueStats CSplineEnvelopeController::getValueRange() const
{
    const int count = getNumPoints();
    // With no points the full 0..1 range is reported, which lets setOffset accept -1 to 1.
    if (count == 0)
        return { 0.5f, 0.0f, 1.0f };
    double sum = 0.0;
    float lo = 0.0f, hi = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float t = getPoint (i).target;
        sum += t;
        lo = i == 0 ? t : std::min (lo, t);
        hi = i == 0 ? t : std::max (hi, t);
    }
    return { (float) (sum / count), lo, hi };
}

void CSplineEnvelopeController::setOffset (float offset)
{
    if (! envelopeTree.tree.isValid())
        return;
    const auto range = getValueRange();
    // The highest target may sink to 0 and the lowest may rise to 1. Targets 0.2 and 0.6 allow
    // offsets from -0.6 to 0.8.
    const float lower = -range.maximum;
    const float upper = 1.0f - range.minimum;
    float o = offset > upper ? upper : offset;
    if (! (o >= lower))
        o = lower; // the lower end wins when the ends cross; NaN lands here too
    envelopeTree.tree.setProperty (id::offset, (double) o, envelopeTree.undoManager);
}

bool CSplineEnvelopeController::getSelectedPoints (juce::Rectangle<double>& bounds) const
{
    const float offset = getOffset();
    bool any = false;
    double t0 = 0, t1 = 0, v0 = 0, v1 = 0;
    for (int i = 0; i < getNumPoints(); ++i)
    {
        const CSplinePoint p = getPoint (i);
        if (! p.selected)
            continue;
        // Bounds use the shown value, offset included, rather than the raw target.
        const double v = clampFinite ((double) (p.target + offset), minValue, maxValue);
        // The first selected point seeds all four edges, so the initial zeros cannot stretch the
        // box.
        if (! any)
        {
            t0 = t1 = p.timems;
            v0 = v1 = v;
            any = true;
        }
        t0 = std::min (t0, p.timems);
        t1 = std::max (t1, p.timems);
        v0 = std::min (v0, v);
        v1 = std::max (v1, v);
    }
    // The rectangle holds time in ms as x and value as y, with y the lowest value. One selected
    // point gives zero width and height, and without a selection the caller's bounds are left
    // untouched.
    if (any)
        bounds = { t0, v0, t1 - t0, v1 - v0 };
    return any;
}

void CSplineEnvelopeController::scaleTime (double factor)
{
    auto& pts = pointsTree.tree;
    if (! pts.isValid() || factor == 1.0)
        return;
    const int count = pts.getNumChildren();
    // Write in the order that keeps the times sorted after every single write.
    for (int k = 0; k < count; ++k)
    {
        // Shrinking starts at the front, growing at the back. Halving 100, 200 goes through 50,
        // 200 to 50, 100; doubling goes through 100, 400 to 200, 400.
        auto child = pts.getChild (factor < 1.0 ? k : count - 1 - k);
        child.setProperty (id::timems, (double) child.getProperty (id::timems) * factor, pointsTree.undoManager);
    }
}

void CSplineEnvelopeController::setDisplayOrder (int order)
{
    if (envelopeTree.tree.isValid())
        envelopeTree.tree.setProperty (id::displayorder, order, envelopeTree.undoManager);
}

void CSplineEnvelopeController::buildKnots (std::vector<CSplineKnot>& out, double minSpacing) const
{
    out.clear();
    const auto& pts = pointsTree.tree;
    if (! pts.isValid())
        return;
    const int count = pts.getNumChildren();
    if (count == 0)
        return;

    float offset = getOffset();
    if (! std::isfinite (offset))
        offset = 0.0f;
    const bool volume = isVolume();
    // Far below any point time, so the first knot is never moved by the spacing.
    double bound = -1e10;
    double previous = 0.0;
    const int used = std::min (count, CSplineEnvelope::maxKnotCount);
    for (int k = 0; k < used; ++k)
    {
        // Over the cap, the first points and the last are kept.
        const int i = (k == used - 1) ? count - 1 : k;
        const auto child = pts.getChild (i);
        const CSplinePoint p = getPoint (i);
        const float target = p.target;
        double t = loadedTime (child.getProperty (id::timems), p.timems, previous, maxTimeMs);
        // Stored before the spacing is applied, so a NaN time repeats the point's own time and not
        // a shifted one.
        previous = t;

        CSplineKnot knot;
        // In a volume envelope a target of 0 or less is silence and must stay silent when a
        // positive offset lifts the rest.
        const bool offsetApplies = ! volume || target > 0.0f;
        knot.value = clampFinite ((double) (offsetApplies ? target + offset : target), minValue, maxValue);
        if (minSpacing >= 0.0)
        {
            // Pushes a knot forward when it comes too soon after the one before. With spacing 0.1,
            // times 0, 50, 50, 50 become 0, 50, 50.1, 50.2.
            t = std::max (t, bound);
            bound = t + minSpacing;
        }
        knot.timeMs = t;
        knot.weight = p.weight;
        knot.random = p.random * 0.01f;
        out.push_back (knot);
    }
}

void CSplineEnvelopeController::renderTo (CSplineEnvelope& envelope, const std::vector<CSplineKnot>& knots) const
{
    envelope.render (knots);
}

CSplineValueStats CSplineEnvelopeController::getValueStats()
{
    // Refills statsKnots from the tree on each call, so the result reflects edits made just
    // before.
    buildKnots (statsKnots, 0.1);
    return CSplineEnvelope::computeValueStats (statsKnots, isVolume());
}

// Shifts the offset until the curve's mean reaches the wanted value. One step may not be enough,
// because clamped values and silent volume points do not move along with the offset.
void CSplineEnvelopeController::setMeanValue (float mean)
{
    const float m = (float) clampFinite (mean, minValue, maxValue);
    // The round limit ends the search when the mean cannot be reached, for example once setOffset
    // stops at its bounds; the last offset tried then stays.
    for (int round = 0; round < 32; ++round)
    {
        const float current = getValueStats().mean;
        if (std::abs (current - m) <= 1e-6f)
            break;
        // A mean of 0.4 with 0.6 wanted raises the offset by 0.2.
        setOffset (getOffset() + (m - current));
        // Volume end targets depend on the offset, so they are set again before the next round
        // measures the mean.
        sanitizePoints();
    }
}

} // namespace hvk
