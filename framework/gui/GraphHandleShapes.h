#pragma once

// Shapes shared by the curve handles and the spline curve's markers. Angles
// are measured from straight up, clockwise, as juce::Path::addCentredArc does.

#include <juce_gui_basics/juce_gui_basics.h>

namespace hvk
{
// The marker of a spline point of the given weight: a band bent round the
// point for weights below 2 (thicker and tighter as the weight grows), a
// circle up to 3, a rounded square from 3 on. centreOut is the shape's centre.
void makeWeightShape (juce::Path& out, juce::Point<float>& centreOut, juce::Point<float> centre, float weight, float angle,
                      float size);

// Two short arcs on opposite sides of centre, across the given direction.
void drawArcPair (juce::Graphics& g, juce::Point<float> centre, float angle, float radius, float thickness);

// The point at a distance in a direction (from up, clockwise).
inline juce::Point<float> pointInDirection (juce::Point<float> from, float distance, float angle)
{
    return { from.x + distance * std::sin (angle), from.y - distance * std::cos (angle) };
}
} // namespace hvk
