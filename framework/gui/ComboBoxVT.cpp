/*
 * Opens a combo box's list as an asynchronous menu and keeps the chosen item in step with one
 * integer property of a value tree. showPopup ticks the selected item, builds the options and
 * later hands the result to popupFinished, which selects the item; the change message then reaches
 * comboBoxChanged, which writes the tree. In the other direction valueTreePropertyChanged selects
 * the item without a notification. attachWithParamRange sets the tree and property; item ids are
 * the property's values shifted by itemIdOffset.
 */
#include "framework/gui/ComboBoxVT.h"

#include "framework/core/ParameterRangeTypes.h"
#include "framework/core/TreeValues.h"
#include "framework/gui/DrawnIcons.h"

namespace hvk
{
namespace
{
bool tickMenu (juce::PopupMenu& menu, int selectedId)
{
    bool any = false;

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        auto& item = it.getItem();

        if (! item.isSeparator)
            any = true;

        // Id 0 is no choosable item in JUCE menus, so such entries, sub-menu headings for example,
        // keep their tick state.
        if (item.itemID != 0)
            item.isTicked = item.itemID == selectedId;
    }

    return any;
}
} // namespace

void ComboBoxLargeItems::tickSelectedItem()
{
    auto* menu = getRootMenu();
    bool hasItem = false;

    for (juce::PopupMenu::MenuItemIterator it (*menu); it.next();)
        if (! it.getItem().isSeparator)
            hasItem = true;

    if (hasItem)
        tickMenu (*menu, getSelectedId());
}

juce::PopupMenu::Options ComboBoxLargeItems::makePopupOptions()
{
    const auto area = getScreenBounds();
    juce::Component* parent = findParentComponentOfClass<juce::AudioProcessorEditor>();

    if (parent == nullptr)
        parent = getTopLevelComponent();

    juce::PopupMenu::Options options = popupOptions != nullptr ? *popupOptions : juce::PopupMenu::Options().withStandardItemHeight (getHeight() + 2);
    return options.withTargetComponent (this)
        .withTargetScreenArea (area)
        .withItemThatMustBeVisible (getSelectedId())
        .withMinimumWidth (getWidth())
        .withParentComponent (parent);
}

void ComboBoxLargeItems::popupFinished (int result)
{
    if (isPopupActive())
    {
        hidePopup();
        juce::PopupMenu::dismissAllActiveMenus();
        repaint();
    }

    // Result 0 means the menu was dismissed without a choice, so the selection stays.
    if (result != 0)
        setSelectedId (result, juce::sendNotificationAsync);
}

void ComboBoxLargeItems::showPopup()
{
    auto* menu = getRootMenu();
    menu->setLookAndFeel (&getLookAndFeel());
    tickSelectedItem();

    const auto options = makePopupOptions();
    // The menu outlives this call and the box may be deleted while it is open; the safe pointer
    // then turns null and the result is dropped.
    juce::Component::SafePointer<ComboBoxLargeItems> safe (this);
    const auto finished = [safe] (int result)
    {
        if (safe != nullptr)
            safe->popupFinished (result);
    };

    if (popupOptions != nullptr || ! popupUpwards)
        menu->showMenuAsync (options, finished);
    else
        showMenuUpwards (*menu, options, juce::ModalCallbackFunction::create (finished));
}

//==============================================================================
ComboBoxVT::ComboBoxVT (const juce::String& name) : ComboBoxLargeItems (name)
{
    addListener (this);
}

ComboBoxVT::~ComboBoxVT()
{
    removeListener (this);
    boundTree.removeListener (this);
}

void ComboBoxVT::attachWithParamRange (const juce::ValueTree& tree, const juce::Identifier& property, const ParameterRange* range,
                                       juce::UndoManager* um)
{
    undoManager = um;
    boundTree.removeListener (this);
    boundTree = tree;
    boundTree.addListener (this);
    propertyId = property;

    if (auto* strings = dynamic_cast<const ParameterRangeStrings*> (range))
    {
        clear (juce::sendNotificationAsync);

        for (int i = 0; i < strings->texts.size(); ++i)
            addValueItem (strings->texts[i], i, {});
    }
    else if (auto* ints = dynamic_cast<const ParameterRangeInt*> (range))
    {
        clear (juce::sendNotificationAsync);
        const int first = (int) ints->minimum;

        // A minimum of 3 with 4 steps lists 3, 4, 5 and 6, under the item ids 1003 to 1006.
        for (int v = first; v < first + ints->getNumSteps(); ++v)
            addValueItem (ints->valueToText ((float) v), v, {});
    }

    // Attaching fires no property change, so the current value is fetched by a direct call.
    valueTreePropertyChanged (boundTree, propertyId);
}

void ComboBoxVT::addValueItem (const juce::String& text, int value, const juce::String& displayText)
{
    itemTexts.emplace (value, displayText);

    // JUCE reserves item id 0 for no selection, so the value -1000 gets no row; nor does an empty
    // text, although the display text is stored above in both cases.
    if (value + itemIdOffset != 0 && text.isNotEmpty())
        addItem (text, value + itemIdOffset);
}

void ComboBoxVT::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != boundTree || property != propertyId)
        return;

    // Item ids are values plus an offset: far values are only limited, never wrapped.
    const int v = limitedInt (tree.getProperty (property), -(1 << 24), 1 << 24, 0);
    // Silent, or comboBoxChanged would write the value straight back to the tree.
    setSelectedId (v + itemIdOffset, juce::dontSendNotification);
    currentValue = v;

    if (auto it = itemTexts.find (v); it != itemTexts.end() && it->second.isNotEmpty())
        setText (it->second, juce::dontSendNotification);
}

void ComboBoxVT::comboBoxChanged (juce::ComboBox*)
{
    const int v = getSelectedId() - itemIdOffset;
    currentValue = v;
    const auto it = itemTexts.find (v);

    // With nothing selected the id is 0 and v is -1000; a value not in the table leaves the tree
    // untouched.
    if (it == itemTexts.end())
        return;

    // Copied first, because setProperty calls the tree's listeners, this box among them, before it
    // returns.
    const juce::String display = it->second;

    if (boundTree.isValid())
        boundTree.setProperty (propertyId, v, undoManager);

    if (display.isNotEmpty())
        setText (display, juce::dontSendNotification);
}
} // namespace hvk
