#pragma once

// Binds the reverb's part of the state tree (properties and the 23 envelopes)
// to the impulse model and the real-time engine.
//
// The tree belongs to the message thread. Its callbacks publish what the
// audio thread needs (settings limited to their ranges, and every envelope
// rendered into a spare curve), and the audio thread's pulls take those
// without locking or allocating. Two flags tell the audio path that the
// impulse or the wet effects changed.

#include "framework/core/DataTree.h"
#include "framework/envelope/CSplineEnvelope.h"
#include "framework/envelope/CSplineEnvelopeController.h"
#include "reverb/engine/ImpulseRenderWorker.h"
#include "reverb/engine/ReverbEngine.h"
#include "reverb/engine/ReverbImpulseModel.h"
#include "reverb/processor/LatestValueHandOver.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace hvk
{
class PluginProcessor;
class HostParam;
class ParameterRange;

// One bound envelope and the pulls that re-render it.
struct EnvelopeBinding
{
    CSplineEnvelopeController* controller = nullptr;
    CSplineEnvelope* envelope = nullptr;                           // the model's curve
    bool renderWithImpulse = false;                                // taken by pullReflectionSettings
    bool renderWithEffects = false;                                // taken by pullEffectEnables
    hvk::LatestValueHandOver<CSplineEnvelope>* rendered = nullptr; // curves rendered on the message thread
};

// Values of "params" that the audio thread reads, each written whole by the
// message-thread callbacks and already limited to its range.
struct PublishedReverbSettings
{
    std::atomic<uint32_t> randomSeed { 0 };
    std::atomic<float> reflectionsRoomSize { 10.0f };
    std::atomic<int> reflectionsConfig { 1 };
    std::atomic<float> predelayMs { 2.92f };
    std::atomic<float> reflectionsLevel { 0.0f };
    std::atomic<int> timeBase { 0 };
    std::atomic<int> preDelayBase { 0 };
    std::atomic<bool> peqAEnabled { false };
    std::atomic<bool> peqBEnabled { false };
    std::atomic<bool> chorusEnabled { false };
    std::atomic<bool> phaseDistEnabled { false };
    std::atomic<bool> saturationEnabled { false };
    std::atomic<bool> userTailReset { false };     // the button's state
    std::atomic<bool> userTailResetEdge { false }; // it switched on since the audio thread last looked
};

class ReverbDataController
{
public:
    static constexpr int numEnvelopes = 23;

    ReverbDataController();
    ~ReverbDataController();

    // Message thread, once. With a processor the reverb's host parameters are
    // registered; with createDefaults the default properties and envelopes
    // are written into a fresh tree.
    void attachToData (PluginProcessor* processor, juce::UndoManager* undoManager, juce::ValueTree root, bool createDefaults);

    void bindEnvelope (const juce::Identifier& type, CSplineEnvelopeController& controller, CSplineEnvelope& envelope,
                       int displayOrder, double defaultValue, bool renderWithImpulse, bool renderWithEffects,
                       std::function<void (CSplineEnvelopeController&)> init);

    // Audio thread (the editor's instance: message thread). Copy the
    // published settings into the model and take the newest curves of the
    // envelopes of the impulse, or of the wet effects. Lock-free, no allocation.
    void pullReflectionSettings() noexcept;
    void pullEffectEnables() noexcept;

    // Message thread: stretch the envelopes in time to a new reverb time (ms).
    void changeReverbTime (double ms);
    // Message thread: draw a new noise seed into "randomseed".
    void newRandomSeed();

    // Audio thread: request flags, read and cleared in one step.
    bool takeRenderRequest() noexcept { return renderRequested.exchange (false); }
    bool takeEffectsChange() noexcept { return effectsChanged.exchange (false); }
    // Audio thread: whether the tail-reset button went on since the last look.
    bool takeUserTailResetEdge() noexcept { return published.userTailResetEdge.exchange (false); }

    // Host threads, under the processor's pending lock: a host value of a
    // setting the audio path reads is published at once, so it sounds from
    // the next block, not from whenever the message thread writes it into
    // the tree (whose callback then finds it published and asks for nothing).
    void takeHostValue (const HostParam& param) noexcept;
    // Message thread: a host value the tree never took was dropped; the
    // setting follows the tree again.
    void republishFromTree (const juce::Identifier& property);

    // Time of the last point of the "volume" envelope, 0 without points (message thread).
    double getVolumeEndTime() const;

    ReverbImpulseModel impulseModel;
    ReverbEngine engine;
    // Synthesises the responses of a playing stream; stopped before the model goes.
    ImpulseRenderWorker renderWorker { impulseModel };
    std::random_device randomDevice { "/dev/urandom" };
    std::atomic<bool> renderRequested { false };
    std::atomic<bool> effectsChanged { false };

    // Render pacing, owned by the processor's audio thread.
    int32_t loadedSegments = -1;
    int64_t responseElapsed = 0; // samples since the render in progress began to be handed over
    bool awaitingMemory = false; // a render waits for the message thread to grow the convolver memory
    bool renderInline = true;    // the audio thread synthesises the render in progress itself
    double sampleRate = 48000.0;
    float secondsSinceRender = 0.0f;
    int32_t blockSize = 512;
    double tempo = 120.0;

    DataTree paramsTree;
    DataTree reverbTimeTree; // "timems": the reverb time that host parameter 2 shows
    std::vector<EnvelopeBinding> bindings;
    CSplineEnvelopeController controllers[numEnvelopes];

    PublishedReverbSettings published;

private:
    void publishEnvelope (EnvelopeBinding& binding);
    // Publishes one setting, limited to its range; requests a render or an
    // effects update when the value changed. True when it did.
    bool publishSetting (const juce::Identifier& property, double value) noexcept;
    bool requestRender() noexcept
    {
        renderRequested.store (true);
        // A change made on the message thread wakes the engine's memory worker
        // here, so that the render's requests find it awake and the audio
        // thread makes no system call for them; from other threads (host
        // threads, the audio thread offline) the render wakes it itself.
        if (std::this_thread::get_id() == messageThread)
        {
            engine.wakeMemoryWorker();
            renderWorker.wake();
        }
        return true;
    }
    const std::thread::id messageThread = std::this_thread::get_id(); // the one that built the controller
    bool requestEffects() noexcept
    {
        effectsChanged.store (true);
        return true;
    }
    void writeDefault (const juce::Identifier& name, const juce::var& value);
    void attachHost (const juce::Identifier& name, const ParameterRange* range, const char* longName, const char* shortName, int index);
    void syncReverbTime();
    int indexOf (const CSplineEnvelopeController& controller) const noexcept;

    hvk::LatestValueHandOver<CSplineEnvelope> renderedCurves[numEnvelopes];
    PluginProcessor* processor = nullptr;
    bool creatingDefaults = false;
    juce::ValueTree envelopesTree;
    HostParam* preDelayParam = nullptr;
    HostParam* reverbTimeParam = nullptr;
};
} // namespace hvk
