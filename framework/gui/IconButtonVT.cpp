/*
 * Ties a toggle button to a boolean tree property. A click flips the toggle state,
 * buttonStateChanged writes it to the tree, and the property callback sets the button when the
 * tree changes. The button is its own listener, from constructor to destructor, but writes nothing
 * until attachToProperty has been called.
 */
#include "framework/gui/IconButtonVT.h"

namespace hvk
{
IconButtonVT::IconButtonVT() : IconButtonVT (juce::String()) {}

IconButtonVT::IconButtonVT (const juce::String& name)
    : juce::DrawableButton (name, juce::DrawableButton::ImageOnButtonBackground)
{
    addListener (this);
}

IconButtonVT::~IconButtonVT()
{
    removeListener (this);
}

void IconButtonVT::attachToProperty (const juce::ValueTree& tree, const juce::Identifier& property, juce::UndoManager* undoManager)
{
    setClickingTogglesState (true);
    dataTree.undoManager = undoManager;
    dataTree.tree = tree;
    propertyId = property.toString();
    dataTree.addPropertyCallback (property, [this] (const juce::var& value)
                                  {
                                      // Set without notification, so a change coming from the tree
                                      // is not treated as a click.
                                      setToggleState ((bool) value, juce::dontSendNotification);
                                  });
}

void IconButtonVT::buttonStateChanged (juce::Button*)
{
    if (dataTree.tree.isValid() && propertyId.isNotEmpty())
    {
        // The name is kept as text and turned back into an identifier here. The check above comes
        // first because an identifier must not be empty.
        const juce::Identifier property (propertyId);
        const bool state = getToggleState();

        // Hover and press messages arrive too; only a real change is an action.
        if (! dataTree.tree.hasProperty (property) || (bool) dataTree.tree.getProperty (property) != state)
            dataTree.tree.setProperty (property, state, dataTree.undoManager);
    }
}

void IconButtonVT::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    getLookAndFeel().drawButtonBackground (g, *this,
                                           findColour (getToggleState() ? juce::TextButton::buttonOnColourId
                                                                        : juce::TextButton::buttonColourId),
                                           highlighted, down);
}

juce::Rectangle<float> IconButtonVT::getImageBounds() const
{
    if (getStyle() == juce::DrawableButton::ImageStretched)
        return getLocalBounds().toFloat();

    const float e = imageIndent + 3.0f;
    float h = (float) getHeight();

    // The label takes a quarter of the height, up to 16: a height of 40 leaves 30 for the image,
    // and from 64 on the share stays at 16.
    if (getStyle() == juce::DrawableButton::ImageAboveTextLabel)
        h -= (float) juce::jmin (16, juce::roundToInt ((float) getHeight() * 0.25f));

    h = juce::jmax (0.0f, h);
    // An indent of 2 gives a margin of 5, so a 40 x 30 button without a label has a 30 x 20 image
    // area. Tiny buttons get zero, not negative, sizes. The offset moves the area without resizing
    // it.
    return { e + imageOffset.x, e + imageOffset.y, juce::jmax (0.0f, (float) getWidth() - 2.0f * e), juce::jmax (0.0f, h - 2.0f * e) };
}
} // namespace hvk
