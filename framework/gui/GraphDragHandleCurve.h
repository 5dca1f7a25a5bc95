#pragma once

// The handle of one spline point: a ring on the curve, or a marker of the
// point's weight pointing at the curve when the curve passes beside it.

#include "framework/gui/GraphDragHandle.h"

namespace hvk
{
class GraphDragHandleCurve : public GraphDragHandle
{
public:
    GraphDragHandleCurve (const DisplayAxis* xAxis, const DisplayAxis* yAxis) : GraphDragHandle (xAxis, yAxis, curvePoint) {}

    void updatePosition() override;
    void paint (juce::Graphics& g) override;
};
} // namespace hvk
