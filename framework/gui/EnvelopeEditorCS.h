#pragma once

// The large graph in which the reverb's spline envelopes are edited: one
// handle control per envelope slot over a common time axis, the active
// envelope on top, a rubber band and selection frame, two mouse guides, the
// point menu, and the impulse picture behind the curves.

#include "framework/core/DataTree.h"
#include "framework/gui/CSplineHandlesControl.h"
#include "framework/gui/CSplinePointSelection.h"
#include "framework/gui/GraphDisplay.h"
#include "framework/gui/GraphDisplayMouseGuide.h"
#include "framework/gui/ImpulsePreview.h"
#include "framework/gui/PluginComponent.h"
#include "framework/gui/SelectionRectHandler.h"

#include <functional>
#include <memory>
#include <vector>

namespace hvk
{
class PluginEditor;

class EnvelopeEditorCS : public PluginComponent, public GraphDisplay
{
public:
    using ImpulsePreviewState = hvk::ImpulsePreviewState;

    explicit EnvelopeEditorCS (PluginEditor* editor);
    ~EnvelopeEditorCS() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseGuideMoved() override;
    juce::Point<double> snapPosition (const juce::Point<double>& value) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    bool keyPressed (const juce::KeyPress& key) override;
    bool autoScroll (int x, int y, int edgeDistance, int maxSpeed) override;
    void paintAxes (juce::Graphics& g) override;

    void attachVisibleRangeVT (const juce::ValueTree& parent);
    void attachEnvelopeVT (int index, const juce::ValueTree& envelope, const juce::Colour& colour, const ParameterRange* range);
    void setEnvelopeEnabled (const juce::Identifier& envelopeType, bool enabled);
    // After envelopes were shown or hidden: the front one shown becomes the
    // active one when the active one was hidden, and the selection frame
    // covers only what is shown.
    void envelopesShownChanged();
    // Whether a point's handle of an envelope shown lies at the pixel.
    bool pointHandleAt (juce::Point<int> p);
    void moveEnvelopeInOrder (int index, bool toFront);
    void refreshEnvelopes();
    void updateGrid();
    juce::Rectangle<double> getSelectionBounds();
    void contextMenu (juce::Component* target, juce::Rectangle<int> area, const juce::MouseEvent& e);
    // The point menu as contextMenu shows it.
    juce::PopupMenu buildContextMenu (juce::Component* target, const juce::MouseEvent& e);
    void repeatSelection();

    static void renderImpulsePreview (ImpulsePreviewState& state, ImpulsePreviewSource& data, GraphDisplay& display,
                                      bool withReflections, const juce::Colour& isolineColour, bool darkBackground,
                                      float resolution);

    std::function<void()> onActiveEnvelopeChanged;
    DisplayAxisLinear timeAxis { 0.0, 1000.0, 4.0f, 596.0f };
    DisplayAxisLinear valueAxis { 0.0, 1.0, 396.0f, 4.0f };
    ImpulsePreviewState preview;
    // What the picture and the early reflections are made from; set by the product editor.
    ImpulsePreviewSource* previewSource = nullptr;
    bool previewDirty = false;
    double timeExtent = 1000.0;
    juce::Point<double> dragStart;
    juce::Point<double> dragCurrent;
    bool rubberBandActive = false;
    bool rubberBandTimeOnly = false;
    bool timeAxisInBeats = false;
    std::vector<std::unique_ptr<CSplineHandlesControl>> handleControls;
    juce::CriticalSection lock;
    GraphDragHandle* draggedHandle = nullptr;
    CSplineEnvelopeController volumeEnvelope;
    juce::ValueTree densityTree;
    juce::ValueTree params;
    DataTree visibleRange { nullptr };
    std::unique_ptr<SelectionRectHandler> selectionHandler;
    std::unique_ptr<GraphDisplayMouseGuide> timeGuide;
    std::unique_ptr<GraphDisplayMouseGuide> valueGuide;
    int activeEnvelope = 0;
    bool mainEditMode = false;

private:
    juce::UndoManager* getProcessorUndoManager();
    void visibleRangeChanged();
    void listenTo (juce::ValueTree tree);
    void restackControls();
    void showHandlesByRole (CSplineHandlesControl&);
    const ParameterRange* activeRange();
    void placeGuideReadouts();
    bool snapActive() const;
    int timeGridIndex() const;
    juce::Point<double> toValues (juce::Point<float> pixel) const;
    void paintEarlyReflections (juce::Graphics& g);

    // Listeners sit on ValueTree objects, not on the shared data: keep each registered object alive and unmoved.
    std::vector<std::unique_ptr<juce::ValueTree>> listenedTrees;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvelopeEditorCS)
};

} // namespace hvk
