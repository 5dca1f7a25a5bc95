/*
 * Shows a one-line text question over a window and reports the answer once, through a callback.
 * showInputBoxSheet() creates the sheet, makes it modal and sends the focus to its field; the
 * buttons and the Return key all lead to end(), which hides the sheet and posts the callback. No
 * one else owns the sheet: it deletes itself from a posted message, either after the answer or
 * when its parent goes first. The ended flag makes sure that only one of these two ways is taken.
 */
#include "framework/gui/InputBoxSheet.h"

#include "framework/gui/FontOptions.h"
#include "framework/gui/KeyboardFocus.h"

namespace hvk
{
InputBoxSheet::InputBoxSheet (const juce::String& title, const juce::String& prompt, const juce::String& defaultText, Callback cb)
    : callback (std::move (cb))
{
    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setFont (FontOptions ("Bold", 15.0f).toFont());
    titleLabel.setJustificationType (juce::Justification::centred);
    promptLabel.setText (prompt, juce::dontSendNotification);
    promptLabel.setJustificationType (juce::Justification::topLeft);
    promptLabel.setFont (FontOptions ("Regular", 13.0f).toFont());
    textEdit.setText (defaultText, false);
    textEdit.onReturnKey = [this]
    {
        okPressed();
    };
    okButton.onClick = [this]
    {
        okPressed();
    };
    cancelButton.onClick = [this]
    {
        cancelPressed();
    };

    for (auto* c : std::initializer_list<juce::Component*> { &titleLabel, &promptLabel, &textEdit, &okButton, &cancelButton })
        addAndMakeVisible (c);

    setWantsKeyboardFocus (true);
}

InputBoxSheet::~InputBoxSheet()
{
    if (watchedParent != nullptr)
        watchedParent->removeComponentListener (this);
}

// Moves the listener from the old parent to the new one. Removing it first also keeps the
// registration single when the change happened further up and the parent is the same.
void InputBoxSheet::parentHierarchyChanged()
{
    if (watchedParent != nullptr)
        watchedParent->removeComponentListener (this);

    watchedParent = getParentComponent();

    if (watchedParent != nullptr)
        watchedParent->addComponentListener (this);
}

// A JUCE parent does not delete its children, so the sheet has to delete itself here. It does so
// from a message, since the parent is still in the middle of its destructor. If end() has already
// run, its own pending message does the deletion.
void InputBoxSheet::componentBeingDeleted (juce::Component& c)
{
    c.removeComponentListener (this);
    watchedParent = nullptr;

    if (ended)
        return;

    ended = true;
    callback = nullptr;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<InputBoxSheet> (this)]
                                     {
                                         delete safe.getComponent();
                                     });
}

// A window 1000 wide puts the left edge at 300; one narrower than the sheet gives a negative x, so
// both sides are cut equally.
juce::Rectangle<int> InputBoxSheet::sheetBounds() const
{
    // Attached to the top edge of the window, centred, like a sheet.
    return { (getWidth() - sheetWidth) / 2, 0, sheetWidth, sheetHeight };
}

void InputBoxSheet::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.25f));
    const auto box = sheetBounds().toFloat();
    g.setColour (juce::Colour (0xffececec));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
}

void InputBoxSheet::resized()
{
    // Frames as a sheet of 400 x 200 with its origin at the top left.
    const auto o = sheetBounds().getPosition();
    titleLabel.setBounds (o.x + 20, o.y + 20, 360, 28);
    promptLabel.setBounds (o.x + 20, o.y + 57, 360, 48);
    textEdit.setBounds (o.x + 20, o.y + 117, 360, 23);
    okButton.setBounds (o.x + 305, o.y + 158, 80, 27);
    cancelButton.setBounds (o.x + 215, o.y + 158, 80, 27);
}

// Covers Return while the sheet itself has the focus; the text field has its own handler.
bool InputBoxSheet::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
    {
        okPressed();
        return true;
    }

    return false;
}

void InputBoxSheet::okPressed()
{
    // Must be stored before end(), which reads resultText for the callback.
    resultText = textEdit.getText();
    end (1);
}

void InputBoxSheet::cancelPressed()
{
    end (0);
}

void InputBoxSheet::end (int returnCode)
{
    if (ended)
        return;

    ended = true;
    setVisible (false);

    if (isCurrentlyModal())
        exitModalState (returnCode);

    // The callback and the text travel inside the message, so the answer still arrives if the
    // sheet is gone by then; in that case the safe pointer is null and the delete does nothing.
    auto cb = std::move (callback);
    const std::string text = returnCode == 1 ? resultText.toStdString() : std::string();

    // The sheet deletes itself once its callback has run, after the click that ended it.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<InputBoxSheet> (this), cb, returnCode, text]
                                     {
                                         // The codes are swapped for the caller: 1 (OK) inside the
                                         // sheet becomes 0, and 0 (Cancel) becomes 1.
                                         if (cb)
                                             cb (returnCode == 1 ? 0 : 1, text);

                                         delete safe.getComponent();
                                     });
}

bool showInputBoxSheet (const std::string& title, const std::string& prompt, const std::string& defaultText,
                        juce::Component* editor, InputBoxSheet::Callback callback)
{
    if (editor == nullptr || callback == nullptr)
        return false;

    auto* window = editor->getTopLevelComponent();
    auto* sheet = new InputBoxSheet (juce::String::fromUTF8 (title.c_str()), juce::String::fromUTF8 (prompt.c_str()),
                                     juce::String::fromUTF8 (defaultText.c_str()), std::move (callback));
    window->addAndMakeVisible (sheet);
    sheet->setBounds (window->getLocalBounds());
    // Passing false leaves the focus alone, as the text field and not the sheet is to get it
    // below.
    sheet->enterModalState (false);

    // Typing goes into the field from the start, its default text selected.
    sheet->textEditor().setSelectAllWhenFocused (true);
    // Comes after the select-all setting, which takes effect when the field gains the focus.
    takeKeyboardFocusSoon (sheet->textEditor());

    return true;
}
} // namespace hvk
