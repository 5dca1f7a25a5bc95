// The render host around the echo test processor, for testing the command line end to end.
#include "EchoTestProcessor.h"
#include "tools/render/RenderTool.h"

int main (int argc, char** argv)
{
    return hvk::render::runRenderTool (argc, argv, []
                                       {
                                           return std::make_unique<hvk::test::EchoTestProcessor>();
                                       });
}
