/*
 * Takes one offline render from the raw arguments to the exit code. The arguments and files are
 * checked first, then the processor is built and given its preset and settings, and finally a
 * second thread renders from an audio source into the output file. Meanwhile the main thread runs
 * the JUCE dispatch loop and draws progress from two atomic counters, until the render thread
 * stops the loop. After the join the main thread alone tears down the renderer and processor, and
 * commits the output only if no error was reported.
 */
#include "tools/render/RenderTool.h"

#include "tools/render/AudioFileIO.h"
#include "tools/render/InterruptCleanup.h"
#include "tools/render/OfflineRenderer.h"
#include "tools/render/ParameterText.h"
#include "tools/render/PresetLoading.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/ResampledInput.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <limits>
#include <thread>
#include <unistd.h>

namespace hvk::render
{
namespace
{
// Returns the exit code for a failed run, so callers can report and leave in one statement.
// Command line errors return 2 directly instead.
int fail (const juce::String& message)
{
    std::cerr << "tarvex-render: " << message << std::endl;
    return 1;
}

// Redraws one status line on a terminal; silent when stderr is a file or pipe.
class ProgressLine
{
public:
    ProgressLine (double sampleRate) : rate (sampleRate), enabled (isatty (fileno (stderr)) != 0) {}

    void update (juce::int64 done, juce::int64 total)
    {
        if (! enabled)
            return;
        const auto now = juce::Time::getMillisecondCounter();
        // The unsigned difference stays right when the millisecond counter wraps: from 4294967290
        // to 100 it is 106, so the line is redrawn.
        if (now - lastDraw < 100)
            return;
        lastDraw = now;
        // Without a positive total there is no percentage to work out, and the division is
        // skipped.
        juce::String line = total > 0 ? juce::String (100.0 * (double) done / (double) total, 0) + "%"
                                      : "tail";
        line << "  " << juce::String ((double) done / rate, 1) << " s";
        // The carriage return goes back over the old line, and the padding covers what a longer
        // earlier text left behind.
        std::cerr << "\rrendering " << line.paddedRight (' ', 20) << std::flush;
    }

    void finish()
    {
        // Forty blanks cover the whole line, which is 10 characters of "rendering " plus a field
        // padded to 20.
        if (enabled)
            std::cerr << "\r" << juce::String().paddedRight (' ', 40) << "\r" << std::flush;
    }

private:
    double rate;
    bool enabled;
    juce::uint32 lastDraw = 0;
};

void warn (const juce::String& message)
{
    std::cerr << "tarvex-render: warning: " << message << std::endl;
}

} // namespace

int runRenderTool (int argc, char** argv, const ProcessorFactory& createProcessor)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
    {
        // JUCE's text would silently alter what is no UTF-8, a file name included.
        if (! juce::CharPointer_UTF8::isValidString (argv[i], std::numeric_limits<int>::max()))
        {
            // The argument is named by its position, as its bytes cannot be shown as text.
            std::cerr << "tarvex-render: argument " << i << " is not valid UTF-8 text; names and values must be UTF-8\n\n"
                      << renderUsage();
            return 2;
        }
        args.add (juce::String::fromUTF8 (argv[i]));
    }

    const auto parsed = parseRenderArguments (args);
    if (! parsed.ok())
    {
        std::cerr << "tarvex-render: " << parsed.error << "\n\n"
                  << renderUsage();
        return 2;
    }
    const auto& options = parsed.options;
    if (options.showHelp)
    {
        std::cout << renderUsage();
        return 0;
    }

    // Installed well before the output file is created, so the handlers are in place for the whole
    // time a partial output can exist.
    installInterruptHandlers();

    // The main thread is the host's message thread from here on.
    juce::ScopedJuceInitialiser_GUI juceInit;

    // Check the files before the processor is built: a wrong path fails fast.
    std::unique_ptr<juce::AudioFormatReader> reader;
    // These two and the reader stay empty for a parameter listing, which returns before anything
    // uses them.
    double rate = 0.0;
    juce::int64 inputFrames = 0;
    if (! options.listParams)
    {
        if (auto error = openAudioInput (options.input, reader); error.isNotEmpty())
            return fail (error);
        rate = options.sampleRate.value_or (reader->sampleRate);
        if (auto error = checkOutputName (options.output); error.isNotEmpty())
            return fail (error);
        // Both paths were resolved against the working directory, so a relative and an absolute
        // spelling of one path compare equal here.
        if (options.output == options.input)
            return fail ("the output would overwrite the input " + options.input.getFullPathName());

        // The input's own rate is checked where it is opened, --rate where it
        // is parsed: one rule for both.
        if (auto error = checkRenderRate (rate); error.isNotEmpty())
            return fail (error);

        inputFrames = framesPresent (options.input, *reader);
        // No frames at all is an error, while a file that is merely shorter than its header says
        // is rendered up to its real end with a warning.
        if (inputFrames <= 0)
            return fail ("input " + options.input.getFullPathName() + " holds no audio: its header promises "
                         + juce::String (reader->lengthInSamples) + " sample frames, but the file ends before the first");
        if (inputFrames < reader->lengthInSamples)
            warn ("input " + options.input.getFullPathName() + " is cut short: its header promises "
                  + juce::String (reader->lengthInSamples) + " sample frames, the file holds "
                  + juce::String (inputFrames) + "; rendering those");
    }

    auto processor = createProcessor();
    if (processor == nullptr)
        return fail ("the plug-in could not be created");

    juce::StringArray warnings;
    // A default-constructed File marks that no preset was given.
    if (options.preset != juce::File())
        if (auto error = loadPresetFile (*processor, options.preset, warnings); error.isNotEmpty())
            return fail (error);
    // --set goes through the parameters as a host's automation would, after the preset.
    const auto settingsError = applyParameterSettings (*processor, options.settings, warnings);
    // Printed before the settings error is acted on, so warnings gathered up to a failing setting
    // are still seen.
    for (const auto& w : warnings)
        warn (w);
    if (settingsError.isNotEmpty())
        return fail (settingsError);

    // Comes after the preset and the settings, so the list shows the values they produced.
    if (options.listParams)
    {
        std::cout << describeParameters (*processor) << std::flush;
        return 0;
    }

    const int inputChannels = (int) reader->numChannels;
    if (auto error = configureBuses (*processor, inputChannels); error.isNotEmpty())
        return fail (error);
    // Read only after the buses are configured, since their layout decides this count.
    const int outputChannels = processor->getTotalNumOutputChannels();

    // The false leaves ownership with the unique_ptr above; the source must not delete the reader.
    juce::AudioFormatReaderSource fileSource (reader.get(), false);
    std::unique_ptr<ResampledInput> resampled;
    auto inputLength = inputFrames;
    // At equal rates the file is read directly and its samples pass through no conversion filter.
    if (rate != reader->sampleRate)
    {
        resampled = std::make_unique<ResampledInput> (*reader, inputFrames, rate);
        if (resampled->getError().isNotEmpty())
            return fail (resampled->getError());
        // From here the length counts frames at the render rate, no longer frames of the file.
        inputLength = resampled->getOutputLength();
    }
    juce::AudioSource& source = resampled != nullptr ? static_cast<juce::AudioSource&> (*resampled) : fileSource;

    std::unique_ptr<AudioOutputFile> output;
    // Opened after the checks above, so a bad preset, setting or channel layout never reaches the
    // output path.
    if (auto error = AudioOutputFile::create (options.output, rate, outputChannels, output); error.isNotEmpty())
        return fail (error);

    RenderSettings settings;
    settings.sampleRate = rate;
    settings.blockSize = options.blockSize;
    settings.tempo = options.tempo;
    settings.tailSeconds = options.tailSeconds;

    OfflineRenderer renderer (*processor, settings);
    renderer.prepare();

    ProgressLine progressLine (rate);
    // Written by the render thread and read by the timer on the main thread. They are stored
    // separately, so a tick may pair a new position with an older total, which affects only the
    // display.
    std::atomic<juce::int64> done { 0 }, total { 0 };
    // Needs no lock: the render thread writes it, and the main thread reads it only after the
    // join.
    juce::String renderError;
    std::thread renderThread ([&]
                              {
                                  renderError = renderer.render (source, inputLength, *output, [&] (juce::int64 d, juce::int64 t)
                                                                 {
                                                                     done = d;
                                                                     total = t;
                                                                 });
                                  // Has to run after a failed render as well as a good one, or the
                                  // main thread would stay in its dispatch loop.
                                  juce::MessageManager::getInstance()->stopDispatchLoop();
                              });

    // Progress is drawn from the message thread so the render thread does no console I/O.
    struct ProgressTimer : juce::Timer
    {
        std::function<void()> tick;
        void timerCallback() override { tick(); }
    } progressTimer;
    progressTimer.tick = [&]
    {
        progressLine.update (done, total);
    };
    progressTimer.startTimer (100);

    // Blocks until the render thread asks the loop to stop, and delivers the timer ticks in the
    // meantime.
    juce::MessageManager::getInstance()->runDispatchLoop();
    renderThread.join();
    progressTimer.stopTimer();
    progressLine.finish();

    // The renderer was built on this processor, so it is released before the processor is
    // destroyed, and both happen after the join.
    renderer.release();
    processor.reset();

    // Leaves without reaching commit().
    if (renderError.isNotEmpty())
        return fail (renderError);
    if (auto error = output->commit(); error.isNotEmpty())
        return fail (error);
    // Clipping is only reported; the exit code stays 0.
    if (const auto clipped = output->getClippedSamples(); clipped > 0)
        std::cerr << "tarvex-render: warning: " << clipped
                  << " samples beyond full scale were clipped in the FLAC file (WAV keeps them)" << std::endl;
    return 0;
}

} // namespace hvk::render
