#pragma once

// The editor side of presets: the preset menu built from the folder tree, and
// the flows behind its items (save under a name, import, export, show the
// folder). Files are loaded and written by the processor through GUI events.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace hvk
{
class PluginEditor;

// Order of preset files and folders: natural, case-insensitive, by name
// without extension, then by extension.
int comparePresetFiles (const juce::File& a, const juce::File& b);
// Sorted sub-folders and files (matching the wildcard) of a folder.
juce::Array<juce::File> listPresetFolders (const juce::File& folder);
juce::Array<juce::File> listPresetFiles (const juce::File& folder, const juce::String& wildcard);

class PresetGUIManager : public juce::Component
{
public:
    enum MenuIds
    {
        saveItemId = 1,
        importItemId = 2,
        exportItemId = 3,
        showFolderItemId = 9,
        firstPresetItemId = 1024
    };

    static constexpr int maxMenuDepth = 6;
    static constexpr int maxMenuEntries = 65535;

    PresetGUIManager (const juce::ValueTree& pluginData, const juce::String& productName, const juce::String& extension,
                      juce::File presetFolder, const juce::Identifier& loadEventType, const juce::Identifier& exportEventType);
    ~PresetGUIManager() override;

    void showPresetMenu (juce::Component* target, const juce::String& currentName);
    // The menu as shown (also rebuilds menuIdToFile).
    juce::PopupMenu buildPresetMenu();
    void presetMenuAction (const int& id);
    void saveCurrentProgramFlow (juce::UndoManager* undoManager, const juce::String& currentName);
    void addFolderToMenu (juce::PopupMenu& menu, std::map<int, juce::String>& idToFile, const juce::File& folder,
                          const juce::String& wildcard, int depth);
    juce::String getFileWildcard() const;
    juce::String getExtension() const;

    // The file a preset name is saved to; empty when the name would leave the
    // preset folder.
    juce::File getFileForPresetName (const juce::String& name) const;
    // The save flow after the name was entered (and written).
    void saveUnderName (const juce::String& name);
    void importFlow();
    void exportFlow();
    // What the import dialog's answer does: a file of ours is loaded.
    void importChosenFile (const juce::File& file);
    // The export dialog's start folder: one that exists.
    juce::File exportStartFolder() const;
    // The file with the preset extension appended when it has none of ours.
    juce::File withPresetExtension (const juce::File& file) const;
    // What the export dialog's answer does: the file, with the extension.
    void exportChosenFile (const juce::File& chosen);

    juce::String productName;
    juce::String currentProgramName;
    juce::File presetFolder;
    std::function<void (const juce::String&)> loadPresetCallback;
    std::function<void (const juce::String&)> exportPresetCallback;
    PluginEditor* editor = nullptr; // not owned
    juce::ValueTree pluginData;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::map<int, juce::String> menuIdToFile;
    std::vector<juce::String> fileExtensions;
    // How a preset that could not be written is reported; a message box when empty.
    std::function<void (const juce::String& reason)> showWriteFailure;

private:
    void postEvent (const juce::Identifier& type, const juce::String& path);
    void writePreset (const juce::File& file);
    void postExport (const juce::File& file);
    void exportTo (const juce::File& file);
    void reportWriteFailure (const juce::String& reason);
};
} // namespace hvk
