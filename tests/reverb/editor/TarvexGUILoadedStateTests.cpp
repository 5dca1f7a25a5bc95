// The editor on states and presets from outside: whatever a loaded state
// held, the editor opens, follows a load while it is open, and draws a
// finite picture of what the processor keeps.

#include "EditorTestSupport.h"

#include "framework/envelope/CSplineEnvelopeController.h"
#include "framework/gui/EnvelopeEditorCS.h"
#include "framework/gui/FontOptions.h"
#include "framework/gui/LabelLeftEllipses.h"
#include "framework/gui/SelectionRectHandler.h"

#include <cmath>

namespace
{
namespace id = hvk::id;

using editortest::EditorTest;
using editortest::pumpMessages;

struct Spoilt
{
    const char* name;
    const char* element; // the first element of this type gets the attribute
    int index;           // among elements of that type, in document order
    const char* attribute;
    const char* value;
};

// The state's XML with attributes replaced, as a hand-edited preset or a
// damaged project carries them.
juce::String spoilt (TarvexAudioProcessor& p, std::initializer_list<Spoilt> changes)
{
    juce::MemoryBlock bytes;
    p.getStateInformation (bytes);
    auto xml = juce::parseXML (bytes.toString());
    for (const auto& c : changes)
    {
        int seen = 0;
        std::function<bool (juce::XmlElement&)> visit = [&] (juce::XmlElement& e)
        {
            if (e.hasTagName (c.element) && seen++ == c.index)
            {
                e.setAttribute (c.attribute, c.value);
                return true;
            }
            for (auto* child : e.getChildIterator())
                if (visit (*child))
                    return true;
            return false;
        };
        visit (*xml);
    }
    return xml->toString();
}

void load (TarvexAudioProcessor& p, const juce::String& xml)
{
    p.setStateInformation (xml.toRawUTF8(), (int) xml.getNumBytesAsUTF8());
    pumpMessages();
}

class LoadedStateEditor : public EditorTest
{
protected:
    // The editor's tick and paint, as a host's window runs them.
    void tickAndPaint (juce::AudioProcessorEditor& w)
    {
        for (int i = 0; i < 3; ++i)
        {
            window->timerCallback();
            pumpMessages();
        }
        w.createComponentSnapshot (w.getLocalBounds(), true, 1.0f);
    }

    void expectSaneEnvelopeEditor (TarvexGUI& g, const std::string& name)
    {
        auto& env = *g.envelopeEditor;
        EXPECT_TRUE (std::isfinite (env.timeExtent)) << name;
        EXPECT_LE (env.timeExtent, hvk::visibleTimeLimitMs) << name;
        EXPECT_TRUE (std::isfinite (env.timeAxis.valueStart) && std::isfinite (env.timeAxis.valueEnd)) << name;
        // The selection's area handle stays within reach of the display.
        const auto area = env.selectionHandler->areaHandle->getBounds();
        EXPECT_LE (area.getWidth(), env.getWidth() + 200) << name;
        EXPECT_LE (area.getHeight(), env.getHeight() + 200) << name;
    }
};

const Spoilt hostile[] = {
    { "volume point time nan", "point", 1, "timems", "nan" },
    { "volume point time inf", "point", 1, "timems", "inf" },
    { "last volume point time nan", "point", 3, "timems", "nan" },
    { "visible max nan", "visrange", 0, "max", "nan" },
    { "visible max inf", "visrange", 0, "max", "inf" },
    { "visible min nan", "visrange", 0, "min", "nan" },
    { "visible min inf", "visrange", 0, "min", "inf" },
    { "visible min -inf", "visrange", 0, "min", "-inf" },
    { "visible min 1e300", "visrange", 0, "min", "1e300" },
    { "visible min int max", "visrange", 0, "min", "2147483647" },
    { "time grid int max", "params", 0, "timegrid", "2147483647" },
    { "time grid 1e300", "params", 0, "timegrid", "1e300" },
    { "display order int max", "volume", 0, "displayorder", "2147483647" },
    { "volume offset nan", "volume", 0, "offset", "nan" },
};

// Loaded while the editor is open (the host's or the preset menu's load),
// then opened on what was loaded.
TEST_F (LoadedStateEditor, OpensAndFollowsAnyLoadedState)
{
    for (const auto& h : hostile)
    {
        load (*processor, spoilt (*processor, { h }));
        tickAndPaint (*window);
        expectSaneEnvelopeEditor (gui(), h.name);

        std::unique_ptr<hvk::ScalablePluginEditor> fresh (dynamic_cast<hvk::ScalablePluginEditor*> (processor->createEditor()));
        ASSERT_NE (fresh, nullptr);
        pumpMessages();
        fresh->createComponentSnapshot (fresh->getLocalBounds(), true, 1.0f);
        expectSaneEnvelopeEditor (*dynamic_cast<TarvexGUI*> (fresh->innerEditor.get()), h.name);
        fresh.reset();
        pumpMessages();
    }
}

// Two selected volume points a billion milliseconds apart made every paint
// draw a selection as wide as that.
TEST_F (LoadedStateEditor, SelectionFarOutsideTheRangeStaysSmall)
{
    load (*processor, spoilt (*processor, { { "", "point", 0, "timems", "-1e9" }, { "", "point", 0, "selected", "1" }, { "", "point", 1, "timems", "0" }, { "", "point", 1, "selected", "1" } }));
    tickAndPaint (*window);
    expectSaneEnvelopeEditor (gui(), "selected points far apart");
    const auto volume = processor->pluginData.getChildWithName (id::envelopes).getChildWithName (id::volume).getChildWithName (id::points);
    EXPECT_EQ ((double) volume.getChild (0).getProperty (id::timems), 0.0);
}

// A long program name is cut where it enters; the label shows its end, found
// without measuring every tail in turn.
TEST_F (LoadedStateEditor, LongProgramNamesShowTheirEnd)
{
    const auto name = juce::String::repeatedString ("ab", 50000) + "END";
    load (*processor, spoilt (*processor, { { "", "params", 0, "progname", name.toRawUTF8() } }));
    tickAndPaint (*window);
    const auto shown = processor->params.getProperty (id::progname).toString();
    EXPECT_EQ (shown.length(), hvk::maximumProgramNameLength);

    bool shortened = false;
    const juce::Font font (14.0f);
    const auto text = shown + "END";
    const auto elided = hvk::LabelLeftEllipses::elideLeft (text, font, 120.0f, shortened);
    EXPECT_TRUE (shortened);
    EXPECT_TRUE (elided.startsWith ("..") && elided.endsWith ("abEND")) << elided;
    EXPECT_LE (hvk::singleLineWidth (font, elided), 120.0f);
    // The longest end that fits: one character more does not.
    const auto longer = ".." + text.getLastCharacters (elided.length() - 1);
    EXPECT_GT (hvk::singleLineWidth (font, longer) + 0.5f, 120.0f);
}
} // namespace
