/*
 * Turns the command line into a RenderOptions value or a single error text, and holds the usage
 * text and the rate check that the render tool shares. Parsing is one pass from left to right that
 * ends at the first error. File names are only gathered during the pass and sorted into input and
 * output after it, because how many are wanted depends on the mode the options chose. No file is
 * opened here and no parameter name is looked up; that is left to the caller.
 */
#include "tools/render/RenderOptions.h"

#include <cmath>
#include <cstdlib>

namespace hvk::render
{
namespace
{
// Whole-text number parsing: "12abc" or "" is an error, not 12 or 0.
std::optional<double> parseNumber (const juce::String& text)
{
    // Needed for trailing blanks: strtod skips leading ones itself, but a blank after the number
    // would fail the end check below.
    const auto t = text.trim();
    if (t.isEmpty())
        return std::nullopt;
    const auto utf8 = t.toStdString();
    char* end = nullptr;
    const double v = std::strtod (utf8.c_str(), &end);
    // An unmoved end means no number was read, and a character left at end means trailing text.
    // The finite check refuses "inf", "nan" and overflow such as "1e999", which strtod returns as
    // infinity.
    if (end == utf8.c_str() || *end != '\0' || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

juce::File fileFromArgument (const juce::String& arg)
{
    // An absolute argument comes through unchanged, since getChildFile only joins relative paths
    // to the directory.
    return juce::File::getCurrentWorkingDirectory().getChildFile (arg);
}
} // namespace

juce::String checkRenderRate (double rate)
{
    // Written as the accepted range, so that a NaN rate, for which both comparisons are false,
    // ends in the error text.
    if (rate >= minimumRenderRate && rate <= maximumRenderRate)
        return {};
    return "the render rate must be from " + juce::String ((int) minimumRenderRate) + " to "
           + juce::String ((int) maximumRenderRate) + " Hz, not " + juce::String (rate) + " Hz";
}

juce::String renderUsage()
{
    return "usage: tarvex-render IN OUT [--preset FILE.trvxpreset] [--set name=value ...]\n"
           "                     [--block N] [--rate R] [--tempo BPM] [--tail SECONDS]\n"
           "       tarvex-render --list-params [--preset FILE.trvxpreset] [--set name=value ...]\n"
           "\n"
           "Renders IN (WAV or FLAC, mono or stereo) through the reverb into OUT (.wav: 32-bit float,\n"
           ".flac: 24-bit), followed by the reverb's tail.\n"
           "  --preset FILE   load a preset before rendering\n"
           "  --set n=v       set parameter n (name as --list-params shows it) to the value text v\n"
           "  --block N       block size in samples, 1..65536 (default 512)\n"
           "  --rate R        processing and output sample rate in Hz, 8000..384000 (default: IN's rate,\n"
           "                  which must then lie in the same range); IN is resampled to it\n"
           "  --tempo BPM     host tempo, 1..999 (default 120)\n"
           "  --tail SECONDS  length of the tail after the input, 0..600 (default: until silent, at most 60)\n"
           "  --list-params   print the parameters with their current values and exit\n"
           "  --help          print this text and exit\n"
           "\n"
           "A value outside a parameter's range is set to the range's end, with a warning.\n"
           "Exit codes: 0 rendered, 1 failed, 2 bad command line, 128 + N stopped by signal N\n"
           "(SIGINT, SIGTERM, SIGHUP; the partial output is removed).\n";
}

ParsedArguments parseRenderArguments (const juce::StringArray& args)
{
    ParsedArguments result;
    auto& o = result.options;
    juce::StringArray positional;

    // Returns a copy of result, so a failed parse also carries the options read up to the error.
    auto fail = [&result] (const juce::String& message)
    {
        result.error = message;
        return result;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        // This reference stays on the option even after ++i below has moved on to its value.
        const auto& arg = args[i];
        // "-x" is an option too (a file named so can be given as ./-x); "-" alone is not.
        const bool isOption = arg.startsWith ("-") && arg.length() > 1;
        // This list must match the value-taking branches below: an option missing here would see
        // an empty value, and its real value would be read as the next argument.
        const bool takesValue = isOption && (arg == "--preset" || arg == "--set" || arg == "--block" || arg == "--rate" || arg == "--tempo" || arg == "--tail");
        if (takesValue && i + 1 >= args.size())
            return fail ("option " + arg + " needs a value");
        // The next argument is taken whatever it looks like, so "--tail -1" reaches the range
        // check instead of being reported as an unknown option "-1".
        const juce::String value = takesValue ? args[++i] : juce::String();

        // Both ends are allowed. Text that is no number and a number out of range give the same
        // empty result, so each caller has one message for both.
        auto number = [&] (double lo, double hi) -> std::optional<double>
        {
            const auto v = parseNumber (value);
            if (! v || *v < lo || *v > hi)
                return std::nullopt;
            return v;
        };

        if (arg == "--help" || arg == "-h")
            o.showHelp = true;
        else if (arg == "--list-params")
            o.listParams = true;
        else if (arg == "--preset")
            o.preset = fileFromArgument (value);
        else if (arg == "--set")
        {
            // The first equals sign splits, so "a=b=c" gives the name "a" and the value "b=c". An
            // empty value is accepted, an empty or blank name is not.
            const int eq = value.indexOfChar ('=');
            if (eq <= 0 || value.substring (0, eq).trim().isEmpty())
                return fail ("--set needs name=value, got \"" + value + "\"");
            // Repeated settings are all kept in their order, while a repeated option of another
            // kind overwrites the earlier one.
            o.settings.emplace_back (value.substring (0, eq).trim(), value.substring (eq + 1).trim());
        }
        else if (arg == "--block")
        {
            const auto v = number (1, 65536);
            // "512.5" is refused but "5.12e2" passes as 512. The range check comes first, so the
            // cast below fits an int.
            if (! v || *v != std::floor (*v))
                return fail ("--block needs a whole number of samples from 1 to 65536, got \"" + value + "\"");
            o.blockSize = (int) *v;
        }
        else if (arg == "--rate")
        {
            const auto v = number (minimumRenderRate, maximumRenderRate);
            if (! v)
                return fail ("--rate needs a sample rate from 8000 to 384000 Hz, got \"" + value + "\"");
            o.sampleRate = *v;
        }
        else if (arg == "--tempo")
        {
            const auto v = number (1, 999);
            if (! v)
                return fail ("--tempo needs beats per minute from 1 to 999, got \"" + value + "\"");
            o.tempo = *v;
        }
        else if (arg == "--tail")
        {
            const auto v = number (0, 600);
            if (! v)
                return fail ("--tail needs seconds from 0 to 600, got \"" + value + "\"");
            // Zero is stored as a present value and so differs from an absent option, which means
            // rendering until silence.
            o.tailSeconds = *v;
        }
        else if (isOption)
            return fail ("unknown option " + arg);
        else
            positional.add (arg);
    }

    // Help is decided before the files are counted, so "--help" alone is valid. An argument error
    // anywhere in the line has already returned by now.
    if (o.showHelp)
        return result;
    if (o.listParams)
    {
        if (! positional.isEmpty())
            return fail ("--list-params takes no input or output file");
        return result;
    }
    if (positional.size() != 2)
        return fail (positional.size() < 2 ? "an input and an output file are needed"
                                           : "too many file arguments: " + positional.joinIntoString (" "));

    o.input = fileFromArgument (positional[0]);
    o.output = fileFromArgument (positional[1]);
    return result;
}

} // namespace hvk::render
