/*
 * Keeps a map from colour ids to colours that starts from built-in defaults and can be overlaid
 * from an XML scheme file in one folder. The constructor fills in the defaults, so getColour has
 * answers before loadScheme has run. Each scheme entry is read with readInt, turned into a colour
 * by okhslColour or by packing bytes, and handed to replaceColour; ids the file leaves out keep
 * their earlier colour. listSchemeFiles gives fillComboBox its names without the extension, which
 * loadScheme adds back.
 */
#include "framework/gui/ColourScheme.h"

#include "framework/gui/ColourIds.h"
#include "framework/gui/Okhsl.h"
#include "framework/core/BoundedFileRead.h"
#include "framework/core/UntrustedXml.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <limits>

namespace hvk
{
namespace
{
// Reads an attribute the way atoi does (leading blanks, a sign, digits up to
// the first non-digit, none gives 0), but saturates instead of overflowing.
int readInt (const juce::XmlElement& e, const juce::Identifier& name)
{
    const juce::String text = e.getStringAttribute (name.toString());
    auto p = text.getCharPointer();

    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;

    bool negative = false;

    // The increment steps over either sign, while the comparison is true for a minus only.
    if (*p == '-' || *p == '+')
        negative = (*p++ == '-');

    juce::int64 value = 0;

    while (*p >= '0' && *p <= '9')
    {
        // Capping at 2147483648, one above the int maximum, on every digit keeps the product
        // within 64 bits and still lets the int minimum through. "9999999999" ends as 2147483647
        // and "-9999999999" as -2147483648.
        value = std::min<juce::int64> (value * 10 + (*p - '0'), (juce::int64) std::numeric_limits<int>::max() + 1);
        ++p;
    }

    value = negative ? -value : value;
    return (int) std::clamp<juce::int64> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

// Wraps instead of clamping: 256 gives 0, 300 gives 44 and -1 gives 255. The mask also keeps a
// channel from spilling into its neighbours when the bytes are packed.
juce::uint32 lowByte (int v)
{
    return (juce::uint32) v & 0xffu;
}
} // namespace

ColourScheme::ColourScheme (const juce::File& schemeFolder)
    : folder (schemeFolder)
{
    setBuiltInColours();
}

// Goes through replaceColour because setColour would leave an id that already has a colour
// unchanged.
void ColourScheme::setBuiltInColours()
{
    using namespace colourid;
    // The juce::uint8 parameter selects the byte overload of Colour::withAlpha, not the float one,
    // so 0xaa means 170 of 255, about 67% opaque.
    const auto withAlpha = [] (juce::Colour c, juce::uint8 a)
    {
        return c.withAlpha (a);
    };

    replaceColour (dispbackground, juce::Colours::white);
    replaceColour (dispruler, withAlpha (juce::Colours::black, 0xaa));
    replaceColour (dispsignal, juce::Colours::red);
    replaceColour (dispzebrastripe, withAlpha (juce::Colours::grey, 0x0d));
    replaceColour (disphinttext, juce::Colours::orange);
    replaceColour (invaliddata, juce::Colour (0xffdc2828));
    replaceColour (handle, juce::Colours::black);
    replaceColour (bandwidthfill, withAlpha (juce::Colours::green, 0x1a));
    replaceColour (bandwithfilldisabled, withAlpha (juce::Colours::black, 0x0d));
    replaceColour (mouseguidebackground, withAlpha (juce::Colours::white, 0xbf));
    replaceColour (mouseguideforeground, juce::Colour (0xffc8281e));
    replaceColour (scrollbarrail, juce::Colour (0xffc8c8c8));
    replaceColour (scrollbarhandle, juce::Colour (0xff404040));
    replaceColour (scrollbarhandleselected, juce::Colour (0xffc86400));
    replaceColour (scrollbarinternal, withAlpha (juce::Colours::black, 0x40));
    replaceColour (backgroundbottommost, juce::Colour (0xff808080));
    replaceColour (backgroundbottom, juce::Colour (0xff9e9e9e));
    replaceColour (backgroundmiddle, juce::Colour (0xffbebebe));
    replaceColour (backgroundtop, juce::Colour (0xffdcdcdc));
    replaceColour (backgroundtopmost, juce::Colour (0xffffffff));
    replaceColour (textmain, juce::Colour (0xff141414));
    replaceColour (buttoncontent, juce::Colour (0xff141414));
    replaceColour (texttitle, juce::Colour (0xff202020));
    // Both selection colours share one hue and differ in alpha: 255 is opaque, 89 is about 35%.
    setDefaultOkhsl (selectionmain, 255);
    setDefaultOkhsl (selectionglow, 89);
    replaceColour (selectiondisabled, juce::Colours::grey);
    replaceColour (selectionlist, juce::Colours::green.interpolatedWith (juce::Colours::white, 0.5f));
    replaceColour (calloutoutline, withAlpha (juce::Colours::black, 0x40));
    replaceColour (sliderhandlearea, withAlpha (juce::Colours::black, 0x33));
    replaceColour (displaydragrect, withAlpha (juce::Colours::white, 0x66));
    replaceColour (displaydragrectframe, withAlpha (juce::Colours::black, 0x66));
    replaceColour (presettext, juce::Colours::black);
    replaceColour (presetbackground, juce::Colour (0xffffffff));
    replaceColour (thresholdflag, juce::Colours::black);
    replaceColour (thresholdtext, juce::Colours::white);
    replaceColour (xfadearea, withAlpha (juce::Colours::grey, 0x1a));
    replaceColour (dynamiclevellines, juce::Colours::darkgrey);
    replaceColour (outsidethresholdarea, juce::Colour (0xaf8c8c8c));
    replaceColour (hysteresisarea, withAlpha (juce::Colours::grey, 0x80));
    replaceColour (hysteresistext, withAlpha (juce::Colours::black, 0x66));
    replaceColour (triggerfill, withAlpha (juce::Colours::red, 0x1a));
    replaceColour (waveformfill, withAlpha (juce::Colours::red, 0x99));
    replaceColour (waveformfillinactive, juce::Colour (0xff969696));
    replaceColour (waveformbackgroundinactive, juce::Colour (0xaf8c8c8c));
    replaceColour (waveformfadefill, withAlpha (juce::Colours::green, 0x33));
    replaceColour (fftpre, juce::Colours::blue);
    replaceColour (fftpost, juce::Colours::red);
    replaceColour (triggersignal, juce::Colours::red);
    replaceColour (filtersum, juce::Colours::green);
    replaceColour (popupbackground, juce::Colours::white);
    replaceColour (popuptext, juce::Colours::black);
    replaceColour (tooltipbackground, juce::Colour (0xffffe8be));
    replaceColour (tooltiptext, juce::Colours::black);
}

// Tries the id, then the fallback unless that is a null Identifier, and otherwise gives
// transparent black. An unknown id therefore draws nothing visible instead of failing.
juce::Colour ColourScheme::getColour (const juce::Identifier& id, const juce::Identifier& fallback) const
{
    if (auto it = colours.find (id); it != colours.end())
        return it->second;

    if (fallback.toString().isNotEmpty())
        if (auto it = colours.find (fallback); it != colours.end())
            return it->second;

    return juce::Colour (0u);
}

// emplace only inserts: an id that already has a colour keeps it, and the new colour is dropped.
// The same holds for setColourOkhsl, which ends here.
void ColourScheme::setColour (const juce::Identifier& id, juce::Colour colour)
{
    colours.emplace (id, colour);
}

// Scales degrees, percentages and a 0 to 255 alpha to fractions before converting, so hue 180
// becomes 0.5 and alpha 89 about 0.35. The results are clamped because the conversion can leave
// the 0 to 1 range.
juce::Colour ColourScheme::okhslColour (int hueDegrees, int saturationPercent, int lightnessPercent, int alpha)
{
    const SrgbFloat c = okhslToSrgb ((float) hueDegrees * (1.0f / 360.0f), (float) saturationPercent * 0.01f,
                                     (float) lightnessPercent * 0.01f);
    // NaN (possible for lightness far outside 0..100) reads as 0.
    const auto clamp01 = [] (float v)
    {
        // Any comparison with NaN is false, so testing v > 0 first sends NaN to 0; std::min alone
        // would not guarantee that.
        return v > 0.0f ? std::min (v, 1.0f) : 0.0f;
    };
    return juce::Colour::fromFloatRGBA (clamp01 (c.r), clamp01 (c.g), clamp01 (c.b), clamp01 ((float) alpha * (1.0f / 255.0f)));
}

void ColourScheme::setColourOkhsl (const juce::Identifier& id, int hueDegrees, int saturationPercent, int lightnessPercent, int alpha)
{
    setColour (id, okhslColour (hueDegrees, saturationPercent, lightnessPercent, alpha));
}

void ColourScheme::setDefaultOkhsl (const juce::Identifier& id, int alpha)
{
    replaceColour (id, okhslColour (68, 100, 76, alpha));
}

// Returns false before touching any colour if the name, the read or the parse fails, or if the
// root has no children. Entries are applied one by one over the current colours, and nothing is
// reset first.
bool ColourScheme::loadScheme (const juce::String& name)
{
    if (folder.getFullPathName().isEmpty() || name.isEmpty())
        return false;

    const juce::File file = folder.getChildFile (name).withFileExtension ("xml");

    // The name comes from the settings file: it must not reach outside the folder.
    if (! file.isAChildOf (folder))
        return false;

    // Parsed from the bytes alone, so no external entity is ever fetched, and
    // checked like every other XML from outside.
    juce::MemoryBlock bytes;

    if (readBoundedFile (file, (size_t) maxSchemeFileBytes, bytes) != FileReadResult::ok)
        return false;

    const std::unique_ptr<juce::XmlElement> root = parseUntrustedXml (bytes.getData(), bytes.getSize());

    if (root == nullptr)
        return false;

    bool anyChild = false;

    for (auto* e : root->getChildIterator())
    {
        anyChild = true;
        // Identifier's string constructor asserts on empty text, so a missing or empty id becomes
        // a null Identifier instead.
        const juce::Identifier id = e->getStringAttribute (schemekey::id.toString()).isEmpty()
                                        ? juce::Identifier()
                                        : juce::Identifier (e->getStringAttribute (schemekey::id.toString()));
        // A missing alpha counts as 0, which makes the entry fully transparent in both colour
        // forms.
        const int a = e->hasAttribute (schemekey::a.toString()) ? readInt (*e, schemekey::a) : 0;
        juce::Colour colour;

        // The presence of ok_h alone selects this form: r, g and b are then ignored, and a missing
        // ok_s or ok_l reads as 0. Alpha is clamped here, so 300 means opaque, whereas below it
        // wraps to 44.
        if (e->hasAttribute (schemekey::ok_h.toString()))
        {
            colour = okhslColour (readInt (*e, schemekey::ok_h), readInt (*e, schemekey::ok_s), readInt (*e, schemekey::ok_l), a);
        }
        else
        {
            // Packs as ARGB: a=255, r=200, g=40, b=30 gives 0xffc8281e.
            colour = juce::Colour ((lowByte (a) << 24) | (lowByte (readInt (*e, schemekey::r)) << 16)
                                   | (lowByte (readInt (*e, schemekey::g)) << 8) | lowByte (readInt (*e, schemekey::b)));
        }

        replaceColour (id, colour);
    }

    return anyChild;
}

// When the folder is unset or absent, this returns 0 and leaves the caller's vector as it was;
// otherwise the old contents are replaced.
int ColourScheme::listSchemeFiles (std::vector<juce::String>& names) const
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return 0;

    names.clear();

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.xml", juce::File::findFiles))
        names.push_back (entry.getFile().getFileNameWithoutExtension());

    // Directory iteration promises no order, so sorting makes the list repeatable. The comparison
    // is case-sensitive, which puts "Zebra" before "apple".
    std::sort (names.begin(), names.end(), [] (const juce::String& x, const juce::String& y)
               {
                   return x.compare (y) < 0;
               });
    return (int) names.size();
}

void ColourScheme::fillComboBox (juce::ComboBox& box) const
{
    box.clear (juce::sendNotificationAsync);
    std::vector<juce::String> names;
    listSchemeFiles (names);

    // ComboBox reserves item id 0 for no selection, so ids start at 1. An id is the position in
    // the sorted list plus one, so it can shift when scheme files are added or removed.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            box.addItem (names[i], (int) i + 1);
}
} // namespace hvk
