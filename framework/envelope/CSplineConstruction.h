#pragma once

#include "framework/envelope/CSplinePoint.h"

#include <cmath>
#include <cstddef>

// The geometry shared by the segment builder and the value statistics: knots are
// expanded into construction points (a step knot gains a corner point), and each
// point C between its neighbours P and N yields the end points of its weight case.
namespace hvk::cspline
{

struct Vec
{
    double t = 0.0;
    double v = 0.0;
};

inline Vec operator+ (Vec a, Vec b) { return { a.t + b.t, a.v + b.v }; }
inline Vec operator- (Vec a, Vec b) { return { a.t - b.t, a.v - b.v }; }
inline Vec operator* (double s, Vec a) { return { s * a.t, s * a.v }; }
inline double cross (Vec u, Vec v) { return u.t * v.v - u.v * v.t; }

struct Node
{
    Vec p;
    float weight = 0.0f;
};

// Knots at or above this weight hold their value until the next knot.
constexpr float stepWeight = 3.0f;

// Expands knots into construction points lazily, so nothing is allocated.
class NodeSource
{
public:
    NodeSource (const CSplineKnot* knots, size_t count) : k (knots), n (count) {}

    bool next (Node& out)
    {
        if (cornerPending)
        {
            cornerPending = false;
            const CSplineKnot& step = k[i - 1];
            const double t = i < n ? k[i].timeMs : step.timeMs;
            out = { { t, step.value }, step.weight };
            return true;
        }
        if (i >= n)
            return false;
        const CSplineKnot& knot = k[i++];
        out = { { knot.timeMs, knot.value }, knot.weight };
        cornerPending = knot.weight >= stepWeight;
        return true;
    }

private:
    const CSplineKnot* k;
    size_t n;
    size_t i = 0;
    bool cornerPending = false;
};

// Calls f (P, C, N, wP, w) for every construction point from the second on;
// the weights are capped at 2, so a step acts as a sharp corner.
template <typename F>
void walkConstruction (const CSplineKnot* knots, size_t count, F&& f)
{
    NodeSource src (knots, count);
    Node P, C, N;
    if (! src.next (P) || ! src.next (C))
        return;
    for (;;)
    {
        const bool hasNext = src.next (N);
        if (! hasNext)
            N = C;
        const double wP = std::fmin (2.0, (double) P.weight);
        const double w = std::fmin (2.0, (double) C.weight);
        f (P.p, C.p, N.p, wP, w);
        if (! hasNext)
            return;
        P = C;
        C = N;
    }
}

enum class CornerKind
{
    sharp,  // w >= 2: through C
    round,  // 0.75 <= w < 2: Bezier E1, H1, H2, E2 (H1 = H2 = C from 1 up)
    smooth, // 0 < w < 0.75: Bezier E1, I1, I2, E2 around the B-spline point
    bspline // w <= 0: ends at S
};

struct Corner
{
    CornerKind kind = CornerKind::sharp;
    Vec B1, A1, E1, H1, H2, E2, S;
};

inline Vec lineIntersection (Vec S, Vec X, Vec A, Vec E)
{
    const double den = cross (S - X, E - A);
    if (den == 0.0)
        return S;
    const double lambda = cross (S - E, E - A) / den;
    return S + lambda * (X - S);
}

inline Corner makeCorner (Vec P, Vec C, Vec N, double w)
{
    Corner c;
    c.B1 = P + (1.0 / 3.0) * (C - P);
    c.A1 = C + (1.0 / 3.0) * (P - C);
    const Vec A2 = C + (1.0 / 3.0) * (N - C);
    c.S = (1.0 / 6.0) * (P + 4.0 * C + N);

    if (w >= 2.0)
    {
        c.kind = CornerKind::sharp;
        c.E1 = c.E2 = C;
    }
    else if (w >= 1.0)
    {
        c.kind = CornerKind::round;
        const double f = 0.25 + 0.25 * (1.0 - w);
        c.E1 = C + f * (P - C);
        c.E2 = C + f * (N - C);
        c.H1 = c.H2 = C;
    }
    else if (w >= 0.75)
    {
        c.kind = CornerKind::round;
        c.E1 = C + 0.25 * (P - C);
        c.E2 = C + 0.25 * (N - C);
        const double g = (1.0 - w) / 3.0;
        c.H1 = C + g * (P - C);
        c.H2 = C + g * (N - C);
    }
    else if (w > 0.0)
    {
        c.kind = CornerKind::smooth;
        const double sigma = std::sqrt (4.0 * w / 3.0);
        c.E1 = c.S + sigma * (C + 0.25 * (P - C) - c.S);
        c.E2 = c.S + sigma * (C + 0.25 * (N - C) - c.S);
        const Vec X1 = C + (1.0 / 12.0) * (P - C);
        const Vec X2 = C + (1.0 / 12.0) * (N - C);
        c.H1 = lineIntersection (c.S, X1, c.A1, c.E1);
        c.H2 = lineIntersection (c.S, X2, A2, c.E2);
    }
    else
    {
        c.kind = CornerKind::bspline;
        c.E1 = c.E2 = c.S;
    }
    return c;
}

} // namespace hvk::cspline
