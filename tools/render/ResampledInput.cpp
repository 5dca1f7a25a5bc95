/*
 * Converts an audio file to another sample rate while it is being played, using libsoxr. Each
 * block request pulls file chunks through the resampler until the block is full, and input not yet
 * used waits in the chunk for the next request. Once the file has ended the resampler is emptied,
 * and everything after that is silence. A failed setup is kept as an error text, and prepareToPlay
 * then marks the source as drained so that it gives silence.
 */
#include "tools/render/ResampledInput.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace hvk::render
{
namespace
{
constexpr int chunkFrames = 8192;
}

// Defined here so that the header does not need soxr.h; it owns the handle and frees it.
struct ResampledInput::Soxr
{
    soxr_t handle = nullptr;
    ~Soxr()
    {
        if (handle != nullptr)
            soxr_delete (handle);
    }
};

// Channels are limited to two because the pointer arrays handed to the resampler hold two entries.
ResampledInput::ResampledInput (juce::AudioFormatReader& r, juce::int64 frames, double outputRate)
    : reader (r), inputFrames (frames), channels (juce::jlimit (1, 2, (int) r.numChannels)), soxr (std::make_unique<Soxr>())
{
    // For example, 1000 frames from 44100 to 48000 Hz make 1088.4, rounded up to 1089.
    outputLength = (juce::int64) std::ceil ((double) frames * outputRate / r.sampleRate);
    // The split format takes one pointer per channel, which is how AudioBuffer stores its samples.
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_VHQ | SOXR_LINEAR_PHASE, 0);
    // One thread: the render thread is the only one the host gives the work.
    const auto runtime = soxr_runtime_spec (1);
    soxr_error_t failure = nullptr;
    soxr->handle = soxr_create (r.sampleRate, outputRate, (unsigned) channels, &failure, &io, &quality, &runtime);
    if (soxr->handle == nullptr || failure != nullptr)
        error = "cannot resample from " + juce::String (r.sampleRate) + " Hz to " + juce::String (outputRate)
                + " Hz: " + juce::String (soxr_strerror (failure));
    inputChunk.setSize (channels, chunkFrames);
}

// Defaulted here, where Soxr is a complete type that unique_ptr can delete.
ResampledInput::~ResampledInput() = default;

void ResampledInput::prepareToPlay (int, double)
{
    // Drops the filter's history but keeps the setup, so playing can start again from the first
    // frame.
    if (soxr->handle != nullptr)
        soxr_clear (soxr->handle);
    readPosition = 0;
    chunkOffset = chunkAvailable = 0;
    drained = soxr->handle == nullptr;
}

bool ResampledInput::readMoreInput()
{
    // The last chunk is shorter: 20000 frames are read as 8192, 8192 and 3616.
    const auto n = (int) std::min<juce::int64> (chunkFrames, inputFrames - readPosition);
    if (n <= 0)
        return false;
    reader.read (&inputChunk, 0, n, readPosition, true, true);
    readPosition += n;
    chunkOffset = 0;
    chunkAvailable = n;
    return true;
}

void ResampledInput::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const int wanted = info.numSamples;
    int produced = 0;
    while (produced < wanted && ! drained)
    {
        // More is read only when the chunk is used up, as a read overwrites it from the start.
        const bool inputEnded = chunkAvailable == 0 && ! readMoreInput();
        const float* in[2] = {};
        float* out[2] = {};
        for (int c = 0; c < channels; ++c)
        {
            in[c] = inputChunk.getReadPointer (c) + chunkOffset;
            out[c] = info.buffer->getWritePointer (std::min (c, info.buffer->getNumChannels() - 1), info.startSample + produced);
        }
        size_t used = 0, made = 0;
        // A null input tells the resampler the input has ended: it then gives out its filter's tail.
        soxr_process (soxr->handle, inputEnded ? nullptr : in, (size_t) chunkAvailable, &used, out,
                      (size_t) (wanted - produced), &made);
        // One call may take input without giving output, or the reverse, so the two sides are
        // counted separately.
        chunkOffset += (int) used;
        chunkAvailable -= (int) used;
        produced += (int) made;
        // The end of the input is not enough, since the filter's tail can span several calls; only
        // an ending call that gives nothing finishes it.
        drained = inputEnded && made == 0;
    }
    // Channel 0 is completed first, silence included, so the copies into extra channels match it
    // over the whole block.
    for (int c = 0; c < info.buffer->getNumChannels(); ++c)
        if (c >= channels)
            info.buffer->copyFrom (c, info.startSample, *info.buffer, 0, info.startSample, wanted);
        else if (produced < wanted)
            info.buffer->clear (c, info.startSample + produced, wanted - produced);
}

} // namespace hvk::render
