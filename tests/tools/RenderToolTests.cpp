// The render host's command line end to end: tarvex-render-echo is the render
// host around the echo test processor, run as a child process.
#include "CommandLineTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using hvk::test::Audio;
using hvk::test::RunResult;

namespace
{
// Rate of most test signals; one beat at 120 bpm is 24000 samples.
constexpr double rate = 48000.0;

// Gives each test its own temporary folder, helpers to write input files and read results, and a
// way to run the tool on them. The tool is a separate process, so tests see only its exit code,
// its printed text and the files it leaves.
class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name; the folder itself still has to be created.
        dir = juce::File::createTempFile ("render-tool");
        ASSERT_TRUE (dir.createDirectory().wasOk());
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File file (const char* name) const { return dir.getChildFile (name); }

    RunResult run (const juce::StringArray& args) const
    {
        // The path of the tool comes from a macro that the build has to define.
        juce::StringArray command { TARVEX_RENDER_ECHO };
        command.addArray (args);
        return hvk::test::runProgram (command);
    }

    RunResult render (const juce::File& in, const juce::File& out, const juce::StringArray& extra = {}) const
    {
        juce::StringArray args { in.getFullPathName(), out.getFullPathName() };
        args.addArray (extra);
        return run (args);
    }

    // Returns void because the fatal ASSERT macros can only be used in such functions. The default
    // of 32 bits stores WAV samples as floats; FLAC callers pass 24.
    static void write (const juce::File& f, const juce::AudioBuffer<float>& b, double sampleRate, int bits = 32)
    {
        // A FileOutputStream on an existing file appends to it, so an old file must go first.
        f.deleteFile();
        std::unique_ptr<juce::AudioFormat> format;
        if (f.hasFileExtension ("flac"))
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();
        auto stream = std::make_unique<juce::FileOutputStream> (f);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream.get(), sampleRate, (unsigned) b.getNumChannels(), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream from here on. The release comes after the null check because
        // a failed createWriterFor leaves the stream with the caller.
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples()));
    }

    static Audio read (const juce::File& f) { return hvk::test::readAudio (f); }

    // A 16-bit WAV file of silence, written byte by byte from any header:
    // plain PCM, or the extensible format with a speaker mask when one is given.
    juce::File crafted (const char* name, unsigned channels, unsigned sampleRate, juce::uint32 mask) const
    {
        juce::MemoryOutputStream fmt, body;
        // Two bytes per sample and channel. The 16-bit header field keeps only the low bits: 65535
        // channels give 131070, stored as 65534.
        const unsigned blockAlign = channels * 2;
        fmt.writeShort ((short) (mask != 0 ? 0xfffe : 1));
        fmt.writeShort ((short) channels);
        fmt.writeInt ((int) sampleRate);
        // Multiplied in 64 bits and then cut to the 32-bit field: 48000 * 131070 is over 6 billion
        // and does not fit.
        fmt.writeInt ((int) (juce::uint32) ((juce::uint64) sampleRate * blockAlign));
        fmt.writeShort ((short) blockAlign);
        fmt.writeShort (16);
        if (mask != 0)
        {
            const unsigned char pcmGuid[] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
            // Size of the extension that follows: 2 bytes of valid bits, 4 of mask and 16 of
            // format identifier make 22.
            fmt.writeShort (22);
            fmt.writeShort (16);
            fmt.writeInt ((int) mask);
            fmt.write (pcmGuid, sizeof (pcmGuid));
        }
        // 64 frames of zeros, capped at 1 MiB. Stereo needs 256 bytes, while 65535 channels would
        // need over 8 million and hit the cap.
        const juce::MemoryBlock silence ((size_t) std::min (blockAlign * 64u, 1u << 20), true);
        body.write ("WAVEfmt ", 8);
        body.writeInt ((int) fmt.getDataSize());
        body << fmt.getMemoryBlock();
        body.write ("data", 4);
        body.writeInt ((int) silence.getSize());
        body << silence;
        juce::MemoryOutputStream wav;
        wav.write ("RIFF", 4);
        // The RIFF size counts what comes after this field, which is why the body is assembled
        // first.
        wav.writeInt ((int) body.getDataSize());
        wav << body.getMemoryBlock();
        const auto f = file (name);
        f.replaceWithData (wav.getData(), wav.getDataSize());
        return f;
    }

    // An impulse of 1 at sample `at` in a silent signal.
    static juce::AudioBuffer<float> impulse (int channels, int length, int at)
    {
        juce::AudioBuffer<float> b (channels, length);
        b.clear();
        for (int c = 0; c < channels; ++c)
            b.setSample (c, at, 1.0f);
        return b;
    }

    static juce::AudioBuffer<float> noise (int channels, int length)
    {
        // The fixed seed makes each run, and each call with the same size, produce the same
        // samples, from -0.5 up to 0.5.
        juce::Random random (7);
        juce::AudioBuffer<float> b (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, random.nextFloat() - 0.5f);
        return b;
    }

    // Files in the folder other than the ones the test made: leftovers of a render.
    juce::StringArray filesIn() const
    {
        // The test's own files and hidden ones are listed too, so callers compare with the full
        // set of names they expect.
        juce::StringArray names;
        for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        // A directory search promises no order, so the names are sorted before comparing.
        names.sort (false);
        return names;
    }

    juce::File dir;
};
} // namespace

TEST_F (RenderTool, EchoFollowsTheTempoAndTheTailIsAppended)
{
    const auto in = file ("in.wav");
    write (in, impulse (2, 12000, 100), rate);
    // The echo falls at sample 24100 for 120 bpm and 48100 for 60 bpm. Both lie past the 12000
    // input samples, so they exist only if the tail is rendered.
    for (const double tempo : { 120.0, 60.0 })
    {
        const auto out = file ("out.wav");
        const auto r = render (in, out, { "--tempo", juce::String (tempo), "--tail", "1.5" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto a = read (out);
        EXPECT_EQ (a.sampleRate, rate);
        ASSERT_EQ (a.buffer.getNumChannels(), 2);
        // The tail of 1.5 s adds 72000 samples at 48000 Hz.
        ASSERT_EQ (a.buffer.getNumSamples(), 12000 + 72000);
        const int echoAt = 100 + (int) std::lround (rate * 60.0 / tempo);
        for (int c = 0; c < 2; ++c)
        {
            // Exact comparison is possible because 0 dB is a factor of 1, the echo factor is 0.5
            // and the output holds both without rounding.
            EXPECT_EQ (a.buffer.getSample (c, 100), 1.0f);
            EXPECT_EQ (a.buffer.getSample (c, echoAt), 0.5f) << "tempo " << tempo;
            // The peak over the whole file is the dry impulse, so nothing louder was added.
            EXPECT_NEAR (a.buffer.getMagnitude (c, 0, a.buffer.getNumSamples()), 1.0f, 0.0f);
        }
    }
}

TEST_F (RenderTool, MonoInputGivesStereoOutputWithParametersAndPresetApplied)
{
    const auto in = file ("in.wav");
    write (in, impulse (1, 4800, 10), rate);
    const auto preset = file ("quiet.trvxpreset");
    preset.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<echostate magic=\"EchoTest\" version=\"1\"><params gain=\"-20\" echo=\"1\"/></echostate>");
    const auto out = file ("out.wav");
    // --set comes after the preset: gain -6.0206 dB halves, and the echo is off.
    const auto r = render (in, out, { "--preset", preset.getFullPathName(), "--set", "gain=-6.0206", "--set", "Echo=Off", "--tail", "1" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto a = read (out);
    ASSERT_EQ (a.buffer.getNumChannels(), 2);
    for (int c = 0; c < 2; ++c)
    {
        // The preset's -20 dB would give 0.1 here; 0.5 shows that the later --set won.
        EXPECT_NEAR (a.buffer.getSample (c, 10), 0.5f, 1e-4f);
        // With the echo on, a copy would appear at sample 24010, well within the 52800 rendered,
        // so exact silence proves it is off.
        EXPECT_NEAR (a.buffer.getMagnitude (c, 11, a.buffer.getNumSamples() - 11), 0.0f, 0.0f);
    }
}

TEST_F (RenderTool, EveryBlockSizeGivesTheSameSamples)
{
    const auto in = file ("in.wav");
    write (in, noise (2, 9000), rate);
    juce::AudioBuffer<float> reference;
    // The first size makes the reference. The others cover single samples, an odd size larger than
    // the default, and a small power of two; 4097 also leaves a short last block.
    for (const char* block : { "512", "1", "4097", "64" })
    {
        const auto out = file ("out.wav");
        const auto r = render (in, out, { "--block", block, "--tail", "0.6" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto a = read (out);
        // The 0.6 s tail is 28800 samples, enough to hold the echo of the entire input, which
        // spans samples 24000 to 32999.
        ASSERT_EQ (a.buffer.getNumSamples(), 9000 + 28800);
        if (reference.getNumSamples() == 0)
        {
            reference.makeCopyOf (a.buffer);
            continue;
        }
        // Compared bit for bit, so even a rounding difference between block sizes fails.
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (a.buffer.getReadPointer (c), reference.getReadPointer (c),
                                    sizeof (float) * (size_t) reference.getNumSamples()),
                       0)
                << "block " << block;
    }
}

TEST_F (RenderTool, FlacInAndOut)
{
    const auto in = file ("in.flac");
    auto signal = noise (2, 5000);
    write (in, signal, 44100.0, 24);
    const auto out = file ("out.flac");
    const auto r = render (in, out, { "--set", "echo=off", "--tail", "0" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // Without --rate the output keeps the input's 44100 Hz.
    const auto a = read (out);
    EXPECT_EQ (a.sampleRate, 44100.0);
    ASSERT_EQ (a.buffer.getNumSamples(), 5000);
    // Samples pass through 24-bit integers on the way in and out, so two steps of 1/8388608 are
    // allowed. Every 37th sample is checked.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5000; i += 37)
            EXPECT_NEAR (a.buffer.getSample (c, i), signal.getSample (c, i), 2.0f / 8388608.0f);
}

TEST_F (RenderTool, RateOptionResamplesTheInput)
{
    const auto in = file ("in.wav");
    juce::AudioBuffer<float> sine (1, 24000);
    for (int i = 0; i < 24000; ++i)
        sine.setSample (0, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate)));
    write (in, sine, rate);
    const auto out = file ("out.wav");
    const auto r = render (in, out, { "--rate", "96000", "--set", "echo=off", "--tail", "0" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto a = read (out);
    EXPECT_EQ (a.sampleRate, 96000.0);
    // Half a second stays half a second: 24000 samples at 48000 Hz become 48000 at 96000 Hz.
    ASSERT_EQ (a.buffer.getNumSamples(), 48000);
    // Still a 1 kHz sine of the same level, now at twice the rate (away from the edges).
    const int from = 4800, to = 43200;
    // A sine changes sign twice per period: 38400 samples at 96000 Hz are 0.4 s, so 1 kHz gives
    // about 800 crossings.
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
        crossings += (a.buffer.getSample (0, i - 1) < 0.0f) != (a.buffer.getSample (0, i) < 0.0f) ? 1 : 0;
    EXPECT_NEAR (crossings, 2.0 * 1000.0 * (to - from) / 96000.0, 2.0);
    // The RMS of a sine is its peak divided by the square root of 2, here about 0.354.
    EXPECT_NEAR (a.buffer.getRMSLevel (0, from, to - from), 0.5f / std::sqrt (2.0f), 0.01f);
}

TEST_F (RenderTool, WithoutTailOptionRendersUntilTheOutputIsSilent)
{
    const auto in = file ("in.wav");
    write (in, impulse (2, 12000, 100), rate);
    const auto out = file ("out.wav");
    const auto r = render (in, out);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto a = read (out);
    // The echo lands at 0.5 s, after the input: two silent seconds follow it.
    const int echoAt = 100 + 24000;
    // The input ends at sample 12000 and the echo comes at 24100, so about a quarter second of
    // silence in between must not end the render.
    EXPECT_EQ (a.buffer.getSample (0, echoAt), 0.5f);
    EXPECT_GE (a.buffer.getNumSamples(), echoAt + 96000);
    // Silence may be noticed late, as the render goes block by block: two blocks of the default
    // 512 are allowed.
    EXPECT_LE (a.buffer.getNumSamples(), echoAt + 96000 + 1024);
}

TEST_F (RenderTool, ListsParametersWithTheirValues)
{
    // Settings are applied before listing, so the printed value is the new 3 dB rather than the
    // default, and no files are needed.
    const auto r = run ({ "--list-params", "--set", "gain=3" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("Gain")) << r.output;
    EXPECT_TRUE (r.output.contains ("3.0 dB")) << r.output;
    EXPECT_TRUE (r.output.contains ("Echo")) << r.output;
}

TEST_F (RenderTool, SuccessReplacesAnExistingOutput)
{
    const auto in = file ("in.wav");
    write (in, impulse (2, 1000, 0), rate);
    const auto out = file ("out.wav");
    out.replaceWithText ("old");
    const auto r = render (in, out, { "--tail", "0" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (read (out).buffer.getNumSamples(), 1000);
    // The exact file list also shows that no temporary file stays behind after a successful
    // render.
    EXPECT_EQ (filesIn(), juce::StringArray ({ "in.wav", "out.wav" }));
}

TEST_F (RenderTool, FailuresExplainThemselvesAndWriteNothing)
{
    const auto in = file ("in.wav");
    write (in, impulse (2, 1000, 0), rate);
    const auto threeChannels = file ("three.wav");
    write (threeChannels, impulse (3, 1000, 0), rate);
    const auto garbage = file ("garbage.wav");
    garbage.replaceWithText ("this is not audio");
    const auto foreign = file ("foreign.trvxpreset");
    foreign.replaceWithText ("<?xml version=\"1.0\"?>\n<other magic=\"Else\"><params gain=\"3\"/></other>");
    // Stands at the output path in many of the cases below, so a failure that touched an existing
    // output would be noticed.
    const auto kept = file ("kept.wav");
    kept.replaceWithText ("keep me");
    // 4000 Hz is below the accepted minimum of 8000.
    const auto lowRate = file ("low-rate.wav");
    write (lowRate, impulse (1, 400, 0), 4000.0);
    // Headers JUCE would trust: a rate of 1 Hz, an extensible format with a
    // speaker bit no speaker has, channel counts beyond any layout.
    const auto oneHz = crafted ("one-hz.wav", 1, 1, 0);
    // The low two bits are an ordinary stereo pair; bit 31 on top makes the mask invalid.
    const auto maskBit31 = crafted ("mask.wav", 2, 48000, 0x80000003u);
    const auto channels256 = crafted ("256.wav", 256, 48000, 3);
    // The largest channel count the 16-bit header field can hold.
    const auto channels65535 = crafted ("65535.wav", 65535, 48000, 0);
    const auto endless = file ("endless.trvxpreset");
    // Reading this link would never reach an end, so the tool has to refuse it by file type before
    // loading.
    ASSERT_EQ (symlink ("/dev/zero", endless.getFullPathName().toRawUTF8()), 0);

    const auto p = [] (const juce::File& f)
    {
        return f.getFullPathName();
    };
    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    // Exit code 1 is for a well-formed command that cannot be carried out, 2 for a command line
    // the parser refuses. The low rates fail even with --rate 48000, because the limit applies to
    // the input's own rate.
    const Case cases[] = {
        { { p (file ("missing.wav")), p (file ("out.wav")) }, 1, "does not exist" },
        { { p (garbage), p (file ("out.wav")) }, 1, "cannot read input" },
        { { p (dir), p (file ("out.wav")) }, 1, "is a folder" },
        { { p (threeChannels), p (file ("out.wav")) }, 1, "only mono and stereo" },
        { { p (in), p (file ("out.mp3")) }, 1, "must end in .wav or .flac" },
        { { p (in), p (file ("nofolder/out.wav")) }, 1, "does not exist" },
        { { p (in), p (in) }, 1, "overwrite the input" },
        { { p (in), p (kept), "--set", "volume=3" }, 1, "unknown parameter \"volume\"" },
        { { p (in), p (kept), "--set", "gain=loud" }, 1, "bad value \"loud\"" },
        { { p (in), p (kept), "--set", "echo=sometimes" }, 1, "bad value" },
        { { p (in), p (kept), "--preset", p (foreign) }, 1, "refused preset" },
        { { p (in), p (kept), "--preset", p (garbage) }, 1, "not a preset file" },
        { { p (in), p (kept), "--preset", p (file ("none.trvxpreset")) }, 1, "does not exist" },
        { { p (lowRate), p (kept) }, 1, "is at 4000 Hz: its sample rate must be from 8000 to 384000 Hz" },
        { { p (lowRate), p (kept), "--rate", "48000" }, 1, "is at 4000 Hz: its sample rate must be from 8000 to 384000 Hz" },
        { { p (oneHz), p (kept), "--rate", "48000" }, 1, "is at 1 Hz: its sample rate must be from 8000 to 384000 Hz" },
        { { p (maskBit31), p (kept) }, 1, "has an invalid channel mask (0x80000003)" },
        { { p (channels256), p (kept) }, 1, "has 256 channels; only mono and stereo" },
        { { p (channels65535), p (kept) }, 1, "has 65535 channels; only mono and stereo" },
        { { p (in), p (kept), "--preset", p (endless) }, 1, "is not a regular file" },
        { { p (in), p (kept), "--block", "0" }, 2, "--block" },
        { { p (in) }, 2, "usage" },
    };
    // Taken after all inputs exist, so any file that a failing run adds or removes shows up as a
    // difference.
    const auto before = filesIn();
    for (const auto& c : cases)
    {
        const auto r = run (c.args);
        const auto line = c.args.joinIntoString (" ");
        EXPECT_EQ (r.exitCode, c.exitCode) << line << "\n"
                                           << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << line << "\n"
                                                    << r.output;
        EXPECT_EQ (filesIn(), before) << line;
        EXPECT_EQ (kept.loadFileAsString(), "keep me") << line;
    }
}

TEST_F (RenderTool, InterruptRemovesThePartialOutputAndExitsWith128PlusTheSignal)
{
    const auto in = file ("in.wav");
    write (in, impulse (2, 4800, 0), rate);
    const auto out = file ("out.wav");
    out.replaceWithText ("keep me");
    // The same output file serves all three signals, so each round also relies on the previous one
    // having left it intact.
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        // 10 ms per block of 512 for a 60 s tail: about 60 s, unless interrupted.
        std::vector<std::string> args { TARVEX_RENDER_ECHO, in.getFullPathName().toStdString(), out.getFullPathName().toStdString(),
                                        "--set", "pause=10", "--tail", "60" };
        std::vector<char*> argv;
        // Taken by reference: the pointers must lead into the strings in args, which outlive the
        // spawn, and not into copies.
        for (auto& a : args)
            argv.push_back (a.data());
        // The argument array of a spawned program must end with a null pointer.
        argv.push_back (nullptr);
        pid_t pid = 0;
        // Spawned directly instead of through runProgram, because the test needs the process id to
        // send the signal while the render is running.
        ASSERT_EQ (posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);

        // The render is under way once its hidden temporary file exists.
        const auto started = juce::Time::getMillisecondCounter();
        auto partial = [&]
        {
            return dir.findChildFiles (juce::File::findFiles, false, ".*").size();
        };
        // Polls every 5 ms and gives up after 20 s, so a tool that never starts writing cannot
        // hang the test here.
        while (partial() == 0 && juce::Time::getMillisecondCounter() - started < 20000)
            juce::Thread::sleep (5);
        // Not a fatal check, so the process is still signalled and waited for when it fails.
        EXPECT_EQ (partial(), 1) << "signal " << signal;
        kill (pid, signal);

        int status = 0;
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        // The tool must catch the signal, clean up and exit by itself; a process killed by the
        // signal would not count as exited.
        ASSERT_TRUE (WIFEXITED (status)) << "signal " << signal;
        // SIGINT gives 130, SIGTERM 143 and SIGHUP 129 with the usual signal numbers.
        EXPECT_EQ (WEXITSTATUS (status), 128 + signal);
        EXPECT_EQ (filesIn(), juce::StringArray ({ "in.wav", "out.wav" })) << "signal " << signal;
        EXPECT_EQ (out.loadFileAsString(), "keep me");
    }
}

TEST_F (RenderTool, ValuesBeyondTheirRangeAreSetToItsEndWithAWarning)
{
    const auto in = file ("in.wav");
    write (in, impulse (2, 1000, 10), rate);
    const auto out = file ("out.wav");
    struct Case
    {
        const char* setting;
        float gain;
        const char* warning; // nullptr: none
    };
    // Gains are 10^(dB/20): 24 dB is 15.8489 and -24 dB is 0.0630957. The ends of the range are
    // themselves valid, so the last two cases must stay silent.
    const Case cases[] = {
        { "gain=40", 15.8489f, "warning: Gain \"40\" is outside its range; using 24.0 dB" },
        { "gain=-30 dB", 0.0630957f, "warning: Gain \"-30 dB\" is outside its range; using -24.0 dB" },
        { "gain=24", 15.8489f, nullptr },
        { "gain=-24.0 dB", 0.0630957f, nullptr },
    };
    for (const auto& c : cases)
    {
        const auto r = render (in, out, { "--set", c.setting, "--set", "echo=off", "--tail", "0" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        if (c.warning != nullptr)
            EXPECT_TRUE (r.output.contains (c.warning)) << r.output;
        else
            EXPECT_FALSE (r.output.contains ("warning")) << r.output;
        // Sample 10 holds the impulse of 1, so its output equals the gain. The tolerance is
        // relative, 0.1 percent, as the expected values differ by a factor of about 250.
        EXPECT_NEAR (read (out).buffer.getSample (0, 10), c.gain, 1e-3f * c.gain) << c.setting;
    }
}

TEST_F (RenderTool, InputsWithoutAudioAreRefusedAndCutShortOnesRenderWhatTheyHold)
{
    // Whole files, then the same with their ends cut off.
    const auto wav = file ("whole.wav"), flac = file ("whole.flac");
    const auto signal = noise (2, 48000);
    write (wav, signal, rate);
    write (flac, signal, rate, 24);
    juce::MemoryBlock wavBytes, flacBytes;
    ASSERT_TRUE (wav.loadFileAsData (wavBytes));
    ASSERT_TRUE (flac.loadFileAsData (flacBytes));
    const auto cut = [this] (const char* name, const juce::MemoryBlock& bytes, size_t keep)
    {
        const auto f = file (name);
        f.replaceWithData (bytes.getData(), keep);
        return f;
    };
    // A frame is two 4-byte floats, 8 bytes, so what is left after 48000 frames is the header.
    // This relies on the samples being last in the file.
    const size_t wavHeader = wavBytes.getSize() - 48000 * 8;
    // Only whole frames count: the 5 extra bytes must be dropped, leaving 24000.
    const auto halfWav = cut ("half.wav", wavBytes, wavHeader + 24000 * 8 + 5); // 5 bytes of a frame more
    const auto headerOnly = cut ("header.wav", wavBytes, wavHeader);
    // Half the bytes of a compressed file do not give an exact frame count, so this one is only
    // checked against bounds below.
    const auto halfFlac = cut ("half.flac", flacBytes, flacBytes.getSize() / 2);
    const auto empty = file ("empty.wav");
    write (empty, juce::AudioBuffer<float> (2, 0), rate);

    // Cutting bytes off leaves the header unchanged, so it still promises 48000 frames; the empty
    // file honestly promises none. The two get different messages.
    for (const auto& [input, message] : { std::pair { empty, "holds no audio (0 sample frames)" },
                                          std::pair { headerOnly, "holds no audio: its header promises 48000 sample frames" } })
    {
        const auto r = render (input, file ("out.wav"));
        EXPECT_EQ (r.exitCode, 1) << r.output;
        EXPECT_TRUE (r.output.contains (message)) << r.output;
        // This loop has to come before the next one, which does create out.wav.
        EXPECT_FALSE (file ("out.wav").exists());
    }

    for (const auto& input : { halfWav, halfFlac })
    {
        const auto out = file ("out.wav");
        const auto r = render (input, out, { "--set", "echo=off", "--tail", "0" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (r.output.contains ("warning: input " + input.getFullPathName() + " is cut short: its header promises 48000 sample frames"))
            << r.output;
        // What the file holds, sample for sample, and not a frame of made-up silence.
        const auto a = read (out);
        EXPECT_GT (a.buffer.getNumSamples(), 0) << input.getFileName();
        EXPECT_LT (a.buffer.getNumSamples(), 48000) << input.getFileName();
        if (input == halfWav)
        {
            // Shown only for the WAV file, whose cut was placed at a known frame.
            EXPECT_EQ (a.buffer.getNumSamples(), 24000);
        }
        // Fatal on purpose: one wrong sample ends the test instead of printing thousands of
        // failures. The tolerance covers the 24-bit steps of the FLAC input.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.buffer.getNumSamples(); ++i)
                ASSERT_NEAR (a.buffer.getSample (c, i), signal.getSample (c, i), 2.0f / 8388608.0f) << input.getFileName() << " " << i;
    }
}

TEST_F (RenderTool, WritingWhereTheSystemRefusesReportsTheSystemsReason)
{
    // A file size limit makes the system refuse the output part-way (as a full
    // disk would), whoever runs the test; the shell ignores SIGXFSZ so the
    // refusal arrives as an error.
    const auto in = file ("in.wav");
    write (in, noise (2, 48000), rate);
    const auto out = file ("out.wav");
    // The shell takes the first word after the script as $0, the tool, and the rest as its
    // arguments, so paths need no quoting. exec keeps the size limit and the ignored signal and
    // passes on the tool's exit code. 48000 stereo frames need far more than 64 of the shell's
    // blocks.
    const auto r = hvk::test::runProgram ({ "/bin/sh", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"", TARVEX_RENDER_ECHO,
                                            in.getFullPathName(), out.getFullPathName(), "--tail", "0" });
    EXPECT_EQ (r.exitCode, 1) << r.output;
    // The expected reason is built from the same system error, so the test does not depend on its
    // wording.
    EXPECT_TRUE (r.output.contains ("cannot write " + out.getFullPathName() + ": " + juce::String (std::strerror (EFBIG)))) << r.output;
    // The part written before the refusal must have been removed again.
    EXPECT_EQ (filesIn(), juce::StringArray ({ "in.wav" }));
}

TEST_F (RenderTool, HelpAndUnknownOptions)
{
    const auto help = run ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.output.startsWith ("usage: tarvex-render")) << help.output;
    for (const char* option : { "--frobnicate", "-x" })
    {
        // Neither file exists, yet the error is about the option: the command line is judged
        // before any file is looked at.
        const auto r = run ({ option, file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() });
        EXPECT_EQ (r.exitCode, 2) << option;
        EXPECT_TRUE (r.output.contains (juce::String ("unknown option ") + option)) << r.output;
    }

    // tarvex-testsignal writes into the folder it runs in: nothing may appear there.
    const auto inDir = [this] (const juce::StringArray& args)
    {
        // Here $0 is the folder to change into, and the remaining words are the program and its
        // arguments.
        juce::StringArray command { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.getFullPathName(), TARVEX_TESTSIGNAL };
        command.addArray (args);
        return hvk::test::runProgram (command);
    };
    const auto signalHelp = inDir ({ "--help" });
    EXPECT_EQ (signalHelp.exitCode, 0);
    EXPECT_TRUE (signalHelp.output.startsWith ("usage: tarvex-testsignal")) << signalHelp.output;
    for (const char* option : { "--frobnicate", "-x" })
    {
        const auto r = inDir ({ option });
        EXPECT_EQ (r.exitCode, 2) << option;
        EXPECT_TRUE (r.output.contains (juce::String ("unknown option ") + option)) << r.output;
    }
    // Has to be checked before the next call, which writes a file on purpose.
    EXPECT_TRUE (filesIn().isEmpty()) << filesIn().joinIntoString (" ");
    // The plain name lands in the test folder, which proves that the earlier emptiness check was
    // looking in the right place.
    const auto made = inDir ({ "signal.wav", "44100" });
    EXPECT_EQ (made.exitCode, 0) << made.output;
    EXPECT_EQ (read (file ("signal.wav")).sampleRate, 44100.0);
}
