/*
 * Writes the id::selected property on the children of the controller's point tree, one child per
 * envelope point. Each write passes the controller's undo manager, and an invalid tree is left
 * alone.
 */
#include "framework/gui/CSplinePointSelection.h"

#include "framework/core/Identifiers.h"
#include "framework/envelope/CSplineEnvelopeController.h"

namespace hvk
{
void setPointSelected (CSplineEnvelopeController& controller, int index, bool selected)
{
    auto& points = controller.pointsTree.tree;
    if (! points.isValid() || index < 0 || index >= points.getNumChildren())
        return;
    points.getChild (index).setProperty (id::selected, selected, controller.pointsTree.undoManager);
}

// The kept point's flag is left as it is, not set to true, so a caller wanting it selected also
// calls setPointSelected.
void clearPointSelection (CSplineEnvelopeController& controller, int keepIndex)
{
    auto& points = controller.pointsTree.tree;
    for (int i = 0; points.isValid() && i < points.getNumChildren(); ++i)
        if (i != keepIndex)
            points.getChild (i).setProperty (id::selected, false, controller.pointsTree.undoManager);
}

void selectAllPoints (CSplineEnvelopeController& controller)
{
    auto& points = controller.pointsTree.tree;
    for (int i = 0; points.isValid() && i < points.getNumChildren(); ++i)
        points.getChild (i).setProperty (id::selected, true, controller.pointsTree.undoManager);
}
} // namespace hvk
