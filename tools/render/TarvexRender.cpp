// tarvex-render: renders an audio file through the reverb as a host would.
#include "reverb/processor/TarvexAudioProcessor.h"
#include "tools/render/RenderTool.h"

int main (int argc, char** argv)
{
    return hvk::render::runRenderTool (argc, argv, []
                                       {
                                           return std::make_unique<TarvexAudioProcessor>();
                                       });
}
