#pragma once

// A modal sheet that asks for one line of text: title, prompt, a text field
// with a default, OK (Return) and Cancel. It is drawn by JUCE over the
// window that holds the editor and answers asynchronously through a callback.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

namespace hvk
{
class InputBoxSheet : public juce::Component, private juce::ComponentListener
{
public:
    // The callback gets 0 and the text after OK, 1 and an empty text after Cancel.
    using Callback = std::function<void (int, std::string)>;

    InputBoxSheet (const juce::String& title, const juce::String& prompt, const juce::String& defaultText, Callback callback);
    ~InputBoxSheet() override;

    void okPressed();
    void cancelPressed();
    juce::String result() const { return resultText; }
    juce::TextEditor& textEditor() { return textEdit; }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void inputAttemptWhenModal() override {}

    static constexpr int sheetWidth = 400;
    static constexpr int sheetHeight = 200;

private:
    void end (int returnCode);
    // The window closed under the sheet: the question is dropped unanswered.
    void componentBeingDeleted (juce::Component&) override;
    void parentHierarchyChanged() override;
    juce::Component::SafePointer<juce::Component> watchedParent;
    juce::Rectangle<int> sheetBounds() const;

    juce::Label titleLabel, promptLabel;
    juce::TextEditor textEdit;
    juce::TextButton okButton { "OK" }, cancelButton { "Cancel" };
    juce::String resultText;
    Callback callback;
    bool ended = false;
};

// Shows the sheet over the top-level window of the component and returns at
// once; false (and the callback is never called) when there is no component.
bool showInputBoxSheet (const std::string& title, const std::string& prompt, const std::string& defaultText,
                        juce::Component* editor, InputBoxSheet::Callback callback);
} // namespace hvk
