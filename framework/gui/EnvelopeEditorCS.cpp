/*
 * Edits several spline envelopes over one shared time and value plane, with one
 * CSplineHandlesControl per slot. Slots are stacked by their stored display order, and the front
 * visible one normally becomes the active envelope, whose range labels the value axis. Edits go
 * into value trees; the listener callbacks then rebuild handles, grid and selection frame and mark
 * the preview dirty, and paint renders it later. The lock guards the slot list and is taken again
 * by nested calls, so it must stay re-entrant.
 */
#include "framework/gui/EnvelopeEditorCS.h"
#include "framework/gui/ColourIds.h"

#include "framework/core/Identifiers.h"
#include "framework/core/ParameterRange.h"
#include "framework/core/TreeValues.h"
#include "framework/gui/CSplinePointSelection.h"
#include "framework/gui/PluginEditor.h"

#include <cmath>
#include <map>

namespace hvk
{
namespace
{

// Beat divisions of the "timegrid" choices.
constexpr float gridDivisions[] = { 1, 2, 3, 4, 5, 6, 8, 12, 16 };

// Takes the last point as the latest one, so points must be in time order. An envelope without
// points ends at 0.
double lastPointTime (const CSplineEnvelopeController& c)
{
    const int n = c.getNumPoints();
    return n > 0 ? c.getPoint (n - 1).timems : 0.0;
}
} // namespace

EnvelopeEditorCS::EnvelopeEditorCS (PluginEditor* e)
{
    PluginComponent::editor = e;
    timeGuide = std::make_unique<GraphDisplayMouseGuide> (this, &timeAxis, 0, true);
    valueGuide = std::make_unique<GraphDisplayMouseGuide> (this, &valueAxis, 1, true);

    backgroundColour = juce::Colours::transparentBlack;
    gridColour = getColour (colourid::dispruler, {});
    useImageCache = false;
    setOpaque (true);

    // Both axes keep a margin of 4 pixels. The value axis starts at the bottom, so larger values
    // lie higher; resized sets the pixel ends again once the size is known.
    timeAxis.set (0.0, 1000.0, 4.0f, (float) getWidth() - 4.0f);
    valueAxis.set (0.0, 1.0, (float) getHeight() - 4.0f, 4.0f);
    xAxis = &timeAxis;
    yAxis = &valueAxis;

    params = getPluginDataChild (id::params);

    selectionHandler = std::make_unique<SelectionRectHandler> (this);
    selectionHandler->getSelectionBounds = [this]
    {
        {
            const juce::ScopedLock sl (lock);
            for (auto& c : handleControls)
            {
                // The offset is baked before the tree is copied and the bounds are measured, so
                // all of them describe the same points. createCopy is deep, so later edits to the
                // live tree do not reach the snapshot.
                c->controller.bakeOffset();
                c->snapshot = c->controller.envelopeTree.tree.createCopy();
            }
        }
        return getSelectionBounds();
    };
    selectionHandler->transformSelection = [this] (const juce::AffineTransform& move, juce::Point<double> delta, juce::Point<float>)
    {
        // Only what the frame covers moves: points selected on another tab stay.
        const juce::ScopedLock sl (lock);
        for (auto& c : handleControls)
            if (c->isEditable())
                c->moveSelectedPoints (move, delta, 0.1);
    };
    selectionHandler->showContextMenu = [this] (juce::Component* target, juce::Rectangle<int> area, const juce::MouseEvent& e)
    {
        {
            const juce::ScopedLock sl (lock);
            for (auto& c : handleControls)
                c->controller.bakeOffset();
        }
        contextMenu (target, area, e);
    };
    // Where the frame or one of its corners lies over a point's own handle, the
    // point wins: a double-click there is meant for the point.
    std::vector<GraphDragHandle*> frameHandles { selectionHandler->areaHandle.get() };
    for (auto& corner : selectionHandler->cornerHandles)
        frameHandles.push_back (corner.get());
    for (auto* frameHandle : frameHandles)
        frameHandle->yieldsAt = [this, frameHandle] (juce::Point<int> p)
        {
            // The position arrives relative to the frame handle and is converted to editor
            // coordinates first.
            return pointHandleAt (getLocalPoint (frameHandle, p));
        };
    selectionHandler->forwardMouseWheel = [this] (juce::Component*, const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
    {
        const juce::ScopedLock sl (lock);
        for (auto& c : handleControls)
            c->changeWeightByWheel (true, 0, e, wheel);
    };

    setWantsKeyboardFocus (true);
}

EnvelopeEditorCS::~EnvelopeEditorCS()
{
    // Listening stops first, so no tree change can call into a half-destroyed editor. The
    // selection handler goes before the controls because its callbacks walk through them.
    for (auto& t : listenedTrees)
        t->removeListener (this);
    valueGuide.reset();
    timeGuide.reset();
    selectionHandler.reset();
    const juce::ScopedLock sl (lock);
    while (! handleControls.empty())
        handleControls.pop_back();
}

// Can return null when no editor is found; tree writes made with a null manager cannot be undone.
juce::UndoManager* EnvelopeEditorCS::getProcessorUndoManager()
{
    auto* e = findEditor();
    return e != nullptr ? e->getUndoManager() : nullptr;
}

void EnvelopeEditorCS::listenTo (juce::ValueTree tree)
{
    if (! tree.isValid())
        return;
    for (const auto& t : listenedTrees)
        if (*t == tree)
            return;
    // A JUCE listener belongs to one ValueTree object and not to the data behind it, so a copy is
    // kept for as long as listening lasts. Holding it by pointer keeps its address when the vector
    // grows. The check above stops one tree from reporting twice.
    listenedTrees.push_back (std::make_unique<juce::ValueTree> (tree));
    listenedTrees.back()->addListener (this);
}

bool EnvelopeEditorCS::snapActive() const
{
    // Snapping needs both the switch and time base 1; missing properties read as false and 0.
    return (bool) params.getProperty (id::snapgrid) && (int) params.getProperty (id::timebase) == 1;
}

// The limits 0 to 8 match the nine entries of gridDivisions, so the result can index it directly.
int EnvelopeEditorCS::timeGridIndex() const { return limitedInt (params.getProperty (id::timegrid), 0, 8, 0); }

juce::Point<double> EnvelopeEditorCS::toValues (juce::Point<float> pixel) const
{
    return { timeAxis.toValue (pixel.x), valueAxis.toValue (pixel.y) };
}

void EnvelopeEditorCS::attachVisibleRangeVT (const juce::ValueTree& parent)
{
    visibleRange.undoManager = getProcessorUndoManager();
    // A missing child gives an invalid tree, which updateGrid tests for before it sends a message.
    visibleRange.tree = parent.getChildWithName (id::visrange);
    visibleRange.onPropertyChange = [this] (juce::ValueTree&, juce::Identifier)
    {
        visibleRangeChanged();
    };
    visibleRangeChanged();
}

void EnvelopeEditorCS::visibleRangeChanged()
{
    const auto range = readVisibleRange (visibleRange.tree);
    const float lo = (float) range.min;
    const float hi = (float) range.max;
    // The axis must not have zero length: a stored range of 200 to 200 becomes 200 to 200.01.
    const float end = hi > lo ? hi : juce::jmax (lo + 0.01f, lo);
    timeAxis.valueStart = lo;
    timeAxis.valueEnd = end;
    timeAxis.updateScale();
    {
        const juce::ScopedLock sl (lock);
        // The marks must be set before updateGrid, which calls rebuildHandles on every slot.
        for (auto& c : handleControls)
            c->needsRebuild = true;
    }
    updateGrid();
    placeGuideReadouts();
    previewDirty = true;
    repaint();
}

// Gives null when no slot is active, when the active one is hidden or when it was attached without
// a range; callers have to check.
const ParameterRange* EnvelopeEditorCS::activeRange()
{
    const juce::ScopedLock sl (lock);
    if (activeEnvelope >= 0 && activeEnvelope < (int) handleControls.size() && handleControls[(size_t) activeEnvelope]->isVisible())
        return handleControls[(size_t) activeEnvelope]->range;
    return nullptr;
}

void EnvelopeEditorCS::placeGuideReadouts()
{
    auto& value = *valueGuide->readout;
    if (auto* range = activeRange(); value.readoutRange != range)
    {
        value.readoutRange = range;
        value.repaint();
    }

    // Readouts as wide as their widest text, the value readout against the right edge.
    timeGuide->fitReadoutWidth (28);
    valueGuide->fitReadoutWidth (20);
    // Depends on the width fitted just above, so it has to come after it.
    value.setTopLeftPosition (getWidth() - value.getWidth(), value.getY());
    timeGuide->readout->updatePosition();
}

// Binds an envelope to a slot and can be called again to rebind it. The range is kept by pointer
// and must outlive the slot's use of it.
void EnvelopeEditorCS::attachEnvelopeVT (int index, const juce::ValueTree& envelope, const juce::Colour& colour,
                                         const ParameterRange* range)
{
    if (index < 0)
        return;
    auto* undo = getProcessorUndoManager();

    // The volume and density trees are watched even if no slot edits them, and are fetched only
    // until they are valid. The volume envelope also sets the end time for all slots.
    if (! volumeEnvelope.envelopeTree.tree.isValid())
    {
        DataTree volume (getPluginDataGrandChild (id::envelopes, id::volume), undo);
        volumeEnvelope.attachTo (volume);
        listenTo (volumeEnvelope.envelopeTree.tree);
    }
    if (! densityTree.isValid())
    {
        densityTree = getPluginDataGrandChild (id::envelopes, id::density);
        listenTo (densityTree);
    }

    {
        const juce::ScopedLock sl (lock);
        // Creates every slot up to the index: with one slot present, index 3 adds three more.
        while ((int) handleControls.size() <= index)
        {
            auto c = std::make_unique<CSplineHandlesControl> (this);
            c->setBounds (getLocalBounds());
            addAndMakeVisible (c.get());
            handleControls.push_back (std::move (c));
        }

        auto& c = *handleControls[(size_t) index];
        DataTree data (envelope, undo);
        c.controller.attachTo (data);
        listenTo (envelope);
        c.colour = colour;
        c.range = range;
        c.timeOffset = 0.0f;
        c.needsRebuild = true;
        c.setVisible (true);

        // Captures the slot number and looks the slot up again when pressed. Without Shift the
        // press runs clearPointSelection on every slot, the pressed one included, so a selection
        // across envelopes is built with Shift held.
        auto pressed = [this, index]
        {
            moveEnvelopeInOrder (index, true);
            if (! juce::ModifierKeys::currentModifiers.isShiftDown())
            {
                const juce::ScopedLock l (lock);
                for (auto& other : handleControls)
                    clearPointSelection (other->controller, -1);
            }
        };
        c.onPress = pressed;
        c.onHandlePress = pressed;
        c.onReorder = [this, index] (bool toFront)
        {
            moveEnvelopeInOrder (index, toFront);
        };
        c.onContextMenu = [this] (juce::Component* target, const juce::MouseEvent& e)
        {
            contextMenu (target, {}, e);
        };
    }

    // Restacking decides which envelope is active, so it precedes the listener call and the
    // refresh that picks the value range. Raising curves changes the order of sibling components,
    // hence restackHandles straight after it.
    restackControls();
    selectionHandler->restackHandles();
    if (onActiveEnvelopeChanged)
        onActiveEnvelopeChanged();
    refreshEnvelopes();
}

void EnvelopeEditorCS::restackControls()
{
    const juce::ScopedLock sl (lock);
    std::map<int, int> order; // "displayorder" -> slot; a later slot wins a tie
    for (size_t i = 0; i < handleControls.size(); ++i)
        if (handleControls[i]->isVisible())
            order[readDisplayOrder (handleControls[i]->controller.envelopeTree.tree)] = (int) i;

    // The map runs from lowest to highest order, so the last one raised ends in front. Orders 3, 1
    // and 2 in slots 0, 1 and 2 raise slots 1, 2 and 0, and slot 0 becomes active.
    for (const auto& entry : order)
        handleControls[(size_t) entry.second]->toFront (false);

    // With nothing shown (a tab without envelopes) no envelope is being edited.
    activeEnvelope = order.empty() ? -1 : order.rbegin()->second;
    // Hidden slots are visited too, so one that was active loses that mark.
    for (size_t i = 0; i < handleControls.size(); ++i)
    {
        auto& c = *handleControls[i];
        const bool isActive = (int) i == activeEnvelope;
        if (c.active != isActive)
        {
            c.active = isActive;
            c.repaint();
        }
        showHandlesByRole (c);
    }
}

void EnvelopeEditorCS::showHandlesByRole (CSplineHandlesControl& c)
{
    // A one-point envelope is a flat line; its lone handle shows only while
    // it is the one being edited.
    c.setHandlesShown (c.active || c.controller.getNumPoints() != 1);
}

// Finds the slot by the type of its tree and changes the first match only. A newly shown envelope
// does not take over from a visible active one.
void EnvelopeEditorCS::setEnvelopeEnabled (const juce::Identifier& envelopeType, bool enabled)
{
    {
        const juce::ScopedLock sl (lock);
        for (auto& c : handleControls)
        {
            if (! c->controller.envelopeTree.tree.hasType (envelopeType))
                continue;
            if (enabled)
                c->setVisible (true);
            else
            {
                // Hidden points must not stay selected, so the selection is cleared before the
                // control disappears.
                clearPointSelection (c->controller, -1);
                c->setVisible (false);
            }
            break;
        }
    }

    envelopesShownChanged();
}

void EnvelopeEditorCS::envelopesShownChanged()
{
    // A hidden envelope cannot stay the one being edited: the front one of
    // those still shown takes its place, and is drawn as the active one.
    bool activeHidden = false;
    {
        const juce::ScopedLock sl (lock);
        // An index of -1 counts as hidden, so the first envelope shown on an empty tab becomes the
        // active one.
        activeHidden = activeEnvelope < 0 || activeEnvelope >= (int) handleControls.size()
                       || ! handleControls[(size_t) activeEnvelope]->isVisible();
        if (activeHidden)
            restackControls();
    }
    // The frame covers only the selected points of the envelopes shown.
    selectionHandler->setSelection (getSelectionBounds(), false);
    if (activeHidden)
    {
        selectionHandler->restackHandles();
        if (onActiveEnvelopeChanged)
            onActiveEnvelopeChanged();
        refreshEnvelopes();
    }
}

void EnvelopeEditorCS::moveEnvelopeInOrder (int index, bool toFront)
{
    {
        const juce::ScopedLock sl (lock);
        if (index < 0 || index >= (int) handleControls.size())
            return;

        // Unlike restackControls this counts hidden slots too, so the new order lies beyond every
        // stored one. With orders 0, 1 and 2 the front gets 3 and the back gets -1; the others are
        // not renumbered.
        std::map<int, int> order;
        for (size_t i = 0; i < handleControls.size(); ++i)
            order[readDisplayOrder (handleControls[i]->controller.envelopeTree.tree)] = (int) i;

        auto& c = *handleControls[(size_t) index];
        if (toFront)
        {
            c.controller.setDisplayOrder (order.rbegin()->first + 1);
            c.toFront (false);
            if (activeEnvelope != index)
            {
                activeEnvelope = index;
                // valueTreePropertyChanged does not react to a change of display order, so the
                // refresh is requested here.
                refreshEnvelopes();
            }
        }
        else
        {
            const int lowest = order.begin()->first - 1;
            c.controller.setDisplayOrder (lowest);
            c.toBack();
            if (activeEnvelope == index)
            {
                // Brings the map in line with the new order before the front slot is read from it.
                // If slots 0, 1 and 2 have orders 5, 3 and 4 and slot 0 goes to the back, it gets
                // 2 and slot 2 becomes active.
                for (auto it = order.begin(); it != order.end(); ++it)
                    if (it->second == index)
                    {
                        order.erase (it);
                        break;
                    }
                order[lowest] = index;
                activeEnvelope = order.rbegin()->second;
                refreshEnvelopes();
            }
        }

        for (size_t i = 0; i < handleControls.size(); ++i)
        {
            auto& other = *handleControls[i];
            const bool isActive = (int) i == activeEnvelope;
            if (other.active != isActive)
            {
                other.active = isActive;
                other.repaint(); // the active curve is drawn thicker
            }
            // activeRange returns null for a hidden slot, so the active one has to be visible.
            if (isActive)
                other.setVisible (true);
            showHandlesByRole (other);
        }
    }
    // Raising or lowering a curve disturbs the order of the selection handles, so they are stacked
    // again in both cases.
    selectionHandler->restackHandles();
    if (onActiveEnvelopeChanged)
        onActiveEnvelopeChanged();
}

// Rebuilds handles, passes the snap settings on and works out how far the time range should reach.
// Tree changes, zooming and resizing all come through here.
void EnvelopeEditorCS::updateGrid()
{
    const int grid = timeGridIndex();
    // Leaves half as much room again after the last point, with at least 1000: a last point at
    // 2000 gives 3000.
    double extent = juce::jmax (1.5 * lastPointTime (volumeEnvelope), 1000.0);
    {
        const juce::ScopedLock sl (lock);
        const bool snap = snapActive();
        // A beat is 500 time units here, the same figure paintAxes hands to the beat ticks. Grid
        // choice 3 divides by 4 and gives steps of 125.
        const double step = (double) (500.0f / gridDivisions[grid]);
        for (auto& c : handleControls)
        {
            c->rebuildHandles();
            showHandlesByRole (*c);
            if (c->snapToGrid != snap || c->timeGridStep != step || c->valueGridStep != 0.0f)
            {
                c->snapToGrid = snap;
                c->timeGridStep = step;
                c->valueGridStep = 0.0f;
                c->repaint();
            }
            if (c->isVisible())
                extent = juce::jmax (extent, 1.5 * lastPointTime (c->controller));
        }
    }
    // The extent does not fall below the end of the range currently in view.
    extent = juce::jmax (extent, readVisibleRange (visibleRange.tree).max);
    if (extent != timeExtent)
    {
        // Stored before the message goes out, because the message can lead back here through
        // visibleRangeChanged. The second pass then finds the same extent and sends nothing.
        timeExtent = extent;
        if (visibleRange.tree.isValid())
            visibleRange.tree.sendPropertyChangeMessage (id::min);
    }
    // The frame is measured again last, after the handles have been rebuilt.
    selectionHandler->setSelection (getSelectionBounds(), rubberBandActive);
}

void EnvelopeEditorCS::refreshEnvelopes()
{
    updateGrid();
    // All slots share the end of the volume envelope, whichever envelope is being edited.
    const double end = lastPointTime (volumeEnvelope);
    {
        const juce::ScopedLock sl (lock);
        for (auto& c : handleControls)
        {
            // Only slots whose limits really changed are written and repainted.
            if (c->controller.maxTimeMs != 20000.0 || c->endTime != end)
            {
                c->controller.maxTimeMs = 20000.0;
                c->endTime = end;
                c->repaint();
            }
        }
    }
    placeGuideReadouts();
    previewDirty = true;
    repaint();
}

// Tells the frame handles where to yield. Only visible handles of editable slots count, each
// tested in the coordinates of its own control.
bool EnvelopeEditorCS::pointHandleAt (juce::Point<int> p)
{
    const juce::ScopedLock sl (lock);
    for (auto& c : handleControls)
    {
        if (! c->isEditable())
            continue;
        const auto inControl = c->getLocalPoint (this, p);
        for (auto& h : c->handles)
            if (h->isVisible() && h->getBounds().contains (inControl))
                return true;
    }
    return false;
}

juce::Rectangle<double> EnvelopeEditorCS::getSelectionBounds()
{
    const juce::ScopedLock sl (lock);
    // While a segment is being dragged there is no frame; a drag that is still pending does not
    // suppress it.
    for (auto& c : handleControls)
        if (c->segmentIndex >= 0 && ! c->pendingSegmentDrag)
            return {};

    // A union by hand: a single point's box is empty but still counts.
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (auto& c : handleControls)
    {
        juce::Rectangle<double> box;
        if (! c->isEditable() || ! c->controller.getSelectedPoints (box))
            continue;
        // The first box sets the limits and later ones widen them. Single points at (100, 0.2) and
        // (300, 0.5) give x 100, y 0.2, width 200 and height 0.3.
        x0 = any ? juce::jmin (x0, box.getX()) : box.getX();
        y0 = any ? juce::jmin (y0, box.getY()) : box.getY();
        x1 = any ? juce::jmax (x1, box.getRight()) : box.getRight();
        y1 = any ? juce::jmax (y1, box.getBottom()) : box.getBottom();
        any = true;
    }
    return any ? juce::Rectangle<double> (x0, y0, x1 - x0, y1 - y0) : juce::Rectangle<double>();
}

// Only point properties that affect the curve or the frame, and the offset of a direct child of
// the envelopes tree, cause a refresh. Selection belongs here because the frame is built from it.
void EnvelopeEditorCS::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree.hasType (id::point))
    {
        if (property == id::timems || property == id::target || property == id::selected || property == id::weight)
            refreshEnvelopes();
    }
    else if (tree.getParent().hasType (id::envelopes) && property == id::offset)
        refreshEnvelopes();
}

void EnvelopeEditorCS::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    // New points need handles and may extend the time range, which updateGrid covers.
    updateGrid();
    previewDirty = true;
    repaint();
}

void EnvelopeEditorCS::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    updateGrid();
    previewDirty = true;
    repaint();
}

void EnvelopeEditorCS::valueTreeChildOrderChanged (juce::ValueTree&, int, int)
{
    updateGrid();
    repaint();
}

void EnvelopeEditorCS::paint (juce::Graphics& g)
{
    if (previewDirty)
    {
        // Cleared before rendering, so a change that arrives meanwhile marks the preview dirty
        // again and is not lost.
        previewDirty = false;
        if (previewSource != nullptr)
        {
            previewSource->pullSettings();
            const auto bg = getColour (colourid::dispbackground, {});
            const float r = bg.getFloatRed(), gr = bg.getFloatGreen(), b = bg.getFloatBlue();
            // Weighted brightness, with green counting most and blue least. Pure green gives about
            // 0.83 and is light, pure blue about 0.26 and is dark.
            const bool dark = std::sqrt (0.241f * r * r + 0.691f * gr * gr + 0.068f * b * b) < 0.5f;
            // Rendering follows the display scale within limits: at a scale of 4 the image is made
            // at 3 and stretched when drawn.
            const float resolution = juce::jlimit (0.5f, 3.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
            renderImpulsePreview (preview, *previewSource, *this, ! mainEditMode,
                                  getColour (colourid::saturationisolines, {}), dark, resolution);
        }
    }

    if (preview.image != nullptr && preview.image->isValid())
    {
        juce::Graphics::ScopedSaveState save (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImage (*preview.image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }
    else
        g.fillAll (getColour (colourid::dispbackground, {})); // an opaque component must cover its area

    if (mainEditMode && ! handleControls.empty())
        paintEarlyReflections (g);

    updateBackgroundImage (g);
}

void EnvelopeEditorCS::paintEarlyReflections (juce::Graphics& g)
{
    if (previewSource == nullptr)
        return;
    // Maps -60 to 0 dB onto 0 to 1, so -15 dB gives 0.75.
    const float x = (previewSource->getReflectionsLevelDb() + 60.0f) / 60.0f;
    const float level = reflectionLevelCurve (x);
    std::vector<juce::Point<float>> taps;
    previewSource->generateReflectionTaps (64, level, taps);
    // Tap 0 is not drawn and tap 1 is the reference, so at least two are needed.
    if (taps.size() < 2)
        return;

    // Scales all taps so that tap 1 has exactly the wanted level. With level 0.5 and a tap of 0.25
    // the factor is 2, and a later tap of 0.1 becomes 0.2.
    const float ref = level / taps[1].y;
    g.setColour (getColour (colourid::reflections, {}));
    const float first = juce::jmin (timeAxis.pixelStart, timeAxis.pixelEnd);
    const float last = juce::jmax (timeAxis.pixelStart, timeAxis.pixelEnd);
    for (size_t i = 1; i < taps.size(); ++i)
    {
        const float px = timeAxis.toPixel (taps[i].x);
        if (px < first)
            continue;
        // Stopping here relies on the taps being sorted by time.
        if (px > last)
            break;
        const float gain = std::abs (taps[i].y * ref);
        // A gain of 0.001 is -60 dB, the bottom of the axis, so weaker taps would have no height.
        if (gain <= 0.0009999996f)
            continue;
        // A doubling of gain is 6.0206 dB. A gain of 0.5 gives about -6 dB and ends at roughly 0.9
        // of the value axis.
        const float db = 6.0206f * fastLog2 (gain);
        const float y = valueAxis.toPixel ((db + 60.0f) / 60.0f);
        g.drawLine (px, (float) getHeight(), px, y, 0.65f);
    }
}

void EnvelopeEditorCS::paintOverChildren (juce::Graphics& g)
{
    if (! rubberBandActive)
    {
        selectionHandler->paintFrame (g);
        return;
    }

    // The drag corners are kept as axis values and converted at each paint, so the band stays with
    // the data if the visible range moves.
    const juce::Point<float> a (timeAxis.toPixel (dragStart.x), valueAxis.toPixel (dragStart.y));
    const juce::Point<float> b (timeAxis.toPixel (dragCurrent.x), valueAxis.toPixel (dragCurrent.y));
    auto band = juce::Rectangle<float> (a, b);
    // A time-only band reaches 5 pixels past both edges, which puts its top and bottom frame lines
    // out of sight.
    if (rubberBandTimeOnly)
        band = band.withY (-5.0f).withHeight ((float) getHeight() + 10.0f);
    g.setColour (getColour (colourid::displaydragrect, {}));
    g.fillRect (band);
    g.setColour (getColour (colourid::displaydragrectframe, {}));
    g.drawRect (band, 0.75f);
}

void EnvelopeEditorCS::paintAxes (juce::Graphics& g)
{
    labelWidth = 16.0f;
    const ParameterRange* range = activeRange();

    auto& readout = *valueGuide->readout;
    if (readout.readoutRange != range)
    {
        readout.readoutRange = range;
        readout.repaint();
    }

    if (range != nullptr)
    {
        for (const auto& tick : range->ticks)
        {
            // Level 2 ticks get no label, nor does the maximum, which lies at the top where the
            // unit is written.
            if (tick.level == 2 || tick.value == range->maximum)
                continue;
            addAxisTick (g, valueAxis, range->valueToDisplayText (tick.value), 16.0f, 1, range->convertTo0to1 (tick.value),
                         gridColour);
        }
    }

    if (timeAxisInBeats)
        addScaledAxisTicks (g, timeAxis, snapActive(), gridDivisions[timeGridIndex()], 500.0f);
    else
        addTimeAxisTicks (g, timeAxis);

    if (range != nullptr)
    {
        // A unit can depend on the value, so the one for the default value stands for the whole
        // axis.
        const auto unit = range->getUnit (range->defaultValue);
        if (unit.isNotEmpty())
        {
            const float w = (float) getWidth(), h = (float) getHeight();
            // With at least 20 pixels of width the label is 16 wide and starts 18 from the right
            // edge; the lower limits keep its size from going negative in a tiny editor.
            const float m = juce::jmin (w, 20.0f);
            // A line of the label font below the top edge: superscripts reach above an 8-pixel box.
            addAxisLabel ({ { w - m + 2.0f, 3.0f, juce::jmax (m - 4.0f, 0.0f), h < 14.0f ? juce::jmax (h - 4.0f, 0.0f) : 10.0f },
                            unit,
                            juce::Justification::right,
                            gridColour });
        }
    }
}

void EnvelopeEditorCS::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    timeAxis.pixelStart = 4.0f;
    timeAxis.pixelEnd = w - 4.0f;
    // The scale is derived from the ends, so it must be updated after they are written and before
    // anything is converted to pixels.
    timeAxis.updateScale();
    valueAxis.pixelStart = h - 4.0f;
    valueAxis.pixelEnd = 4.0f;
    valueAxis.updateScale();
    {
        const juce::ScopedLock sl (lock);
        for (auto& c : handleControls)
            c->setBounds (getLocalBounds());
    }
    // Comes after the axes and control bounds, because handle positions depend on both.
    updateGrid();

    auto& t = *timeGuide->readout;
    t.setBounds (t.getX(), getHeight() - 13, 28, 13);
    t.offset = { 13.0f, 0.0f };
    t.repaint();
    auto& v = *valueGuide->readout;
    v.setBounds (getWidth() - 20, v.getY(), 20, 12);
    // Runs last, as it replaces the provisional readout widths set above with fitted ones.
    placeGuideReadouts();
}
} // namespace hvk
