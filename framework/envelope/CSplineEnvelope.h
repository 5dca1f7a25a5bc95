#pragma once

#include "framework/envelope/CSplineConstruction.h"
#include "framework/envelope/CSplinePoint.h"
#include "framework/envelope/CSplineSegment.h"

#include <vector>

namespace hvk
{

struct CSplineValueStats
{
    float mean = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
};

// One rendered envelope: a chain of cubic segments in time order.
class CSplineEnvelope
{
public:
    // Most points an envelope renders.
    static constexpr int maxKnotCount = 256;

    // Curves are rendered off the audio thread, which takes finished ones by swapping
    // them in: a curve holds room for the segments it was rendered with, not for the
    // most points (86 KB a curve, four curves an envelope).
    CSplineEnvelope() = default;

    // Rebuilds the segments from the knots; an empty list keeps the previous segments.
    // Message thread (or any thread that may allocate).
    void render (const std::vector<CSplineKnot>& knots);

    // Appends the segments of the knots' curve, starting at q0; q0 ends at the last end point.
    static void buildSegments (const std::vector<CSplineKnot>& knots, cspline::Vec& q0,
                               std::vector<CSplineSegment>& segments);

    // Mean, minimum and maximum of the curve's values at the ends of its segments. In the
    // volume envelope values of 0 or less (its silent ends) do not count.
    static CSplineValueStats computeValueStats (const std::vector<CSplineKnot>& knots, bool isVolume);

    // Value at a time in ms; before the start it is the first value, after the end the last.
    // Audio thread.
    float getValueAt (double timeMs) const noexcept;

    std::vector<CSplineSegment> segments;
    int knotCount = 0; // knots of the last render; 0 when it had none
};

} // namespace hvk
