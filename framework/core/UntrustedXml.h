#pragma once

// XML from outside the program (host states, preset files, colour schemes)
// reaches JUCE's parser only through here. JUCE 7's XmlDocument loops for
// ever on some inputs and recurses once per nesting level, so the text is
// walked first by XML's own tokens and refused unless JUCE would read it the
// same way.

#include <juce_core/juce_core.h>

#include <memory>

namespace hvk
{
// True when text (UTF-8, numBytes long or up to a zero byte) is a document
// that JUCE's parser reads token for token as XML does: comments, processing
// instructions and a DOCTYPE only before the root element, ASCII names,
// quoted attribute values, only the predefined and numeric character
// references, matching end tags, at most maximumDepth nested elements, and
// within the other bounds of a state's shape (StateTree.h: nodes, children
// and attributes of an element, distinct names). Whatever follows the root
// element is ignored, as JUCE ignores it.
bool isSafeXmlText (const char* text, size_t numBytes, int maximumDepth);

// Parses XML bytes (UTF-8, or UTF-16 with a byte-order mark) that came from
// outside. Null when they are larger than maximumStateBytes, not valid text,
// not safe by isSafeXmlText with maximumStateDepth, or not XML at all.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, size_t size);
} // namespace hvk
