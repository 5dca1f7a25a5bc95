/*
 * Forwards the build name, with an empty one passed as null.
 */
#include "framework/core/VectorLibraryBuild.h"

#include "vector/hvvl.h"

namespace hvk
{
int selectVectorLibraryBuild (const std::string& buildName)
{
    return hvvl::selectIsa (buildName.empty() ? nullptr : buildName.c_str());
}
} // namespace hvk
