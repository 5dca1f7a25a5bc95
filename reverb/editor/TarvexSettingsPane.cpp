/*
 * Keeps a page of controls and the shared settings tree in step. The toggles are bound straight to
 * their properties, while the boxes make a round trip: a changed box goes through
 * comboBoxChanged() into the tree, and the tree's callback writes the stored value back as the
 * box's text. The trip ends because JUCE reports a property or a box text only when it really
 * changes. Buttons lead out through the replaceable openUrl and openFile functions, and failures
 * to open something end in warn().
 */
#include "reverb/editor/TarvexSettingsPane.h"

#include "framework/core/Identifiers.h"
#include "framework/core/PluginProcessor.h"
#include "framework/core/ProductInfo.h"
#include "framework/gui/ColourIds.h"
#include "framework/gui/ColourScheme.h"
#include "framework/gui/DesktopOpener.h"
#include "framework/gui/DrawnIcons.h"
#include "framework/gui/FontOptions.h"
#include "framework/gui/PluginEditor.h"
#include "reverb/editor/TarvexWebAddresses.h"

namespace hvk
{
namespace
{
// Stands between number and percent sign both in the scale box's items and in the text written
// from the tree. The two must agree, because ComboBox::setText() selects an item only if its text
// is identical.
const juce::String thinSpace = juce::String::charToString ((juce::juce_wchar) 0x2009);

// The page's own controls: a box's text, a label's font.
void setUpBox (juce::ComboBox& box, bool editable, const juce::String& noSelection, const juce::StringArray& items,
               const juce::String& tooltip, juce::ComboBox::Listener* listener)
{
    box.setEditableText (editable);
    box.setJustificationType (juce::Justification::centred);
    box.setTextWhenNothingSelected (noSelection);
    box.setTextWhenNoChoicesAvailable (TRANS ("(no choices)"));
    // Item ids start at 1 because a ComboBox reserves 0 for "nothing selected".
    for (int i = 0; i < items.size(); ++i)
        box.addItem (items[i], i + 1);
    box.setTooltip (tooltip);
    box.addListener (listener);
}

// Copies the box's tooltip as it is now, so setUpBox() has to run on the box first.
void setUpLabel (juce::Label& label, juce::ComboBox& box)
{
    label.setFont (FontOptions (juce::Font::getDefaultSansSerifFontName(), "Regular", 14.0f));
    label.setJustificationType (juce::Justification::centredRight);
    label.setEditable (false, false, false);
    label.setTooltip (box.getTooltip());
}

// The stored number shown in a box: truncated, as the boxes list whole numbers.
int storedInteger (const juce::var& value)
{
    // The step through float rounds before the cut: 99.9 gives 99, but 99.99999999 is already 100
    // as a float and gives 100.
    return (int) (float) (double) value;
}
} // namespace

// Builds the controls, sizes the page, then connects it to the settings and colours it. The owner
// may be null; the version line is then empty and changes are made without undo.
TarvexSettingsPane::TarvexSettingsPane (PluginEditor* owner)
{
    // Set first, because undoManager() further down reads it.
    editor = owner;

    const auto add = [this] (juce::Component& c)
    {
        addAndMakeVisible (c);
    };

    infoText = std::make_unique<LabelParagraphSplit> ("info text");
    add (*infoText);
    infoText->setFont (FontOptions (juce::Font::getDefaultSansSerifFontName(), "Regular", 14.0f));
    infoText->setJustificationType (juce::Justification::centredTop);
    infoText->setEditable (false, false, false);
    infoText->setColour (juce::Label::textColourId, getColour (colourid::buttoncontent, {}));
    const juce::String versionLine = owner != nullptr ? owner->getVersionText() : juce::String();
    infoText->setText ("Version " + juce::String (product::pluginVersion) + "\n" + versionLine
                           + "\n\ncode and design\n" + product::maker + " audio team"
                           + "\n\npresets\n" + product::maker + " sound design",
                       juce::dontSendNotification);

    paneTitle = std::make_unique<juce::Label> ("pane title");
    add (*paneTitle);
    paneTitle->setFont (FontOptions (juce::Font::getDefaultSansSerifFontName(), "Bold", 16.0f));
    paneTitle->setJustificationType (juce::Justification::centred);
    paneTitle->setEditable (false, false, false);
    paneTitle->setColour (juce::Label::textColourId, getColour (colourid::buttoncontent, {}));
    paneTitle->setText (juce::String (product::maker) + " " + product::name + " " + product::pluginVersion,
                        juce::dontSendNotification);

    closeButton = std::make_unique<IconButtonVT> ("close button");
    add (*closeButton);
    closeButton->setButtonText ("X");
    // The buttons report to buttonClicked(). The two toggles below need no listener, since they
    // are bound to their properties further down.
    closeButton->addListener (this);

    tooltipsToggle = std::make_unique<juce::ToggleButton> (TRANS ("tooltips"));
    add (*tooltipsToggle);
    tooltipsToggle->setTooltip ("Display tooltips on many controls after hovering with the mouse pointer for a while.");

    cycleAllToggle = std::make_unique<juce::ToggleButton> (TRANS ("cycle all presets"));
    add (*cycleAllToggle);
    cycleAllToggle->setTooltip (TRANS ("Make the preset cycle buttons go through the entire preset folder structure "
                                       "instead of cycling inside the current folder."));

    updateButton = std::make_unique<juce::TextButton> (TRANS ("update check.."));
    add (*updateButton);
    updateButton->setTooltip (TRANS ("Launch your default browser to check online for updates."));
    updateButton->addListener (this);

    manualButton = std::make_unique<juce::TextButton> (TRANS ("view manual.."));
    add (*manualButton);
    manualButton->setTooltip (TRANS ("Open the Tarvex manual in the default PDF reader."));
    manualButton->addListener (this);

    websiteButton = std::make_unique<juce::TextButton> (TRANS ("Halvren website.."));
    add (*websiteButton);
    websiteButton->setTooltip (TRANS ("Open the Halvren homepage") + " (" + web::makerDomain + ") "
                               + TRANS ("in your default browser."));
    websiteButton->addListener (this);

    scaleBox = std::make_unique<ComboBoxLargeItems> ("scale box");
    add (*scaleBox);
    setUpBox (*scaleBox, true, TRANS ("100 %"), { "50 %", "75 %", "100 %", "125 %", "150 %", "200 %" },
              TRANS ("The scale at which to draw the user interface. On windows, tweaking this setting helps to work "
                     "around scaling problems in various hosts. Changing the scale might lead to a bad window size. "
                     "In that case reopen the plugin editor window. "),
              this);
    scaleLabel = std::make_unique<juce::Label> ("scale label", TRANS ("gui scale"));
    add (*scaleLabel);
    setUpLabel (*scaleLabel, *scaleBox);

    rateBox = std::make_unique<ComboBoxLargeItems> ("rate box");
    add (*rateBox);
    setUpBox (*rateBox, true, TRANS ("20"), { "20", "30", "60" },
              TRANS ("The number of interface redraws per second. A slow computer might not be able to reach high "
                     "rates. High refresh rates will only work well with small host audio buffer sizes."),
              this);
    rateLabel = std::make_unique<juce::Label> ("rate label", TRANS ("redraw rate"));
    add (*rateLabel);
    setUpLabel (*rateLabel, *rateBox);

    schemeBox = std::make_unique<ComboBoxLargeItems> ("scheme box");
    add (*schemeBox);
    // A starting list; visibilityChanged() hands the box to the editor's colour scheme to fill.
    setUpBox (*schemeBox, false, TRANS ("bright"), { "bright", "dark" },
              "Choose the dark or bright color scheme. Advanced users can create their own custom scheme as "
              "explained in the manual.",
              this);
    schemeLabel = std::make_unique<juce::Label> ("scheme label", TRANS ("color scheme"));
    add (*schemeLabel);
    setUpLabel (*schemeLabel, *schemeBox);

    // The rounded corners leave pixels unpainted, so the parent has to draw behind the page.
    setOpaque (false);
    // Calls resized() at once, which uses every control unchecked, so it has to stay below their
    // creation.
    setSize (paneWidth, paneHeight);

    {
        std::unique_ptr<juce::Drawable> icon (createCloseIcon (getColour (colourid::buttoncontent, {})));
        closeButton->setImages (icon.get());
    }
    closeButton->setTooltip ("Close the settings and info dialog.");
    closeButton->imageIndent = 1.0f;
    // setSize() laid the button out before it had its image and indent, so the layout is run again
    // by hand.
    closeButton->resized();

    // Swaps the plain spaces for the thin one, so that the stored scale can match an item. The
    // rate items have no spaces and stay as they are.
    for (auto* box : { scaleBox.get(), rateBox.get() })
        for (int i = 0; i < box->getNumItems(); ++i)
            box->changeItemText (box->getItemId (i), box->getItemText (i).replace (" ", thinSpace));

    globalParams = getPluginDataChild (id::globalparams);
    // Fires for later changes only, which is why the two number boxes are filled by direct calls
    // below. The scheme box gets its text in visibilityChanged().
    globalParams.addListener (this);

    auto* um = undoManager();
    // After referTo() the toggle and the property share one value: a click writes the setting
    // through the undo manager, and a change from elsewhere moves the toggle.
    tooltipsToggle->getToggleStateValue().referTo (globalParams.getPropertyAsValue (id::tooltips, um, false));
    cycleAllToggle->getToggleStateValue().referTo (globalParams.getPropertyAsValue (id::cycleallpresets, um, false));

    valueTreePropertyChanged (globalParams, id::guiscale);
    valueTreePropertyChanged (globalParams, id::guirate);

    const auto colour = [this] (const juce::Identifier& cid)
    {
        return getColour (cid, {});
    };
    // The controls keep the colours they are given here, whereas paint() looks its own up on each
    // call.
    for (auto* b : { updateButton.get(), websiteButton.get(), manualButton.get() })
    {
        b->setColour (juce::TextButton::buttonColourId, colour (colourid::backgroundtopmost));
        b->setColour (juce::TextButton::textColourOffId, colour (colourid::textmain));
        b->setColour (juce::TextButton::textColourOnId, colour (colourid::textmain));
    }
    closeButton->setColour (juce::TextButton::buttonColourId, colour (colourid::backgroundtopmost));
    for (auto* l : { scaleLabel.get(), rateLabel.get(), schemeLabel.get() })
        l->setColour (juce::Label::textColourId, colour (colourid::textmain));
    for (auto* t : { tooltipsToggle.get(), cycleAllToggle.get() })
    {
        t->setColour (juce::ToggleButton::textColourId, colour (colourid::textmain));
        t->setColour (juce::TextButton::buttonColourId, colour (colourid::backgroundtopmost));
    }
    for (auto* box : { scaleBox.get(), rateBox.get(), schemeBox.get() })
    {
        box->setColour (juce::ComboBox::textColourId, colour (colourid::buttoncontent));
        box->setColour (juce::ComboBox::arrowColourId, colour (colourid::buttoncontent));
        box->setColour (juce::ComboBox::backgroundColourId, colour (colourid::backgroundtopmost));
        box->setColour (juce::TextEditor::highlightedTextColourId, colour (colourid::buttoncontent));
        box->setColour (juce::CaretComponent::caretColourId, colour (colourid::buttoncontent));
    }
}

// Lets go of the settings tree, which can live on after the page. With a fresh Value each, the
// toggles no longer write to it.
TarvexSettingsPane::~TarvexSettingsPane()
{
    globalParams.removeListener (this);
    tooltipsToggle->getToggleStateValue().referTo (juce::Value());
    cycleAllToggle->getToggleStateValue().referTo (juce::Value());
}

// Null without an editor, which JUCE takes as "change the property without recording an undo
// step".
juce::UndoManager* TarvexSettingsPane::undoManager()
{
    return editor != nullptr ? editor->getUndoManager() : nullptr;
}

// Runs on hiding as well as showing. The list is refilled before the stored name is set, so that
// setText() searches the current schemes. Without an editor or a scheme the box keeps its starting
// list.
void TarvexSettingsPane::visibilityChanged()
{
    if (editor == nullptr || editor->colourScheme == nullptr)
        return;

    editor->colourScheme->fillComboBox (*schemeBox);
    valueTreePropertyChanged (globalParams, id::guicolorscheme);
}

// Two filled halves and an outline 0.87 thick. The 0.435 inset is half of that thickness, so the
// stroke, which is centred on its path, stays inside the component.
void TarvexSettingsPane::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto colour = [this] (const juce::Identifier& cid)
    {
        return getColour (cid, {});
    };

    juce::Path top;
    // Ends at 0.435 + 139.565 = 140, while the lower half starts at 138, where the info text ends.
    // The lower half is drawn second and covers the overlap, so no gap shows between them.
    top.addRoundedRectangle (0.435f, 0.435f, w - 0.87f, 139.565f, 6.0f, 6.0f, true, true, false, false);
    g.setColour (colour (colourid::backgroundtopmost));
    g.fillPath (top);

    juce::Path bottom;
    bottom.addRoundedRectangle (0.435f, 138.0f, w - 0.87f, h - 0.435f - 138.0f, 6.0f, 6.0f, false, false, true, true);
    g.setColour (colour (colourid::backgroundtop));
    g.fillPath (bottom);

    g.setColour (colour (colourid::backgroundbottommost));
    g.drawRoundedRectangle (0.435f, 0.435f, juce::jmax (0.0f, w - 0.87f), juce::jmax (0.0f, h - 0.87f), 6.0f, 0.87f);
}

void TarvexSettingsPane::resized()
{
    const int w = getWidth();
    // Half the width, not a height: the x of the page's centre line. At the page width of 240 it
    // is 120; labels end there and boxes begin there, and the website and update buttons leave 4
    // pixels around it, ending at 118 and starting at 122.
    const int h = w / 2;

    closeButton->setBounds (w - 24, 4, 20, 20);
    paneTitle->setBounds (2, 6, w, 25);
    infoText->setBounds (2, 31, w, 107);
    tooltipsToggle->setBounds (h - 30, 144, 120, 18); // as wide as the switch below, so its text fits
    cycleAllToggle->setBounds (h - 30, 166, 120, 18);
    scaleLabel->setBounds (0, 192, h, 17);
    scaleBox->setBounds (h, 192, 60, 17);
    rateLabel->setBounds (0, 214, h, 17);
    rateBox->setBounds (h, 214, 60, 17);
    schemeLabel->setBounds (0, 236, h, 17);
    schemeBox->setBounds (h, 236, 60, 17);
    manualButton->setBounds (h - 50, 266, 100, 18);
    websiteButton->setBounds (h - 102, 288, 100, 18);
    updateButton->setBounds (h + 2, 288, 100, 18);
}

void TarvexSettingsPane::buttonClicked (juce::Button* button)
{
    if (button == closeButton.get())
    {
        // Climbs to the nearest enclosing PluginEditor and asks it to close its overlay.
        for (auto* p = getParentComponent(); p != nullptr; p = p->getParentComponent())
            if (auto* owner = dynamic_cast<PluginEditor*> (p))
            {
                owner->closeOverlay();
                break;
            }

        // The parent is looked up again after the loop, so a page that was detached there is left
        // alone, and a page with no editor above it is still taken off its parent.
        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);
    }
    else if (button == updateButton.get())
    {
        openUrl (web::updateCheckUrl (product::pluginVersion));
    }
    else if (button == websiteButton.get())
    {
        openUrl (juce::URL (web::makerHome));
    }
    else if (button == manualButton.get())
    {
        const juce::File folder = editor != nullptr ? editor->getPluginProcessor().getDataFolder() : juce::File();
        // No editor or no data folder gives an empty file here, which fails the test below and
        // ends in the warning.
        const juce::File manual = folder == juce::File() ? juce::File() : folder.getChildFile ("Tarvex Manual.pdf");

        if (manual.getFullPathName().isNotEmpty() && manual.existsAsFile())
        {
            openFile (manual);
            return;
        }

        warn ("Manual pdf file not found.", "Please run the Tarvex installer again to re-install the manual pdf to the right location.");
    }
}

// Uses the showWarning function if one is set. The message box is asynchronous, so this returns
// before the user has answered it.
void TarvexSettingsPane::warn (const juce::String& title, const juce::String& message)
{
    if (showWarning)
        showWarning (title, message);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, " OK ", this);
}

// An empty reason from openInDesktop() counts as success. Otherwise the warning shows the target
// as well, so the user can open it by hand.
void TarvexSettingsPane::openOrWarn (const juce::String& target, const juce::String& failureTitle)
{
    const auto reason = openInDesktop (target);

    if (reason.isNotEmpty())
        warn (failureTitle, target + "\n\n" + reason);
}

// Stores the number a box's text starts with, limited to the given range. With the scale's 25 to
// 500, "125 %" gives 125, "1000" gives 500, and an empty text reads as 0 and gives 25.
void TarvexSettingsPane::writeNumber (juce::ComboBox& box, const juce::Identifier& property, float lowest, float highest)
{
    if (! globalParams.isValid())
        return;

    const juce::String text = box.getText();
    // readDoubleValue() moves this pointer along the characters and stops at the first one that is
    // not part of the number. It points into text, which therefore has to stay alive as a local.
    auto chars = text.getCharPointer();
    const float value = (float) juce::CharacterFunctions::readDoubleValue (chars);
    globalParams.setProperty (property, (double) juce::jlimit (lowest, highest, value), undoManager());
}

void TarvexSettingsPane::comboBoxChanged (juce::ComboBox* box)
{
    if (box == scaleBox.get())
        writeNumber (*box, id::guiscale, 25.0f, 500.0f);
    else if (box == rateBox.get())
        writeNumber (*box, id::guirate, 1.0f, 250.0f);
    else if (box == schemeBox.get() && globalParams.isValid())
        globalParams.setProperty (id::guicolorscheme, box->getText(), undoManager());
}

void TarvexSettingsPane::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A tree listener also hears about changes in child trees; comparing ValueTrees tests for the
    // same underlying node, so those are ignored.
    if (tree != globalParams)
        return;

    // The asynchronous notification leads to comboBoxChanged() later, which stores the number
    // shown. For a whole number within range that equals what is there, and the exchange stops.
    if (property == id::guiscale)
        scaleBox->setText (juce::String (storedInteger (tree.getProperty (property))) + thinSpace + "%", juce::sendNotificationAsync);
    else if (property == id::guirate)
        rateBox->setText (juce::String (storedInteger (tree.getProperty (property))), juce::sendNotificationAsync);
    else if (property == id::guicolorscheme)
        schemeBox->setText (tree.getProperty (property).toString(), juce::sendNotificationAsync);
}
} // namespace hvk
