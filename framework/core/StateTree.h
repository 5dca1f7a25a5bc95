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

// Saved state bytes are never trusted: larger blocks, and shapes far beyond
// any state of ours (about 6,000 nodes of 4 levels, at most 256 children or
// 30 properties to a node, 100 names), are refused. Loading takes time
// growing with the square of the children of a node and of the distinct
// names, so these bounds keep a hostile state's load within a second.
inline constexpr size_t maximumStateBytes = 16 * 1024 * 1024;
// Texts longer than any the editor shows in full are cut where they enter.
inline constexpr int maximumProgramNameLength = 1024;
inline constexpr int maximumDescriptionLength = 8192;
inline constexpr int maximumStateDepth = 64;
inline constexpr int maximumStateNodes = 16384;
inline constexpr int maximumStateChildren = 512;    // of one node
inline constexpr int maximumStateProperties = 1024; // of one node
inline constexpr int maximumStateNames = 4096;      // distinct types and property names

// True when JUCE's binary tree reader reads the bytes exactly as JUCE's
// writer meant them, without trusting a size or count in them: numbers as
// the reader decodes them, no negative sizes or counts, every count and
// length within the remaining bytes, valid UTF-8, known value types, and
// nesting within maximumStateDepth.
bool isSafeBinaryTreeData (const void* data, size_t size);

// The one parser of state bytes from outside (host states, preset files):
// XML text when they start with "<?xml", after a UTF-8 byte-order mark or
// not, or with a UTF-16 byte-order mark (checked by parseUntrustedXml),
// otherwise binary tree data (checked by isSafeBinaryTreeData). Returns an
// invalid tree for anything unsafe or unreadable.
juce::ValueTree parseStateData (const void* data, size_t size);
} // namespace hvk
