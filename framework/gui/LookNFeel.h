/*
 * Declares the look-and-feel class with its colour ids and two free helper functions. Small fixed
 * choices, such as sizes and parts left undrawn, are answered inline here, while overrides that
 * draw or measure are defined elsewhere. JUCE calls them while it lays out and paints components,
 * so they keep little state: the two typefaces and a folder image built on demand.
 */
#pragma once

// The editor's one look-and-feel, shared by all open editors: the embedded
// typeface, "fi"/"fl" ligatures, tooltip mark-up, flat menus and widgets in
// scheme colours.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace hvk
{
// Being reference-counted, an object of this class belongs in a counted pointer and is deleted
// when the last reference goes; it must not be deleted by hand or placed on the stack while such
// pointers exist. It has to outlive its use by the components that draw with it.
class LookNFeel : public juce::LookAndFeel_V3, public juce::ReferenceCountedObject
{
public:
    // Keys for setColour and findColour. They share one number space with the ids of JUCE's own
    // widgets, so a new one must differ from those as well.
    enum ColourIds
    {
        calloutBackgroundColourId = 0x70000000,
        calloutOutlineColourId = 0x70000001,
        tooltipBackgroundColourId = 0x70000002,
        tooltipTextColourId = 0x70000003
    };

    // The family name under which the embedded faces are found.
    static constexpr const char* familyName = "Kalemo";

    LookNFeel();
    ~LookNFeel() override;

    bool areScrollbarButtonsVisible() override { return false; }
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    juce::ImageEffectFilter* getScrollbarEffect() override { return nullptr; }
    // drawScrollbar insets the thumb by a quarter of the bar's thickness on each side. With the
    // default width of 16 that is 4, so a thumb of 20 is drawn 12 long and 8 wide.
    int getMinimumScrollbarThumbSize (juce::ScrollBar&) override { return 20; }
    int getDefaultScrollbarWidth() override { return 16; }
    int getScrollbarButtonSize (juce::ScrollBar&) override { return 10; }
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    int getTextButtonWidthToFitText (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                   bool isOpen, bool isMouseOver) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    // The image stays the property of this object; callers must not delete it or keep it longer
    // than the look-and-feel.
    const juce::Drawable* getDefaultFolderImage() override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height, const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    // A positive height is the row height to keep to, zero lets the font decide, and a negative
    // one asks for the measure of a section header. Both results come back through the reference
    // arguments.
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    // Without a border the rows reach the edge of the menu; drawPopupMenuItem keeps its highlight
    // one pixel inside its row instead.
    int getPopupMenuBorderSize() override { return 0; }
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    // The label is newly allocated and passes to the caller, as JUCE expects.
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    int getTabButtonSpaceAroundImage() override { return 0; }
    // A negative overlap leaves a gap of one pixel between neighbouring tabs.
    // getTabButtonBestWidth counts it twice, once for each end.
    int getTabButtonOverlap (int) override { return -1; }
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    juce::Rectangle<int> getTabButtonExtraComponentBounds (const juce::TabBarButton&, juce::Rectangle<int>& textArea,
                                                           juce::Component& extraComp) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    juce::Font getTabButtonFont (juce::TabBarButton&, float height) override;
    // Nothing is painted behind the tabs, so whatever lies under the bar shows through.
    void drawTabbedButtonBarBackground (juce::TabbedButtonBar&, juce::Graphics&) override {}
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int, int) override {}
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName, int columnId,
                                int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags) override;
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path& path, juce::Image& cachedImage) override;
    // The space kept round the content of a call-out, in which its outline and arrow are drawn.
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override { return 20; }

    // Text as drawn in labels and buttons: "fi" and "fl" as ligature characters.
    static juce::String withLigatures (const juce::String& text);
    // True when the colour was set on this very component (not inherited).
    static bool hasExplicitColour (const juce::Component& component, int colourId);

    // Either face may be null if it could not be created, so check before use, as
    // getTypefaceForFont does.
    juce::Typeface::Ptr bookTypeface;
    juce::Typeface::Ptr boldTypeface;
    // Empty until getDefaultFolderImage is first called, then kept for later calls.
    std::unique_ptr<juce::Drawable> folderImage;
};

// The tooltip text laid out: "**" switches between plain and bold runs.
juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour);

// Perceived brightness 0..1 of a colour, as the tab and tree drawing use it.
float perceivedBrightness (juce::Colour colour);
} // namespace hvk
