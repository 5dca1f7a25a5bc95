/*
 * Binds an editor window to the processor's state tree and runs its periodic work. The constructor
 * listens to the tree, loads the colour scheme and applies the stored refresh rate and tooltip
 * setting through the same handler that later property changes use. The timer then counts down the
 * undo and wheel delays and ends with the derived editor's own tick. One look-and-feel serves the
 * open editors: the first to open creates it and the last to close deletes it.
 */
#include "framework/gui/PluginEditor.h"

#include "framework/core/Identifiers.h"
#include "framework/core/PluginProcessor.h"
#include "framework/gui/ColourIds.h"
#include "framework/gui/ColourScheme.h"
#include "framework/gui/LookNFeel.h"
#include "framework/gui/PdfContext.h"
#include "framework/gui/PresetGUIManager.h"

namespace hvk
{
std::atomic<int> PluginEditor::numOpenEditors { 0 };
LookNFeel* PluginEditor::sharedLookNFeel = nullptr;

PluginEditor::PluginEditor (PluginProcessor* processor)
    : juce::AudioProcessorEditor (processor), pluginProcessor (*processor)
{
    // fetch_add gives the count before the increment, so 0 marks the first open editor.
    if (numOpenEditors.fetch_add (1) == 0)
    {
        sharedLookNFeel = new LookNFeel();
        juce::Font::setDefaultMinimumHorizontalScaleFactor (1.0f);
        juce::Desktop::getInstance().setDefaultLookAndFeel (sharedLookNFeel);
        // Faces resolved before the embedded family existed must not linger.
        juce::Typeface::clearTypefaceCache();
        juce::MouseEvent::setDoubleClickTimeout (300);
    }

    pluginData = processor->pluginData;
    pluginData.addListener (this);
    globalParams = pluginData.getChildWithName (id::globalparams);
    globalParams.addListener (this);

    // The scheme must be loaded before the colours are read from it further down.
    colourScheme = std::make_unique<ColourScheme> (processor->getDataSubFolder ("ColorSchemes"));
    colourScheme->loadScheme (globalParams.getProperty (id::guicolorscheme).toString());

    auto params = pluginData.getChildWithName (id::params);

    // A missing count reads as 0, so the first editor stores 1. The null undo manager keeps this
    // bookkeeping out of the user's undo history.
    if (params.isValid())
        params.setProperty (id::editorsopen, (int) params.getProperty (id::editorsopen) + 1, nullptr);

    // Replays the two settings as if they had just changed; without the first call the timer would
    // not start until the rate was next edited.
    valueTreePropertyChanged (globalParams, id::guirate);
    valueTreePropertyChanged (globalParams, id::tooltips);

    // The editor has no parent yet, so this is the default look-and-feel, and the colours set on
    // it are shared with other open editors.
    auto& lf = getLookAndFeel();
    const auto schemeColour = [this] (const juce::Identifier& cid)
    {
        return colourScheme->getColour (cid, {});
    };
    lf.setColour (juce::PopupMenu::highlightedBackgroundColourId, schemeColour (colourid::selectionlist));
    lf.setColour (juce::PopupMenu::backgroundColourId, schemeColour (colourid::popupbackground).withAlpha ((juce::uint8) 0xfc));
    lf.setColour (juce::PopupMenu::textColourId, schemeColour (colourid::popuptext));
    lf.setColour (juce::PopupMenu::highlightedTextColourId, schemeColour (colourid::popuptext));
    lf.setColour (juce::PopupMenu::headerTextColourId, schemeColour (colourid::popuptext));
    lf.setColour (LookNFeel::tooltipTextColourId, schemeColour (colourid::tooltiptext));
    lf.setColour (LookNFeel::tooltipBackgroundColourId, schemeColour (colourid::tooltipbackground));

    // True includes events of nested children, so turning the wheel over a control inside the
    // editor also restarts the hold.
    addMouseListener (&wheelCountdown, true);
}

PluginEditor::~PluginEditor()
{
    removeMouseListener (&wheelCountdown);

    auto params = pluginData.getChildWithName (id::params);

    // The lower bound of 1 keeps the count from going negative: 3 becomes 2, while 0 or a missing
    // value gives 0.
    if (params.isValid())
        params.setProperty (id::editorsopen, juce::jmax ((int) params.getProperty (id::editorsopen), 1) - 1, nullptr);

    // fetch_sub gives the count before the decrement, so 1 marks the last editor.
    if (numOpenEditors.fetch_sub (1) == 1)
    {
        delete sharedLookNFeel;
        sharedLookNFeel = nullptr;
        juce::Typeface::clearTypefaceCache();
    }

    tooltipWindow.reset();
    // Each listener is removed while its handle still refers to the shared tree; clearing the
    // handle first would leave nothing to remove it from.
    globalParams.removeListener (this);
    globalParams = {};
    pluginData.removeListener (this);
    pluginData = {};
    colourScheme.reset();
    presetManager.reset();
    stopTimer();
}

int PluginEditor::timerIntervalForRate (const juce::var& rate)
{
    // The settings file gives the rate back as text ("30.0"): read text as a number.
    const float r = (rate.isVoid() || rate.isObject() || rate.isArray()) ? 0.0f : (float) rate;

    // The negated comparison also catches NaN, so an unusable rate or one below 1 falls back to
    // one tick a second.
    if (! (r >= 1.0f))
        return 1000;

    // 30 gives 33 ms and 60 gives 16 ms, both truncated; rates above 250 are capped, so the
    // interval does not fall below 4 ms.
    return juce::jmax (1, (int) (1000.0f / juce::jmin (r, 250.0f)));
}

void PluginEditor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == globalParams)
    {
        if (property == id::tooltips)
        {
            const bool on = (bool) tree.getProperty (id::tooltips);

            // The window's existence is the current state, so a repeated notification does not
            // rebuild it.
            if (on == (tooltipWindow != nullptr))
                return;

            if (on)
            {
                tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 1000);
                tooltipWindow->setOpaque (false);
            }
            else
            {
                tooltipWindow.reset();
            }
        }
        else if (property == id::guirate)
        {
            startTimer (timerIntervalForRate (tree.getProperty (id::guirate)));
        }

        return;
    }

    // The listener on the root also hears changes deeper in the tree, so the parent test accepts
    // only the params node directly beneath it.
    if (tree.hasType (id::params) && tree.getParent() == pluginData && property == id::progname && presetManager != nullptr)
        presetManager->currentProgramName = tree.getProperty (id::progname).toString();
}

juce::UndoManager* PluginEditor::getUndoManager() const
{
    return pluginProcessor.undoManager.get();
}

void PluginEditor::timerCallback()
{
    const int period = getTimerInterval();
    // At 33 ms a tick, 500 first drops below zero on the 16th tick. It goes on falling while a
    // condition below blocks, so the transaction is closed on the first tick after the block ends.
    undoCountdownMs -= period;

    // Stops counting once negative, which is the idle state; a wheel movement sets it back to 250.
    if (wheelCountdown.countdownMs >= 0.0)
        wheelCountdown.countdownMs -= period;

    const bool buttonHeld = (juce::ModifierKeys::currentModifiers.getRawFlags() & juce::ModifierKeys::allMouseButtonModifiers) != 0;

    if (undoCountdownMs < 0 && ! buttonHeld && wheelCountdown.countdownMs < 0.0 && ! keepUndoTransactionOpen())
    {
        if (auto* um = getUndoManager(); um != nullptr && um->getNumActionsInCurrentTransaction() > 0)
            um->beginNewTransaction();

        undoCountdownMs = 500;
    }

    onTimer();
}

int PluginEditor::getControlParameterIndex (juce::Component& component)
{
    // Alt held alone hides the parameter from the caller. Mouse buttons are masked out first, so
    // an Alt-click counts too, but Alt with Shift does not.
    if (juce::ModifierKeys::currentModifiers.withoutMouseButtons().getRawFlags() == juce::ModifierKeys::altModifier)
        return -1;

    // Starts at the component itself, so an inner part of a control answers with the index stored
    // on the nearest visible ancestor.
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (c->isVisible() && c->getProperties().contains (id::parameterid))
            return (int) c->getProperties()[id::parameterid];

    return -1;
}

void PluginEditor::postGuiEvent (const juce::ValueTree& event)
{
    auto events = pluginData.getChildWithName (id::guievents);

    // The event is dropped when the tree has no node to hold it, and adding one is not undoable.
    if (events.isValid())
        events.appendChild (event, nullptr);
}

juce::ValueTree PluginEditor::getPluginDataGrandChild (const juce::Identifier& type, const juce::Identifier& childType) const
{
    // A missing first level gives an invalid tree, whose lookup is again invalid, so no check is
    // needed between the two.
    return pluginData.getChildWithName (type).getChildWithName (childType);
}

int PluginEditor::getWrapperType() const
{
    return (int) pluginData.getChildWithName (id::params).getProperty (id::wrappertype);
}

juce::String PluginEditor::getVersionText() const
{
    juce::String text;

    switch (getWrapperType())
    {
        case 1: text = "vst "; break;
        case 2: text = "vst3 "; break;
        case 3: text = "au "; break;
        case 5: text = "aax "; break;
        default: text = " "; break;
    }

    text << "x64 ";
#if JUCE_MAC
    text << "macOS ";
#elif JUCE_LINUX
    text << "linux ";
#else
    text << "windows ";
#endif
    text << juce::Time::getCompilationDate().formatted ("%y%m%d ");
    // Only the end is trimmed, so an unlisted wrapper type leaves its leading space in the text.
    return text.trimEnd();
}

juce::File PluginEditor::renderToPdf (juce::Component& component, const juce::File& file)
{
    const juce::File target = file.exists() ? file.getNonexistentSibling (true) : file;
    PdfContext context (target, component.getWidth(), component.getHeight());

    {
        juce::Graphics g (context);
        // False keeps the component's own alpha in effect. The inner scope ends the Graphics
        // object's use of the context before finish() closes the page.
        component.paintEntireComponent (g, false);
    }

    return context.finish() ? target : juce::File();
}
} // namespace hvk
