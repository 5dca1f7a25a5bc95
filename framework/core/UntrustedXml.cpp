#include "framework/core/UntrustedXml.h"

#include "framework/core/StateTree.h"

#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace hvk
{
namespace
{
bool isXmlSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The characters JUCE's parser takes into a tag or attribute name. Letters
// beyond ASCII are refused: JUCE asks the C library's locale about them.
bool isNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';
}

// Walks a document as XML's tokens, accepting only what JUCE's XmlDocument
// reads the same way without an error. After any error JUCE goes on reading
// from where it stopped, possibly inside what XML calls an attribute value,
// so the walk must refuse everything that JUCE would stumble over.
class XmlTokenWalk
{
public:
    XmlTokenWalk (std::string_view textToWalk, int maximumDepth)
        : text (textToWalk), maxDepth ((size_t) juce::jmax (1, maximumDepth))
    {
    }

    bool document()
    {
        if (! misc())
            return false;

        if (startsWith ("<!DOCTYPE"))
        {
            if (! doctype() || ! misc())
                return false;
        }

        if (! startTagAhead())
            return false;

        if (! startTag())
            return false;

        return open.empty() || content();
    }

private:
    std::string_view text;
    size_t pos = 0;
    size_t maxDepth;
    std::vector<std::string_view> open;
    std::vector<int> childrenOfOpen;
    std::unordered_set<std::string_view> names;
    int nodes = 0;

    // The bounds of a state's shape (see StateTree.h).
    bool addName (std::string_view n)
    {
        names.insert (n);
        return names.size() <= (size_t) maximumStateNames;
    }

    bool atEnd() const { return pos >= text.size(); }
    char peek (size_t ahead = 0) const { return pos + ahead < text.size() ? text[pos + ahead] : 0; }
    bool startsWith (std::string_view s) const { return text.substr (pos, s.size()) == s; }

    bool startsWithIgnoringCase (std::string_view lowerCase) const
    {
        if (text.size() - pos < lowerCase.size())
            return false;

        for (size_t i = 0; i < lowerCase.size(); ++i)
        {
            const char c = text[pos + i];

            if ((c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c) != lowerCase[i])
                return false;
        }

        return true;
    }

    void skipSpace()
    {
        while (! atEnd() && isXmlSpace (text[pos]))
            ++pos;
    }

    // Moves past the first terminator at or after from (as JUCE searches).
    bool skipPast (size_t from, std::string_view terminator)
    {
        const auto found = text.find (terminator, from);

        if (found == std::string_view::npos)
            return false;

        pos = found + terminator.size();
        return true;
    }

    bool comment() { return skipPast (pos + 4, "-->"); }
    bool processingInstruction() { return skipPast (pos + 2, "?>"); }

    // Whitespace, comments and processing instructions (the XML declaration
    // among them) before the root element.
    bool misc()
    {
        for (;;)
        {
            skipSpace();

            if (startsWith ("<!--"))
            {
                if (! comment())
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! processingInstruction())
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    // JUCE counts angle brackets to the DOCTYPE's end and keeps the text; the
    // entities it declares are never expanded (see reference()).
    bool doctype()
    {
        pos += 9;

        for (int level = 1; level > 0; ++pos)
        {
            if (atEnd())
                return false;

            if (text[pos] == '<')
                ++level;
            else if (text[pos] == '>')
                --level;
        }

        return true;
    }

    bool startTagAhead() const { return peek() == '<' && isNameChar (peek (1)); }

    std::string_view name()
    {
        const size_t start = pos;

        while (! atEnd() && isNameChar (text[pos]))
            ++pos;

        return text.substr (start, pos - start);
    }

    // &amp; &quot; &apos; &lt; &gt; (any case, as JUCE matches them) and
    // numeric references to a Unicode scalar value. Any other name would make
    // JUCE look it up in the DOCTYPE and search on for a ';' past the quote.
    bool reference()
    {
        ++pos;

        for (const std::string_view entity : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWithIgnoringCase (entity))
            {
                pos += entity.size();
                return true;
            }
        }

        if (peek() != '#')
            return false;

        ++pos;
        const bool hex = peek() == 'x' || peek() == 'X';
        pos += hex ? 1 : 0;
        const size_t maxDigits = hex ? 8 : 12; // JUCE's limits
        size_t digits = 0;
        long long value = 0;

        for (; ! atEnd() && text[pos] != ';'; ++pos, ++digits)
        {
            const int d = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[pos])
                              : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);

            if (d < 0 || digits >= maxDigits)
                return false;

            value = value * (hex ? 16 : 10) + d;
        }

        if (atEnd() || digits == 0 || value == 0 || value > 0x10ffff)
            return false;

        ++pos; // ';'
        return true;
    }

    bool attributeValue()
    {
        const char quote = peek();

        if (quote != '"' && quote != '\'')
            return false; // JUCE would end the element here without an error

        for (++pos;;)
        {
            if (atEnd())
                return false;

            if (text[pos] == quote)
            {
                ++pos;
                return true;
            }

            if (text[pos] == '&')
            {
                if (! reference())
                    return false;
            }
            else
            {
                ++pos;
            }
        }
    }

    // At '<' and a name character. Pushes the element unless it is empty.
    bool startTag()
    {
        ++pos;
        const auto tag = name();

        if (++nodes > maximumStateNodes || ! addName (tag))
            return false;

        if (! childrenOfOpen.empty() && ++childrenOfOpen.back() > maximumStateChildren)
            return false;

        for (int attributes = 0;; ++attributes)
        {
            skipSpace();

            if (startsWith ("/>"))
            {
                pos += 2;
                return true;
            }

            if (peek() == '>')
            {
                ++pos;

                if (open.size() >= maxDepth)
                    return false;

                open.push_back (tag);
                childrenOfOpen.push_back (0);
                return true;
            }

            if (! isNameChar (peek()) || attributes >= maximumStateProperties || ! addName (name()))
                return false;

            skipSpace();

            if (peek() != '=')
                return false;

            ++pos;
            skipSpace();

            if (! attributeValue())
                return false;
        }
    }

    // At "</": the name must close the innermost open element.
    bool endTag()
    {
        pos += 2;

        if (name() != open.back())
            return false;

        skipSpace();

        if (peek() != '>')
            return false;

        ++pos;
        open.pop_back();
        childrenOfOpen.pop_back();
        return true;
    }

    // Elements, text, comments and CDATA until the root element closes. A
    // processing instruction here is refused: JUCE 7 loops for ever when text
    // follows one inside an element.
    bool content()
    {
        while (! open.empty())
        {
            if (atEnd())
                return false;

            const char c = text[pos];

            if (c == '<')
            {
                bool ok = false;

                if (peek (1) == '/')
                    ok = endTag();
                else if (startsWith ("<!--"))
                    ok = comment();
                else if (startsWith ("<![CDATA["))
                    ok = skipPast (pos + 9, "]]>");
                else if (startTagAhead())
                    ok = startTag();

                if (! ok)
                    return false;
            }
            else if (c == '&')
            {
                if (! reference())
                    return false;
            }
            else
            {
                ++pos;
            }
        }

        return true;
    }
};
} // namespace

bool isSafeXmlText (const char* text, size_t numBytes, int maximumDepth)
{
    if (text == nullptr)
        return false;

    // JUCE's text ends at the first zero byte.
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, numBytes));
    const size_t length = zero != nullptr ? (size_t) (zero - text) : numBytes;

    return XmlTokenWalk ({ text, length }, maximumDepth).document();
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > maximumStateBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    juce::String text;

    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
    {
        text = juce::String::createStringFromData (data, (int) size);
    }
    else
    {
        if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
        {
            bytes += 3;
            size -= 3;
        }

        // Invalid UTF-8 would be decoded past the end of the buffer.
        if (! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
            return {};

        text = juce::String::fromUTF8 (bytes, (int) size);
    }

    const char* utf8 = text.toRawUTF8();
    const size_t utf8Bytes = text.getNumBytesAsUTF8();

    // A conversion from UTF-16 can yield code points beyond Unicode.
    if (! juce::CharPointer_UTF8::isValidString (utf8, (int) utf8Bytes) || ! isSafeXmlText (utf8, utf8Bytes, maximumStateDepth))
        return {};

    return juce::XmlDocument (text).getDocumentElement();
}
} // namespace hvk
