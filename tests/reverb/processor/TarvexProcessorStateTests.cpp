// States and presets from outside: every number they bring is checked where
// it enters, limited with the rest of the state kept, and said so.

#include "ProcessorTestFixture.h"

#include "framework/core/Identifiers.h"
#include "framework/core/StateTree.h"
#include "reverb/processor/ReverbIdentifiers.h"

#include <cmath>
#include <functional>
#include <unistd.h>

namespace
{
namespace id = hvk::id;

// Every number anywhere in the tree is finite.
void expectFiniteNumbers (const juce::ValueTree& tree, const std::string& where)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto& v = tree.getProperty (tree.getPropertyName (i));
        if (v.isDouble())
        {
            EXPECT_TRUE (std::isfinite ((double) v)) << where << " " << tree.getType().toString() << "." << tree.getPropertyName (i).toString();
        }
    }
    for (const auto& child : tree)
        expectFiniteNumbers (child, where);
}

struct LoadedState : Processor
{
};

juce::MemoryBlock binaryState (const juce::ValueTree& state)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    state.writeToStream (out);
    return bytes;
}

juce::ValueTree savedTree (TarvexAudioProcessor& p)
{
    juce::MemoryBlock bytes;
    p.getStateInformation (bytes);
    return juce::ValueTree::fromXml (bytes.toString());
}

juce::ValueTree firstPoint (juce::ValueTree state, const juce::Identifier& envelope, int index)
{
    return state.getChildWithName (id::envelopes).getChildWithName (envelope).getChildWithName (id::points).getChild (index);
}

// Binary states carry numbers as numbers: NaN, infinities and values far
// beyond any range reach the loader as they are.
TEST_F (LoadedState, BinaryStatesWithNumbersOutOfRangeLoadLimited)
{
    const double nan = std::nan (""), inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree&)> spoil;
    };
    const Case cases[] = {
        { "seed nan", [=] (juce::ValueTree& s)
          {
              s.getChildWithName (id::params).setProperty (id::randomseed, nan, nullptr);
          } },
        { "seed inf", [=] (juce::ValueTree& s)
          {
              s.getChildWithName (id::params).setProperty (id::randomseed, inf, nullptr);
          } },
        { "seed -inf", [=] (juce::ValueTree& s)
          {
              s.getChildWithName (id::params).setProperty (id::randomseed, -inf, nullptr);
          } },
        { "seed 1e300", [] (juce::ValueTree& s)
          {
              s.getChildWithName (id::params).setProperty (id::randomseed, 1e300, nullptr);
          } },
        { "seed -1e300", [] (juce::ValueTree& s)
          {
              s.getChildWithName (id::params).setProperty (id::randomseed, -1e300, nullptr);
          } },
        { "time grid 1e300", [] (juce::ValueTree& s)
          {
              s.getChildWithName (id::params).setProperty (id::timegrid, 1e300, nullptr);
          } },
        { "room size 1e300", [] (juce::ValueTree& s)
          {
              s.getChildWithName (id::params).setProperty (id::reflectionsroomsize, 1e300, nullptr);
          } },
        { "volume offset nan", [=] (juce::ValueTree& s)
          {
              s.getChildWithName (id::envelopes).getChildWithName (id::volume).setProperty (id::offset, nan, nullptr);
          } },
        { "point target 1e300", [] (juce::ValueTree& s)
          {
              firstPoint (s, id::density, 0).setProperty (id::target, 1e300, nullptr);
          } },
        { "point time nan", [=] (juce::ValueTree& s)
          {
              firstPoint (s, id::volume, 1).setProperty (id::timems, nan, nullptr);
          } },
        { "visible min 1e300", [] (juce::ValueTree& s)
          {
              s.getChildWithName (id::envelopes).getChildWithName (id::visrange).setProperty (id::min, 1e300, nullptr);
          } },
        { "visible max inf", [=] (juce::ValueTree& s)
          {
              s.getChildWithName (id::envelopes).getChildWithName (id::visrange).setProperty (id::max, inf, nullptr);
          } },
    };

    for (const auto& c : cases)
    {
        auto state = savedTree (*proc);
        // A value in range beside the spoilt one: it must arrive.
        state.getChildWithName (id::params).setProperty (id::predelayms, 33.0, nullptr);
        c.spoil (state);
        const auto bytes = binaryState (state);
        proc->setStateInformation (bytes.getData(), (int) bytes.getSize());

        EXPECT_EQ ((double) params().getProperty (id::predelayms), 33.0) << c.name;
        EXPECT_FALSE (proc->loadCorrections.isEmpty()) << c.name;
        expectFiniteNumbers (proc->pluginData, c.name);

        // Saved again, the state holds only finite numbers.
        juce::MemoryBlock saved;
        proc->getStateInformation (saved);
        for (const char* text : { "\"nan\"", "\"inf\"", "\"-inf\"", "e+300" })
            EXPECT_FALSE (saved.toString().containsIgnoreCase (text)) << c.name << ": " << text;

        const double seed = params().getProperty (id::randomseed);
        EXPECT_TRUE (std::isfinite (seed)) << c.name;
        const auto range = hvk::readVisibleRange (proc->pluginData.getChildWithName (id::envelopes).getChildWithName (id::visrange));
        EXPECT_GE (range.max - range.min, 4.0) << c.name;
        params().setProperty (id::predelayms, 2.92, nullptr);
    }
}

// A hand-edited preset: every number of every kind as NaN, infinity or a
// huge negative text. What was limited is said, by the name the user knows.
TEST_F (LoadedState, LimitedValuesOfAPresetAreNamed)
{
    for (const char* text : { "nan", "inf", "-1e30" })
    {
        auto xml = juce::parseXML (savedTree (*proc).toXmlString());
        ASSERT_NE (xml, nullptr);
        std::function<void (juce::XmlElement&)> spoil = [&] (juce::XmlElement& e)
        {
            for (int i = 0; i < e.getNumAttributes(); ++i)
            {
                const auto name = e.getAttributeName (i);
                if (name != "magic" && name != "version" && name != "pluginversion" && name != "progname" && name != "presetdesc")
                    e.setAttribute (name, text);
            }
            for (auto* child : e.getChildIterator())
                spoil (*child);
        };
        spoil (*xml);
        const auto bytes = xml->toString();
        proc->setStateInformation (bytes.toRawUTF8(), (int) bytes.getNumBytesAsUTF8());

        expectFiniteNumbers (proc->pluginData, text);
        const auto said = proc->loadCorrections.joinIntoString ("\n");
        for (const char* name : { "Room Size", "Pre Delay", "Dry Level", "The time grid", "The noise seed", "volume envelope", "visible time range" })
            EXPECT_TRUE (said.contains (name)) << text << ": " << name << " missing in\n"
                                               << said;
    }
}

// A session carries the tempo its host last gave (a preset file does not); a loaded one is checked
// like every other number, and a state without one (an older version's)
// leaves the tempo as it was. A preset is no session: it leaves the tempo alone.
TEST_F (LoadedState, ASessionsTempoIsCheckedWhereItEnters)
{
    FixedTempoPlayHead head;
    head.bpm = 75.0;
    proc->setPlayHead (&head);
    prepare();
    std::vector<float> quiet (block);
    runSignal (quiet);
    proc->setPlayHead (nullptr);
    EXPECT_EQ ((double) savedTree (*proc).getProperty (id::tempo), 75.0);
    // A preset file is no session: it carries no tempo.
    const auto exported = proc->getDataSubFolder ("Presets").getChildFile ("Exported.trvxpreset");
    ASSERT_TRUE (proc->exportProgramFile (exported));
    EXPECT_FALSE (juce::ValueTree::fromXml (exported.loadFileAsString()).hasProperty (id::tempo));
    exported.deleteFile();

    struct Case
    {
        const char* attribute; // null: none
        double tempo;          // after the load
        bool said;             // a correction names it
    };
    for (const Case c : { Case { "60.0", 60.0, false }, Case { "200", 200.0, false }, Case { "2", 5.0, true },
                          Case { "1e9", 500.0, true }, Case { "nan", 75.0, true }, Case { "fast", 75.0, true },
                          Case { nullptr, 75.0, false } })
    {
        auto fresh = std::make_unique<TarvexAudioProcessor>();
        fresh->setPlayHead (&head);
        fresh->prepareToPlay (48000.0, block);
        juce::AudioBuffer<float> b (2, block);
        b.clear();
        fresh->processBlock (b, midi); // the host's 75 BPM heard
        fresh->setPlayHead (nullptr);

        auto xml = juce::parseXML (savedTree (*proc).toXmlString());
        ASSERT_NE (xml, nullptr);
        if (c.attribute != nullptr)
            xml->setAttribute ("tempo", c.attribute);
        else
            xml->removeAttribute ("tempo");
        const auto bytes = xml->toString();
        fresh->setStateInformation (bytes.toRawUTF8(), (int) bytes.getNumBytesAsUTF8());
        const auto what = c.attribute != nullptr ? c.attribute : "none";
        EXPECT_EQ (fresh->getTempo(), c.tempo) << what;
        EXPECT_EQ (fresh->loadCorrections.joinIntoString ("\n").contains ("tempo"), c.said) << what;
        EXPECT_FALSE (fresh->pluginData.hasProperty (id::tempo)) << what; // never part of the live tree

        // The same file as a preset.
        const auto preset = fresh->getDataSubFolder ("Presets").getChildFile ("Tempo.trvxpreset");
        ASSERT_TRUE (preset.replaceWithText (bytes));
        fresh->processBlock (b, midi); // no play head: 120 BPM
        fresh->loadProgramFile (preset);
        EXPECT_EQ (fresh->getTempo(), 120.0) << what;
        preset.deleteFile();
    }
}

TEST_F (LoadedState, ProgramNamesAndDescriptionsAreCutWhereTheyEnter)
{
    const juce::String huge = juce::String::repeatedString ("W", 1 << 20);
    auto state = savedTree (*proc);
    state.getChildWithName (id::params).setProperty (id::progname, huge, nullptr);
    state.getChildWithName (id::params).setProperty (id::presetdesc, huge, nullptr);
    const auto bytes = binaryState (state);
    proc->setStateInformation (bytes.getData(), (int) bytes.getSize());

    EXPECT_EQ (params().getProperty (id::progname).toString().length(), hvk::maximumProgramNameLength);
    EXPECT_EQ (params().getProperty (id::presetdesc).toString().length(), hvk::maximumDescriptionLength);
    EXPECT_TRUE (proc->loadCorrections.joinIntoString ("\n").contains ("program name"));

    // A host naming the program.
    proc->changeProgramName (0, huge);
    EXPECT_EQ (proc->getProgramName (0).length(), hvk::maximumProgramNameLength);
}

// A preset or the Init preset linked to a device that never ends: refused at
// once, the state as it was.
TEST_F (LoadedState, PresetsThatAreNoRegularFilesAreRefused)
{
    const auto presets = proc->getDataSubFolder ("Presets");
    ASSERT_NE (presets, juce::File());
    const auto link = presets.getChildFile ("Endless.trvxpreset");
    link.deleteFile();
    ASSERT_EQ (symlink ("/dev/zero", link.getFullPathName().toRawUTF8()), 0);

    params().setProperty (id::reflectionsroomsize, 42.0, nullptr);
    proc->loadProgramFile (link);
    EXPECT_EQ ((double) params().getProperty (id::reflectionsroomsize), 42.0);
    EXPECT_TRUE (proc->lastFileError.contains ("not a regular file")) << proc->lastFileError;

    // The Init preset: every new instance loads it.
    const auto init = presets.getChildFile ("Init.trvxpreset");
    juce::MemoryBlock initBytes;
    const bool hadInit = init.loadFileAsData (initBytes);
    init.deleteFile();
    ASSERT_EQ (symlink ("/dev/zero", init.getFullPathName().toRawUTF8()), 0);
    {
        TarvexAudioProcessor fresh;
        EXPECT_EQ ((double) fresh.params.getProperty (id::reflectionsroomsize), 10.0);
    }
    init.deleteFile();
    link.deleteFile();
    if (hadInit)
        init.replaceWithData (initBytes.getData(), initBytes.getSize());
}
} // namespace
