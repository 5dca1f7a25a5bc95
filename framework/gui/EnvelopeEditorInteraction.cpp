/*
 * Turns mouse, key and menu input on the graph into edits of the envelopes' points and of the
 * visible time range. A press stores a copy of each envelope, then a double click hands the
 * gesture to a new point's handle, while other presses may grow into a rubber band. The drag and
 * release follow whichever was chosen. Keys and the point menu share the same selection, removal,
 * quantize and repeat operations, and loops over the handle controls hold the lock.
 */
#include "framework/core/Identifiers.h"
#include "framework/core/ParameterRange.h"
#include "framework/gui/CSplinePointSelection.h"
#include "framework/gui/ControlHelpers.h"
#include "framework/gui/EnvelopeEditorCS.h"
#include "framework/gui/PluginEditor.h"
#include "framework/gui/PopupMenuControlPointWeight.h"

#include <cmath>

namespace hvk
{
namespace
{

// Indexed by timeGridIndex() for the quantize entry of the menu, so order and length must fit that
// index: 3 gives "/4".
const char* const timeGridNames[] = { "/1", "/2", "/3", "/4", "/5", "/6", "/8", "/12", "/16" };

// The control-point weight: 0 "smooth", 1 "tight", 2 "break".
const ParameterRange& weightRange()
{
    // Static because the menu item receives this range's address and is still in use after
    // buildContextMenu has returned.
    static const ParameterRange range = []
    {
        ParameterRange r (0.0f, 2.0f, 2.0f);
        r.setTicks (false, { 0.0f, 1.0f, 2.0f }, {}, {});
        return r;
    }();
    return range;
}

// Matches the letter in either case, provided the caller passes a capital. Modifiers are not
// looked at, so each shortcut tests them itself.
bool isLetter (const juce::KeyPress& key, char upper)
{
    // The limit of 256 keeps the large codes of special keys from being converted to a character
    // and taken for a letter.
    const int code = key.getKeyCode();
    return code == upper || (code < 256 && juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code) == (juce::juce_wchar) upper);
}
} // namespace

void EnvelopeEditorCS::mouseDown (const juce::MouseEvent& e)
{
    // A raw pointer to a handle owned by a control, so it is dropped at each press and set again
    // only if this press adds a point.
    draggedHandle = nullptr;

    // The band reads the selection as it was at the press, with or without shift.
    {
        const juce::ScopedLock sl (lock);
        for (auto& c : handleControls)
        {
            // Only what is shown: another tab keeps its own selection.
            if (! e.mods.isShiftDown() && c->isVisible())
                clearPointSelection (c->controller, -1);
            // The deep copy is not touched by later edits. It is taken after the clearing above,
            // so with shift held it still carries the earlier selection.
            c->snapshot = c->controller.envelopeTree.tree.createCopy();
        }
    }

    if (! e.mods.isShiftDown())
    {
        updateGrid();

        if (e.getNumberOfClicks() == 2)
        {
            // A double click on the free graph adds a corner point to the active envelope.
            auto value = toValues (e.position);
            const juce::ScopedLock sl (lock);
            // The active index can be out of range, and a hidden envelope must not gain a point
            // the user cannot see.
            if (activeEnvelope >= 0 && activeEnvelope < (int) handleControls.size()
                && handleControls[(size_t) activeEnvelope]->isVisible())
            {
                auto& c = *handleControls[(size_t) activeEnvelope];
                const double step = c.timeGridStep;
                // With a step of 250, a time of 610 gives round (2.44) = 2 and lands on 500. The
                // test for a positive step also prevents a division by zero.
                if (snapActive() && step > 0.0)
                    value.x = std::round (value.x / step) * step;
                // A press left of time zero is pulled to 0. Weight 2 is "break", which makes the
                // corner. The handles are rebuilt before the index is used, because the new point
                // has no handle until then.
                const int index = c.controller.addPoint (juce::jmax (value.x, 0.0), (float) value.y, 2.0f, 0.0f);
                c.controller.sanitizePoints();
                c.rebuildHandles();
                if (index >= 0 && index < (int) c.handles.size())
                {
                    draggedHandle = c.handles[(size_t) index].get();
                    // Passing on the press in the handle's own coordinates lets the same gesture
                    // go on as a drag of the new point.
                    draggedHandle->mouseDown (e.getEventRelativeTo (draggedHandle));
                }
            }
        }
    }

    // Kept in axis values, not pixels, so the band stays anchored to its time when autoScroll
    // moves the visible range during the drag.
    dragStart = toValues (e.position);
}

void EnvelopeEditorCS::mouseDrag (const juce::MouseEvent& e)
{
    if (draggedHandle != nullptr)
    {
        draggedHandle->mouseDrag (e.getEventRelativeTo (draggedHandle));
        return;
    }

    // Less than 3 pixels of travel still counts as a click and starts no band.
    if (e.getDistanceFromDragStart() >= 3)
    {
        // Tested on the press position, so the mode holds for the whole drag. In a graph 400
        // pixels high, a press at y = 385 selects by time only and one at 384 does not.
        rubberBandTimeOnly = juce::roundToInt (e.mouseDownPosition.y) > getHeight() - 16;
        rubberBandActive = true;
        repaint();
        dragCurrent = toValues (e.position);

        // The drag may run in either direction, so the corners are sorted: from 400 back to 250
        // gives x0 = 250 and a width of 150.
        const double x0 = juce::jmin (dragStart.x, dragCurrent.x), x1 = juce::jmax (dragStart.x, dragCurrent.x);
        double y0 = juce::jmin (dragStart.y, dragCurrent.y), y1 = juce::jmax (dragStart.y, dragCurrent.y);
        if (rubberBandTimeOnly)
        {
            // Reaches well past the default value axis of 0 to 1, so points lying exactly on
            // either limit are included too.
            y0 = -1.0;
            y1 = 2.0;
        }
        const juce::Rectangle<double> band (x0, y0, x1 - x0, y1 - y0);
        const juce::ScopedLock sl (lock);
        for (auto& c : handleControls)
            if (c->isEditable())
                c->selectPointsInArea (band);
    }

    autoScroll (e.x, e.y, 16, 10);
}

void EnvelopeEditorCS::mouseUp (const juce::MouseEvent& e)
{
    if (draggedHandle != nullptr)
    {
        draggedHandle->mouseUp (e.getEventRelativeTo (draggedHandle));
        return;
    }
    // The menu opens asynchronously, so the code below still ends the band while the menu is
    // showing.
    if (e.mods.isRightButtonDown())
        contextMenu (this, { e.x - 1, e.y - 1, 2, 2 }, e);
    if (rubberBandActive)
    {
        rubberBandActive = false;
        updateGrid();
        repaint();
    }
}

bool EnvelopeEditorCS::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool anyKeyModifier = mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
    // An exact comparison: adding shift or alt to the shortcut makes it fail. JUCE's command
    // modifier is Ctrl on Windows and Linux.
    const bool exactlyCmd = mods == juce::ModifierKeys (juce::ModifierKeys::commandModifier);
    const bool none = mods == juce::ModifierKeys();
    const int code = key.getKeyCode();

    if ((code == 127 || code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey) && ! anyKeyModifier)
    {
        const juce::ScopedLock sl (lock);
        for (auto& c : handleControls)
            if (c->isEditable())
                c->controller.removeSelectedPoints();
        return true;
    }
    if (isLetter (key, 'A') && exactlyCmd)
    {
        const juce::ScopedLock sl (lock);
        for (auto& c : handleControls)
            if (c->isEditable())
                selectAllPoints (c->controller);
        return true;
    }
    if (isLetter (key, 'D') && exactlyCmd)
    {
        const juce::ScopedLock sl (lock);
        // Unlike select all, this also reaches controls that are not editable, so no selection is
        // left behind on them.
        for (auto& c : handleControls)
            clearPointSelection (c->controller, -1);
        return true;
    }
    if (isLetter (key, 'M') && none)
    {
        // Fits the view to the envelopes: from 0 to the latest end point plus a tenth, but at
        // least 50. An end at 2000 gives 2200, one at 30 gives 50. The last point of each control
        // is taken as its latest, which relies on points being in time order.
        double longest = 0.0;
        {
            const juce::ScopedLock sl (lock);
            for (auto& c : handleControls)
                if (const int n = c->controller.getNumPoints(); n > 0)
                    longest = juce::jmax (longest, c->controller.getPoint (n - 1).timems);
        }
        // Written after the lock is released, since setting a property calls the tree's listeners
        // at once.
        visibleRange.tree.setProperty (id::min, 0.0, visibleRange.undoManager);
        visibleRange.tree.setProperty (id::max, juce::jmax (50.0, longest * 1.1), visibleRange.undoManager);
        return true;
    }
    // R and Q also reach the parent.
    if (isLetter (key, 'R') && none)
    {
        repeatSelection();
        return false;
    }
    if (isLetter (key, 'Q') && none)
    {
        const juce::ScopedLock sl (lock);
        for (auto& c : handleControls)
            if (c->isEditable())
                c->quantizeSelectedPoints (0.1);
        return false;
    }
    return false;
}

// Moves the visible range by a twentieth of its span when x is within the edge distance of either
// side; y and the speed are ignored. Returns true if a new range was written.
bool EnvelopeEditorCS::autoScroll (int x, int, int edgeDistance, int)
{
    if (x >= edgeDistance && x <= getWidth() - edgeDistance)
        return false;
    if (! visibleRange.tree.isValid())
        return false;

    const float lo = (float) (double) visibleRange.tree.getProperty (id::min);
    const float hi = (float) (double) visibleRange.tree.getProperty (id::max);
    const float span = hi - lo;
    const float o = 0.05f * span;
    float newMin, newMax;
    if (x < edgeDistance)
    {
        // The lower end is clamped before the span is added, so the zoom is kept at time zero: 20
        // to 1020 becomes 0 to 1000, not 0 to 970.
        newMin = juce::jmax (lo - o, 0.0f);
        newMax = newMin + span;
    }
    else
    {
        newMin = lo + o;
        newMax = hi + o;
    }
    visibleRange.tree.setProperty (id::min, (double) newMin, visibleRange.undoManager);
    visibleRange.tree.setProperty (id::max, (double) newMax, visibleRange.undoManager);
    return true;
}

// Snaps the time only and leaves the value as it is. The front control's grid step stands for all
// of them, and without controls the position comes back unchanged.
juce::Point<double> EnvelopeEditorCS::snapPosition (const juce::Point<double>& value)
{
    const juce::ScopedLock sl (lock);
    auto v = value;
    if (! handleControls.empty() && snapActive())
        if (const double step = handleControls.front()->timeGridStep; step > 0.0)
            v.x = std::round (v.x / step) * step;
    return v;
}

void EnvelopeEditorCS::mouseGuideMoved()
{
    for (auto* guide : { timeGuide.get(), valueGuide.get() })
    {
        // Raised before the move so that the check after setPosition can tell whether the update
        // has already been done; it is applied here only if still pending.
        guide->updatePending = true;
        // Worked out from the guide's value, so the guide keeps its place on the axes when the
        // range changes; a pinned coordinate then overrides the pixel.
        juce::Point<float> p (timeAxis.toPixel (guide->value.x), valueAxis.toPixel (guide->value.y));
        if (pinGuideX)
            p.x = pinnedGuideX;
        if (pinGuideY)
            p.y = pinnedGuideY;
        guide->setPosition (p);
        if (guide->updatePending)
            guide->applyPendingUpdate();
    }
}

// The target picks the form: the graph itself or a curve offers new points, while another target,
// or none, offers the weight of the selected points and their removal.
juce::PopupMenu EnvelopeEditorCS::buildContextMenu (juce::Component* target, const juce::MouseEvent& e)
{
    auto* curve = dynamic_cast<CSplineHandlesControl*> (target);

    std::vector<juce::ValueTree> selected;
    {
        const juce::ScopedLock sl (lock);
        for (auto& c : handleControls)
        {
            if (! c->isEditable())
                continue;
            const auto points = c->controller.pointsTree.tree;
            for (int i = 0; i < points.getNumChildren(); ++i)
                if ((bool) points.getChild (i).getProperty (id::selected))
                    selected.push_back (points.getChild (i));
        }
    }

    // Ends as the weight shared by the whole selection, or -1 if nothing is selected or the
    // weights differ: 1 and 1 give 1, 1 and 2 give -1. As -1 matches no shape, no entry is ticked
    // then.
    float w = -1.0f;
    for (size_t i = 0; i < selected.size(); ++i)
    {
        const float pw = (float) (double) selected[i].getProperty (id::weight);
        if (i == 0)
            w = pw;
        else if (pw != w)
        {
            w = -1.0f;
            break;
        }
    }

    juce::PopupMenu menu;
    const bool shapeForm = target == this || curve != nullptr;
    if (shapeForm)
    {
        menu.addSectionHeader ("Add Control Point");
        juce::Point<float> p = e.getEventRelativeTo (this).position;
        if (curve != nullptr)
        {
            const juce::ScopedLock sl (lock);
            if (activeEnvelope >= 0 && activeEnvelope < (int) handleControls.size())
                p = handleControls[(size_t) activeEnvelope]->hoverPosition;
        }
        const char* const names[] = { "smooth", "tight", "break" };
        // The loop index is also the weight of the new point, so the names must stay in the order
        // smooth, tight, break.
        for (int shape = 0; shape < 3; ++shape)
        {
            addCallbackMenuItem (menu, names[shape], [this, p, shape]
                                 {
                                     const juce::ScopedLock sl (lock);
                                     // Checked again because the callback runs later, when the
                                     // active envelope or the list of controls may have changed.
                                     if (activeEnvelope < 0 || activeEnvelope >= (int) handleControls.size())
                                         return;
                                     auto& c = handleControls[(size_t) activeEnvelope]->controller;
                                     const auto v = toValues (p);
                                     c.addPoint (v.x, (float) v.y, (float) shape, 0.0f);
                                     c.sanitizePoints();
                                 },
                                 w == (float) shape, {});
        }
    }
    else
    {
        menu.addSectionHeader ("Control Point Weight");
        auto item = std::make_unique<PopupMenuControlPointWeight> (findEditor(), &weightRange(), w);
        auto* undo = getProcessorUndoManager();
        // The captured trees are references to shared data, so the callback edits the points
        // selected when the menu was built, even if the selection has changed since.
        item->onWeightChanged = [this, selected, undo] (float weight)
        {
            for (auto point : selected)
            {
                const auto parent = point.getParent();
                if (parent.isValid() && parent.indexOf (point) == parent.getNumChildren() - 1)
                    continue; // the envelope's end keeps its weight
                point.setProperty (id::weight, (double) weight, undo);
            }
            const juce::ScopedLock sl (lock);
            for (auto& c : handleControls)
                c->controller.sanitizePoints();
        };
        menu.addCustomItem (1, std::move (item), nullptr, {});
    }

    menu.addSectionHeader ("Actions");
    // U+2009 is a thin space, which sets the hyphen slightly apart from the key names.
    const juce::String prefix = commandKeyName().toLowerCase() + juce::String::charToString (0x2009) + "-" + juce::String::charToString (0x2009);
    addCallbackMenuItem (
        menu, "select all", [this]
        {
            const juce::ScopedLock sl (lock);
            for (auto& c : handleControls)
                if (c->isEditable())
                    selectAllPoints (c->controller);
        },
        false, prefix + "a");
    addCallbackMenuItem (
        menu, "deselect", [this]
        {
            const juce::ScopedLock sl (lock);
            for (auto& c : handleControls)
                clearPointSelection (c->controller, -1);
        },
        false, prefix + "d");
    if (! shapeForm)
        addCallbackMenuItem (
            menu, "remove", [this]
            {
                const juce::ScopedLock sl (lock);
                for (auto& c : handleControls)
                    if (c->isEditable())
                        c->controller.removeSelectedPoints();
            },
            false, "del/" + juce::String::charToString (0x232B)); // erase to the left: the embedded faces have it
    if ((int) params.getProperty (id::timebase) == 1)
        addCallbackMenuItem (
            menu, juce::String ("quantize time to ") + timeGridNames[timeGridIndex()], [this]
            {
                const juce::ScopedLock sl (lock);
                for (auto& c : handleControls)
                    if (c->isEditable())
                        c->quantizeSelectedPoints (0.1);
            },
            false, "Q");
    // A single point spans no time, so there would be no length to repeat by.
    if (selected.size() >= 2)
        addCallbackMenuItem (
            menu, "repeat", [this]
            {
                repeatSelection();
            },
            false, "R");
    return menu;
}

void EnvelopeEditorCS::contextMenu (juce::Component* target, juce::Rectangle<int> area, const juce::MouseEvent& e)
{
    // For a curve the passed area is replaced by the one pixel at the event.
    if (dynamic_cast<CSplineHandlesControl*> (target) != nullptr)
        area = { e.x, e.y, 1, 1 };

    auto menu = buildContextMenu (target, e);

    juce::Rectangle<int> screenArea;
    // An area is read in this component's coordinates. If it is empty, the target's bounds serve
    // instead; those are relative to the target's parent, hence the conversion. With no target the
    // whole graph is used.
    if (area.getWidth() > 0 && area.getHeight() > 0)
        screenArea = localAreaToGlobal (area);
    else if (target != nullptr)
        screenArea = localAreaToGlobal (getLocalArea (target->getParentComponent(), target->getBounds()));
    else
        screenArea = getScreenBounds();

    auto options = juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (screenArea);
    // With the editor as parent, the menu is drawn inside it and not as a separate desktop window.
    if (auto* e2 = findEditor())
        options = options.withParentComponent (e2);
    menu.showMenuAsync (options);
}

void EnvelopeEditorCS::repeatSelection()
{
    // Taken once before any points are added, so every envelope repeats over the same bounds and
    // they stay aligned with each other.
    const auto bounds = getSelectionBounds();
    const juce::ScopedLock sl (lock);
    for (auto& c : handleControls)
    {
        juce::Rectangle<double> own;
        if (c->isEditable() && c->controller.getSelectedPoints (own))
            c->repeatSelectedPoints (bounds);
    }
}
} // namespace hvk
