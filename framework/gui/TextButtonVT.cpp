/*
 * Carries a toggle state to a boolean tree property and back; the write to the tree happens only
 * on a difference, which ends the loop between the two.
 */
#include "framework/gui/TextButtonVT.h"

namespace hvk
{
TextButtonVT::TextButtonVT (const juce::String& name) : juce::TextButton (name)
{
    addListener (this);
}

TextButtonVT::~TextButtonVT()
{
    removeListener (this);
    boundTree.removeListener (this);
}

void TextButtonVT::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == boundTree && property == propertyId)
        setToggleState ((bool) tree.getProperty (property), juce::dontSendNotification);
}

void TextButtonVT::buttonStateChanged (juce::Button*)
{
    // This callback also comes for hovering and pressing, hence the comparison before the write.
    if (boundTree.isValid() && (bool) boundTree.getProperty (propertyId) != getToggleState())
        boundTree.setProperty (propertyId, getToggleState(), undoManager);
}
} // namespace hvk
