/*
 * Finds the built plug-in binaries through JUCE's plug-in hosts and makes instances of them for
 * tests. describeTarvex turns a format into one plug-in description; loadTarvex keeps that result
 * per format, a failure included, and creates instances from it through one long-lived manager.
 * With a probe bundle configured, a second manager and a second set of descriptions do the same
 * for the probe binaries, and two functions also look up symbols in the probe library itself. The
 * stored results are filled without a lock, so the loading functions belong on one thread, the
 * message thread.
 */
#include "PluginLoading.h"

#ifdef TARVEX_PROBE_VST3_BUNDLE
#include <dlfcn.h>
#endif

namespace hvk::test
{
namespace
{
// Lives to the end of the process: the formats keep the loaded modules open.
juce::AudioPluginFormatManager& formatManager()
{
    // Made on the first call and held by a plain pointer, so no destructor runs at exit, after
    // main's JUCE initialiser has gone.
    static auto* manager = []
    {
        auto* m = new juce::AudioPluginFormatManager();
        m->addFormat (new juce::VST3PluginFormat());
        m->addFormat (new juce::LV2PluginFormat());
        return m;
    }();
    return *manager;
}

// On Linux the VST3 binary sits in <bundle>.vst3/Contents/x86_64-linux/.
juce::File vst3Bundle()
{
    // Two steps up: from x86_64-linux to Contents, then to the bundle folder, which is what the
    // VST3 host is given.
    return juce::File (TARVEX_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}
} // namespace

// The strings must equal what JUCE's formats return from getName(), because describeTarvex selects
// the format by comparing the two.
const char* formatName (PluginFormat format)
{
    return format == PluginFormat::vst3 ? "VST3" : "LV2";
}

// Builds a path without checking that the file exists. The lifecycle tests search for this path in
// /proc/self/maps to tell whether a library is loaded.
juce::File tarvexLibrary (PluginFormat format)
{
    if (format == PluginFormat::vst3)
        return juce::File (TARVEX_VST3_BINARY_DIR).getChildFile ("Tarvex.so");
    return juce::File (TARVEX_LV2_BUNDLE).getChildFile ("libTarvex.so");
}

// An empty string means success, and only then is description written.
juce::String describeTarvex (juce::AudioPluginFormatManager& formats, PluginFormat format, juce::PluginDescription& description)
{
    juce::AudioPluginFormat* f = nullptr;
    // Matched by name, so the caller may have added the formats in any order.
    for (auto* candidate : formats.getFormats())
        if (candidate->getName() == formatName (format))
            f = candidate;
    if (f == nullptr)
        return "JUCE was built without this plug-in format";

    juce::String identifier;
    if (format == PluginFormat::vst3)
        identifier = vst3Bundle().getFullPathName();
    else
    {
        // LV2 hosts find bundles by URI, after scanning the bundle's parent folder.
        const auto folder = juce::File (TARVEX_LV2_BUNDLE).getParentDirectory();
        // The returned paths are not needed: the scan is run so that the LV2 host knows the bundle
        // before it is asked for the URI. The flags ask for subfolders too and leave out plug-ins
        // that need asynchronous creation.
        f->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), true, false);
        identifier = TARVEX_LV2_URI;
    }

    juce::OwnedArray<juce::PluginDescription> types;
    f->findAllTypesForFile (types, identifier);
    if (types.size() != 1)
        return "expected one plug-in in " + identifier + ", found " + juce::String (types.size());
    // Copied, because types deletes its descriptions on return.
    description = *types[0];
    return {};
}

std::unique_ptr<juce::AudioPluginInstance> loadTarvex (PluginFormat format, double sampleRate, int blockSize,
                                                       juce::String& error)
{
    static juce::PluginDescription descriptions[2];
    static juce::String describeErrors[2];
    static bool described[2] = {};
    const int i = format == PluginFormat::vst3 ? 0 : 1;
    // The flag is set after a failure as well, so a missing plug-in is searched for once and later
    // calls repeat the same error.
    if (! described[i])
    {
        describeErrors[i] = describeTarvex (formatManager(), format, descriptions[i]);
        described[i] = true;
    }
    if (describeErrors[i].isNotEmpty())
    {
        error = describeErrors[i];
        return nullptr;
    }
    return formatManager().createPluginInstance (descriptions[i], sampleRate, blockSize, error);
}

#ifdef TARVEX_PROBE_VST3_BUNDLE
namespace
{
juce::File probeLibrary (PluginFormat format)
{
    return juce::File (format == PluginFormat::vst3 ? TARVEX_PROBE_VST3_LIBRARY : TARVEX_PROBE_LV2_LIBRARY);
}

// A manager of its own: its LV2 host knows only the probe's bundle, which
// carries the plug-in's URI.
juce::AudioPluginFormatManager& probeFormatManager()
{
    // VST3 goes in first and LV2 second, because probeDescription fetches the format by index, 0
    // or 1.
    static auto* manager = []
    {
        auto* m = new juce::AudioPluginFormatManager();
        m->addFormat (new juce::VST3PluginFormat());
        m->addFormat (new juce::LV2PluginFormat());
        return m;
    }();
    return *manager;
}

// The probe's description in the format, found once (finding it may make an
// instance); null, with the reason in error, if it is not there.
const juce::PluginDescription* probeDescription (PluginFormat format, juce::String& error)
{
    static juce::PluginDescription descriptions[2];
    static juce::String describeErrors[2];
    static bool described[2] = {};
    const int i = format == PluginFormat::vst3 ? 0 : 1;
    if (! described[i])
    {
        juce::AudioPluginFormat* f = probeFormatManager().getFormat (i);
        juce::String identifier = TARVEX_PROBE_VST3_BUNDLE;
        if (format == PluginFormat::lv2)
        {
            f->searchPathsForPlugins (juce::FileSearchPath (TARVEX_PROBE_LV2_FOLDER), true, false);
            identifier = TARVEX_LV2_URI;
        }
        juce::OwnedArray<juce::PluginDescription> types;
        f->findAllTypesForFile (types, identifier);
        if (types.size() == 1)
            descriptions[i] = *types[0];
        else
            describeErrors[i] = "expected one plug-in in " + identifier + ", found " + juce::String (types.size());
        described[i] = true;
    }
    if (describeErrors[i].isNotEmpty())
    {
        error = describeErrors[i];
        return nullptr;
    }
    // Points into the static array, so it stays valid for the rest of the process and the caller
    // must not delete it.
    return &descriptions[i];
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> loadTarvexProbe (PluginFormat format, double sampleRate, int blockSize,
                                                            juce::String& error)
{
    const auto* description = probeDescription (format, error);
    if (description == nullptr)
        return nullptr;
    return probeFormatManager().createPluginInstance (*description, sampleRate, blockSize, error);
}

std::unique_ptr<juce::AudioPluginInstance> loadTarvexProbeWithModulationSeed (PluginFormat format, double sampleRate,
                                                                              int blockSize, uint32_t modulationSeed,
                                                                              juce::String& error)
{
    // The instance draws its seeds as it is made: the binary is opened (and
    // described) first to fix them; the host's own opening then finds it loaded.
    if (probeDescription (format, error) == nullptr)
        return nullptr;
    // This handle keeps the library mapped from fixing the seed until the instance exists;
    // otherwise an unload in between would lose the fixed seed. RTLD_LOCAL keeps its symbols from
    // resolving those of other libraries.
    void* library = dlopen (probeLibrary (format).getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        error = dlerror();
        return nullptr;
    }
    const auto fix = reinterpret_cast<void (*) (uint32_t)> (dlsym (library, "tarvexProbeFixModulationSeeds"));
    const auto draw = reinterpret_cast<void (*)()> (dlsym (library, "tarvexProbeDrawModulationSeeds"));
    std::unique_ptr<juce::AudioPluginInstance> p;
    if (fix == nullptr || draw == nullptr)
        error = "the probe binary has no modulation seed entry points";
    else
    {
        fix (modulationSeed);
        p = loadTarvexProbe (format, sampleRate, blockSize, error);
        // Called even when no instance came back, so each fix is followed by its draw.
        draw();
    }
    // Gives up this function's reference only; the host holds its own for a live instance.
    dlclose (library);
    return p;
}

void* probeEntryPoint (PluginFormat format, const char* name)
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking never
    // loads it.
    void* library = dlopen (probeLibrary (format).getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        return nullptr;
    void* entry = dlsym (library, name);
    // Balances the dlopen above. The returned address is good only while something else, such as a
    // live instance, keeps the library loaded.
    dlclose (library);
    return entry;
}
#endif

} // namespace hvk::test
