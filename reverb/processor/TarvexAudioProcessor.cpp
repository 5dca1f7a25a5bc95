// Construction, set-up and the host's questions (buses, editor, bypass).

#include "reverb/processor/TarvexAudioProcessor.h"

#include "framework/core/HostParam.h"
#include "framework/core/ParameterRangeTypes.h"
#include "framework/core/StandardRanges.h"
#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/processor/TarvexRanges.h"

namespace id = hvk::id;
namespace pr = hvk::pr;

// The base gets the number of host parameters up front, and setupData then attaches them by index.
// The order of the body matters: detector first, then the data tree with its callbacks, then the
// Init preset, and last the trimming of the snapshot.
TarvexAudioProcessor::TarvexAudioProcessor (EditorFactory factory, InitSource initSource)
    : hvk::PluginProcessor (numHostParameters), editorFactory (factory)
{
    useXmlState = true;
    // The undo history may exceed 100 million units as long as it holds no more than 1000
    // transactions, the minimum JUCE is told to keep.
    undoManager->setMaxNumberOfStoredUnits (100000000, 1000);
    // Must exist before setupData, whose property callbacks dereference detector without a null
    // check.
    detector = std::make_unique<LookaheadDetector>();
    // The audio thread renders: a finished segment waits for a spare buffer
    // rather than taking memory.
    controller.impulseModel.renderWithoutAllocating = true;
    setupData (this);
    loadOrCreateInitPreset (initSource);
    // Every later load merges onto this snapshot: start it from envelopes of
    // one point, so no point of the Init envelopes is left over after a load.
    cutEnvelopesToFirstEntries (defaultState.getChildWithName (id::envelopes), nullptr);
}

// The call belongs in this destructor: the base's own runs only after detector, controller and the
// other members of this class are gone.
TarvexAudioProcessor::~TarvexAudioProcessor()
{
    // A host may destroy us off the message thread: nothing on the message
    // thread may reach the product's members while they are being destroyed.
    beginTeardown();
}

// Leaves one stage and one point in each envelope. The tree is a handle on shared data, so the
// caller's envelopes shrink. The constructor passes no undo manager; adjustLoadedState passes the
// live one, so there the removals can be undone.
void TarvexAudioProcessor::cutEnvelopesToFirstEntries (juce::ValueTree envelopes, juce::UndoManager* undo)
{
    for (auto envelope : envelopes)
        for (const auto* listType : { &id::stages, &id::points })
        {
            // An envelope without this list yields an invalid tree with 0 children, and the loop
            // below does nothing.
            auto list = envelope.getChildWithName (*listType);
            while (list.getNumChildren() >= 2)
                list.removeChild (list.getNumChildren() - 1, undo);
        }
}

void TarvexAudioProcessor::setupData (hvk::PluginProcessor* processor)
{
    // A second handle on the same tree, not a copy of its contents: what is written through p
    // appears in params.
    auto p = params;
    paramsData.tree = p;

    // Without an undo manager, so the defaults never form an undo step.
    auto write = [&p] (const juce::Identifier& name, const juce::var& value)
    {
        p.setProperty (name, value, nullptr);
    };
    // Captures the local p by reference and so may be used only within setupData. The property
    // callbacks below outlive this call and capture just this.
    auto host = [processor, &p] (const juce::Identifier& name, const hvk::ParameterRange* range, const char* longName,
                                 const char* shortName, int index)
    {
        processor->attachHostParam (p, name, range, longName, shortName, index);
    };
    auto defaultOf = [] (const hvk::ParameterRange& r)
    {
        return static_cast<double> (pr::limitToRange (r, r.defaultValue));
    };

    write (id::progname, "Init");
    write (id::presetdesc, "Click to edit this preset description.");
    write (id::bypass, false);
    // Index 0 is fixed: getBypassParameter returns the first host parameter.
    host (id::bypass, &hvk::rangeOnOff, "Bypass", "Bypass", 0);
    write (id::leveldry, 0.0);
    host (id::leveldry, &pr::dryWetLevelRange, "Dry Level", "Dry", 5);
    write (id::leveldrylock, false);
    write (id::levelwet, 0.0);
    host (id::levelwet, &pr::dryWetLevelRange, "Wet Level", "Wet", 6);
    write (id::levelwetlock, false);
    write (id::enveditmode, 0);
    write (id::inputthreshold, defaultOf (pr::inputThresholdRange));
    host (id::inputthreshold, &pr::inputThresholdRange, "Inp Dyn Thresh", "InDynThr", 26);

    write (id::lookahead, defaultOf (pr::lookaheadRange));
    host (id::lookahead, &pr::lookaheadRange, "Dyn Lookahead", "DynAHead", 31);
    // A missing property arrives as void and counts as 0 ms, which the range names "off".
    paramsData.addPropertyCallback (id::lookahead, [this] (const juce::var& v)
                                    {
                                        setLookahead (pr::limitToRange (pr::lookaheadRange, v.isVoid() ? 0.0 : static_cast<double> (v)));
                                    });

    write (id::transienttailreset, false);
    host (id::transienttailreset, &hvk::rangeOnOff, "Transient Reset", "TransRes", 27);
    paramsData.addPropertyCallback (id::transienttailreset, [this] (const juce::var& v)
                                    {
                                        detector->transientTailReset.store (! v.isVoid() && hvk::ParameterRangeOnOff::isOn (static_cast<double> (v)));
                                    });

    write (id::duckingenabled, false);
    host (id::duckingenabled, &hvk::rangeOnOff, "Ducking Enabled", "DuckEna", 28);
    paramsData.addPropertyCallback (id::duckingenabled, [this] (const juce::var& v)
                                    {
                                        const bool on = ! v.isVoid() && hvk::ParameterRangeOnOff::isOn (static_cast<double> (v));
                                        detector->duckingEnabled.store (on);
                                        // Returns the meter to its set-up value. The timer copies
                                        // duckMin only while an editor is open, so otherwise the
                                        // last reading would stay.
                                        if (! on)
                                            paramsData.tree.setProperty (id::duckingmeter, 1.0, nullptr);
                                    });

    write (id::duckingamount, defaultOf (pr::duckingAmountRange));
    host (id::duckingamount, &pr::duckingAmountRange, "Ducking Amount", "DuckAmnt", 29);
    paramsData.addPropertyCallback (id::duckingamount, [this] (const juce::var& v)
                                    {
                                        // Percent becomes a factor: 100 gives 1.0, the maximum of
                                        // 400 gives 4.0, and a void value gives 0.
                                        detector->duckingAmount.store (pr::limitToRange (pr::duckingAmountRange, v.isVoid() ? 0.0 : static_cast<double> (v)) * 0.01f);
                                    });

    write (id::duckingreleasetime, defaultOf (pr::duckingReleaseRange));
    host (id::duckingreleasetime, &pr::duckingReleaseRange, "Ducking Release", "DuckRel", 30);
    paramsData.addPropertyCallback (id::duckingreleasetime, [this] (const juce::var& v)
                                    {
                                        // A void value starts as 0 but is limited to the range's
                                        // minimum, 20 ms, so the release time is never zero.
                                        detector->requestedReleaseMs.store (pr::limitToRange (pr::duckingReleaseRange, v.isVoid() ? 0.0 : static_cast<double> (v)));
                                    });

    write (id::inputmeter, 0.0);
    write (id::duckingmeter, 1.0);
    write (id::timestamp, 0.0);
    write (id::rendersegment, 0);
    // Equals the starting value of the tempo member, which timerUpdate copies here while an editor
    // is open.
    write (id::bpm, 120.0);

    controller.attachToData (processor, undoManager.get(), pluginData, true);
}

void TarvexAudioProcessor::setLookahead (float ms)
{
    detector->requestedLookaheadMs.store (ms);
}

float TarvexAudioProcessor::hostValue (int index) const noexcept
{
    // The index is not checked and must be one of an attached parameter. Relaxed order suffices
    // for a single value; it promises nothing about the order in which other parameters' changes
    // are seen.
    return hostParams[static_cast<size_t> (index)]->value.load (std::memory_order_relaxed);
}

juce::AudioProcessorParameter* TarvexAudioProcessor::getBypassParameter() const
{
    return hostParams.empty() ? nullptr : hostParams.front();
}

bool TarvexAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const int in = layouts.inputBuses.isEmpty() ? 0 : layouts.getMainInputChannels();
    const int out = layouts.outputBuses.isEmpty() ? 0 : layouts.getMainOutputChannels();
    // Accepts mono to mono, mono to stereo and stereo to stereo. Stereo to mono is refused, and so
    // is a layout lacking an input or output bus, which counts as 0 channels.
    return (in == 1 && (out == 1 || out == 2)) || (in == 2 && out == 2);
}

juce::AudioProcessorEditor* TarvexAudioProcessor::createEditor()
{
    if (editorFactory == nullptr)
        return nullptr;
    auto* editor = editorFactory (*this);
    // Sent once the editor exists, so that the host reads latency, parameter info and program
    // again.
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails {}
                           .withLatencyChanged (true)
                           .withParameterInfoChanged (true)
                           .withProgramChanged (true));
    return editor;
}
