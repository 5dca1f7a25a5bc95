// tarvex-render: renders an audio file through the reverb as a host would.
#include "framework/core/Identifiers.h"
#include "reverb/engine/ModulationSeed.h"
#include "reverb/processor/TarvexAudioProcessor.h"
#include "tools/render/RenderTool.h"

namespace
{
// The same input, preset, settings and options give the same file on any
// machine and in any run: the render starts from the factory state, not the
// user's Init preset (which the plug-in itself loads), the modulation
// generators start from fixed seeds, and the noise seed is a fixed one
// unless a preset brings its own.
constexpr uint32_t renderSeed = 0x7a3c51;

std::unique_ptr<juce::AudioProcessor> createReproducibleProcessor()
{
    hvk::setModulationSeedOverride (renderSeed); // for the whole run: prepare builds more generators
    auto p = std::make_unique<TarvexAudioProcessor> (nullptr, TarvexAudioProcessor::InitSource::factoryState);
    p->params.setProperty (hvk::id::randomseed, (juce::int64) renderSeed, nullptr);
    return p;
}
} // namespace

int main (int argc, char** argv) { return hvk::render::runRenderTool (argc, argv, createReproducibleProcessor); }
