/*
 * Checks how the 32 host parameter slots carry values between the host and the processor's params
 * tree. A value from the host is limited and stored at once, and reaches the tree later, through a
 * tick, prepareToPlay or a queued message. A change in the tree is reported to the host at once,
 * inside a gesture that a later tick closes. Slot 0 is bypass and slot 1 is gain; slots such as 5
 * and 7 are unbound. The tests move time on with tick and watch both sides through listeners.
 */
#include "TestProcessor.h"

#include <limits>
#include <thread>

namespace
{
using hvktest::ProcessorTest;
using hvktest::TestProcessor;
using hvktest::gain;
using hvktest::tick;
namespace id = hvk::id;

// Records what a host would be told. A parameter keeps only a pointer to its listener, so a
// recorder must be removed before it is destroyed or outlive the processor.
struct HostRecorder : juce::AudioProcessorParameter::Listener
{
    std::vector<float> values;
    std::vector<bool> gestures; // true: begin, false: end

    void parameterValueChanged (int, float v) override { values.push_back (v); }
    void parameterGestureChanged (int, bool starting) override { gestures.push_back (starting); }
};

struct PropertyCounter : juce::ValueTree::Listener
{
    int changes = 0;
    // Counts gain alone, so writes to other properties do not disturb the expected number.
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& p) override { changes += p == gain ? 1 : 0; }
};

TEST_F (ProcessorTest, NamesForTheHost)
{
    TestProcessor p;
    auto* param = p.hostParams[1];
    EXPECT_EQ (param->getName (0), "Output gain");
    // "Output gain" is 11 characters and just fits. At 8 it does not, so the short name is used;
    // at 2 even that is cut. A length of 0, as above, means no limit.
    EXPECT_EQ (param->getName (11), "Output gain");
    EXPECT_EQ (param->getName (8), "Gain");
    EXPECT_EQ (param->getName (2), "Ga");
    EXPECT_EQ (p.hostParams[5]->getName (0), "reserve5");
    EXPECT_EQ (p.hostParams[0]->getName (2), "By");
}

// Formats that name parameters by ID need 32 distinct ones that never depend
// on what a slot is bound to, so saved sessions keep finding their parameter.
TEST_F (ProcessorTest, EachSlotCarriesTheIdOfItsIndex)
{
    TestProcessor p;
    const auto parameters = p.getParameters();
    ASSERT_EQ (parameters.size(), 32);

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), "p" + juce::String (i));
        EXPECT_EQ (parameters[i]->getParameterIndex(), i);
    }

    // Binds a slot that was free before. Its name follows the binding, while its ID stays the one
    // made from the index.
    p.attachHostParam (p.params, gain, &hvk::rangeUnit, "Moved gain", "Gain", 20);
    EXPECT_EQ (p.hostParams[20]->getParameterID(), "p20");
    EXPECT_EQ (p.hostParams[20]->getName (0), "Moved gain");
}

TEST_F (ProcessorTest, StepsTextsAndKinds)
{
    TestProcessor p;
    // The largest int, which is how JUCE reports a parameter without steps.
    EXPECT_EQ (p.hostParams[1]->getNumSteps(), 2147483647);
    EXPECT_EQ (p.hostParams[0]->getNumSteps(), 2);
    EXPECT_TRUE (p.hostParams[0]->isBoolean());
    EXPECT_TRUE (p.hostParams[0]->isDiscrete());
    EXPECT_FALSE (p.hostParams[1]->isBoolean());
    EXPECT_TRUE (p.hostParams[1]->isMetaParameter());
    EXPECT_EQ (p.hostParams[0]->getText (1.0f, 0), "on");
    EXPECT_EQ (p.hostParams[1]->getText (0.25f, 0), "0.25");
    // A comma is taken as the decimal point. The 7 in the next line is outside the range and ends
    // up at the upper limit, 1.
    EXPECT_FLOAT_EQ (p.hostParams[1]->getValueForText ("0,75"), 0.75f);
    EXPECT_FLOAT_EQ (p.hostParams[1]->getValueForText ("7"), 1.0f);
    EXPECT_FLOAT_EQ (p.hostParams[0]->getValueForText ("Yes"), 1.0f);
    EXPECT_FLOAT_EQ (p.hostParams[1]->getDefaultValue(), 0.5f);
}

TEST_F (ProcessorTest, AttachOutsideTheListGivesNull)
{
    TestProcessor p;
    // Tries both sides of the valid indexes 0 to 31, then the last valid one.
    EXPECT_EQ (p.attachHostParam (p.params, gain, &hvk::rangeUnit, "x", "x", -1), nullptr);
    EXPECT_EQ (p.attachHostParam (p.params, gain, &hvk::rangeUnit, "x", "x", 32), nullptr);
    EXPECT_NE (p.attachHostParam (p.params, gain, &hvk::rangeUnit, "x", "x", 31), nullptr);
}

TEST_F (ProcessorTest, UnboundParametersIgnoreTheHost)
{
    TestProcessor p;
    p.hostParams[7]->setValue (0.7f);
    tick (p);
    EXPECT_EQ (p.hostParams[7]->getValue(), 0.0f);
}

TEST_F (ProcessorTest, ManyHostChangesBecomeOneTreeWriteWithoutEcho)
{
    TestProcessor p;
    HostRecorder host;
    PropertyCounter counter;
    p.hostParams[1]->addListener (&host);
    p.params.addListener (&counter);

    for (int i = 1; i <= 100; ++i)
        p.hostParams[1]->setValue ((float) i / 100.0f * 0.8f);

    // The host may call from the audio thread, where the tree must not be written, so up to here
    // only the slot's own value has changed.
    EXPECT_EQ ((double) p.params.getProperty (gain), 0.5); // not yet written
    tick (p);
    EXPECT_EQ (counter.changes, 1);
    // The last of the 100 values is 0.8. It passed through a float, so as a double it is not
    // exactly 0.8.
    EXPECT_NEAR ((double) p.params.getProperty (gain), 0.8, 1e-6);
    // The host must not be told of values it sent itself, or it could take them for new edits by
    // the user.
    EXPECT_TRUE (host.values.empty());
    EXPECT_TRUE (host.gestures.empty());

    p.params.removeListener (&counter);
    p.hostParams[1]->removeListener (&host);
}

TEST_F (ProcessorTest, HostValuesAreLimited)
{
    TestProcessor p;
    p.hostParams[1]->setValue (2.0f);
    EXPECT_EQ (p.hostParams[1]->value.load(), 1.0f);
    p.hostParams[1]->setValue (-1.0f);
    EXPECT_EQ (p.hostParams[1]->value.load(), 0.0f);
    // NaN compares false with everything, so it is neither above nor below a limit. It becomes the
    // default of 0.5 instead, and the tree never sees it.
    p.hostParams[1]->setValue (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (p.hostParams[1]->value.load(), 0.5f);
    tick (p);
    EXPECT_EQ ((double) p.params.getProperty (gain), 0.5);
}

TEST_F (ProcessorTest, TreeChangesOpenOneGestureThatClosesAfterATenthOfASecond)
{
    TestProcessor p;
    HostRecorder host;
    p.hostParams[1]->addListener (&host);

    p.params.setProperty (gain, 0.1, nullptr);
    tick (p);
    // Arrives while the first gesture is open, so it sends a second value but no second begin.
    p.params.setProperty (gain, 0.2, nullptr);
    EXPECT_EQ (host.gestures, (std::vector<bool> { true }));
    ASSERT_EQ (host.values.size(), 2u);
    EXPECT_FLOAT_EQ (host.values[1], 0.2f);

    // Each tick looks at the clock before advancing it: the fourth tick sees
    // 0.099 s since the change, the fifth 0.132 s.
    tick (p, 4);
    EXPECT_EQ (host.gestures.size(), 1u);
    tick (p);
    EXPECT_EQ (host.gestures, (std::vector<bool> { true, false }));

    p.hostParams[1]->removeListener (&host);
}

TEST_F (ProcessorTest, GestureStaysOpenWhileTheMouseIsDown)
{
    TestProcessor p;
    HostRecorder host;
    p.hostParams[1]->addListener (&host);

    p.params.setProperty (gain, 0.1, nullptr);
    // This state is shared by the whole program, so it has to be set back below or later tests
    // would still see a pressed button. Ten ticks are about 0.33 s, well past the tenth of a
    // second that would otherwise close the gesture.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    tick (p, 10);
    EXPECT_EQ (host.gestures.size(), 1u);

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    tick (p);
    EXPECT_EQ (host.gestures, (std::vector<bool> { true, false }));
    p.hostParams[1]->removeListener (&host);
}

TEST_F (ProcessorTest, TwoParametersCloseTogether)
{
    TestProcessor p;
    HostRecorder gainHost, bypassHost;
    p.hostParams[1]->addListener (&gainHost);
    p.hostParams[0]->addListener (&bypassHost);

    p.params.setProperty (gain, 0.1, nullptr);
    tick (p, 2);
    // Two ticks after the gain change. Four more ticks make the gain change older than 0.1 s, yet
    // its gesture stays open: the wait runs from the last change of either parameter, and both
    // close on the next tick.
    p.setBypass (true);
    tick (p, 4);
    EXPECT_EQ (gainHost.gestures.size(), 1u); // the last change was under 0.1 s ago
    tick (p);
    EXPECT_EQ (gainHost.gestures, (std::vector<bool> { true, false }));
    EXPECT_EQ (bypassHost.gestures, (std::vector<bool> { true, false }));

    p.hostParams[1]->removeListener (&gainHost);
    p.hostParams[0]->removeListener (&bypassHost);
}

TEST_F (ProcessorTest, PresetLoadsReachTheHostWithoutGestures)
{
    TestProcessor p;
    const juce::File preset = presetsFolder().getChildFile ("Quiet.trvxpreset");
    p.params.setProperty (gain, 0.05, nullptr);
    ASSERT_TRUE (p.exportProgramFile (preset));
    // Five ticks close the gesture opened by the write above, before the recorder is attached.
    tick (p, 5);

    HostRecorder host;
    p.hostParams[1]->addListener (&host);
    p.params.setProperty (gain, 0.6, nullptr);
    tick (p, 5);
    // Drops the records of the change to 0.6, so whatever is found below comes from loading the
    // preset.
    host.values.clear();
    host.gestures.clear();

    p.loadProgramFile (preset);
    EXPECT_TRUE (host.gestures.empty());
    ASSERT_FALSE (host.values.empty());
    // Only the final value is fixed; the load may report others on the way.
    EXPECT_FLOAT_EQ (host.values.back(), 0.05f);
    p.hostParams[1]->removeListener (&host);
}

TEST_F (ProcessorTest, DestructionEndsOpenGestures)
{
    // Declared outside the scope so that it outlives p and can still receive the end of the
    // gesture sent during destruction.
    HostRecorder host;
    {
        TestProcessor p;
        p.hostParams[1]->addListener (&host);
        p.params.setProperty (gain, 0.1, nullptr);
    }
    EXPECT_EQ (host.gestures, (std::vector<bool> { true, false }));
}

TEST_F (ProcessorTest, InitPresetSetsTheHostDefaults)
{
    TestProcessor p;
    EXPECT_FLOAT_EQ (p.hostParams[1]->defaultValue.load(), 0.5f);
    EXPECT_FLOAT_EQ (p.hostParams[0]->getDefaultValue(), 0.0f);
}

TEST_F (ProcessorTest, HostValuesSetBeforePrepareAreInTheTreeWhenTheProductPrepares)
{
    // A host that sets parameters and then prepares (an offline render) must
    // not have them arrive blocks into the audio.
    TestProcessor p;
    // With no tick in between, the value is still waiting in the slot. prepareToPlay has to move
    // it into the tree before the product's own preparation reads the gain.
    p.hostParams[1]->setValue (0.9f);
    p.prepareToPlay (48000.0, 256);
    EXPECT_NEAR (p.gainAtPrepare, 0.9, 1e-6);
}

TEST_F (ProcessorTest, OfflineRenderHandsHostChangesToTheMessageThread)
{
    auto p = std::make_unique<TestProcessor>();
    p->setNonRealtime (true);
    p->prepareToPlay (48000.0, 256);
    p->hostParams[1]->setValue (0.9f);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    // The test's thread is the message thread, so rendering needs another one to show that
    // processBlock leaves the tree alone there. The write waits as a message until the pump below.
    std::thread render ([&]
                        {
                            p->processBlock (buffer, midi);
                        });
    render.join();

    EXPECT_EQ ((double) p->params.getProperty (gain), 0.5); // the render thread did not write the tree
    hvktest::pumpMessages();
    EXPECT_NEAR ((double) p->params.getProperty (gain), 0.9, 1e-6);

    // A write still queued when the processor goes away is dropped safely.
    p->hostParams[1]->setValue (0.1f);
    std::thread again ([&]
                       {
                           p->processBlock (buffer, midi);
                       });
    again.join();
    // Destroyed after the render has queued its write and before messages are pumped. The message
    // then runs without its processor and must notice this before touching it.
    p.reset();
    hvktest::pumpMessages();
}
} // namespace
