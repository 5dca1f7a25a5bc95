// Which numeric builds this processor runs, by the libraries' own selection
// code: one line per build, "<name> runs" or "<name> lacks". CMake runs it
// when the tree is configured, tools/check-builds-tested.sh after the tests.
#include "simd/BuildSelection.h"

#include <cstdio>

int main()
{
    for (const auto& build : hvsimd::isaBuilds)
        std::printf ("%s %s\n", build.name, build.isAvailable == nullptr || build.isAvailable() ? "runs" : "lacks");
    return 0;
}
