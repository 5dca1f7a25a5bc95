/*
 * Feeds small WAV, RF64 and FLAC files to openAudioInput and checks which are refused, with what
 * message, and how many frames the accepted ones yield. The byte helpers build a file from the
 * inside out: content goes into chunk, the chunks go into riff, and the fixture writes the result
 * to its temporary file and opens it. Damaged files are made by writing a header by hand with a
 * false length, since chunk always writes the true one. Accepted audio is compared with the ramp
 * that samples produces. FLAC files come from JUCE's own writer, with header bytes patched
 * afterwards, or from a fixed byte list.
 */
#include "tools/render/AudioFileIO.h"
#include "tools/render/AudioInputCheck.h"

#include <gtest/gtest.h>

using namespace hvk::render;

namespace
{
using Bytes = std::vector<unsigned char>;

// Appends the value lowest byte first, as RIFF stores numbers: 48000 (0xBB80) becomes 80 BB 00 00.
void put32 (Bytes& b, juce::uint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back ((unsigned char) (v >> (8 * i)));
}

void put64 (Bytes& b, juce::uint64 v)
{
    put32 (b, (juce::uint32) v);
    put32 (b, (juce::uint32) (v >> 32));
}

// Copies exactly four characters and no terminator, so shorter names must be padded with a space,
// as in "fmt ".
void putId (Bytes& b, const char* id)
{
    for (int i = 0; i < 4; ++i)
        b.push_back ((unsigned char) id[i]);
}

// The stored size leaves out the padding byte that keeps the next chunk at an even offset: 3 bytes
// of content are announced as 3 but take up 12 with header and padding.
void chunk (Bytes& b, const char* id, const Bytes& content)
{
    putId (b, id);
    put32 (b, (juce::uint32) content.size());
    b.insert (b.end(), content.begin(), content.end());

    if ((content.size() & 1) != 0)
        b.push_back (0);
}

// 16-bit PCM, mono, 48 kHz.
Bytes formatChunk()
{
    Bytes f { 1, 0, 1, 0 };
    put32 (f, 48000);
    // Bytes per second: 48000 frames of 2 bytes. The frame size (2) and the bits per sample (16)
    // follow.
    put32 (f, 96000);
    f.insert (f.end(), { 2, 0, 16, 0 });
    return f;
}

// A ramp in steps of 100, so a lost or shifted frame changes the values. It fits 16 bits for
// counts up to 328.
Bytes samples (int count)
{
    Bytes s;

    for (int i = 0; i < count; ++i)
    {
        const auto v = (juce::int16) (i * 100);
        s.push_back ((unsigned char) (v & 0xff));
        s.push_back ((unsigned char) ((v >> 8) & 0xff));
    }

    return s;
}

// RIFF with the given chunks after "WAVE"; the RIFF size as the chunks say.
Bytes riff (const Bytes& chunks)
{
    Bytes b;
    putId (b, "RIFF");
    // The RIFF size counts the four bytes of "WAVE" but not the eight of the "RIFF" identifier and
    // the size itself.
    put32 (b, (juce::uint32) (4 + chunks.size()));
    putId (b, "WAVE");
    b.insert (b.end(), chunks.begin(), chunks.end());
    return b;
}

// Each test gets its own temporary file, which every call of open overwrites. A reader from an
// earlier call should not be used after that.
struct AudioInputCheck : ::testing::Test
{
    juce::TemporaryFile file { ".wav" };

    juce::String open (const Bytes& bytes, std::unique_ptr<juce::AudioFormatReader>& reader)
    {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE (file.getFile().replaceWithData (bytes.data(), bytes.size()));
        return openAudioInput (file.getFile(), reader);
    }

    // The samples as the render tool reads them, or the error.
    juce::String read (const Bytes& bytes, std::vector<float>& out)
    {
        std::unique_ptr<juce::AudioFormatReader> reader;

        if (auto error = open (bytes, reader); error.isNotEmpty())
            return error;

        // The buffer is sized by the frames the file really holds. The header's length may claim
        // billions, as in the truncated file below.
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) framesPresent (file.getFile(), *reader));
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        // Only the first channel is handed back, which is enough for the mono files built here.
        out.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        return {};
    }
};

void expectRamp (const std::vector<float>& x, int count)
{
    ASSERT_EQ ((int) x.size(), count);

    // Exact equality is right here: a 16-bit value divided by 32768 has an exact float, such as
    // 5000 / 32768 for i = 50.
    for (int i = 0; i < count; ++i)
        ASSERT_EQ (x[(size_t) i], (float) (i * 100) / 32768.0f) << i;
}

// 22 bytes that once made JUCE's WAV reader allocate a gigabyte and spin.
TEST_F (AudioInputCheck, MetadataLongerThanTheFileIsRefusedBeforeJuceReadsIt)
{
    for (const char* id : { "cue ", "bext", "smpl", "LIST", "iXML", "inst", "acid" })
    {
        Bytes b;
        putId (b, id);
        // The false length sits in the inner chunk only. riff still writes a correct outer size,
        // so the refusal must come from checking the chunk itself.
        put32 (b, 0x3fffffff);
        b.insert (b.end(), { 0, 0 });
        const Bytes wav = riff (b);
        ASSERT_EQ (wav.size(), 22u);

        std::unique_ptr<juce::AudioFormatReader> reader;
        const auto error = open (wav, reader);
        EXPECT_TRUE (error.contains ("is damaged") && error.contains (juce::String ("\"") + id + "\"")) << error;
        EXPECT_EQ (reader, nullptr);
    }

    // Three incomplete files: a format chunk of 10 bytes where PCM needs 16, no chunks at all, and
    // a valid format chunk with no data chunk after it.
    Bytes b;
    chunk (b, "fmt ", Bytes (10, 0));
    std::unique_ptr<juce::AudioFormatReader> reader;
    EXPECT_TRUE (open (riff (b), reader).contains ("no valid format chunk"));
    EXPECT_TRUE (open (riff ({}), reader).contains ("no valid format chunk"));
    Bytes noData;
    chunk (noData, "fmt ", formatChunk());
    EXPECT_TRUE (open (riff (noData), reader).contains ("no audio data chunk"));
}

// JUCE parses some metadata as XML and trusts lengths inside others: none of
// it reaches JUCE, and the audio reads as written.
TEST_F (AudioInputCheck, MetadataNeverReachesJuce)
{
    const std::string loop = "<c><?"
                             "?>s";
    Bytes b;
    chunk (b, "iXML", Bytes (loop.begin(), loop.end()));
    chunk (b, "axml", Bytes (loop.begin(), loop.end()));
    Bytes cue;
    put32 (cue, 0x7fffffff); // cue points claimed
    chunk (b, "cue ", cue);
    Bytes list;
    putId (list, "adtl");
    putId (list, "labl");
    put32 (list, 2); // shorter than its identifier
    chunk (b, "LIST", list);
    // Format and data come after the metadata, so the check has to step over all of it to find the
    // audio.
    chunk (b, "fmt ", formatChunk());
    chunk (b, "data", samples (100));
    // After the audio, a chunk running past the end is not read at all.
    putId (b, "bext");
    // The same kind of false length is refused in the test above, where no audio precedes it.
    put32 (b, 0x7fffffff);

    std::vector<float> x;
    ASSERT_EQ (read (riff (b), x), "");
    expectRamp (x, 100);
}

// The header's length stays what it says (the tool warns about the rest).
TEST_F (AudioInputCheck, TruncatedAudioReadsUpToWhereTheFileStops)
{
    Bytes b;
    chunk (b, "fmt ", formatChunk());
    putId (b, "data");
    put32 (b, 0xffffffff);
    const Bytes s = samples (50);
    b.insert (b.end(), s.begin(), s.end());
    // The audio is now 101 bytes: 50 whole frames and one byte that must not become a 51st.
    b.push_back (0x7f); // half a frame

    std::vector<float> x;
    ASSERT_EQ (read (riff (b), x), "");
    expectRamp (x, 50);
    std::unique_ptr<juce::AudioFormatReader> reader;
    ASSERT_EQ (open (riff (b), reader), "");
    // The claimed byte count divided by 2 bytes per frame, rounded down: 2147483647 frames.
    EXPECT_EQ (reader->lengthInSamples, 0xffffffff / 2);
    // Counts bytes, not frames, so the odd last byte is included.
    EXPECT_EQ (wavAudioBytesPresent (file.getFile()), 101);
}

// The file holds 80 frames while ds64 announces 140 bytes, or 70 frames. Reading 70 shows that the
// ds64 size was used; running to the end of the file would give 80.
TEST_F (AudioInputCheck, Rf64TakesTheSizesOfItsDs64Chunk)
{
    Bytes b;
    putId (b, "RF64");
    put32 (b, 0xffffffff);
    putId (b, "WAVE");
    Bytes ds64;
    put64 (ds64, 0);   // RIFF size
    put64 (ds64, 140); // data size
    put64 (ds64, 70);  // sample count
    put32 (ds64, 0);
    chunk (b, "ds64", ds64);
    chunk (b, "fmt ", formatChunk());
    putId (b, "data");
    // In RF64 this value marks the 32-bit size as unused and refers the reader to ds64.
    put32 (b, 0xffffffff);
    const Bytes s = samples (80);
    b.insert (b.end(), s.begin(), s.end());

    std::vector<float> x;
    ASSERT_EQ (read (b, x), "");
    expectRamp (x, 70);
}

TEST_F (AudioInputCheck, WavAndFlacWrittenByJuceReadAsWritten)
{
    for (const char* extension : { ".wav", ".flac" })
    {
        juce::TemporaryFile written (extension);
        {
            std::unique_ptr<juce::AudioFormat> format;

            if (juce::String (extension) == ".wav")
                format = std::make_unique<juce::WavAudioFormat>();
            else
                format = std::make_unique<juce::FlacAudioFormat>();

            juce::StringPairArray metadata;
            // Gives the WAV file a metadata chunk, so a file with ordinary, undamaged metadata is
            // shown to open.
            metadata.set (juce::WavAudioFormat::bwavDescription, "a description");
            // The writer takes over the stream and deletes it. Both must be gone before the file
            // is read, since the header is completed and the data flushed on destruction; hence
            // the inner scope.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (new juce::FileOutputStream (written.getFile()), 44100, 2, 24, metadata, 0));
            ASSERT_NE (writer, nullptr);
            juce::AudioBuffer<float> buffer (2, 3000);

            for (int i = 0; i < 3000; ++i)
            {
                // The channels repeat after 200 and 7 samples, so swapped channels show. Multiples
                // of 1/128 and 1/8 fit 24 bits exactly.
                buffer.setSample (0, i, (float) (i % 200 - 100) / 128.0f);
                buffer.setSample (1, i, (float) (i % 7) / 8.0f);
            }

            writer->writeFromAudioSampleBuffer (buffer, 0, 3000);
        }

        std::unique_ptr<juce::AudioFormatReader> reader;
        ASSERT_EQ (openAudioInput (written.getFile(), reader), "") << extension;
        EXPECT_EQ (reader->lengthInSamples, 3000) << extension;
        EXPECT_EQ (reader->numChannels, 2u);
        juce::AudioBuffer<float> read (2, 3000);
        reader->read (&read, 0, 3000, 0, true, true);

        // 97 shares no factor with 200 or 7, so the spot checks land on different points of both
        // patterns.
        for (int i = 0; i < 3000; i += 97)
        {
            EXPECT_NEAR (read.getSample (0, i), (float) (i % 200 - 100) / 128.0f, 1e-6f) << extension << " " << i;
            EXPECT_NEAR (read.getSample (1, i), (float) (i % 7) / 8.0f, 1e-6f) << extension << " " << i;
        }
    }
}

TEST_F (AudioInputCheck, FlacThatCannotHoldItsDeclaredLengthIsRefused)
{
    juce::TemporaryFile flac (".flac");
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::FlacAudioFormat().createWriterFor (new juce::FileOutputStream (flac.getFile()), 48000, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> silence (1, 100);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, 100);
    }

    juce::MemoryBlock bytes;
    ASSERT_TRUE (flac.getFile().loadFileAsData (bytes));
    auto* b = static_cast<unsigned char*> (bytes.getData());
    ASSERT_EQ (std::memcmp (b, "fLaC", 4), 0);

    // STREAMINFO starts at byte 8; its 36-bit sample count at bit 108.
    const auto withSamples = [&] (juce::uint64 n)
    {
        juce::MemoryBlock copy (bytes);
        auto* c = static_cast<unsigned char*> (copy.getData());
        // Bit 108 falls in the middle of byte 13, so only its low half belongs to the count; the
        // high half is part of the sample format and is kept.
        c[8 + 13] = (unsigned char) ((c[8 + 13] & 0xf0) | ((n >> 32) & 0x0f));

        // The remaining 32 bits, highest byte first as FLAC stores them: 100 becomes 00 00 00 64.
        for (int i = 0; i < 4; ++i)
            c[8 + 14 + i] = (unsigned char) (n >> (24 - 8 * i));

        return copy;
    };

    std::unique_ptr<juce::AudioFormatReader> reader;
    // Control case: the true count, written through the same patch, must still open. The file's
    // name ends in .wav, so this also needs the format to be told from the content.
    ASSERT_TRUE (file.getFile().replaceWithData (withSamples (100).getData(), bytes.getSize()));
    ASSERT_EQ (openAudioInput (file.getFile(), reader), "");
    EXPECT_EQ (reader->lengthInSamples, 100);

    // The largest number the 36-bit field can hold.
    ASSERT_TRUE (file.getFile().replaceWithData (withSamples (0xfffffffffull).getData(), bytes.getSize()));
    EXPECT_TRUE (openAudioInput (file.getFile(), reader).contains ("more than its"));

    // A metadata block longer than the file.
    juce::MemoryBlock longBlock (bytes);
    // Bytes 5 to 7 are the 24-bit length of the first metadata block, which now claims 16777215
    // bytes.
    std::memset (static_cast<unsigned char*> (longBlock.getData()) + 5, 0xff, 3);
    ASSERT_TRUE (file.getFile().replaceWithData (longBlock.getData(), longBlock.getSize()));
    EXPECT_TRUE (openAudioInput (file.getFile(), reader).contains ("is damaged"));
}

// Found by the fuzzer: junk before "fLaC" and a STREAMINFO promising minutes.
// libFLAC reports a seek to the promised end as done, so only decoding tells
// what the file holds; the tool once read minutes of silence from 98 bytes.
TEST_F (AudioInputCheck, FlacCountsOnlyTheSamplesItsFramesHold)
{
    // clang-format off
    const Bytes bytes {
        0x45, 0x73, 0x6d, 0x70, 0x6c, 0xff, 0xff, 0xff, 0x3f, 0x00, 0x00, 0x66,
        0x4c, 0x61, 0x43, 0x00, 0x00, 0x00, 0x22, 0x10, 0x00, 0x00, 0x00, 0x41,
        0x72, 0x65, 0x66, 0x65, 0x72, 0x65, 0x6e, 0x63, 0x65, 0x20, 0x6c, 0x69,
        0x62, 0x46, 0x4c, 0x41, 0x43, 0x20, 0x3b, 0x2e, 0x34, 0x2e, 0x32, 0x20,
        0x32, 0x30, 0x32, 0x32, 0x31, 0x30, 0x32, 0x32, 0x00, 0x00, 0x00, 0x00,
        0xff, 0xf8, 0x6a, 0xac, 0x00, 0x3f, 0x79, 0x15, 0x00, 0x71, 0x5a, 0xc5,
        0xc3, 0xfe, 0xe0, 0x02, 0x00, 0x20, 0x00, 0x05, 0x4b, 0x80, 0xa9, 0x88,
        0x00, 0x80, 0x08, 0x00, 0x0f, 0xf0, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00,
        0xd9, 0xc1,
    };
    // clang-format on
    std::unique_ptr<juce::AudioFormatReader> reader;

    if (open (bytes, reader).isNotEmpty())
        return; // refused outright is as good

    // The reader still repeats the header's promise; callers need framesPresent to learn how much
    // can be decoded.
    EXPECT_GT (reader->lengthInSamples, 1000000);
    EXPECT_LE (framesPresent (file.getFile(), *reader), 65535);
}
} // namespace
