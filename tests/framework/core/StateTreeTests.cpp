/*
 * Tests the checker that looks over binary state data before JUCE reads it, then the ways such
 * data gets into a processor. Trees written by JUCE must pass and read back unchanged, while
 * handmade byte sequences with false sizes, counts, names or nesting must be refused by both the
 * checker and parseStateData. Limits on children, nodes, properties and names are tried just
 * inside and just outside. The last test sends bad XML and binary input through the host's call
 * and the preset loader and compares the saved state before and after.
 */
#include "TestProcessor.h"

#include <vector>

namespace
{
using hvktest::ProcessorTest;
using hvktest::TestProcessor;
using hvktest::savedTree;
using Bytes = std::vector<unsigned char>;

// Copies the bytes out while the stream still exists, since the pointer belongs to the stream.
Bytes binaryTreeBytes (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    const auto* data = static_cast<const unsigned char*> (out.getData());
    return Bytes (data, data + out.getDataSize());
}

bool safeBinary (const Bytes& b) { return hvk::isSafeBinaryTreeData (b.data(), b.size()); }

// Takes the characters without a closing zero, so the input ends exactly where the text does.
Bytes withText (const std::string& text) { return Bytes (text.begin(), text.end()); }

// The accepting side of the check: one property for each kind of value, nesting at the permitted
// depth and extra bytes at the end.
TEST (BinaryStateCheck, AcceptsEveryValueJuceWritesAndReadsItBack)
{
    juce::ValueTree tree ("plugindata");
    tree.setProperty ("int", -123456, nullptr);
    // As a property's value the smallest int is fine; the next test refuses it where a size or
    // count is expected.
    tree.setProperty ("intmin", std::numeric_limits<int>::min(), nullptr);
    tree.setProperty ("int64", (juce::int64) -1 << 40, nullptr);
    tree.setProperty ("double", -2.5e-300, nullptr);
    tree.setProperty ("true", true, nullptr);
    tree.setProperty ("false", false, nullptr);
    tree.setProperty ("text", juce::String (juce::CharPointer_UTF8 ("Hall \xe2\x82\xac \xf0\x9f\x98\x80")), nullptr);
    tree.setProperty ("empty", juce::String(), nullptr);
    tree.setProperty ("void", juce::var(), nullptr);
    tree.setProperty ("undefined", juce::var::undefined(), nullptr);
    tree.setProperty ("binary", juce::var (juce::MemoryBlock ("\0\1\2\xff", 4)), nullptr);
    tree.setProperty ("array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0, juce::var() } }, nullptr);

    // A second handle to the same tree, moved down one level per round. The root counts as the
    // first level and the loop adds maximumStateDepth - 1 more, so the tree reaches the limit
    // exactly.
    juce::ValueTree deepest = tree;

    for (int depth = 1; depth < hvk::maximumStateDepth; ++depth)
    {
        juce::ValueTree next ("level");
        next.setProperty ("n", depth, nullptr);
        deepest.appendChild (next, nullptr);
        deepest = next;
    }

    // Added after the deep branch, so the checker has to find its way back up to the root and go
    // on there.
    tree.appendChild (juce::ValueTree ("sibling"), nullptr);

    const Bytes bytes = binaryTreeBytes (tree);
    ASSERT_TRUE (safeBinary (bytes));
    EXPECT_TRUE (hvk::parseStateData (bytes.data(), bytes.size()).isEquivalentTo (tree));

    // What follows the tree is not read.
    Bytes trailing = bytes;
    trailing.insert (trailing.end(), { 0xff, 0xfe, 7 });
    EXPECT_TRUE (safeBinary (trailing));
}

TEST (BinaryStateCheck, RefusesWhatJuceWouldMisreadOrTakeOnTrust)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
    };

    const Case cases[] = {
        // The checker once read 84 00 00 00 80 as +2^31 where JUCE reads
        // INT_MIN (negating it overflows), so it skipped bytes that JUCE read
        // as structure: here an array of 2^31 elements.
        { "size read as INT_MIN, then an array of 0x7f7f7f7f void values",
          { 'a', 0, 1, 2, 'p', 0, 0x84, 0, 0, 0, 0x80, 2, 0, 1, 1, 7, 4, 0x7f, 0x7f, 0x7f, 0x7f, 0, 0, 0 } },
        // ... and here a child count that overflows JUCE's array growth.
        { "size read as INT_MIN, then 0x7f7f7f7f children",
          { 'a', 0, 1, 1, 'p', 0, 0x84, 0, 0, 0, 0x80, 4, 0x7f, 0x7f, 0x7f, 0x7f, 0, 0, 0, 0, 0 } },
        { "negated INT_MIN as a child count", { 'a', 0, 0, 0x84, 0, 0, 0, 0x80 } },
        { "negative property count", { 'a', 0, 0x81, 1, 0 } },
        { "negative child count", { 'a', 0, 0, 0x81, 1 } },
        { "negative value size", { 'a', 0, 1, 1, 'p', 0, 0x81, 5, 0 } },
        { "five-byte number", { 'a', 0, 5, 1, 0, 0, 0, 0, 0 } },
        { "truncated number", { 'a', 0, 0, 2, 1 } },
        { "100 million children", { 'a', 0, 0, 4, 0x00, 0xe1, 0xf5, 0x05 } },
        { "more properties than bytes", { 'a', 0, 1, 3, 'p', 0, 0, 0 } },
        { "binary block of 2 GB", { 'a', 0, 1, 1, 'p', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8, 1, 2, 0 } },
        { "array of a billion", { 'a', 0, 1, 1, 'p', 0, 1, 6, 7, 4, 0x00, 0xca, 0x9a, 0x3b, 0 } },
        { "array size not covering its elements", { 'a', 0, 1, 1, 'p', 0, 2, 7, 1, 0, 0 } },
        { "int of size 1 (JUCE reads four bytes)", { 'a', 0, 1, 1, 'p', 0, 1, 1, 0, 0, 0, 0, 0 } },
        { "bool with a payload", { 'a', 0, 1, 1, 'p', 0, 2, 2, 9, 0 } },
        { "unknown value type", { 'a', 0, 1, 1, 'p', 0, 2, 10, 9, 0 } },
        { "string past the end", { 'a', 0, 1, 1, 'p', 0, 9, 5, 'x', 0 } },
        { "string not UTF-8", { 'a', 0, 1, 1, 'p', 0, 3, 5, 0xd0, 0, 0 } },
        { "name not UTF-8", { 'a', 0xd0, 0, 0, 0 } },
        { "name without its zero", { 'a', 'b' } },
        { "empty property name", { 'a', 0, 1, 1, 0, 0 } },
        { "empty child type", { 'a', 0, 0, 1, 1, 0, 0, 0, 0 } },
        { "empty root type", { 0, 0, 0 } },
        { "empty", {} },
    };

    for (const auto& c : cases)
    {
        // Both calls are tested because parseStateData is the one that goes on to build a tree; a
        // refusal by the checker has to reach its result.
        EXPECT_FALSE (safeBinary (c.bytes)) << c.what;
        EXPECT_FALSE (hvk::parseStateData (c.bytes.data(), c.bytes.size()).isValid()) << c.what;
    }

    Bytes deep;

    for (int i = 0; i < 100000; ++i)
        deep.insert (deep.end(), { 'a', 0, 0, 1, 1 }); // type, no properties, one child

    EXPECT_FALSE (safeBinary (deep));
}

TEST (BinaryStateCheck, ShapesBeyondAnyStateAreRefused)
{
    // Builds a root with the given number of parents and the same number of children under each,
    // which makes 1 + parents + parents * children nodes.
    const auto withChildren = [] (int parents, int children)
    {
        juce::ValueTree root ("r");

        for (int i = 0; i < parents; ++i)
        {
            juce::ValueTree parent ("e");

            for (int j = 0; j < children; ++j)
                parent.appendChild (juce::ValueTree ("p"), nullptr);

            root.appendChild (parent, nullptr);
        }

        return binaryTreeBytes (root);
    };
    // Puts count properties on the root and then adds the given number of children with distinct
    // type names.
    const auto withProperties = [] (int count, int distinctNames)
    {
        juce::ValueTree root ("r");

        for (int i = 0; i < count; ++i)
            root.setProperty ("a" + juce::String (i), i, nullptr);

        juce::ValueTree group;

        for (int i = 0; i < distinctNames; ++i)
        {
            // Starts a new group whenever the last is full, beginning with i = 0, so the limit on
            // children isn't reached before the limit on names that is being tested.
            if (i % hvk::maximumStateChildren == 0)
            {
                group = juce::ValueTree ("g");
                root.appendChild (group, nullptr);
            }

            group.appendChild (juce::ValueTree ("n" + juce::String (i)), nullptr);
        }

        return binaryTreeBytes (root);
    };

    EXPECT_TRUE (safeBinary (withChildren (1, hvk::maximumStateChildren)));
    EXPECT_FALSE (safeBinary (withChildren (1, hvk::maximumStateChildren + 1)));
    // With 32 parents and a node limit N divisible by 32, N / 32 - 2 children each make N - 31
    // nodes, which fits. N / 32 children each make N + 33, which doesn't.
    EXPECT_TRUE (safeBinary (withChildren (32, hvk::maximumStateNodes / 32 - 2)));
    EXPECT_FALSE (safeBinary (withChildren (32, hvk::maximumStateNodes / 32)));
    EXPECT_TRUE (safeBinary (withProperties (hvk::maximumStateProperties, 0)));
    EXPECT_FALSE (safeBinary (withProperties (hvk::maximumStateProperties + 1, 0)));
    // "r", "g", 1024 property names and 3070 (then 3071) child types.
    EXPECT_TRUE (safeBinary (withProperties (1024, hvk::maximumStateNames - 1026)));
    EXPECT_FALSE (safeBinary (withProperties (1024, hvk::maximumStateNames - 1025)));
}

// Every shape that once hung, overflowed or ran out of memory, through the
// host's and the preset loader's doors: refused, state untouched.
TEST_F (ProcessorTest, HostileStatesAndPresetsChangeNothing)
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    std::string crlfs;

    // 59 bytes that once hung the host's thread for good.
    const std::string prefix = "<?xml ve=\"UTF?>", suffix = "<plugindaa>se   eveldr yto pr;o<?x-8\"?>y";

    // Pads the middle with line breaks, two bytes at a time, until the input is 59 bytes long; the
    // ASSERT_EQ below confirms the length.
    for (size_t n = prefix.size() + suffix.size(); n < 59; n += 2)
        crlfs += "\r\n";

    std::string slashes;

    // Five bytes 200000 times over make a million bytes, enough for work that grows with the
    // square of the length to show.
    for (int i = 0; i < 200000; ++i)
        slashes += "<a>/>";

    const Bytes inputs[] = {
        withText (prefix + crlfs + suffix),
        withText (declaration + "<c><?"
                                "?>s"),
        withText (declaration + "<plugindata magic=\"Tarvex\"><params gain=\"0.9\"/><?x?>text</plugindata>"),
        withText (declaration + slashes),
        withText (declaration + "<plugindata magic=\"Tarvex\"><params gain=\"&x;\"/></plugindata>"),
        withText ("<?xml <pl a=\"\xd0"),
        { 'a', 0, 1, 2, 'p', 0, 0x84, 0, 0, 0, 0x80, 2, 0, 1, 1, 7, 4, 0x7f, 0x7f, 0x7f, 0x7f, 0, 0, 0 },
        { 'a', 0, 1, 1, 'p', 0, 0x84, 0, 0, 0, 0x80, 4, 0x7f, 0x7f, 0x7f, 0x7f, 0, 0, 0, 0, 0 },
    };
    ASSERT_EQ (inputs[0].size(), 59u);

    TestProcessor p;
    p.params.setProperty (hvktest::gain, 0.25, nullptr);
    const auto before = savedTree (p);
    const juce::File preset = presetsFolder().getChildFile ("hostile.trvxpreset");

    for (const auto& input : inputs)
    {
        // Shortens the input to at most 60 bytes for the failure message, since one of them is
        // about a million bytes long.
        const std::string shown (input.begin(), input.begin() + (std::ptrdiff_t) std::min<size_t> (input.size(), 60));
        p.setStateInformation (input.data(), (int) input.size());
        EXPECT_TRUE (savedTree (p).isEquivalentTo (before)) << shown;

        // Cleared first, or the message left by the previous input could satisfy the check below.
        p.lastFileError.clear();
        // If writing failed, the loader would read the previous input again and the result would
        // say nothing about this one.
        ASSERT_TRUE (preset.replaceWithData (input.data(), input.size()));
        p.loadProgramFile (preset);
        EXPECT_TRUE (p.lastFileError.contains ("holds no preset")) << shown << " -> " << p.lastFileError;
        EXPECT_TRUE (savedTree (p).isEquivalentTo (before)) << shown;
    }
}
} // namespace
