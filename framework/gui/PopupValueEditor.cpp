/*
 * Shows a small modal box with a title and a text field for typing a value. show() builds the box,
 * hands its ownership to the popup's callback object, opens the field for editing and returns a
 * pointer the caller does not own. A change of the field's text reaches valueEntered(), which
 * writes to the target label if one was given and otherwise calls the listener. When the text
 * editor goes away, a command is posted to close the surrounding popup.
 */
#include "framework/gui/PopupValueEditor.h"

#include "framework/gui/ColourIds.h"
#include "framework/gui/FontOptions.h"
#include "framework/gui/KeyboardFocus.h"
#include "framework/gui/PluginComponent.h"

#include <cmath>

namespace hvk
{
void LabelPVE::editorAboutToBeHidden (juce::TextEditor* editor)
{
    juce::Label::editorAboutToBeHidden (editor);

    // The command is posted, not run at once, because this label and its text editor lie inside
    // the popup and are still in use by the calls in progress. Outside a popup nothing is posted.
    if (auto* pve = findParentComponentOfClass<PopupValueEditor>())
        if (auto* popup = pve->findParentComponentOfClass<BorderlessPopup>())
            popup->postCommandMessage (BorderlessPopup::closePopupCommandId);
}

void LabelPVE::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    // JUCE's label notifies its listeners only when the text differs, so this call makes Return on
    // an unchanged value count as an entry as well.
    if (auto* pve = findParentComponentOfClass<PopupValueEditor>())
        pve->valueEntered (this);

    juce::Label::textEditorReturnKeyPressed (editor);
}

//==============================================================================
PopupValueEditor::PopupValueEditor() = default;

PopupValueEditor::~PopupValueEditor()
{
    if (valueLabel != nullptr)
        valueLabel->removeListener (this);
}

PopupValueEditor* PopupValueEditor::show (const juce::String& title, const juce::String& valueText, juce::Rectangle<int> targetArea,
                                          juce::Component& parent, juce::Label::Listener* listener, juce::Label* target)
{
    auto owned = std::make_unique<PopupValueEditor>();
    // The plain pointer stays usable after ownership moves to the callback below.
    auto* ed = owned.get();
    ed->setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    ed->titleLabel = std::make_unique<juce::Label>();
    ed->addAndMakeVisible (*ed->titleLabel);
    ed->titleLabel->setFont (makeDefaultFont());
    ed->titleLabel->setJustificationType (juce::Justification::centredLeft);
    ed->titleLabel->setEditable (false, false, false);
    ed->titleLabel->setColour (juce::TextEditor::textColourId, ed->textColour);
    ed->titleLabel->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));

    ed->valueLabel = std::make_unique<LabelPVE>();
    ed->addAndMakeVisible (*ed->valueLabel);
    ed->valueLabel->setFont (makeDefaultFont());
    ed->valueLabel->setJustificationType (juce::Justification::centredLeft);
    // The last argument makes a loss of focus keep the typed text instead of discarding it.
    ed->valueLabel->setEditable (true, true, false);
    ed->valueLabel->setColour (juce::TextEditor::textColourId, ed->textColour);
    ed->valueLabel->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    ed->valueLabel->addListener (ed);

    ed->titleLabel->setColour (juce::Label::textColourId, ed->textColour);
    ed->valueLabel->setColour (juce::Label::textColourId, ed->textColour);
    ed->setSize (120, 40);
    ed->targetLabel = target;
    // Both texts are set silently, so filling in the starting value is not taken for an entry.
    ed->titleLabel->setText (title, juce::dontSendNotification);
    ed->valueLabel->setText (valueText, juce::dontSendNotification);

    // Colours are looked up from the parent, because the box is not in a component tree yet and
    // would find no editor of its own.
    const juce::Colour selection = findSchemeColour (&parent, colourid::selectionmain, {});
    ed->valueLabel->setColour (juce::TextEditor::highlightColourId, selection);
    ed->valueLabel->setColour (juce::TextEditor::focusedOutlineColourId, selection);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (ed->titleLabel->getFont(), title, 0.0f, 0.0f);
    // Rounded up so that a fractional width does not cut the title: 57.2 becomes 58. The -1 takes
    // in all glyphs.
    const int titleWidth = (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth());
    ed->setSize (widthForTitle (titleWidth), 40);

    ed->backgroundColour = findSchemeColour (&parent, colourid::popupbackground, {});
    ed->textColour = findSchemeColour (&parent, colourid::popuptext, {});
    ed->titleLabel->setColour (juce::Label::textColourId, ed->textColour);
    ed->valueLabel->setColour (juce::Label::textColourId, ed->textColour);
    ed->valueLabel->setColour (juce::Label::textWhenEditingColourId, ed->textColour);
    ed->valueLabel->setColour (juce::TextEditor::highlightedTextColourId, ed->textColour);
    ed->valueLabel->setColour (juce::CaretComponent::caretColourId, ed->textColour);

    // From here the callback owns the box, so the box lives no longer than the callback unless
    // ownership moves again.
    auto* callback = new BorderlessPopupCallback (std::move (owned));
    auto& popup = callback->popup;
    popup.centreOnTarget = true;
    popup.content = ed;
    ed->setVisible (true);
    popup.addAndMakeVisible (ed);
    // Added hidden and shown only after it has been positioned, so it does not appear in the wrong
    // place first. The target area is in the parent's coordinates, like the limits passed with it.
    parent.addChildComponent (popup);
    popup.updatePosition (targetArea, { 0, 0, parent.getWidth(), parent.getHeight() });
    popup.setVisible (true);
    callback->listener = ed;
    // JUCE takes ownership of the callback and deletes it after the modal state ends. The final
    // false keeps JUCE from deleting the popup separately, as it is reached through that callback.
    popup.enterModalState (true, callback, false);
    callback->startTimer (200);
    ed->labelListener = listener;
    // Comes after the popup is visible and modal; the text editor that should get the focus exists
    // only once this call has created it.
    ed->valueLabel->showEditor();
    if (auto* field = ed->valueLabel->getCurrentTextEditor())
        takeKeyboardFocusSoon (*field);
    return ed;
}

void PopupValueEditor::valueEntered (juce::Label* label)
{
    if (label != valueLabel.get())
        return;

    // The target label takes precedence, and its own listeners hear the change through the
    // notification. Otherwise the listener receives the popup's label, not one of the caller's,
    // and must read the text from that.
    if (targetLabel != nullptr)
        targetLabel->setText (label->getText(), juce::sendNotification);
    else if (labelListener != nullptr)
        labelListener->labelTextChanged (label);
}

void PopupValueEditor::labelTextChanged (juce::Label* label)
{
    valueEntered (label);
}

void PopupValueEditor::resized()
{
    // A size change can arrive before show() has created the labels.
    if (titleLabel == nullptr || valueLabel == nullptr)
        return;

    titleLabel->setBounds (0, 4, getWidth(), 15);
    // At the height of 40 the field covers y = 21 to 36, just below the title's 4 to 19.
    valueLabel->setBounds (4, getHeight() - 19, getWidth() - 8, 15);
    // The path is rebuilt on each size change and reused by paint(). Its inset of 1 leaves room
    // for the outer half of the 0.8 stroke.
    outline.clear();
    outline.addRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 4.0f);
}

void PopupValueEditor::paint (juce::Graphics& g)
{
    g.setColour (backgroundColour);
    g.fillPath (outline);
    // 0x99 is 153 of 255, so the border is drawn at 60 % of full opacity.
    g.setColour (textColour.withAlpha ((juce::uint8) 0x99));
    g.strokePath (outline, juce::PathStrokeType (0.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
} // namespace hvk
