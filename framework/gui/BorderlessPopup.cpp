/*
 * Places a modal pop-up over a target rectangle and takes it down again on Escape, on input
 * elsewhere or when the process loses the foreground. Those routes meet in inputAttemptWhenModal,
 * which leaves the modal state and hides the component; modalStateFinished then stops the timer
 * and tells the listener.
 */
#include "framework/gui/BorderlessPopup.h"

#include "framework/gui/PopupValueEditor.h"

namespace hvk
{
void BorderlessPopup::resized()
{
    if (content != nullptr)
        content->setBounds (0, 0, content->getWidth(), content->getHeight());

    repaint();
}

void BorderlessPopup::childBoundsChanged (juce::Component*)
{
    updatePosition (targetArea, availableArea);
}

bool BorderlessPopup::hitTest (int x, int y)
{
    return x >= 0 && x < getWidth() && y >= 0 && y < getHeight();
}

void BorderlessPopup::inputAttemptWhenModal()
{
    exitModalState (0);
    setVisible (false);
}

void BorderlessPopup::handleCommandMessage (int commandId)
{
    if (commandId == closePopupCommandId)
        inputAttemptWhenModal();
}

bool BorderlessPopup::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        inputAttemptWhenModal();
        return true;
    }

    return false;
}

juce::Rectangle<int> BorderlessPopup::placeCentred (juce::Rectangle<int> target, juce::Rectangle<int> area, int w, int h)
{
    // Halves are integer divisions: a target at x 50, 100 wide, with w 40 gives 50 + 50 - 20 = 80,
    // before the result is pushed inside the area.
    const int x = target.getX() + target.getWidth() / 2 - w / 2;
    const int y = target.getY() + target.getHeight() / 2 - h / 2;
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (area);
}

void BorderlessPopup::updatePosition (juce::Rectangle<int> target, juce::Rectangle<int> area)
{
    targetArea = target;
    availableArea = area;

    if (content != nullptr)
        setBounds (placeCentred (target, area, content->getWidth(), content->getHeight()));
}

//==============================================================================
BorderlessPopupCallback::BorderlessPopupCallback (std::unique_ptr<PopupValueEditor> e) : editor (std::move (e)) {}

BorderlessPopupCallback::~BorderlessPopupCallback()
{
    stopTimer();
    listener = nullptr;

    // The popup member is declared after the editor and so is destroyed first; the editor is
    // detached here while both still exist.
    if (editor != nullptr)
        popup.removeChildComponent (editor.get());
}

void BorderlessPopupCallback::modalStateFinished (int)
{
    stopTimer();

    if (auto* l = listener.get())
        l->popupClosed (&popup);
}

void BorderlessPopupCallback::timerCallback()
{
    // Posting defers the close until this callback has returned; it arrives in
    // handleCommandMessage.
    if (! juce::Process::isForegroundProcess())
        popup.postCommandMessage (BorderlessPopup::closePopupCommandId);
}
} // namespace hvk
