#include "framework/core/StateTree.h"
#include "framework/core/UntrustedXml.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

namespace
{
bool safe (const juce::String& text, int depth = hvk::maximumStateDepth)
{
    return hvk::isSafeXmlText (text.toRawUTF8(), text.getNumBytesAsUTF8(), depth);
}

juce::String nested (int depth)
{
    return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth);
}

TEST (UntrustedXml, AcceptsWhatXmlAndJuceBothRead)
{
    const char* documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a x=\"1\" y='2'>\r\n  <b/>\r\n</a>\r\n",
        "<a x=\"&lt;&GT;&amp;&quot;&apos;&#65;&#x1F600;&#X10ffff;\">t &amp; &#10; ]]> > text</a>",
        "<!-- before --><?xml-stylesheet href=\"s.css\"?><a><!-- in -- side --><![CDATA[<b><?c?>&x;]]></a>",
        "<!DOCTYPE a [<!ENTITY e \"<b>\">]><a/>",
        "<a/>trailing text is ignored <<< &bad;",
        "<a:b-c.d_e f:g=\"\"></a:b-c.d_e >",
        "<a b=\"1\"c=\"2\"/>", // JUCE needs no space between attributes
        "<a b = \"<\" />",
    };

    for (const char* d : documents)
    {
        EXPECT_TRUE (safe (d)) << d;
        EXPECT_NE (hvk::parseUntrustedXml (d, std::strlen (d)), nullptr) << d;
    }
}

TEST (UntrustedXml, RefusesWhatJuceWouldReadDifferentlyOrForEver)
{
    const char* documents[] = {
        "<c><?\?>s",                      // JUCE 7 loops for ever
        "<a><?pi?></a>",                  // processing instructions only before the root
        "<a><!-- c --><?pi?>text</a>",    // the same loop behind a comment
        "<a></b>",                        // JUCE skips any end tag
        "<a>",                            // unclosed
        "<a b=c/>",                       // JUCE would end the element at the value
        "<a b=\"&x;\"/>",                 // JUCE would search on for a ';' past the quote
        "<a b=\"&#x\"/>",                 // JUCE would step over the quote
        "<a>&e;</a>",                     // entities from a DOCTYPE are never expanded
        "<a>&amp</a>",                    //
        "<a>&#;</a>",                     //
        "<a>&#0;</a>",                    // not a character
        "<a>&#x110000;</a>",              // beyond Unicode
        "<a>&#123456789012345;</a>",      // longer than JUCE reads
        "<a>&#12a;</a>",                  //
        "< a/>",                          // JUCE allows a gap, XML does not
        "<a <!-- c --> />",               // JUCE skips comments inside tags, XML does not
        "<a/ >",                          //
        "<\xc3\xa9/>",                    // JUCE asks the locale about letters beyond ASCII
        "<!DOCTYPE a><!DOCTYPE b><a/>",   //
        "<![CDATA[x]]><a/>",              //
        "<a><!DOCTYPE b></a>",            //
        "<!-- unterminated <a/>",         //
        "<?pi <a/>",                      //
        "<!DOCTYPE a [<!ENTITY e \"x\">", // brackets never balance
        "",
        "   ",
        "text",
    };

    for (const char* d : documents)
    {
        EXPECT_FALSE (safe (d)) << d;
        EXPECT_EQ (hvk::parseUntrustedXml (d, std::strlen (d)), nullptr) << d;
    }
}

TEST (UntrustedXml, NestingIsCountedByTagsNotByCharacters)
{
    EXPECT_TRUE (safe (nested (64)));
    EXPECT_FALSE (safe (nested (65)));
    EXPECT_TRUE (safe (nested (3), 3));
    EXPECT_FALSE (safe (nested (4), 3));

    // Empty elements, and "/>" or "<" in text, values, comments and CDATA,
    // change no depth.
    const juce::String noise = "<b/><c x=\"/>\" y='<a>'/>/><!-- <a> --><![CDATA[<a><a>]]>&lt;a&gt;";
    EXPECT_TRUE (safe ("<r>" + juce::String::repeatedString (noise, 200) + nested (63) + "</r>"));
    EXPECT_FALSE (safe ("<r>" + juce::String::repeatedString (noise, 200) + nested (64) + "</r>"));

    // "/>" in text once closed an element for the count.
    EXPECT_FALSE (safe ("<?xml version=\"1.0\"?>" + juce::String::repeatedString ("<a>/>", 200000)));
}

// Loading takes time growing with the square of these; a state of ours stays
// far below them.
TEST (UntrustedXml, ShapesBeyondAnyStateAreRefused)
{
    const auto elements = [] (int count, const juce::String& element)
    {
        return "<r>" + juce::String::repeatedString (element, count) + "</r>";
    };
    const auto attributes = [] (int count, bool distinct)
    {
        juce::String e ("<r");

        for (int i = 0; i < count; ++i)
            e << " a" << (distinct ? juce::String (i) : juce::String()) << "=\"\"";

        return e + "/>";
    };
    const auto wide = [&] (int parents, int children)
    {
        return elements (parents, elements (children, "<p/>").replace ("r>", "e>"));
    };

    EXPECT_TRUE (safe (elements (hvk::maximumStateChildren, "<p/>")));
    EXPECT_FALSE (safe (elements (hvk::maximumStateChildren + 1, "<p/>")));
    EXPECT_TRUE (safe (attributes (hvk::maximumStateProperties, true)));
    EXPECT_FALSE (safe (attributes (hvk::maximumStateProperties + 1, false)));
    EXPECT_TRUE (safe (wide (32, hvk::maximumStateNodes / 32 - 2)));
    EXPECT_FALSE (safe (wide (32, hvk::maximumStateNodes / 32)));

    juce::String names ("<r>");

    // The root and 512 elements of 8 names: 4097.
    for (int i = 0; i < hvk::maximumStateNames / 8; ++i)
    {
        names << "<p" << i;

        for (int k = 0; k < 7; ++k)
            names << " q" << i << "_" << k << "=\"\"";

        names << "/>";
    }

    EXPECT_FALSE (safe (names + "</r>"));
    EXPECT_TRUE (safe (names.upToLastOccurrenceOf ("<p", false, false) + "</r>"));
}

TEST (UntrustedXml, AcceptsEverythingJuceWritesAndReadsItBack)
{
    juce::ValueTree tree ("plugindata");
    juce::String every;

    for (juce::juce_wchar c = 1; c < 0x300; ++c)
        every += juce::String::charToString (c);

    tree.setProperty ("text", every + juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x98\x80 \xe2\x82\xac")), nullptr);
    tree.setProperty ("number", 2.5, nullptr);
    juce::ValueTree child ("params");
    child.setProperty ("progname", "Rooms/<Large> \"Hall\" & 'more'\r\n\tend", nullptr);
    tree.appendChild (child, nullptr);

    juce::ValueTree deepest = child;

    for (int depth = 2; depth < hvk::maximumStateDepth; ++depth)
    {
        juce::ValueTree next ("level");
        deepest.appendChild (next, nullptr);
        deepest = next;
    }

    const juce::String xml = tree.toXmlString();
    ASSERT_TRUE (safe (xml));
    const auto parsed = hvk::parseUntrustedXml (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    ASSERT_NE (parsed, nullptr);
    EXPECT_TRUE (juce::ValueTree::fromXml (*parsed).isEquivalentTo (tree));
}

TEST (UntrustedXml, TextMustBeValidUnicode)
{
    const char invalid[] = "<a b=\"\xd0\"/>";
    EXPECT_EQ (hvk::parseUntrustedXml (invalid, sizeof (invalid) - 1), nullptr);

    // The render tool once read this preset past the end of its buffer.
    const char preset[] = { '<', 'p', 'l', ' ', 'a', '=', '"', (char) 0xd0 };
    EXPECT_EQ (hvk::parseUntrustedXml (preset, sizeof (preset)), nullptr);

    // A UTF-8 byte-order mark is skipped; UTF-16 with its mark is read.
    const char bom[] = "\xef\xbb\xbf<a/>";
    EXPECT_NE (hvk::parseUntrustedXml (bom, sizeof (bom) - 1), nullptr);
    juce::MemoryOutputStream utf16;
    utf16.writeShort ((short) 0xfeff);

    for (auto c : juce::String ("<a b=\"x\"/>"))
        utf16.writeShort ((short) c);

    const auto read = hvk::parseUntrustedXml (utf16.getData(), utf16.getDataSize());
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->getStringAttribute ("b"), "x");

    // JUCE's text ends at a zero byte; what follows is not read.
    const char zero[] = "<a/>\0\xff\xff";
    EXPECT_NE (hvk::parseUntrustedXml (zero, sizeof (zero) - 1), nullptr);
    const char early[] = "<a>\0</a>";
    EXPECT_EQ (hvk::parseUntrustedXml (early, sizeof (early) - 1), nullptr);
}

TEST (UntrustedXml, LargerThanAStateIsRefused)
{
    juce::MemoryOutputStream big;
    big << "<a>";
    big.writeRepeatedByte (' ', hvk::maximumStateBytes);
    big << "</a>";
    EXPECT_EQ (hvk::parseUntrustedXml (big.getData(), big.getDataSize()), nullptr);
}
} // namespace
