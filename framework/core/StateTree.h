#pragma once

// Helpers on state trees: paths, recursive removal, and reading saved state
// bytes that come from outside (host projects, preset files) safely.

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace hvk
{
// One step of a path from a root down to a node: the node's type and its
// index among the preceding siblings of the same type (the root has index 0).
struct TreePathElement
{
    juce::Identifier type;
    int index = 0;
};

using TreePath = std::vector<TreePathElement>;

// The path of node below root (root first); empty when node is not below root.
TreePath getTreePath (const juce::ValueTree& node, const juce::ValueTree& root);

// The node the path names below root, invalid when there is none. The first
// element must match the root's type.
juce::ValueTree findTreeByPath (const TreePath& path, const juce::ValueTree& root);

void removePropertyRecursively (juce::ValueTree& tree, const juce::Identifier& property, juce::UndoManager* undoManager);
void removeChildrenOfTypeRecursively (juce::ValueTree& tree, const juce::Identifier& type);

// Saved state bytes are never trusted: larger blocks are refused.
inline constexpr size_t maximumStateBytes = 16 * 1024 * 1024;
inline constexpr int maximumStateDepth = 64;

// True when JUCE's binary tree reader can read the bytes without trusting a
// size or count in them: every count and length fits the remaining bytes,
// strings are valid UTF-8, and nesting stays within maximumStateDepth.
bool isSafeBinaryTreeData (const void* data, size_t size);

// Parses state bytes: XML text when they start with "<?xml", otherwise
// binary tree data. Returns an invalid tree for anything unsafe or unreadable.
juce::ValueTree parseStateData (const void* data, size_t size);
} // namespace hvk
