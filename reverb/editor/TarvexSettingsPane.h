/*
 * Declares a page that listens on two sides: button and box callbacks carry the user's actions
 * out, and the tree callback carries stored settings back into the controls. Three function
 * members decide how web pages, files and warnings reach the user, so they have to be replaced
 * before the click that uses them. The controls and the tree are public and can be read or driven
 * from outside.
 */
#pragma once

// The settings and information page shown over the product editor: title,
// version and credits, the per-user interface settings of "globalparams"
// (tooltips, preset cycling, scale, redraw rate, colour scheme) and buttons
// for the update check, the manual and the maker's website.

#include "framework/gui/ComboBoxVT.h"
#include "framework/gui/IconButtonVT.h"
#include "framework/gui/LabelParagraphSplit.h"
#include "framework/gui/PluginComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace hvk
{
class PluginEditor;

class TarvexSettingsPane : public juce::Component,
                           public PluginComponent,
                           public juce::Button::Listener,
                           public juce::ComboBox::Listener
{
public:
    // The owner is not owned by the page and may be null. The pointer is kept for undo, the colour
    // schemes and the manual's folder, so a given editor must outlive the page.
    explicit TarvexSettingsPane (PluginEditor* owner);
    ~TarvexSettingsPane() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    // The rows in resized() sit at fixed heights, the last one ending at 288 + 18 = 306, so a
    // further row needs a larger paneHeight.
    static constexpr int paneWidth = 240;
    static constexpr int paneHeight = 316;

    // How links and the manual are opened; tests replace them.
    std::function<void (const juce::URL&)> openUrl = [this] (const juce::URL& url)
    {
        // Passing true keeps the URL's query parameters in the text that is opened. The function
        // captures this, so a copy of it must not be called after the page is gone.
        openOrWarn (url.toString (true), "The web page could not be opened.");
    };
    std::function<void (const juce::File&)> openFile = [this] (const juce::File& file)
    {
        openOrWarn (file.getFullPathName(), "The manual could not be opened.");
    };
    // Empty by default, unlike the two above; warn() then shows a message box.
    std::function<void (const juce::String& title, const juce::String& message)> showWarning;

    juce::ValueTree globalParams;
    std::unique_ptr<IconButtonVT> closeButton;
    std::unique_ptr<juce::Label> paneTitle;
    std::unique_ptr<LabelParagraphSplit> infoText;
    std::unique_ptr<juce::TextButton> updateButton;
    std::unique_ptr<juce::TextButton> websiteButton;
    std::unique_ptr<juce::TextButton> manualButton;
    std::unique_ptr<juce::ToggleButton> tooltipsToggle;
    std::unique_ptr<juce::ToggleButton> cycleAllToggle;
    std::unique_ptr<juce::Label> scaleLabel;
    std::unique_ptr<ComboBoxLargeItems> scaleBox;
    std::unique_ptr<juce::Label> rateLabel;
    std::unique_ptr<ComboBoxLargeItems> rateBox;
    std::unique_ptr<juce::Label> schemeLabel;
    std::unique_ptr<ComboBoxLargeItems> schemeBox;

private:
    void warn (const juce::String& title, const juce::String& message);
    void openOrWarn (const juce::String& target, const juce::String& failureTitle);
    // The limits are inclusive, and text without a number counts as 0 before they are applied.
    void writeNumber (juce::ComboBox& box, const juce::Identifier& property, float lowest, float highest);
    juce::UndoManager* undoManager();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvexSettingsPane)
};
} // namespace hvk
