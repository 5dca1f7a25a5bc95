/*
 * Builds the outlines of the curve markers and strokes a pair of facing arcs. The weight, limited
 * to 0..3, picks one of three outlines. The bent band is a single closed subpath made of first
 * cap, outer arc, second cap and inner edge. Each piece after the first continues from the last
 * point, so their order and directions must stay as they are.
 */
#include "framework/gui/GraphHandleShapes.h"

#include "framework/gui/GraphDisplay.h"

#include <cmath>

namespace hvk
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// A straight stand-in for a zero-size end cap: the chord across the cap's ends.
void capSegment (juce::Path& path, juce::Point<float> centre, float halfLength, float fromAngle, float toAngle, bool newSubPath)
{
    const auto a = pointInDirection (centre, halfLength, fromAngle);
    const auto b = pointInDirection (centre, halfLength, toAngle);
    if (newSubPath)
        path.startNewSubPath (a);
    else
        path.lineTo (a);
    path.lineTo (b);
}
} // namespace

void makeWeightShape (juce::Path& out, juce::Point<float>& centreOut, juce::Point<float> centre, float weight, float angle,
                      float size)
{
    out.clear();
    centreOut = centre;
    weight = juce::jlimit (0.0f, 3.0f, weight);

    if (weight >= 3.0f)
    {
        // The side is twice corner, which keeps the square centred: size 1 gives corner 3.5 and
        // side 7.
        const float e = juce::jmax (0.0f, 2.0f * (size - 1.0f) + 7.0f);
        const float corner = 3.5f + (size - 1.0f);
        addRoundedRectanglePath (out, true, true, true, true, centre.x - corner, centre.y - corner, e, e, size + 0.5f,
                                 size + 0.5f);
        return;
    }

    if (weight >= 2.0f)
    {
        out.addCentredArc (centre.x, centre.y, size + 3.0f, size + 3.0f, 0.0f, 2.0f * pi, 0.0f, true);
        return;
    }

    const float b = weight / 2.0f;
    const float g = 8.5f - 2.5f * b;
    const float v = 0.2f * g;
    const float c = angle + pi;
    // The outer arc covers a quarter turn on the side opposite to angle. Q lies v + 2 ahead of the
    // point, so the band's middle line, at radius v, passes 2 units from it.
    const float hA = c - pi / 4.0f;
    const float mA = c + pi / 4.0f;
    const auto Q = pointInDirection (centre, v + 2.0f, angle);
    centreOut = Q;
    // Half the band's thickness. Weight 1 and size 1 give b 0.5, g 7.25, v 1.45 and C 1.75.
    const float C = (b + 1.0f) / 2.0f + size;
    const float g2 = 0.4f * g;
    // Puts a flat cap where the tip of the round one would be.
    const float D = g2 + C;

    const auto Eh = pointInDirection (Q, v, hA);
    if (size > 0.0f)
    {
        const auto centreH = pointInDirection (Eh, g2, hA - pi / 2.0f);
        out.addCentredArc (centreH.x, centreH.y, C, C, 0.0f, hA - pi, hA, true);
    }
    else
        capSegment (out, pointInDirection (Eh, D, hA - pi / 2.0f), C, hA - pi, hA, true);

    out.addCentredArc (Q.x, Q.y, v + C, v + C, 0.0f, hA, mA, false);

    const auto Em = pointInDirection (Q, v, mA);
    if (size > 0.0f)
    {
        const auto centreM = pointInDirection (Em, g2, mA + pi / 2.0f);
        out.addCentredArc (centreM.x, centreM.y, C, C, 0.0f, mA, mA + pi, false);
    }
    else
        capSegment (out, pointInDirection (Em, D, mA + pi / 2.0f), C, mA, mA + pi, false);

    // Once half the thickness reaches v, no inner radius is left and the inner edge shrinks to one
    // point. With v 1.45 and C 1.75 it lies 0.3 beyond Q.
    if (v > C)
        out.addCentredArc (Q.x, Q.y, v - C, v - C, 0.0f, mA, hA, false);
    else
        out.lineTo (pointInDirection (Q, C - v, angle));

    if (! out.isEmpty())
        out.closeSubPath();
}

void drawArcPair (juce::Graphics& g, juce::Point<float> centre, float angle, float radius, float thickness)
{
    const float r = juce::jmax (2.0f * radius, 0.0f) / 2.0f;
    juce::Path arcs;
    arcs.addCentredArc (centre.x, centre.y, r, r, 0.0f, angle - 0.8f, angle + 0.8f, true);
    // Starting a new subpath keeps a line from joining the two arcs.
    arcs.addCentredArc (centre.x, centre.y, r, r, 0.0f, angle - pi - 0.8f, angle - pi + 0.8f, true);
    g.strokePath (arcs, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
}
} // namespace hvk
