/*
 * Turns spline knots into Bezier and line pieces, draws those pieces into a path in either
 * direction and finds the curve's slope at a time. Knots are first expanded into visits; the
 * builder then looks at each later visit with its neighbours and emits pieces that start where the
 * previous one ended. Geometry stays in time and value until the axes map it, so one list can
 * serve both drawing and angle lookup.
 */
#include "framework/gui/CSplineCurvePieces.h"

#include <cmath>

namespace hvk
{
namespace
{
using cspline::Vec;

struct Visit
{
    Vec p;
    float weight;
    int knot;
};

void expandVisits (const std::vector<CSplineKnot>& knots, std::vector<Visit>& out)
{
    out.clear();
    const size_t n = knots.size();
    for (size_t i = 0; i < n; ++i)
    {
        const auto& k = knots[i];
        // A step knot holds its value until the next knot's time: knots (0, 1) as a step and (100,
        // 0) give visits (0, 1), (100, 1), (100, 0), so the jump is vertical. Both visits of the
        // step carry its index.
        out.push_back ({ { k.timeMs, k.value }, k.weight, (int) i });
        // The walk ends with the last knot: no hold point after it.
        if (k.weight >= cspline::stepWeight && i + 1 < n)
            out.push_back ({ { knots[i + 1].timeMs, k.value }, k.weight, (int) i });
    }
}
} // namespace

void buildCurvePieces (const std::vector<CSplineKnot>& knots, std::vector<CSplineCurvePiece>& pieces)
{
    pieces.clear();
    if (knots.empty())
        return;

    if (knots.size() == 1)
    {
        const Vec k { knots[0].timeMs, knots[0].value };
        const Vec end { k.t + 100.0, k.v };
        pieces.push_back ({ k, k, end, end, true, 0 });
        return;
    }

    std::vector<Visit> visits;
    expandVisits (knots, visits);

    Vec current = visits[0].p;
    for (size_t j = 1; j < visits.size(); ++j)
    {
        const auto& L = visits[j - 1];
        const auto& P = visits[j];
        // The last visit has no right neighbour and takes that place itself.
        const auto& R = j + 1 < visits.size() ? visits[j + 1] : visits[j];
        // Weights above 2 count as 2 here; a step's hold is already in the visits.
        const double w = std::fmin ((double) P.weight, 2.0);
        const double d = std::fmin ((double) L.weight, 2.0);
        const auto corner = cspline::makeCorner (L.p, P.p, R.p, w);

        // The entry is a cubic when either end of the span needs bending: the left weight is under
        // 0.75, or the corner's kind is smooth or bspline.
        const bool curvedEntry = d < 0.75 || corner.kind == cspline::CornerKind::smooth
                                 || corner.kind == cspline::CornerKind::bspline;
        const Vec entryEnd = corner.E1;
        if (curvedEntry)
            pieces.push_back ({ current, corner.B1, corner.A1, entryEnd, false, P.knot });
        else
            pieces.push_back ({ current, current, entryEnd, entryEnd, true, P.knot });
        current = entryEnd;

        if (corner.kind == cspline::CornerKind::round || corner.kind == cspline::CornerKind::smooth)
        {
            pieces.push_back ({ current, corner.H1, corner.H2, corner.E2, false, P.knot });
            current = corner.E2;
        }
    }
}

juce::Point<float> toPixels (const DisplayAxis& x, const DisplayAxis& y, cspline::Vec v)
{
    return { x.toPixel (v.t), y.toPixel (v.v) };
}

void addPiecesToPath (juce::Path& path, const std::vector<CSplineCurvePiece>& pieces, const DisplayAxis& x,
                      const DisplayAxis& y, bool startNewSubPath)
{
    if (pieces.empty())
        return;
    if (startNewSubPath)
        path.startNewSubPath (toPixels (x, y, pieces.front().from));
    for (const auto& piece : pieces)
    {
        if (piece.line)
            path.lineTo (toPixels (x, y, piece.to));
        else
            path.cubicTo (toPixels (x, y, piece.c1), toPixels (x, y, piece.c2), toPixels (x, y, piece.to));
    }
}

void addReversedPiecesToPath (juce::Path& path, const std::vector<CSplineCurvePiece>& pieces, const DisplayAxis& x,
                              const DisplayAxis& y)
{
    // The path must already stand at the last piece's end, since each step draws only to a piece's
    // start. Swapping c1 and c2 keeps the shape.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
    {
        if (it->line)
            path.lineTo (toPixels (x, y, it->from));
        else
            path.cubicTo (toPixels (x, y, it->c2), toPixels (x, y, it->c1), toPixels (x, y, it->from));
    }
}

float curveAngleAt (const std::vector<CSplineCurvePiece>& pieces, double time, const DisplayAxis& x, const DisplayAxis& y)
{
    const CSplineCurvePiece* piece = nullptr;
    for (const auto& p : pieces)
        if (p.from.t < time)
            piece = &p;
    if (piece == nullptr)
        return 0.0f;

    // A straight piece is a cubic with its control points on the line.
    Vec c1 = piece->c1, c2 = piece->c2;
    if (piece->line)
    {
        c1 = piece->from + (1.0 / 3.0) * (piece->to - piece->from);
        c2 = piece->from + (2.0 / 3.0) * (piece->to - piece->from);
    }

    // Bezier in power form: a s^3 + b s^2 + c s + d.
    const Vec p0 = piece->from, p3 = piece->to;
    const Vec c = 3.0 * (c1 - p0);
    const Vec b = 3.0 * (c2 - c1) - c;
    const Vec a = p3 - p0 - c - b;
    auto at = [&] (double s)
    {
        return ((a.t * s + b.t) * s + c.t) * s + p0.t;
    };
    auto dt = [&] (double s)
    {
        return (3.0 * a.t * s + 2.0 * b.t) * s + c.t;
    };

    // Initial estimate from the chord, then refined (skipping a step where the derivative is 0).
    const double span = p3.t - p0.t;
    // A piece with no time extent, such as a vertical jump, starts at 0 instead of dividing by
    // zero; the clamps keep s on the piece.
    double s = span > 0.0 ? juce::jlimit (0.0, 1.0, (time - p0.t) / span) : 0.0;
    for (int i = 0; i < 2; ++i)
    {
        const double derivative = dt (s);
        if (derivative != 0.0)
            s = juce::jlimit (0.0, 1.0, s - (at (s) - time) / derivative);
    }

    const Vec derivative { dt (s), (3.0 * a.v * s + 2.0 * b.v) * s + c.v };
    // The derivative is a direction, not a position, so the pixel of (0, 0) is subtracted to drop
    // the axes' offsets.
    const auto origin = toPixels (x, y, { 0.0, 0.0 });
    const auto tip = toPixels (x, y, derivative);
    return std::atan2 (tip.y - origin.y, tip.x - origin.x);
}
} // namespace hvk
