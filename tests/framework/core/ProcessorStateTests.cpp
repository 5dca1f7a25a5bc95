/*
 * Saves and loads the state of a test processor and checks what is written, what is taken back and
 * what is refused. A typical test gets a tree from savedTree or builds one, alters it, turns it
 * into XML or binary bytes with the two helpers below and feeds them in through load or
 * restoreState. Where it matters, the live gain is first set to a value found neither in the saved
 * data nor in the default of 0.5, so the value read afterwards tells which source won. Later tests
 * load from another thread, or with a listener that reacts in the middle of the load.
 */
#include "tests/support/ParamNames.h"
#include "TestProcessor.h"

#include <atomic>
#include <random>
#include <thread>

namespace
{
using hvktest::Options;
using hvktest::ProcessorTest;
using hvktest::TestProcessor;
using hvktest::savedTree;
using hvktest::onOtherThread;
using hvktest::gain;
namespace id = hvk::id;

// Gives the tree as XML text in a block. The block is declared before the stream that writes into
// it, so it outlives the stream; the false argument makes writing start at the beginning of the
// block instead of appending.
juce::MemoryBlock xmlBytes (const juce::ValueTree& state)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    state.createXml()->writeTo (stream);
    return block;
}

// Same as xmlBytes, but in JUCE's own binary tree format, so that a test can send one tree through
// both readers.
juce::MemoryBlock binaryBytes (const juce::ValueTree& state)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    state.writeToStream (stream);
    return block;
}

// Enters by the call a host uses, which takes an int size and returns nothing. Tests that need to
// know whether data was accepted call restoreState instead and look at its result.
void load (TestProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

TEST_F (ProcessorTest, SavedXmlStateCarriesOnlyWhatBelongsInIt)
{
    TestProcessor p;
    p.prepareToPlay (48000.0, 512);
    // These values are planted so that the checks below have something to filter out. The id vd is
    // added both as a child and as a property, because the saved params must carry neither form.
    p.params.setProperty (id::editorsopen, 1, nullptr);
    p.params.setProperty (id::timestamp, 5, nullptr);
    juce::ValueTree scratch (id::vd);
    p.params.appendChild (scratch, nullptr);
    p.params.setProperty (id::vd, 1, nullptr);

    juce::MemoryBlock block;
    p.getStateInformation (block);
    const juce::String text = block.toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    // Reading the block back as a tree lets the checks look at properties and children instead of
    // searching the text.
    const auto state = hvk::parseStateData (block.getData(), block.getSize());
    EXPECT_EQ (state.getProperty (id::magic).toString(), "Tarvex");
    EXPECT_EQ (state.getProperty (id::version).toString(), "0.9.0");
    EXPECT_EQ (state.getProperty (id::pluginversion).toString(), "1.2.6");
    EXPECT_FALSE (state.getChildWithName (id::guievents).isValid());
    EXPECT_FALSE (state.getChildWithName (id::globalparams).isValid());

    const auto params = state.getChildWithName (id::params);
    ASSERT_TRUE (params.isValid());

    for (const auto& transient : { id::samplerate, id::wrappertype, id::numinch, id::numoutch, id::editorsopen, id::timestamp, id::vd, id::presetundotimestamp })
        EXPECT_FALSE (params.hasProperty (transient)) << transient.toString();

    EXPECT_FALSE (params.getChildWithName (id::vd).isValid());
    // An ordinary property is still there, so the absences above don't come from params having
    // been saved empty.
    EXPECT_EQ (params.getProperty (id::progname).toString(), "Init");
}

// Saves from one processor, loads into a fresh one and saves again. Using a second processor
// matters: saving twice from the first would give equal bytes even if loading did nothing.
TEST_F (ProcessorTest, StateRoundTripsByteForByte)
{
    for (const bool xml : { true, false })
    {
        TestProcessor p ({ .xml = xml });
        // 0.25 is exact both in binary and as a short decimal, so it can be compared with == after
        // a trip through text, and it differs from the default of 0.5.
        p.params.setProperty (gain, 0.25, nullptr);
        juce::ValueTree child ("points");
        child.setProperty ("timems", 12.5, nullptr);
        p.params.appendChild (child, nullptr);

        juce::MemoryBlock first;
        p.getStateInformation (first);

        TestProcessor q ({ .xml = xml });
        load (q, first);
        juce::MemoryBlock second;
        q.getStateInformation (second);

        EXPECT_EQ (first, second) << (xml ? "xml" : "binary");
        EXPECT_EQ ((double) q.params.getProperty (gain), 0.25);
        // Checks that the option picks the format: XML output starts with the declaration and
        // binary output does not. The size test comes first so that memcmp doesn't read past a
        // shorter block.
        EXPECT_EQ (first.getSize() > 5 && std::memcmp (first.getData(), "<?xml", 5) == 0, xml);
    }
}

// A property missing from loaded data goes back to its default instead of keeping the live value.
// With 0.9 live and gain removed from the saved tree, the result has to be 0.5.
TEST_F (ProcessorTest, MissingPropertiesComeFromTheDefaultState)
{
    TestProcessor p;
    auto state = savedTree (p);
    state.getChildWithName (id::params).removeProperty (gain, nullptr);

    p.params.setProperty (gain, 0.9, nullptr);
    load (p, xmlBytes (state));
    EXPECT_EQ ((double) p.params.getProperty (gain), 0.5);
}

// Children are matched up, not simply added. The live params hold two points without "n" and the
// source holds three, so a merge gives 3 points; plain appending would give 5.
TEST_F (ProcessorTest, MergeAppendsExtraChildrenAndKeepsOthers)
{
    TestProcessor p;
    juce::ValueTree live ("live");
    p.params.appendChild (juce::ValueTree ("point"), nullptr);
    p.params.appendChild (juce::ValueTree ("point"), nullptr);
    // This child has no counterpart in the source and has to survive the merge.
    p.pluginData.appendChild (live, nullptr);

    juce::ValueTree source (id::plugindata);
    juce::ValueTree params (id::params);
    source.appendChild (params, nullptr);

    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree point ("point");
        point.setProperty ("n", i, nullptr);
        params.appendChild (point, nullptr);
    }

    p.mergeState (p.pluginData, source, nullptr);

    int points = 0;

    for (const auto child : p.params)
    {
        if (child.hasType ("point"))
        {
            // The running count doubles as the expected "n", so this checks order as well as
            // content: the points must read 0, 1, 2, which also means the two live points took
            // their values from the source.
            EXPECT_EQ ((int) child.getProperty ("n"), points);
            ++points;
        }
    }

    EXPECT_EQ (points, 3);
    EXPECT_TRUE (p.pluginData.getChildWithName ("live").isValid());
}

// Data with the right magic but another root type counts as accepted, so restoreState returns
// true, yet nothing is applied. A true result therefore doesn't mean that values changed.
TEST_F (ProcessorTest, RootOfAnotherTypeMergesNothing)
{
    TestProcessor p;
    juce::ValueTree other ("otherroot");
    other.setProperty (id::magic, "Tarvex", nullptr);
    juce::ValueTree params (id::params);
    params.setProperty (gain, 0.1, nullptr);
    other.appendChild (params, nullptr);

    // Both temporary blocks live until the end of the full expression, so the pointer stays valid
    // during the call. The size comes from a second serialisation of the same unchanged tree.
    EXPECT_TRUE (p.restoreState (xmlBytes (other).getData(), xmlBytes (other).getSize()));
    EXPECT_EQ ((double) p.params.getProperty (gain), 0.5);
}

struct NumberTextCase
{
    const char* text;
    // The type of this var matters as much as its value: 3 expects an int and 2.5 a double.
    juce::var expected; // a string means the text stays as it is
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct. Without it, failures would show the raw bytes of the case.
void PrintTo (const NumberTextCase& c, std::ostream* os) { *os << "text " << hvk::test::spelt (c.text); }

// Joins the processor fixture with the table parameter, since each case needs both.
class NumericStrings : public ProcessorTest, public ::testing::WithParamInterface<NumberTextCase>
{
};

// The three type checks are needed beside the comparison of values, because JUCE compares vars
// across types: the text "3" equals the number 3, so equality alone would pass even if no
// conversion had happened.
TEST_P (NumericStrings, ConvertOnlyPlainCompleteNumbers)
{
    TestProcessor p;
    juce::ValueTree t (id::params);
    t.setProperty ("value", GetParam().text, nullptr);
    // This text looks like a whole number on purpose; under this name it must not be converted.
    t.setProperty (id::progname, "123", nullptr);
    p.convertNumericStrings (t, nullptr);

    const juce::var& v = t.getProperty ("value");
    EXPECT_EQ (v.isString(), GetParam().expected.isString()) << GetParam().text;
    EXPECT_EQ (v.isInt(), GetParam().expected.isInt()) << GetParam().text;
    EXPECT_EQ (v.isDouble(), GetParam().expected.isDouble()) << GetParam().text;
    EXPECT_EQ (v, GetParam().expected) << GetParam().text;
    EXPECT_TRUE (t.getProperty (id::progname).isString()); // a text property stays text
}

// The cases that stay text mark the limits of conversion. "007", "1.50" and " 3" could be read as
// numbers, but their exact spelling would be lost. 99999999999 is beyond 2147483647, the largest
// 32-bit int, and the 64-digit text is far beyond any integer type.
INSTANTIATE_TEST_SUITE_P (Table, NumericStrings,
                          ::testing::Values (NumberTextCase { "2.5", 2.5 }, NumberTextCase { "3", 3 }, NumberTextCase { "-12", -12 },
                                             NumberTextCase { "0.0", 0.0 }, NumberTextCase { "1,5", "1,5" }, NumberTextCase { "e", "e" },
                                             NumberTextCase { "007", "007" }, NumberTextCase { "v1.2", "v1.2" }, NumberTextCase { "1.50", "1.50" },
                                             NumberTextCase { " 3", " 3" }, NumberTextCase { "Init", "Init" },
                                             NumberTextCase { "99999999999", "99999999999" },
                                             NumberTextCase { "1234567890123456789012345678901234567890123456789012345678901234", "1234567890123456789012345678901234567890123456789012345678901234" }),
                          hvk::test::PrintedName());

// Three copies of a loadable state are altered in one property apiece and must be refused. The
// live gain is 0.75 and the states carry 0.1, so even a partly applied state would show.
TEST_F (ProcessorTest, RefusedStatesChangeNothing)
{
    TestProcessor p;
    p.params.setProperty (gain, 0.75, nullptr);
    auto state = savedTree (p);
    state.getChildWithName (id::params).setProperty (gain, 0.1, nullptr);

    // A ValueTree is a handle to shared data, so real copies are needed; plain assignment would
    // pile the changes onto one tree. The program saves itself as 1.2.6, which makes 1.3.0 newer,
    // and the wrong magic differs in the case of one letter.
    auto newer = state.createCopy();
    newer.setProperty (id::pluginversion, "1.3.0", nullptr);
    auto wrongMagic = state.createCopy();
    wrongMagic.setProperty (id::magic, "tarvex", nullptr);
    auto noMagic = state.createCopy();
    noMagic.removeProperty (id::magic, nullptr);

    for (const auto& refused : { newer, wrongMagic, noMagic })
    {
        EXPECT_FALSE (p.restoreState (xmlBytes (refused).getData(), xmlBytes (refused).getSize()));
        EXPECT_EQ ((double) p.params.getProperty (gain), 0.75);
    }

    // The unaltered state does load, so the refusals above were due to the altered property and
    // not to something else in the tree.
    load (p, xmlBytes (state));
    EXPECT_EQ ((double) p.params.getProperty (gain), 0.1);

    // XML saved by a text editor with a byte-order mark is read as any other
    // XML file of the program is.
    state.getChildWithName (id::params).setProperty (gain, 0.2, nullptr);
    juce::MemoryBlock withMark ("\xef\xbb\xbf", 3);
    withMark.append (xmlBytes (state).getData(), xmlBytes (state).getSize());
    load (p, withMark);
    EXPECT_EQ ((double) p.params.getProperty (gain), 0.2);
}

// Plants a posted command, a user setting and a scratch child in an otherwise good state, then
// loads it in both formats. None of the three may reach the live trees.
TEST_F (ProcessorTest, LoadedStateCannotPostCommandsOrChangeUserSettings)
{
    TestProcessor p;
    const juce::File target = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("written-by-state.trvxpreset");
    auto state = savedTree (p);

    juce::ValueTree events (id::guievents);
    juce::ValueTree exportEvent (id::exportprogram);
    // Were this event to arrive in the live guiEvents, the export would write a file at this path;
    // the last test of this file shows the same command doing so.
    exportEvent.setProperty (id::filepath, target.getFullPathName(), nullptr);
    events.appendChild (exportEvent, nullptr);
    state.appendChild (events, nullptr);

    juce::ValueTree globals (id::globalparams);
    globals.setProperty (id::guiscale, 400.0, nullptr);
    state.appendChild (globals, nullptr);

    juce::ValueTree scratch (id::vd);
    scratch.setProperty ("x", 1, nullptr);
    state.getChildWithName (id::params).appendChild (scratch, nullptr);

    for (const auto& bytes : { xmlBytes (state), binaryBytes (state) })
    {
        load (p, bytes);
        EXPECT_FALSE (target.exists());
        // 125 is the value in force before the load; the state asked for 400.
        EXPECT_EQ ((double) p.globalParams.getProperty (id::guiscale), 125.0);
        EXPECT_EQ (p.guiEvents.getNumChildren(), 0);
        EXPECT_FALSE (p.params.getChildWithName (id::vd).isValid());
    }
}

// Covers two kinds of bad value. A number that is too large is cut to the limit, so 5.0 becomes
// 1.0, while one that isn't a number falls back to the default.
TEST_F (ProcessorTest, LoadedValuesAreLimitedToTheirRange)
{
    TestProcessor p;
    auto state = savedTree (p);
    auto params = state.getChildWithName (id::params);

    params.setProperty (gain, 5.0, nullptr);
    load (p, xmlBytes (state));
    EXPECT_EQ ((double) p.params.getProperty (gain), 1.0);
    // The value offered to the host is held separately as an atomic float and has to follow the
    // limited value, not the loaded one.
    EXPECT_EQ (p.hostParams[1]->value.load(), 1.0f);

    params.setProperty (gain, "nan", nullptr);
    load (p, xmlBytes (state));
    // Live gain was 1.0 from the step before, so 0.5 shows that the default was used, and neither
    // the old value nor a limit of the range.
    EXPECT_EQ ((double) p.params.getProperty (gain), 0.5); // the default
}

// After a host restore, undo must not bring back values from before it. The change is made through
// the undo manager and checked with canUndo first, as otherwise there might be no history to
// clear.
TEST_F (ProcessorTest, HostRestoreClearsUndoHistory)
{
    TestProcessor p;
    const auto state = savedTree (p);
    p.undoManager->beginNewTransaction();
    p.params.setProperty (gain, 0.3, p.undoManager.get());
    ASSERT_TRUE (p.undoManager->canUndo());

    load (p, xmlBytes (state));
    EXPECT_FALSE (p.undoManager->canUndo());
}

// Feeds damaged copies of a good binary state to the processor: cut short, with bytes overwritten,
// and pure noise. The good state holds 0.25 and the live value is then set to 0.75, so a cut state
// that slipped through would be noticed.
TEST_F (ProcessorTest, BinaryGarbageIsRejectedCleanly)
{
    TestProcessor p ({ .xml = false });
    p.params.setProperty (gain, 0.25, nullptr);
    juce::MemoryBlock good;
    p.getStateInformation (good);
    ASSERT_TRUE (hvk::isSafeBinaryTreeData (good.getData(), good.getSize()));
    p.params.setProperty (gain, 0.75, nullptr);

    // The fixed seed gives the same sequence on each run, so a trial number in a failure message
    // can be reproduced.
    std::mt19937 random (1234);

    // Every truncation is refused and leaves the live state alone.
    for (size_t size = 1; size < good.getSize(); ++size)
    {
        EXPECT_FALSE (p.restoreState (good.getData(), size)) << size;
        ASSERT_EQ ((double) p.params.getProperty (gain), 0.75);
    }

    // Random corruptions may load or not, but never crash, hang or allocate
    // wildly. One that is refused leaves the live state as it was; after one
    // that loads, a load of the good state brings back every value it holds.
    const auto live = [&p]
    {
        // The whole saved state is compared, not just gain, so a change anywhere in what is saved
        // counts.
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    };
    const juce::ValueTree goodParams = hvk::parseStateData (good.getData(), good.getSize()).getChildWithName (id::params);
    ASSERT_TRUE (goodParams.isValid());

    for (int trial = 0; trial < 2000; ++trial)
    {
        // Each trial starts from a new copy, so damage doesn't add up from one trial to the next.
        juce::MemoryBlock bad (good);
        auto* bytes = static_cast<unsigned char*> (bad.getData());

        // Overwrites one to four bytes depending on the trial; trial 6, for example, gives 1 + 6 %
        // 4 = 3. A position or value may repeat by chance, so fewer bytes may really differ.
        for (int flips = 0; flips < 1 + trial % 4; ++flips)
            bytes[random() % bad.getSize()] = (unsigned char) random();

        // Has to be taken before the attempt, since it is what a refused load is compared with.
        const juce::MemoryBlock was = live();

        if (! p.restoreState (bad.getData(), bad.getSize()))
        {
            ASSERT_EQ (live(), was) << "trial " << trial;
            continue;
        }

        // Also sets up the next trial, which then starts with the good values in place. The
        // comparison goes by property because a merge can leave behind children that the good
        // state doesn't mention.
        ASSERT_TRUE (p.restoreState (good.getData(), good.getSize()));

        for (int i = 0; i < goodParams.getNumProperties(); ++i)
        {
            const auto name = goodParams.getPropertyName (i);
            ASSERT_EQ (p.params.getProperty (name), goodParams.getProperty (name)) << name.toString() << ", trial " << trial;
        }
    }

    std::vector<unsigned char> noise (4096);

    for (auto& b : noise)
        b = (unsigned char) random();

    // The host's call gives no result, so the refusal of the noise can be seen only by comparing
    // the state before and after.
    const juce::MemoryBlock was = live();
    p.setStateInformation (noise.data(), (int) noise.size());
    EXPECT_EQ (live(), was);
}

// Small or repetitive inputs that claim or nest far more than a real state does. They go straight
// to the checker, which has to refuse them before a reader acts on the claims.
TEST_F (ProcessorTest, HostileBinaryShapesAreRefusedBeforeReading)
{
    // Type "a", no properties, then a claim of 100 million children.
    const unsigned char manyChildren[] = { 'a', 0, 0, 0x04, 0x00, 0xe1, 0xf5, 0x05 };
    EXPECT_FALSE (hvk::isSafeBinaryTreeData (manyChildren, sizeof (manyChildren)));

    // One property holding a binary block that claims 2 GB.
    const unsigned char hugeBlock[] = { 'a', 0, 1, 1, 'p', 0, 0x04, 0xff, 0xff, 0xff, 0x7f, 8, 1, 2 };
    EXPECT_FALSE (hvk::isSafeBinaryTreeData (hugeBlock, sizeof (hugeBlock)));

    // A property array that claims a billion elements.
    const unsigned char hugeArray[] = { 'a', 0, 1, 1, 'p', 0, 1, 6, 7, 0x04, 0x00, 0xca, 0x9a, 0x3b, 0 };
    EXPECT_FALSE (hvk::isSafeBinaryTreeData (hugeArray, sizeof (hugeArray)));

    // Nesting far deeper than any state of ours.
    std::vector<unsigned char> deep;

    // Five bytes per level make 500000 bytes in which no level is ever closed. A checker that
    // recursed without a limit could exhaust the stack here.
    for (int i = 0; i < 100000; ++i)
        deep.insert (deep.end(), { 'a', 0, 0, 1, 1 }); // type, no properties, one child

    EXPECT_FALSE (hvk::isSafeBinaryTreeData (deep.data(), deep.size()));

    // The same idea as XML: 5000 elements opened and none closed. Refusal shows as an invalid
    // tree.
    juce::String deepXml ("<?xml version=\"1.0\"?>");

    for (int i = 0; i < 5000; ++i)
        deepXml << "<a>";

    EXPECT_FALSE (hvk::parseStateData (deepXml.toRawUTF8(), deepXml.getNumBytesAsUTF8()).isValid());

    // A plain, shallow tree passes.
    juce::ValueTree t ("root");
    t.setProperty ("x", 1.5, nullptr);
    t.appendChild (juce::ValueTree ("child"), nullptr);
    const auto ok = binaryBytes (t);
    EXPECT_TRUE (hvk::isSafeBinaryTreeData (ok.getData(), ok.getSize()));
    EXPECT_TRUE (hvk::parseStateData (ok.getData(), ok.getSize()).isEquivalentTo (t));
}

// A path runs from the root down to the node, both included, so leaf gives three steps: root, a,
// leaf.
TEST_F (ProcessorTest, TreePaths)
{
    juce::ValueTree root ("root");
    juce::ValueTree a1 ("a"), b ("b"), a2 ("a"), leaf ("leaf");
    root.appendChild (a1, nullptr);
    root.appendChild (b, nullptr);
    root.appendChild (a2, nullptr);
    a2.appendChild (leaf, nullptr);

    const auto path = hvk::getTreePath (leaf, root);
    ASSERT_EQ (path.size(), 3u);
    EXPECT_EQ (path[1].type, juce::Identifier ("a"));
    // The index counts among siblings of the same type: a2 is the third child of root but the
    // second "a", hence 1.
    EXPECT_EQ (path[1].index, 1);
    EXPECT_EQ (hvk::findTreeByPath (path, root), leaf);
    EXPECT_FALSE (hvk::findTreeByPath ({ { "other", 0 } }, root).isValid());
    // There are two "a" children, so their indexes are 0 and 1 and index 2 finds nothing.
    EXPECT_FALSE (hvk::findTreeByPath ({ { "root", 0 }, { "a", 2 } }, root).isValid());
    // A node that isn't below the given root has no path, which is reported as an empty one.
    EXPECT_TRUE (hvk::getTreePath (leaf, juce::ValueTree ("unrelated")).empty());
}
} // namespace

namespace
{
// The load runs on a second thread. A listener notes for each write of gain whether its thread was
// the message thread or held the message manager lock.
TEST_F (ProcessorTest, StateFromAnotherThreadIsAppliedAtOnceWithTheMessageThreadLockedOut)
{
    TestProcessor p;
    p.params.setProperty (gain, 0.2, nullptr);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    p.params.setProperty (gain, 0.8, nullptr);

    std::vector<bool> writesLockedOut;
    hvk::DataTree watcher (p.params, nullptr);
    watcher.addPropertyCallback (gain, [&] (const juce::var&)
                                 {
                                     auto* mm = juce::MessageManager::getInstance();
                                     writesLockedOut.push_back (mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager());
                                 });

    juce::ValueTree readBack;
    onOtherThread ([&]
                   {
                       p.setStateInformation (state.getData(), (int) state.getSize());
                       // Saving on the same thread directly after loading must already give the
                       // new values, without waiting for the message loop.
                       readBack = savedTree (p);
                   });

    EXPECT_EQ ((double) readBack.getChildWithName (id::params).getProperty (gain), 0.2);
    EXPECT_EQ ((double) p.params.getProperty (gain), 0.2);
    // Without this, the next line would compare two empty vectors and pass even if the listener
    // had not run.
    ASSERT_FALSE (writesLockedOut.empty());
    EXPECT_EQ (writesLockedOut, std::vector<bool> (writesLockedOut.size(), true));

    // Nothing was left queued to apply it a second time.
    p.params.setProperty (gain, 0.7, nullptr);
    hvktest::pumpMessages();
    EXPECT_EQ ((double) p.params.getProperty (gain), 0.7);
}

// Destroys a processor on a host thread while messages it posted may still be waiting. Twenty
// rounds give the timing between the threads more chances to vary.
TEST_F (ProcessorTest, ProcessorDestroyedOnAHostThreadRightAfterAStateLoad)
{
    juce::MemoryBlock state;
    {
        // The source is destroyed before the loop starts, so the block alone carries the state.
        TestProcessor source;
        source.params.setProperty (gain, 0.3, nullptr);
        source.getStateInformation (state);
    }

    for (int i = 0; i < 20; ++i)
    {
        auto p = std::make_unique<TestProcessor>();
        onOtherThread ([&]
                       {
                           p->prepareToPlay (48000.0, 256); // posts its property writes
                           p->setStateInformation (state.getData(), (int) state.getSize());
                           EXPECT_EQ ((double) p->params.getProperty (gain), 0.3);
                           p.reset();
                       });
        // Delivers what is still queued after the processor is gone; those messages have to cope
        // with that.
        hvktest::pumpMessages();
    }
}
} // namespace

namespace
{
// A listener that answers a restore by posting a command must not get it carried out. The test
// then posts the same command outside a merge, to show that the merge is what made the difference.
TEST_F (ProcessorTest, CommandsPostedWhileAStateMergesAreIgnored)
{
    TestProcessor p;
    const juce::File target = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("during-merge.trvxpreset");
    p.params.setProperty (gain, 0.2, nullptr);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    p.params.setProperty (gain, 0.9, nullptr);

    // A listener reacting to the restore posts an export.
    hvk::DataTree watcher (p.params, nullptr);
    watcher.addPropertyCallback (gain, [&p, &target] (const juce::var& v)
                                 {
                                     // Reacts to the restored value alone. Gain was set to 0.9
                                     // before the listener was added, so the export can be posted
                                     // only by the load.
                                     if ((double) v == 0.2)
                                     {
                                         juce::ValueTree event (id::exportprogram);
                                         event.setProperty (id::filepath, target.getFullPathName(), nullptr);
                                         p.guiEvents.appendChild (event, nullptr);
                                     }
                                 });

    load (p, state);
    EXPECT_EQ ((double) p.params.getProperty (gain), 0.2);
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (p.guiEvents.getNumChildren(), 0);

    // Outside a merge the same command works.
    juce::ValueTree event (id::exportprogram);
    event.setProperty (id::filepath, target.getFullPathName(), nullptr);
    p.guiEvents.appendChild (event, nullptr);
    // The file exists as soon as appendChild returns; no messages need to be pumped first.
    EXPECT_TRUE (target.existsAsFile());
}
} // namespace
