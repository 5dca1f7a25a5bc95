#include "framework/core/StateTree.h"

#include <cstring>

namespace hvk
{
TreePath getTreePath (const juce::ValueTree& node, const juce::ValueTree& root)
{
    TreePath reversed;

    for (juce::ValueTree n = node; n.isValid(); n = n.getParent())
    {
        int index = 0;
        const juce::ValueTree parent = n.getParent();

        if (n != root && parent.isValid())
        {
            for (int i = 0; i < parent.getNumChildren(); ++i)
            {
                const juce::ValueTree sibling = parent.getChild (i);

                if (sibling == n)
                    break;

                if (sibling.hasType (n.getType()))
                    ++index;
            }
        }

        reversed.push_back ({ n.getType(), index });

        if (n == root)
            return TreePath (reversed.rbegin(), reversed.rend());
    }

    return {};
}

juce::ValueTree findTreeByPath (const TreePath& path, const juce::ValueTree& root)
{
    if (path.empty() || ! root.isValid() || ! root.hasType (path.front().type))
        return {};

    juce::ValueTree node = root;

    for (size_t level = 1; level < path.size(); ++level)
    {
        const auto& step = path[level];
        int seen = 0;
        juce::ValueTree found;

        for (int i = 0; i < node.getNumChildren(); ++i)
        {
            const juce::ValueTree child = node.getChild (i);

            if (child.hasType (step.type) && seen++ == step.index)
            {
                found = child;
                break;
            }
        }

        if (! found.isValid())
            return {};

        node = found;
    }

    return node;
}

void removePropertyRecursively (juce::ValueTree& tree, const juce::Identifier& property, juce::UndoManager* undoManager)
{
    tree.removeProperty (property, undoManager);

    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        juce::ValueTree child = tree.getChild (i);
        removePropertyRecursively (child, property, undoManager);
    }
}

void removeChildrenOfTypeRecursively (juce::ValueTree& tree, const juce::Identifier& type)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        juce::ValueTree child = tree.getChild (i);

        if (child.hasType (type))
            tree.removeChild (i, nullptr);
        else
            removeChildrenOfTypeRecursively (child, type);
    }
}

namespace
{
// Walks the bytes exactly as JUCE's ValueTree / var stream readers consume
// them, refusing anything those readers would take on trust.
class BinaryTreeChecker
{
public:
    BinaryTreeChecker (const void* data, size_t size)
        : bytes (static_cast<const unsigned char*> (data)), end (size)
    {
    }

    enum class Tree
    {
        unsafe,
        stop,
        read
    };

    bool checkRoot() { return checkTree (0) == Tree::read; }

private:
    const unsigned char* bytes;
    size_t end;
    size_t pos = 0;

    size_t remaining() const { return end - pos; }

    bool skip (size_t n)
    {
        if (n > remaining())
            return false;

        pos += n;
        return true;
    }

    // InputStream::readCompressedInt
    bool compressedInt (long long& value)
    {
        if (remaining() < 1)
            return false;

        const unsigned char sizeByte = bytes[pos++];
        value = 0;

        if (sizeByte == 0)
            return true;

        const int numBytes = sizeByte & 0x7f;

        if (numBytes > 4)
            return false;

        if ((size_t) numBytes > remaining())
            return false;

        uint32_t n = 0;

        for (int i = 0; i < numBytes; ++i)
            n |= (uint32_t) bytes[pos + (size_t) i] << (8 * i);

        pos += (size_t) numBytes;
        const long long asInt = (long long) (int32_t) n;
        value = (sizeByte & 0x80) != 0 ? -asInt : asInt;
        return true;
    }

    // InputStream::readString: UTF-8 up to a terminating zero.
    bool string (bool& isEmpty)
    {
        const void* zero = std::memchr (bytes + pos, 0, remaining());

        if (zero == nullptr)
            return false;

        const size_t length = (size_t) (static_cast<const unsigned char*> (zero) - (bytes + pos));

        if (! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (bytes + pos), (int) length))
            return false;

        isEmpty = length == 0;
        pos += length + 1;
        return true;
    }

    // var::readFromStream
    bool var (int depth)
    {
        if (depth > maximumStateDepth)
            return false;

        long long numBytes = 0;

        if (! compressedInt (numBytes))
            return false;

        if (numBytes <= 0)
            return true;

        if (remaining() < 1)
            return false;

        const unsigned char marker = bytes[pos++];
        const size_t payload = (size_t) numBytes - 1;

        switch (marker)
        {
            case 1: return skip (4); // int
            case 6: return skip (8); // int64
            case 2:
            case 3: return true;     // bools
            case 4: return skip (8); // double
            case 5:                  // string
                if (payload > remaining()
                    || ! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (bytes + pos), (int) payload))
                    return false;
                return skip (payload);
            case 8: return skip (payload); // binary block
            case 7:                        // array
            {
                long long count = 0;

                if (! compressedInt (count))
                    return false;

                // Every element takes at least one byte.
                if (count > (long long) remaining())
                    return false;

                for (long long i = 0; i < count; ++i)
                    if (! var (depth + 1))
                        return false;

                return true;
            }
            default: return skip (payload);
        }
    }

    // ValueTree::readFromStream
    Tree checkTree (int depth)
    {
        if (depth > maximumStateDepth)
            return Tree::unsafe;

        bool emptyType = false;

        if (! string (emptyType))
            return Tree::unsafe;

        if (emptyType)
            return Tree::stop; // the reader gives an invalid tree and reads no further

        long long numProperties = 0;

        if (! compressedInt (numProperties))
            return Tree::unsafe;

        if (numProperties < 0)
            return Tree::read;

        if (numProperties > (long long) remaining())
            return Tree::unsafe;

        for (long long i = 0; i < numProperties; ++i)
        {
            bool emptyName = false;

            if (! string (emptyName))
                return Tree::unsafe;

            if (! emptyName && ! var (depth + 1))
                return Tree::unsafe;
        }

        long long numChildren = 0;

        if (! compressedInt (numChildren))
            return Tree::unsafe;

        // The reader reserves room for this many children up front.
        if (numChildren > (long long) remaining())
            return Tree::unsafe;

        for (long long i = 0; i < numChildren; ++i)
        {
            const Tree child = checkTree (depth + 1);

            if (child == Tree::unsafe)
                return Tree::unsafe;

            if (child == Tree::stop)
                break;
        }

        return Tree::read;
    }
};

// Rough nesting depth of XML text: counts opening and closing tags. Text
// inside comments or CDATA can only make the estimate larger.
bool xmlNestingIsShallow (const juce::String& text, int limit)
{
    int depth = 0;
    auto p = text.getCharPointer();
    juce::juce_wchar previous = 0;

    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();

        if (previous == '<' && c != '/' && c != '?' && c != '!')
        {
            if (++depth > limit)
                return false;
        }
        else if ((previous == '<' && c == '/') || (previous == '/' && c == '>'))
        {
            --depth;
        }

        previous = c;
    }

    return true;
}
} // namespace

bool isSafeBinaryTreeData (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > maximumStateBytes)
        return false;

    return BinaryTreeChecker (data, size).checkRoot();
}

juce::ValueTree parseStateData (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > maximumStateBytes)
        return {};

    if (size >= 5 && std::memcmp (data, "<?xml", 5) == 0)
    {
        if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data), (int) size))
            return {};

        const juce::String text = juce::String::createStringFromData (data, (int) size);

        if (! xmlNestingIsShallow (text, maximumStateDepth))
            return {};

        return juce::ValueTree::fromXml (text);
    }

    if (! isSafeBinaryTreeData (data, size))
        return {};

    juce::MemoryInputStream stream (data, size, false);
    return juce::ValueTree::readFromStream (stream);
}
} // namespace hvk
