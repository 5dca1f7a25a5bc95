#include "framework/core/StateTree.h"

#include "framework/core/UntrustedXml.h"

#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_set>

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
// Walks the bytes exactly as JUCE 7's ValueTree::readFromStream and
// var::readFromStream consume them, and refuses whatever those readers would
// take on trust or read differently from what JUCE's writers write: a number
// or string running past the end, a negative size or count, a count larger
// than the bytes left could hold, a size that does not match its value, an
// empty name, an unknown value type, or a shape beyond the bounds of a state
// (depth, nodes, children and properties of a node, distinct names).
// Accepted bytes are therefore read by JUCE exactly as walked here.
class BinaryTreeChecker
{
public:
    BinaryTreeChecker (const void* data, size_t size)
        : bytes (static_cast<const unsigned char*> (data)), end (size)
    {
    }

    bool checkRoot() { return tree (0); }

private:
    const unsigned char* bytes;
    size_t end;
    size_t pos = 0;
    int nodes = 0;
    std::unordered_set<std::string_view> names;

    // Value types of var's stream format.
    enum Marker : unsigned char
    {
        intMarker = 1,
        boolTrueMarker = 2,
        boolFalseMarker = 3,
        doubleMarker = 4,
        stringMarker = 5,
        int64Marker = 6,
        arrayMarker = 7,
        binaryMarker = 8,
        undefinedMarker = 9
    };

    size_t remaining() const { return end - pos; }

    bool skip (size_t n)
    {
        if (n > remaining())
            return false;

        pos += n;
        return true;
    }

    // InputStream::readCompressedInt: a size byte (bit 7: negate) and up to
    // four little-endian bytes read as an int. JUCE negates that int, so a
    // negated INT_MIN overflows; it is refused with anything truncated.
    bool compressedInt (int& value)
    {
        if (remaining() < 1)
            return false;

        const unsigned char sizeByte = bytes[pos++];
        const int numBytes = sizeByte & 0x7f;

        if (numBytes > 4 || (size_t) numBytes > remaining())
            return false;

        uint32_t n = 0;

        for (int i = 0; i < numBytes; ++i)
            n |= (uint32_t) bytes[pos + (size_t) i] << (8 * i);

        pos += (size_t) numBytes;
        const auto asRead = (int32_t) n;

        if ((sizeByte & 0x80) != 0 && asRead == std::numeric_limits<int32_t>::min())
            return false;

        value = (sizeByte & 0x80) != 0 ? -asRead : asRead;
        return true;
    }

    // A size or count: never negative in what JUCE writes, and at most what
    // the remaining bytes can hold at bytesEach bytes an item.
    bool count (int& value, size_t bytesEach)
    {
        return compressedInt (value) && value >= 0 && (size_t) value <= remaining() / bytesEach;
    }

    // InputStream::readString: UTF-8 up to a terminating zero, which must be
    // there (at the end JUCE would read on as if it were).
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

    bool name()
    {
        const size_t start = pos;
        bool isEmpty = true;

        if (! string (isEmpty) || isEmpty)
            return false;

        names.insert ({ reinterpret_cast<const char*> (bytes + start), pos - 1 - start });
        return names.size() <= (size_t) maximumStateNames;
    }

    // var::readFromStream: a size (0 for void), a type marker, the payload.
    bool var (int depth)
    {
        if (depth > maximumStateDepth)
            return false;

        int numBytes = 0;

        if (! compressedInt (numBytes) || numBytes < 0 || (size_t) numBytes > remaining())
            return false;

        if (numBytes == 0)
            return true;

        const unsigned char marker = bytes[pos++];
        const size_t payload = (size_t) numBytes - 1;
        const size_t payloadStart = pos;

        switch (marker)
        {
            // JUCE reads these at their own sizes, whatever the size says.
            case intMarker: return payload == 4 && skip (4);
            case int64Marker:
            case doubleMarker: return payload == 8 && skip (8);
            case boolTrueMarker:
            case boolFalseMarker:
            case undefinedMarker: return payload == 0;

            case stringMarker:
                return juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (bytes + pos), (int) payload) && skip (payload);

            case binaryMarker: return skip (payload);

            case arrayMarker:
            {
                // JUCE reads as many elements as the count says, each at
                // least one byte, ignoring the size; the size must still
                // cover exactly the count and the elements.
                int elements = 0;

                if (! count (elements, 1))
                    return false;

                for (int i = 0; i < elements; ++i)
                    if (! var (depth + 1))
                        return false;

                return pos - payloadStart == payload;
            }

            default: return false; // no JUCE writer makes another type
        }
    }

    // ValueTree::readFromStream: type, properties (name and value), children.
    bool tree (int depth)
    {
        if (depth > maximumStateDepth || ++nodes > maximumStateNodes || ! name())
            return false;

        // A property takes at least three bytes (name, zero, void value), a
        // child at least four; JUCE reserves room for the children up front.
        int numProperties = 0;

        if (! count (numProperties, 3) || numProperties > maximumStateProperties)
            return false;

        for (int i = 0; i < numProperties; ++i)
            if (! name() || ! var (depth + 1))
                return false;

        int numChildren = 0;

        if (! count (numChildren, 4) || numChildren > maximumStateChildren)
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (! tree (depth + 1))
                return false;

        return true;
    }
};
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

    // XML as text editors save it too: with a byte-order mark, as the XML of
    // every other file kind is read.
    const auto* bytes = static_cast<const char*> (data);
    const bool utf8Mark = size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes);
    const bool utf16Mark = size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes));
    const size_t start = utf8Mark ? 3 : 0;

    if (utf16Mark || (size >= start + 5 && std::memcmp (bytes + start, "<?xml", 5) == 0))
    {
        const auto xml = parseUntrustedXml (data, size);
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }

    if (! isSafeBinaryTreeData (data, size))
        return {};

    juce::MemoryInputStream stream (data, size, false);
    return juce::ValueTree::readFromStream (stream);
}
} // namespace hvk
