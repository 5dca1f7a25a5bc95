/*
 * Opens audio files for reading, measures how much audio they really hold, and writes rendered
 * audio through a temporary file. Input passes the checks of openCheckedAudioStream before a JUCE
 * reader parses it, and then limits on channels, rate and length. On the output side, create()
 * sets up a chain in which the JUCE writer owns a buffered stream, and that stream reports its
 * failures into the systemError string of the AudioOutputFile. Samples go in through write(), and
 * commit() closes the chain before it renames the file onto its target. Without a successful
 * commit() the destructor deletes the temporary file.
 */
#include "tools/render/AudioFileIO.h"

#include "tools/render/AudioInputCheck.h"
#include "tools/render/InterruptCleanup.h"
#include "tools/render/RenderOptions.h"

#include <FLAC/stream_decoder.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace hvk::render
{
namespace
{
void registerFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
}

juce::String systemReason (int error)
{
    return juce::String::fromUTF8 (std::strerror (error));
}

// A WAV's data chunk as far as the file goes (read by the check, not by
// JUCE's reader, which would parse the metadata too).
juce::int64 wavFramesPresent (const juce::File& file, const juce::AudioFormatReader& reader)
{
    // Walks the chunks of the file again, independently of the reader; a negative result means
    // that the walk failed.
    const auto bytes = wavAudioBytesPresent (file);
    const auto frameBytes = (juce::int64) (reader.numChannels * reader.bitsPerSample / 8);
    if (bytes < 0 || frameBytes <= 0)
        return reader.lengthInSamples; // cannot tell; the reader fills what is missing with silence
    // The division drops a partial last frame: stereo at 24 bits takes 6 bytes a frame, so 100
    // bytes present count as 16 frames.
    return std::min (reader.lengthInSamples, bytes / frameBytes);
}

// The samples of a FLAC stream's whole frames, counted by decoding it through:
// a seek to the promised end is no proof, as libFLAC can report one reached in
// a damaged stream of a few bytes that promises hours.
juce::int64 flacFramesPresent (const juce::File& file, juce::int64 promised)
{
    struct Decoder
    {
        FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
        ~Decoder()
        {
            if (d != nullptr)
                FLAC__stream_decoder_delete (d);
        }
    };
    juce::int64 samples = 0;

    // Captures nothing, so that it converts to the plain function pointer libFLAC takes; the
    // running total travels through the client data pointer instead.
    const auto onFrame = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data)
    {
        *static_cast<juce::int64*> (data) += (juce::int64) frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    // libFLAC refuses to initialise without an error callback. This one does nothing, so decoding
    // goes on after a damaged spot and the total grows by the frames that are delivered.
    const auto onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

    Decoder decoder;
    if (decoder.d == nullptr
        || FLAC__stream_decoder_init_file (decoder.d, file.getFullPathName().toRawUTF8(), onFrame, nullptr, onError, &samples)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return 0;
    // The result is not needed: if decoding stops early, the frames counted up to then are the
    // answer.
    FLAC__stream_decoder_process_until_end_of_stream (decoder.d);
    return std::min (samples, promised);
}

// An output file written through the system calls, so that a failure keeps
// the system's reason, a short write (as at a size limit) included.
class SystemFileOutputStream final : public juce::OutputStream
{
public:
    // Keeps a reference to the caller's string, which must outlive the stream because even the
    // destructor may write to it.
    SystemFileOutputStream (const juce::File& file, juce::String& errorOut)
        : error (errorOut)
    {
        fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            fail (errno);
    }

    // The last buffered bytes go out here, and close() itself can report a failed write, so the
    // error string is final only once the stream is destroyed.
    ~SystemFileOutputStream() override
    {
        flushBuffer();
        if (fd >= 0 && ::close (fd) != 0)
            fail (errno);
    }

    bool isOpen() const { return fd >= 0; }

    void flush() override { flushBuffer(); }

    // Buffered bytes belong to the old position and must be written before the seek. Format
    // writers seek back to fill in header fields whose values are known only at the end.
    bool setPosition (juce::int64 newPosition) override
    {
        if (! flushBuffer())
            return false;
        if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return fail (errno);
        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position; }

    // The first failure is final: later writes are refused, so nothing is written after a gap.
    // With 60000 bytes buffered, 10000 more exceed the 65536 of the buffer, so the 60000 are
    // flushed and the 10000 buffered. A block larger than the whole buffer goes straight to the
    // file after the flush.
    bool write (const void* data, size_t numBytes) override
    {
        if (fd < 0 || error.isNotEmpty())
            return false;
        if (used + numBytes > buffer.size())
        {
            if (! flushBuffer())
                return false;
            if (numBytes > buffer.size())
            {
                if (! writeAll (static_cast<const char*> (data), numBytes))
                    return false;
                position += (juce::int64) numBytes;
                return true;
            }
        }
        std::memcpy (buffer.data() + used, data, numBytes);
        used += numBytes;
        position += (juce::int64) numBytes;
        return true;
    }

private:
    // Keeps the first reason, as later failures tend to be its consequences. Returns false so that
    // callers can return its result directly.
    bool fail (int errorNumber)
    {
        if (error.isEmpty())
            error = systemReason (errorNumber);
        return false;
    }

    bool flushBuffer()
    {
        const auto n = used;
        // Emptied before the write, so that after a failure the destructor does not try the same
        // bytes again.
        used = 0;
        return n == 0 || (fd >= 0 && writeAll (buffer.data(), n));
    }

    bool writeAll (const char* data, size_t numBytes)
    {
        while (numBytes > 0)
        {
            // The system may take only part: if 60 of 100 bytes are written, the loop asks for the
            // other 40, and that call then yields the reason, such as a full disk.
            const auto done = ::write (fd, data, numBytes);
            if (done < 0 && errno == EINTR)
                continue;
            // A result of 0 sets no errno, so EIO stands in for it; going on instead could loop
            // forever.
            if (done <= 0)
                return fail (done < 0 ? errno : EIO);
            data += done;
            numBytes -= (size_t) done;
        }
        return true;
    }

    int fd = -1;
    juce::String& error;
    std::vector<char> buffer = std::vector<char> (1 << 16);
    size_t used = 0;
    // The logical position, buffered bytes included, so it can be ahead of the file descriptor's.
    juce::int64 position = 0;
};
} // namespace

juce::int64 framesPresent (const juce::File& file, const juce::AudioFormatReader& reader)
{
    const auto promised = reader.lengthInSamples;
    if (promised <= 0)
        return 0;
    if (reader.getFormatName() == juce::WavAudioFormat().getFormatName())
        return wavFramesPresent (file, reader);
    // This decodes the whole file, so the call takes time in proportion to its length.
    if (reader.getFormatName() == juce::FlacAudioFormat().getFormatName())
        return flacFramesPresent (file, promised);
    return promised;
}

juce::String openAudioInput (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader)
{
    reader.reset();
    const auto path = file.getFullPathName();
    if (! file.exists())
        return "input " + path + " does not exist";
    if (file.isDirectory())
        return "input " + path + " is a folder, not an audio file";

    std::unique_ptr<juce::InputStream> stream;
    if (auto error = openCheckedAudioStream (file, stream); error.isNotEmpty())
        return error;

    juce::AudioFormatManager formats;
    registerFormats (formats);
    reader.reset (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return "cannot read input " + path + ": not a WAV or FLAC file that can be decoded";
    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        // Copied first, because the reset destroys the reader that holds the count.
        const auto n = (int) reader->numChannels;
        reader.reset();
        return "input " + path + " has " + juce::String (n) + " channels; only mono and stereo files can be rendered";
    }
    if (reader->lengthInSamples < 0)
    {
        reader.reset();
        return "input " + path + " has no valid sample rate or length";
    }
    // The same rule as for --rate, whether the input is resampled or not: a
    // file declaring a rate of 1 Hz would otherwise render a few bytes into
    // hours of audio.
    if (auto error = checkRenderRate (reader->sampleRate); error.isNotEmpty())
    {
        const auto rate = reader->sampleRate;
        reader.reset();
        return "input " + path + " is at " + juce::String (rate) + " Hz: its sample rate must be from "
               + juce::String ((int) minimumRenderRate) + " to " + juce::String ((int) maximumRenderRate) + " Hz";
    }
    if (reader->lengthInSamples == 0)
    {
        reader.reset();
        return "input " + path + " holds no audio (0 sample frames)";
    }
    return {};
}

juce::String checkOutputName (const juce::File& file)
{
    if (file.hasFileExtension ("wav") || file.hasFileExtension ("flac"))
        return {};
    return "output " + file.getFullPathName() + " must end in .wav or .flac";
}

AudioOutputFile::AudioOutputFile (const juce::File& t, bool integerFormat)
    : target (t), temp (t, juce::TemporaryFile::useHiddenFile), clipsAtFullScale (integerFormat)
{
}

// The explicit reset matters: systemError is declared after the writer and would otherwise be
// destroyed first, while the closing stream can still write to it.
AudioOutputFile::~AudioOutputFile()
{
    // Close before the temporary file is deleted, and forget it only then.
    writer.reset();
    temp.deleteTemporaryFile();
    removeOnInterrupt ({});
}

juce::String AudioOutputFile::create (const juce::File& target, double sampleRate, int numChannels,
                                      std::unique_ptr<AudioOutputFile>& result)
{
    result.reset();
    if (auto error = checkOutputName (target); error.isNotEmpty())
        return error;
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        return "output folder " + folder.getFullPathName() + " does not exist";
    if (target.isDirectory())
        return "output " + target.getFullPathName() + " is a folder";

    const bool flac = target.hasFileExtension ("flac");
    // From here on an early return destroys this object, which deletes the temporary file and
    // clears the interrupt entry. The stream below is declared later and so is destroyed before
    // the string it refers to.
    std::unique_ptr<AudioOutputFile> file (new AudioOutputFile (target, flac));
    const auto tempFile = file->temp.getFile();

    // Named before it exists, so an interrupt at any moment leaves nothing behind.
    removeOnInterrupt (tempFile);
    auto stream = std::make_unique<SystemFileOutputStream> (tempFile, file->systemError);
    if (! stream->isOpen())
        return "cannot write into " + folder.getFullPathName() + ": " + file->systemError;

    std::unique_ptr<juce::AudioFormat> format;
    if (flac)
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    const int bits = flac ? 24 : 32;
    // Gets a plain pointer, so if no writer can be made the stream still belongs to this function
    // and is freed on return.
    file->writer.reset (format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bits, {}, 0));
    if (file->writer == nullptr)
        return "cannot write " + juce::String (flac ? "FLAC" : "WAV") + " at " + juce::String (sampleRate) + " Hz with "
               + juce::String (numChannels) + " channels";
    stream.release(); // the writer owns it now

    result = std::move (file);
    return {};
}

// Counts each channel's sample separately, and exactly full scale is not clipped: 0.5, 1.0 and
// -1.2 add 1. As the stream buffers, a disk failure may show only in a later call or in commit().
bool AudioOutputFile::write (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (clipsAtFullScale)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const float* x = buffer.getReadPointer (c);
            for (int i = 0; i < numSamples; ++i)
                clipped += (x[i] > 1.0f || x[i] < -1.0f) ? 1 : 0;
        }
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, numSamples) && systemError.isEmpty();
}

juce::String AudioOutputFile::writeError() const
{
    return "cannot write " + target.getFullPathName() + ": "
           + (systemError.isNotEmpty() ? systemError : juce::String ("the encoder refused the samples"));
}

juce::String AudioOutputFile::commit()
{
    if (writer == nullptr)
        return "output " + target.getFullPathName() + " was not written";
    writer.reset(); // finishes the file (WAV header, FLAC's last frame) and closes it
    // Can be judged only after the reset, which flushes the remaining bytes and closes the file.
    if (systemError.isNotEmpty())
        return writeError();
    const auto from = temp.getFile().getFullPathName(), to = target.getFullPathName();
    // The rename replaces an existing target in one step. If it fails, the old target remains and
    // the destructor removes the temporary file.
    if (std::rename (from.toRawUTF8(), to.toRawUTF8()) != 0)
        return "cannot move the rendered file into place at " + to + ": " + systemReason (errno);
    removeOnInterrupt ({});
    return {};
}

} // namespace hvk::render
