#pragma once

// The framework's editor base: joins the processor's state tree, owns the
// colour scheme, counts open editors, shows tooltips, runs the redraw timer,
// groups the user's edits into undo transactions and posts GUI events.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace hvk
{
class ColourScheme;
class LookNFeel;
class PluginProcessor;
class PresetGUIManager;

class PluginEditor : public juce::AudioProcessorEditor, public juce::Timer, public juce::ValueTree::Listener
{
public:
    // Any mouse-wheel movement in the editor holds undo grouping for 250 ms.
    class MouseWheelCountdown : public juce::MouseListener
    {
    public:
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { countdownMs = 250.0; }

        double countdownMs = 0.0;
    };

    explicit PluginEditor (PluginProcessor* processor);
    ~PluginEditor() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    virtual void openProductPage() {}
    virtual void closeOverlay() {}
    // End of every timer tick: the product editor's periodic display work.
    virtual void onTimer() {}
    // While true, no new undo transaction is started.
    virtual bool keepUndoTransactionOpen() { return false; }
    void timerCallback() override;

    void resized() override {}
    int getControlParameterIndex (juce::Component& component) override;

    void postGuiEvent (const juce::ValueTree& event);
    juce::ValueTree getPluginDataGrandChild (const juce::Identifier& type, const juce::Identifier& childType) const;
    int getWrapperType() const;
    juce::String getVersionText() const;
    // Writes a one-page vector PDF of the component; returns the file written
    // (a numbered sibling when the file exists), or an empty file on failure.
    juce::File renderToPdf (juce::Component& component, const juce::File& file);

    PluginProcessor& getPluginProcessor() const { return pluginProcessor; }
    juce::UndoManager* getUndoManager() const;

    // The redraw interval in ms for a "guirate" value.
    static int timerIntervalForRate (const juce::var& rate);
    static LookNFeel* getSharedLookNFeel() { return sharedLookNFeel; }

    PluginProcessor& pluginProcessor;
    std::unique_ptr<PresetGUIManager> presetManager;
    std::unique_ptr<ColourScheme> colourScheme;
    juce::ValueTree pluginData;
    juce::ValueTree globalParams;
    int undoCountdownMs = 500;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    MouseWheelCountdown wheelCountdown;

    static std::atomic<int> numOpenEditors;

private:
    static LookNFeel* sharedLookNFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
} // namespace hvk
