/*
 * Checks a table of named colours that starts with built-in entries and can be overlaid from XML
 * files in a folder. Each test gets its own temporary folder, writes scheme files into it, loads
 * them by name without the extension and compares the table or single colours. The load result and
 * the table are checked together where a file is refused, because a refusal must leave each colour
 * as it was. Separate tests cover the Okhsl conversion behind some of the colours, the order in
 * which setters and files take effect, and the listing of the folder.
 */
#include "framework/gui/ColourIds.h"
#include "framework/gui/ColourScheme.h"
#include "framework/gui/Okhsl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using hvk::ColourScheme;
namespace cid = hvk::colourid;

class ColourSchemeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // JUCE picks an unused name here and creates nothing, so the folder has to be made in the
        // next step. If that fails, GoogleTest skips the test body.
        folder = juce::File::createTempFile ("schemes");
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    // Removes what lies inside the folder. Files that a test puts next to it have to be deleted by
    // that test.
    void TearDown() override { folder.deleteRecursively(); }

    void writeScheme (const juce::String& name, const juce::String& body)
    {
        // The assertion leaves just this helper and not the calling test, which goes on to fail at
        // its own load.
        ASSERT_TRUE (folder.getChildFile (name + ".xml").replaceWithText (body));
    }

    // Overwrites the same file and builds a new scheme each time, so a colour from an earlier call
    // can't be mistaken for the result. The check is an EXPECT because an ASSERT can't be used in
    // a function that returns a value.
    juce::Colour loadOne (const juce::String& attributes)
    {
        writeScheme ("one", "<colorscheme><color id=\"textmain\" " + attributes + "/></colorscheme>");
        ColourScheme scheme (folder);
        EXPECT_TRUE (scheme.loadScheme ("one"));
        return scheme.getColour (cid::textmain, {});
    }

    juce::File folder;
};

TEST_F (ColourSchemeTest, BuiltInColoursCoverTheFrameworkIdsExceptTheWidgetRail)
{
    ColourScheme scheme (folder);
    EXPECT_EQ (scheme.colours.size(), 53u);
    EXPECT_EQ (scheme.getColour (cid::dispruler, {}).getARGB(), 0xaa000000u);
    EXPECT_EQ (scheme.getColour (cid::selectionlist, {}).getARGB(), 0xff7fbf7fu);
    EXPECT_EQ (scheme.getColour (cid::dynamiclevellines, {}).getARGB(), 0xff555555u);
    EXPECT_EQ (scheme.getColour (cid::tooltipbackground, {}).getARGB(), 0xffffe8beu);
    // The glow is the selection colour with an alpha of 89, so the two have to be changed
    // together.
    EXPECT_EQ (scheme.getColour (cid::selectionglow, {}).getARGB(),
               scheme.getColour (cid::selectionmain, {}).withAlpha ((juce::uint8) 89).getARGB());
    // The rail has no built-in entry, and with no fallback given a missing id reads as fully
    // transparent black, 0.
    EXPECT_EQ (scheme.getColour (cid::widgetrail, {}).getARGB(), 0u);
}

TEST_F (ColourSchemeTest, FallbackIdIsUsedOnlyWhenTheIdIsMissing)
{
    ColourScheme scheme (folder);
    const juce::Identifier unknown ("nosuchcolour");
    // A null fallback gives 0, a known one gives its colour. An id that exists keeps its own
    // colour whatever the fallback is.
    EXPECT_EQ (scheme.getColour (unknown, {}).getARGB(), 0u);
    EXPECT_EQ (scheme.getColour (unknown, cid::textmain), scheme.getColour (cid::textmain, {}));
    EXPECT_EQ (scheme.getColour (cid::handle, cid::textmain), scheme.getColour (cid::handle, {}));
    // Ids compare by text, not by object.
    EXPECT_EQ (scheme.getColour (juce::Identifier ("textmain"), {}).getARGB(), 0xff141414u);
}

TEST_F (ColourSchemeTest, SelectionColourIsTheOkhslConversion)
{
    // The hue is passed as a fraction of a turn, so 68 degrees is about 0.189. Results may lie
    // slightly outside 0..1, hence the limits below; the tolerance is one step of an 8-bit
    // channel.
    const auto c = hvk::okhslToSrgb (68.0f / 360.0f, 1.0f, 0.76f);
    ColourScheme scheme (folder);
    const auto main = scheme.getColour (cid::selectionmain, {});
    EXPECT_NEAR (main.getFloatRed(), juce::jlimit (0.0f, 1.0f, c.r), 1.0f / 255.0f);
    EXPECT_NEAR (main.getFloatGreen(), juce::jlimit (0.0f, 1.0f, c.g), 1.0f / 255.0f);
    EXPECT_NEAR (main.getFloatBlue(), juce::jlimit (0.0f, 1.0f, c.b), 1.0f / 255.0f);
    // A light, warm yellow-orange.
    EXPECT_GT (main.getRed(), main.getGreen());
    EXPECT_GT (main.getGreen(), main.getBlue());
    EXPECT_GT (main.getPerceivedBrightness(), 0.6f);
}

TEST_F (ColourSchemeTest, OkhslGreyAxisAndEnds)
{
    for (float l : { 0.1f, 0.5f, 0.9f })
    {
        // With saturation 0 the hue must have no effect, so the three channels agree at each
        // lightness.
        const auto c = hvk::okhslToSrgb (0.3f, 0.0f, l);
        EXPECT_NEAR (c.r, c.g, 1e-4f);
        EXPECT_NEAR (c.g, c.b, 1e-4f);
    }

    // Lightness is perceptual: 0.5 is a mid grey, brighter than half of linear.
    EXPECT_NEAR (hvk::okhslToSrgb (0.0f, 0.0f, 0.5f).r, 0.46f, 0.03f);
    // The two ends of the lightness range are compared exactly: at 1 and at 0 hue and saturation
    // drop out altogether.
    const auto white = hvk::okhslToSrgb (0.42f, 0.7f, 1.0f);
    EXPECT_EQ (white.r, 1.0f);
    EXPECT_EQ (white.b, 1.0f);
    const auto black = hvk::okhslToSrgb (0.42f, 0.7f, 0.0f);
    EXPECT_EQ (black.g, 0.0f);

    // Full saturation reaches the gamut edge: one component near 0 or 1.
    const auto red = hvk::okhslToSrgb (29.2338f / 360.0f, 1.0f, 0.568f);
    EXPECT_GT (red.r, 0.95f);
    EXPECT_LT (red.g, 0.05f);
    EXPECT_LT (red.b, 0.05f);
}

TEST_F (ColourSchemeTest, FileColoursByTable)
{
    // The expected number is written as alpha, red, green, blue, two hex digits each.
    struct Case
    {
        const char* attributes;
        juce::uint32 argb;
    };
    // Worked through: 256 has the low byte 0 and -1 the low byte 255; "12.7" stops at the dot and
    // gives 12, "x" gives 0, and " 7z" gives 7. A missing channel counts as 0, which is why the
    // row with the very long number has no green or blue.
    const Case cases[] = {
        { "r=\"255\" g=\"0\" b=\"0\" a=\"255\"", 0xffff0000u },
        { "r=\"256\" g=\"0\" b=\"0\" a=\"255\"", 0xff000000u }, // low byte only
        { "r=\"-1\" g=\"0\" b=\"0\" a=\"255\"", 0xffff0000u },
        { "r=\"12.7\" g=\"x\" b=\" 7z\" a=\"255\"", 0xff0c0007u }, // read as atoi does
        { "r=\"255\" g=\"255\" b=\"255\"", 0x00ffffffu },          // no alpha: transparent
        { "r=\"99999999999999999999\" a=\"255\"", 0xffff0000u },   // saturates, no overflow
        { "ok_h=\"200\" ok_l=\"100\" a=\"255\"", 0xffffffffu },
        { "ok_h=\"200\" ok_s=\"100\" ok_l=\"0\" a=\"255\"", 0xff000000u },
        { "ok_h=\"10\" ok_s=\"50\" ok_l=\"100\" r=\"1\" g=\"2\" b=\"3\" a=\"255\"", 0xffffffffu }, // Okhsl wins
    };

    for (const auto& c : cases)
        EXPECT_EQ (loadOne (c.attributes).getARGB(), c.argb) << c.attributes;
}

TEST_F (ColourSchemeTest, OkhslWithoutSaturationIsGreyAndMatchesTheBuiltInGlow)
{
    const auto grey = loadOne ("ok_h=\"123\" ok_l=\"60\" a=\"255\"");
    EXPECT_EQ (grey.getRed(), grey.getGreen());
    EXPECT_EQ (grey.getGreen(), grey.getBlue());

    ColourScheme scheme (folder);
    // Hue 68, saturation 100, lightness 76 and alpha 89 in a file go through the same conversion
    // as the built-in glow, so the colours match exactly.
    EXPECT_EQ (loadOne ("ok_h=\"68\" ok_s=\"100\" ok_l=\"76\" a=\"89\""), scheme.getColour (cid::selectionglow, {}));
}

TEST_F (ColourSchemeTest, SettersFillOnlyMissingIdsButDefaultOkhslReplaces)
{
    writeScheme ("s", "<colorscheme><color id=\"widgetrail\" r=\"1\" g=\"2\" b=\"3\" a=\"255\"/></colorscheme>");
    ColourScheme scheme (folder);
    ASSERT_TRUE (scheme.loadScheme ("s"));
    // The file has already filled this id, so the setter is ignored. That lets a program supply
    // its own defaults after loading a scheme without overriding the user's file.
    scheme.setColour (cid::widgetrail, juce::Colour (0xffb4b4b4));
    EXPECT_EQ (scheme.getColour (cid::widgetrail, {}).getARGB(), 0xff010203u);

    const juce::Identifier product ("reflections");
    scheme.setColour (product, juce::Colour (0xffe69100));
    EXPECT_EQ (scheme.getColour (product, {}).getARGB(), 0xffe69100u);
    // The Okhsl setter follows the same rule: the first colour given for this id stays.
    scheme.setColourOkhsl (product, 330, 100, 50, 255);
    EXPECT_EQ (scheme.getColour (product, {}).getARGB(), 0xffe69100u);

    // This one does replace an existing colour. With full alpha it gives the same colour as the
    // main selection entry.
    scheme.setDefaultOkhsl (cid::widgetrail, 255);
    EXPECT_EQ (scheme.getColour (cid::widgetrail, {}), scheme.getColour (cid::selectionmain, {}));
}

TEST_F (ColourSchemeTest, BrokenOrMissingFilesLeaveTheTableAsItWas)
{
    ColourScheme scheme (folder);
    // One copy for the whole series: each refused file below is followed by another, and the
    // comparison at the end would show a change left by any of them.
    const auto before = scheme.colours;

    EXPECT_FALSE (scheme.loadScheme ("missing"));
    EXPECT_FALSE (scheme.loadScheme (""));
    ASSERT_TRUE (folder.getChildFile ("dir.xml").createDirectory().wasOk());
    EXPECT_FALSE (scheme.loadScheme ("dir"));
    writeScheme ("broken", "<colorscheme><color id=\"textmain\" r=\"1\"");
    EXPECT_FALSE (scheme.loadScheme ("broken"));
    // Well-formed, but with no colour in it, which counts as a failed load.
    writeScheme ("empty", "<colorscheme/>");
    EXPECT_FALSE (scheme.loadScheme ("empty"));
    writeScheme ("garbage", juce::String::repeatedString ("\x01\x02 not xml ", 100));
    EXPECT_FALSE (scheme.loadScheme ("garbage"));

    // Ten bytes more than the limit, filled with zeros.
    juce::MemoryBlock big ((size_t) ColourScheme::maxSchemeFileBytes + 10, true);
    ASSERT_TRUE (folder.getChildFile ("huge.xml").replaceWithData (big.getData(), big.getSize()));
    EXPECT_FALSE (scheme.loadScheme ("huge"));

    // A link to a device that never ends (its size reads as 0) and a pipe
    // without a writer: refused at once, neither read nor waited for.
    ASSERT_EQ (symlink ("/dev/zero", folder.getChildFile ("endless.xml").getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (scheme.loadScheme ("endless"));
    // Opening a pipe for reading normally waits until a writer appears, so the kind of file has to
    // be checked before an ordinary open.
    ASSERT_EQ (mkfifo (folder.getChildFile ("pipe.xml").getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (scheme.loadScheme ("pipe"));

    EXPECT_EQ (scheme.colours, before);

    const juce::File outside = folder.getSiblingFile ("outside.xml");
    // A valid scheme, so the refusals below can only come from the way it is named: once through
    // the parent folder and once by full path, with the extension cut off because loading adds it.
    ASSERT_TRUE (outside.replaceWithText ("<colorscheme><color id=\"textmain\" r=\"255\" a=\"255\"/></colorscheme>"));
    EXPECT_FALSE (scheme.loadScheme ("../outside"));
    EXPECT_FALSE (scheme.loadScheme (outside.getFullPathName().dropLastCharacters (4)));
    outside.deleteFile();

    // The extra parentheses keep this from being read as the declaration of a function.
    ColourScheme noFolder ((juce::File()));
    EXPECT_FALSE (noFolder.loadScheme ("bright"));
}

// Inputs that once hung or overflowed JUCE's parser, and what it would read
// differently from XML: refused whole, the table untouched.
TEST_F (ColourSchemeTest, HostileFilesAreRefusedWhole)
{
    // A valid entry put into most of the files below. If any part of such a file were taken over,
    // the text colour would turn red and the table would differ.
    const juce::String colour = "<color id=\"textmain\" r=\"255\" a=\"255\"/>";
    // The first two literals join into one entry. Written in one piece it would contain a
    // trigraph, which compilers before C++17 may turn into a brace.
    const juce::String files[] = {
        "<c><?"
        "?>s",
        "<colorscheme>" + colour + "<?pi?>text</colorscheme>",
        juce::String::repeatedString ("<a>/>", 200000),
        "<colorscheme>" + juce::String::repeatedString ("<a>", 100) + colour + juce::String::repeatedString ("</a>", 100) + "</colorscheme>",
        "<!DOCTYPE c [<!ENTITY e \"255\">]><colorscheme><color id=\"textmain\" r=\"&e;\" a=\"255\"/></colorscheme>",
        "<colorscheme>" + juce::String::repeatedString (colour, 600) + "</colorscheme>",
    };

    ColourScheme scheme (folder);
    const auto before = scheme.colours;

    for (const auto& f : files)
    {
        writeScheme ("hostile", f);
        // Cut to 80 characters because one of the files is a million characters long.
        EXPECT_FALSE (scheme.loadScheme ("hostile")) << f.substring (0, 80);
    }

    // 0xd0 starts a two-byte character in UTF-8, but a quote follows it, so the text is not valid.
    // The size is reduced by one to leave out the closing zero of the literal.
    const char invalidUtf8[] = "<colorscheme><color id=\"\xd0\" r=\"255\" a=\"255\"/></colorscheme>";
    ASSERT_TRUE (folder.getChildFile ("bytes.xml").replaceWithData (invalidUtf8, sizeof (invalidUtf8) - 1));
    EXPECT_FALSE (scheme.loadScheme ("bytes"));
    EXPECT_EQ (scheme.colours, before);

    // A byte-order mark and UTF-16 are read.
    const juce::String good = "<colorscheme>" + colour + "</colorscheme>";
    // The two flags ask for UTF-16 and a byte-order mark. Loading this after the refusals also
    // shows that the scheme object is still usable.
    ASSERT_TRUE (folder.getChildFile ("utf16.xml").replaceWithText (good, true, true));
    EXPECT_TRUE (scheme.loadScheme ("utf16"));
    EXPECT_EQ (scheme.getColour (cid::textmain, {}).getARGB(), 0xffff0000u);
}

TEST_F (ColourSchemeTest, ExternalEntitiesAreNotFetched)
{
    const juce::File secret = folder.getSiblingFile ("secret_colour.txt");
    ASSERT_TRUE (secret.replaceWithText ("255"));
    writeScheme ("entity", "<!DOCTYPE colorscheme [<!ENTITY x SYSTEM \"" + secret.getFullPathName() + "\">]>"
                                                                                                      "<colorscheme><color id=\"textmain\" r=\"&x;\" a=\"255\"/></colorscheme>");
    ColourScheme scheme (folder);
    // The result is left open, since refusing the file and reading it without the entity are both
    // acceptable. What counts is that the 255 from the other file doesn't arrive as red.
    scheme.loadScheme ("entity");
    EXPECT_NE (scheme.getColour (cid::textmain, {}).getARGB(), 0xffff0000u);
    secret.deleteFile();
}

TEST_F (ColourSchemeTest, AnyElementCountsAndUnknownIdsAreKept)
{
    // The element names play no part; the id does. The second element has none and adds nothing,
    // while the third brings an id outside the built-in set and is stored.
    writeScheme ("any", "<whatever><c id=\"texttitle\" r=\"1\" g=\"1\" b=\"1\" a=\"255\"/>"
                        "<color r=\"9\" a=\"255\"/><color id=\"productonly\" b=\"5\" a=\"1\"/></whatever>");
    ColourScheme scheme (folder);
    EXPECT_TRUE (scheme.loadScheme ("any"));
    EXPECT_EQ (scheme.getColour (cid::texttitle, {}).getARGB(), 0xff010101u);
    EXPECT_EQ (scheme.getColour (juce::Identifier ("productonly"), {}).getARGB(), 0x01000005u);
}

TEST_F (ColourSchemeTest, ListsXmlFilesSortedByCodePoint)
{
    writeScheme ("bright", "<colorscheme/>");
    writeScheme ("Dark", "<colorscheme/>");
    writeScheme ("alpha", "<colorscheme/>");
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("x"));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory().wasOk());

    ColourScheme scheme (folder);
    // The old entry must vanish, so a successful listing replaces the vector instead of adding to
    // it.
    std::vector<juce::String> names { "stale" };
    ASSERT_EQ (scheme.listSchemeFiles (names), 3);
    // Capitals come before small letters in code point order, so "Dark" precedes "alpha". The text
    // file and the subfolder are left out.
    EXPECT_EQ (names, (std::vector<juce::String> { "Dark", "alpha", "bright" }));

    juce::ComboBox box;
    scheme.fillComboBox (box);
    ASSERT_EQ (box.getNumItems(), 3);
    // Item ids start at 1 because JUCE uses 0 for no selection; an id is therefore the list index
    // plus one.
    EXPECT_EQ (box.getItemId (0), 1);
    EXPECT_EQ (box.getItemText (2), "bright");
    EXPECT_EQ (box.getItemId (2), 3);

    ColourScheme missing (folder.getChildFile ("none"));
    // A folder that doesn't exist gives 0 and leaves the vector alone, so the three names of the
    // earlier call are still there. Callers must go by the returned count.
    EXPECT_EQ (missing.listSchemeFiles (names), 0);
    EXPECT_EQ (names.size(), 3u);
}
} // namespace
