/*
 * Walks a component tree and turns each text it finds into a DrawnText record holding the text,
 * its font and the room it gets, then checks those records. collectDrawnTexts gathers them through
 * the recursive collect, which needs a tree that is really showing. The records feed two separate
 * checks: findTextThatDoesNotFit measures them against their rooms, and findMissingGlyphs looks
 * their characters up in the embedded faces. Records keep raw component pointers, so the
 * components must outlive the checks.
 */
#include "TextFit.h"

#include "framework/gui/EnvKnob.h"
#include "framework/gui/FontOptions.h"
#include "framework/gui/EnvelopeEditorCS.h"
#include "framework/gui/GraphDisplay.h"
#include "framework/gui/GraphDisplayMouseGuide.h"
#include "framework/gui/HvKnobVT.h"
#include "framework/gui/LabelParagraphSplit.h"
#include "framework/gui/LookNFeel.h"
#include "framework/gui/PopupMenuControlPointWeight.h"
#include "reverb/editor/TarvexTabButton.h"

#include "EmbeddedFonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace displaytest
{
namespace
{
// isShowing also needs visible parents and a window on the desktop, so a root that was never put
// on screen yields no texts.
bool isShownWithArea (const juce::Component& c) { return c.isShowing() && ! c.getLocalBounds().isEmpty(); }

// Moves the live readout along its axis in 41 steps, both ends included, and records what it would
// print at each one. Only the coordinate on the measured axis changes.
void addReadouts (std::vector<DrawnText>& out, hvk::GraphDisplayMouseGuide& guide)
{
    auto& r = *guide.readout;
    const bool timeReadout = r.style == hvk::GraphDragHandle::verticalGuide;
    const auto& axis = timeReadout ? *r.xAxis : *r.yAxis;
    const auto kept = r.value;
    for (int i = 0; i <= 40; ++i)
    {
        // For an axis from 0 to 10, i = 10 gives 2.5 and i = 40 gives exactly 10.
        const double v = axis.valueStart + (axis.valueEnd - axis.valueStart) * i / 40.0;
        r.value = timeReadout ? juce::Point<double> (v, kept.y) : juce::Point<double> (kept.x, v);
        // The room is the handle less the box's one-pixel rim (time readouts)
        // and the text's own start.
        const auto area = r.getReadoutTextArea();
        const float rim = timeReadout ? 1.0f : 0.0f;
        const juce::Rectangle<float> room (area.getX(), area.getY(), (float) r.getWidth() - rim - area.getX(), area.getHeight());
        // Each line becomes its own one-line record, so only widths are checked here. A text start
        // left of the handle is recorded with an empty room, which the fit check reports as "no
        // room".
        for (const auto& line : juce::StringArray::fromLines (r.getReadoutText()))
            out.push_back ({ &r, line, hvk::GraphDisplay::makeLabelFont(), area.getX() < 0.0f ? juce::Rectangle<float>() : room, 1 });
    }
    // The readout belongs to the editor under test, so it gets its own value back.
    r.value = kept;
}

// Adds the texts of c, then those of its children; a hidden or empty component ends its whole
// branch. In the if/else chain the first matching type wins, while the knob, graph and envelope
// tests after it run in any case.
void collect (juce::Component& c, std::vector<DrawnText>& out)
{
    if (! isShownWithArea (c))
        return;

    auto& lf = c.getLookAndFeel();
    const auto local = c.getLocalBounds().toFloat();

    if (auto* tab = dynamic_cast<hvk::TarvexTabButton*> (&c))
    {
        out.push_back ({ &c, tab->getButtonText().toUpperCase(), tab->getTextFont(), tab->tabArea (2.0f), 1 });
    }
    else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&c))
    {
        const float fontSize = juce::jmin (0.8f * local.getHeight(), 15.0f);
        // At a height of 24 the font is capped at 15, so t is 16: the text starts at x = 22, is 24
        // narrower than the button, and gets one line. At a height of 40 it gets two.
        const int t = (int) (1.1f * fontSize);
        out.push_back ({ &c, hvk::LookNFeel::withLigatures (toggle->getButtonText()), juce::Font().withHeight (fontSize), { (float) (t + 6), 0.0f, local.getWidth() - (float) t - 8.0f, local.getHeight() }, juce::jmax (1, (int) (local.getHeight() / fontSize)) });
    }
    else if (auto* button = dynamic_cast<juce::TextButton*> (&c); button != nullptr && button->getButtonText().isNotEmpty())
    {
        const auto text = hvk::LookNFeel::withLigatures (button->getButtonText());
        out.push_back ({ &c, text, lf.getTextButtonFont (*button, button->getHeight()), local,
                         juce::StringArray::fromLines (text).size() });
    }
    else if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
    {
        // Every item, not only the one shown: the box is laid out for all.
        for (int i = 0; i < box->getNumChildComponents(); ++i)
            if (auto* label = dynamic_cast<juce::Label*> (box->getChildComponent (i)))
            {
                const auto font = lf.getLabelFont (*label);
                // getBounds, not getLocalBounds: the record names the box as its component, so the
                // label's room must be in the box's coordinates.
                const auto room = label->getBorderSize().subtractedFrom (label->getBounds()).toFloat();
                for (int item = 0; item < box->getNumItems(); ++item)
                    out.push_back ({ &c, box->getItemText (item), font, room, 1 });
            }
    }
    else if (auto* label = dynamic_cast<juce::Label*> (&c);
             label != nullptr && dynamic_cast<hvk::LabelParagraphSplit*> (&c) == nullptr && ! label->isBeingEdited()
             && label->getText().isNotEmpty())
    {
        const auto font = lf.getLabelFont (*label);
        const auto room = label->getBorderSize().subtractedFrom (label->getLocalBounds()).toFloat();
        // A room 32 high with a font 15 high allows two lines; jmax keeps one line even when the
        // room is lower than the font.
        out.push_back ({ &c, hvk::LookNFeel::withLigatures (label->getText()), font, room,
                         juce::jmax (1, (int) (room.getHeight() / font.getHeight())) });
    }
    else if (auto* weight = dynamic_cast<hvk::PopupMenuControlPointWeight*> (&c))
    {
        for (int i = 0; i < 3; ++i)
            out.push_back ({ &c, weight->presetName (i), hvk::makeDefaultFont(), weight->presetArea (i).toFloat(), 1 });
    }

    if (auto* knob = dynamic_cast<hvk::hvKnob*> (&c);
        knob != nullptr && (dynamic_cast<hvk::hvKnob2*> (&c) != nullptr || dynamic_cast<hvk::EnvKnob*> (&c) != nullptr)
        && knob->unitText.isNotEmpty())
    {
        const auto square = knob->dialUnitArea (0.0f);
        // An empty square adds no record, so a dial without space for its unit is not reported.
        if (! square.isEmpty())
            out.push_back ({ &c, knob->unitText, hvk::makeSmallFont(), square.toFloat(), 1 });
    }

    if (auto* graph = dynamic_cast<hvk::GraphDisplay*> (&c))
        for (const auto& label : graph->labels)
            out.push_back ({ &c, label.text, hvk::GraphDisplay::makeLabelFont(), label.area, 1, true, label.justification });

    if (auto* envelopes = dynamic_cast<hvk::EnvelopeEditorCS*> (&c))
    {
        // Both guides are dereferenced unchecked, so the editor must have created them.
        addReadouts (out, *envelopes->timeGuide);
        addReadouts (out, *envelopes->valueGuide);
    }

    for (auto* child : c.getChildren())
        collect (*child, out);
}

// Line breaks in the text are escaped so that each problem stays on one line.
juce::String problem (const DrawnText& t, const juce::String& what)
{
    return describe (*t.where) + " \"" + t.text.replace ("\n", "\\n") + "\": " + what;
}
} // namespace

juce::String describe (const juce::Component& c)
{
    juce::StringArray names;
    // Climbs to the topmost parent and inserts each name in front, so the path reads from the
    // outside in. A component without a name falls back to its ID, then to its runtime type name.
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        names.insert (0, p->getName().isNotEmpty() ? p->getName() : p->getComponentID().isNotEmpty() ? p->getComponentID()
                                                                                                     : juce::String (typeid (*p).name()));
    return names.joinIntoString (" / ");
}

std::vector<DrawnText> collectDrawnTexts (juce::Component& root)
{
    std::vector<DrawnText> out;
    collect (root, out);
    return out;
}

juce::StringArray findTextThatDoesNotFit (const std::vector<DrawnText>& texts)
{
    // Absorbs float rounding, so a text exactly as wide as its room passes.
    constexpr float slack = 0.01f;
    juce::StringArray problems;
    for (const auto& t : texts)
    {
        if (t.room.getWidth() <= 0.0f)
        {
            problems.add (problem (t, "no room"));
            continue;
        }

        // A text with its own line breaks skips this branch, as its lines are fixed and are
        // measured one by one below.
        if (t.maxLines > 1 && ! t.text.containsChar ('\n'))
        {
            // Word-wrapped into the room: no more lines than fit, no word wider than the room.
            juce::GlyphArrangement glyphs;
            glyphs.addJustifiedText (t.font, t.text, 0.0f, 0.0f, t.room.getWidth(), juce::Justification::left);
            const auto box = glyphs.getBoundingBox (0, -1, false);
            // A box 45 high with a font 15 high counts as three lines, a problem when maxLines is
            // 2.
            const int lines = juce::roundToInt (box.getHeight() / t.font.getHeight());
            if (box.getWidth() > t.room.getWidth() + slack)
                problems.add (problem (t, juce::String (box.getWidth(), 1) + " px wide in " + juce::String (t.room.getWidth(), 1)));
            else if (lines > t.maxLines)
                problems.add (problem (t, juce::String (lines) + " lines in room for " + juce::String (t.maxLines)));
            continue;
        }

        const auto lines = juce::StringArray::fromLines (t.text);
        for (const auto& line : lines)
            if (const float w = hvk::singleLineWidth (t.font, line); w > t.room.getWidth() + slack)
                problems.add (problem (t, juce::String (w, 1) + " px wide in " + juce::String (t.room.getWidth(), 1)));
        // Two lines of a font 15 high need 30, so a room 29.6 high passes and one 29.4 high fails.
        // The height of a single line is not checked.
        if (lines.size() > 1 && (float) lines.size() * t.font.getHeight() > t.room.getHeight() + 0.5f)
            problems.add (problem (t, juce::String (lines.size()) + " lines do not fit the height"));

        if (t.inkInsideComponent)
        {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (t.font, t.text, 0.0f, 0.0f);
            // The line was laid out at the origin; this moves it to where its justification puts
            // it in the room, so the outline's bounds can be compared with the component.
            glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), t.room.getX(), t.room.getY(), t.room.getWidth(), t.room.getHeight(),
                                  t.justification);
            juce::Path ink;
            glyphs.createPath (ink);
            const auto inkBox = ink.getBounds();
            if (! t.where->getLocalBounds().toFloat().expanded (slack).contains (inkBox))
                problems.add (problem (t, "drawn outside its component (" + inkBox.toString() + ")"));
        }
    }
    // Neighbouring readout steps can print the same text and so give the same message.
    problems.removeDuplicates (false);
    return problems;
}

// Failures to start FreeType or load the face come back as entries in the list, so an empty result
// means that every character was looked up and found.
juce::StringArray findMissingGlyphs (const juce::StringArray& texts, bool bold)
{
    juce::StringArray problems;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return { "FreeType did not start" };

    const auto* data = bold ? hvkfonts::DejaVuSansCondensedBold_ttf : hvkfonts::DejaVuSansCondensed_ttf;
    const int size = bold ? hvkfonts::DejaVuSansCondensedBold_ttfSize : hvkfonts::DejaVuSansCondensed_ttfSize;
    if (FT_New_Memory_Face (library, reinterpret_cast<const FT_Byte*> (data), size, 0, &face) != 0)
    {
        FT_Done_FreeType (library);
        return { "the embedded face does not load" };
    }

    for (const auto& text : texts)
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c == '\n' || c == '\r' || c == '\t')
                continue;
            // FreeType returns index 0 for a character the face does not map. The code is padded
            // to four digits, so 0xb5 is shown as U+00B5.
            if (FT_Get_Char_Index (face, (FT_ULong) c) == 0)
                problems.addIfNotAlreadyThere ("U+" + juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 4) + " in \""
                                               + text.replace ("\n", "\\n") + "\"" + (bold ? " (bold)" : ""));
        }

    // The face goes first: closing the library would also destroy it and leave the pointer
    // dangling.
    FT_Done_Face (face);
    FT_Done_FreeType (library);
    return problems;
}

juce::StringArray findMissingGlyphs (const std::vector<DrawnText>& texts)
{
    juce::StringArray book, bold;
    // Sorts each text by the weight it is drawn in, because a character can exist in one face and
    // be absent from the other. The style name counts only with "Bold" as a whole word: "Condensed
    // Bold" matches, "SemiBold" does not.
    for (const auto& t : texts)
        (t.font.isBold() || t.font.getTypefaceStyle().containsWholeWordIgnoreCase ("Bold") ? bold : book).add (t.text);
    auto problems = findMissingGlyphs (book, false);
    problems.addArray (findMissingGlyphs (bold, true));
    return problems;
}
} // namespace displaytest
