#pragma once

// The preset bar: the current preset's name (click for the preset menu,
// double-click to rename), previous/next buttons that step through the preset
// files, and an "i" button that opens the preset's description editor.

#include "framework/gui/IconButtonVT.h"
#include "framework/gui/LabelLeftEllipses.h"
#include "framework/gui/PluginComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace hvk
{
class PresetSection : public juce::Component, public PluginComponent, private juce::Timer
{
public:
    explicit PresetSection (PluginEditor* editor);
    ~PresetSection() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // Loads the next or previous preset file, in menu order.
    void switchPreset (bool next);
    static void collectPresetFiles (juce::Array<juce::File>& result, const juce::File& folder, const juce::String& wildcard, int depth);
    // The file that should follow the current one; an empty file when none.
    static juce::File findNeighbourPreset (const juce::File& presetsFolder, const juce::String& programName, bool cycleAll, bool next);

    void openInfoEditor();
    // A click on the name opens the menu once no second click follows, so
    // that a double-click can start the name edit.
    bool isMenuPending() const { return isTimerRunning(); }

    juce::ValueTree paramsTree;
    std::unique_ptr<IconButtonVT> nextButton;
    std::unique_ptr<juce::TextButton> infoButton;
    std::unique_ptr<juce::Label> infoLabel;
    std::unique_ptr<LabelLeftEllipses> presetNameLabel;
    std::unique_ptr<IconButtonVT> prevButton;

private:
    void timerCallback() override;
};

// The description of the current preset, edited in a call-out box; every
// change is written to "presetdesc" at once, through the undo manager.
class PresetInfoEditor : public juce::Component, public juce::TextEditor::Listener
{
public:
    PresetInfoEditor (const juce::ValueTree& paramsTree, juce::UndoManager* undoManager);

    void paint (juce::Graphics&) override;
    void resized() override;
    void textEditorTextChanged (juce::TextEditor&) override;

    juce::ValueTree paramsTree;
    juce::UndoManager* undoManager = nullptr; // not owned
    std::unique_ptr<juce::TextEditor> textEditor;
};
} // namespace hvk
