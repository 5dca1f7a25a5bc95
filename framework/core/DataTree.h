#pragma once

// A listener on one juce::ValueTree with hooks for tree events and one
// callback per property of the tree itself.

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>

namespace hvk
{
class DataTree : public juce::ValueTree::Listener
{
public:
    using PropertyCallback = std::function<void (const juce::var&)>;

    struct IdentifierTextLess
    {
        bool operator() (const juce::Identifier& a, const juce::Identifier& b) const
        {
            return a.toString().compare (b.toString()) < 0;
        }
    };

    // Shares the given tree (not a copy of its data) and listens to it.
    DataTree (const juce::ValueTree& tree, juce::UndoManager* undoManager);
    // Unbound: listens to whatever tree is assigned to `tree` later.
    explicit DataTree (juce::UndoManager* undoManager);
    // Creates a new, empty tree of the given type.
    DataTree (const juce::Identifier& type, juce::UndoManager* undoManager);
    ~DataTree() override;

    DataTree (const DataTree&) = delete;
    DataTree& operator= (const DataTree&) = delete;

    // Stores the callback (replacing an earlier one for the name) and calls it
    // once at once with the property's current value.
    void addPropertyCallback (juce::Identifier name, PropertyCallback callback);

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    std::function<void (juce::ValueTree&, juce::Identifier)> onPropertyChange;
    std::function<void (juce::ValueTree&, juce::ValueTree&)> onChildAdded;
    std::function<void (juce::ValueTree&, juce::ValueTree&, int)> onChildRemoved;
    // Assigning another tree moves the listener registration with it.
    juce::ValueTree tree;
    juce::UndoManager* undoManager = nullptr; // not owned
    std::map<juce::Identifier, PropertyCallback, IdentifierTextLess> propertyCallbacks;
};
} // namespace hvk
