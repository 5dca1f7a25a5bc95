/*
 * Keeps a group of buttons and one integer property in step. A click does nothing but write the
 * clicked button's value to the property; the tree's change callback then sets the toggle state of
 * the whole group, so the tree decides what is shown. Buttons and values are parallel arrays,
 * matched by index.
 */
#include "framework/gui/RadioButtonsEnumHelperVT.h"

namespace hvk
{
RadioButtonsEnumHelperVT::~RadioButtonsEnumHelperVT()
{
    boundTree.removeListener (this);
}

void RadioButtonsEnumHelperVT::addButton (juce::Button* button, int value)
{
    button->addListener (this);
    buttons.add (button);
    values.add (value);
    // One colour serves the whole group: the last button added decides what updateButtons() gives
    // to all of them.
    buttonColour = button->findColour (juce::TextButton::buttonColourId);
}

void RadioButtonsEnumHelperVT::attach (const juce::ValueTree& tree, const juce::Identifier& property, juce::UndoManager* um)
{
    undoManager = um;
    boundTree.removeListener (this);
    boundTree = tree;
    propertyId = property;
    boundTree.addListener (this);
    updateButtons();
}

void RadioButtonsEnumHelperVT::updateButtons()
{
    const int current = (int) boundTree.getProperty (propertyId);

    for (int i = 0; i < buttons.size(); ++i)
    {
        auto* b = buttons[i];
        b->setVisible (buttonsVisible);
        b->setEnabled (buttonsEnabled);
        // Disabled buttons show no selection, whatever the property holds. Without a notification,
        // this update cannot come back as a click.
        b->setToggleState (buttonsEnabled && current == values[i], juce::dontSendNotification);
        b->setColour (juce::TextButton::buttonColourId, buttonColour);
    }
}

void RadioButtonsEnumHelperVT::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == boundTree && property == propertyId)
        updateButtons();
}

void RadioButtonsEnumHelperVT::buttonClicked (juce::Button* button)
{
    const int index = buttons.indexOf (button);

    if (index < 0 || ! boundTree.isValid())
        return;

    boundTree.setProperty (propertyId, values[index], undoManager);
}
} // namespace hvk
