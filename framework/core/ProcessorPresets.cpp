// Presets, the Init preset, the program name and the GUI-event inbox.

#include "framework/core/BoundedFileRead.h"
#include "framework/core/DataFolder.h"
#include "framework/core/Identifiers.h"
#include "framework/core/PluginProcessor.h"
#include "framework/core/ProductInfo.h"

namespace hvk
{
namespace
{
// Moves whole plug-in states between preset files and the live tree, and turns nodes added under
// the GUI event node into load and export calls. A load reads the file within a size limit, passes
// the bytes to restoreState and then names the program after the file; an export writes what
// getStateInformation produces. isLoadingProgram and isSavingProgram are set meanwhile, and the
// state code reads them to treat bypass, undo history and session values differently.
// loadOrCreateInitPreset has to capture defaultState before it restores anything, because
// restoreState merges onto it.
constexpr juce::int64 maximumPresetBytes = (juce::int64) maximumStateBytes;

// An empty File stands for failure here and in both folder getters, so callers compare with
// juce::File() before using the result. Asking for a folder also creates it.
juce::File makeFolder (const juce::File& folder)
{
    if (folder == juce::File())
        return {};

    return folder.createDirectory().wasOk() && folder.isDirectory() ? folder : juce::File();
}
} // namespace

juce::File PluginProcessor::getDataFolder() const
{
    return makeFolder (getDataFolderPath());
}

juce::File PluginProcessor::getDataSubFolder (const juce::String& name) const
{
    const juce::File folder = getDataFolder();

    // An empty name would make getChildFile return the data folder itself.
    if (folder == juce::File() || name.isEmpty())
        return {};

    return makeFolder (folder.getChildFile (name));
}

const juce::String PluginProcessor::getProgramName (int)
{
    // Presets in subfolders have '/' in their stored name: "Pads/Warm" reaches the host as
    // "Pads|Warm", and changeProgramName turns it back.
    return params.getProperty (id::progname).toString().replaceCharacter ('/', '|');
}

void PluginProcessor::changeProgramName (int, const juce::String& newName)
{
    const juce::String name = newName.substring (0, maximumProgramNameLength).replaceCharacter ('|', '/');
    writeOnMessageThread ([this, name]
                          {
                              params.setProperty (id::progname, name, nullptr);
                          });
}

void PluginProcessor::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // ValueTree's != compares node identity, not content, so another node of the same type is
    // ignored.
    if (! parent.hasType (id::guievents) || parent != guiEvents)
        return;

    // Commands that arrive with a loaded state or preset are dropped unread.
    if (! isMergingState)
        handleGuiEvent (child);

    // Removed once handled, so commands do not pile up, and without the undo manager, so an undo
    // cannot bring one back. The parent is checked again because the handler may already have
    // moved the child.
    if (child.getParent() == parent)
        parent.removeChild (child, nullptr);
}

void PluginProcessor::handleGuiEvent (juce::ValueTree& event)
{
    if (event.hasType (id::loadprogram))
    {
        const juce::String path = event.getProperty (id::filepath).toString();

        if (juce::File::isAbsolutePath (path))
            loadProgramFile (juce::File (path));
        else
            reportFileError ("The preset could not be loaded: \"" + path + "\" is not a full path.");
    }
    else if (event.hasType (id::exportprogram))
    {
        const juce::String path = event.getProperty (id::filepath).toString();

        if (juce::File::isAbsolutePath (path))
            exportProgramFile (juce::File (path));
        else
            reportFileError ("The preset could not be exported: \"" + path + "\" is not a full path.");
    }
}

bool PluginProcessor::exportProgramFile (const juce::File& file)
{
    juce::MemoryBlock state;
    {
        // Makes getStateInformation leave out the session values; the flag is restored at the end
        // of this block.
        const juce::ScopedValueSetter<bool> preset (isSavingProgram, true);
        getStateInformation (state);
    }

    // The order matters: the parent folder must exist before replaceWithData writes its temporary
    // file beside the target and swaps it in.
    if (file.isDirectory() || ! file.getParentDirectory().createDirectory().wasOk() || ! file.replaceWithData (state.getData(), state.getSize()))
    {
        reportFileError ("The preset could not be written to " + file.getFullPathName());
        return false;
    }

    return true;
}

void PluginProcessor::loadProgramFile (const juce::File& file)
{
    if (isLoadingProgram)
        return;

    // Cleared on each return path. Left set, the flag would block later loads and stop timerUpdate
    // before it writes host values into the tree.
    struct LoadingFlag
    {
        std::atomic<bool>& flag;
        explicit LoadingFlag (std::atomic<bool>& f) : flag (f) { flag = true; }
        ~LoadingFlag() { flag = false; }
    } loading (isLoadingProgram);

    juce::MemoryBlock bytes;

    switch (readBoundedFile (file, (size_t) maximumPresetBytes, bytes))
    {
        case FileReadResult::ok: break;
        case FileReadResult::missing:
            reportFileError ("The preset " + file.getFullPathName() + " does not exist or cannot be opened.");
            return;
        case FileReadResult::notRegular:
            reportFileError ("The preset " + file.getFullPathName() + " is not a regular file (a folder, device or pipe) and was not loaded.");
            return;
        case FileReadResult::tooLarge:
            reportFileError ("The preset " + file.getFullPathName() + " is larger than 16 MB and was not loaded.");
            return;
        case FileReadResult::unreadable:
            reportFileError ("The preset " + file.getFullPathName() + " could not be read.");
            return;
    }

    // A rejected state returns before the merge, so the tree and the queued host values stay as
    // they were.
    if (! restoreState (bytes.getData(), bytes.getSize()))
    {
        reportFileError ("The file " + file.getFullPathName() + " holds no preset of this plug-in.");
        return;
    }

    const juce::File presets = getDataSubFolder (product::presetsFolder);
    juce::String programName;

    // Inside the presets folder the name keeps its subfolder ("Pads/Warm"); elsewhere it is the
    // bare file name ("Warm").
    if (presets != juce::File() && file.isAChildOf (presets))
        programName = file.withFileExtension ({}).getRelativePathFrom (presets).replaceCharacter ('\\', '/');
    else
        programName = file.getFileNameWithoutExtension();

    // Set after restoreState, whose merge can bring in the name stored in the file.
    params.setProperty (id::progname, programName.substring (0, maximumProgramNameLength), undoManager.get());
}

void PluginProcessor::loadOrCreateInitPreset (InitSource source)
{
    juce::MemoryBlock initial;
    {
        const juce::ScopedValueSetter<bool> preset (isSavingProgram, true);
        getStateInformation (initial);
    }

    // Parsed back from saved bytes, so the defaults have the same form as a loaded state; with
    // XML, stripTransientState also turns number texts back into numbers.
    defaultState = parseStateData (initial.getData(), initial.getSize());
    stripTransientState (defaultState);

    // For another source both files stay empty, so no preset is read or written and the captured
    // state is restored below.
    const juce::File presets = source == InitSource::usersInitPreset ? getDataSubFolder (product::presetsFolder) : juce::File();
    const juce::File initFile = presets != juce::File()
                                    ? presets.getChildFile (product::initPresetName).withFileExtension (product::presetExtension)
                                    : juce::File();

    // Once the creation is recorded, an Init preset the user deletes is not written again.
    if (initFile != juce::File() && ! initFile.exists() && ! (bool) globalParams.getProperty (id::initpresetcreated, false))
    {
        // Recorded only once the file really exists, so a failed write is tried again.
        if (initFile.replaceWithData (initial.getData(), initial.getSize()))
            globalParams.setProperty (id::initpresetcreated, true, nullptr);
        else
            reportFileError ("The Init preset could not be written to " + initFile.getFullPathName());
    }

    if (initFile != juce::File() && initFile.existsAsFile())
        loadProgramFile (initFile);
    else
        restoreState (initial.getData(), initial.getSize());

    // From here on notifyHostParameterChange opens gestures, which it skips while this tree is
    // invalid.
    initPresetState = pluginData.createCopy();

    // loadProgramFile keeps its undo steps, unlike a plain restoreState, so they are cleared here.
    undoManager->clearUndoHistory();
    params.setProperty (id::presetundotimestamp, undoManager->getTimeOfUndoTransaction().toMilliseconds(), nullptr);

    // Read after the restore, so values from the user's Init preset become the host's defaults.
    for (auto* p : hostParams)
        p->defaultValue = p->value.load();

    // Built: the message thread may reach this instance from now on.
    messageThread.release();
}
} // namespace hvk
