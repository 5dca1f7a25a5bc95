#pragma once

#include <juce_core/juce_core.h>

namespace hvk::render
{

// From here on SIGINT, SIGTERM and SIGHUP end the process with exit code
// 128 + the signal's number, after removing the file given to
// removeOnInterrupt (a render's temporary output).
void installInterruptHandlers();

// The file an interrupt removes; juce::File() for none.
void removeOnInterrupt (const juce::File& file);

} // namespace hvk::render
