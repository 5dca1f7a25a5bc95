#pragma once

// A frameless modal pop-up that places one content component over a target
// rectangle, the modal callback that owns it, and the interface through which
// an owner hears that a pop-up closed.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace hvk
{
class PopupValueEditor;

class BorderlessPopupListener
{
public:
    virtual ~BorderlessPopupListener() = default;
    virtual void popupClosed (juce::Component* popup) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (BorderlessPopupListener)
};

class BorderlessPopup : public juce::Component
{
public:
    static constexpr int closePopupCommandId = 0x4F83EF4B;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void moved() override { repaint(); }
    void childBoundsChanged (juce::Component*) override;
    bool hitTest (int x, int y) override;
    void inputAttemptWhenModal() override;
    void handleCommandMessage (int commandId) override;
    bool keyPressed (const juce::KeyPress&) override;

    // Centres the content on the target, kept inside the available area.
    void updatePosition (juce::Rectangle<int> target, juce::Rectangle<int> area);
    static juce::Rectangle<int> placeCentred (juce::Rectangle<int> target, juce::Rectangle<int> area, int w, int h);

    bool centreOnTarget = true;
    juce::Component* content = nullptr; // not owned
    juce::Rectangle<int> availableArea;
    juce::Rectangle<int> targetArea;
};

class BorderlessPopupCallback : public juce::ModalComponentManager::Callback, public juce::Timer
{
public:
    explicit BorderlessPopupCallback (std::unique_ptr<PopupValueEditor> editor);
    ~BorderlessPopupCallback() override;

    void modalStateFinished (int returnValue) override;
    void timerCallback() override;

    std::unique_ptr<PopupValueEditor> editor;
    BorderlessPopup popup;
    juce::WeakReference<BorderlessPopupListener> listener;
};
} // namespace hvk
