/*
 * Turns a list of knots into a chain of straight and Bezier segments, and reads the curve's value
 * at a time from that chain. The knots are walked corner by corner; q0 is the pen position, so
 * each new segment starts exactly where the one before it ended. The value statistics walk the
 * same corners but only look at where segments end, without building any. Reading relies on the
 * segments being sorted by start time.
 */
#include "framework/envelope/CSplineEnvelope.h"

#include <algorithm>

namespace hvk
{

namespace
{
using cspline::Vec;

// Bezier control points Q0, p1, p2, p3 to power-basis coefficients, computed in
// double and stored as float; time is measured from Q0.
void appendBezier (std::vector<CSplineSegment>& out, Vec q0, Vec p1, Vec p2, Vec p3)
{
    // The coefficients satisfy a + b + c = p3 - q0, so s = 1 lands on p3. With values 0, 0, 1, 1
    // they are a = -2, b = 3, c = 0, which gives -2 + 3 = 1 at the end.
    const Vec a = 3.0 * (p1 - p2) + p3 - q0;
    const Vec b = 3.0 * (p2 - 2.0 * p1 + q0);
    const Vec c = 3.0 * (p1 - q0);
    CSplineCoefficients r;
    r.a = { (float) a.t, (float) a.v };
    r.b = { (float) b.t, (float) b.v };
    r.c = { (float) c.t, (float) c.v };
    // The time part of d stays 0 because startTime carries the absolute time in double; the floats
    // then only hold small distances from the segment's start.
    r.d = { 0.0f, (float) q0.v };
    r.startTime = q0.t;
    r.linear = false;
    out.emplace_back();
    out.back().setControlPoints (r);
    // Must follow setControlPoints, which sums an end time of its own from the rounded floats;
    // p3.t is the unrounded time at which the next segment starts.
    out.back().setEndTime (p3.t);
}

void appendLine (std::vector<CSplineSegment>& out, Vec q0, Vec p3)
{
    // A line needs only c and d: from (100, 0.2) to (300, 0.8), c is (200, 0.6) and the value
    // starts at 0.2.
    const Vec c = p3 - q0;
    CSplineCoefficients r;
    r.c = { (float) c.t, (float) c.v };
    r.d = { 0.0f, (float) q0.v };
    r.startTime = q0.t;
    r.linear = true;
    out.emplace_back();
    out.back().setControlPoints (r);
    out.back().setEndTime (p3.t);
}
} // namespace

void CSplineEnvelope::render (const std::vector<CSplineKnot>& knots)
{
    // Set before the early return, so an empty list gives a count of 0 while the old segments stay
    // readable.
    knotCount = (int) knots.size();
    if (knots.empty())
        return;
    // A corner adds at most two segments, the arrival and the arc.
    segments.reserve (2 * knots.size());
    segments.clear();
    Vec q0 { knots.front().timeMs, knots.front().value };
    buildSegments (knots, q0, segments);
}

void CSplineEnvelope::buildSegments (const std::vector<CSplineKnot>& knots, Vec& q0,
                                     std::vector<CSplineSegment>& segments)
{
    if (knots.empty())
        return;
    if (knots.size() == 1)
    {
        // One knot spans no time, so it becomes a flat 100 ms line: a knot at 250 ms with value
        // 0.5 holds 0.5 from 250 to 350.
        const Vec end { knots[0].timeMs + 100.0, knots[0].value };
        appendLine (segments, q0, end);
        q0 = end;
        return;
    }

    cspline::walkConstruction (knots.data(), knots.size(),
                               [&] (Vec P, Vec C, Vec N, double wP, double w)
                               {
                                   const cspline::Corner k = cspline::makeCorner (P, C, N, w);
                                   // The segment that arrives at the corner: straight after a sharp or round
                                   // previous point, else the Bezier along the chord's thirds.
                                   auto arriveAt = [&] (Vec e, bool forceBezier)
                                   {
                                       // wP belongs to the previous point, so the shape of an
                                       // arrival depends on both neighbours, not just on this
                                       // corner.
                                       if (wP >= 0.75 && ! forceBezier)
                                           appendLine (segments, q0, e);
                                       else
                                           appendBezier (segments, q0, k.B1, k.A1, e);
                                       q0 = e;
                                   };

                                   switch (k.kind)
                                   {
                                       case cspline::CornerKind::sharp:
                                           arriveAt (C, false);
                                           break;
                                       // The corner point itself is cut off: the path stops at E1
                                       // and an arc with handles H1 and H2 leads to E2.
                                       case cspline::CornerKind::round:
                                           arriveAt (k.E1, false);
                                           appendBezier (segments, k.E1, k.H1, k.H2, k.E2);
                                           q0 = k.E2;
                                           break;
                                       // Same arc as round, but the arrival is a Bezier whatever
                                       // the previous weight was.
                                       case cspline::CornerKind::smooth:
                                           arriveAt (k.E1, true);
                                           appendBezier (segments, k.E1, k.H1, k.H2, k.E2);
                                           q0 = k.E2;
                                           break;
                                       // A single Bezier ends at S instead of at C, and S is also
                                       // where the next segment begins.
                                       case cspline::CornerKind::bspline:
                                           appendBezier (segments, q0, k.B1, k.A1, k.S);
                                           q0 = k.S;
                                           break;
                                   }
                               });
}

CSplineValueStats CSplineEnvelope::computeValueStats (const std::vector<CSplineKnot>& knots, bool isVolume)
{
    CSplineValueStats st;
    if (knots.empty())
        return st;
    // The first knot seeds the sum and both extremes, since the walk below only delivers the
    // points where segments end.
    double sum = knots.front().value;
    int count = 1;
    double lo = sum, hi = sum;
    if (knots.size() == 1)
        return { (float) sum, (float) sum, (float) sum };

    auto take = [&] (double v)
    {
        if (isVolume && v <= 0.0)
            return;
        sum += v;
        ++count;
        lo = std::min (lo, v);
        hi = std::max (hi, v);
    };
    cspline::walkConstruction (knots.data(), knots.size(),
                               [&] (Vec P, Vec C, Vec N, double, double w)
                               {
                                   const cspline::Corner k = cspline::makeCorner (P, C, N, w);
                                   switch (k.kind)
                                   {
                                       case cspline::CornerKind::sharp: take (C.v); break;
                                       case cspline::CornerKind::round:
                                       case cspline::CornerKind::smooth:
                                           take (k.E1.v);
                                           take (k.E2.v);
                                           break;
                                       case cspline::CornerKind::bspline: take (k.S.v); break;
                                   }
                               });
    // The volume envelope's first value is its silent start: it opens min/max but not the mean.
    if (isVolume)
        --count;
    // A volume curve with no accepted value has count 0 here and gets mean 0 instead of a division
    // by zero. With a first value of 0 and 0.8 and 0.4 accepted, the sum is 1.2, the count 3 - 1 =
    // 2 and the mean 0.6.
    st.mean = count > 0 ? (float) (sum / count) : 0.0f;
    st.minimum = (float) lo;
    st.maximum = (float) hi;
    return st;
}

float CSplineEnvelope::getValueAt (double t) const noexcept
{
    if (segments.empty())
        return 0.0f;
    // The last segment starting at or before t; of equal starts the later one, so the
    // zero-length jump of a step is skipped when another segment follows it.
    auto it = std::upper_bound (segments.begin(), segments.end(), t,
                                [] (double time, const CSplineSegment& s)
                                {
                                    return time < s.getStartTime();
                                });
    // A time before the first start finds begin(); the first segment then gets a negative offset,
    // which valueAtOffset raises to 0.
    const CSplineSegment& seg = it == segments.begin() ? segments.front() : *(it - 1);
    const double end = seg.getEndTime();
    // Written so that NaN, which fails the comparison, becomes the end time. The subtraction below
    // runs in double before the cast, which keeps late times precise.
    const double clipped = t < end ? t : end;
    return seg.valueAtOffset ((float) (clipped - seg.getStartTime()));
}

} // namespace hvk
