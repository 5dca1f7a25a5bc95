#pragma once

#include "reverb/engine/BiquadFilterBank.h"
#include "framework/envelope/CSplineEnvelope.h"
#include "reverb/engine/EarlyReflections.h"
#include "reverb/engine/FftWrapper.h"
#include "reverb/engine/ImpulseFilterDesign.h"
#include "reverb/engine/ImpulseSegmentLayout.h"
#include "reverb/engine/VelvetNoise.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace hvk
{

// The values an impulse response is rendered from. The controller fills all
// but the two scales, which follow the host tempo.
struct ReverbRenderSettings
{
    double timeScale = 1.0;     // envelope time per real time
    double predelayScale = 1.0; // 1, or 120/tempo when the pre-delay follows the beat
    std::uint32_t randomSeed = 0;
    bool phaseDistEnabled = false;
    bool saturationEnabled = false;
    bool chorusEnabled = false;
    bool peqAEnabled = false;
    bool peqBEnabled = false;
    float reflectionsRoomSize = 5.0f;   // m
    std::int32_t reflectionsConfig = 0; // source layout 0, 1 or 2
    float predelayMs = 2.9f;
    float reflectionsLevel = 0.0f; // dB; at or below -60 the reflections are off
};

// The gains of the last fade-in and fade-out windows applied, kept while
// segments keep their size.
struct SegmentWindowCache
{
    struct Table
    {
        AlignedBuffer gains; // room for the longest fade, sized at prepare
        int length = 0;      // of the gains it holds now
        int building = 0;    // the length whose gains are being built ahead
        int built = 0;       // of those, how many are in place
    };
    Table fadeIn, fadeOut;
};

// One segment of the rendered response, owned by the model and read by the
// engine once finished.
struct ImpulseSegment
{
    ImpulseSegmentLayout layout;
    AlignedBuffer samples[2];
    float widthHigh = 1.0f;
    float widthLow = 0.1f;
    float widthCrossoverHz = 100.0f;
    float balance = 0.5f;
    float phaseDistAmount = 0.0f;
    float effectLowHz = 20.0f;
    float effectHighHz = 1000.0f;
    float saturationGainDb = 20.0f;
    float chorusRateHz = 10.0f;
    float chorusDepth = 0.5f;
    float inputCrossfeed = 0.5f;
};

// The impulse-response synthesis: 23 envelopes, the settings, the early
// reflections, the segment layout and the state of an incremental render
// (velvet noise coloured by a biquad bank), advanced a bounded number of
// samples at a time on the audio thread.
class ReverbImpulseModel
{
public:
    static constexpr int envelopeCount = 23;
    enum EnvelopeIndex
    {
        volumeEnv = 0,
        densityEnv,
        lowCutEnv,
        lowCutPolesEnv,
        highCutEnv,
        highCutPolesEnv,
        peqAFreqEnv,
        peqAGainEnv,
        peqABandwidthEnv,
        peqBFreqEnv,
        peqBGainEnv,
        peqBBandwidthEnv,
        phaseDistEnv,
        fxMinFreqEnv,
        fxMaxFreqEnv,
        saturationGainEnv,
        chorusFreqEnv,
        chorusDepthEnv,
        inputXoverEnv,
        stereoWidthLoEnv,
        stereoWidthHiEnv,
        stereoWidthXoverFreqEnv,
        stereoBalanceEnv
    };

    ReverbImpulseModel();
    ~ReverbImpulseModel();
    ReverbImpulseModel (const ReverbImpulseModel&) = delete;
    ReverbImpulseModel& operator= (const ReverbImpulseModel&) = delete;

    // Audio thread (render start).
    static void computeSegmentLayout (int blockSize, int totalLength, ImpulseLayoutTable& table, double sampleRate,
                                      double tailSeconds);

    // Sizes the segment list for every layout a render can reach, the render
    // buffers for the longest segment of any, and a few spare sample buffers
    // for finished segments; returns the largest segment count of the four
    // tail classes with an unstretched pre-delay. Host prepare. A model that
    // renders without allocating sizes its buffers to the response in use
    // instead (below).
    int prepare();

    // Render and spare buffers for the longest segment of the layout the
    // last render start laid out: ready, grown at once (reserveBuffers, not
    // on the audio thread unless it may allocate), or asked of a worker
    // thread (requestBuffers), which serveBuffers answers and adoptBuffers
    // takes in. The render waits where a buffer is short. The request and
    // adopt calls return true when the worker has something new to do.
    bool buffersReady() const noexcept;
    bool reserveBuffers();
    // The same for the response the last render start laid out, were it
    // `stretch` times as long (one that follows the host's tempo, which may
    // first be told with the first block): grown at once, kept besides what
    // the response in use needs. Not on the audio thread.
    bool reserveBuffersForStretch (double stretch);
    bool requestBuffers() noexcept;
    // Audio thread, once a response is all in: where the render's buffers
    // are at least four times as long as it needs (a long response gave way
    // to a short one; room kept for a tempo's stretch stays), or it holds
    // more than twice the usual spares (a render ran far ahead of the
    // hand-over, each finished segment in a buffer of its own), asks the
    // worker for buffers of its size and the usual spares, which
    // adoptBuffers takes in for the old ones.
    bool requestSmallerBuffers() noexcept;
    bool adoptBuffers() noexcept;
    void serveBuffers();
    bool awaitingBuffers() const noexcept;

    // Begins a new response from a snapshot of the current settings and the
    // envelopes; settings changed later apply at the next start. Audio thread.
    void startRender();

    // Audio thread.
    void evaluateFilterValues (ImpulseFilterValues& out, double envelopeTimeMs) const;

    // Advance the render by at most `budget` samples. Audio thread.
    void renderStepMono (int budget);
    void renderStepStereo (int budget);

    // Copies one channel of a finished segment and applies its windows, with
    // their gains from the cache where it has room. Audio thread.
    static void finishSegmentChannel (const float* source, int count, const ImpulseSegmentLayout& rel,
                                      AlignedBuffer& destination, SegmentWindowCache* cache = nullptr);
    // Builds up to `entries` window gains of the segment with this layout
    // ahead of its completion. Audio thread.
    void buildWindowsAhead (const ImpulseSegmentLayout& layout, int entries);

    // Velvet noise at sample i of the response. Audio thread.
    void updateVelvetFrame (int sampleIndex);
    VelvetImpulse stepVelvetNoise (int sampleIndex);

    // Evaluates the effect envelopes at every segment's middle. Audio thread.
    void updateSegmentEffects();

    // Multiplies the filter's power response at timeMs into gains (frequencies
    // in cycles per sample of sampleRate). Message thread (editor).
    void computeDisplayResponse (const float* frequencies, int n, float* gains, double timeMs,
                                 double sampleRate) const;

    // The settings of the render in progress (clamped copy of `settings`).
    const ReverbRenderSettings& getRenderSettings() const { return renderSettings; }

    // A finished segment keeps its samples until its owner gives them back
    // (once the engine has taken them); they go to the spare buffers that the
    // next finished segments take. Audio thread.
    void releaseSegmentSamples (int index) noexcept;
    // Spare buffers for finished segments' samples, pairs of channels.
    int spareSampleBuffers() const noexcept { return (int) spareSamples.size() / 2; }
    // With this set, a render never takes memory: a segment that finds no
    // spare buffer waits, unfinished, until one is given back. Without it (a
    // model rendered on its own, not on the audio thread) a buffer is made.
    bool renderWithoutAllocating = false;

    CSplineEnvelope envelopes[envelopeCount];
    std::vector<EarlyReflectionTap> leftTaps;
    std::vector<EarlyReflectionTap> rightTaps;
    std::vector<std::unique_ptr<ImpulseSegment>> segments;
    ReverbRenderSettings settings;
    AlignedBuffer renderBuffers[2];
    std::int32_t renderedUpTo = 0;
    std::int32_t predelaySamples = 0;
    std::int32_t impulseLength = 0;
    std::int32_t segmentCount = 0;
    std::int32_t renderPosition = -1;
    EarlyReflectionVoiceList earlyReflectionVoices[2];
    VelvetNoiseState noise;
    BiquadFilterBank<32, 2> filterBank { 0 };
    ImpulseFilterValues filterValues;
    CutPrototypeCache highCutDesign;
    CutPrototypeCache lowCutDesign;
    double sampleRate = 48000.0;
    float msPerSample = 1.0f / 48.0f;
    std::int32_t numChannels = 2;
    std::int32_t blockSize = 512;

private:
    void renderStep (int budget, int channels);
    void mixEarlyReflections (int pos, int chunkEnd, int channels, int segmentStart);
    void applyFilter (int pos, int chunkEnd, int channels, int segmentStart);
    void applyEndFade (int pos, int chunkEnd, int channels, int segmentStart);
    void completeSegments (int chunkEnd, int channels);
    int designFilter(); // the records designed
    void designStartFilter();
    bool takeSampleBuffers (ImpulseSegment& segment, int length, int channels);
    bool canFinishAt (int end, int channels) const noexcept;
    double renderRate() const;

    ReverbRenderSettings renderSettings;
    bool renderStarted = false;
    double renderSampleRate = 48000.0;
    float renderMsPerSample = 1.0f / 48.0f;
    std::vector<AlignedBuffer> spareSamples;
    int sampleBufferLength = 0;
    int layoutLongest = 0; // of the layout in use
    double layoutTailSeconds = 0.0;

    struct BufferSet
    {
        AlignedBuffer render[2];
        AlignedBuffer fade[2];
        std::vector<AlignedBuffer> spares;
        int length = 0;
        int channels = 0;
    };
    std::unique_ptr<BufferSet> makeBufferSet (int length, int channels) const;
    void sizeBuffers (int length);
    std::atomic<int> buffersWanted { 0 };
    std::atomic<int> buffersChannels { 2 };
    std::atomic<int> spareCapacity { 0 };
    std::atomic<BufferSet*> buffersOffered { nullptr };
    std::atomic<BufferSet*> buffersRetired { nullptr };
    SegmentWindowCache windows;
    // What the reflections were last made from: a render whose reflection
    // settings are unchanged (a new reverb time, say) keeps them as they are.
    struct ReflectionsMadeFrom
    {
        int channels = -1, layout = 0;
        float sampleRate = 0, preDelayMs = 0, roomSize = 0, level = 0;
        bool operator== (const ReflectionsMadeFrom&) const = default;
    };
    ReflectionsMadeFrom reflectionsMadeFrom;
    // The filter design a render starts from, with what it was made from.
    struct StartDesign
    {
        ImpulseFilterValues values;
        bool peqA = false, peqB = false, valid = false;
        double sampleRate = 0;
        int records = 0;
        ZpkDesign<32> design;
    };
    StartDesign startDesign;
    ZpkDesign<32> digitalDesign;
    DigitalSectionCache digitalSections;
};

} // namespace hvk
