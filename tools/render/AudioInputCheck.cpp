#include "tools/render/AudioInputCheck.h"

#include <cstring>
#include <limits>

namespace hvk::render
{
namespace
{
using juce::int64;
using juce::uint32;
using juce::uint64;

// The largest format chunk read: an extensible one is 40 bytes.
constexpr uint32 maxFormatBytes = 4096;

// A FLAC frame of 65536 samples takes at least 12 bytes (a header with a
// 16-bit block size, one constant subframe, the CRC), a shorter one no fewer
// bytes per sample: no file holds more samples per byte after its metadata.
constexpr uint64 maxFlacSamplesPerByte = 65536 / 12 + 1;

// The bytes of a WAV file that JUCE's reader sees: a header made here (the
// format chunk copied, the data chunk's size the audio really present),
// then the audio bytes read from the file.
class WavAudioView final : public juce::InputStream
{
public:
    WavAudioView (juce::MemoryBlock headerBytes, std::unique_ptr<juce::FileInputStream> fileStream, int64 start, int64 length)
        : header (std::move (headerBytes)), file (std::move (fileStream)), audioStart (start), audioBytes (length)
    {
    }

    int64 getTotalLength() override { return (int64) header.getSize() + audioBytes; }
    bool isExhausted() override { return position >= getTotalLength(); }
    int64 getPosition() override { return position; }

    bool setPosition (int64 newPosition) override
    {
        position = juce::jlimit ((int64) 0, getTotalLength(), newPosition);
        return true;
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        auto* dest = static_cast<char*> (destBuffer);
        const auto headerSize = (int64) header.getSize();
        int done = 0;

        if (maxBytesToRead <= 0)
            return 0;

        if (position < headerSize)
        {
            const int n = (int) juce::jmin ((int64) maxBytesToRead, headerSize - position);
            std::memcpy (dest, static_cast<const char*> (header.getData()) + position, (size_t) n);
            position += n;
            done += n;
        }

        const int wanted = (int) juce::jmin ((int64) (maxBytesToRead - done), getTotalLength() - position);

        if (wanted > 0 && file->setPosition (audioStart + position - headerSize))
        {
            const int got = file->read (dest + done, wanted);

            if (got > 0)
            {
                position += got;
                done += got;
            }
        }

        return done;
    }

private:
    juce::MemoryBlock header;
    std::unique_ptr<juce::FileInputStream> file;
    int64 audioStart, audioBytes;
    int64 position = 0;
};

uint32 readLE32 (const unsigned char* p) { return (uint32) p[0] | (uint32) p[1] << 8 | (uint32) p[2] << 16 | (uint32) p[3] << 24; }
uint64 readLE64 (const unsigned char* p) { return (uint64) readLE32 (p) | (uint64) readLE32 (p + 4) << 32; }

bool readAt (juce::FileInputStream& in, int64 position, void* dest, int numBytes)
{
    return in.setPosition (position) && in.read (dest, numBytes) == numBytes;
}

juce::String chunkName (const unsigned char* id)
{
    juce::String name;

    for (int i = 0; i < 4; ++i)
        name << (id[i] >= 32 && id[i] < 127 ? (char) id[i] : '?');

    return name;
}

void appendLE32 (juce::MemoryOutputStream& out, uint64 value) { out.writeInt ((int) (uint32) value); }

// RIFF header, format chunk and data chunk header for audioBytes of audio;
// RF64 with a ds64 chunk when the sizes do not fit 32 bits.
juce::MemoryBlock makeWavHeader (const juce::MemoryBlock& format, uint64 audioBytes)
{
    const uint64 formatChunk = 8 + format.getSize() + (format.getSize() & 1);
    const bool rf64 = 4 + formatChunk + 8 + audioBytes > 0xffffffffu;
    juce::MemoryOutputStream out;

    out.write (rf64 ? "RF64" : "RIFF", 4);
    appendLE32 (out, rf64 ? 0xffffffffu : 4 + formatChunk + 8 + audioBytes);
    out.write ("WAVE", 4);

    if (rf64)
    {
        out.write ("ds64", 4);
        appendLE32 (out, 28);
        out.writeInt64 ((juce::int64) (4 + 36 + formatChunk + 8 + audioBytes)); // RIFF size
        out.writeInt64 ((juce::int64) audioBytes);                              // data size
        out.writeInt64 (0);                                                     // sample count
        appendLE32 (out, 0);                                                    // table entries
    }

    out.write ("fmt ", 4);
    appendLE32 (out, format.getSize());
    out << format;

    if ((format.getSize() & 1) != 0)
        out.writeByte (0);

    out.write ("data", 4);
    appendLE32 (out, rf64 ? 0xffffffffu : audioBytes);
    return out.getMemoryBlock();
}

// Where a WAV file's format and audio are, as far as the file goes.
struct WavLayout
{
    juce::MemoryBlock format;
    uint64 audioStart = 0;
    uint64 declaredBytes = 0; // what the header says
    uint64 presentBytes = 0;  // what the file holds of it
};

// The channel count and the extensible format's speaker mask, before JUCE
// sees them: its channel layout code trusts both (a mask bit beyond the
// defined speakers, or hundreds of channels, overflow it). The tool renders
// mono and stereo only, so more channels are refused here.
juce::String checkFormat (const juce::String& path, const juce::MemoryBlock& format)
{
    const auto* f = static_cast<const unsigned char*> (format.getData());
    const unsigned channels = (unsigned) f[2] | (unsigned) f[3] << 8;

    if (channels < 1 || channels > 2)
        return "input " + path + " has " + juce::String (channels) + " channels; only mono and stereo files can be rendered";

    const unsigned tag = (unsigned) f[0] | (unsigned) f[1] << 8;
    constexpr uint32 definedSpeakers = 0x3ffff; // front left .. top back right

    if (tag == 0xfffe && format.getSize() >= 24)
    {
        const uint32 mask = readLE32 (f + 20);

        if ((mask & ~definedSpeakers) != 0)
            return "input " + path + " has an invalid channel mask (0x" + juce::String::toHexString ((int) mask)
                   + ") in its format chunk: only the 18 defined speaker positions may be set";
    }

    return {};
}

juce::String walkWav (const juce::File& file, juce::FileInputStream& in, bool rf64, WavLayout& layout)
{
    const auto path = file.getFullPathName();
    const auto fileSize = (uint64) in.getTotalLength();
    uint64 pos = 12;
    uint64 ds64DataSize = 0;
    bool haveDs64 = false, haveFormat = false, haveData = false;

    while (pos + 8 <= fileSize && ! (haveFormat && haveData))
    {
        unsigned char head[8];

        if (! readAt (in, (int64) pos, head, 8))
            return "cannot read input " + path;

        const uint32 length = readLE32 (head + 4);
        const uint64 start = pos + 8;
        const uint64 available = fileSize - start;

        if (std::memcmp (head, "data", 4) == 0)
        {
            // RF64 keeps the real size in ds64. A recording that stopped
            // early holds less than its header says.
            const uint64 declared = rf64 && haveDs64 && length == 0xffffffffu ? ds64DataSize : length;
            haveData = true;
            layout.audioStart = start;
            layout.declaredBytes = declared;
            layout.presentBytes = juce::jmin (declared, available);
            pos = declared >= available ? fileSize : start + declared + (declared & 1);
            continue;
        }

        // Anything after the audio is only metadata: a chunk there that runs
        // past the end is left unread.
        if (length > available)
        {
            if (haveData)
                break;

            return "input " + path + " is damaged: its \"" + chunkName (head) + "\" chunk declares " + juce::String (length)
                   + " bytes, but the file ends " + juce::String ((int64) available) + " bytes after its start";
        }

        if (std::memcmp (head, "fmt ", 4) == 0)
        {
            if (haveFormat || length < 16 || length > maxFormatBytes)
                return "input " + path + " has no valid format chunk";

            layout.format.setSize (length);

            if (! readAt (in, (int64) start, layout.format.getData(), (int) length))
                return "cannot read input " + path;

            if (auto error = checkFormat (path, layout.format); error.isNotEmpty())
                return error;

            haveFormat = true;
        }
        else if (rf64 && pos == 12 && std::memcmp (head, "ds64", 4) == 0 && length >= 28)
        {
            unsigned char sizes[16];

            if (! readAt (in, (int64) start, sizes, 16))
                return "cannot read input " + path;

            ds64DataSize = readLE64 (sizes + 8);
            haveDs64 = true;
        }

        pos = start + length + (length & 1);
    }

    if (! haveFormat)
        return "input " + path + " has no valid format chunk";

    if (! haveData)
        return "input " + path + " has no audio data chunk";

    return {};
}

// A RIFF or RF64 WAVE file: the kind of WAV this check reads.
bool isWav (const unsigned char* head, bool& rf64)
{
    rf64 = std::memcmp (head, "RF64", 4) == 0;
    return std::memcmp (head + 8, "WAVE", 4) == 0 && (rf64 || std::memcmp (head, "RIFF", 4) == 0);
}

juce::String checkFlac (const juce::File& file, juce::FileInputStream& in, uint64 start)
{
    const auto path = file.getFullPathName();
    const auto fileSize = (uint64) in.getTotalLength();
    uint64 pos = start + 4;
    uint64 totalSamples = 0;

    for (bool last = false; ! last;)
    {
        unsigned char head[4];

        if (pos + 4 > fileSize || ! readAt (in, (int64) pos, head, 4))
            return "input " + path + " is damaged: its FLAC metadata ends early";

        last = (head[0] & 0x80) != 0;
        const uint64 length = (uint64) head[1] << 16 | (uint64) head[2] << 8 | head[3];

        if (length > fileSize - pos - 4)
            return "input " + path + " is damaged: a FLAC metadata block declares " + juce::String ((int64) length)
                   + " bytes, more than the file holds";

        if (pos == start + 4)
        {
            unsigned char info[34];

            if ((head[0] & 0x7f) != 0 || length < 34 || ! readAt (in, (int64) pos + 4, info, 34))
                return "input " + path + " is damaged: its FLAC stream information is missing";

            totalSamples = (uint64) (info[13] & 0x0f) << 32 | (uint64) info[14] << 24 | (uint64) info[15] << 16 | (uint64) info[16] << 8 | info[17];
        }

        pos += 4 + length;
    }

    const uint64 audioBytes = fileSize - pos;

    if (totalSamples > audioBytes * maxFlacSamplesPerByte)
        return "input " + path + " is damaged: it declares " + juce::String ((int64) totalSamples)
               + " samples, more than its " + juce::String ((int64) audioBytes) + " bytes of audio can hold";

    return {};
}

// The size of an ID3v2 tag that libFLAC skips before "fLaC", or 0.
uint64 id3TagSize (const unsigned char* head)
{
    if (std::memcmp (head, "ID3", 3) != 0)
        return 0;

    return 10 + ((uint64) (head[6] & 0x7f) << 21 | (uint64) (head[7] & 0x7f) << 14 | (uint64) (head[8] & 0x7f) << 7 | (head[9] & 0x7f));
}
} // namespace

juce::int64 wavAudioBytesPresent (const juce::File& file)
{
    juce::FileInputStream in (file);
    unsigned char head[12] = {};
    bool rf64 = false;
    WavLayout layout;

    if (in.failedToOpen() || in.read (head, 12) != 12 || ! isWav (head, rf64) || walkWav (file, in, rf64, layout).isNotEmpty())
        return -1;

    return (juce::int64) layout.presentBytes;
}

juce::String openCheckedAudioStream (const juce::File& file, std::unique_ptr<juce::InputStream>& stream)
{
    stream.reset();
    auto in = std::make_unique<juce::FileInputStream> (file);

    if (in->failedToOpen())
        return "cannot read input " + file.getFullPathName() + ": " + in->getStatus().getErrorMessage();

    unsigned char head[12] = {};
    const bool headRead = in->read (head, 12) == 12;

    bool rf64 = false;

    if (headRead && isWav (head, rf64))
    {
        WavLayout layout;

        if (auto error = walkWav (file, *in, rf64, layout); error.isNotEmpty())
            return error;

        // The header keeps the declared length, so the reader tells it and
        // wavAudioBytesPresent what the file holds; reads past that are silent.
        const auto header = makeWavHeader (layout.format, juce::jmin (layout.declaredBytes, (uint64) std::numeric_limits<int64>::max() / 2));
        stream = std::make_unique<WavAudioView> (header, std::move (in), (int64) layout.audioStart, (int64) layout.presentBytes);
        return {};
    }

    if (headRead)
    {
        uint64 flacStart = id3TagSize (head);
        unsigned char marker[4] = {};

        if (readAt (*in, (int64) flacStart, marker, 4) && std::memcmp (marker, "fLaC", 4) == 0)
            if (auto error = checkFlac (file, *in, flacStart); error.isNotEmpty())
                return error;
    }

    in->setPosition (0);
    stream = std::move (in);
    return {};
}

} // namespace hvk::render
