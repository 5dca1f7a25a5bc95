// The reverb's work on the audio thread: prepare, the per-block path, the
// re-prepare at full bypass, the tempo query and the tail length.

#include "reverb/processor/TarvexAudioProcessor.h"

#include "framework/core/HostParam.h"
#include "framework/core/ParameterRangeTypes.h"
#include "reverb/engine/FastLevelMath.h"
#include "reverb/engine/SilenceShortcuts.h"
#include "reverb/processor/ReverbIdentifiers.h"
#include "reverb/processor/TarvexRanges.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <limits>
#include <utility>

namespace pr = hvk::pr;

namespace
{
constexpr float renderThrottleSeconds = 0.2f; // render starts are at least this much audio apart
constexpr int synchronousRenderStep = 4096;
// A change to a response that is playing takes effect this long after its
// render starts: the input of that moment on meets the new response, the
// input before it the old one (each slot still crossfades). The time spreads
// the synthesis of the early segments over many blocks, where otherwise the
// first few blocks after a change would have to make them whole.
constexpr double changeDelaySeconds = 0.02;

// Audio a host keeps ahead of its output at most when it runs in real time
// (its buffers, and what it renders ahead); beyond it, it renders faster.
constexpr double realTimeLeadSeconds = 0.25;

int64_t steadyNanos() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Flush-to-zero and denormals-are-zero for the rest of the scope.
struct DenormalGuard
{
    juce::ScopedNoDenormals guard;
};
} // namespace

double TarvexAudioProcessor::getTailLengthSeconds() const
{
    // The longest reverb tail, in seconds, so hosts rendering offline do not cut it.
    return 20.5;
}

void TarvexAudioProcessor::startImpulseRender (bool mayAllocate, int64_t delay) noexcept
{
    auto& model = controller.impulseModel;
    auto& engine = controller.engine;
    // The old response's segments give their samples back: those taken since
    // the worker last did (the count of those taken starts again), and those
    // rendered but not handed over, which no one takes now. Kept, they could
    // leave the new render nowhere to put its first segments, and it would
    // wait for a hand-over that never comes.
    controller.renderWorker.releaseTaken();
    for (int i = std::max (controller.loadedSegments, 0); i <= std::min (model.renderPosition, model.segmentCount - 1); ++i)
        model.releaseSegmentSamples (i);
    model.startRender();
    controller.renderWorker.restart();
    // Offline the render stays on the audio thread: the same bits whatever the load.
    controller.renderInline = mayAllocate || ! controller.renderWorker.isRunning();
    engine.beginResponse (model, delay);
    // The render's own buffers follow the response as well: a render whose
    // segments are longer than they hold waits for larger ones.
    if (mayAllocate)
        model.reserveBuffers();
    else if (model.requestBuffers())
        engine.wakeMemoryWorker();
    controller.loadedSegments = 0;
    controller.responseElapsed = 0;
    controller.awaitingMemory = false;
    // The new layout puts the segments' middles elsewhere: their effect values follow.
    controller.effectsChanged.store (true);

    // Old and new segments sound side by side while they crossfade: the
    // convolver memory must hold both, and the input history must reach as
    // far as either. Where they cannot, the engine's worker thread grows them
    // (offline, the render allocates at once) and the render waits for that.
    if (engine.memoryReady (model))
        return;
    if (mayAllocate)
        engine.reserveMemory (model);
    else
    {
        engine.requestMemory (model);
        controller.awaitingMemory = true;
    }
}

void TarvexAudioProcessor::handOverFinishedSegments (int64_t blockEnd, int budget) noexcept
{
    // Finished segments go to the engine in order, a few partitions per block
    // (more where the rest would not be in by the deadline) so that no block
    // carries a whole one, and whole when the input would
    // reach a segment before it is in (or, while its slot still fades from the
    // last change, once the fade ends). Their samples then go back to the
    // model for the next segments.
    auto& model = controller.impulseModel;
    auto& engine = controller.engine;
    auto& worker = controller.renderWorker;
    // While the worker renders, only the segments it has published are read.
    const bool onWorker = worker.holdsModel();
    const int rendered = onWorker ? worker.finishedSegments() : model.renderPosition;
    // From the worker a segment may come after its deadline: the slot plays
    // on what it holds meanwhile, and a block then hands over a bounded part
    // of it, never the whole. A host far ahead of real time has no deadline
    // to miss: there the segments come in as the audio thread's own render
    // would bring them.
    const int n = budget < 0 ? 0 : (int) (blockEnd - controller.responseElapsed);
    const bool paced = ! controller.renderInline && budget >= 0 && aheadOfRealTime <= realTimeLeadSeconds;
    int lateCap = paced ? workerLoadFactor * hvk::ReverbEngine::loadBudget (n) : std::numeric_limits<int>::max();
    while (controller.loadedSegments < std::min (model.segmentCount, rendered) && lateCap > 0)
    {
        const int index = controller.loadedSegments;
        // What the worker made early waits for the time by which this thread
        // would have finished it (at one and a half blocks a block at least,
        // and by its render deadline): a segment loaded long before its
        // deadline crossfades, and parts its output, for nothing where the
        // next change comes first.
        if (paced)
        {
            const auto* segment = model.segments[(size_t) index].get();
            const int64_t inlineBy = std::min (engine.renderDeadlineOf (index),
                                               segment != nullptr ? 2 * (int64_t) segment->layout.end / 3 : 0);
            if (inlineBy > blockEnd + n)
                break;
        }
        const bool late = paced && worker.lastLateSegment() == index;
        int all = -1;
        if (budget >= 0)
            budget = std::max (budget, engine.loadPace (model, index, controller.responseElapsed, n));
        if (late)
            budget = std::min (budget, lateCap);
        const int offered = budget;
        int& allowed = ! late && engine.deadlineOf (index) < blockEnd ? all : budget;
        const auto progress = engine.continueLoad (model, index, allowed);
        if (late)
            lateCap = std::max (0, lateCap - std::max (1, offered - budget));
        if (progress != hvk::ReverbEngine::LoadProgress::done)
            break;
        worker.segmentsTaken (++controller.loadedSegments);
        if (! onWorker)
            worker.releaseTaken();
    }
    // A worker behind the deadline: the slot plays on what it holds until the segment comes.
    if (onWorker && controller.loadedSegments < model.segmentCount && controller.loadedSegments >= rendered
        && engine.deadlineOf (controller.loadedSegments) < blockEnd)
        worker.countLate (controller.loadedSegments);
}

void TarvexAudioProcessor::settleMemoryBeforeStream() noexcept
{
    // The first blocks of a response all in give back the room kept beside it
    // and the render's larger buffers: the memory worker would free them while
    // the stream starts, pushing its working memory out of the caches and
    // unmapping pages it reads. Prepare may wait for the worker (a few rounds,
    // and not for one that does not answer).
    auto& model = controller.impulseModel;
    auto& engine = controller.engine;
    const auto* worker = engine.memoryWorker();
    if (worker == nullptr || controller.loadedSegments < model.segmentCount || controller.renderWorker.holdsModel())
        return;
    const int64_t giveUp = steadyNanos() + (int64_t) 2e8;
    auto oneRound = [&]
    {
        const uint32_t before = worker->rounds();
        engine.wakeMemoryWorker();
        while (worker->rounds() == before && steadyNanos() < giveUp)
            std::this_thread::yield();
        return worker->rounds() != before;
    };
    bool served = false;
    for (int round = 0; round < 8; ++round)
    {
        engine.trimMemory (model, ! isNonRealtime());
        model.requestSmallerBuffers();
        if (! engine.convolverMemory().releasing() && ! engine.awaitingWorker() && ! model.awaitingBuffers())
            break;
        if (! oneRound())
            return;
        served = true;
        engine.adoptMemory (true);
        model.adoptBuffers();
    }
    // What the adoptions retired goes too.
    if (served)
        oneRound();
}

void TarvexAudioProcessor::followHostPace (int n) noexcept
{
    const int64_t now = paceClock != nullptr ? paceClock() : steadyNanos();
    if (lastBlockNanos != 0)
        aheadOfRealTime = std::max (0.0, aheadOfRealTime - 1e-9 * (double) (now - lastBlockNanos));
    lastBlockNanos = now;
    aheadOfRealTime += (double) n / std::max (currentSampleRate, 1.0);
}

bool TarvexAudioProcessor::waitForMemoryWithinLead() noexcept
{
    // A host far ahead of real time renders: it has no deadline to miss, and
    // the render would otherwise leave the new response late by all the
    // blocks it runs while the worker takes its memory. A wait within the
    // lead beyond what real time keeps ahead takes nothing from the output.
    auto& model = controller.impulseModel;
    auto& engine = controller.engine;
    if (aheadOfRealTime <= realTimeLeadSeconds)
        return false;
    auto clock = paceClock != nullptr ? paceClock : steadyNanos;
    const int64_t until = clock() + (int64_t) (1e9 * (aheadOfRealTime - realTimeLeadSeconds));
    while ((engine.awaitingWorker() || model.awaitingBuffers()) && clock() < until)
        std::this_thread::yield();
    return true;
}

void TarvexAudioProcessor::waitForRenderWithinLead (int64_t blockEnd) noexcept
{
    // As for memory: a host far ahead of real time waits for the segments
    // this block needs rather than hearing them late (a worker that has to
    // wait for the hand-over gives the model back), but not, after a while,
    // for one the system never runs.
    auto& worker = controller.renderWorker;
    const auto& model = controller.impulseModel;
    if (aheadOfRealTime <= realTimeLeadSeconds)
        return;
    int due = 0;
    for (int i = 0; i < std::min (model.segmentCount, (int) hvk::ReverbEngine::maxSlots); ++i)
        if (controller.engine.renderDeadlineOf (i) < blockEnd)
            due = i + 1;
    auto clock = paceClock != nullptr ? paceClock : steadyNanos;
    const int64_t until = clock() + (int64_t) (1e9 * (aheadOfRealTime - realTimeLeadSeconds));
    const int64_t giveUp = steadyNanos() + (int64_t) 2e9;
    while (worker.holdsModel() && worker.finishedSegments() < due && clock() < until && steadyNanos() < giveUp)
        std::this_thread::yield();
}

void TarvexAudioProcessor::advanceImpulseRender (int n, bool synthesise) noexcept
{
    auto& model = controller.impulseModel;
    auto& engine = controller.engine;
    auto& worker = controller.renderWorker;
    engine.adoptMemory (waitForMemoryWithinLead());
    // The model's buffers and spares belong to the worker while it renders.
    bool adopted = false;
    if (! worker.holdsModel())
    {
        worker.releaseTaken();
        adopted = model.adoptBuffers();
        if (adopted)
            engine.wakeMemoryWorker();
    }
    if (controller.loadedSegments < 0)
        return;
    if (controller.awaitingMemory)
    {
        if (! engine.memoryReady (model))
            return;
        controller.awaitingMemory = false;
    }

    // One and a half blocks of synthesis per block, and more where a segment
    // would otherwise arrive after the input it convolves has reached it:
    // spread evenly over the blocks before it is due, and whatever is due now.
    const int64_t blockEnd = controller.responseElapsed + n;
    if (synthesise && ! controller.renderInline)
    {
        // Playing: the worker synthesises, the audio thread only hands over.
        // One that gave the model back stalled goes on once the way is free.
        if (! worker.holdsModel() && model.renderPosition >= 0 && model.renderPosition < model.segmentCount
            && (! worker.isStalled() || adopted || controller.loadedSegments != loadedAtRenderPost))
        {
            loadedAtRenderPost = controller.loadedSegments;
            worker.post();
        }
        if (worker.holdsModel())
            waitForRenderWithinLead (blockEnd);
    }
    else if (synthesise && ! worker.holdsModel() && model.renderPosition >= 0 && model.renderPosition < model.segmentCount)
    {
        const int budget = std::max ({ (3 * n) / 2, engine.renderTarget (model, blockEnd) - model.renderedUpTo,
                                       engine.renderPace (model, controller.responseElapsed, n) });
        if (model.numChannels == 1)
            model.renderStepMono (budget);
        else
            model.renderStepStereo (budget);
    }

    handOverFinishedSegments (blockEnd, hvk::ReverbEngine::loadBudget (n));
    engine.retireUnusedSlots (blockEnd);
    controller.responseElapsed = blockEnd;
    // Once the response is all in, what it does not need goes back.
    if (controller.loadedSegments >= model.segmentCount && ! worker.holdsModel())
    {
        engine.trimMemory (model, ! isNonRealtime());
        if (model.requestSmallerBuffers())
            engine.wakeMemoryWorker();
    }
}

void TarvexAudioProcessor::prepareProcessing (double newSampleRate, int newBlockSize)
{
    // The model is the host's again: a render under way on the worker stops.
    controller.renderWorker.reclaimAndWait();
    blockSize = std::max (1, newBlockSize);
    currentSampleRate = newSampleRate;
    synthesisWaitsOneBlock = false;
    dryCopy.setSize (2, blockSize, false, false, true);
    DenormalGuard noDenormals;

    auto& model = controller.impulseModel;
    auto& engine = controller.engine;
    const int numChannels = std::clamp (getTotalNumOutputChannels(), 1, 2);

    const double rate = currentSampleRate;
    if (controller.sampleRate != rate)
    {
        controller.sampleRate = rate;
        controller.renderRequested.store (true);
        controller.effectsChanged.store (true);
    }
    controller.blockSize = blockSize;

    model.sampleRate = rate;
    model.msPerSample = static_cast<float> (1000.0 / std::max (rate, 100.0));
    model.blockSize = blockSize;
    model.numChannels = numChannels;

    engine.startMemoryWorker ([&model]
                              {
                                  model.serveBuffers();
                              });
    controller.renderWorker.start ([&engine]
                                   {
                                       engine.wakeMemoryWorker();
                                   });
    engine.prepare (blockSize, numChannels, rate);
    if (engine.renderRestartNeeded)
    {
        // The loaded segments were rendered for another channel count.
        engine.renderRestartNeeded = false;
        controller.renderRequested.store (true);
        controller.effectsChanged.store (true);
    }
    model.prepare();

    controller.secondsSinceRender = 1000.0f; // the next request starts at once

    // The first tail is already at the host's tempo: the play head's where
    // it answers before the stream starts, else the last one heard (or the
    // one a restored session last heard).
    if (const double restored = restoredTempo.exchange (0.0); restored > 0.0)
        followTempo (restored);
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm != 0.0 && ! std::isnan (*bpm))
                followTempo (std::clamp (*bpm, 5.0, 500.0));
    if (applyTempoScales())
        controller.renderRequested.store (true);

    if (controller.takeRenderRequest())
    {
        controller.pullReflectionSettings();
        startImpulseRender (true);
    }
    if (controller.takeEffectsChange())
    {
        controller.pullEffectEnables();
        model.updateSegmentEffects();
        engine.applySegmentSettings (model);
    }

    // The stream starts again from silence. What is left of the render is done
    // here, so every segment is in place before any input reaches it and the
    // blocks that follow carry no synthesis: prepare is the time for it.
    if (controller.loadedSegments >= 0 && controller.loadedSegments < model.segmentCount)
    {
        engine.beginResponse (model);
        engine.reserveMemory (model);
        model.reserveBuffers();
        controller.responseElapsed = 0;
        controller.awaitingMemory = false;
        while (model.renderPosition >= 0 && model.renderPosition < model.segmentCount)
        {
            const int before = model.renderedUpTo;
            if (model.numChannels == 1)
                model.renderStepMono (synchronousRenderStep);
            else
                model.renderStepStereo (synchronousRenderStep);
            handOverFinishedSegments (std::numeric_limits<int64_t>::max(), -1);
            if (model.renderedUpTo == before)
                break; // nowhere to keep a finished segment: the blocks carry on
        }
        handOverFinishedSegments (std::numeric_limits<int64_t>::max(), -1);
    }
    // A response that follows the tempo may be told another one only with the
    // first block: one as slow as half this tempo then finds the render's
    // buffers and its transforms ready, where waiting for the worker would
    // bring its early segments in late within a long host block.
    if (controller.published.timeBase.load() == 1 || controller.published.preDelayBase.load() == 2)
    {
        model.reserveBuffersForStretch (2.0);
        engine.reserveTransforms ((int) std::min<int64_t> (2 * (int64_t) model.impulseLength, std::numeric_limits<int>::max()));
    }
    // Slots the current response leaves unused are silent from the start.
    engine.retireUnusedSlots (std::numeric_limits<int64_t>::max());
    settleMemoryBeforeStream();

    // The render has pushed the engine's working memory out of the caches: a
    // block of silence brings it back, so the first real block costs no more
    // than the others. The reset below leaves no trace of it.
    dryCopy.clear();
    engine.process (dryCopy.getWritePointer (0), blockSize, numChannels == 2 ? dryCopy.getWritePointer (1) : nullptr,
                    numChannels == 2 ? blockSize : 0, nullptr, 0);
    engine.prepare (blockSize, numChannels, rate);
    // The ramps start at the levels set now, so a level that is off lets
    // nothing through while the first ramp would run.
    applyLevelTargets();
    dryGain.reset (rate);
    wetGain.reset (rate);
    // Prepared while bypassed, the reverb waits for the bypass to lift.
    resumeFade.setLength (static_cast<int> (rate * 0.02));
    resumeFade.jumpTo (! bypassed);
    resumeFade.head (true);
    holdTailResetFromStart();
    engineHeardInput = false;
    aheadOfRealTime = 0.0;
    lastBlockNanos = 0;
    detector->prepare (blockSize, rate);
    // Prepare runs off the audio thread: the host hears the latency at once.
    publishLatency (detector->latencySamples());
    setLatencySamples (detector->latencySamples());
}

void TarvexAudioProcessor::followTempo (double bpm) noexcept
{
    tempo.store (bpm, std::memory_order_relaxed);
    if (bpm == controller.tempo)
        return;
    controller.tempo = bpm;
    if (controller.published.timeBase.load() == 1 || controller.published.preDelayBase.load() == 2)
    {
        controller.renderRequested.store (true);
        controller.effectsChanged.store (true);
    }
}

bool TarvexAudioProcessor::applyTempoScales() noexcept
{
    auto& settings = controller.impulseModel.settings;
    const int timeBase = controller.published.timeBase.load();
    const int preDelayBase = controller.published.preDelayBase.load();
    const double t = controller.tempo;
    const double timeScale = (timeBase == 1 && t > 0.0) ? t / 120.0 : 1.0;
    const double predelayScale = (preDelayBase == 2 && t > 0.0) ? 120.0 / t : 1.0;
    const bool changed = timeScale != settings.timeScale || predelayScale != settings.predelayScale;
    settings.timeScale = timeScale;
    settings.predelayScale = predelayScale;
    return changed;
}

void TarvexAudioProcessor::applyLevelTargets() noexcept
{
    auto levelGain = [] (float dB)
    {
        const float v = pr::limitToRange (pr::dryWetLevelRange, dB);
        return v > pr::dryWetLevelRange.minimum ? hvk::fastDbToGain (v) : 0.0f;
    };
    dryGain.setTarget (levelGain (hostValue (5)));
    wetGain.setTarget (levelGain (hostValue (6)));
}

void TarvexAudioProcessor::resetRunningState() noexcept
{
    DenormalGuard noDenormals;
    const int numChannels = std::clamp (getTotalNumOutputChannels(), 1, 2);
    controller.engine.prepare (blockSize, numChannels, currentSampleRate);
    holdTailResetFromStart();
    engineHeardInput = false;
    aheadOfRealTime = 0.0;
    lastBlockNanos = 0;
    dryGain.reset (currentSampleRate);
    wetGain.reset (currentSampleRate);
    detector->prepare (blockSize, currentSampleRate); // same sizes as the host's prepare: nothing is allocated
    publishLatency (detector->latencySamples());
    // When the bypass lifts, the reverb hears the input fade in rather than
    // start mid-wave, which would sound in its high band.
    resumeFade.setLength (static_cast<int> (currentSampleRate * 0.02));
    resumeFade.jumpTo (false);
    resumeFade.head (true);
}

void TarvexAudioProcessor::holdTailResetFromStart() noexcept
{
    // A reset held while the stream starts lets nothing through: the engine
    // starts silent instead of fading out what it has not yet played.
    auto& engine = controller.engine;
    if (! hvk::ParameterRangeOnOff::isOn (hostValue (25)))
        return;
    engine.holdSilent = true;
    engine.resetPending = false;
    engine.resetState = 2;
    engine.stateSamplesLeft = -1;
}

void TarvexAudioProcessor::afterProcessBlock()
{
    if (fadeRemaining <= 0.0 && fadeGain == 0.0)
        resetRunningState();
}

bool TarvexAudioProcessor::queryPlayHead (juce::AudioPlayHead::CurrentPositionInfo& info)
{
    info.resetToDefault();
    info.bpm = 120.0;
    auto* playHead = getPlayHead();
    if (playHead == nullptr)
        return false;
    const auto position = playHead->getPosition();
    if (! position.hasValue())
        return false;

    const double rate = currentSampleRate > 0.0 ? currentSampleRate : 44100.0;
    const double offsetSeconds = static_cast<double> (subBlockOffset) / rate;
    if (const auto bpm = position->getBpm())
        info.bpm = *bpm;
    if (const auto samples = position->getTimeInSamples())
        info.timeInSamples = *samples + subBlockOffset;
    if (const auto seconds = position->getTimeInSeconds())
        info.timeInSeconds = *seconds + offsetSeconds;
    if (const auto ppq = position->getPpqPosition())
        info.ppqPosition = *ppq + offsetSeconds * info.bpm / 60.0;
    if (const auto signature = position->getTimeSignature())
    {
        info.timeSigNumerator = signature->numerator;
        info.timeSigDenominator = signature->denominator;
    }
    if (const auto loop = position->getLoopPoints())
    {
        info.ppqLoopStart = loop->ppqStart;
        info.ppqLoopEnd = loop->ppqEnd;
    }
    if (const auto frameRate = position->getFrameRate())
        info.frameRate = *frameRate;
    if (const auto barStart = position->getPpqPositionOfLastBarStart())
        info.ppqPositionOfLastBarStart = *barStart;
    if (const auto origin = position->getEditOriginTime())
        info.editOriginTime = *origin;
    info.isPlaying = position->getIsPlaying();
    info.isRecording = position->getIsRecording();
    info.isLooping = position->getIsLooping();
    return true;
}

void TarvexAudioProcessor::processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    if (n <= 0 || numChannels <= 0)
        return;

    auto& det = *detector;
    auto& model = controller.impulseModel;
    auto& engine = controller.engine;
    det.applySettings();

    // 1. A mono input feeds both sides of a stereo output.
    if (numChannels == 2 && getTotalNumInputChannels() == 1 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

    // 2. Latency follows whether the lookahead detector is in use. Telling
    // the host locks and allocates: the message thread does it.
    publishLatency (det.latencySamples());

    // 3./4. Tempo.
    juce::AudioPlayHead::CurrentPositionInfo position;
    double bpm = 120.0;
    if (queryPlayHead (position) && position.bpm != 0.0 && ! std::isnan (position.bpm))
        bpm = position.bpm;
    followTempo (std::clamp (bpm, 5.0, 500.0));
    restoredTempo.store (0.0, std::memory_order_relaxed); // the host's own tempo rules from now on

    // 5. Threshold.
    det.threshold = hvk::fastDbToGain (pr::limitToRange (pr::inputThresholdRange, hostValue (26)));
    det.thresholdHalf = det.threshold * 0.5f;

    // 6.-9. Detector, dry copy, lookahead delay.
    det.analyse (buffer, n);
    dryCopy.makeCopyOf (buffer, true);
    if (! det.transientPositions.empty())
        tailResetSeen.store (true, std::memory_order_relaxed);
    det.delayByLookahead (dryCopy, buffer, n);

    // 10.
    const bool userReset = hvk::ParameterRangeOnOff::isOn (hostValue (25));

    followHostPace (n);

    // 11. Render start, at most once per 0.2 s of audio; requests made
    // meanwhile merge into the next start, which also replaces a render
    // still waiting for memory.
    bool changeBegun = false;
    // The block after a change's start carries its effect values; the
    // synthesis waits one more block where the delay leaves room for it.
    const bool synthesisWaits = std::exchange (synthesisWaitsOneBlock, false);
    // A render still on the worker stops first: the start waits a block or two for it.
    if (controller.secondsSinceRender > renderThrottleSeconds && controller.renderRequested.load()
        && controller.renderWorker.reclaim() && controller.takeRenderRequest())
    {
        controller.secondsSinceRender = 0.0f;
        controller.pullReflectionSettings();
        applyTempoScales();
        // Nothing has reached the reverb since the stream started (a tempo the
        // host gives only from its first block): the response there has heard
        // nothing, so the new one takes its place at once instead of sounding
        // beside it, and needs no more memory than it takes alone.
        if (! engineHeardInput)
        {
            controller.engine.dropAllSlots();
            startImpulseRender (isNonRealtime());
            // The first tail is whole: its segments are made as they fall due.
            controller.renderInline = true;
            // Segments load as the memory they need comes: the early ones fit
            // now, the later ones are due long after the message thread's turn.
            controller.awaitingMemory = false;
        }
        else
        {
            // Where the delay spans two blocks or more, the block that starts
            // a render carries the design and the layout alone; the effect
            // values and the synthesis follow from the next block on. Longer
            // blocks do it all at once, as the next would have to catch up.
            const auto delay = (int64_t) std::lround (changeDelaySeconds * currentSampleRate);
            startImpulseRender (isNonRealtime(), delay);
            changeBegun = delay >= 2 * (int64_t) n;
            synthesisWaitsOneBlock = delay >= 4 * (int64_t) n;
        }
    }

    // 12.
    controller.secondsSinceRender += static_cast<float> (n) / static_cast<float> (controller.sampleRate);

    // 13. Effect changes that need no new impulse apply at once.
    // While the worker renders, the envelopes it reads stay as they are: effect
    // changes wait for it.
    if (! changeBegun && ! controller.renderWorker.holdsModel() && controller.takeEffectsChange())
    {
        controller.pullEffectEnables();
        model.updateSegmentEffects();
        engine.applySegmentSettings (model);
    }

    // 14./15. Synthesis, and the hand-over of every finished segment.
    advanceImpulseRender (n, ! changeBegun && ! synthesisWaits);

    // 16. The reset button: one reset when it goes on, silence while held.
    const bool resetEdge = controller.takeUserTailResetEdge();
    if (userReset && ! engine.holdSilent && ! engineHeardInput)
        holdTailResetFromStart(); // held before anything played (a host's value after prepare): silent at once
    else if ((userReset || resetEdge) && ! engine.holdSilent)
        engine.resetPending = true;
    engine.holdSilent = userReset;

    if (! resumeFade.isAtB())
    {
        const auto start = resumeFade;
        for (int c = 0; c < numChannels; ++c)
        {
            resumeFade = start;
            float* x = buffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                x[i] *= resumeFade.next();
        }
    }

    // 17. The buffer becomes the wet signal.
    engine.process (buffer.getWritePointer (0), n, numChannels == 2 ? buffer.getWritePointer (1) : nullptr,
                    numChannels == 2 ? n : 0, det.transientPositions.data(), static_cast<int> (det.transientPositions.size()));

    // 18. Ducking; gains of exactly 1 change nothing.
    const bool shortcuts = hvk::silenceShortcutsEnabled();
    if (det.isDuckingActive() && ! (shortcuts && det.duckGainsAllOne()))
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), det.getDuckGains(), n);

    // 19.-21. Levels; the range's minimum is off (exactly 0). In silence a
    // settled level leaves the zeros as they are, and zeros added to positive
    // zeros leave those: the bits are what doing it gives.
    applyLevelTargets();
    auto positiveZeros = [n, numChannels] (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < numChannels && c < b.getNumChannels(); ++c)
            if (! hvk::isAllPositiveZero (b.getReadPointer (c), n))
                return false;
        return true;
    };
    const bool wetSilent = shortcuts && wetGain.settledOnZeroSafeLevel() && positiveZeros (buffer);
    if (! wetSilent)
        wetGain.process (buffer, n);
    const bool drySilent = wetSilent && dryGain.settledOnZeroSafeLevel() && positiveZeros (dryCopy);
    if ((dryGain.target != 0.0f || dryGain.current != 0.0f) && ! drySilent)
    {
        dryGain.process (dryCopy, n);
        if (! dryCopy.hasBeenCleared())
            for (int c = 0; c < numChannels && c < dryCopy.getNumChannels(); ++c)
            {
                if (buffer.hasBeenCleared())
                    buffer.copyFrom (c, 0, dryCopy, c, 0, n);
                else
                    buffer.addFrom (c, 0, dryCopy, c, 0, n);
            }
    }

    engineHeardInput = true;

    // 22.
    elapsedSeconds.store (elapsedSeconds.load (std::memory_order_relaxed) + static_cast<double> (n) / currentSampleRate,
                          std::memory_order_relaxed);
}
