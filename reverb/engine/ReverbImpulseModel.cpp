/*
 * Sets up the rendering of an impulse response and manages the buffers it is rendered into.
 * startRender takes a clamped copy of the settings, derives the length from the envelopes and
 * early reflections, lays out the segments and puts noise and filter at their starting state; the
 * per-frame functions then read the envelopes at scaled times. Sample buffers circulate between
 * the spare list and the segments. When the render may not allocate, larger or smaller buffers are
 * requested through atomics, made by serveBuffers, taken over by adoptBuffers and handed back for
 * deletion.
 */
#include "reverb/engine/ReverbImpulseModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace hvk
{

namespace
{
// Bounds of the settings' parameter ranges (level, pre-delay, room size,
// layouts, pole counts, band gain) and the frequency range's log2 terms.
constexpr float kLevelMinDb = -60.0f;
constexpr float kLevelMaxDb = 0.0f;
constexpr float kPreDelayMaxMs = 500.0f;
constexpr float kRoomMin = 1.0f;
constexpr float kRoomMax = 100.0f;
constexpr float kPolesMax = 10.0f;
constexpr float kEqGainMin = -40.0f;
constexpr float kEqGainMax = 40.0f;
constexpr float kLog2FreqMin = 3.321928f;
constexpr float kLog2FreqSpan = 11.287712f;
// The slowest tempo (5 bpm) stretches a beat-based pre-delay 24 times.
constexpr double kMaxPredelayScale = 24.0;
constexpr double kMaxTailSeconds = 20.0;
// Early reflections may lengthen the tail past the envelope's 20 s; the
// response is still bounded.
constexpr double kMaxResponseTailSeconds = 30.0;
constexpr int kReservedVoices = 128;
// Finished segments waiting for the engine: a few at most, since each is
// handed over in the block that finishes it unless its slot still fades.
constexpr int kSpareSegmentBuffers = 8;

// Maps 0 to 1 onto a logarithmic frequency scale: 0 gives 10 Hz, 0.5 gives 500 Hz and 1 gives
// about 25000 Hz.
float frequencyOf (float v)
{
    return std::exp2 (v * kLog2FreqSpan + kLog2FreqMin);
}

// A cubic curve from 0 to 10 poles that is finer at the low end: u = 0.5 gives about 2.49 and u =
// 1 gives 10.
float polesOf (float u)
{
    const float x = 4.408497f * u;
    float w = x * (0.75f + 0.078125f * x * x);
    const float r = (float) std::lround (w);
    // Values within 0.001 of a whole number snap to it, so rounding errors in the cubic don't turn
    // a whole pole count into a fractional one.
    if (std::fabs (w - r) < 0.001f)
        w = r;
    return std::clamp (w, 0.0f, kPolesMax);
}

// Must run before std::clamp, which passes a NaN through unchanged because every comparison with
// it is false.
double finiteOr (double v, double fallback)
{
    return std::isfinite (v) ? v : fallback;
}

// Brings the numeric settings into range on a copy; the seed and the band switches pass as they
// are. A level that isn't finite becomes -60 dB, which startRender takes as no early reflections.
ReverbRenderSettings clampSettings (const ReverbRenderSettings& in)
{
    ReverbRenderSettings s = in;
    s.timeScale = finiteOr (s.timeScale, 1.0);
    s.timeScale = std::clamp (s.timeScale, 1.0 / 1024.0, 1024.0);
    s.predelayScale = std::clamp (finiteOr (s.predelayScale, 1.0), 0.0, kMaxPredelayScale);
    s.reflectionsRoomSize = std::clamp ((float) finiteOr (s.reflectionsRoomSize, 5.0), kRoomMin, kRoomMax);
    s.reflectionsConfig = std::clamp (s.reflectionsConfig, 0, 2);
    s.predelayMs = std::clamp ((float) finiteOr (s.predelayMs, 0.0), 0.0f, kPreDelayMaxMs);
    s.reflectionsLevel = std::clamp ((float) finiteOr (s.reflectionsLevel, kLevelMinDb), kLevelMinDb, kLevelMaxDb);
    return s;
}

// Adding 0.5 before truncating rounds to the nearest sample: 10 ms at 48000 Hz and scale 1 gives
// 480.5, so 480. Even the largest clamped inputs, 500 ms at 1536000 Hz stretched 24 times, give
// 18432000 and fit an int.
int predelayFor (float predelayMs, double rate, double scale)
{
    return (int) std::trunc ((double) (predelayMs * 0.001f) * rate * scale + 0.5);
}

int tailSamplesFor (double tailSeconds, double rate)
{
    return (int) std::trunc (tailSeconds * rate + 0.5);
}
} // namespace

ReverbImpulseModel::ReverbImpulseModel()
{
    for (auto& e : envelopes)
        e.segments.reserve (64);
    leftTaps.reserve (128);
    rightTaps.reserve (128);
    // Room for the largest layout, so that adding segments up to the table's capacity doesn't move
    // the list.
    segments.reserve (ImpulseLayoutTable::capacity);
    for (auto& list : earlyReflectionVoices)
        list.voices.reserve (kReservedVoices);
    digitalDesign.setIdentity();
}

// Sets in the two exchange pointers are owned by the model, so one that was never adopted or never
// collected is freed here.
ReverbImpulseModel::~ReverbImpulseModel()
{
    delete buffersOffered.exchange (nullptr);
    delete buffersRetired.exchange (nullptr);
}

void ReverbImpulseModel::computeSegmentLayout (int block, int totalLength, ImpulseLayoutTable& table,
                                               double rate, double tailSeconds)
{
    hvk::computeSegmentLayout (block, totalLength, table, rate, tailSeconds);
}

double ReverbImpulseModel::renderRate() const
{
    // Rates outside what any host uses would only break the arithmetic.
    return std::clamp (finiteOr (sampleRate, 48000.0), 1000.0, 1536000.0);
}

// Creates everything whose size depends on rate, block size and channels, and returns the largest
// number of segments among the tail classes tried. It can be called again: existing segments stay
// and buffers only grow.
int ReverbImpulseModel::prepare()
{
    const double fs = renderRate();
    const double pdMax = (double) (kPreDelayMaxMs * 0.001f);
    const double tails[4] = { 2.5, (double) 6.4f, 11.5, 20.0 };
    const int channels = numChannels == 1 ? 1 : 2;

    // The largest entry count of the four tail classes (the unstretched
    // pre-delay), and the longest segment of any: the segment sizes are
    // capped by the tail class whatever the pre-delay.
    int maxCount = 0;
    int maxLen = 0;
    ImpulseLayoutTable table;
    for (double tau : tails)
    {
        // Pre-delay and tail are rounded separately and then added, as startRender does, so both
        // arrive at the same lengths.
        const int T = tailSamplesFor (pdMax, fs) + tailSamplesFor (tau, fs);
        computeSegmentLayout (blockSize, T, table, fs, tau);
        maxCount = std::max (maxCount, table.count);
        maxLen = std::max (maxLen, longestSegment (table));
    }

    // Every layout fits the table, so its segments are all here.
    while ((int) segments.size() < ImpulseLayoutTable::capacity)
        segments.push_back (nullptr);
    for (auto& seg : segments)
        if (! seg)
            seg = std::make_unique<ImpulseSegment>();

    // The spare list has room for every buffer there is, so giving one back
    // never allocates.
    spareSamples.reserve (2 * (kSpareSegmentBuffers + segments.size()));
    // Published as an atomic because makeBufferSet needs it to size a set's spare list and must
    // not read the list itself.
    spareCapacity.store ((int) spareSamples.capacity());
    buffersChannels.store (channels);
    // A model that may not allocate gets its sample buffers on request instead, once a render
    // knows how long they must be.
    if (! renderWithoutAllocating)
        sizeBuffers (maxLen);
    return std::max (maxCount, 0);
}

// Grows the render buffers, fade tables and spares to at least maxLen and never shrinks them. A
// failed allocation leaves the old render buffer in place, so callers check buffersReady
// afterwards.
void ReverbImpulseModel::sizeBuffers (int maxLen)
{
    const int channels = numChannels == 1 ? 1 : 2;
    for (int c = 0; c < channels; ++c)
    {
        AlignedBuffer& b = renderBuffers[c];
        if (b.capacity < maxLen)
        {
            // Keep a render in progress intact.
            AlignedBuffer grown (128);
            if (grown.resize (maxLen))
            {
                // Touched here, so the render never meets a fresh page.
                std::fill (grown.data, grown.data + grown.capacity, 0.0f);
                const int keep = std::min (b.size, maxLen);
                if (keep > 0 && b.data)
                    std::memcpy (grown.data, b.data, (std::size_t) keep * sizeof (float));
                // A waiting render has a layout but too short a buffer, so the size is raised here
                // to what startRender would have set.
                grown.size = std::max (keep, std::min (layoutLongest, maxLen));
                b = std::move (grown);
            }
        }
    }

    for (auto* table : { &windows.fadeIn, &windows.fadeOut })
        if (table->gains.capacity < maxLen && table->gains.resize (maxLen))
        {
            // Resizing loses the gains, so the counters go back to zero and the table counts as
            // not yet built.
            std::fill (table->gains.data, table->gains.data + maxLen, 0.0f);
            table->length = table->building = table->built = 0;
        }

    // Spare buffers for finished segments, each as long as the longest segment.
    sampleBufferLength = std::max (sampleBufferLength, maxLen);
    for (auto& b : spareSamples)
        if (b.capacity < sampleBufferLength && b.resize (sampleBufferLength))
            std::fill (b.data, b.data + b.capacity, 0.0f);
    while ((int) spareSamples.size() < 2 * kSpareSegmentBuffers && spareSamples.size() < spareSamples.capacity())
    {
        AlignedBuffer b (128);
        // When memory runs out the list just stays shorter; takeSampleBuffers copes with having no
        // fitting spare.
        if (! b.resize (sampleBufferLength))
            break;
        std::fill (b.data, b.data + b.capacity, 0.0f);
        b.size = 0;
        spareSamples.push_back (std::move (b));
    }
}

// True when the render buffers in use and the spare length both cover the longest segment of the
// current layout. It doesn't say whether enough spares are left; canFinishAt answers that.
bool ReverbImpulseModel::buffersReady() const noexcept
{
    const int channels = numChannels == 1 ? 1 : 2;
    for (int c = 0; c < channels; ++c)
        if (renderBuffers[c].capacity < layoutLongest)
            return false;
    return sampleBufferLength >= layoutLongest;
}

bool ReverbImpulseModel::reserveBuffers()
{
    if (! buffersReady())
        sizeBuffers (layoutLongest);
    // The buffers were sized here directly, so an outstanding request is withdrawn.
    buffersWanted.store (0);
    return buffersReady();
}

// Sizes buffers ahead for a render that may be stretched while it runs, so that the longer layout
// finds them ready.
bool ReverbImpulseModel::reserveBuffersForStretch (double stretch)
{
    // Written as a negation so that a NaN stretch also takes the plain path, as do shrinking and a
    // model with no render started.
    if (! (stretch > 1.0) || renderPosition < 0)
        return reserveBuffers();
    // An upper bound: the whole response stretched, its tail class with it.
    ImpulseLayoutTable table;
    // The tail class stretches up to the 30 s bound: 4 s stretched twice gives 8 s, while 20 s
    // stretched twice stays at 30 s.
    const double tau = std::min (layoutTailSeconds * stretch, kMaxResponseTailSeconds);
    // The minimum is taken in double before the cast, so a huge stretch can't overflow the int.
    // The bound is 30 s of tail plus 12 s of pre-delay (500 ms times 24), or 2016000 samples at
    // 48000 Hz.
    const auto length = (int) std::min<double> ((double) impulseLength * stretch,
                                                (double) tailSamplesFor (kMaxResponseTailSeconds, renderSampleRate)
                                                    + predelayFor (kPreDelayMaxMs, renderSampleRate, kMaxPredelayScale));
    computeSegmentLayout (blockSize, length, table, renderSampleRate, tau);
    const int longest = std::max (longestSegment (table), layoutLongest);
    const int channels = numChannels == 1 ? 1 : 2;
    bool grow = sampleBufferLength < longest;
    for (int c = 0; c < channels; ++c)
        grow = grow || renderBuffers[c].capacity < longest;
    if (grow)
        sizeBuffers (longest);
    buffersWanted.store (0);
    return buffersReady();
}

// Returns true only when it places a new request, so repeated calls for the same length don't ask
// twice.
bool ReverbImpulseModel::requestBuffers() noexcept
{
    if (buffersReady() || buffersWanted.load() == layoutLongest)
        return false;
    // The channel count is stored before the length, because a nonzero length is what makes
    // serveBuffers act on it.
    buffersChannels.store (numChannels == 1 ? 1 : 2);
    buffersWanted.store (layoutLongest);
    return true;
}

// Asks for a smaller set when the present buffers are far larger or more numerous than needed. It
// holds back during a render and while another exchange is still under way.
bool ReverbImpulseModel::requestSmallerBuffers() noexcept
{
    // The factor of four keeps lengths from going back and forth: spares of 400000 samples qualify
    // for a longest segment of 100000, but 399999 do not. The 64-bit product can't overflow.
    const bool longer = (int64_t) sampleBufferLength >= 4 * (int64_t) layoutLongest;
    const bool more = (int) spareSamples.size() > 4 * kSpareSegmentBuffers;
    if (! renderWithoutAllocating || layoutLongest <= 0 || ! (longer || more)
        || (renderPosition >= 0 && renderPosition < segmentCount) || buffersWanted.load() != 0
        || buffersOffered.load() != nullptr || buffersRetired.load() != nullptr)
        return false;
    // Samples a segment still holds would come back among the spares.
    for (const auto& segment : segments)
        if (segment != nullptr && (segment->samples[0].capacity > 0 || segment->samples[1].capacity > 0))
            return false;
    buffersChannels.store (numChannels == 1 ? 1 : 2);
    buffersWanted.store (layoutLongest);
    return true;
}

// True from the request until a set is on offer; after that it is adoptBuffers' turn.
bool ReverbImpulseModel::awaitingBuffers() const noexcept
{
    return buffersWanted.load() > 0 && buffersOffered.load() == nullptr;
}

// Returns null when memory runs out, whether resize reports it or a container throws; the
// unique_ptr frees what was built so far. Filling the buffers here means their pages are already
// touched when the render gets them.
std::unique_ptr<ReverbImpulseModel::BufferSet> ReverbImpulseModel::makeBufferSet (int length, int channels) const
{
    try
    {
        auto set = std::make_unique<BufferSet>();
        for (int c = 0; c < channels; ++c)
            for (auto* b : { &set->render[c], &set->fade[c] })
            {
                if (! b->resize (length))
                    return nullptr;
                std::fill (b->data, b->data + b->capacity, 0.0f);
            }
        // Room to take the spares it replaces as well.
        set->spares.reserve ((std::size_t) (2 * kSpareSegmentBuffers + spareCapacity.load()));
        for (int i = 0; i < 2 * kSpareSegmentBuffers; ++i)
        {
            AlignedBuffer b (128);
            if (! b.resize (length))
                return nullptr;
            std::fill (b.data, b.data + b.capacity, 0.0f);
            b.size = 0;
            set->spares.push_back (std::move (b));
        }
        set->length = length;
        set->channels = channels;
        return set;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

// The allocating and freeing side of the exchange. If making a set fails, the request stands and
// the next call tries again.
void ReverbImpulseModel::serveBuffers()
{
    delete buffersRetired.exchange (nullptr);
    const int want = buffersWanted.load();
    // One set at a time: storing over an offer that hasn't been taken would leak it.
    if (want > 0 && buffersOffered.load() == nullptr)
        if (auto set = makeBufferSet (want, std::clamp (buffersChannels.load(), 1, 2)))
            buffersOffered.store (set.release());
}

// Takes over an offered set by swapping buffers, without allocating or freeing sample memory.
// Returns true when the offer was consumed, even if the set turned out not to fit and went
// straight back.
bool ReverbImpulseModel::adoptBuffers() noexcept
{
    // The retired pointer must be free first, since both outcomes below put a set there and would
    // leak one still waiting.
    if (buffersOffered.load (std::memory_order_relaxed) == nullptr || buffersRetired.load() != nullptr)
        return false;
    BufferSet* set = buffersOffered.exchange (nullptr);
    const int channels = numChannels == 1 ? 1 : 2;
    const bool shrinking = set->length < sampleBufferLength;
    if (set->length != buffersWanted.load() || set->channels < channels || set->length < layoutLongest)
    {
        buffersRetired.store (set); // asked for before the last render start: no longer fits
        // A smaller set asked for before a longer response began is wanted no more.
        int asked = set->length;
        // Withdraws the request only if it is still the one this set answered; a newer request
        // with another length stays.
        if (buffersReady())
            buffersWanted.compare_exchange_strong (asked, 0);
        return true;
    }
    if (shrinking && renderPosition >= 0 && renderPosition < segmentCount)
    {
        // Put back on offer, so a later call can take it once the render has ended.
        buffersOffered.store (set); // not while a render runs
        return false;
    }
    for (int c = 0; c < channels; ++c)
    {
        // What the render holds so far stays.
        AlignedBuffer& next = set->render[c];
        const int keep = std::min (renderBuffers[c].size, next.capacity);
        if (keep > 0 && renderBuffers[c].data != nullptr)
            std::memcpy (next.data, renderBuffers[c].data, (std::size_t) keep * sizeof (float));
        // The size covers the whole longest segment even where less was copied, as the render
        // expects after startRender.
        next.size = std::max (keep, std::min (layoutLongest, next.capacity));
        std::swap (renderBuffers[c], next);
    }
    std::swap (windows.fadeIn.gains, set->fade[0]);
    std::swap (windows.fadeOut.gains, set->fade[1]);
    for (auto* table : { &windows.fadeIn, &windows.fadeOut })
        table->length = table->building = table->built = 0;
    // The new spares take the old ones' places; the old go back with the set.
    const std::size_t fresh = set->spares.size();
    for (auto& b : spareSamples)
        if (set->spares.size() < set->spares.capacity())
            set->spares.push_back (std::move (b));
    spareSamples.clear();
    for (std::size_t i = 0; i < fresh; ++i)
        spareSamples.push_back (std::move (set->spares[i]));
    sampleBufferLength = set->length;
    buffersWanted.store (0);
    // Must come last: serveBuffers may delete the set as soon as it is stored here.
    buffersRetired.store (set);
    return true;
}

// Tells beforehand whether takeSampleBuffers will succeed for the segments that end at this
// position, so that the render can wait instead of failing halfway.
bool ReverbImpulseModel::canFinishAt (int end, int channels) const noexcept
{
    if (! renderWithoutAllocating)
        return true;
    // Every segment ending here is finished together (the last two of a layout).
    std::size_t missing = 0;
    int shortest = 0;
    for (int i = renderPosition; i < segmentCount && segments[(std::size_t) i]->layout.end == end; ++i)
    {
        const auto& segment = *segments[(std::size_t) i];
        if (segment.layout.end <= predelaySamples)
            continue; // silent: keeps no samples
        const int length = segment.layout.end - segment.layout.start;
        for (int c = 0; c < channels; ++c)
            if (segment.samples[c].capacity < length)
            {
                ++missing;
                // Despite its name this holds the longest length needed, and only spares of at
                // least that size are counted. Two stereo segments of 4096 and 8192 samples
                // without buffers thus need four spares of 8192, which errs on the side of
                // waiting.
                shortest = std::max (shortest, length);
            }
    }
    std::size_t fitting = 0;
    for (const auto& b : spareSamples)
        if (b.capacity >= shortest)
            ++fitting;
    return fitting >= missing;
}

// Gives each channel a buffer of at least the given length. On false, channel 0 may already have
// its new buffer, which then stays with the segment.
bool ReverbImpulseModel::takeSampleBuffers (ImpulseSegment& segment, int length, int channels)
{
    for (int c = 0; c < channels; ++c)
    {
        AlignedBuffer& b = segment.samples[c];
        if (b.capacity >= length)
            continue;
        // The smallest spare buffer that fits.
        int best = -1;
        // Best fit keeps the long buffers free for the long segments.
        for (int i = 0; i < (int) spareSamples.size(); ++i)
            if (spareSamples[(std::size_t) i].capacity >= length
                && (best < 0 || spareSamples[(std::size_t) i].capacity < spareSamples[(std::size_t) best].capacity))
                best = i;
        if (best >= 0)
        {
            // The segment's own buffer, too short here, takes the spare's place in the list and
            // can serve a shorter segment.
            if (b.capacity > 0 && spareSamples.size() < spareSamples.capacity())
                std::swap (b, spareSamples[(std::size_t) best]);
            else
            {
                b = std::move (spareSamples[(std::size_t) best]);
                spareSamples.erase (spareSamples.begin() + best);
            }
        }
        else if (renderWithoutAllocating || ! b.resize (length))
            return false;
    }
    return true;
}

// Returns a segment's buffers to the spares; an index out of range is ignored. Nothing is added
// beyond the list's capacity, since that would allocate, so a buffer without room stays with the
// segment.
void ReverbImpulseModel::releaseSegmentSamples (int index) noexcept
{
    if (index < 0 || index >= (int) segments.size() || ! segments[(std::size_t) index])
        return;
    for (auto& b : segments[(std::size_t) index]->samples)
        if (b.capacity > 0 && spareSamples.size() < spareSamples.capacity())
        {
            b.size = 0;
            spareSamples.push_back (std::move (b));
        }
}

// Prepares a render from its first sample. The order matters: reflections can lengthen the tail,
// the tail fixes the length, the length fixes the layout, and the layout fixes the buffer sizes.
void ReverbImpulseModel::startRender()
{
    // The render reads this copy from here on, so changes to the settings don't reach it halfway.
    renderSettings = clampSettings (settings);
    renderStarted = true;
    renderSampleRate = renderRate();
    renderMsPerSample = (std::isfinite (msPerSample) && msPerSample > 0.0f)
                            ? msPerSample
                            : 1000.0f / (float) std::max (renderSampleRate, 100.0);
    const ReverbRenderSettings& s = renderSettings;
    const double fs = renderSampleRate;
    const int channels = numChannels == 1 ? 1 : 2;

    // 1. Tail length from the volume envelope's end.
    const auto& volumeSegments = envelopes[volumeEnv].segments;
    const double endMs = volumeSegments.empty() ? 0.0 : volumeSegments.back().getEndTime();
    // Envelope times are divided by the time scale: an end at 2000 ms gives 2.1 s at scale 1 and
    // 1.1 s at scale 2. An empty envelope leaves 0.1 s.
    double tau = std::min (kMaxTailSeconds, std::max (0.0, endMs) * 0.001 / s.timeScale + 0.1);

    // 2. Early reflections.
    if (s.reflectionsLevel > kLevelMinDb)
    {
        // The level as a fraction of its range: -30 dB gives 0.5.
        const float x = (s.reflectionsLevel - kLevelMinDb) / (kLevelMaxDb - kLevelMinDb);
        const ReflectionsMadeFrom from { channels, s.reflectionsConfig, (float) fs, s.predelayMs, s.reflectionsRoomSize,
                                         amplitudePolynomial (x) };
        // Reflections are generated anew only if an input differs, since the voices and taps of
        // the last run are still held.
        if (! (from == reflectionsMadeFrom))
        {
            generateEarlyReflections (channels, 512, from.layout, earlyReflectionVoices, leftTaps, rightTaps,
                                      from.sampleRate, from.preDelayMs, from.roomSize, from.level);
            reflectionsMadeFrom = from;
        }
        if (! leftTaps.empty())
        {
            // Reads the last tap as the latest one, so the tap lists must be in order of time.
            float L = leftTaps.back().timeMs;
            if (channels == 2 && ! rightTaps.empty())
                L = std::max (L, rightTaps.back().timeMs);
            tau = std::max (tau, (double) L * 0.001 / s.timeScale);
        }
    }
    tau = std::min (tau, kMaxResponseTailSeconds);

    // 3. Length.
    const int pd = predelayFor (s.predelayMs, fs, s.predelayScale);
    const int tail = tailSamplesFor (tau, fs);
    impulseLength = pd + tail;
    // A floor for very short responses: 0.1 s at 1000 Hz would be just 100 samples.
    if (impulseLength <= 512)
        impulseLength = 512;

    // 4.-7. Layout, partitions and phases.
    ImpulseLayoutTable table;
    computeSegmentLayout (blockSize, impulseLength, table, fs, tau);
    assignPartitions (table, blockSize);
    segmentCount = table.count;

    // 8. Segments: prepare made every one a layout can have (a model used
    // without prepare makes them here).
    const int maxLen = longestSegment (table);
    while ((int) segments.size() < segmentCount)
        segments.push_back (nullptr);
    for (int i = 0; i < segmentCount; ++i)
    {
        auto& seg = segments[(std::size_t) i];
        if (! seg)
            seg = std::make_unique<ImpulseSegment>();
        // Copied only after assignPartitions has worked on the table. The segment object and its
        // buffers are reused from the previous render.
        seg->layout = table.entries[(std::size_t) i];
    }

    // 9. Render buffers, sized; the render clears each stretch before it
    // renders into it. Where the model may not allocate and they are short,
    // the render waits for larger ones.
    layoutLongest = maxLen;
    layoutTailSeconds = tau;
    for (int c = 0; c < channels; ++c)
        if (! renderWithoutAllocating || renderBuffers[c].capacity >= maxLen)
            renderBuffers[c].resize (maxLen);

    // 10. Velvet noise.
    startVelvetNoise (noise, s.randomSeed, fs);
    predelaySamples = pd; // 11., needed by the first frame update
    updateVelvetFrame (0);

    // 12.-14. Filter.
    // A render must not depend on which sections the previous one bypassed.
    evaluateFilterValues (filterValues, 0.0);
    filterBank.clearBypass();
    designStartFilter();
    filterBank.resetToTargets();

    renderedUpTo = 0;
    // A position from 0 up to below segmentCount marks a running render, during which adoptBuffers
    // refuses smaller sets.
    renderPosition = 0;
}

// Designs the filter from filterValues and passes it on as new targets. A design of more than 32
// records leaves the bank's targets as they were; the count is returned so that designStartFilter
// can apply the same limit.
int ReverbImpulseModel::designFilter()
{
    const int records = designDigitalImpulseFilter (digitalDesign, highCutDesign, lowCutDesign, filterValues,
                                                    renderSettings.peqAEnabled, renderSettings.peqBEnabled,
                                                    renderSampleRate, &digitalSections);
    if (records <= 32)
        filterBank.setTargets (digitalDesign.sections, records);
    return records;
}

void ReverbImpulseModel::designStartFilter()
{
    // Most renders start from the design the last one started from.
    auto& d = startDesign;
    // The key holds the filter values, both band switches and the rate, compared exactly; a change
    // in one of them forces a new design.
    if (d.valid && d.values == filterValues && d.peqA == renderSettings.peqAEnabled
        && d.peqB == renderSettings.peqBEnabled && d.sampleRate == renderSampleRate)
    {
        digitalDesign = d.design;
        if (d.records <= 32)
            filterBank.setTargets (digitalDesign.sections, d.records);
        return;
    }
    d.records = designFilter();
    d.values = filterValues;
    d.peqA = renderSettings.peqAEnabled;
    d.peqB = renderSettings.peqBEnabled;
    d.sampleRate = renderSampleRate;
    d.design = digitalDesign;
    d.valid = true;
}

void ReverbImpulseModel::evaluateFilterValues (ImpulseFilterValues& out, double t) const
{
    const ReverbRenderSettings& s = renderStarted ? renderSettings : settings;
    // Starting from defaults gives a disabled band the same values each time, so edits to its
    // envelopes don't defeat the comparison in designStartFilter.
    out = ImpulseFilterValues {};
    out.highCutHz = frequencyOf (envelopes[highCutEnv].getValueAt (t));
    out.lowCutHz = frequencyOf (envelopes[lowCutEnv].getValueAt (t));
    out.lowCutPoles = polesOf (envelopes[lowCutPolesEnv].getValueAt (t));
    out.highCutPoles = polesOf (envelopes[highCutPolesEnv].getValueAt (t));
    if (s.peqAEnabled)
    {
        out.peqAFreqHz = frequencyOf (envelopes[peqAFreqEnv].getValueAt (t));
        // Maps 0 to 1 onto -40 to +40 dB, with 0.5 giving 0 dB.
        out.peqAGainDb = (kEqGainMax - kEqGainMin) * envelopes[peqAGainEnv].getValueAt (t) + kEqGainMin;
        out.peqABandwidth = envelopes[peqABandwidthEnv].getValueAt (t);
    }
    if (s.peqBEnabled)
    {
        out.peqBFreqHz = frequencyOf (envelopes[peqBFreqEnv].getValueAt (t));
        out.peqBGainDb = (kEqGainMax - kEqGainMin) * envelopes[peqBGainEnv].getValueAt (t) + kEqGainMin;
        out.peqBBandwidth = envelopes[peqBBandwidthEnv].getValueAt (t);
    }
}

// Sets the noise density and amplitude for the frame that starts at sample i. Frames inside the
// pre-delay get amplitude 0.
void ReverbImpulseModel::updateVelvetFrame (int i)
{
    const ReverbRenderSettings& s = renderSettings;
    const double fs = renderSampleRate;
    // Envelope time in ms, counted from the end of the pre-delay: at 48000 Hz with 480 samples of
    // pre-delay, sample 960 reads at 10 ms, or at 20 ms with time scale 2. This mirrors the
    // division by the scale in startRender.
    const double t = (double) ((float) (i - predelaySamples) * renderMsPerSample) * s.timeScale;
    const double tc = std::max (t, 0.0);
    const float dens = envelopes[densityEnv].getValueAt (tc);
    const float vol = envelopes[volumeEnv].getValueAt (tc);
    // Before the response starts, or where the volume is zero, the density envelope is set aside
    // and 1 is used.
    const float base = (t < 0.0 || vol == 0.0f) ? 1.0f : dens;
    const float density = velvetDensity (base);

    float amplitude = 0.0f;
    if (t >= 0.0)
    {
        float x = 0.0f;
        if (t != 0.0)
            x = envelopes[volumeEnv].getValueAt (std::max (t + 0.5 * (1000.0 / (double) density), 0.0));
        // The volume is read half of 1000 / density ms ahead, so 0.25 ms for a density of 2000; at
        // exactly t = 0 it stays 0. The root factor falls as the rate rises: about 0.035 at 48000
        // Hz and half that at four times the rate.
        amplitude = std::sqrt (3.0f / ((float) fs * 0.05f)) * amplitudePolynomial (x);
    }
    updateVelvetFrameState (noise, density, amplitude);
}

VelvetImpulse ReverbImpulseModel::stepVelvetNoise (int)
{
    return stepVelvetNoiseState (noise);
}

// Gives each segment one set of effect values, read from the envelopes at the segment's middle. It
// also works before a render has started, then with freshly clamped settings, but needs a layout.
void ReverbImpulseModel::updateSegmentEffects()
{
    if (segments.empty() || segmentCount <= 0)
        return;
    const ReverbRenderSettings& s = renderStarted ? renderSettings : clampSettings (settings);
    const double rate = renderStarted ? renderSampleRate : renderRate();
    const float m = renderStarted ? renderMsPerSample : msPerSample;
    const double offset = (double) (s.predelayMs * 0.001f) * rate * s.predelayScale + 0.5;
    const int count = std::min<int> (segmentCount, (int) segments.size());
    for (int i = 0; i < count; ++i)
    {
        ImpulseSegment* seg = segments[(std::size_t) i].get();
        if (! seg)
            continue;
        // A segment whose middle lies within the pre-delay reads the envelopes at time 0. For a
        // middle of 48480 and 10 ms of pre-delay at 48000 Hz the offset is 480.5, which gives just
        // under 1000 ms at scale 1.
        const double x = std::max (((double) seg->layout.middle - offset) * (double) m * s.timeScale, 0.0);
        const float wLo = envelopes[stereoWidthLoEnv].getValueAt (x);
        const float wHi = envelopes[stereoWidthHiEnv].getValueAt (x);
        const float xover = envelopes[stereoWidthXoverFreqEnv].getValueAt (x);
        const float bal = envelopes[stereoBalanceEnv].getValueAt (x);
        const float feed = envelopes[inputXoverEnv].getValueAt (x);
        const float pdist = envelopes[phaseDistEnv].getValueAt (x);
        const float fxLo = envelopes[fxMinFreqEnv].getValueAt (x);
        const float fxHi = envelopes[fxMaxFreqEnv].getValueAt (x);
        const float sat = envelopes[saturationGainEnv].getValueAt (x);
        const float rateV = envelopes[chorusFreqEnv].getValueAt (x);
        const float depth = envelopes[chorusDepthEnv].getValueAt (x);

        // Envelope values up to 1 become widths up to 1.5, so a width of 1 lies at two thirds of
        // the range.
        seg->widthLow = 1.5f * wLo;
        seg->widthHigh = 1.5f * wHi;
        seg->widthCrossoverHz = frequencyOf (xover);
        seg->balance = bal;
        seg->inputCrossfeed = feed;
        seg->phaseDistAmount = pdist;
        seg->effectLowHz = frequencyOf (fxLo);
        seg->effectHighHz = frequencyOf (fxHi);
        seg->saturationGainDb = std::clamp (40.0f * sat, 0.0f, 40.0f);
        // A logarithmic scale: 0 gives 0.25 Hz, 0.5 gives 2.5 Hz and 1 gives 25 Hz.
        seg->chorusRateHz = std::exp2 (rateV * 6.643856f - 2.0f);
        seg->chorusDepth = depth;
    }
}

} // namespace hvk
