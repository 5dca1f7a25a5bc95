/*
 * Passes the events of a juce::ValueTree on to whichever hooks are set, and runs a callback by
 * name when a property of the tree itself changes. The constructors register the object as a
 * listener and the destructor takes it off again. Events from nested trees reach the general hooks
 * too, but not the named callbacks.
 */
#include "framework/core/DataTree.h"

namespace hvk
{
DataTree::DataTree (const juce::ValueTree& treeIn, juce::UndoManager* undoManagerIn)
    : tree (treeIn), undoManager (undoManagerIn)
{
    tree.addListener (this);
}

DataTree::DataTree (juce::UndoManager* undoManagerIn)
    : undoManager (undoManagerIn)
{
    // Registered on the invalid tree so that a tree assigned later reports here.
    tree.addListener (this);
}

DataTree::DataTree (const juce::Identifier& type, juce::UndoManager* undoManagerIn)
    : tree (type), undoManager (undoManagerIn)
{
    tree.addListener (this);
}

DataTree::~DataTree()
{
    tree.removeListener (this);
}

void DataTree::addPropertyCallback (juce::Identifier name, PropertyCallback callback)
{
    // An empty callback is ignored, so it does not remove one stored earlier.
    if (! callback)
        return;

    propertyCallbacks[name] = callback;
    // A property that is not set arrives as a void var.
    const juce::var value = tree.getProperty (name);
    callback (value);
}

void DataTree::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (onPropertyChange)
        onPropertyChange (changedTree, property);

    // Trees compare equal when they share the same node, so a child's changes stop here.
    if (changedTree != tree)
        return;

    const auto it = propertyCallbacks.find (property);

    if (it != propertyCallbacks.end())
    {
        // A copy, so that a callback may replace itself while it runs.
        const auto callback = it->second;
        const juce::var value = tree.getProperty (property);
        callback (value);
    }
}

void DataTree::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (onChildAdded)
        onChildAdded (parent, child);
}

void DataTree::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex)
{
    if (onChildRemoved)
        onChildRemoved (parent, child, formerIndex);
}
} // namespace hvk
