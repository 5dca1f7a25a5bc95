/*
 * Binds the reverb's parameter tree and its envelopes to the values the render and audio code
 * read. attachToData fills in defaults, then installs a callback for each property; a callback
 * reads the changed value and publishSetting stores it in an atomic, raising a render or effects
 * request only if it changed. Envelope edits travel from the controller's onChange through
 * publishEnvelope, which samples the curve and hands it over before any request goes up. Host
 * changes can take a shorter way, through takeHostValue, ahead of the tree. The steps of
 * attachToData depend on their order: ranges, host parameters and bindings must exist before the
 * callbacks that use them.
 */
#include "reverb/processor/ReverbDataController.h"

#include "framework/core/TreeValues.h"

#include "framework/core/HostParam.h"
#include "framework/core/ParameterRangeTypes.h"
#include "framework/core/PluginProcessor.h"
#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/processor/TarvexRanges.h"

#include <algorithm>
#include <cmath>

namespace hvk
{
namespace
{
// Controller order of the 23 envelopes (the layout of `controllers`).
enum ControllerIndex
{
    // The position here is what indexOf returns, and it also picks the entry of renderedCurves.
    // The index into impulseModel.envelopes is a separate numbering: cHighCut is 2 here but binds
    // envelope 4.
    cVolume,
    cDensity,
    cHighCut,
    cHighCutPoles,
    cLowCut,
    cLowCutPoles,
    cPeqAFreq,
    cPeqAGain,
    cPeqABandwidth,
    cPeqBFreq,
    cPeqBGain,
    cPeqBBandwidth,
    cFxMinFreq,
    cFxMaxFreq,
    cChorusFreq,
    cChorusDepth,
    cPhaseDist,
    cSaturationGain,
    cInputXover,
    cWidthHigh,
    cWidthLow,
    cWidthXover,
    cBalance
};

// Spacing passed to buildKnots whenever a curve is rebuilt.
constexpr double knotSpacingMs = 0.1;
// Upper bound for knot times, so a knot at 25000 ms is pulled back to 20000.
constexpr double maxEnvelopeTimeMs = 20000.0;

// Knots straight from a crafted tree may hold anything: keep times
// finite, ordered and within the envelope's span, values and weights
// finite and within what the curve builder expects.
void sanitiseKnots (std::vector<CSplineKnot>& knots) noexcept
{
    // The latest time accepted so far. It is itself clamped, so it can't exceed the maximum and
    // the clamp below keeps a valid low and high bound.
    double lowest = 0.0;
    for (auto& k : knots)
    {
        // A time that isn't finite becomes 0 and is then lifted to the previous knot's time. Times
        // of 5, 3 and NaN come out as 5, 5 and 5: equal times can occur, falling ones can't.
        double t = std::isfinite (k.timeMs) ? k.timeMs : 0.0;
        t = std::clamp (t, lowest, maxEnvelopeTimeMs);
        k.timeMs = lowest = t;
        k.value = std::isfinite (k.value) ? std::clamp (k.value, 0.0, 1.0) : 0.0;
        // The fallback weight is 2, the same weight the default envelope points are given, while a
        // bad value or random amount falls back to 0.
        k.weight = std::isfinite (k.weight) ? std::clamp (k.weight, 0.0f, 4.0f) : 2.0f;
        k.random = std::isfinite (k.random) ? std::clamp (k.random, 0.0f, 1.0f) : 0.0f;
    }
}

// The on/off and choice rules of the host parameters' ranges, so a switch or
// choice applies what its text shows.
bool asBool (const juce::var& v) { return ! v.isVoid() && ParameterRangeOnOff::isOn (static_cast<double> (v)); }

// Rounds halves upwards: 1.5 gives 2 and -1.5 gives -1. The clamp to a million either way comes
// before the cast, because casting a double that doesn't fit an int is undefined.
int asInt (double d, int fallback)
{
    return std::isfinite (d) ? static_cast<int> (std::floor (std::clamp (d, -1.0e6, 1.0e6) + 0.5)) : fallback;
}

// A void var is a property the tree doesn't have, which yields the fallback instead of a converted
// zero.
int asInt (const juce::var& v, int fallback)
{
    return v.isVoid() ? fallback : asInt (static_cast<double> (v), fallback);
}

// An absent property reads as 0. A bool reads as 1 or 0, so switches can pass through here as
// well.
double asNumber (const juce::var& v)
{
    return v.isVoid() ? 0.0 : static_cast<double> (v);
}

// True when the value differs from the one published before.
template <typename T>
bool publish (std::atomic<T>& where, T value) noexcept
{
    // The exchange stores and compares in one step, so when two threads publish the same new value
    // only one of them sees a change and goes on to raise a request.
    return where.exchange (value) != value;
}

// Accepts any base: -1 selects milliseconds and 7 selects beats. That matters because the
// published base is rounded but not limited.
const ParameterRange& preDelayRangeFor (int base) noexcept
{
    static const ParameterRange* const ranges[] = { &pr::preDelayMsRange, &pr::preDelayMetersRange, &pr::preDelayBeatsRange };
    return *ranges[std::clamp (base, 0, 2)];
}
} // namespace

// The reverb time lives in a tree of its own, outside the parameter tree and without an undo
// manager, since it is derived from the last point of the volume envelope.
ReverbDataController::ReverbDataController()
    : paramsTree (nullptr),
      reverbTimeTree (id::dat, nullptr)
{
    // While this -1 stands, it differs by more than syncReverbTime's tolerance from any end time
    // of zero or later, so a sync replaces it.
    reverbTimeTree.tree.setProperty (id::timems, -1.0, nullptr);
}

ReverbDataController::~ReverbDataController()
{
    // The controllers go first (last to first), so no envelope callback can
    // reach the members below while they are destroyed.
    for (int i = numEnvelopes; --i >= 0;)
        controllers[i].onChange = nullptr;
    // The property callbacks capture this object, so they are dropped before its members go.
    paramsTree.propertyCallbacks.clear();
    reverbTimeTree.propertyCallbacks.clear();
}

// The controller must be an element of the controllers array; the pointer difference means nothing
// for any other object.
int ReverbDataController::indexOf (const CSplineEnvelopeController& controller) const noexcept
{
    return static_cast<int> (&controller - controllers);
}

// Writes only while attachToData creates defaults. With an existing state the call does nothing,
// so loaded values are kept and a property that is absent stays absent.
void ReverbDataController::writeDefault (const juce::Identifier& name, const juce::var& value)
{
    if (creatingDefaults && paramsTree.tree.isValid())
        paramsTree.tree.setProperty (name, value, paramsTree.undoManager);
}

// Without a processor no host parameter is made, and the tree callbacks work on their own. The
// range sets how the host's normalised value maps to the property.
void ReverbDataController::attachHost (const juce::Identifier& name, const ParameterRange* range, const char* longName,
                                       const char* shortName, int index)
{
    if (processor == nullptr)
        return;
    auto* param = processor->attachHostParam (paramsTree.tree, name, range, longName, shortName, index);
    // Index 4 is the pre-delay, whose parameter is kept because its range changes with the
    // pre-delay base.
    if (index == 4)
        preDelayParam = param;
}

// Run with createDefaults to fill a fresh tree, or without to adopt the values it already holds.
// In both cases the callbacks, host parameters and envelope bindings are installed in the same
// order.
void ReverbDataController::attachToData (PluginProcessor* proc, juce::UndoManager* undo, juce::ValueTree root, bool createDefaults)
{
    processor = proc;
    // Read by writeDefault and bindEnvelope for the length of this call and lowered again at its
    // end.
    creatingDefaults = createDefaults;

    // 1.
    paramsTree.undoManager = undo;
    paramsTree.tree = root.getChildWithName (id::params);

    // 2.
    writeDefault (id::timegrid, 3);
    writeDefault (id::snapgrid, false);
    writeDefault (id::disperse, true);
    paramsTree.addPropertyCallback (id::disperse, [] (const juce::var&) {});

    // 3.
    if (createDefaults)
        newRandomSeed();
    paramsTree.addPropertyCallback (id::randomseed, [this] (const juce::var& v)
                                    {
                                        // A state's seed is checked where it is loaded; this read is
                                        // only kept from converting anything out of range.
                                        const auto seed = static_cast<juce::int64> (limitedNumber (v.isString() ? juce::var (v.toString().getDoubleValue()) : v,
                                                                                                   -9.0e18, 9.0e18, 0.0));
                                        // Only the low 32 bits are kept: -1 becomes 4294967295,
                                        // and 4294967301 becomes 5. The limits above lie within
                                        // the 64-bit integer range, so the cast before this is
                                        // defined.
                                        published.randomSeed.store (static_cast<uint32_t> (static_cast<uint64_t> (seed) & 0xffffffffu));
                                        requestRender();
                                    });

    // 4.
    writeDefault (id::reflectionsroomsize, 10.0);
    // The callback passes the tree's number on as it is and publishSetting limits it, so an
    // out-of-range property keeps its value in the tree while the published one goes through the
    // range.
    paramsTree.addPropertyCallback (id::reflectionsroomsize, [this] (const juce::var& v)
                                    {
                                        publishSetting (id::reflectionsroomsize, asNumber (v));
                                    });
    attachHost (id::reflectionsroomsize, &pr::roomSizeRange, "Room Size", "roomsz", 10);

    writeDefault (id::reflectionsconfig, 1);
    paramsTree.addPropertyCallback (id::reflectionsconfig, [this] (const juce::var& v)
                                    {
                                        publishSetting (id::reflectionsconfig, static_cast<double> (asInt (v, 0)));
                                    });
    attachHost (id::reflectionsconfig, &pr::reflectionsConfigRange, "Refl Type", "rfltyp", 9);

    writeDefault (id::predelayms, static_cast<double> (2.92f));
    paramsTree.addPropertyCallback (id::predelayms, [this] (const juce::var& v)
                                    {
                                        publishSetting (id::predelayms, asNumber (v));
                                    });
    // Attached before the base's callback is installed, because that callback needs preDelayParam
    // to switch its range.
    attachHost (id::predelayms, &pr::preDelayMsRange, "Pre Delay", "predelay", 4);

    writeDefault (id::predelaybase, 0);
    paramsTree.addPropertyCallback (id::predelaybase, [this] (const juce::var& v)
                                    {
                                        const int base = asInt (v, 0);
                                        // A base outside 0 to 2 leaves the parameter's range as it
                                        // was. The pre-delay property stays in milliseconds
                                        // whatever the base; only the host's mapping and text
                                        // change.
                                        if (base >= 0 && base <= 2 && preDelayParam != nullptr)
                                            preDelayParam->setRange (&preDelayRangeFor (base));
                                        publishSetting (id::predelaybase, static_cast<double> (base));
                                    });
    attachHost (id::predelaybase, &pr::preDelayBaseRange, "PreDelay Base", "PreDbas", 3);

    writeDefault (id::reflectionslevel, 0.0);
    paramsTree.addPropertyCallback (id::reflectionslevel, [this] (const juce::var& v)
                                    {
                                        publishSetting (id::reflectionslevel, asNumber (v));
                                    });
    attachHost (id::reflectionslevel, &pr::levelRange, "Refl Level", "rfllev", 11);

    // 5.
    envelopesTree = root.getChildWithName (id::envelopes);
    // A state without an envelopes node gets an empty one, so the envelopes have somewhere to go.
    // An invalid root is left alone.
    if (! envelopesTree.isValid() && root.isValid())
    {
        envelopesTree = juce::ValueTree (id::envelopes);
        root.appendChild (envelopesTree, undo);
    }
    auto visrange = envelopesTree.getChildWithName (id::visrange);
    if (! visrange.isValid() && envelopesTree.isValid())
    {
        visrange = juce::ValueTree (id::visrange);
        envelopesTree.appendChild (visrange, undo);
    }
    if (createDefaults && visrange.isValid())
    {
        visrange.setProperty (id::min, 0, undo);
        visrange.setProperty (id::max, 1600, undo);
    }

    // 6.
    bindings.clear();
    // The onChange handlers keep references to elements of this vector. Room for all envelopes is
    // taken up front, because a reallocation during a later push_back would leave those references
    // dangling.
    bindings.reserve (numEnvelopes);

    // 7.
    bindEnvelope (id::volume, controllers[cVolume], impulseModel.envelopes[0], 4, 0.0, true, true, [undo] (CSplineEnvelopeController& c)
                  {
                      c.attachWithZeroDefault (id::volume, undo);
                      // The default volume stays at zero until 39 ms, reaches its -12.4 level at
                      // 40 ms and is back at zero at 1500 ms. That last point makes 1500 ms the
                      // default reverb time.
                      c.addPoint (39.0, 0.0f, 2.0f, 0.0f);
                      c.addPoint (40.0, pr::levelRange.convertTo0to1 (-12.4f), 2.0f, 0.0f);
                      c.addPoint (1500.0, 0.0f, 2.0f, 0.0f);
                  });

    // 8.
    if (createDefaults)
        reverbTimeTree.tree.setProperty (id::timems, getVolumeEndTime(), nullptr);

    // 9. Installed without the initial call.
    reverbTimeTree.propertyCallbacks[id::timems] = [this] (const juce::var& v)
    {
        // Taken with min and max because a range may run downwards, and std::clamp needs its lower
        // bound first.
        const double lo = std::min (pr::reverbTimeMsRange.minimum, pr::reverbTimeMsRange.maximum);
        const double hi = std::max (pr::reverbTimeMsRange.minimum, pr::reverbTimeMsRange.maximum);
        const double ms = v.isVoid() ? lo : static_cast<double> (v);
        // NaN would pass through the clamp unchanged, so it is dropped here. Infinities are
        // clamped to an end of the range.
        if (std::isnan (ms))
            return;
        changeReverbTime (std::clamp (ms, lo, hi));
    };

    // 10.
    if (processor != nullptr)
        reverbTimeParam = processor->attachHostParam (reverbTimeTree.tree, id::timems, &pr::reverbTimeMsRange, "Reverb Time", "RevTime", 2);

    // 11.
    writeDefault (id::timebase, 0);
    paramsTree.addPropertyCallback (id::timebase, [this] (const juce::var& v)
                                    {
                                        const int base = asInt (v, 0);
                                        if (reverbTimeParam != nullptr)
                                        {
                                            // Only base 1 selects beats; every other value falls
                                            // back to milliseconds. The reverb time parameter was
                                            // attached in the step before, so its range can be set
                                            // from here.
                                            const ParameterRange* range = base == 1 ? static_cast<const ParameterRange*> (&pr::reverbTimeBeatsRange)
                                                                                    : static_cast<const ParameterRange*> (&pr::reverbTimeMsRange);
                                            reverbTimeParam->setRange (range);
                                        }
                                        publishSetting (id::timebase, static_cast<double> (base));
                                    });
    attachHost (id::timebase, &pr::timeBaseRange, "Time Base", "Tbase", 1);

    // 12. The volume envelope also keeps the reverb time in step.
    {
        // Volume was bound first, so it is the front element.
        auto& volume = bindings.front();
        // Replaces the handler bindEnvelope installed. It isn't called here, as the curve was
        // already published during binding. The sync comes last, after the new curve and its
        // requests are out.
        controllers[cVolume].onChange = [this, &volume]
        {
            publishEnvelope (volume);
            requestRender();
            requestEffects();
            syncReverbTime();
        };
    }

    // 13.
    const float onePole = pr::cutFilterPolesRange.convertTo0to1 (1.0f);
    // Envelope points hold normalised values, so natural units go through the range first. Density
    // has a default of 200 and a point of 12000 at 250 ms.
    bindEnvelope (id::density, controllers[cDensity], impulseModel.envelopes[1], 9, 0.0, true, false, [undo] (CSplineEnvelopeController& c)
                  {
                      c.attachWithDefault (id::density, undo, pr::densityRange.convertTo0to1 (200.0f));
                      c.addPoint (250.0, pr::densityRange.convertTo0to1 (12000.0f), 2.0f, 0.0f);
                  });
    bindEnvelope (id::highcut, controllers[cHighCut], impulseModel.envelopes[4], 3, 0.0, true, false, [undo] (CSplineEnvelopeController& c)
                  {
                      c.attachWithDefault (id::highcut, undo, pr::frequencyRange.convertTo0to1 (10000.0f));
                      c.addPoint (1500.0, pr::frequencyRange.convertTo0to1 (100.0f), 2.0f, 0.0f);
                  });
    // The empty function makes bindEnvelope attach the envelope with just the default value, here
    // one pole in normalised form.
    bindEnvelope (id::highcutpoles, controllers[cHighCutPoles], impulseModel.envelopes[5], 3, onePole, true, false, {});
    bindEnvelope (id::lowcut, controllers[cLowCut], impulseModel.envelopes[2], 2, 0.0, true, false, {});
    bindEnvelope (id::lowcutpoles, controllers[cLowCutPoles], impulseModel.envelopes[3], 1, onePole, true, false, {});

    // 14.
    writeDefault (id::peqaenabled, false);
    paramsTree.addPropertyCallback (id::peqaenabled, [this] (const juce::var& v)
                                    {
                                        publishSetting (id::peqaenabled, asBool (v) ? 1.0 : 0.0);
                                    });
    attachHost (id::peqaenabled, &rangeOnOff, "PeqA On", "eqaena", 16);
    // The band's envelopes are bound whether or not the band is on, so their curves are already
    // published when it is switched on.
    bindEnvelope (id::peqafreq, controllers[cPeqAFreq], impulseModel.envelopes[6], 1, pr::frequencyRange.convertTo0to1 (250.0f), true, false, {});
    bindEnvelope (id::peqagain, controllers[cPeqAGain], impulseModel.envelopes[7], 2, pr::eqGainRange.convertTo0to1 (6.0f), true, false, {});
    bindEnvelope (id::peqabandwidth, controllers[cPeqABandwidth], impulseModel.envelopes[8], 3, pr::eqBandwidthRange.convertTo0to1 (2.0f), true, false, {});

    // 15.
    writeDefault (id::peqbenabled, false);
    paramsTree.addPropertyCallback (id::peqbenabled, [this] (const juce::var& v)
                                    {
                                        publishSetting (id::peqbenabled, asBool (v) ? 1.0 : 0.0);
                                    });
    attachHost (id::peqbenabled, &rangeOnOff, "PeqB On", "eqbena", 17);
    bindEnvelope (id::peqbfreq, controllers[cPeqBFreq], impulseModel.envelopes[9], 1, pr::frequencyRange.convertTo0to1 (2000.0f), true, false, {});
    bindEnvelope (id::peqbgain, controllers[cPeqBGain], impulseModel.envelopes[10], 2, pr::eqGainRange.convertTo0to1 (6.0f), true, false, {});
    bindEnvelope (id::peqbbandwidth, controllers[cPeqBBandwidth], impulseModel.envelopes[11], 3, pr::eqBandwidthRange.convertTo0to1 (2.0f), true, false, {});

    // 16.
    writeDefault (id::chorusenabled, false);
    paramsTree.addPropertyCallback (id::chorusenabled, [this] (const juce::var& v)
                                    {
                                        publishSetting (id::chorusenabled, asBool (v) ? 1.0 : 0.0);
                                    });
    attachHost (id::chorusenabled, &rangeOnOff, "Chorus On", "chorena", 20);
    // The two flags mark this curve as belonging to the effects, so an edit asks for effects and
    // leaves the impulse response alone. The switch above makes the same choice in publishSetting.
    bindEnvelope (id::chorusfreq, controllers[cChorusFreq], impulseModel.envelopes[16], 0, pr::chorusRateRange.convertTo0to1 (1.0f), false, true, {});
    bindEnvelope (id::chorusdepth, controllers[cChorusDepth], impulseModel.envelopes[17], 0, percentRange.convertTo0to1 (50.0f), false, true, {});

    // 17.
    writeDefault (id::phasedistenabled, false);
    paramsTree.addPropertyCallback (id::phasedistenabled, [this] (const juce::var& v)
                                    {
                                        publishSetting (id::phasedistenabled, asBool (v) ? 1.0 : 0.0);
                                    });
    attachHost (id::phasedistenabled, &rangeOnOff, "Phase Dist On", "phdistena", 21);
    bindEnvelope (id::phasedist, controllers[cPhaseDist], impulseModel.envelopes[12], 6, 0.0, false, true, {});
    bindEnvelope (id::fxminfreq, controllers[cFxMinFreq], impulseModel.envelopes[13], 7, pr::frequencyRange.convertTo0to1 (25.0f), false, true, {});
    bindEnvelope (id::fxmaxfreq, controllers[cFxMaxFreq], impulseModel.envelopes[14], 8, pr::frequencyRange.convertTo0to1 (4000.0f), false, true, {});

    // 18.
    writeDefault (id::saturationenabled, false);
    paramsTree.addPropertyCallback (id::saturationenabled, [this] (const juce::var& v)
                                    {
                                        publishSetting (id::saturationenabled, asBool (v) ? 1.0 : 0.0);
                                    });
    attachHost (id::saturationenabled, &rangeOnOff, "Sat On", "satena", 22);
    bindEnvelope (id::saturationgain, controllers[cSaturationGain], impulseModel.envelopes[15], 9, pr::saturationGainRange.convertTo0to1 (12.0f), false, true, {});
    bindEnvelope (id::inputxover, controllers[cInputXover], impulseModel.envelopes[18], 6, percentRange.convertTo0to1 (75.0f), false, true, {});
    bindEnvelope (id::stereowidthhi, controllers[cWidthHigh], impulseModel.envelopes[20], 8, pr::stereoWidthRange.convertTo0to1 (75.0f), false, true, {});
    bindEnvelope (id::stereowidthlo, controllers[cWidthLow], impulseModel.envelopes[19], 8, pr::stereoWidthRange.convertTo0to1 (25.0f), false, true, {});
    bindEnvelope (id::stereowidthxoverfreq, controllers[cWidthXover], impulseModel.envelopes[21], 8, pr::crossoverFrequencyRange.convertTo0to1 (100.0f), false, true, {});
    // The default of 0.5 is already normalised, the middle of the 0 to 1 scale.
    bindEnvelope (id::stereobalance, controllers[cBalance], impulseModel.envelopes[22], 7, 0.5, false, true, {});

    // 19. The button resets the tail once when it goes on; the engine stays
    // silent while it is held. The audio thread applies both.
    writeDefault (id::usertailreset, false);
    attachHost (id::usertailreset, &rangeOnOff, "Reset Tail", "tailres", 25);
    paramsTree.addPropertyCallback (id::usertailreset, [this] (const juce::var& v)
                                    {
                                        const bool on = asBool (v);
                                        // Only a change from off to on raises the edge; writing
                                        // true again while held does not. The edge is stored
                                        // before the held state, so a thread that sees the switch
                                        // on can't have missed an edge still to be raised.
                                        if (on && ! published.userTailReset.load())
                                            published.userTailResetEdge.store (true);
                                        published.userTailReset.store (on);
                                    });

    // 20.
    writeDefault (id::autotailreset, false);
    // From here on writeDefault is inert.
    creatingDefaults = false;
}

// Attaches one controller, either to a new default envelope or to the one in the tree, and
// publishes its curve at once. The two render flags decide which requests later edits raise;
// volume raises both.
void ReverbDataController::bindEnvelope (const juce::Identifier& type, CSplineEnvelopeController& controller, CSplineEnvelope& envelope,
                                         int displayOrder, double defaultValue, bool renderWithImpulse, bool renderWithEffects,
                                         std::function<void (CSplineEnvelopeController&)> init)
{
    // The binding points at the controller, its model envelope and its hand-over slot, none of
    // which it owns.
    bindings.push_back ({ &controller, &envelope, renderWithImpulse, renderWithEffects, &renderedCurves[indexOf (controller)] });
    auto& binding = bindings.back();

    juce::UndoManager* envelopesUndo = paramsTree.undoManager;
    if (creatingDefaults)
    {
        if (init)
            init (controller);
        else
            controller.attachWithDefault (type, paramsTree.undoManager, static_cast<float> (defaultValue));
        // Appended after its points are in place, so the envelope enters the tree as one finished
        // child.
        if (envelopesTree.isValid())
            envelopesTree.appendChild (controller.envelopeTree.tree, envelopesUndo);
        controller.setDisplayOrder (displayOrder);
    }
    else
    {
        // If the tree has no envelope of this type, getChildWithName returns an invalid tree and
        // the controller is given that.
        DataTree found (envelopesTree.getChildWithName (type), envelopesUndo);
        controller.attachTo (found);
    }

    // The curve is published before the flag goes up, so the audio thread
    // never acts on a flag without the curve that raised it.
    controller.onChange = [this, &binding]
    {
        publishEnvelope (binding);
        if (binding.renderWithImpulse)
            requestRender();
        if (binding.renderWithEffects)
            requestEffects();
    };
    // Called once by hand so the first curve is out without waiting for an edit.
    controller.onChange();
}

// Each branch requests only when publish reports a change, because && skips the request otherwise.
// Identifiers compare by pooled address, so the chain of tests costs no string comparison.
bool ReverbDataController::publishSetting (const juce::Identifier& property, double value) noexcept
{
    // A value already published (the host's, now written into the tree)
    // requests nothing again: the response it asked for is already coming.
    auto& p = published;
    if (property == id::reflectionsroomsize)
        return publish (p.reflectionsRoomSize, pr::limitToRange (pr::roomSizeRange, value)) && requestRender();
    // Rounded before it is limited: 1.6 becomes 2, and 5 also ends as 2.
    if (property == id::reflectionsconfig)
        return publish (p.reflectionsConfig, std::clamp (asInt (value, 0), 0, 2)) && requestRender();
    if (property == id::predelayms)
        return publish (p.predelayMs, pr::limitToRange (pr::preDelayMsRange, value)) && requestRender();
    // Stored without limits; preDelayRangeFor limits it on use.
    if (property == id::predelaybase)
        return publish (p.preDelayBase, asInt (value, 0)) && requestRender();
    if (property == id::reflectionslevel)
        return publish (p.reflectionsLevel, pr::limitToRange (pr::levelRange, value)) && requestRender();
    if (property == id::timebase)
        return publish (p.timeBase, asInt (value, 0)) && requestRender();
    if (property == id::peqaenabled)
        return publish (p.peqAEnabled, ParameterRangeOnOff::isOn (value)) && requestRender();
    if (property == id::peqbenabled)
        return publish (p.peqBEnabled, ParameterRangeOnOff::isOn (value)) && requestRender();
    // The chorus, phase distortion and saturation switches ask for effects, while the settings
    // above ask for a new impulse response.
    if (property == id::chorusenabled)
        return publish (p.chorusEnabled, ParameterRangeOnOff::isOn (value)) && requestEffects();
    if (property == id::phasedistenabled)
        return publish (p.phaseDistEnabled, ParameterRangeOnOff::isOn (value)) && requestEffects();
    if (property == id::saturationenabled)
        return publish (p.saturationEnabled, ParameterRangeOnOff::isOn (value)) && requestEffects();
    // Properties not listed, such as the seed and the tail reset, are published by their own tree
    // callbacks instead.
    return false;
}

void ReverbDataController::takeHostValue (const HostParam& param) noexcept
{
    // The comparison is by tree identity, so the reverb time parameter, which sits in a separate
    // tree, is ignored here.
    if (processor == nullptr || param.tree != paramsTree.tree)
        return;

    // The pre-delay's host value means milliseconds, metres or beats as the
    // base in force says, the base the host may have set just before it;
    // the tree takes both in that order.
    if (param.property == id::predelayms)
    {
        // Converts the raw normalised value instead of using the parameter's own, because the
        // parameter's range is switched only when the tree callback for the base runs.
        publishSetting (id::predelayms, preDelayRangeFor (published.preDelayBase.load()).convertFrom0to1 (param.hostNormalised.load()));
        return;
    }

    publishSetting (param.property, static_cast<double> (param.value.load()));

    // A pre-delay still queued was converted with the earlier base, so it is converted again with
    // the new one. The recursion is one level deep, as the pre-delay branch returns before
    // reaching this.
    if (param.property == id::predelaybase && preDelayParam != nullptr && processor->isHostValueQueued (*preDelayParam))
        takeHostValue (*preDelayParam);
}

// Puts the tree's value back in force over whatever was published last, and requests a render or
// effects only if the two differ.
void ReverbDataController::republishFromTree (const juce::Identifier& property)
{
    if (paramsTree.tree.isValid())
        publishSetting (property, asNumber (paramsTree.tree.getProperty (property)));
}

void ReverbDataController::publishEnvelope (EnvelopeBinding& binding)
{
    auto& knots = binding.controller->renderKnots;
    // The knots go into a buffer held by the controller and are cleaned there, before renderTo
    // sees them.
    binding.controller->buildKnots (knots, knotSpacingMs);
    sanitiseKnots (knots);
    if (knots.empty())
        return; // an envelope without points keeps its previous curve
    // The pending slot belongs to this side until publish, so the reader can't see it half
    // rendered. It may still carry an older curve from circulation. The hand-over allows one
    // producer, so a given envelope must be published from one thread at a time.
    binding.controller->renderTo (binding.rendered->pending(), knots);
    binding.rendered->publish();
}

// Takes the last child as the latest point, which relies on the points being kept in time order.
// No points gives 0.
double ReverbDataController::getVolumeEndTime() const
{
    const auto& points = controllers[cVolume].pointsTree.tree;
    const int n = points.getNumChildren();
    if (n == 0)
        return 0.0;
    return static_cast<double> (points.getChild (n - 1).getProperty (id::timems));
}

void ReverbDataController::syncReverbTime()
{
    const double end = getVolumeEndTime();
    const double shown = static_cast<double> (reverbTimeTree.tree.getProperty (id::timems));
    // An end of 1500.05 against a shown 1500 is left alone, while 1600 is written. The tolerance
    // keeps tiny differences from going back through the property's callback into
    // changeReverbTime. No undo step is recorded, since the value follows from the volume points.
    if (std::abs (end - shown) > 0.1)
        reverbTimeTree.tree.setProperty (id::timems, end, nullptr);
}

} // namespace hvk
