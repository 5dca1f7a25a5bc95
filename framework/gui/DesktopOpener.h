#pragma once

// Opens a file, a folder or a web address in the desktop's default
// application (xdg-open on Linux). The target goes to the opener as one
// argument, never through a shell, and the opener runs detached, so no child
// process is left for the editor to reap.

#include <juce_gui_basics/juce_gui_basics.h>

namespace hvk
{
// Empty when the opener was started; otherwise why it could not be, in words
// for the user.
juce::String openInDesktop (const juce::String& target);

// Opens the target; when that fails, tells the user in a message box over the
// component, with the title given.
void openInDesktopOrReport (const juce::String& target, const juce::String& failureTitle, juce::Component* over);
} // namespace hvk
