/*
 * Retries a focus request on a 10 ms timer until it succeeds, the component is gone or 200 tries
 * are used up.
 */
#include "framework/gui/KeyboardFocus.h"

namespace hvk
{
namespace
{
class FocusTaker : private juce::Timer
{
public:
    // A first try that settles the matter only sets finished, and takeKeyboardFocusSoon() deletes
    // the object. Otherwise the timer callback does, so it must be created with new.
    explicit FocusTaker (juce::Component& c) : target (&c)
    {
        if (! attempt())
            startTimer (10);
        else
            finished = true;
    }

    bool finished = false;

private:
    bool attempt()
    {
        // A deleted target counts as done, which ends the retries.
        if (target == nullptr)
            return true;
        if (target->hasKeyboardFocus (false))
            return true;
        if (! target->isShowing() || target->isCurrentlyBlockedByAnotherModalComponent())
            return false;

        if (auto* peer = target->getPeer(); peer != nullptr && ! peer->isFocused())
            peer->grabFocus();

        target->grabKeyboardFocus();
        return target->hasKeyboardFocus (false);
    }

    void timerCallback() override
    {
        attemptsLeft -= 1;

        if (attempt() || attemptsLeft <= 0)
            delete this;
    }

    juce::Component::SafePointer<juce::Component> target;
    int attemptsLeft = 200;
};
} // namespace

void takeKeyboardFocusSoon (juce::Component& component)
{
    auto* taker = new FocusTaker (component);

    if (taker->finished)
        delete taker;
}
} // namespace hvk
