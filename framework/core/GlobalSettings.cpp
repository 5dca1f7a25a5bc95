/*
 * Keeps one settings file in step with the tree of each living GlobalSettings. A tree change is
 * written to the shared file object and restarts a countdown to the save; the file object's change
 * message then brings the value to the other instances. The first instance creates the file object
 * and the timer, and the last one saves and deletes them.
 */
#include "framework/core/GlobalSettings.h"

#include "framework/core/DataFolder.h"
#include "framework/core/Identifiers.h"
#include "framework/core/MessageThreadAccess.h"
#include "framework/core/ProductInfo.h"

namespace hvk
{
juce::PropertiesFile* globalPropertiesFile = nullptr;
std::atomic<int> globalSettingsCount { 0 };

namespace
{
// Saves the shared file a while after its last change, so that a failed
// save can be reported (JUCE's own delayed save drops the result). Lives
// with the file object.
struct SettingsSaveTimer : SettingsSaveCountdown, private juce::Timer
{
    ~SettingsSaveTimer() override { stopTimer(); }
    void restart (int milliseconds) override { startTimer (milliseconds); }
    void stop() override { stopTimer(); }

    void timerCallback() override
    {
        // JUCE timers repeat, so it is stopped to make this a single save per countdown.
        stopTimer();
        saveGlobalSettingsNow();
    }
};

std::unique_ptr<SettingsSaveTimer> saveTimer;
SettingsSaveCountdown* countdownInUse = nullptr;

SettingsSaveCountdown* saveCountdown()
{
    // Null before the first GlobalSettings and after the last, unless a countdown was put in, so
    // callers check it.
    return countdownInUse != nullptr ? countdownInUse : saveTimer.get();
}
} // namespace

void useSettingsSaveCountdown (SettingsSaveCountdown* countdown)
{
    // A running countdown is not carried over to the new one: changes still pending wait for the
    // next change, a direct save or the last instance's end.
    if (auto* current = saveCountdown())
        current->stop();

    countdownInUse = countdown;
}

std::unique_ptr<juce::PropertiesFile> createGlobalPropertiesFile()
{
    juce::PropertiesFile::Options options;
    options.applicationName = product::name;
    options.filenameSuffix = "settings";
    options.folderName = juce::String (product::maker) + "/" + product::bundleIdentifier;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = -1; // saved by SettingsSaveTimer instead
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;

    // An explicit path: JUCE's default location on Linux differs from the data folder.
    return std::make_unique<juce::PropertiesFile> (getGlobalSettingsFilePath(), options);
}

bool saveGlobalSettingsNow()
{
    // Having nothing to write counts as success.
    if (globalPropertiesFile == nullptr || ! globalPropertiesFile->needsToBeSaved())
        return true;

    // The path is empty when getGlobalSettingsFilePath found no usable folder.
    if (globalPropertiesFile->getFile() == juce::File())
    {
        juce::Logger::writeToLog ("The settings were not saved: there is no folder for user settings.");
        return false;
    }

    if (globalPropertiesFile->save())
        return true;

    juce::Logger::writeToLog ("The settings could not be saved to " + globalPropertiesFile->getFile().getFullPathName());
    return false;
}

GlobalSettings::GlobalSettings (const juce::ValueTree& pluginData)
{
    const ScopedMessageThreadAccess messageThread;

    ++globalSettingsCount;
    tree = pluginData.getChildWithName (id::globalparams);

    if (globalPropertiesFile == nullptr)
    {
        globalPropertiesFile = createGlobalPropertiesFile().release();
        saveTimer = std::make_unique<SettingsSaveTimer>();
    }

    tree.addListener (this);
    globalPropertiesFile->addChangeListener (this);
    // Called directly, since values already in the file cause no change message. The tree listener
    // is active by now, but the values written match the file, so valueTreePropertyChanged ignores
    // them.
    changeListenerCallback (globalPropertiesFile);
}

GlobalSettings::~GlobalSettings()
{
    const ScopedMessageThreadAccess messageThread;

    if (globalPropertiesFile != nullptr)
        globalPropertiesFile->removeChangeListener (this);

    tree.removeListener (this);

    if (--globalSettingsCount == 0)
    {
        // The order matters: the countdown is stopped and the timer destroyed before the file
        // object goes, and pending changes are saved while it still exists.
        if (auto* countdown = saveCountdown())
            countdown->stop();

        saveTimer.reset();
        saveGlobalSettingsNow();
        delete globalPropertiesFile;
        globalPropertiesFile = nullptr;
    }
}

void GlobalSettings::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (globalPropertiesFile == nullptr)
        return;

    const juce::StringArray keys = globalPropertiesFile->getAllProperties().getAllKeys();

    for (const auto& key : keys)
        if (key.isNotEmpty())
            tree.setProperty (juce::Identifier (key), globalPropertiesFile->getValue (key), nullptr);
}

void GlobalSettings::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (changedTree != tree || globalPropertiesFile == nullptr)
        return;

    const juce::var& value = changedTree.getProperty (property);
    const juce::String key = property.toString();

    // This ends the round trip between file and tree. Values from the file are strings, so the
    // texts are compared: a number 1 in the tree equals "1" in the file and starts neither a write
    // nor a save.
    if (value.toString() == globalPropertiesFile->getValue (key))
        return;

    globalPropertiesFile->setValue (key, value);

    if (auto* countdown = saveCountdown())
        countdown->restart (saveDelayMs);
}
} // namespace hvk
