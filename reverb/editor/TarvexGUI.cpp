/*
 * Builds the plug-in's editor and ties its controls to the processor's value tree. Many controls
 * are bound straight to a property with the shared undo manager; others hook one callback on the
 * control and another on the property, so that changes made elsewhere, such as an undo, also reach
 * the screen. The make helpers create and style one control each, and the build methods combine
 * them section by section. They read the colour scheme, the params and envelopes trees and the
 * undo pointer, so the constructor must fill these first.
 */
#include "reverb/editor/TarvexGUI.h"

#include "framework/core/Identifiers.h"
#include "framework/core/StandardRanges.h"
#include "framework/gui/ControlHelpers.h"
#include "framework/gui/ColourIds.h"
#include "framework/gui/ColourScheme.h"
#include "framework/gui/DrawnIcons.h"
#include "framework/gui/FontOptions.h"
#include "framework/gui/PresetGUIManager.h"
#include "reverb/processor/ReverbDataController.h"
#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/processor/TarvexAudioProcessor.h"
#include "reverb/editor/TarvexColourIds.h"
#include "reverb/processor/TarvexRanges.h"

using namespace hvk;

// Works in a fixed order: colours, data handles, controls, first layout, then the remaining
// callbacks, which act on finished controls. undo is borrowed from the processor and may be null,
// so it is checked before it is dereferenced here.
TarvexGUI::TarvexGUI (TarvexAudioProcessor* p)
    : hvk::PluginEditor (p), tarvexProcessor (*p), undo (p->undoManager.get())
{
    // The defaults go in before the saved scheme is loaded. The other way round they would
    // overwrite the colours the scheme has just set.
    addProductColours();
    // Key shortcuts reach the editor even when none of its controls has been clicked.
    setWantsKeyboardFocus (true);

    // A ValueTree is a handle to shared data, so this member and the ones below refer to the
    // plug-in's own state and not to a copy. If the child is missing the handle is invalid, and
    // reading the scheme name gives an empty string.
    globalParamsTree = pluginData.getChildWithName (id::globalparams);
    if (colourScheme != nullptr)
        colourScheme->loadScheme (globalParamsTree.getProperty (id::guicolorscheme).toString());

    envelopesTree = pluginData.getChildWithName (id::envelopes);
    fillRowRecords();

    // Must be set before the build methods run: they hand params to each control they bind, and a
    // control bound to an invalid tree would have no property to follow.
    params = pluginData.getChildWithName (id::params);
    paramsData.undoManager = undo;
    paramsData.tree = params;

    // Created before buildEnvelopeArea, which passes *reverbData to the impulse preview by
    // reference.
    reverbData = std::make_unique<ReverbDataController>();
    reverbData->attachToData (nullptr, undo, pluginData, false);

    buildTopBar();
    buildEnvelopeArea();
    buildParameterPanel();
    buildMainTab();
    buildEnvelopeRows();
    buildDynamicsTab();
    buildTabs();
    collectTabGroups();
    // The property, not a button, drives the mode, so an undo that restores enveditmode switches
    // the view just as a click does.
    paramsData.addPropertyCallback (id::enveditmode, [this] (const juce::var& v)
                                    {
                                        editModeAction (v);
                                    });

    // setSize calls resized() at once, so the controls it lays out must exist by now. That is why
    // it follows the build methods.
    setSize (baseWidth, baseHeight);
    // The meters clamp to their display range, which exists once laid out.
    inputMeterAction (params.getProperty (id::inputmeter));
    duckingMeterAction (params.getProperty (id::duckingmeter));
    // Copied only after the meter actions have run, so that the held peak starts from the level
    // they leave and not from an earlier one.
    inputMeter->meter->heldPeak = inputMeter->meter->level;
    duckingMeter->heldPeak = duckingMeter->level;

    paramsData.addPropertyCallback (id::timebase, [this] (const juce::var& v)
                                    {
                                        timeBaseAction (v);
                                    });
    // The host may change the output count with the editor open: the stereo
    // tab leaves (or joins) the strip, and its controls with it.
    paramsData.addPropertyCallback (id::numoutch, [this] (const juce::var&)
                                    {
                                        // The callback's own value is the output count, so the
                                        // current mode is read from params instead.
                                        editModeAction (params.getProperty (id::enveditmode));
                                        // Called by hand because the editor's size has not
                                        // changed, so JUCE would not run the layout itself.
                                        resized();
                                    });
    paramsData.addPropertyCallback (id::predelaybase, [this] (const juce::var& v)
                                    {
                                        preDelayBaseAction (v);
                                    });
    // Tells JUCE that nothing behind the editor needs drawing, so painting has to cover the whole
    // area.
    setOpaque (true);

    if (undo != nullptr)
    {
        undo->addChangeListener (this);
        // The change listener reports later changes only, so the state at opening is set here.
        // Without it the buttons would look usable on an empty history until the first edit.
        undoButton->setEnabled (undo->canUndo());
        redoButton->setEnabled (undo->canRedo());
    }

    undoButton->onClick = [this]
    {
        undoAction();
    };
    redoButton->onClick = [this]
    {
        redoAction();
    };
    titleButton->onClick = [this]
    {
        settingsAction();
    };
    settingsButton->onClick = [this]
    {
        settingsAction();
    };
    settingsButton->linkedComponent = titleButton.get();

    // JUCE flips the toggle state before it calls onClick, so bypassClickAction already sees the
    // new state. Unlike the buttons from makeToggleButton, this one is not bound to a property;
    // the bypass callback below carries changes the other way.
    bypassButton->setClickingTogglesState (true);
    bypassButton->onClick = [this]
    {
        bypassClickAction();
    };
    paramsData.addPropertyCallback (id::bypass, [this] (const juce::var& v)
                                    {
                                        bypassAction (v);
                                    });

    // Both labels are dereferenced unchecked, so the build methods must have created them by this
    // point.
    for (auto* label : { thresholdDragLabel.get(), lookaheadDragLabel.get() })
    {
        label->nameLabel.setColour (juce::Label::textColourId, schemeColour (colourid::textmain));
        label->valueLabel.setColour (juce::Label::textColourId, schemeColour (colourid::textmain));
    }
    variationButton->setColour (juce::TextButton::buttonColourId, schemeColour (colourid::backgroundtopmost));
    variationButton->setColour (juce::TextButton::buttonOnColourId, schemeColour (colourid::selectionmain));
    variationButton->setColour (juce::TextButton::textColourOffId, schemeColour (colourid::buttoncontent));
    variationButton->setColour (juce::TextButton::textColourOnId, schemeColour (colourid::buttoncontent));
}

// Cuts the links that lead back into the editor before its members are destroyed, since a late
// callback would otherwise run on a half-destroyed object. A new callback that captures the editor
// needs its own release here unless its owner is already covered.
TarvexGUI::~TarvexGUI()
{
    // The undo manager belongs to the processor, which outlives the editor, and it would go on
    // notifying a deleted listener.
    if (undo != nullptr)
        undo->removeChangeListener (this);

    // Callbacks that reach back into the editor go before the members they use.
    volumeEnvelope.onChange = nullptr;
    // A row record may have no knob, hence the null check. The addresses of the rows are listed so
    // that the loop clears the members themselves and not copies.
    for (auto* row : { &mainRow, &freqsRow, &effectsRow, &stereoRow })
        for (auto& record : *row)
            if (record.knob != nullptr)
                record.knob->controller.onChange = nullptr;
    if (envelopeEditor != nullptr)
    {
        envelopeEditor->onActiveEnvelopeChanged = nullptr;
        // The editor component holds a plain pointer to the preview source, which is a separate
        // member. Clearing it makes the order in which the two are destroyed irrelevant.
        envelopeEditor->previewSource = nullptr;
    }
    // Cleared before the tree is let go, so whatever the reassignment sets off finds no callback
    // to run.
    paramsData.propertyCallbacks.clear();
    paramsData.tree = {};
    reverbTimeData.propertyCallbacks.clear();
    visibleRangeData.onPropertyChange = nullptr;
}

// Looks a colour up by its identifier. Without a scheme the result is juce::Colour(), which is
// transparent black, so callers need no check of their own. The helpers store the result in the
// control at creation, so a later scheme change does not reach it through this call.
juce::Colour TarvexGUI::schemeColour (const juce::Identifier& cid) const
{
    return colourScheme != nullptr ? colourScheme->getColour (cid, {}) : juce::Colour();
}

// Stores the index among the component's own properties, so code that holds only a juce::Component
// can read it without knowing the control's type.
void TarvexGUI::setParameterId (juce::Component& c, int index)
{
    c.getProperties().set (id::parameterid, index);
}

// Registers the default colours that the framework's scheme does not get from elsewhere in this
// constructor. For example, the row for envlowcutpoles becomes hue 152, saturation 100, lightness
// 45 and alpha 255, which is fully opaque.
void TarvexGUI::addProductColours()
{
    if (colourScheme == nullptr)
        return;

    for (const auto& entry : colourid::okhslDefaults)
        colourScheme->setColourOkhsl (*entry.id, (int) entry.hue, (int) entry.saturation, (int) entry.lightness, 255);

    // These two are given as ARGB values, outside the OKHSL table; the leading FF makes them
    // opaque.
    colourScheme->setColour (colourid::widgetrail, juce::Colour (0xFFB4B4B4));
    colourScheme->setColour (colourid::reflections, juce::Colour (0xFFE69100));
}

//==============================================================================
// Construction helpers

void TarvexGUI::makeLabel (std::unique_ptr<LabelColoredUnderlay>& member, const char* text, const char* tooltip)
{
    // Decoded as UTF-8 because JUCE's plain char constructor expects ASCII, and units or symbols
    // beyond it would come out garbled. The one string serves as both component name and shown
    // text.
    const auto t = juce::String::fromUTF8 (text);
    member = std::make_unique<LabelColoredUnderlay> (t, t);
    member->setUnderlayColour (juce::Colour (0x00000000));
    member->setFont (FontOptions (juce::Font::getDefaultSansSerifFontName(), "Regular", 13.0f));
    member->setJustificationType (juce::Justification::centred);
    // Centred texts in cells sized to them: one pixel each side, not JUCE's five.
    member->setBorderSize ({ 1, 1, 1, 1 });
    member->setEditable (false, false, false);
    member->setColour (juce::Label::textColourId, schemeColour (colourid::textmain));
    member->setTooltip (juce::String::fromUTF8 (tooltip));
    // Narrow cells: squeeze a long text rather than cut it.
    member->setMinimumHorizontalScale (0.6f);
    addAndMakeVisible (*member);
}

// Creates a knob and binds it to a property of params. It always uses that tree, unlike
// makeComboBox and makeToggleButton, which are told which tree to use.
void TarvexGUI::makeKnob (std::unique_ptr<hvKnob2>& member, const char* name, const juce::Identifier& property,
                          const ParameterRange* range, const juce::String& tooltip)
{
    member = std::make_unique<hvKnob2> (name);
    member->setTooltip (tooltip);
    // Set before the binding, because a new JUCE slider spans 0 to 10 and values are limited to
    // the range in force. The interval of 0 means no steps.
    member->setRange (0.0, 1.0, 0.0);
    member->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    member->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    // Binding also sets the double-click value: the range's default, limited to the range.
    member->attachWithParamRange (params, property, range, undo);
    addAndMakeVisible (*member);
}

// Replaces whatever the member held, so a second call would delete the first box along with
// callbacks set on it. Callers therefore add onChange and justification afterwards, as
// buildEnvelopeArea does for the time grid.
void TarvexGUI::makeComboBox (std::unique_ptr<ComboBoxVT>& member, const juce::ValueTree& tree, const juce::Identifier& property,
                              const ParameterRange* range, const juce::String& tooltip)
{
    member = std::make_unique<ComboBoxVT> (juce::String());
    member->setTooltip (tooltip);
    addAndMakeVisible (*member);
    member->attachWithParamRange (tree, property, range, undo);
    member->setColour (juce::ComboBox::backgroundColourId, schemeColour (colourid::backgroundtopmost));
    member->setColour (juce::ComboBox::textColourId, schemeColour (colourid::buttoncontent));
    member->setColour (juce::PopupMenu::backgroundColourId, schemeColour (colourid::popupbackground));
    member->setColour (juce::ComboBox::arrowColourId, schemeColour (colourid::buttoncontent));
    member->setColour (juce::Label::textColourId, schemeColour (colourid::buttoncontent));
    member->setColour (juce::Label::textWhenEditingColourId, schemeColour (colourid::buttoncontent));
    member->setColour (juce::TextEditor::highlightedTextColourId, schemeColour (colourid::buttoncontent));
    member->setColour (juce::CaretComponent::caretColourId, schemeColour (colourid::buttoncontent));
}

// Creates an icon button whose on/off state is bound to a property, with undo. The icon is only
// lent: callers keep it in a local that is freed soon after the call, so the button must not hold
// on to the pointer.
void TarvexGUI::makeToggleButton (std::unique_ptr<IconButtonVT>& member, const juce::ValueTree& tree,
                                  const juce::Identifier& property, juce::Drawable* icon, const juce::String& tooltip)
{
    member = std::make_unique<IconButtonVT> (juce::String());
    member->setTooltip (tooltip);
    member->setImages (icon);
    member->setColour (juce::TextButton::buttonColourId, schemeColour (colourid::backgroundtopmost));
    member->imageIndent = 0.5f;
    // imageIndent is a plain field and assigning it triggers nothing, so the layout and redraw are
    // requested by hand.
    member->resized();
    member->repaint();
    member->setClickingTogglesState (true);
    member->attachToProperty (tree, property, undo);
    addAndMakeVisible (*member);
}

// A toggle button with the power icon. The icon lives in this function and is freed on return,
// after makeToggleButton has finished with it.
void TarvexGUI::makeEnableButton (std::unique_ptr<IconButtonVT>& member, const juce::ValueTree& tree,
                                  const juce::Identifier& property, const juce::String& tooltip)
{
    std::unique_ptr<juce::Drawable> icon (createPowerIcon (schemeColour (colourid::buttoncontent)));
    makeToggleButton (member, tree, property, icon.get(), tooltip);
}

// Unlike makeToggleButton, this binds no property. With toggleable false a click leaves the
// button's state alone, so the caller has to set it to show which choice is active.
void TarvexGUI::makeRadioButton (std::unique_ptr<juce::TextButton>& member, const juce::String& name, bool toggleable,
                                 const juce::String& tooltip)
{
    member = std::make_unique<juce::TextButton> (name);
    addAndMakeVisible (*member);
    member->setTooltip (tooltip);
    member->setClickingTogglesState (toggleable);
    member->setColour (juce::TextButton::buttonColourId, schemeColour (colourid::backgroundtopmost));
    member->setColour (juce::TextButton::buttonOnColourId, schemeColour (colourid::selectionmain));
    member->setColour (juce::TextButton::textColourOffId, schemeColour (colourid::buttoncontent));
    member->setColour (juce::TextButton::textColourOnId, schemeColour (colourid::buttoncontent));
}

// Binds a label that already exists, adding the editor's undo manager so that drags can be undone
// like the other controls' edits.
void TarvexGUI::attachDragLabel (DragLabelVT& label, const juce::ValueTree& tree, const juce::Identifier& property,
                                 const ParameterRange* range)
{
    label.attachWithParamRange (tree, property, range, {}, undo, 0, {});
}

//==============================================================================
// Sections

void TarvexGUI::buildTopBar()
{
    // An unseen click area: it has no text and its colours have alpha 0, while titleLabel, added
    // after it, draws the name on top.
    titleButton = std::make_unique<juce::TextButton> ("new button");
    addAndMakeVisible (*titleButton);
    titleButton->setButtonText ({}); // only the title label shows
    titleButton->setTooltip ("Click to open the plugin settings and info page.");
    titleButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00FFFFFF));
    titleButton->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x004444FF));

    titleLabel = std::make_unique<juce::Label> ("title", "Tarvex");
    addAndMakeVisible (*titleLabel);
    titleLabel->setFont (FontOptions (juce::Font::getDefaultSansSerifFontName(), "Bold", 23.0f));
    titleLabel->setJustificationType (juce::Justification::centredLeft);
    titleLabel->setEditable (false, false, false);
    titleLabel->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    titleLabel->setColour (juce::Label::textColourId, schemeColour (colourid::texttitle));

    settingsButton = std::make_unique<GearButton> ("settings button");
    addAndMakeVisible (*settingsButton);
    settingsButton->setTooltip (titleButton->getTooltip());
    settingsButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));

    presetSection = std::make_unique<PresetSection> (this);
    addAndMakeVisible (*presetSection);

    // Both buttons share this setup and differ in name and icon direction. Their enabled state is
    // left to the constructor, which knows the undo history.
    const auto makeUndoRedo = [this] (std::unique_ptr<IconButtonVT>& member, const char* name, bool redo)
    {
        member = std::make_unique<IconButtonVT> (name);
        addAndMakeVisible (*member);
        auto icon = createUndoIcon (redo, schemeColour (colourid::buttoncontent));
        member->setImages (icon.get());
        member->imageIndent = 1.0f;
        member->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    };
    makeUndoRedo (undoButton, "undo", false);
    makeUndoRedo (redoButton, "redo", true);

    bypassButton = std::make_unique<IconButtonVT> ("new button");
    addAndMakeVisible (*bypassButton);
    bypassButton->setTooltip ("Enable audio processing. When disabled, the audio goes through the plugin unaltered. "
                              "Supported hosts hook up plugin bypass to this button.");
    {
        std::unique_ptr<juce::Drawable> icon (createPowerIcon (schemeColour (colourid::buttoncontent)));
        bypassButton->setImages (icon.get());
    }
    bypassButton->setColour (juce::TextButton::buttonColourId, schemeColour (colourid::backgroundtop));
    bypassButton->imageIndent = 1.5f;

    presetManager = std::make_unique<PresetGUIManager> (pluginData, juce::String(), "trvxpreset",
                                                        tarvexProcessor.getDataSubFolder ("Presets"), id::loadprogram,
                                                        id::exportprogram);
    // A plain back pointer to this editor, which owns the manager.
    presetManager->editor = this;

    // addChildComponent leaves the pane hidden, so opening the editor does not show it.
    settingsPane = std::make_unique<TarvexSettingsPane> (this);
    addChildComponent (*settingsPane);

    // The label lies over titleButton and would swallow its clicks; this lets them through to the
    // button below.
    titleLabel->setInterceptsMouseClicks (false, false);

    const juce::String cmd = hvk::commandKeyName();
    redoButton->setTooltip ("**Redo** the last undo step.\nShortcut: Shift-" + cmd + "-Z, " + cmd + "-Y");
    undoButton->setTooltip ("**Undo** the last step.\nShortcut: " + cmd + "-Z");
}

// Sets up the envelope display, the slider for its visible range and the time grid controls. It
// needs envelopesTree, params and reverbData, all filled by the constructor beforehand.
void TarvexGUI::buildEnvelopeArea()
{
    envelopeEditor = std::make_unique<EnvelopeEditorCS> (this);
    envelopeEditor->attachVisibleRangeVT (envelopesTree);
    envelopeEditor->onActiveEnvelopeChanged = [this]
    {
        activeEnvelopeAction();
    };
    // Keeps references into the editor's data, so reverbData must stay alive as long as the
    // preview is used. The envelope editor receives only a plain pointer; ownership stays with
    // this class.
    previewSource = std::make_unique<TarvexImpulsePreviewSource> (*reverbData, params);
    envelopeEditor->previewSource = previewSource.get();
    addAndMakeVisible (*envelopeEditor);

    visibleRangeSlider = std::make_unique<GrabRangeSlider> ("visible range");
    addAndMakeVisible (*visibleRangeSlider);
    visibleRangeSlider->setRange (0.0, 1.0);
    visibleRangeSlider->setSliderStyle (juce::Slider::TwoValueHorizontal);
    visibleRangeSlider->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    visibleRangeSlider->railColour = schemeColour (colourid::scrollbarrail);
    visibleRangeSlider->handleColour = schemeColour (colourid::scrollbarhandle);
    visibleRangeSlider->handleSelectedColour = schemeColour (colourid::scrollbarhandleselected);
    visibleRangeData.undoManager = undo;
    // The slider and this stored range follow each other: moving a thumb runs rangeSliderAction,
    // and a change to the visrange tree from any source runs visibleRangeAction.
    visibleRangeData.tree = envelopesTree.getChildWithName (id::visrange);
    visibleRangeSlider->onValueChange = [this]
    {
        rangeSliderAction();
    };
    visibleRangeData.onPropertyChange = [this] (juce::ValueTree&, juce::Identifier)
    {
        visibleRangeAction();
    };
    // The callback above reports changes only, so one direct call brings the slider to the range
    // already stored.
    visibleRangeAction();

    makeComboBox (timeGridBox, params, id::timegrid, &pr::timeGridRange,
                  "Select the **beat grid** display step size in beats (1/4 beat means one per each 16th note.");
    timeGridBox->setJustificationType (juce::Justification::centred);
    timeGridBox->onChange = [this]
    {
        refreshEnvelopes();
    };

    {
        auto icon = createMagnetIcon (schemeColour (colourid::buttoncontent));
        makeToggleButton (snapGridButton, params, id::snapgrid, icon.get(),
                          "Snap edited envelope points to the time grid and display the grid as lines.");
    }
    // Replaces the 0.5 that makeToggleButton has set, so the layout and redraw have to be
    // repeated.
    snapGridButton->imageIndent = -0.5f;
    snapGridButton->resized();
    snapGridButton->repaint();
    // Listens to the property and not to the button, so the grid lines are also redrawn when an
    // undo changes the setting.
    paramsData.addPropertyCallback (id::snapgrid, [this] (const juce::var&)
                                    {
                                        envelopeEditor->repaint();
                                    });
}
