/*
 * Numbers the files of the preset folder tree as pop-up menu items and carries out the choice made
 * there. buildPresetMenu fills menuIdToFile as it adds items, and presetMenuAction looks the
 * answer up in that map. Loading and writing are requests: an event with the file path is appended
 * to the guievents child of the plug-in's tree. Saving and exporting meet in postExport, which
 * also collects the processor's error text. Menus and dialogs answer later, so their callbacks
 * hold a SafePointer and do nothing once the manager is gone. showPresetMenu sets the editor that
 * the later steps use for undo, dialogs and errors.
 */
#include "framework/gui/PresetGUIManager.h"

#include "framework/core/Identifiers.h"
#include "framework/core/PluginProcessor.h"
#include "framework/gui/DesktopOpener.h"
#include "framework/gui/InputBoxSheet.h"
#include "framework/gui/PluginEditor.h"
#include "framework/gui/PresetSection.h"

#include <algorithm>

namespace hvk
{
// A negative result puts a first. Numbers inside names compare by value, so "Pad 2" comes before
// "Pad 10", where plain text order would give the reverse.
int comparePresetFiles (const juce::File& a, const juce::File& b)
{
    const int byName = a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension(), false);

    if (byName != 0)
        return byName;

    // Reached only when the names compare as equal; "Pad.a" then comes before "Pad.b".
    return a.getFileExtension().compareNatural (b.getFileExtension(), false);
}

namespace
{
// The search stays in this one folder (the false passed to the iterator); callers descend
// themselves and count the depth. A missing folder gives an empty array, not an error.
juce::Array<juce::File> listSorted (const juce::File& folder, const juce::String& wildcard, int what)
{
    juce::Array<juce::File> result;

    if (! folder.isDirectory())
        return result;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, wildcard, what))
        result.add (entry.getFile());

    // Directory iteration promises no order, while the menu and the previous and next arrows both
    // rely on this one. std::sort needs a strict comparison, hence "< 0": of two equal files
    // neither may count as less.
    std::sort (result.begin(), result.end(), [] (const juce::File& x, const juce::File& y)
               {
                   return comparePresetFiles (x, y) < 0;
               });
    return result;
}

// Tells whether a sub-menu would have anything to show. The iterator starts before the first item,
// so next() has to run before getItem().
bool hasNonSeparatorItem (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            return true;

    return false;
}
} // namespace

juce::Array<juce::File> listPresetFolders (const juce::File& folder)
{
    return listSorted (folder, "*", juce::File::findDirectories);
}

juce::Array<juce::File> listPresetFiles (const juce::File& folder, const juce::String& wildcard)
{
    return listSorted (folder, wildcard, juce::File::findFiles);
}

// A ValueTree is a handle to shared data, so events posted here reach listeners of the same tree
// elsewhere. The event types are captured by value because the callbacks outlive the constructor's
// arguments. The extension added here is the first in the list and so the one used for saving;
// later entries are only accepted on import and export.
PresetGUIManager::PresetGUIManager (const juce::ValueTree& data, const juce::String& product, const juce::String& extension,
                                    juce::File folder, const juce::Identifier& loadEventType, const juce::Identifier& exportEventType)
    : productName (product), presetFolder (folder), pluginData (data)
{
    fileExtensions.push_back (extension);
    loadPresetCallback = [this, loadEventType] (const juce::String& path)
    {
        postEvent (loadEventType, path);
    };
    exportPresetCallback = [this, exportEventType] (const juce::String& path)
    {
        postEvent (exportEventType, path);
    };
}

PresetGUIManager::~PresetGUIManager()
{
    // Done in the body so that an open dialog goes while the other members still exist. Left to
    // member destruction, fileExtensions and menuIdToFile would already be gone by then.
    fileChooser.reset();
}

// Listeners of the tree run inside appendChild, before this method returns. postExport depends on
// that when it reads the processor's error straight after posting.
void PresetGUIManager::postEvent (const juce::Identifier& type, const juce::String& path)
{
    auto events = pluginData.getChildWithName (id::guievents);

    if (! events.isValid())
        return;

    juce::ValueTree event (type);
    // The path must be set before the event joins the tree, because listeners see the event at the
    // moment it is appended.
    event.setProperty (id::filepath, path, nullptr);
    events.appendChild (event, nullptr);
}

juce::String PresetGUIManager::getExtension() const
{
    // The "*" makes a caller's "*." + getExtension() come out as "*.*" when the list is empty.
    return fileExtensions.empty() ? juce::String ("*") : fileExtensions.front();
}

// Joins the extensions with semicolons, the list form juce::FileChooser takes: "a" and "b" become
// "*.a;*.b".
juce::String PresetGUIManager::getFileWildcard() const
{
    juce::String wildcard;

    for (size_t i = 0; i < fileExtensions.size(); ++i)
        wildcard << (i == 0 ? "*." : ";*.") << fileExtensions[i];

    return wildcard.isEmpty() ? juce::String ("*.*") : wildcard;
}

// Ids follow from the size of idToFile, which the whole recursion shares, so an id is unique
// across all sub-menus. Sub-folders go first: if the only one holds three presets, they get 1024
// to 1026 and the first file of the folder itself gets 1027. PresetSection::collectPresetFiles
// walks in the same order to the same depth; change both together, or the arrows no longer follow
// the menu.
void PresetGUIManager::addFolderToMenu (juce::PopupMenu& menu, std::map<int, juce::String>& idToFile, const juce::File& folder,
                                        const juce::String& wildcard, int depth)
{
    if (depth > maxMenuDepth || (int) idToFile.size() > maxMenuEntries)
        return;

    // Only the outermost call clears the map. Clearing further down would hand out ids that
    // earlier sub-menus already use.
    if (depth == 0)
        idToFile.clear();

    for (const auto& sub : listPresetFolders (folder))
    {
        juce::PopupMenu subMenu;
        addFolderToMenu (subMenu, idToFile, sub, wildcard, depth + 1);

        // A folder with no presets at any level down to the depth limit is left out, since its
        // sub-menu would open empty.
        if (hasNonSeparatorItem (subMenu))
            menu.addSubMenu (sub.getFileNameWithoutExtension(), subMenu, true);
    }

    for (const auto& file : listPresetFiles (folder, wildcard))
    {
        if ((int) idToFile.size() > maxMenuEntries)
            return;

        // Taken before the insertion below, which makes the map one larger and so moves the next
        // id on.
        const int itemId = firstPresetItemId + (int) idToFile.size();
        menu.addItem (itemId, file.getFileNameWithoutExtension(), true, false);
        idToFile[itemId] = file.getFullPathName();
    }
}

// Presets are renumbered on each build, so an id is only meaningful with the map made along with
// its menu. The action ids lie below firstPresetItemId and cannot collide with a preset.
juce::PopupMenu PresetGUIManager::buildPresetMenu()
{
    juce::PopupMenu menu;

    if (productName.isNotEmpty())
        menu.addSectionHeader (productName);

    addFolderToMenu (menu, menuIdToFile, presetFolder, "*." + getExtension(), 0);
    menu.addSeparator();
    menu.addItem (saveItemId, "save current preset..", true, false);
    menu.addItem (importItemId, "import preset..", true, false);
    menu.addItem (exportItemId, "export current preset..", true, false);
    menu.addItem (showFolderItemId, "manage presets in finder..", true, false);
    return menu;
}

// Keeps the editor and the name for the steps that run after the menu has closed. With a null
// target the editor becomes null too: the menu opens with default options, and saving goes on
// without undo or the processor's error text.
void PresetGUIManager::showPresetMenu (juce::Component* target, const juce::String& currentName)
{
    editor = target != nullptr ? target->findParentComponentOfClass<PluginEditor>() : nullptr;
    currentProgramName = currentName;

    juce::PopupMenu menu = buildPresetMenu();
    juce::PopupMenu::Options options;

    if (target != nullptr)
    {
        juce::Component* areaComponent = target;

        // Inside a PresetSection the menu lines up with the whole strip, not just the name label.
        // The minimum width is converted from screen units to the target's own, which differ when
        // the interface is scaled.
        if (auto* section = target->findParentComponentOfClass<PresetSection>())
            areaComponent = section;

        const auto area = areaComponent->getScreenBounds();
        options = options.withTargetComponent (target)
                      .withTargetScreenArea (area)
                      .withMinimumWidth (target->getLocalArea (nullptr, area).getWidth())
                      .withMaximumNumColumns (1);
    }

    menu.showMenuAsync (options, [safe = juce::Component::SafePointer<PresetGUIManager> (this)] (int result)
                        {
                            if (safe != nullptr)
                                safe->presetMenuAction (result);
                        });
}

// A dismissed menu answers 0, which ends in the default case. Values from 1024 up are presets.
void PresetGUIManager::presetMenuAction (const int& itemId)
{
    if (itemId >= firstPresetItemId)
    {
        const auto it = menuIdToFile.find (itemId);
        loadPresetCallback (it != menuIdToFile.end() ? it->second : juce::String());
        return;
    }

    switch (itemId)
    {
        case saveItemId:
            saveCurrentProgramFlow (editor != nullptr ? editor->getUndoManager() : nullptr, currentProgramName);
            break;
        case importItemId: importFlow(); break;
        case exportItemId: exportFlow(); break;
        case showFolderItemId:
            // Before the first save the folder may not exist yet, and there would be nothing to
            // show.
            presetFolder.createDirectory();
            openInDesktopOrReport (presetFolder.getFullPathName(), "The preset folder could not be shown.", editor);
            break;
        default: break;
    }
}

// Separators in the name become sub-folders: "Bass/Deep" with the extension "trvxpreset" gives
// Bass/Deep.trvxpreset below the preset folder. An empty File means the name cannot be used, and
// saveUnderName stops on it.
juce::File PresetGUIManager::getFileForPresetName (const juce::String& name) const
{
    if (presetFolder == juce::File() || name.trim().isEmpty())
        return {};

    const juce::File file = presetFolder.getChildFile (name).withFileExtension (getExtension());

    // A name with ".." or a leading separator must not write outside the folder.
    if (! file.isAChildOf (presetFolder))
        return {};

    return file;
}

void PresetGUIManager::saveCurrentProgramFlow (juce::UndoManager* undoManager, const juce::String& currentName)
{
    const juce::String prompt = "Edit the preset name here. Create preset subfolders by adding path separators (\"Category/Presetname\").";

    showInputBoxSheet ("Add preset to menu.", prompt.toStdString(), currentName.toStdString(), editor,
                       [safe = juce::Component::SafePointer<PresetGUIManager> (this), undoManager] (int result, std::string text)
                       {
                           if (result != 0 || safe == nullptr)
                               return;

                           const juce::String name = juce::String::fromUTF8 (text.c_str());
                           auto params = safe->pluginData.getChildWithName (id::params);

                           if (params.isValid())
                           {
                               // Set before saveUnderName posts the export, so the tree already
                               // holds the new name when the file is written. The name stays set
                               // even if the user then declines to overwrite a file.
                               params.setProperty (id::progname, name, undoManager);
                               // Read after the name was set, since that change may itself open
                               // the transaction whose time is wanted. Without an undo manager the
                               // stamp is 0.
                               const juce::int64 stamp = undoManager != nullptr ? undoManager->getTimeOfUndoTransaction().toMilliseconds() : 0;
                               params.setProperty (id::presetundotimestamp, stamp, undoManager);
                           }

                           safe->saveUnderName (name);
                       });
}

void PresetGUIManager::saveUnderName (const juce::String& name)
{
    const juce::File file = getFileForPresetName (name);

    if (file == juce::File())
        return;

    if (! file.exists())
    {
        writePreset (file);
        return;
    }

    const bool isInit = file.getFileNameWithoutExtension().equalsIgnoreCase ("init");
    const juce::String title = isInit ? "Replace Init preset?" : "Replace existing preset?";
    const juce::String message = isInit ? "The Init preset gets automatically loaded when new instances of Tarvex are created. "
                                          "Do you want to overwrite the initial settings?"
                                        : "\"" + name + "\" already exists in the presets folder. Do you want to overwrite the file?";

    // With a callback the box returns at once, and OK arrives later as 1. The file is captured by
    // value because this method has ended by then.
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, message, " OK ", "Cancel", editor,
                                        juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<PresetGUIManager> (this), file] (int result)
                                                                             {
                                                                                 if (result == 1 && safe != nullptr)
                                                                                     safe->writePreset (file);
                                                                             }));
}

// createDirectory also makes missing parents and succeeds when the folder is already there, so a
// name with a new category needs no extra step. If it fails, nothing is posted.
void PresetGUIManager::writePreset (const juce::File& file)
{
    const auto folder = file.getParentDirectory().createDirectory();

    if (folder.failed())
    {
        reportWriteFailure ("The folder " + file.getParentDirectory().getFullPathName() + " could not be created: " + folder.getErrorMessage());
        return;
    }

    postExport (file);
}

void PresetGUIManager::postExport (const juce::File& file)
{
    // The processor writes the file while the event is posted, and keeps the
    // reason when it could not.
    auto* processor = editor != nullptr ? &editor->getPluginProcessor() : nullptr;

    // A message left from an earlier attempt would otherwise be reported as the failure of this
    // one.
    if (processor != nullptr)
        processor->lastFileError.clear();

    exportPresetCallback (file.getFullPathName());

    if (processor != nullptr && processor->lastFileError.isNotEmpty())
        reportWriteFailure (processor->lastFileError);
}

void PresetGUIManager::reportWriteFailure (const juce::String& reason)
{
    if (showWriteFailure)
        showWriteFailure (reason);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "The preset was not saved.", reason, " OK ", editor);
}

void PresetGUIManager::importFlow()
{
    // Held in a member because the dialog outlives this call; a local chooser would be destroyed
    // on return. Import and export share the member, so starting one replaces the other's chooser.
    fileChooser = std::make_unique<juce::FileChooser> ("Import a preset file (" + getFileWildcard() + ")", juce::File(),
                                                       getFileWildcard(), true, false, nullptr);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe = juce::Component::SafePointer<PresetGUIManager> (this)] (const juce::FileChooser& chooser)
                              {
                                  // A cancelled dialog gives no results, so the size test also
                                  // covers Cancel.
                                  if (safe == nullptr || chooser.getResults().size() != 1)
                                      return;

                                  safe->importChosenFile (chooser.getResult());
                              });
}

// The dialog's pattern is only a filter, so the extension is tested again here, ignoring case.
// getFileExtension includes the dot, which is cut off to match entries such as "trvxpreset". Other
// files are ignored without a message.
void PresetGUIManager::importChosenFile (const juce::File& file)
{
    const juce::String extension = file.getFileExtension().fromFirstOccurrenceOf (".", false, false);

    if (! file.existsAsFile())
        return;

    for (const auto& e : fileExtensions)
        if (extension.equalsIgnoreCase (e))
        {
            loadPresetCallback (file.getFullPathName());
            return;
        }
}

juce::File PresetGUIManager::exportStartFolder() const
{
    // The last export folder while it exists, else the documents folder, else
    // home: a dialog opened in a missing folder cannot save.
    const juce::String last = pluginData.getChildWithName (id::globalparams).getProperty (id::lastexportfolder).toString();

    // juce::File expects an absolute path, so the stored text is tested before a File is made from
    // it.
    if (last.isNotEmpty() && juce::File::isAbsolutePath (last) && juce::File (last).isDirectory())
        return juce::File (last);

    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    if (documents.isDirectory())
        return documents;

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File PresetGUIManager::withPresetExtension (const juce::File& file) const
{
    if (fileExtensions.empty() || file.getFileName().isEmpty())
        return file;

    for (const auto& e : fileExtensions)
        if (file.getFileExtension().fromFirstOccurrenceOf (".", false, false).equalsIgnoreCase (e))
            return file;

    // Appended, not replaced: "Pad v1.2" becomes "Pad v1.2.trvxpreset".
    return file.getSiblingFile (file.getFileName() + "." + getExtension());
}

void PresetGUIManager::exportFlow()
{
    // The stored name may carry its category. For "Bass/Deep" the separator is at index 4 and
    // "Deep" is proposed, as the start folder need not contain a Bass folder. A plain name gives
    // -1 and stays whole.
    juce::String baseName = pluginData.getChildWithName (id::params).getProperty (id::progname).toString();
    const int cut = juce::jmax (baseName.lastIndexOfChar ('/'), baseName.lastIndexOfChar ('\\'));

    if (cut >= 0)
        baseName = baseName.substring (cut + 1);

    fileChooser = std::make_unique<juce::FileChooser> ("Export current preset to disk.", exportStartFolder().getChildFile (baseName),
                                                       "*." + getExtension(), true, false, nullptr);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [safe = juce::Component::SafePointer<PresetGUIManager> (this)] (const juce::FileChooser& chooser)
                              {
                                  if (safe == nullptr || chooser.getResults().size() != 1)
                                      return;

                                  safe->exportChosenFile (chooser.getResult());
                              });
}

void PresetGUIManager::exportChosenFile (const juce::File& chosen)
{
    const juce::File file = withPresetExtension (chosen);

    // The chooser asked about the name as typed; a file that has the name only
    // with the extension added is asked about here.
    if (file != chosen && file.exists())
    {
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace existing preset?",
                                            "\"" + file.getFileName() + "\" already exists. Do you want to overwrite the file?", " OK ",
                                            "Cancel", editor,
                                            juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<PresetGUIManager> (this), file] (int result)
                                                                                 {
                                                                                     if (result == 1 && safe != nullptr)
                                                                                         safe->exportTo (file);
                                                                                 }));
        return;
    }

    exportTo (file);
}

// The folder is remembered for the next exportStartFolder as long as it exists, whatever became of
// the write. The nullptr keeps this out of the undo history.
void PresetGUIManager::exportTo (const juce::File& file)
{
    postExport (file);

    auto globals = pluginData.getChildWithName (id::globalparams);

    if (globals.isValid() && file.getParentDirectory().isDirectory())
        globals.setProperty (id::lastexportfolder, file.getParentDirectory().getFullPathName(), nullptr);
}
} // namespace hvk
