#pragma once

// The small frameless box that opens over a control on double-click: the
// parameter's name and its value as editable text. Return sends the text back
// to the control, Escape or a click elsewhere closes it.

#include "framework/gui/BorderlessPopup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace hvk
{
// The value line: tells the pop-up editor about Return and closes the pop-up
// when its text editor goes away.
class LabelPVE : public juce::Label
{
public:
    using juce::Label::Label;

    void editorAboutToBeHidden (juce::TextEditor*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
};

class PopupValueEditor : public juce::Component,
                         public BorderlessPopupListener,
                         public juce::TextEditor::Listener,
                         public juce::Label::Listener
{
public:
    PopupValueEditor();
    ~PopupValueEditor() override;

    // Shows a new editor over the target area of the parent; the pop-up owns it.
    static PopupValueEditor* show (const juce::String& title, const juce::String& valueText, juce::Rectangle<int> targetArea,
                                   juce::Component& parent, juce::Label::Listener* labelListener, juce::Label* targetLabel);

    void popupClosed (juce::Component*) override {}
    virtual void valueEntered (juce::Label* label);
    void labelTextChanged (juce::Label* label) override;
    void textEditorTextChanged (juce::TextEditor&) override {}

    void paint (juce::Graphics&) override;
    void resized() override;

    // The width of an editor for a title of the given width in pixels.
    static int widthForTitle (int titleWidth) { return titleWidth < 65 ? 80 : titleWidth + 16; }

    juce::Label::Listener* labelListener = nullptr; // not owned
    juce::Label* targetLabel = nullptr;             // not owned
    juce::Colour backgroundColour { 0xffffffff };
    juce::Colour textColour { 0xff000000 };
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<LabelPVE> valueLabel;
    juce::Path outline;
};
} // namespace hvk
