#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace hvk::render
{

using ProcessorFactory = std::function<std::unique_ptr<juce::AudioProcessor>()>;

// The whole render host behind main(): parses the command line, builds the
// processor with the factory and renders. Messages go to stdout (parameter
// list) and stderr (progress, errors). Returns the process exit code:
// 0 success, 1 failure, 2 bad command line. Call once per process: the main
// thread becomes the message thread and runs its dispatch loop while the
// render thread works.
int runRenderTool (int argc, char** argv, const ProcessorFactory& createProcessor);

} // namespace hvk::render
