#pragma once

// The "selected" flags of an envelope's points, written through the
// controller's undo manager.

namespace hvk
{
class CSplineEnvelopeController;

// An index out of range does nothing.
void setPointSelected (CSplineEnvelopeController& controller, int index, bool selected);
// Clears every point's flag except keepIndex's (-1 keeps none).
void clearPointSelection (CSplineEnvelopeController& controller, int keepIndex);
void selectAllPoints (CSplineEnvelopeController& controller);
} // namespace hvk
