#pragma once

// The drawn form of a spline envelope: knots become a walk of visits (a step
// knot adds a hold point at the next knot's time), and every visit emits an
// entry piece and, for weights between 0 and 2, an exit piece. Pieces are in
// (time, value) units; the caller maps them to pixels.

#include "framework/gui/DisplayAxis.h"
#include "framework/envelope/CSplineConstruction.h"
#include "framework/envelope/CSplinePoint.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace hvk
{
struct CSplineCurvePiece
{
    cspline::Vec from, c1, c2, to;
    bool line = false;
    int knot = 0; // the knot whose visit emitted the piece (a hold point counts as its step knot)
};

// Fills pieces from the knots; one knot gives a line 100 ms long at its value.
void buildCurvePieces (const std::vector<CSplineKnot>& knots, std::vector<CSplineCurvePiece>& pieces);

juce::Point<float> toPixels (const DisplayAxis& x, const DisplayAxis& y, cspline::Vec v);

// Appends the pieces to path through the axes, starting a new sub-path at the
// first piece's start when startNewSubPath is set.
void addPiecesToPath (juce::Path& path, const std::vector<CSplineCurvePiece>& pieces, const DisplayAxis& x,
                      const DisplayAxis& y, bool startNewSubPath);

// Appends the pieces walked backwards, each reversed.
void addReversedPiecesToPath (juce::Path& path, const std::vector<CSplineCurvePiece>& pieces, const DisplayAxis& x,
                              const DisplayAxis& y);

// The curve's direction in pixels at a time, from the last piece starting before it;
// 0 when no piece does.
float curveAngleAt (const std::vector<CSplineCurvePiece>& pieces, double time, const DisplayAxis& x, const DisplayAxis& y);
} // namespace hvk
