#pragma once

// Per-user settings shared by every instance: one settings file, mirrored
// into each instance's "globalparams" in both directions.

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>

namespace hvk
{
// The one settings file object of the process, created by the first
// GlobalSettings and deleted by the last.
extern juce::PropertiesFile* globalPropertiesFile;
extern std::atomic<int> globalSettingsCount;

// A new settings file object on the settings file of the data folder.
std::unique_ptr<juce::PropertiesFile> createGlobalPropertiesFile();

// Writes pending changes now. False, and a log line, when the file could not
// be written. Changes are otherwise saved 3000 ms after the last one.
bool saveGlobalSettingsNow();

// Counts down to the delayed save of the settings file. The default is a
// message-thread timer; tests put in a clock of their own.
class SettingsSaveCountdown
{
public:
    virtual ~SettingsSaveCountdown() = default;
    // (Re)starts the countdown; saveGlobalSettingsNow runs when it ends.
    virtual void restart (int milliseconds) = 0;
    virtual void stop() = 0;
};

// Null puts the default back. The caller keeps the countdown, and puts the
// default back before it goes.
void useSettingsSaveCountdown (SettingsSaveCountdown* countdown);

class GlobalSettings : public juce::ChangeListener, public juce::ValueTree::Listener
{
public:
    static constexpr int saveDelayMs = 3000;

    // pluginData: the processor's "plugindata" tree with its "globalparams" child.
    explicit GlobalSettings (const juce::ValueTree& pluginData);
    ~GlobalSettings() override;

    GlobalSettings (const GlobalSettings&) = delete;
    GlobalSettings& operator= (const GlobalSettings&) = delete;

    // File to tree: every key arrives as a string property.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    // Tree to file, when the text differs.
    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    juce::ValueTree tree; // the instance's "globalparams"
};
} // namespace hvk
