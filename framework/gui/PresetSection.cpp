/*
 * Shows the current preset's name between an info button and two arrows, and turns clicks into a
 * menu, a rename or a switch of preset. The params tree is the shared state: the name label is
 * bound to its progname, and the description box writes presetdesc, which comes back through
 * valueTreePropertyChanged as the button's tooltip. A click on the name passes through mouseDown
 * and a timer to the preset manager's menu. An arrow passes through switchPreset and
 * findNeighbourPreset and ends as a loadprogram event handed to the editor.
 */
#include "framework/gui/PresetSection.h"

#include "framework/core/Identifiers.h"
#include "framework/core/PluginProcessor.h"
#include "framework/gui/ColourIds.h"
#include "framework/gui/FontOptions.h"
#include "framework/gui/KeyboardFocus.h"
#include "framework/gui/LookNFeel.h"
#include "framework/gui/PluginEditor.h"
#include "framework/gui/PresetGUIManager.h"

namespace hvk
{
namespace
{
const char* const presetExtension = "trvxpreset";

// An equilateral triangle centred on the origin, with sides of 10 and a height of 8.66. The y axis
// points down, so s = 1 puts the tip at +4.33 (down) and s = -1 puts it at -4.33 (up).
std::unique_ptr<juce::DrawablePath> makeArrow (bool down, juce::Colour colour)
{
    const float s = down ? 1.0f : -1.0f;
    juce::Path p;
    p.addTriangle (-5.0f, -4.330127f * s, 5.0f, -4.330127f * s, 0.0f, 4.330127f * s);
    auto d = std::make_unique<juce::DrawablePath>();
    d->setPath (p.createPathWithRoundedCorners (1.0f));
    d->setFill (colour);
    return d;
}
} // namespace

PresetSection::PresetSection (PluginEditor* e)
{
    editor = e;
    paramsTree = getPluginDataChild (id::params);
    // JUCE ties the listener to this ValueTree object, not to the data behind it, so it must be
    // removed through the same member.
    paramsTree.addListener (this);

    const juce::Colour text = getColour (colourid::presettext, {});

    infoButton = std::make_unique<juce::TextButton> ("new button");
    addAndMakeVisible (*infoButton);
    infoButton->setButtonText ({});
    infoButton->setTooltip (paramsTree.getProperty (id::presetdesc).toString());
    infoButton->setColour (juce::TextButton::textColourOnId, text);
    infoButton->setColour (juce::TextButton::textColourOffId, text);
    infoButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    infoButton->onClick = [this]
    {
        openInfoEditor();
    };

    infoLabel = std::make_unique<juce::Label> ("new label", "i");
    addAndMakeVisible (*infoLabel);
    infoLabel->setTooltip ("Show a user-editable description of the current preset.");
    infoLabel->setFont (FontOptions ("Bold", 17.0f).toFont());
    infoLabel->setJustificationType (juce::Justification::centred);
    infoLabel->setEditable (false, false, false);
    infoLabel->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    // The "i" lies on top of the button, so clicks have to pass through it to reach the button's
    // onClick.
    infoLabel->setInterceptsMouseClicks (false, false);
    infoLabel->setColour (juce::Label::textColourId, text);

    presetNameLabel = std::make_unique<LabelLeftEllipses> ("preset name", TRANS ("Preset Name"));
    addAndMakeVisible (*presetNameLabel);
    presetNameLabel->setTooltip ("The name of the current preset.\nClick to switch presets. Double-click to edit the name.\n"
                                 "This name is used when adding presets to the presets menu.");
    presetNameLabel->setFont (makeDefaultFont());
    presetNameLabel->setJustificationType (juce::Justification::centred);
    // A double-click edits, a single click does not. The last false keeps the typed text when the
    // editor loses focus.
    presetNameLabel->setEditable (false, true, false);
    auto border = presetNameLabel->getBorderSize();
    presetNameLabel->setBorderSize (juce::BorderSize<int> (border.getTop(), 2, border.getBottom(), 2));

    // The binding works both ways: a rename writes progname through the undo manager, and a change
    // of progname shows in the label. Without a valid tree the label keeps its placeholder text.
    if (paramsTree.isValid())
        presetNameLabel->getTextValue().referTo (paramsTree.getPropertyAsValue (id::progname, editor != nullptr ? editor->getUndoManager() : nullptr, false));

    presetNameLabel->setColour (juce::Label::textColourId, text);
    presetNameLabel->setColour (juce::Label::backgroundColourId, juce::Colour (0x00ffffff));
    presetNameLabel->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    presetNameLabel->setColour (juce::TextEditor::textColourId, text);
    presetNameLabel->setColour (juce::TextEditor::highlightColourId, getColour (colourid::selectionmain, {}));
    presetNameLabel->setColour (juce::TextEditor::highlightedTextColourId, text);
    presetNameLabel->setColour (juce::TextEditor::focusedOutlineColourId, getColour (colourid::selectionmain, {}));
    presetNameLabel->setColour (juce::CaretComponent::caretColourId, text);
    // Brings the label's clicks to mouseDown below. The false leaves out its child components, so
    // clicks in the text editor during a rename do not start the menu timer.
    presetNameLabel->addMouseListener (this, false);

    const auto setUpArrow = [&] (std::unique_ptr<IconButtonVT>& button, const char* name, const char* tip, bool next)
    {
        button = std::make_unique<IconButtonVT> (name);
        addAndMakeVisible (*button);
        button->setTooltip (tip);
        button->imageIndent = 1.5f;
        button->imageOffset = { 0.0f, next ? 0.25f : -0.25f };
        button->resized();
        auto arrow = makeArrow (next, text);
        button->setImages (arrow.get());
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
        button->onClick = [this, next]
        {
            switchPreset (next);
        };
    };

    setUpArrow (nextButton, "next preset",
                "Replace the currently loaded preset file with the next one inside the same folder (alphabetically).", true);
    setUpArrow (prevButton, "prev preset",
                "Replace the currently loaded preset file with the previous one inside the same folder (alphabetically).", false);

    // The strip itself lets clicks through to what lies behind it, while its children still
    // receive theirs.
    setInterceptsMouseClicks (false, true);
    setSize (280, 20);
}

PresetSection::~PresetSection()
{
    // Has to happen while the label still exists, so before the resets below.
    if (presetNameLabel != nullptr)
        presetNameLabel->removeMouseListener (this);

    prevButton.reset();
    presetNameLabel.reset();
    infoLabel.reset();
    infoButton.reset();
    nextButton.reset();
    paramsTree.removeListener (this);
}

// The widths add up from both ends. At the default 280 the label covers 16 to 246, the previous
// arrow 246 to 262 and the next arrow 262 to 278, which leaves 2 pixels at the right.
void PresetSection::resized()
{
    const int w = getWidth(), h = getHeight();
    infoButton->setBounds (1, 0, 15, h);
    infoLabel->setBounds (1, 0, 16, h);
    presetNameLabel->setBounds (16, 1, w - 50, h - 2);
    nextButton->setBounds (w - 18, 0, 16, h);
    prevButton->setBounds (w - 34, 0, 16, h);
}

void PresetSection::paint (juce::Graphics& g)
{
    g.setColour (getColour (colourid::presetbackground, {}));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

void PresetSection::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != presetNameLabel.get())
        return;

    // The menu opening at once would take the second click of a double-click
    // (the rename): wait until the double-click time has passed.
    if (e.getNumberOfClicks() == 1)
        startTimer (juce::MouseEvent::getDoubleClickTimeout());
    else
        stopTimer();
}

void PresetSection::timerCallback()
{
    // JUCE timers repeat, so without this the menu would be opened again after each interval. A
    // label in edit mode gets no menu, as that would interrupt the typing.
    stopTimer();
    if (presetNameLabel->isBeingEdited())
        return;

    if (auto* ed = findEditor(); ed != nullptr && ed->presetManager != nullptr)
        ed->presetManager->showPresetMenu (presetNameLabel.get(), paramsTree.getProperty (id::progname).toString());
}

void PresetSection::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A ValueTree listener also hears changes in child trees, so the tree is compared as well as
    // the property. Each edit in the description box arrives here too.
    if (tree == paramsTree && property == id::presetdesc)
        infoButton->setTooltip (tree.getProperty (property).toString());
}

// Sub-folders come before the folder's own files, as in PresetGUIManager::addFolderToMenu, so
// stepping through the result follows the menu from top to bottom.
void PresetSection::collectPresetFiles (juce::Array<juce::File>& result, const juce::File& folder, const juce::String& wildcard, int depth)
{
    if (depth > PresetGUIManager::maxMenuDepth || result.size() > PresetGUIManager::maxMenuEntries)
        return;

    for (const auto& sub : listPresetFolders (folder))
        collectPresetFiles (result, sub, wildcard, depth + 1);

    result.addArray (listPresetFiles (folder, wildcard));
}

// Returns an empty File when there is nowhere to go: no folder, fewer than two presets, or a
// current name that matches no file. switchPreset then posts nothing.
juce::File PresetSection::findNeighbourPreset (const juce::File& presetsFolder, const juce::String& programName, bool cycleAll, bool next)
{
    if (presetsFolder == juce::File())
        return {};

    // The program name is a path relative to the preset folder, so for "Bass/Deep" the parent is
    // the Bass folder, and without cycleAll the search stays there.
    const juce::File current = presetsFolder.getChildFile (programName).withFileExtension (presetExtension);
    const juce::File folder = cycleAll ? presetsFolder : current.getParentDirectory();

    if (! folder.isDirectory())
        return {};

    juce::Array<juce::File> files;
    files.ensureStorageAllocated (256);
    // Starting at the maximum depth switches the recursion off: this folder's files are still
    // listed at depth 6, but its sub-folders are entered at 7 and return at once. Starting at 0
    // walks the whole tree.
    collectPresetFiles (files, folder, juce::String ("*.") + presetExtension, cycleAll ? 0 : PresetGUIManager::maxMenuDepth);

    if (files.size() < 2)
        return {};

    for (int i = 0; i < files.size(); ++i)
        if (files[i].getFullPathName().equalsIgnoreCase (current.getFullPathName()))
        {
            const int n = files.size();
            // Wraps at both ends. With three files, next from index 2 gives 3 % 3 = 0, and
            // previous from index 0 gives (0 + 2) % 3 = 2. Adding n - 1 instead of subtracting 1
            // keeps the index from going negative.
            const juce::File chosen = files[(i + (next ? 1 : n - 1)) % n];
            return chosen.getFullPathName() != current.getFullPathName() ? chosen : juce::File();
        }

    return {};
}

void PresetSection::switchPreset (bool next)
{
    auto* ed = findEditor();

    if (ed == nullptr)
        return;

    // A property that was never set reads as false, so the arrows stay within the current folder
    // by default.
    const bool cycleAll = (bool) getPluginDataChild (id::globalparams).getProperty (id::cycleallpresets);
    const juce::String name = paramsTree.getProperty (id::progname).toString();
    const juce::File chosen = findNeighbourPreset (ed->getPluginProcessor().getDataSubFolder ("Presets"), name, cycleAll, next);

    if (chosen != juce::File())
    {
        juce::ValueTree event (id::loadprogram);
        event.setProperty (id::filepath, chosen.getFullPathName(), nullptr);
        ed->postGuiEvent (event);
    }
}

void PresetSection::openInfoEditor()
{
    auto* ed = findEditor();

    if (ed == nullptr)
        return;

    auto info = std::make_unique<PresetInfoEditor> (paramsTree, ed->getUndoManager());
    // The reference stays valid after info is moved into the box below, because the move hands
    // over ownership and leaves the objects where they are.
    auto& te = *info->textEditor;
    info->addAndMakeVisible (te);
    te.setMultiLine (true, true);
    te.setReturnKeyStartsNewLine (true);
    te.setReadOnly (false);
    te.setScrollbarsShown (true);
    te.setCaretVisible (true);
    te.setPopupMenuEnabled (true);
    // No change message: a queued one would put this text back over what the
    // user types before it is delivered.
    te.setText (paramsTree.getProperty (id::presetdesc).toString(), false);
    te.addListener (info.get());
    // The call-out box takes its size from its content, so this comes before the launch. It also
    // runs resized(), which fits the text editor to the area.
    info->setSize (300, 180);

    const juce::Colour text = getColour (colourid::popuptext, {});
    te.setColour (juce::TextEditor::backgroundColourId, getColour (colourid::popupbackground, {}));
    te.setColour (juce::TextEditor::textColourId, text);
    te.setColour (juce::TextEditor::highlightedTextColourId, text);
    te.setColour (juce::TextEditor::highlightColourId, getColour (colourid::selectionmain, {}));
    // Text already inserted keeps the colour it was given then, so setting textColourId alone
    // would not recolour the description set above.
    te.applyColourToAllText (text);
    te.setColour (juce::CaretComponent::caretColourId, text);

    // With a parent given, the box expects the target area in that parent's coordinates, so the
    // button's bounds are converted from this strip to the editor.
    const auto target = ed->getLocalArea (this, infoButton->getBounds());
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (info), target, ed);
    box.setColour (LookNFeel::calloutBackgroundColourId, getColour (colourid::popupbackground, {}));
    box.setColour (LookNFeel::calloutOutlineColourId, text);
    // Typing goes into the description once the box shows.
    takeKeyboardFocusSoon (te);
}

//==============================================================================
PresetInfoEditor::PresetInfoEditor (const juce::ValueTree& params, juce::UndoManager* um)
    : paramsTree (params), undoManager (um), textEditor (std::make_unique<juce::TextEditor> ("preset info editor"))
{
}

void PresetInfoEditor::paint (juce::Graphics& g)
{
    // Both colours are looked up on each paint and not stored, so a changed colour shows with the
    // next repaint.
    textEditor->setColour (juce::TextEditor::focusedOutlineColourId, findSchemeColour (this, colourid::selectionmain, {}));
    g.fillAll (findSchemeColour (this, colourid::popupbackground, {}));
}

void PresetInfoEditor::resized()
{
    textEditor->setBounds (getLocalBounds());
}

// Runs on each edit, so the description is stored while typing and closing the box needs no save
// step. The changes go through the undo manager.
void PresetInfoEditor::textEditorTextChanged (juce::TextEditor& editor)
{
    if (paramsTree.isValid())
        paramsTree.setProperty (id::presetdesc, editor.getText(), undoManager);
}
} // namespace hvk
