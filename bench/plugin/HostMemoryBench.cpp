// The memory a host pays for each instance of the built plug-in, against the
// peer reverb (dragonfly-reverb's Hall, LV2), in one host: JUCE's own hosting
// classes, as a JUCE-based host loads them. Each configuration (plug-in,
// format, block size) runs in a process of its own, so that what one loaded
// library keeps does not count for the next: the host creates one instance on
// its message thread, prepares it at 48 kHz stereo and plays noise at
// -20 dBFS through it at real-time pace on an audio thread of its own for a
// few seconds, its message loop running as a host's does; then it adds four
// more and plays all five the same way. Printed: the resident growth of the
// process for the first instance (the library's own share included) and for
// each further one (goal: at most 10 MB), with the heap in use beside it.
// Each plug-in stays at its defaults (ours: Init).
//
// Run it pinned (taskset -c N): the children inherit the affinity.

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include "tests/support/MessageLoop.h"
#include "tests/support/ResidentMemory.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double playSeconds = 3.0;
constexpr int furtherInstances = 4;

struct Plugin
{
    const char* name;
    const char* format;     // "VST3" or "LV2"
    const char* identifier; // VST3 binary's folder or LV2 URI
    const char* lv2Folder;  // the bundle, where the host does not look by itself
};

const Plugin plugins[] = {
    { "Tarvex VST3", "VST3", TARVEX_VST3_BINARY_DIR, "" },
    { "Tarvex LV2", "LV2", TARVEX_LV2_URI, TARVEX_LV2_BUNDLE },
    { "dragonfly Hall LV2", "LV2", "https://github.com/michaelwillis/dragonfly-reverb", "" },
};

double residentBytes()
{
    return (double) hvk::test::residentBytes();
}

double heapInUse()
{
    const auto m = mallinfo2();
    return (double) (m.uordblks + m.hblkhd);
}

// Plays every instance block by block at real-time pace on its own thread,
// while the message loop runs here.
void play (std::vector<std::unique_ptr<juce::AudioPluginInstance>>& instances, int block, double seconds)
{
    std::atomic<bool> finished { false };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, block);
                           juce::MidiBuffer midi;
                           std::minstd_rand noise (7);
                           std::uniform_real_distribution<float> level (-0.1f, 0.1f);
                           const int blocks = (int) (seconds * rate / block);
                           const auto start = std::chrono::steady_clock::now();
                           for (int k = 0; k < blocks; ++k)
                           {
                               std::this_thread::sleep_until (start + std::chrono::duration<double> (k * block / rate));
                               for (auto& p : instances)
                               {
                                   for (int c = 0; c < 2; ++c)
                                       for (int i = 0; i < block; ++i)
                                           buffer.setSample (c, i, level (noise));
                                   p->processBlock (buffer, midi);
                               }
                           }
                           finished = true;
                       });
    while (! finished)
    {
        hvk::test::pumpMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    audio.join();
}

// Diagnostic: with TARVEX_MEM_DUMP=PREFIX, writes PREFIX-STAGE.smaps and PREFIX-STAGE.malloc.
void dump (const char* stage)
{
    const char* prefix = std::getenv ("TARVEX_MEM_DUMP");
    if (prefix == nullptr)
        return;
    const std::string base = std::string (prefix) + "-" + stage;
    if (FILE* out = std::fopen ((base + ".malloc").c_str(), "w"))
    {
        malloc_info (0, out);
        std::fclose (out);
    }
    if (FILE* in = std::fopen ("/proc/self/smaps", "r"))
    {
        if (FILE* out = std::fopen ((base + ".smaps").c_str(), "w"))
        {
            char line[4096];
            while (std::fgets (line, sizeof (line), in) != nullptr)
                std::fputs (line, out);
            std::fclose (out);
        }
        std::fclose (in);
    }
}

// One configuration, in this process: prints "first further heapFirst heapFurther".
int measure (const Plugin& plugin, int block)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    juce::AudioPluginFormat* format = nullptr;
    for (auto* f : formats.getFormats())
        if (f->getName() == plugin.format)
            format = f;
    if (format == nullptr)
    {
        std::fprintf (stderr, "this host was built without %s\n", plugin.format);
        return 1;
    }
    if (std::strlen (plugin.lv2Folder) > 0)
    {
        auto folder = juce::File (plugin.lv2Folder);
        if (folder.hasFileExtension ("lv2"))
            folder = folder.getParentDirectory();
        format->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), true, false);
    }
    juce::String identifier = plugin.identifier;
    if (juce::String (plugin.format) == "VST3") // the bundle: <bundle>.vst3/Contents/x86_64-linux/<binary>
        identifier = juce::File (identifier).getParentDirectory().getParentDirectory().getFullPathName();
    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, identifier);
    if (types.size() != 1)
    {
        std::fprintf (stderr, "%s: found %d plug-ins at %s\n", plugin.name, types.size(), identifier.toRawUTF8());
        return 1;
    }

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    auto add = [&]
    {
        juce::String error;
        auto p = formats.createPluginInstance (*types[0], rate, block, error);
        if (p == nullptr)
        {
            std::fprintf (stderr, "%s: %s\n", plugin.name, error.toRawUTF8());
            return false;
        }
        p->enableAllBuses();
        p->setPlayConfigDetails (2, 2, rate, block);
        p->prepareToPlay (rate, block);
        instances.push_back (std::move (p));
        return true;
    };

    dump ("start");
    const double start = residentBytes(), heapStart = heapInUse();
    if (! add())
        return 1;
    play (instances, block, playSeconds);
    const double one = residentBytes(), heapOne = heapInUse();
    dump ("one");
    for (int i = 0; i < furtherInstances; ++i)
        if (! add())
            return 1;
    play (instances, block, playSeconds);
    const double all = residentBytes(), heapAll = heapInUse();
    dump ("all");
    std::printf ("%.0f %.0f %.0f %.0f\n", one - start, (all - one) / furtherInstances, heapOne - heapStart,
                 (heapAll - heapOne) / furtherInstances);
    std::fflush (stdout);
    for (auto& p : instances)
        p->releaseResources();
    instances.clear();
    return 0;
}

struct Row
{
    double first = 0, further = 0, heapFirst = 0, heapFurther = 0;
};

std::map<std::pair<int, int>, Row>& rows()
{
    static std::map<std::pair<int, int>, Row> r;
    return r;
}

std::string self;

void hostMemory (benchmark::State& state)
{
    const int plugin = (int) state.range (0), block = (int) state.range (1);
    state.SetLabel (plugins[plugin].name);
    for (auto _ : state)
    {
        const std::string command = self + " --measure " + std::to_string (plugin) + " " + std::to_string (block);
        Row row;
        bool ok = false;
        if (FILE* child = popen (command.c_str(), "r"))
        {
            ok = std::fscanf (child, "%lf %lf %lf %lf", &row.first, &row.further, &row.heapFirst, &row.heapFurther) == 4;
            ok = pclose (child) == 0 && ok;
        }
        if (! ok)
        {
            state.SkipWithError ("the host could not load or play the plug-in");
            return;
        }
        rows()[{ plugin, block }] = row;
        state.SetIterationTime (1.0);
        state.counters["MB_first"] = row.first / 1048576.0;
        state.counters["MB_per_instance"] = row.further / 1048576.0;
    }
}

BENCHMARK (hostMemory)
    ->ArgNames ({ "plugin", "block" })
    ->ArgsProduct ({ { 0, 1, 2 }, { 64, 512 } })
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

void printTable()
{
    if (rows().empty())
        return;
    std::printf ("\nResident growth in one JUCE host, 48 kHz stereo, defaults, after %.0f s of noise at real-time pace\n",
                 playSeconds);
    std::printf ("%-20s %6s | %12s %16s | %14s %16s\n", "plug-in", "block", "first (MB)", "each further (MB)", "heap first (MB)",
                 "heap further (MB)");
    for (const auto& [key, row] : rows())
        std::printf ("%-20s %6d | %12.1f %16.1f | %14.1f %16.1f\n", plugins[key.first].name, key.second,
                     row.first / 1048576.0, row.further / 1048576.0, row.heapFirst / 1048576.0, row.heapFurther / 1048576.0);
    std::printf ("(goal: each further instance of ours adds at most 10 MB)\n");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 4 && std::strcmp (argv[1], "--measure") == 0)
    {
        const int plugin = std::atoi (argv[2]);
        if (plugin < 0 || plugin >= (int) std::size (plugins))
            return 1;
        return measure (plugins[plugin], std::atoi (argv[3]));
    }
    char path[4096] = {};
    const auto length = readlink ("/proc/self/exe", path, sizeof (path) - 1);
    self = length > 0 ? std::string (path, (size_t) length) : std::string (argv[0]);
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    return 0;
}
